/*
 * Checks how a page view arranges, fits and moves through the pages of a document, by driving a
 * real DocumentView against a shared TestEngine and reading back its rows, rectangles, zoom,
 * scroll values and signals. The helpers build documents from page sizes, turn a layout into short
 * strings that a data row can spell out, and send wheel events straight to the viewport. Qt Test
 * runs the slots by name, feeding a slot from its _data partner where there is one. Most
 * expectations rest on three numbers: 16 pixels of margin, 12 pixels between pages, and zoom 0.75
 * as one pixel per point.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "PdfEngine.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

// A document the engine does not have open: the view lays it out and asks
// for its pages, and no answer ever comes.
DocInfo layoutTestDoc(const QList<QSizeF>& sizes, const QStringList& labels = {})
{
    DocInfo doc;
    doc.docId = 999;
    doc.pageSizes = sizes;
    doc.pageLabels = labels;
    return doc;
}

// Pages of one size, US Letter in points unless the caller says otherwise. A count of 0 gives a
// document without pages.
DocInfo layoutTestPages(int count, QSizeF size = {612, 792})
{
    // Parentheses, not braces: this is the constructor that repeats size count times.
    return layoutTestDoc(QList<QSizeF>(count, size));
}

// "0,1|2,3|4": the pages of each row, a page marked "?" when rowOf does not
// point back at its row.
QString layoutTestRows(const DocumentView& view)
{
    // Both the row list and rowOf are read, so a mismatch between the two lookups shows up in the
    // string instead of passing unnoticed. Rows 0,1|2 with page 2 mapped elsewhere would give
    // "0,1|2?".
    QStringList rows;
    for (int index = 0; index < view.rows.size(); ++index) {
        const DocumentView::Row& row = view.rows.at(index);
        QStringList pages;
        for (int page = row.firstPage; page < row.firstPage + row.count; ++page) {
            // The fallback of -1 can't equal an index, so a page that rowOf does not know is
            // marked as well.
            pages.append(QString::number(page) + (view.rowOf(page, -1) == index ? "" : "?"));
        }
        rows.append(pages.join(QLatin1Char(',')));
    }
    return rows.join(QLatin1Char('|'));
}

// Per page: in the two-page layouts "L" for the left column (right-aligned to
// it) and "R" for the right one; in the one-page layouts "C" when centred.
QString layoutTestColumns(const DocumentView& view)
{
    // The expected column edges are worked out here from the page sizes and compared with what
    // pageRect reports. The widest page of the document sets the column width, so a 400-point page
    // beside 612-point ones must still end at the right edge of the left column.
    const double px = view.pixelsPerPoint();
    double widest = 0;
    for (int page = 0; page < view.pageCount(); ++page) {
        widest = std::max(widest, view.rotatedPageSize(page).width() * px);
    }
    QString columns;
    for (int page = 0; page < view.pageCount(); ++page) {
        const QRectF rect = view.pageRect(page);
        if (!view.isTwoUp()) {
            // qFuzzyCompare is relative and unfit for values near zero; the coordinates here start
            // at the 16-pixel margin, so they stay clear of it.
            columns +=
                qFuzzyCompare(rect.center().x(), 16 + widest / 2) ? QLatin1Char('C') : QLatin1Char('?');
        } else if (qFuzzyCompare(rect.right(), 16 + widest)) {
            columns += QLatin1Char('L');
        } else if (qFuzzyCompare(rect.left(), 16 + widest + 12)) {
            // The right column begins one 12-pixel gap after the left one ends, and its pages are
            // aligned to that left edge.
            columns += QLatin1Char('R');
        } else {
            columns += QLatin1Char('?');
        }
    }
    return columns;
}

// An absolute tolerance for zoom factors, far tighter than the steps under test, yet wide enough
// for a different order of floating-point operations in the view and in the expected formula.
bool layoutTestNear(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

// Delivers one vertical wheel step at a viewport position. Negative dy turns towards the end of
// the document, and 120 is one full notch, so 60 stands for half of one.
void layoutTestWheel(DocumentView& view, int dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     QPoint at = {100, 100})
{
    // The pixel delta is left null and the scroll phase is none, as with a plain mouse wheel, so
    // the view has just the angle delta to go by.
    QWheelEvent event(QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, dy),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // sendEvent returns after the event has been handled, so callers can check the view on the
    // next line without waiting.
    QCoreApplication::sendEvent(view.viewport(), &event);
}

QString layoutTestNote(const DocumentView& view)
{
    // isVisible also needs a shown parent, so a view that was not shown gives an empty string even
    // if it holds a note. An absent label and a hidden one read the same.
    const auto* label = view.findChild<QLabel*>(QStringLiteral("ViewNote"));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

// Where the page view puts the pages and how it moves between them.
class DocumentViewLayoutTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;
    // Holds the PDF fixtures that tests open through openFixture. Being declared after m_engine,
    // it would be destroyed before it, which is why cleanupTestCase lets the engine go first.
    QTemporaryDir m_dir;

    // A shown view whose viewport is exactly width x height (no scroll bars).
    std::unique_ptr<DocumentView> fixedView(const DocInfo& doc, int width, int height)
    {
        // The view gets a raw pointer to the engine, so it must not outlive m_engine; the tests
        // keep it in a local variable, which goes at the end of the test function.
        auto view = std::make_unique<DocumentView>(m_engine.get(), doc);
        // Turning the bars off hides them but keeps their ranges and values, so tests can still
        // scroll through them. It also stops a bar from taking width from the viewport, which
        // would change the fit results.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(width, height);
        view->show();
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
    }
    // The engine is released while m_dir and the fixture files in it still exist.
    void cleanupTestCase() { m_engine.reset(); }
    // Runs after each test function and data row. The page number setting is global and
    // pageNamesAndTypedPages switches it off for some rows, so without the reset a later test
    // would see the changed value.
    void cleanup() { App::useLogicalPageNumbers = true; }

    void rowsFollowTheLayoutAndTheCoverPage_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("columns");
        // In the expected strings page indexes start at 0 and a bar separates rows. An odd page
        // count leaves the last page alone in its row, in the left column.
        QTest::newRow("five pages two up") << 5 << int(DocumentView::twoScrolling) << false << "0,1|2,3|4"
                                           << "LRLRL";
        // The cover takes the first row by itself and stands right, which shifts the pairs by one:
        // page 1 now begins a row on the left.
        QTest::newRow("five pages two up with a cover")
            << 5 << int(DocumentView::twoPages) << true << "0|1,2|3,4"
            << "RLRLR";
        QTest::newRow("one page with a cover stands right") << 1 << int(DocumentView::twoPages) << true << "0"
                                                            << "R";
        QTest::newRow("two pages with a cover") << 2 << int(DocumentView::twoScrolling) << true << "0|1"
                                                << "RL";
        QTest::newRow("three pages without a cover") << 3 << int(DocumentView::twoPages) << false << "0,1|2"
                                                     << "LRL";
        QTest::newRow("single pages ignore the cover")
            << 3 << int(DocumentView::singleScrolling) << true << "0|1|2"
            << "CCC";
        // With no pages both strings are empty, even with the cover asked for: no row is made up
        // for it.
        QTest::newRow("no pages") << 0 << int(DocumentView::twoPages) << true << ""
                                  << "";
    }
    void rowsFollowTheLayoutAndTheCoverPage()
    {
        QFETCH(int, pages);
        QFETCH(int, layout);
        QFETCH(bool, cover);
        QFETCH(QString, rows);
        QFETCH(QString, columns);
        // Pages of two widths, so that the left column's right alignment shows.
        QList<QSizeF> sizes;
        for (int i = 0; i < pages; ++i) {
            // Even pages are 400 points wide and odd ones 612. With five pages and no cover the
            // narrow pages fall in the left column, where wrong alignment would read "?" instead
            // of "L".
            sizes.append(i % 2 ? QSizeF(612, 792) : QSizeF(400, 600));
        }
        // The view is neither shown nor resized: rows and page rectangles must be ready from
        // construction and the setters alone.
        DocumentView view(m_engine.get(), layoutTestDoc(sizes));
        view.setCoverPage(cover);
        // Set after the cover, so the rows are compared once both settings are in place. For
        // single pages this also shows that a cover asked for earlier has no effect.
        view.setLayout(DocumentView::Layout(layout));
        QCOMPARE(layoutTestRows(view), rows);
        QCOMPARE(layoutTestColumns(view), columns);
    }

    void continuousRowsStackAndPagedRowsShareTheTop()
    {
        auto view = fixedView(layoutTestDoc({{612, 792}, {300, 400}, {612, 1000}}), 800, 600);
        view->setZoom(0.75); // one point, one pixel
        // Each top is the previous bottom plus the 12-pixel gap: 16, then 16 + 792 + 12 = 820,
        // then 820 + 400 + 12 = 1232.
        QCOMPARE(view->rows.at(0).top, 16.0);
        QCOMPARE(view->rows.at(1).top, 16.0 + 792 + 12);
        QCOMPARE(view->rows.at(2).top, 16.0 + 792 + 12 + 400 + 12);
        // The 300-point page is centred on the widest one: 16 + (612 - 300) / 2 = 172 is its left
        // edge.
        QCOMPARE(view->pageRect(1), QRectF(16 + (612 - 300) / 2.0, 820, 300, 400));
        // Pages the layout did not place have no rectangle.
        for (int page : {-1, 3}) {
            QVERIFY(!view->placed(page));
            QCOMPARE(view->pageRect(page), QRectF());
            QCOMPARE(view->rowOf(page, -1), -1);
        }
        // The third row runs from 1232 to 2232, so the content is 2248 pixels high and the bar's
        // maximum is 2248 - 600 = 1648.
        QCOMPARE(view->contentSize, QSizeF(612 + 32, view->rows.at(2).bottom + 16));
        QCOMPARE(view->verticalScrollBar()->maximum(), int(std::ceil(view->contentSize.height())) - 600);

        view->setLayout(DocumentView::singlePage);
        view->goToPage(1);
        // In a paged layout the rows lie on top of each other at the margin, since one of them is
        // shown at a time. Their tops therefore say nothing about which row is current.
        for (const DocumentView::Row& row : view->rows) {
            QCOMPARE(row.top, 16.0);
        }
        // The content is as high as the current row, here the 400-point page, not the tallest row
        // of the document.
        QCOMPARE(view->contentSize.height(), 16.0 + 400 + 16);
        // The margin of one row that a scrolling layout adds has no effect here: the neighbouring
        // rows share the same place and are not on screen.
        QCOMPARE(view->visibleRows(1), std::make_pair(1, 1));
    }

    void aDocumentWithoutPagesHasAnEmptyLayout()
    {
        auto view = fixedView(layoutTestPages(0), 400, 300);
        // What is left without pages is the two side margins, 16 + 16, and the top margin.
        QCOMPARE(view->contentSize, QSizeF(32, 16));
        // A range whose last row comes before its first is empty, so a loop from first to last
        // runs zero times.
        QCOMPARE(view->visibleRows(1), std::make_pair(0, -1));
        view->setLayout(DocumentView::twoPages);
        // The gap between the two columns counts even when they are empty: 32 + 12.
        QCOMPARE(view->contentSize, QSizeF(44, 16));
        // The spy starts after setLayout, so it records just the three calls below, none of which
        // may announce a change or leave a history entry.
        QSignalSpy changed(view.get(), &DocumentView::viewChanged);
        view->jumpToPage(3);
        view->nextPage();
        view->setFit(DocumentView::fitPage);
        QCOMPARE(changed.count(), 0);
        QVERIFY(view->backPages.isEmpty());
    }

    void zoomKeepsToItsLimits_data()
    {
        QTest::addColumn<double>("start");
        // The operation is "in", "out" or a number as text, which the test hands to setZoom.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("signalled");
        // A step multiplies by 1.25, so 60 would become 75 and is held at 64.
        QTest::newRow("zoom in at 60 reaches the limit") << 60.0 << "in" << 64.0 << true;
        QTest::newRow("zoom in at the limit changes nothing") << 64.0 << "in" << 64.0 << false;
        QTest::newRow("zoom in by a quarter") << 1.0 << "in" << 1.25 << true;
        // Zooming out divides by the same 1.25, giving 0.8, so a step in and a step out cancel.
        QTest::newRow("zoom out by a quarter") << 1.0 << "out" << 0.8 << true;
        // A step down from 0.08 would be 0.064; it is held at the floor, and as nothing changed
        // there is no signal.
        QTest::newRow("zoom out at the floor changes nothing") << 0.08 << "out" << 0.08 << false;
        QTest::newRow("a zoom below the floor is clamped") << 1.0 << "0.01" << 0.08 << true;
        QTest::newRow("a zoom above the limit is clamped") << 1.0 << "100" << 64.0 << true;
        // The difference is 0.0000001. The old value stays in place: the test's tolerance of 1e-9
        // would notice if the new one had been stored without a signal.
        QTest::newRow("a change under a millionth is none") << 1.0 << "1.0000001" << 1.0 << false;
    }
    void zoomKeepsToItsLimits()
    {
        QFETCH(double, start);
        QFETCH(QString, operation);
        QFETCH(double, expected);
        QFETCH(bool, signalled);
        auto view = fixedView(layoutTestPages(3), 600, 400);
        view->setZoom(start);
        QCOMPARE(view->zoom, start);
        // Created after the starting zoom is set, so that change is not counted.
        QSignalSpy zoomed(view.get(), &DocumentView::zoomChanged);
        if (operation == QLatin1String("in")) {
            view->zoomIn();
        } else if (operation == QLatin1String("out")) {
            view->zoomOut();
        } else {
            view->setZoom(operation.toDouble());
        }
        QVERIFY(layoutTestNear(view->zoom, expected));
        QCOMPARE(zoomed.count(), signalled ? 1 : 0);
        // Zooming by hand leaves no fit mode active, even when the value did not change.
        QCOMPARE(view->fit, DocumentView::none);
    }

    void zoomKeepsTheMiddleOfTheViewportInPlace()
    {
        auto view = fixedView(layoutTestPages(10), 800, 600);
        view->setZoom(0.75);
        view->verticalScrollBar()->setValue(3000);
        // Ten Letter pages are 10 * 792 + 9 * 12 + 32 = 8060 pixels high here, so the middle of
        // the viewport lies at 3300 / 8060, about 0.409 of the content.
        const double middle = (3000 + 300) / view->contentSize.height();
        view->setZoom(1.5);
        // Margins and gaps keep their pixel size when the zoom doubles, and scroll values are
        // whole, so the fraction can't match exactly. At 15980 pixels of content, 0.001 allows
        // about 16 pixels.
        QVERIFY(std::abs((view->verticalScrollBar()->value() + 300) / view->contentSize.height() - middle) <
                0.001);
    }

    void fitModesComputeTheZoom_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QList<QSizeF>>("pages");
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<double>("zoom");
        const QList<QSizeF> letter{{612, 792}, {612, 792}};
        // The formulas below share one shape: the pixels left after the margins, divided by the
        // points to show, times 0.75. Here 818 / 612 * 0.75 is about 1.002.
        QTest::newRow("fit width of a 612-point page in 850 pixels")
            << int(DocumentView::fitWidth) << int(DocumentView::singleScrolling) << 0 << letter
            << QSize(850, 600) << (850.0 - 32) / 612 * 0.75;
        // Filling the width would need 1968 / 300 * 0.75 = 4.92. The automatic fit stops at 1.5,
        // which is two pixels per point.
        QTest::newRow("automatic on a narrow page in a wide viewport stops at twice")
            << int(DocumentView::automatic) << int(DocumentView::singleScrolling) << 0
            << QList<QSizeF>{{300, 792}} << QSize(2000, 600) << 1.5;
        QTest::newRow("automatic on a wide page fits its width")
            << int(DocumentView::automatic) << int(DocumentView::singleScrolling) << 0 << letter
            << QSize(850, 600) << (850.0 - 32) / 612 * 0.75;
        QTest::newRow("fit height") << int(DocumentView::fitHeight) << int(DocumentView::singleScrolling) << 0
                                    << letter << QSize(850, 600) << (600.0 - 32) / 792 * 0.75;
        // The width alone would allow about 2.41, the height about 0.54; the smaller one wins, or
        // the page would not show whole.
        QTest::newRow("fit page takes the tighter side")
            << int(DocumentView::fitPage) << int(DocumentView::singleScrolling) << 0 << letter
            << QSize(2000, 600) << (600.0 - 32) / 792 * 0.75;
        // Both columns are as wide as the widest page, so the sum is 2 * 612 and not 400 + 612.
        // The 12-pixel gap comes off the room along with the margins.
        QTest::newRow("fit width of two pages takes the widest page twice")
            << int(DocumentView::fitWidth) << int(DocumentView::twoScrolling) << 0
            << QList<QSizeF>{{400, 792}, {612, 500}} << QSize(1000, 600)
            << (1000.0 - 32 - 12) / (2 * 612) * 0.75;
        QTest::newRow("fit height of two pages takes the row's tallest page")
            << int(DocumentView::fitHeight) << int(DocumentView::twoPages) << 0
            << QList<QSizeF>{{612, 792}, {612, 1000}} << QSize(1000, 600) << (600.0 - 32) / 1000 * 0.75;
        QTest::newRow("fit visible of two pages fits their width")
            << int(DocumentView::fitVisible) << int(DocumentView::twoPages) << 0 << letter << QSize(1000, 600)
            << (1000.0 - 32 - 12) / (2 * 612) * 0.75;
        // After a quarter turn the 792-point side lies across, so the fit has to use the rotated
        // size.
        QTest::newRow("a turned page fits by its turned width")
            << int(DocumentView::fitWidth) << int(DocumentView::singleScrolling) << 1 << letter
            << QSize(850, 600) << (850.0 - 32) / 792 * 0.75;
        const QList<QSizeF> mixed{{612, 792}, {792, 612}};
        QTest::newRow("fit width of mixed pages fits the widest")
            << int(DocumentView::fitWidth) << int(DocumentView::singleScrolling) << 0 << mixed << QSize(850, 600)
            << (850.0 - 32) / 792 * 0.75;
        QTest::newRow("automatic on mixed pages fits the widest")
            << int(DocumentView::automatic) << int(DocumentView::singleScrolling) << 0 << mixed << QSize(850, 600)
            << (850.0 - 32) / 792 * 0.75;
        // The first page is 612 points wide, which gives about 0.82. Going by the wider second
        // page would give about 0.63. The viewport is 2000 pixels high so that the width decides.
        QTest::newRow("fit page of mixed pages goes by the page shown")
            << int(DocumentView::fitPage) << int(DocumentView::singlePage) << 0 << mixed << QSize(700, 2000)
            << (700.0 - 32) / 612 * 0.75;
        // A 60-pixel viewport less its margins leaves 28 pixels. The fit counts 50 instead, which
        // gives 0.375 and keeps tiny windows from driving the zoom towards zero or below it.
        QTest::newRow("the room is never below 50 pixels")
            << int(DocumentView::fitWidth) << int(DocumentView::singleScrolling) << 0
            << QList<QSizeF>{{100, 100}} << QSize(60, 60) << 50.0 / 100 * 0.75;
    }
    void fitModesComputeTheZoom()
    {
        QFETCH(int, fit);
        QFETCH(int, layout);
        QFETCH(int, rotation);
        QFETCH(QList<QSizeF>, pages);
        QFETCH(QSize, viewport);
        QFETCH(double, zoom);
        auto view = fixedView(layoutTestDoc(pages), viewport.width(), viewport.height());
        view->setLayout(DocumentView::Layout(layout));
        // Layout and rotation come before the fit, as both decide which width and height the zoom
        // is computed from.
        view->rotateView(rotation);
        QSignalSpy zoomed(view.get(), &DocumentView::zoomChanged);
        view->setFit(DocumentView::Fit(fit));
        QVERIFY2(layoutTestNear(view->zoom, zoom), qPrintable(QString::number(view->zoom, 'g', 12)));
        // Announced even when the zoom was already right.
        QVERIFY(zoomed.count() >= 1);
        zoomed.clear();
        view->setFit(DocumentView::Fit(fit));
        // The second call meets a zoom that already fits and must still announce it, exactly once.
        // A control that displays the fit or zoom can rely on this signal.
        QCOMPARE(zoomed.count(), 1);
    }

    // A portrait page among landscape ones: whatever the fit, the page shown
    // lies within the viewport, the narrower pages centred.
    void fitsShowTheWholePageAmongWiderOnes_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("layout");
        QTest::newRow("fit width") << int(DocumentView::fitWidth) << int(DocumentView::singleScrolling);
        QTest::newRow("automatic") << int(DocumentView::automatic) << int(DocumentView::singleScrolling);
        QTest::newRow("fit height") << int(DocumentView::fitHeight) << int(DocumentView::singleScrolling);
        QTest::newRow("fit page") << int(DocumentView::fitPage) << int(DocumentView::singlePage);
    }
    void fitsShowTheWholePageAmongWiderOnes()
    {
        QFETCH(int, fit);
        QFETCH(int, layout);
        // Fitted by its height, the portrait page is 593 pixels wide and the
        // landscape one 768: the content is wider than the viewport.
        auto view = fixedView(layoutTestDoc({{612, 792}, {792, 612}, {612, 792}}), 640, 800);
        view->setLayout(DocumentView::Layout(layout));
        view->setFit(DocumentView::Fit(fit));
        // pageRect is in content coordinates; adding contentOrigin turns it into viewport
        // coordinates, with scrolling and centring taken into account.
        const QRectF shown = view->pageRect(0).translated(view->contentOrigin());
        QVERIFY2(shown.left() >= 0 && shown.right() <= 640,
                 qPrintable(QStringLiteral("%1..%2").arg(shown.left()).arg(shown.right())));
        // The middle of the 640-pixel viewport. One pixel is allowed because scroll values are
        // whole numbers.
        QVERIFY(std::abs(shown.center().x() - 320) <= 1);
    }

    void aNewLayoutFitsThePageItShows()
    {
        // Eight short pages and two tall ones. Two up, the content is so much
        // shorter that laying it out clamps the scroll value onto the last
        // row, whose pages are twice as tall as those of page 7's row.
        QList<QSizeF> sizes(8, QSizeF(300, 400));
        sizes += {QSizeF(300, 800), QSizeF(300, 800)};
        auto view = fixedView(layoutTestDoc(sizes), 700, 500);
        view->setFit(DocumentView::fitPage);
        // The fit mode stays in force over the jump, so the layout change below has to compute a
        // new zoom by itself.
        view->goToPage(7);
        QCOMPARE(view->currentPage, 7);
        view->setLayout(DocumentView::twoScrolling);
        // Page 7 now shares a row with page 6, and the current page is the first page of its row.
        QCOMPARE(view->currentPage, 6);
        // The row of two 300 x 400 pages fits by its width.
        QVERIFY2(layoutTestNear(view->zoom, (700.0 - 32 - 12) / (2 * 300) * 0.75),
                 qPrintable(QString::number(view->zoom, 'g', 12)));
    }

    // A long document opens with its first pages' sizes; the view draws page 1
    // and only then asks for the rest, and lays every page out at its own size
    // once they arrive.
    void aLongDocumentShowsPageOneBeforeTheOtherSizes()
    {
        // Twice as many pages as the engine measures on opening, so half of the sizes are still to
        // come.
        const int count = 2 * PdfEngine::openSizesRead;
        QList<TestPdf::Page> pages(count);
        // The differing sizes begin right after the part read on opening, every second page, so
        // that a wrong size or an index off by one shows.
        for (int i = PdfEngine::openSizesRead; i < count; i += 2) {
            pages[i].size = QSizeF(842, 595);
        }
        QTemporaryDir dir;
        const QString path = TestPdf::write(dir.filePath(QStringLiteral("long.pdf")), TestPdf::build(pages));
        DocInfo doc = m_engine->open(path, {});
        QVERIFY(doc.docId != 0);
        QVERIFY(doc.pageSizesPending);
        // Until the real sizes arrive, the unread pages carry the size of the first ones, although
        // some of them are landscape.
        QCOMPARE(doc.pageSizes, QList<QSizeF>(count, QSizeF(612, 792)));

        // The answers in the order they come; the listener goes with the test.
        QStringList answers;
        // Serves as the context object of both connections, so they end when it goes out of scope.
        // The lambdas capture locals by reference, and m_engine lives on after this test.
        QObject listener;
        connect(m_engine.get(), &PdfEngine::rendered, &listener,
                [&](int, int page) { answers.append(QStringLiteral("page %1").arg(page + 1)); });
        connect(m_engine.get(), &PdfEngine::pageSizesRead, &listener,
                [&](int docId) { answers.append(docId == doc.docId ? QStringLiteral("sizes") : QString()); });
        auto view = fixedView(doc, 700, 900);
        // The macro runs the event loop while it waits, and that is what lets the engine's answers
        // through.
        QTRY_VERIFY(!view->doc.pageSizesPending);
        const qsizetype pageOne = answers.indexOf(QStringLiteral("page 1"));
        // Page 1 must have been drawn, before the sizes came, and the sizes must have come once.
        // indexOf gives -1 for a missing entry, hence the separate check of pageOne.
        QVERIFY2(pageOne >= 0 && pageOne < answers.indexOf(QStringLiteral("sizes")) &&
                     answers.count(QStringLiteral("sizes")) == 1,
                 qPrintable(answers.join(u',')));
        // The pages on both sides of the border between the sizes read on opening and those read
        // later, plus one near each end of the document.
        for (int i : {0, PdfEngine::openSizesRead - 1, PdfEngine::openSizesRead, PdfEngine::openSizesRead + 1,
                      count - 2}) {
            const QSizeF expected = pages.at(i).size * view->pixelsPerPoint();
            QVERIFY2(std::abs(view->pageRect(i).width() - expected.width()) < 1 &&
                         std::abs(view->pageRect(i).height() - expected.height()) < 1,
                     qPrintable(QStringLiteral("page %1").arg(i + 1)));
        }
        QCOMPARE(view->doc.pageSizes, m_engine->info(doc.docId).pageSizes);
        // The view goes before its document is closed, so it can't ask the engine for pages of a
        // closed one.
        view.reset();
        m_engine->close(doc.docId);
    }

    void fitVisibleFitsThePageContentAndScrollsToIt()
    {
        TestPdf::Page page;
        page.content = "0 0 0 rg 100 200 300 400 re f\n"; // x 100..400 of a 612-point page
        const int docId = m_engine->openFixture(m_dir, TestPdf::build({page}));
        QVERIFY(docId != 0);
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        auto view = fixedView(doc, 632, 500);
        // The viewport leaves 632 - 32 = 600 pixels for a box 300 points wide: two pixels per
        // point, or zoom 1.5.
        view->setFit(DocumentView::fitVisible);
        const QRectF box = m_engine->contentBox(docId, 0);
        QVERIFY(std::abs(box.width() - 300) < 1);
        // The box is asked for; the pages are fitted when it comes.
        QTRY_VERIFY(layoutTestNear(view->zoom, 600.0 / box.width() * 0.75));
        // Puts the left edge of the box 16 pixels inside the viewport. With the box at 100 points
        // and the page at 16 pixels, that is about 200 + 16 - 16 = 200.
        const int expectedScroll =
            int(box.left() * view->pixelsPerPoint() + view->pageRect(0).left() - 16);
        QCOMPARE(view->horizontalScrollBar()->value(), expectedScroll);
        m_engine->close(docId);
    }

    void fitVisibleLeavesSixteenPixelsBesideTheContent_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("fitBefore");
        // The whole page fits at first, so there is no vertical bar. Fitting the text width
        // enlarges the page, the bar appears and narrows the viewport, and the zoom has to allow
        // for that.
        QTest::newRow("a page shown whole before: the bars come with the fit")
            << 1 << int(DocumentView::fitPage);
        QTest::newRow("pages beside the vertical bar") << 3 << int(DocumentView::automatic);
    }
    void fitVisibleLeavesSixteenPixelsBesideTheContent()
    {
        QFETCH(int, pages);
        QFETCH(int, fitBefore);
        // Text lines, as narrow as their words, with the scroll bars as needed.
        TestPdf::Page page;
        page.lines = QStringList(30, QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing"));
        const int docId = m_engine->openFixture(m_dir, TestPdf::build(QList<TestPdf::Page>(pages, page)));
        QVERIFY(docId != 0);
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        // Built directly and not through fixedView, which would switch off the very scroll bars
        // this test is about.
        DocumentView view(m_engine.get(), doc);
        view.resize(700, 500);
        view.show();
        view.setFit(DocumentView::Fit(fitBefore));
        view.setFit(DocumentView::fitVisible);
        // Fitted when the content box comes.
        QTRY_VERIFY(view.contentBoxes.contains(0));
        // Showing a bar resizes the viewport, and that may cause more layout work. A few rounds of
        // the event loop let it finish before anything is measured.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(view.verticalScrollBar()->isVisible());
        const QRectF box = m_engine->contentBox(docId, 0);
        const double px = view.pixelsPerPoint();
        // The page's left edge in viewport pixels. The text box is then scaled from points and
        // added to it.
        const double x = view.pageRect(0).left() + view.contentOrigin().x();
        const double left = x + box.left() * px;
        const double right = x + box.right() * px;
        const QString where =
            QStringLiteral("%1..%2 of %3").arg(left).arg(right).arg(view.viewport()->width());
        // Both sides are checked: a zoom that ignored the bar's width could still be right on the
        // left while the text ran under the right margin.
        QVERIFY2(std::abs(left - 16) <= 1, qPrintable(where));
        QVERIFY2(std::abs(view.viewport()->width() - right - 16) <= 1, qPrintable(where));
        m_engine->close(docId);
    }

    void fitWidthSettlesWhenItsZoomShowsAndHidesTheScrollBar_data()
    {
        QTest::addColumn<double>("startZoom");
        // At 0.2 the page is about 211 pixels high and needs no bar; at 3.0 it is 3168 pixels high
        // and needs one. Both starts have to end at the same zoom.
        QTest::newRow("starting without the bar") << 0.2;
        QTest::newRow("starting with the bar") << 3.0;
    }
    void fitWidthSettlesWhenItsZoomShowsAndHidesTheScrollBar()
    {
        QFETCH(double, startZoom);
        // A page whose height, fitted to the full width, needs the vertical bar,
        // and fitted beside the bar no longer does.
        DocumentView view(m_engine.get(), layoutTestPages(1));
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int bar = view.verticalScrollBar()->sizeHint().width();
        const int width = 800;
        // The content height when the page is fitted to the full 800 pixels: 792 * 768 / 612 + 32,
        // about 1026.
        const double tallWithoutBar = 792.0 * (width - 32) / 612 + 32;
        const double tallBesideBar = 792.0 * (width - bar - 32) / 612 + 32;
        // Half way between the two heights. Fitted without the bar the page is too high, so the
        // bar comes; fitted beside it the page is low enough, so the bar goes. A fit that simply
        // followed the viewport would swing between the two.
        view.resize(width, int((tallWithoutBar + tallBesideBar) / 2));
        view.show();
        view.setZoom(startZoom);
        // Waits until the bar has really appeared or stayed away, so that each data row starts
        // from the state it names.
        QTRY_COMPARE(view.viewport()->width(), startZoom < 1 ? width : width - bar);
        view.setFit(DocumentView::fitWidth);
        // The zoom fits the room beside the bar, where the page fits whether
        // the bar shows or not, and stays when the scroll area has had its say.
        const double fitted = (width - bar - 32.0) / 612 * 0.75;
        QVERIFY2(layoutTestNear(view.zoom, fitted), qPrintable(QString::number(view.zoom, 'g', 12)));
        const int viewportWidth = view.viewport()->width();
        // Events still waiting could show or hide the bar and set off another fit. Zoom and
        // viewport width must stay the same through them.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(layoutTestNear(view.zoom, fitted));
        QCOMPARE(view.viewport()->width(), viewportWidth);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    }

    void resizingInFitWidthFollowsTheNewViewportHeight()
    {
        auto view = fixedView(layoutTestPages(3), 850, 600);
        view->setFit(DocumentView::fitWidth);
        const double zoom = view->zoom;
        const int maximum = view->verticalScrollBar()->maximum();
        view->resize(850, 400);
        // The width is unchanged and so is the zoom, but the scroll range depends on the height as
        // well: 200 pixels less viewport means 200 more to scroll.
        QCOMPARE(view->zoom, zoom);
        QCOMPARE(view->verticalScrollBar()->maximum(), maximum + 200);
    }

    void pageTransformTurnsAndScalesPagePoints_data()
    {
        QTest::addColumn<int>("rotation");
        // Where page point (10, 20) of a 100 x 200 page lands, from the page's top left.
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("upright") << 0 << QPointF(10, 20);
        // Page points count from the top left, y downwards. Turned clockwise, the page is 200
        // wide: its bottom edge becomes the left side, so x is 200 - 20 and the old x becomes y.
        QTest::newRow("a quarter clockwise") << 1 << QPointF(200 - 20, 10);
        QTest::newRow("half") << 2 << QPointF(100 - 10, 200 - 20);
        QTest::newRow("a quarter counter-clockwise") << -1 << QPointF(20, 100 - 10);
    }
    void pageTransformTurnsAndScalesPagePoints()
    {
        QFETCH(int, rotation);
        QFETCH(QPointF, expected);
        auto view = fixedView(layoutTestDoc({{100, 200}}), 600, 400);
        view->setZoom(1.5); // two pixels a point
        view->rotateView(rotation);
        // The stored rotation stays within 0 to 3, so a turn of -1 is kept as 3.
        QCOMPARE(view->rotation, (rotation + 4) % 4);
        const QPointF topLeft = view->pageRect(0).topLeft();
        QCOMPARE(view->pageTransform(0).map(QPointF(10, 20)), topLeft + expected * 2);
        QCOMPARE(view->pageRect(0).size(), view->rotatedPageSize(0) * 2);
        // The way back starts from a viewport position, so the content point is moved by
        // contentOrigin first. Rounding costs nothing here as the coordinates are whole pixels,
        // which is what lets the check below be so strict.
        const QPoint at = (topLeft + expected * 2 + view->contentOrigin()).toPoint();
        const QPointF back = view->viewportToPage(0, at);
        QVERIFY(std::abs(back.x() - 10) < 1e-6 && std::abs(back.y() - 20) < 1e-6);
    }

    void pageAtFindsThePageOrTheNearestOne()
    {
        auto view = fixedView(layoutTestPages(3, {100, 100}), 400, 600);
        view->setZoom(0.75);
        view->setLayout(DocumentView::twoScrolling);
        const QRectF second = view->pageRect(1);
        QCOMPARE(view->pageAt(second.center(), false), 1);
        // In the 12-pixel gap, 5 pixels from page 1 and 7 from page 0. The exact search finds
        // nothing there, the nearest search gives page 1.
        const QPointF between(second.left() - 5, second.center().y());
        QCOMPARE(view->pageAt(between, false), -1);
        QCOMPARE(view->pageAt(between, true), 1);
        // Far below the content the nearest page is the lone one in the second row.
        QCOMPARE(view->pageAt(QPointF(0, 2000), true), 2);
    }

    void theCurrentPageIsTheTopmostPageHalfShown_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("page");
        // At 75 % rows at 16..808, 820..1612, ...: taller than the 600-pixel
        // viewport, a page counts once it fills half of it.
        QTest::newRow("top") << 0.75 << 0 << 0;
        // At 508 the first page shows 808 - 508 = 300 pixels, exactly half the viewport, and that
        // is enough.
        QTest::newRow("the first still fills half") << 0.75 << 508 << 0;
        // The first page shows 296 pixels and the second 1112 - 820 = 292. With neither at 300,
        // the larger part decides; four pixels further on it is 292 against 296.
        QTest::newRow("neither fills half: the first shows more") << 0.75 << 512 << 0;
        QTest::newRow("neither fills half: the second shows more") << 0.75 << 516 << 1;
        QTest::newRow("the second fills half") << 0.75 << 520 << 1;
        // Far past the range, so the bar clamps it to its maximum.
        QTest::newRow("the end") << 0.75 << 100000 << 11;
        // At 8 % rows of 84 pixels every 96: pages 1 to 6 show whole.
        QTest::newRow("small pages, the first at the top") << 0.08 << 0 << 0;
        // A page shorter than the viewport is measured against its own height: 84.48 pixels, half
        // being 42.24. At 58 the first page still shows 42.48, at 59 only 41.48, and the next page
        // takes over.
        QTest::newRow("small pages, half of the first shown") << 0.08 << 58 << 0;
        QTest::newRow("small pages, less than half of the first shown") << 0.08 << 59 << 1;
    }
    void theCurrentPageIsTheTopmostPageHalfShown()
    {
        QFETCH(double, zoom);
        QFETCH(int, scroll);
        QFETCH(int, page);
        auto view = fixedView(layoutTestPages(12), 800, 600);
        view->setZoom(zoom);
        view->verticalScrollBar()->setValue(scroll);
        QCOMPARE(view->currentPage, page);
    }

    void endShowsTheBottomOfTheLastPage_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("single page, scrolling") << int(DocumentView::singleScrolling);
        QTest::newRow("two pages, scrolling") << int(DocumentView::twoScrolling);
        QTest::newRow("single page") << int(DocumentView::singlePage);
        QTest::newRow("two pages") << int(DocumentView::twoPages);
    }
    void endShowsTheBottomOfTheLastPage()
    {
        QFETCH(int, layout);
        // Five pages taller than the viewport.
        auto view = fixedView(layoutTestPages(5), 800, 600);
        view->setZoom(0.75);
        view->setLayout(DocumentView::Layout(layout));
        // In the paged layouts End must both switch to the last row and scroll to its bottom; in
        // the scrolling ones the bottom of the content does both.
        QTest::keyClick(view.get(), Qt::Key_End);
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        const QRectF last = view->pageRect(4).translated(view->contentOrigin());
        QVERIFY2(last.bottom() <= view->viewport()->height(), qPrintable(QString::number(last.bottom())));
        QVERIFY(last.bottom() > 0);
        // A jump the user can go back from, once.
        QCOMPARE(view->backPages, QList<int>{0});
        // A second End while already there must not add another entry, or going back would seem to
        // do nothing the first time.
        QTest::keyClick(view.get(), Qt::Key_End);
        QCOMPARE(view->backPages, QList<int>{0});
        view->goBack();
        QCOMPARE(view->currentPage, 0);
    }

    void visibleRowsAreTheRowsInTheViewportWithAMargin()
    {
        auto view = fixedView(layoutTestPages(10, {600, 400}), 800, 500);
        view->setZoom(0.75);
        // Rows 412 pixels apart; 900..1400 shows rows 2 and 3.
        view->verticalScrollBar()->setValue(900);
        // Row 2 covers 840 to 1240 and row 3 covers 1252 to 1652; row 1 ends at 828, above the
        // viewport.
        QCOMPARE(view->visibleRows(0), std::make_pair(2, 3));
        // The argument counts extra rows on either side.
        QCOMPARE(view->visibleRows(1), std::make_pair(1, 4));
        view->verticalScrollBar()->setValue(0);
        // The margin stops at the first row instead of going negative.
        QCOMPARE(view->visibleRows(1), std::make_pair(0, 2));
    }

    void goToPageShowsThePageWithoutHistory()
    {
        auto view = fixedView(layoutTestPages(10), 800, 600);
        view->setZoom(0.75);
        QSignalSpy changed(view.get(), &DocumentView::viewChanged);
        QSignalSpy pages(view.get(), &DocumentView::currentPageChanged);
        view->goToPage(4);
        // The row's top margin stays in view: row 4 starts at 16 + 4 * 804 = 3232, so the scroll
        // value is 3216.
        QCOMPARE(view->verticalScrollBar()->value(), int(view->rows.at(4).top - 16));
        QCOMPARE(view->currentPage, 4);
        // One signal for the whole move, although pages 1 to 3 are passed on the way.
        QCOMPARE(pages.count(), 1);
        QCOMPARE(changed.count(), 0);
        QVERIFY(view->backPages.isEmpty());

        view->setLayout(DocumentView::twoPages);
        // A page past the end is clamped to the last one, page 9. It shares row 4 with page 8,
        // which becomes the current page.
        view->goToPage(99);
        QCOMPARE(view->currentRow, 4);
        QCOMPARE(view->currentPage, 8);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }

    void jumpsKeepAHistoryOfAHundredPages()
    {
        auto view = fixedView(layoutTestPages(200), 800, 600);
        // The jumps leave pages 0 to 100 behind, 101 entries for a history of 100, so the oldest
        // one, page 0, drops out.
        for (int i = 1; i <= 101; ++i) {
            view->jumpToPage(i);
        }
        QCOMPARE(view->backPages.size(), 100);
        QCOMPARE(view->backPages.first(), 1);
        QCOMPARE(view->backPages.last(), 100);

        QSignalSpy changed(view.get(), &DocumentView::viewChanged);
        view->goBack();
        QCOMPARE(view->currentPage, 100);
        // Going back puts the page just left on the forward list, from which goForward takes it
        // again.
        QCOMPARE(view->forwardPages, QList<int>{101});
        view->goForward();
        QCOMPARE(view->currentPage, 101);
        QCOMPARE(changed.count(), 2);
        view->goBack();
        // A fresh jump after going back drops the forward pages: they belong to a path no longer
        // taken.
        view->jumpToPage(5);
        QVERIFY(view->forwardPages.isEmpty());

        changed.clear();
        // A jump to the page already shown neither signals nor adds to the history; the last entry
        // is still the page left before the first jump to 5.
        view->jumpToPage(5);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(view->backPages.last(), 100);
    }

    void nextAndPreviousPageMoveByRows()
    {
        auto view = fixedView(layoutTestPages(5), 800, 600);
        // The rows are 0|1,2|3,4, so the current page goes 0, 1, 3 on the way forward.
        view->setCoverPage(true);
        view->setLayout(DocumentView::twoPages);
        view->nextPage();
        QCOMPARE(view->currentPage, 1);
        view->nextPage();
        QCOMPARE(view->currentPage, 3);
        // At the last row another step changes nothing, and the same holds for the second of the
        // two steps back at the first row.
        view->nextPage();
        QCOMPARE(view->currentPage, 3);
        view->previousPage();
        QCOMPARE(view->currentPage, 1);
        view->previousPage();
        view->previousPage();
        QCOMPARE(view->currentPage, 0);
        QVERIFY(view->backPages.isEmpty());
    }

    void changingTheLayoutKeepsTheCurrentPage()
    {
        auto view = fixedView(layoutTestPages(9), 800, 600);
        view->goToPage(5);
        QSignalSpy changed(view.get(), &DocumentView::viewChanged);
        view->setLayout(DocumentView::twoPages);
        // Page 5 sits in the row 4,5 and the current page becomes that row's first page.
        QCOMPARE(view->currentPage, 4);
        QCOMPARE(view->currentRow, 2);
        view->setCoverPage(true);
        // With the cover the rows are 0|1,2|3,4 and so on. The page kept is 4, not the 5 from
        // before the first change, and its row begins with page 3.
        QCOMPARE(view->currentPage, 3);
        // Setting the values already in force is not a change, so the count below stays at two.
        view->setCoverPage(true);
        view->setLayout(DocumentView::twoPages);
        QCOMPARE(changed.count(), 2);
    }

    void aQuarterTurnBackFromUprightIsThree()
    {
        auto view = fixedView(layoutTestPages(2, {300, 500}), 800, 600);
        view->setZoom(0.75);
        QSignalSpy changed(view.get(), &DocumentView::viewChanged);
        view->rotateView(-1);
        QCOMPARE(view->rotation, 3);
        QCOMPARE(view->rotatedPageSize(0), QSizeF(500, 300));
        QCOMPARE(view->rotatedPageSize(7), QSizeF(792, 612));
        QCOMPARE(view->pageRect(0).size(), QSizeF(500, 300));
        // Turns add up and wrap: 3 + 5 = 8, which is upright again.
        view->rotateView(5);
        QCOMPARE(view->rotation, 0);
        QCOMPARE(changed.count(), 2);
    }

    void applyInitialViewTakesLayoutFitAndZoom()
    {
        auto view = fixedView(layoutTestPages(4), 850, 600);
        QSignalSpy changed(view.get(), &DocumentView::viewChanged);
        // With no fit mode the given zoom counts, within the usual limits: 100 becomes 64.
        view->applyInitialView(DocumentView::none, 100.0, DocumentView::twoPages);
        QCOMPARE(view->zoom, 64.0);
        QCOMPARE(view->layout, DocumentView::twoPages);
        QCOMPARE(layoutTestRows(*view), QStringLiteral("0,1|2,3"));
        // With a fit mode the zoom passed in gives way to the computed one, 806 / 1224 * 0.75,
        // about 0.494.
        view->applyInitialView(DocumentView::fitWidth, 1.0, DocumentView::twoPages);
        QVERIFY(layoutTestNear(view->zoom, (850.0 - 32 - 12) / (2 * 612) * 0.75));
        // Setting up the initial view is not reported as a change, even though layout and zoom
        // differ from before.
        QCOMPARE(changed.count(), 0);
    }

    void theWheelTurnsRowsOnlyAfterAWholeNotchAtTheEdge()
    {
        auto view = fixedView(layoutTestPages(3), 800, 600);
        view->setZoom(0.75);
        view->setLayout(DocumentView::singlePage);
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Half a notch at the bottom edge is gathered in wheelCarry and the page stays. The second
        // half completes -120, turns the row and empties the carry.
        layoutTestWheel(*view, -60);
        QCOMPARE(view->currentPage, 0);
        QCOMPARE(view->wheelCarry, -60.0);
        layoutTestWheel(*view, -60);
        QCOMPARE(view->currentPage, 1);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(view->wheelCarry, 0.0);

        // Up at the top shows the previous page from its end.
        layoutTestWheel(*view, 120);
        QCOMPARE(view->currentPage, 0);
        QCOMPARE(bar->value(), bar->maximum());

        // Off the edge the wheel scrolls and forgets what it gathered.
        layoutTestWheel(*view, 60);
        QCOMPARE(view->wheelCarry, 0.0);
        QVERIFY(bar->value() < bar->maximum());
    }

    void theWheelTurnedBackAfterTheLastPageTurnsBackAtOnce()
    {
        // Whole pages fit: each page is at both its edges at once.
        auto view = fixedView(layoutTestPages(2, {300, 400}), 800, 600);
        view->setZoom(0.75);
        view->setLayout(DocumentView::singlePage);
        view->goToPage(1);
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        // Five notches with no next page to show. If they were gathered, the carry would be -600
        // and a single notch back could not turn the page.
        for (int i = 0; i < 5; ++i) {
            layoutTestWheel(*view, -120);
        }
        QCOMPARE(view->currentPage, 1);
        layoutTestWheel(*view, 120);
        QCOMPARE(view->currentPage, 0);
    }

    void controlWheelZoomsAboutThePointer()
    {
        // Narrower than the content, so that both scroll values can follow.
        auto view = fixedView(layoutTestPages(3), 400, 600);
        view->setZoom(0.75);
        const QPoint at(300, 250);
        const QPointF before = view->viewportToPage(0, at);
        layoutTestWheel(*view, 120, Qt::ControlModifier, at);
        // One notch with Control changes the zoom by a factor of 1.1, a finer step than the 1.25
        // of zoomIn.
        QVERIFY(layoutTestNear(view->zoom, 0.75 * 1.1));
        QCOMPARE(view->fit, DocumentView::none);
        const QPointF after = view->viewportToPage(0, at);
        // Scroll values are whole pixels.
        QVERIFY(std::abs(after.x() - before.x()) < 1 && std::abs(after.y() - before.y()) < 1);
    }

    void keysMoveThroughTheDocument_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("startPage");
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("scroll"); // "top", "bottom", "moved" or "" for any
        const int paged = DocumentView::singlePage;
        const int scrolling = DocumentView::singleScrolling;
        QTest::newRow("End jumps to the last page")
            << scrolling << 0 << false << int(Qt::Key_End) << 0 << 9 << "";
        QTest::newRow("Home jumps to the first page")
            << scrolling << 6 << false << int(Qt::Key_Home) << 0 << 0 << "";
        // The start at the bottom matters: from there Page Down has nothing left to scroll and
        // moves on to the top of the next page.
        QTest::newRow("Page Down at the bottom of a page shows the next")
            << paged << 2 << true << int(Qt::Key_PageDown) << 0 << 3 << "top";
        QTest::newRow("Space inside a page scrolls")
            << paged << 2 << false << int(Qt::Key_Space) << 0 << 2 << "moved";
        QTest::newRow("Shift+Space at the top shows the previous page's end")
            << paged << 2 << false << int(Qt::Key_Space) << int(Qt::ShiftModifier) << 1 << "bottom";
        // No page comes before this one, so the page stays and the view goes to its bottom.
        QTest::newRow("Up at the top of the first page shows its end")
            << paged << 0 << false << int(Qt::Key_Up) << 0 << 0 << "bottom";
        QTest::newRow("Down in a scrolling layout scrolls a step")
            << scrolling << 0 << false << int(Qt::Key_Down) << 0 << 0 << "moved";
        // At zoom 0.75 the content is 644 pixels wide in an 800-pixel viewport, so the arrow has
        // nothing to scroll sideways and changes the page.
        QTest::newRow("Right without a horizontal range goes to the next page")
            << scrolling << 4 << false << int(Qt::Key_Right) << 0 << 5 << "";
        QTest::newRow("Left without a horizontal range goes to the previous page")
            << scrolling << 4 << false << int(Qt::Key_Left) << 0 << 3 << "";
    }
    void keysMoveThroughTheDocument()
    {
        QFETCH(int, layout);
        QFETCH(int, startPage);
        QFETCH(bool, atBottom);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, page);
        QFETCH(QString, scroll);
        auto view = fixedView(layoutTestPages(10), 800, 600);
        view->setZoom(0.75);
        view->setLayout(DocumentView::Layout(layout));
        view->goToPage(startPage);
        QScrollBar* bar = view->verticalScrollBar();
        if (atBottom) {
            bar->setValue(bar->maximum());
        }
        // Read after the start position is set, so that "moved" measures the effect of the key
        // alone.
        const int before = bar->value();
        QTest::keyClick(view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view->currentPage, page);
        if (scroll == QLatin1String("top")) {
            QCOMPARE(bar->value(), 0);
        } else if (scroll == QLatin1String("bottom")) {
            QCOMPARE(bar->value(), bar->maximum());
        } else if (scroll == QLatin1String("moved")) {
            QVERIFY(bar->value() > before);
        }
    }

    void autoScrollKeysAndNotes()
    {
        auto view = fixedView(layoutTestPages(10), 800, 600);
        QSignalSpy toggled(view.get(), &DocumentView::autoScrollChanged);
        view->setAutoScroll(true);
        QVERIFY(view->isAutoScrolling());
        QCOMPARE(toggled.count(), 1);
        // The exact text ties the note to the starting speed of 3 and to the downward direction.
        QCOMPARE(layoutTestNote(*view),
                 QString::fromUtf8("Auto-scroll down, speed 3   \u00B7   \u2191/\u2193 or 0\u20139: speed   "
                                   "\u00B7   \u2212: reverse   \u00B7   Esc: stop"));
        // Switching on what is already on is not a change and sends no second signal.
        view->setAutoScroll(true);
        QCOMPARE(toggled.count(), 1);

        QTest::keyClick(view.get(), Qt::Key_7);
        QCOMPARE(view->autoScrollSpeed, 7);
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(view->autoScrollSpeed, 8);
        QTest::keyClick(view.get(), Qt::Key_Minus);
        QCOMPARE(view->autoScrollDirection, -1);
        // With the direction reversed the arrows swap places in the note, since the first one
        // named is the one that speeds up.
        QVERIFY(layoutTestNote(*view).startsWith(
            QString::fromUtf8("Auto-scroll up, speed 8   \u00B7   \u2193/\u2191")));
        // Scrolling up, the down arrow slows.
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(view->autoScrollSpeed, 7);
        // From 7 the three presses give 8, 9 and 9 again: the speed ends at 9.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(view.get(), Qt::Key_Up);
        }
        QCOMPARE(view->autoScrollSpeed, 9);
        // The arrow key still changes the page and leaves auto-scroll running, which the Escape
        // below then ends.
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(view->currentPage, 1);

        QTest::keyClick(view.get(), Qt::Key_Escape);
        QVERIFY(!view->isAutoScrolling());
        QCOMPARE(layoutTestNote(*view), QStringLiteral("Auto-scroll off"));
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.last().at(0).toBool(), false);
    }

    void autoScrollGoesOnWithTheNextRowAndStopsAtTheEnd()
    {
        auto view = fixedView(layoutTestPages(2), 800, 600);
        view->setZoom(0.75);
        view->setLayout(DocumentView::singlePage);
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Set on the field before starting, to have the highest speed and a short wait.
        view->autoScrollSpeed = 9;
        view->setAutoScroll(true);
        // Scrolling started at the bottom of page 0, so the next thing it can do is show the next
        // row.
        QTRY_COMPARE(view->currentPage, 1);
        // Skips the scrolling through page 1. With no row after it, auto-scroll has to switch
        // itself off and say so.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!view->isAutoScrolling());
        QCOMPARE(layoutTestNote(*view), QStringLiteral("Auto-scroll off"));
    }

    void pageNamesAndTypedPages_data()
    {
        QTest::addColumn<bool>("logical");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("page");
        // The labels of ten pages, where label "3" belongs to index 6 and plain number 3 to index
        // 2, so the two readings can be told apart.
        const QStringList roman{"i", "ii", "iii", "iv", "1", "2", "3", "4", "5", "6"};
        // Typed numbers count from 1 and the result from 0; -1 means that no page matches.
        QTest::newRow("a number with blanks") << true << QStringList{} << " 3 " << 2;
        QTest::newRow("zero names no page") << true << QStringList{} << "0" << -1;
        QTest::newRow("past the last page") << true << QStringList{} << "11" << -1;
        QTest::newRow("empty") << true << roman << "  " << -1;
        QTest::newRow("a label without regard to case") << true << roman << "IV" << 3;
        QTest::newRow("a label wins over the number") << true << roman << "3" << 6;
        QTest::newRow("labels are ignored when logical numbers are off") << false << roman << "iv" << -1;
        QTest::newRow("numbers when logical numbers are off") << false << roman << "3" << 2;
    }
    void pageNamesAndTypedPages()
    {
        QFETCH(bool, logical);
        QFETCH(QStringList, labels);
        QFETCH(QString, typed);
        QFETCH(int, page);
        App::useLogicalPageNumbers = logical;
        DocumentView view(m_engine.get(), layoutTestDoc(QList<QSizeF>(10, QSizeF(612, 792)), labels));
        QCOMPARE(view.pageFromText(typed), page);
        // The name shown follows the same setting as the typed text: the label "iv" when labels
        // are in use, otherwise the number 4.
        const QString name = logical && !labels.isEmpty() ? labels.at(3) : QStringLiteral("4");
        QCOMPARE(view.pageName(3), name);
    }

    void ensureVisibleBringsARectangleIntoView()
    {
        auto view = fixedView(layoutTestPages(10), 800, 600);
        view->setZoom(0.75);
        view->ensureVisible(6, QRectF(100, 700, 50, 20));
        const QRectF shown = view->pageTransform(6).mapRect(QRectF(100, 700, 50, 20));
        // The rectangle's middle goes to the middle of the 600-pixel viewport: page 6 starts at
        // 4840, the rectangle is centred 710 below that, so the scroll value is 5550 - 300 = 5250.
        QCOMPARE(view->verticalScrollBar()->value(), int(shown.center().y() - 300));
        view->setLayout(DocumentView::singlePage);
        // In a paged layout the row has to be switched first, as page 2 is not among the content
        // shown.
        view->ensureVisible(2, QRectF(100, 10, 50, 20));
        QCOMPARE(view->currentRow, 2);
        QCOMPARE(view->currentPage, 2);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output included below has to stay after
// the class definition; without it the meta-object code would be missing at link time.
QUORVALE_TEST(DocumentViewLayoutTest)
#include "DocumentViewLayoutTest.moc"

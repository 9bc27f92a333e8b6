/*
 * Drives link and bookmark edits through a TestEngine and checks them both in what the engine
 * reports and in the bytes it holds, which LinkTest::Parsed reads again. A test opens a small PDF
 * under an id and makes edits; an edit returns a message, an undo token for restoreSnapshot and
 * fresh document info. Rectangles and heights given to the engine count from the top of the
 * displayed page, while PDF text in the fixtures counts from the bottom, so many expected numbers
 * come from that flip on a page 792 points high. Pages and annotations are numbered from 0.
 */
#include "LinkTestTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "WidgetKey.h"

#include <QFile>

#include <QTemporaryDir>
#include <QTest>

namespace {

using Positions = QList<std::pair<int, int>>;

// Three pages of 612 by 792 points.
QByteArray threePages()
{
    return TestPdf::build(QList<TestPdf::Page>{TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}});
}

// rect is in page space: left, bottom, right and top, counted from the lower left corner. rest
// takes further entries such as /Dest or /A; when it is empty the link leads nowhere. One arg call
// fills both places, so a percent sign inside rect is not taken for a placeholder.
QString linkDict(const QString& rect, const QString& rest)
{
    return QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [%1] %2 >>").arg(rect, rest);
}

// Equal to within a sixteenth of a point, the limit included. The extra 1e-9 keeps a difference of
// exactly 1/16 from failing through floating-point rounding.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1.0 / 16.0 + 1e-9;
}

// Compares the four edges instead of position and size, so an error in the left edge and one in
// the width are judged together at the right edge.
bool near(const QRectF& a, const QRectF& b)
{
    return near(a.left(), b.left()) && near(a.top(), b.top()) && near(a.right(), b.right()) &&
           near(a.bottom(), b.bottom());
}

// Flattens the tree in reading order. Each level of the recursion puts two spaces before the lines
// from below it, so a grandchild ends up with four.
QStringList titles(const QList<OutlineItem>& items)
{
    QStringList out;
    for (const OutlineItem& item : items) {
        out.append(item.title);
        for (const QString& child : titles(item.children)) {
            out.append(QStringLiteral("  ") + child);
        }
    }
    return out;
}

// The outline as a whole read would give it back after items were written:
// each item at its position, a retargeted one at its new page, open only
// with children. One line per item.
QStringList readBackAs(const QList<OutlineItem>& items, const QString& prefix = {})
{
    // The second child of the first child of the first bookmark gets the key 0.0.1. Keys are
    // counted from the positions in items and not taken from item.path, because a moved item still
    // carries its old path and a new one was never given any.
    QStringList out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OutlineItem& item = items.at(i);
        const QString key = prefix + QString::number(i);
        out.append(QStringLiteral("%1 %2 @%3 %4")
                       .arg(key, item.title)
                       .arg(item.page)
                       .arg(item.open && !item.children.isEmpty() ? QStringLiteral("open") : QString()));
        out += readBackAs(item.children, key + QLatin1Char('.'));
    }
    return out;
}

// What the engine reports of an outline, in readBackAs's lines, with the
// paths it gives.
QStringList reported(const QList<OutlineItem>& items)
{
    // The key is the path the engine gives, so a wrong path makes a line differ from readBackAs
    // even when titles and order are right. The open state is taken as it is: a childless item
    // reported as open would differ too.
    QStringList out;
    for (const OutlineItem& item : items) {
        QStringList path;
        for (int index : item.path) {
            path.append(QString::number(index));
        }
        out.append(QStringLiteral("%1 %2 @%3 %4")
                       .arg(path.join(QLatin1Char('.')), item.title)
                       .arg(item.page)
                       .arg(item.open ? QStringLiteral("open") : QString()));
        out += reported(item.children);
    }
    return out;
}

// The levels of the outline in the bytes, first bookmarks only.
int outlineDepth(const QByteArray& pdf)
{
    // A missing /First reads as null, which is no dictionary, and that ends the walk. Siblings are
    // not visited, so the count is the full depth only where the first bookmarks form the longest
    // chain, as they do in outlineDeeperThanReadIsNotRewritten.
    LinkTest::Parsed parsed(pdf);
    int depth = 0;
    for (QPDFObjectHandle node = parsed.outlines().getKey("/First"); node.isDictionary();
         node = node.getKey("/First")) {
        ++depth;
    }
    return depth;
}

} // namespace

// Each test makes its own TestEngine, for every row anew, so document ids and undo tokens never
// carry over from one to the next. Only m_dir is shared.
class LinkJobsTest : public QObject
{
    Q_OBJECT

private:
    // Takes the fixtures and the files the tests save, and is removed with the test object. The
    // names of saved files are fixed, so a later row of a test saves over the file of the row
    // before.
    QTemporaryDir m_dir;

    // An id of 0 means that the document did not open. QVERIFY cannot be used in a function that
    // returns a value, so a broken fixture ends the run through qFatal instead of letting a test
    // go on with a useless id.
    int open(TestEngine& engine, const QByteArray& pdf)
    {
        const int id = engine.openFixture(m_dir, pdf);
        if (id == 0) {
            qFatal("fixture did not open");
        }
        return id;
    }

    // Two pages and one bookmark, "One", open in engine.
    int openTwoPagesWithABookmark(TestEngine& engine)
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}};
        document.outline = {{QStringLiteral("One"), 0}};
        return open(engine, TestPdf::build(document));
    }

    // A link on page 1 at rect to page 2.
    static LinkInfo linkToPageTwo(const QRectF& rect)
    {
        // Numbers count from 0 here, so page 0 is the first page and targetPage 1 the second.
        LinkInfo link;
        link.page = 0;
        link.rect = rect;
        link.action = 1;
        link.targetPage = 1;
        return link;
    }

private slots:
    void listsLinksWithTheirTargets_data()
    {
        QTest::addColumn<QStringList>("annots"); // on page 0, after squares plain squares
        QTest::addColumn<int>("squares");
        QTest::addColumn<int>("annotIndex"); // of the one link listed; -1: none listed
        // The codes as the rows use them: 0 for a link that does nothing, 1 for a page of this
        // document, 2 for a web address, 3 for another file.
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("targetPage");
        // Points from the top of the target page, or -1 when the destination names no height.
        QTest::addColumn<double>("targetTop");
        QTest::addColumn<QString>("text"); // uri or file

        const QString at = QStringLiteral("100 100 150 120");
        // The first link is 0 points wide (100 to 100) and is left out. The second must still
        // answer 1, its place in /Annots, because linkDef, moveLink and deleteLinks take that
        // index; its place in the list would lead them to the wrong annotation.
        QTest::newRow("a link without area leaves the next one its index")
            << QStringList{linkDict(QStringLiteral("100 100 100 120"), "/Dest [@p1 /Fit]"),
                           linkDict(at, "/Dest [@p1 /Fit]")}
            << 0 << 1 << 1 << 1 << -1.0 << QString();
        // The widget is not listed but still takes up index 0, so the link after it is 1.
        QTest::newRow("widgets are no links")
            << QStringList{"<< /Type /Annot /Subtype /Widget /Rect [0 0 50 50] /FT /Btn /T (b) >>",
                           linkDict(at, "/Dest [@p2 /Fit]")}
            << 0 << 1 << 1 << 2 << -1.0 << QString();
        QTest::newRow("height without a top") << QStringList{linkDict(at, "/Dest [@p1 /XYZ null null null]")}
                                              << 0 << 0 << 1 << 1 << -1.0 << QString();
        // 792 - 692 = 100 points below the top edge.
        QTest::newRow("height from the top") << QStringList{linkDict(at, "/Dest [@p1 /XYZ 0 692 null]")} << 0
                                             << 0 << 1 << 1 << 100.0 << QString();
        // 792 - 900 would be -108. A height above the page becomes 0, which also keeps it apart
        // from the -1 that stands for no height.
        QTest::newRow("height above the page") << QStringList{linkDict(at, "/Dest [@p1 /XYZ 0 900 null]")}
                                               << 0 << 0 << 1 << 1 << 0.0 << QString();
        QTest::newRow("go-to action") << QStringList{linkDict(at, "/A << /S /GoTo /D [@p2 /XYZ 0 592 0] >>")}
                                      << 0 << 0 << 1 << 2 << 200.0 << QString();
        // Such a link is still listed, with its index and rectangle, but it has no target page and
        // no text.
        QTest::newRow("script does nothing")
            << QStringList{linkDict(at, "/A << /S /JavaScript /JS (app.alert(1)) >>")} << 0 << 0 << 0 << -1
            << -1.0 << QString();
        QTest::newRow("named action does nothing")
            << QStringList{linkDict(at, "/A << /S /Named /N /NextPage >>")} << 0 << 0 << 0 << -1 << -1.0
            << QString();
        // The last byte, e9, is not complete UTF-8 by itself, so the address is taken as Latin-1,
        // where e9 is é.
        QTest::newRow("web address read as Latin-1")
            << QStringList{linkDict(at, "/A << /S /URI /URI <687474703a2f2f782e6578616d706c652fe9> >>")} << 0
            << 0 << 2 << -1 << -1.0 << QStringLiteral("http://x.example/\u00e9");
        QTest::newRow("web address cut at NUL")
            << QStringList{linkDict(at, "/A << /S /URI /URI <687474703a2f2f612f0062> >>")} << 0 << 0 << 2
            << -1 << -1.0 << QStringLiteral("http://a/");
        // A remote destination gives its page as a plain number from 0, not as a reference to a
        // page object, so the 4 comes through unchanged.
        QTest::newRow("remote go-to names its page")
            << QStringList{linkDict(at, "/A << /S /GoToR /F (other.pdf) /D [4 /Fit] >>")} << 0 << 0 << 3 << 4
            << -1.0 << QStringLiteral("other.pdf");
        // The doubled backslash leaves \351 for the PDF parser, an octal escape for the byte e9.
        QTest::newRow("launch") << QStringList{linkDict(at, "/A << /S /Launch /F (caf\\351.pdf) >>")} << 0
                                << 0 << 3 << -1 << -1.0 << QStringLiteral("caf\u00e9.pdf");
        // Listing looks at the first 5000 annotations. With 4999 squares before it the link has
        // index 4999 and is the last one seen; in the next row one more square pushes it out of
        // reach.
        QTest::newRow("last annotation looked at")
            << QStringList{linkDict(at, "/Dest [@p1 /Fit]")} << 4999 << 4999 << 1 << 1 << -1.0 << QString();
        // Only annotIndex matters in this row. The test returns as soon as the list proves empty,
        // so the values after it are not compared.
        QTest::newRow("past the annotations looked at")
            << QStringList{linkDict(at, "/Dest [@p1 /Fit]")} << 5000 << -1 << 0 << 0 << 0.0 << QString();
    }

    void listsLinksWithTheirTargets()
    {
        QFETCH(QStringList, annots);
        QFETCH(int, squares);
        QFETCH(int, annotIndex);
        QFETCH(int, action);
        QFETCH(int, targetPage);
        QFETCH(double, targetTop);
        QFETCH(QString, text);
        TestEngine engine;
        const int id = open(engine, LinkTest::withAnnots(threePages(), 0, annots, squares));
        const QList<LinkInfo> links = engine.links(id, 0);
        if (annotIndex < 0) {
            QVERIFY(links.isEmpty());
            return;
        }
        QCOMPARE(links.size(), 1);
        const LinkInfo& link = links.constFirst();
        QCOMPARE(link.annotIndex, annotIndex);
        QCOMPARE(link.page, 0);
        // The fixture's /Rect is 100 100 150 120. Its top edge at 120 lies 792 - 120 = 672 points
        // below the top of the page, and its size is 50 by 20.
        QCOMPARE(link.rect, QRectF(100, 672, 50, 20));
        QCOMPARE(link.action, action);
        QCOMPARE(link.targetPage, targetPage);
        QVERIFY2(near(link.targetTop, targetTop), qPrintable(QString::number(link.targetTop)));
        // Web addresses are compared in uri. For the other actions file is compared, so it has to
        // stay empty for page targets and for links that do nothing.
        QCOMPARE(action == 2 ? link.uri : link.file, text);
        // The look is not read when listing.
        QCOMPARE(link.border, false);
        QCOMPARE(link.color, QColor(0, 0, 255));
    }

    void listingNeedsAnOpenDocumentAndPage()
    {
        TestEngine engine;
        // This link has neither /Dest nor /A and is listed all the same. Valid pages are 0 to 2,
        // so the 3 and -1 asked for below lie just outside at either end.
        const int id = open(engine, LinkTest::withAnnots(threePages(), 0, {linkDict("1 1 20 20", "")}));
        QCOMPARE(engine.links(id, 0).size(), 1);
        QVERIFY(engine.links(id, 3).isEmpty());
        QVERIFY(engine.links(id, -1).isEmpty());
        QVERIFY(engine.links(id + 1, 0).isEmpty());
        // linkDef returns a single link and has no list to leave empty, so annotIndex -1 is how it
        // says that there is none.
        QCOMPARE(engine.linkDef(id + 1, 0, 0).annotIndex, -1);
    }

    void linkDefReadsTheLookFromTheBytes_data()
    {
        QTest::addColumn<QString>("annot");
        QTest::addColumn<int>("annotIndex"); // as answered: -1 for no link
        QTest::addColumn<bool>("border");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("dashed");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QChar>("highlight");
        QTest::addColumn<QString>("file");

        const QString at = QStringLiteral("100 100 150 120");
        const QColor blue(0, 0, 255);
        const QChar invert = QLatin1Char('I');
        // The widget's /C is red, yet blue is expected: for an annotation that is no link the
        // answer keeps its default values.
        QTest::newRow("a widget is no link")
            << "<< /Type /Annot /Subtype /Widget /Rect [0 0 50 50] /FT /Btn /T (b) /C [1 0 0] >>" << -1
            << false << 1.0 << false << blue << invert << QString();
        // In PDF a link with neither /BS nor /Border has a solid border one point wide, so missing
        // entries mean a visible border.
        QTest::newRow("no border entries: a visible border of 1")
            << linkDict(at, "") << 0 << true << 1.0 << false << blue << invert << QString();
        // The width 0 in /BS wins over the 3 in /Border. border becomes false while borderWidth
        // keeps its 1.0, so the width alone does not tell whether a border is shown.
        QTest::newRow("zero width: no border") << linkDict(at, "/BS << /W 0 >> /Border [0 0 3]") << 0 << false
                                               << 1.0 << false << blue << invert << QString();
        QTest::newRow("width from /Border")
            << linkDict(at, "/Border [0 0 2.5]") << 0 << true << 2.5 << false << blue << invert << QString();
        // The width is the third number of /Border. An array of two has none and is passed over,
        // which leaves the default of 1.
        QTest::newRow("/Border too short")
            << linkDict(at, "/Border [0 0]") << 0 << true << 1.0 << false << blue << invert << QString();
        // dashed comes from the style name /D under /S. The /D array beside it is the dash
        // pattern, which this test does not compare.
        QTest::newRow("dashed style") << linkDict(at, "/BS << /W 1.5 /S /D /D [2] >>") << 0 << true << 1.5
                                      << true << blue << invert << QString();
        QTest::newRow("colour of three") << linkDict(at, "/C [1 0 0]") << 0 << true << 1.0 << false
                                         << QColor(255, 0, 0) << invert << QString();
        // Four numbers mean CMYK in PDF. They are not converted, so the default blue stays.
        QTest::newRow("colour of four is passed over")
            << linkDict(at, "/C [0 0 0 1]") << 0 << true << 1.0 << false << blue << invert << QString();
        QTest::newRow("outline highlight") << linkDict(at, "/H /O") << 0 << true << 1.0 << false << blue
                                           << QChar(QLatin1Char('O')) << QString();
        QTest::newRow("unknown highlight keeps invert")
            << linkDict(at, "/H /Z") << 0 << true << 1.0 << false << blue << invert << QString();
        // /F can be a file specification dictionary with two names of its own; /UF is then taken
        // before the older /F.
        QTest::newRow("Unicode file name first")
            << linkDict(at, "/A << /S /Launch /F << /Type /Filespec /F (old.pdf) /UF (new.pdf) >> >>") << 0
            << true << 1.0 << false << blue << invert << QStringLiteral("new.pdf");
    }

    void linkDefReadsTheLookFromTheBytes()
    {
        QFETCH(QString, annot);
        QFETCH(int, annotIndex);
        QFETCH(bool, border);
        QFETCH(double, width);
        QFETCH(bool, dashed);
        QFETCH(QColor, color);
        QFETCH(QChar, highlight);
        QFETCH(QString, file);
        TestEngine engine;
        const int id = open(engine, LinkTest::withAnnots(threePages(), 0, {annot}));
        const LinkInfo link = engine.linkDef(id, 0, 0);
        QCOMPARE(link.annotIndex, annotIndex);
        QCOMPARE(link.border, border);
        QCOMPARE(link.borderWidth, width);
        QCOMPARE(link.dashed, dashed);
        QCOMPARE(link.color, color);
        QCOMPARE(link.highlight, highlight);
        QCOMPARE(link.file, file);
        if (annotIndex >= 0) {
            QCOMPARE(link.rect, QRectF(100, 672, 50, 20));
        }
    }

    void addedLinksListWhereTheyWereDrawn_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("upright page") << 0;
        QTest::newRow("page turned a quarter") << 90;
        QTest::newRow("page upside down") << 180;
        QTest::newRow("page turned three quarters") << 270;
    }

    void addedLinksListWhereTheyWereDrawn()
    {
        QFETCH(int, rotate);
        QList<TestPdf::Page> pages{TestPdf::Page{}, TestPdf::Page{}};
        // Both pages are turned because both matter: page 0 decides where the link's rectangle
        // goes, page 1 how the height of its destination is written.
        pages[0].rotate = rotate;
        pages[1].rotate = rotate;
        TestEngine engine;
        const int id = open(engine, TestPdf::build(pages));

        LinkInfo link;
        link.page = 0;
        // The values are whole multiples of a sixteenth of a point, and near allows each edge to
        // be off by one sixteenth.
        link.rect = QRectF(50.0625, 80.5, 120.25, 30.125);
        link.action = 1;
        link.targetPage = 1;
        link.targetTop = 150.5;
        link.border = true;
        link.dashed = true;
        link.color = QColor(255, 0, 0);
        link.highlight = QLatin1Char('O');
        const PdfEngine::EditResult added = engine.addLink(id, link);
        QVERIFY2(added.ok, qPrintable(added.message));
        QVERIFY(added.undoToken > 0);
        QCOMPARE(added.info.docId, id);

        const QList<LinkInfo> links = engine.links(id, 0);
        QCOMPARE(links.size(), 1);
        QVERIFY2(near(links.constFirst().rect, link.rect),
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(links.constFirst().rect.x())
                                .arg(links.constFirst().rect.y())
                                .arg(links.constFirst().rect.width())
                                .arg(links.constFirst().rect.height())));
        QCOMPARE(links.constFirst().targetPage, 1);
        QVERIFY2(near(links.constFirst().targetTop, 150.5), qPrintable(QString::number(links.constFirst().targetTop)));
        // On a page turned sideways the view's top runs along the page's x
        // axis: the destination names it as its left.
        const bool sideways = rotate == 90 || rotate == 270;
        LinkTest::Parsed written(engine.bytes(id));
        // text writes a reference to a page as the word page and its number from 0, so page1 is
        // the second page.
        const QString destination = written.text(written.annot(0, 0).getKey("/A").getKey("/D"));
        // These patterns check only which place the number takes;
        // bookmarksOnTurnedPagesKeepTheirHeight checks exact values. They are static so that they
        // are built once for the four rows.
        static const QRegularExpression upright(QStringLiteral("^\\[ page1 /XYZ null [0-9.]+ null \\]$"));
        static const QRegularExpression turned(QStringLiteral("^\\[ page1 /XYZ [0-9.]+ null null \\]$"));
        QVERIFY2((sideways ? turned : upright).match(destination).hasMatch(), qPrintable(destination));
        const LinkInfo def = engine.linkDef(id, 0, 0);
        QCOMPARE(def.dashed, true);
        QCOMPARE(def.color, QColor(255, 0, 0));
        QCOMPARE(def.highlight, QLatin1Char('O'));
        QCOMPARE(LinkTest::qpdfCheck(engine.bytes(id)), 0);
    }

    // The page as drawn shows a visible link's border in its colour, where
    // the link is, also after it moved; an invisible link draws nothing.
    void visibleLinksAreDrawnWithTheirBorder_data()
    {
        QTest::addColumn<bool>("border");
        QTest::addColumn<bool>("moved");
        QTest::newRow("visible") << true << false;
        QTest::newRow("visible, moved") << true << true;
        QTest::newRow("invisible") << false << false;
    }

    void visibleLinksAreDrawnWithTheirBorder()
    {
        QFETCH(bool, border);
        QFETCH(bool, moved);
        TestEngine engine;
        const int id = open(engine, TestPdf::build({TestPdf::Page{}, TestPdf::Page{}}));
        LinkInfo link;
        link.page = 0;
        link.rect = QRectF(100, 100, 200, 80);
        link.action = 1;
        link.targetPage = 1;
        link.border = border;
        // Wide enough to hit with a single pixel. The edge sample below lies two points in from
        // the left edge, in the middle of a border 4 points wide that is drawn inside the
        // rectangle.
        link.borderWidth = 4;
        link.color = QColor(255, 0, 0);
        PdfEngine::EditResult result = engine.addLink(id, link);
        QVERIFY2(result.ok, qPrintable(result.message));
        QRectF at = link.rect;
        if (moved) {
            // Well clear of the first place, which ends at y 180, so the old border and the new
            // one cannot be mistaken for each other.
            at = QRectF(300, 400, 100, 60);
            result = engine.moveLink(id, 0, 0, at);
            QVERIFY2(result.ok, qPrintable(result.message));
        }
        QCOMPARE(LinkTest::qpdfCheck(engine.bytes(id)), 0);

        // The samples below use point coordinates as pixel coordinates, which holds only while the
        // 1.0 passed here gives one pixel per point. RGB32 has no transparency, so a blank pixel
        // compares equal to Qt::white.
        const QImage page = engine.renderForPrint(id, 0, 1.0, true, false, false, false)
                                .convertToFormat(QImage::Format_RGB32);
        QVERIFY(!page.isNull());
        const QColor edge = page.pixelColor(QPoint(int(at.left()) + 2, int(at.center().y())));
        const QColor inside = page.pixelColor(at.center().toPoint());
        QCOMPARE(inside, QColor(Qt::white));
        if (border) {
            // Limits instead of an exact red leave room for smoothing and colour rounding in the
            // renderer.
            QVERIFY2(edge.red() > 200 && edge.green() < 60 && edge.blue() < 60, qPrintable(edge.name()));
        } else {
            QCOMPARE(edge, QColor(Qt::white));
        }
        // The saved file keeps the appearance.
        const QString saved = m_dir.filePath(QStringLiteral("drawn-link.pdf"));
        QVERIFY(engine.save(id, saved, false).ok);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        LinkTest::Parsed reread(file.readAll());
        // Only a link with a border gets an appearance stream. For an invisible one /AP /N must
        // not be a stream at all.
        QCOMPARE(reread.annot(0, 0).getKey("/AP").getKey("/N").isStream(), border);
        if (moved) {
            // Nothing is left where it was.
            QCOMPARE(page.pixelColor(QPoint(int(link.rect.left()) + 2, int(link.rect.center().y()))),
                     QColor(Qt::white));
        }
    }

    void bookmarksOnTurnedPagesKeepTheirHeight_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("destination");
        // 100 points from the top of the displayed page.
        QTest::newRow("upright page") << 0 << QStringLiteral("[ page1 /XYZ null 692 null ]");
        // At 90 degrees the page's left edge is on top, so 100 points down is x 100. At 180 the
        // bottom edge is on top, which gives y 100. At 270 it is the right edge, which gives x 612
        // - 100 = 512.
        QTest::newRow("page turned a quarter") << 90 << QStringLiteral("[ page1 /XYZ 100 null null ]");
        QTest::newRow("page upside down") << 180 << QStringLiteral("[ page1 /XYZ null 100 null ]");
        QTest::newRow("page turned three quarters") << 270 << QStringLiteral("[ page1 /XYZ 512 null null ]");
    }

    void bookmarksOnTurnedPagesKeepTheirHeight()
    {
        QFETCH(int, rotate);
        QList<TestPdf::Page> pages{TestPdf::Page{}, TestPdf::Page{}};
        // Page 0 stays upright, so the expected values come out only if the rotation of the target
        // page is the one used.
        pages[1].rotate = rotate;
        TestEngine engine;
        const int id = open(engine, TestPdf::build(pages));
        OutlineItem item;
        item.title = QStringLiteral("Here");
        item.page = 1;
        item.top = 100;
        item.retarget = true;
        const PdfEngine::EditResult result = engine.setOutline(id, {item});
        QVERIFY2(result.ok, qPrintable(result.message));
        LinkTest::Parsed parsed(engine.bytes(id));
        // QTEST compares with the row's column of this name, so destination needs no QFETCH.
        QTEST(parsed.text(parsed.outlines().getKey("/First").getKey("/Dest")), "destination");
    }

    void aWebAddressKeepsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the address as the document has it; empty for a new link
        QTest::addColumn<QString>("typed");     // the address as typed; empty to keep the one read
        QTest::addColumn<QByteArray>("written");
        // One document may store é as the bytes c3 a9, another as the single byte e9. Each has to
        // come back in the form it had, so using one encoding for every write would fail one of
        // these first two rows.
        QTest::newRow("UTF-8 read and written back") << QByteArray("https://example.com/\xc3\xa9") << QString()
                                                     << QByteArray("https://example.com/\xc3\xa9");
        QTest::newRow("Latin-1 read and written back") << QByteArray("https://example.com/\xe9") << QString()
                                                       << QByteArray("https://example.com/\xe9");
        // U+03C9 has no Latin-1 byte, so it is written as UTF-8, cf 89.
        QTest::newRow("typed beyond Latin-1") << QByteArray() << QStringLiteral("https://example.com/\u03c9")
                                              << QByteArray("https://example.com/\xcf\x89");
    }

    void aWebAddressKeepsItsBytes()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, typed);
        QByteArray pdf = threePages();
        if (!stored.isEmpty()) {
            // The address goes in as a hex string, which carries bytes above 7f unharmed through
            // the QString that linkDict builds.
            pdf = LinkTest::withAnnots(pdf, 0,
                                       {linkDict(QStringLiteral("100 100 150 120"),
                                                 QStringLiteral("/A << /S /URI /URI <%1> >>")
                                                     .arg(QString::fromLatin1(stored.toHex())))});
        }
        TestEngine engine;
        const int id = open(engine, pdf);
        // In this row the page has no annotations yet, so the new link gets index 0, the same
        // index the stored link has in the other rows.
        if (!typed.isEmpty()) {
            LinkInfo link;
            link.page = 0;
            link.rect = QRectF(10, 10, 40, 40);
            link.action = 2;
            link.uri = typed;
            QVERIFY(engine.addLink(id, link).ok);
        }
        // Every change of the link writes its address again.
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        // Three rounds, each reading what the one before wrote. An address that was encoded once
        // more on every write would drift further from the expected bytes each time.
        for (const QColor& colour : colours) {
            LinkInfo link = engine.linkDef(id, 0, 0);
            link.color = colour;
            const PdfEngine::EditResult updated = engine.updateLink(id, link);
            QVERIFY2(updated.ok, qPrintable(updated.message));
        }
        LinkTest::Parsed parsed(engine.bytes(id));
        const QByteArray written =
            QByteArray::fromStdString(parsed.annot(0, 0).getKey("/A").getKey("/URI").getStringValue());
        QTEST(written, "written");
    }

    void linkEditsAreUndoneBySnapshots()
    {
        TestEngine engine;
        const int id = open(
            engine, LinkTest::withAnnots(threePages(), 0, {linkDict("100 100 150 120", "/Dest [@p1 /Fit]")}));
        // states.at(i) is the content before edit i, and tokens.at(i) is the token that edit
        // returned. Starting with one state and no token is what lines the two lists up for the
        // undo loop.
        QList<QByteArray> states{engine.content(id)};
        QList<int> tokens;
        // A failed check returns from the lambda only. The test is then marked as failed, but the
        // steps after it still run.
        auto step = [&](const PdfEngine::EditResult& result) {
            QVERIFY2(result.ok, qPrintable(result.message));
            // The edits touch page 0 alone, yet all three pages are reported as changed.
            QCOMPARE(result.changedPages, QList<int>({0, 1, 2}));
            tokens.append(result.undoToken);
            states.append(engine.content(id));
        };

        LinkInfo web;
        web.page = 0;
        web.rect = QRectF(10, 10, 40, 40);
        web.action = 2;
        // The blanks around the address are cut off by the time it is read back below.
        web.uri = QStringLiteral(" https://example.org/ ");
        step(engine.addLink(id, web));
        QCOMPARE(engine.links(id, 0).size(), 2);
        QCOMPARE(engine.links(id, 0).at(1).uri, QStringLiteral("https://example.org/"));

        LinkInfo changed = engine.linkDef(id, 0, 0);
        changed.action = 1;
        changed.targetPage = 2;
        step(engine.updateLink(id, changed));
        QCOMPARE(engine.links(id, 0).at(0).targetPage, 2);

        // The web link is moved by its annotation index, 1. Its action must still be 2 afterwards,
        // so a move leaves the target alone.
        step(engine.moveLink(id, 0, 1, QRectF(300, 300, 20, 10)));
        QCOMPARE(engine.links(id, 0).at(1).rect, QRectF(300, 300, 20, 10));
        QCOMPARE(engine.links(id, 0).at(1).action, 2);

        // The pairs are page and annotation index as they stand before the call. Removing index 0
        // must not shift what index 1 means, and the repeated {0, 0} must not count as a missing
        // link.
        step(engine.deleteLinks(id, {{0, 0}, {0, 1}, {0, 0}}));
        QVERIFY(engine.links(id, 0).isEmpty());

        // Each undo token gives back the bytes from before its edit.
        for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
            const PdfEngine::EditResult undone = engine.restoreSnapshot(id, tokens.at(i));
            QVERIFY2(undone.ok, qPrintable(undone.message));
            QCOMPARE(engine.content(id), states.at(i));
        }
        QCOMPARE(engine.links(id, 0).size(), 1);
    }

    void failedLinkEditsSaySo_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("uri"); // a web address the link opens; empty for none
        QTest::addColumn<QString>("message");
        QTest::newRow("adding past the last page") << "add" << QString()
                                                   << "There was nothing to add the link.";
        QTest::newRow("changing a widget") << "update" << QString()
                                           << "There was nothing to change the link.";
        QTest::newRow("moving a missing position") << "move" << QString()
                                                   << "There was nothing to move the link.";
        QTest::newRow("deleting only a widget") << "delete" << QString()
                                                << "There was nothing to delete the links.";
        // The message quotes the address without the blanks around it. The file row shows this,
        // and the row with a single blank ends up with nothing between the quotation marks.
        const QString refused = QStringLiteral("A link can't open \u201C%1\u201D: it takes http, https and mailto "
                                               "addresses.");
        QTest::newRow("adding a script address") << "add" << "javascript:alert(1)"
                                                 << refused.arg("javascript:alert(1)");
        QTest::newRow("adding a local file address") << "add" << " file:///etc/passwd "
                                                     << refused.arg("file:///etc/passwd");
        QTest::newRow("adding an empty address") << "add" << " " << refused.arg(QString());
        // Annotation 0 of the fixture is a widget, so there is no link to change in any case. That
        // the message speaks of the address shows that the address is judged first.
        QTest::newRow("changing a link to a program's address") << "update" << "smb://host/share"
                                                                << refused.arg("smb://host/share");
    }

    void failedLinkEditsSaySo()
    {
        QFETCH(QString, edit);
        QFETCH(QString, uri);
        QFETCH(QString, message);
        TestEngine engine;
        const int id =
            open(engine, LinkTest::withAnnots(threePages(), 0,
                                              {"<< /Type /Annot /Subtype /Widget /Rect [0 0 50 50] "
                                               "/FT /Btn /T (b) >>"}));
        const QByteArray before = engine.content(id);
        LinkInfo link;
        link.rect = QRectF(10, 10, 10, 10);
        link.annotIndex = 0;
        // Null and empty differ here. A null uri gives the link no web address at all, while the
        // single blank of the empty-address row is not null and has to be refused as an address.
        if (!uri.isNull()) {
            link.action = 2;
            link.uri = uri;
        }
        PdfEngine::EditResult result;
        if (edit == QLatin1String("add")) {
            // Page 3 is one past the last. A row with an address uses page 0 instead, so that the
            // page cannot be what makes it fail.
            link.page = uri.isNull() ? 3 : 0;
            result = engine.addLink(id, link);
        } else if (edit == QLatin1String("update")) {
            result = engine.updateLink(id, link);
        } else if (edit == QLatin1String("move")) {
            result = engine.moveLink(id, 0, 5, link.rect);
        } else {
            result = engine.deleteLinks(id, {{0, 0}});
        }
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        // A failed edit leaves nothing to undo: its token is 0, and the content is byte for byte
        // what it was.
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(engine.content(id), before);
        // A document that is not open fails without a sentence.
        const PdfEngine::EditResult closed = engine.deleteLinks(id + 1, {{0, 0}});
        QVERIFY(!closed.ok);
        QVERIFY(closed.message.isEmpty());
    }

    void qpdfFailureIsLoggedTwice()
    {
        TestEngine engine;
        const int id = open(engine, threePages());
        // The function passed in ignores the bytes it is handed and gives damaged ones to
        // QpdfTools::addLink. That makes the qpdf step fail although the open document is fine.
        const PdfEngine::EditResult result = engine.transformForm(
            id, QStringLiteral("add the link"),
            [](const QByteArray&, const QByteArray& password, QString* error) {
                return QpdfTools::addLink("%PDF-1.7\ndamaged", password, LinkInfo{}, error);
            });
        QVERIFY(!result.ok);
        // The label passed to transformForm is worked into this message and also starts the line
        // in forms.log.
        QCOMPARE(result.message, QStringLiteral("Couldn't add the link."));
        // The library's words in qpdf.log, the sentence the routine gave in
        // the runner's log.
        const QString qpdfLine = LinkTest::lastLogText(QStringLiteral("qpdf.log"));
        QVERIFY2(qpdfLine.startsWith(QStringLiteral("addLink failed: ")), qPrintable(qpdfLine));
        const QString formsLine = LinkTest::lastLogText(QStringLiteral("forms.log"));
        QVERIFY2(formsLine.startsWith(QStringLiteral("add the link: The document")) &&
                     formsLine.endsWith(QStringLiteral(", so nothing was changed.")),
                 qPrintable(formsLine));
    }

    void outlineIsRewrittenAndUndone()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}};
        // After the title and the target page come two flags, the second of them the open state,
        // and then the children.
        document.outline = {{QStringLiteral("One"), 0},
                            {QStringLiteral("Two"), 1, false, false, {{QStringLiteral("Two.A"), 2}}}};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        const QByteArray before = engine.content(id);
        QList<OutlineItem> items = engine.info(id).outline;
        QCOMPARE(titles(items), QStringList({"One", "Two", "  Two.A"}));

        items[0].title = QStringLiteral("First");
        items[1].open = true;
        OutlineItem added;
        added.title = QStringLiteral("Here");
        added.page = 1;
        added.top = 100;
        // Asks for page and top to be written as the destination. The items that came from the
        // document leave it unset and must keep the targets they have.
        added.retarget = true;
        items[1].children.append(added);
        // The swap comes last because the lines above reach One and Two by their first positions.
        std::swap(items[0], items[1]);

        const PdfEngine::EditResult result = engine.setOutline(id, items);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(titles(result.info.outline), QStringList({"Two", "  Two.A", "  Here", "First"}));
        QCOMPARE(result.info.outline.at(0).open, true);
        QCOMPARE(result.info.outline.at(0).children.at(0).page, 2);
        QCOMPARE(result.info.outline.at(0).children.at(1).page, 1);
        // The new bookmark was handed over without a path; the engine now reports it as child 1 of
        // item 0.
        QCOMPARE(result.info.outline.at(0).children.at(1).path, QList<int>({0, 1}));
        QCOMPARE(result.info.outline.at(1).page, 0);
        // The height went to page space: 100 points from the top of a 792-point page.
        LinkTest::Parsed parsed(engine.bytes(id));
        // After the swap /First is Two, and its /Last is the child that was added.
        QCOMPARE(parsed.text(parsed.outlines().getKey("/First").getKey("/Last").getKey("/Dest")),
                 QStringLiteral("[ page1 /XYZ null 692 null ]"));

        const PdfEngine::EditResult undone = engine.restoreSnapshot(id, result.undoToken);
        QVERIFY2(undone.ok, qPrintable(undone.message));
        QCOMPARE(titles(undone.info.outline), QStringList({"One", "Two", "  Two.A"}));
        QCOMPARE(engine.content(id), before);
    }

    // A link or bookmark edit starts from what the document was read from
    // while nothing has changed it since; a change made in between (a page
    // turned) must still be in what the next edit writes and in its undo.
    void editsStartFromTheDocumentAsItStands_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("just opened") << QString();
        QTest::newRow("after a link edit") << QStringLiteral("link");
        QTest::newRow("after a bookmark edit") << QStringLiteral("bookmark");
        QTest::newRow("after an undone link edit") << QStringLiteral("undone");
    }

    void editsStartFromTheDocumentAsItStands()
    {
        QFETCH(QString, before);
        TestEngine engine;
        const int id = openTwoPagesWithABookmark(engine);
        const LinkInfo link = linkToPageTwo(QRectF(10, 10, 40, 40));
        // Read once, before any edit, and reused by the setOutline calls below. Nothing in between
        // adds, removes or moves a bookmark, so its items still fit the document.
        QList<OutlineItem> outline = engine.info(id).outline;
        outline[0].title = QStringLiteral("Renamed");
        if (before == QLatin1String("link") || before == QLatin1String("undone")) {
            const PdfEngine::EditResult added = engine.addLink(id, link);
            QVERIFY2(added.ok, qPrintable(added.message));
            // Leaves the document without the link again, but by way of a restored snapshot and
            // not because it was just opened.
            if (before == QLatin1String("undone")) {
                QVERIFY(engine.restoreSnapshot(id, added.undoToken).ok);
            }
        } else if (before == QLatin1String("bookmark")) {
            QVERIFY(engine.setOutline(id, outline).ok);
        }
        // 1 in the row whose link edit stands and 0 in the others, so the counts below are
        // relative to it.
        const int linksBefore = int(engine.links(id, 0).size());

        // Turns the second page by one quarter: /Rotate becomes 90, and the displayed size goes
        // from 612 by 792 to 792 by 612. An edit that started from older bytes would lose this
        // turn.
        QVERIFY(engine.rotatePages(id, {1}, 1).ok);
        const QByteArray turned = engine.content(id);
        const PdfEngine::EditResult result = engine.addLink(id, link);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.info.pageSizes.value(1), QSizeF(792, 612));
        QCOMPARE(engine.links(id, 0).size(), linksBefore + 1);
        LinkTest::Parsed parsed(engine.bytes(id));
        QCOMPARE(parsed.page(1).getKey("/Rotate").getIntValueAsInt(), 90);

        outline[0].title = QStringLiteral("Renamed again");
        const PdfEngine::EditResult renamed = engine.setOutline(id, outline);
        QVERIFY2(renamed.ok, qPrintable(renamed.message));
        QCOMPARE(renamed.info.outline.value(0).title, QStringLiteral("Renamed again"));
        QCOMPARE(renamed.info.pageSizes.value(1), QSizeF(792, 612));
        QCOMPARE(engine.links(id, 0).size(), linksBefore + 1);

        // Newest first, the bookmark and then the link. The second undo has to land on the content
        // with the page turned; the content as opened would mean that addLink took its snapshot
        // from too far back.
        QVERIFY(engine.restoreSnapshot(id, renamed.undoToken).ok);
        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(engine.content(id), turned);
    }

    // An undo puts back the bytes of the document before the edit, and the
    // next edit starts from them: what was undone stays gone, what the undo
    // kept stays, and undoing that edit in turn gives the restored document.
    void editsRightAfterAnUndoStartFromTheRestoredDocument_data()
    {
        QTest::addColumn<bool>("undoALink");
        QTest::newRow("link added after an undone link") << true;
        QTest::newRow("bookmark renamed after an undone rename") << false;
    }

    void editsRightAfterAnUndoStartFromTheRestoredDocument()
    {
        QFETCH(bool, undoALink);
        TestEngine engine;
        const int id = openTwoPagesWithABookmark(engine);
        // The turn comes before the edit that is undone, so it is part of what the undo has to
        // keep.
        QVERIFY(engine.rotatePages(id, {1}, 1).ok);
        QList<OutlineItem> outline = engine.info(id).outline;
        outline[0].title = QStringLiteral("Undone");
        const PdfEngine::EditResult first =
            undoALink ? engine.addLink(id, linkToPageTwo(QRectF(10, 10, 40, 40))) : engine.setOutline(id, outline);
        QVERIFY2(first.ok, qPrintable(first.message));
        QVERIFY(engine.restoreSnapshot(id, first.undoToken).ok);
        const QByteArray restored = engine.content(id);

        outline[0].title = QStringLiteral("Kept");
        // The new link lies elsewhere than the undone one, so the rectangle check below can tell
        // it from the first link coming back.
        const PdfEngine::EditResult next =
            undoALink ? engine.addLink(id, linkToPageTwo(QRectF(100, 100, 40, 40))) : engine.setOutline(id, outline);
        QVERIFY2(next.ok, qPrintable(next.message));
        QCOMPARE(engine.links(id, 0).size(), undoALink ? 1 : 0);
        if (undoALink) {
            QCOMPARE(engine.links(id, 0).value(0).rect, QRectF(100, 100, 40, 40));
        }
        // In the link row the changed outline is never sent to the engine, so the bookmark is
        // still One. In the other row the title must be Kept, with no trace of Undone.
        QCOMPARE(titles(next.info.outline), QStringList({undoALink ? "One" : "Kept"}));
        QCOMPARE(next.info.pageSizes.value(1), QSizeF(792, 612));

        QVERIFY(engine.restoreSnapshot(id, next.undoToken).ok);
        QCOMPARE(engine.content(id), restored);
    }

    // Link and bookmark edits leave the pages' kept text alone, and a save
    // adds to the file only what they changed: the bookmarks they replace are
    // not written again.
    void editsKeepPageTextAndSavesLeaveTheReplacedOut()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}};
        document.pages[0].lines = {QStringLiteral("Kept text")};
        document.outline = {{QStringLiteral("Old title"), 0, false, false, {{QStringLiteral("Old child"), 1}}}};
        TestEngine engine;
        const QByteArray original = TestPdf::build(document);
        const int id = open(engine, original);
        const PageTextPtr text = engine.pageText(id, 0);
        QVERIFY(text && !text->codes.isEmpty());

        QList<OutlineItem> items = engine.info(id).outline;
        items[0].title = QStringLiteral("New title");
        items[0].children[0].title = QStringLiteral("New child");
        const PdfEngine::EditResult renamed = engine.setOutline(id, items);
        QVERIFY2(renamed.ok, qPrintable(renamed.message));
        LinkInfo link;
        link.page = 1;
        link.rect = QRectF(10, 10, 40, 40);
        link.action = 1;
        link.targetPage = 0;
        const PdfEngine::EditResult added = engine.addLink(id, link);
        QVERIFY2(added.ok, qPrintable(added.message));
        QCOMPARE(titles(added.info.outline), QStringList({"New title", "  New child"}));
        QCOMPARE(engine.links(id, 1).size(), 1);
        // Compares addresses, not contents: after both edits the engine must still hand out the
        // same text object instead of a newly read one.
        QCOMPARE(engine.pageText(id, 0).get(), text.get());

        const QString target = m_dir.filePath(QStringLiteral("edited-saved.pdf"));
        const PdfEngine::EditResult saved = engine.save(id, target, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The save adds to the end of the original bytes. Those still hold the old titles, so only
        // the part after them is searched.
        QVERIFY(written.startsWith(original));
        QVERIFY(!written.mid(original.size()).contains("Old title"));
        QVERIFY(!written.mid(original.size()).contains("Old child"));
        LinkTest::Parsed parsed(written);
        QCOMPARE(parsed.outlines().getKey("/First").getKey("/Title").getUTF8Value(), std::string("New title"));
        QCOMPARE(parsed.annot(1, 0).getKey("/Subtype").getName(), std::string("/Link"));
    }

    // Every kind of outline edit, at each level: what the engine reports
    // afterwards is what a whole read of the result gives, and that is what
    // was asked for; the bytes pass qpdf's check.
    void outlineEditsReadBackAsAsked_data()
    {
        QTest::addColumn<QString>("edit");
        // The row names are also the values the test branches on. A name changed only here would
        // match no branch and run like "nothing", which has no branch on purpose and writes the
        // outline back unchanged.
        for (const char* edit : {"nothing", "rename top", "rename deep", "retarget deep", "open top", "close top",
                                 "open middle", "move top", "move deep", "move across levels", "insert top",
                                 "insert deep", "delete top", "delete deep", "delete with children", "empty",
                                 "bulk", "bulk after an edit"}) {
            QTest::newRow(edit) << QString::fromLatin1(edit);
        }
    }

    void outlineEditsReadBackAsAsked()
    {
        QFETCH(QString, edit);
        //   A (open): A1 (closed): A1a, A1b; A2
        //   B (closed): B1
        //   C
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}};
        TestPdf::Bookmark a1{QStringLiteral("A1"), 1, false, false,
                             {{QStringLiteral("A1a"), 2}, {QStringLiteral("A1b"), 0, true}}};
        document.outline = {{QStringLiteral("A"), 0, false, true, {a1, {QStringLiteral("A2"), 1}}},
                            {QStringLiteral("B"), 2, false, false, {{QStringLiteral("B1"), 3}}},
                            {QStringLiteral("C"), 3}};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        QList<OutlineItem> items = engine.info(id).outline;
        QCOMPARE(items.size(), 3);
        OutlineItem added;
        added.title = QStringLiteral("New");
        added.page = 3;
        added.retarget = true;

        // Refers into items, so it is good only until items is replaced. The bulk branch may do
        // that, and so it takes a reference of its own afterwards.
        QList<OutlineItem>& a = items[0].children;
        if (edit == QLatin1String("rename top")) {
            items[1].title = QStringLiteral("Bee");
        } else if (edit == QLatin1String("rename deep")) {
            // The title has a letter outside ASCII, so this row also covers how titles are encoded
            // and read back.
            a[0].children[1].title = QStringLiteral("A1b, renamed \u00e9");
        } else if (edit == QLatin1String("retarget deep")) {
            a[0].children[0].retarget = true;
            a[0].children[0].page = 3;
        } else if (edit == QLatin1String("open top")) {
            items[1].open = true;
        } else if (edit == QLatin1String("close top")) {
            items[0].open = false;
        } else if (edit == QLatin1String("open middle")) {
            a[0].open = true;
        } else if (edit == QLatin1String("move top")) {
            std::swap(items[0], items[2]);
        } else if (edit == QLatin1String("move deep")) {
            std::swap(a[0].children[0], a[0].children[1]);
        } else if (edit == QLatin1String("move across levels")) {
            // B1 becomes a child of A2, and B is left without children. readBackAs then expects B
            // not to be open.
            a[1].children.append(items[1].children.takeFirst());
        } else if (edit == QLatin1String("insert top")) {
            items.insert(1, added);
        } else if (edit == QLatin1String("insert deep")) {
            a[0].children.insert(1, added);
        } else if (edit == QLatin1String("delete top")) {
            items.removeAt(1);
        } else if (edit == QLatin1String("delete deep")) {
            a[0].children.removeAt(0);
        } else if (edit == QLatin1String("delete with children")) {
            a.removeAt(0);
        } else if (edit == QLatin1String("empty")) {
            // The expected list is empty here, and the bytes must still pass the check without any
            // bookmark.
            items.clear();
        } else if (edit.startsWith(QLatin1String("bulk"))) {
            if (edit.endsWith(QLatin1String("after an edit"))) {
                // The outline the edit read is kept: the next one starts from it.
                items[2].title = QStringLiteral("See");
                const PdfEngine::EditResult first = engine.setOutline(id, items);
                QVERIFY2(first.ok, qPrintable(first.message));
                items = first.info.outline;
            }
            // Every bookmark with children opened or closed, every second
            // one renamed, one retargeted: one edit.
            QList<OutlineItem>& below = items[0].children;
            // A goes from open to closed, A1 and B from closed to open. The pointers stay good
            // because neither loop adds or removes items.
            for (OutlineItem* item : {&items[0], &below[0], &items[1]}) {
                item->open = !item->open;
            }
            // Renames A1, A1b, B and C. In the row after an edit C is already called See and ends
            // as "See, renamed".
            for (OutlineItem* item : {&below[0], &below[0].children[1], &items[1], &items[2]}) {
                item->title += QStringLiteral(", renamed");
            }
            below[1].retarget = true;
            below[1].page = 3;
        }

        const PdfEngine::EditResult result = engine.setOutline(id, items);
        QVERIFY2(result.ok, qPrintable(result.message));
        // The expected lines are made from the edited items, so no row needs a list of its own.
        // They are compared with the edit's result and with a separate info call, which have to
        // agree.
        const QStringList asked = readBackAs(items);
        QCOMPARE(reported(result.info.outline), asked);
        QCOMPARE(reported(engine.info(id).outline), asked);
        QCOMPARE(LinkTest::qpdfCheck(engine.bytes(id)), 0);
    }

    // An edit not saved yet, of each kind, is still there after an outline
    // edit and a save.
    void earlierEditsSurviveAnOutlineEdit_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"comment", "rotation", "link", "typed field"}) {
            QTest::newRow(edit) << QString::fromLatin1(edit);
        }
    }

    void earlierEditsSurviveAnOutlineEdit()
    {
        QFETCH(QString, edit);
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}};
        TestPdf::Annot field;
        // A text field, annotation 0 of page 0. It is in the document for every row, but only the
        // "typed field" row fills it in.
        field.subtype = QStringLiteral("Widget");
        field.rect = QRectF(100, 600, 200, 30);
        field.extra = QStringLiteral("/FT /Tx /T (name)");
        document.pages[0].annots = {field};
        document.outline = {{QStringLiteral("One"), 0}, {QStringLiteral("Two"), 1}};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));

        PdfEngine::EditResult first;
        if (edit == QLatin1String("comment")) {
            AnnotSpec comment;
            comment.subtype = 3;
            comment.page = 1;
            comment.rect = QRectF(10, 10, 40, 40);
            comment.name = QStringLiteral("kept");
            first = engine.addAnnot(id, comment);
        } else if (edit == QLatin1String("rotation")) {
            first = engine.rotatePages(id, {1}, 1);
        } else if (edit == QLatin1String("link")) {
            LinkInfo link;
            link.page = 1;
            link.rect = QRectF(10, 10, 40, 40);
            link.action = 1;
            link.targetPage = 0;
            first = engine.addLink(id, link);
        } else {
            first = engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("Typed"), false);
        }
        QVERIFY2(first.ok, qPrintable(first.message));
        // Taken from the first edit's result, so the outline edit builds on a document that
        // already has an unsaved change.
        QList<OutlineItem> items = first.info.outline;
        items[1].title = QStringLiteral("Renamed");
        const PdfEngine::EditResult renamed = engine.setOutline(id, items);
        QVERIFY2(renamed.ok, qPrintable(renamed.message));
        const QString target = m_dir.filePath(QStringLiteral("survived.pdf"));
        const PdfEngine::EditResult saved = engine.save(id, target, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        LinkTest::Parsed parsed(file.readAll());
        // Two was the second and last bookmark, so its new title is found under /Last. text shows
        // a string in its PDF form, with the parentheses.
        QCOMPARE(parsed.text(parsed.outlines().getKey("/Last").getKey("/Title")), QStringLiteral("(Renamed)"));
        if (edit == QLatin1String("comment")) {
            QCOMPARE(parsed.text(parsed.annot(1, 0).getKey("/NM")), QStringLiteral("(kept)"));
        } else if (edit == QLatin1String("rotation")) {
            QCOMPARE(parsed.page(1).getKey("/Rotate").getIntValue(), 90);
        } else if (edit == QLatin1String("link")) {
            QCOMPARE(parsed.text(parsed.annot(1, 0).getKey("/Subtype")), QStringLiteral("/Link"));
        } else {
            // textValue gives the decoded string, without the parentheses that text puts around
            // it.
            QCOMPARE(QpdfTools::textValue(parsed.annot(0, 0).getKey("/V")), QStringLiteral("Typed"));
        }
    }

    void outlineDeeperThanReadIsNotRewritten()
    {
        // Built from the inside: Level 40 has no children, and each pass wraps the chain in one
        // more bookmark until Level 1 is on top.
        TestPdf::Bookmark chain{QStringLiteral("Level 40"), 0};
        for (int level = 39; level >= 1; --level) {
            chain = TestPdf::Bookmark{QStringLiteral("Level %1").arg(level), 0, false, true, {chain}};
        }
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        document.outline = {chain};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        QList<OutlineItem> items = engine.info(id).outline;
        items[0].title = QStringLiteral("Renamed");

        // items holds the levels that were read, 33 of the 40. Writing them back would drop the
        // other seven, so even a new title at the top is refused.
        const PdfEngine::EditResult result = engine.setOutline(id, items);
        QVERIFY(!result.ok);
        // The transform's own sentence follows the label; the log has it too.
        QCOMPARE(result.message,
                 QStringLiteral("Couldn't change the bookmarks. This document's bookmarks go deeper than 33 levels "
                                "or number more than 20000, and those past that would be lost."));
        QVERIFY(LinkTest::lastLogText(QStringLiteral("forms.log"))
                    .startsWith(QStringLiteral("change the bookmarks: ")));
        // Nothing may have changed: the bytes still hold 40 levels, and the engine reports the old
        // title.
        QCOMPARE(outlineDepth(engine.bytes(id)), 40);
        QCOMPARE(engine.info(id).outline.at(0).title, QStringLiteral("Level 1"));
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included in that same file, hence the
// include after this line. Without it the class would not link.
QUORVALE_TEST(LinkJobsTest)
#include "LinkJobsTest.moc"

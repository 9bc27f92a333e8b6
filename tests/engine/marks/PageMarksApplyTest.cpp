/*
 * Applies marks to PDF bytes in memory and inspects the bytes that come out, without an engine or
 * an open document. Most tests build small blank pages, run one or more option records over them,
 * and parse the result with qpdf to look at content order, operators, resources and stored
 * settings. Expected operators are written out literally, so a change in how marks are drawn or
 * stored shows up here first. Runs are chained by feeding the output of one into the next, which
 * is how replacing, stacking and removing marks are covered. The only state the tests share is the
 * temporary directory for pictures and the log files.
 */
#include "PageMarkTestTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestRegistry.h"
#include "syntax/PdfNumber.h"

#include "marks/PageMarksDraw.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <limits>

#include <qpdf/QPDF.hh>

#include <sys/stat.h>

// QTest looks up a column's type as a metatype. Declaring the element types also lets lists of
// them serve as columns, as the content order test needs.
Q_DECLARE_METATYPE(PageMarks::Options)
Q_DECLARE_METATYPE(PageMarks::Kind)

namespace {

// count blank Letter pages: whatever text they show comes from the marks.
QByteArray applyBlankPages(int count, int rotate = 0)
{
    TestPdf::Page page;
    page.rotate = rotate;
    // The list constructor repeats the one page count times, so all pages have the same size and
    // rotation.
    return TestPdf::build(QList<TestPdf::Page>(count, page));
}

// Empty pages text means the whole document: the footer test gets marks on all three of its pages
// this way. The kind stays at its default, Header, although only a footer is set.
PageMarks::Options applyFooter(const QString& pages = {})
{
    PageMarks::Options options;
    options.pages = pages;
    options.footers[1] = QStringLiteral("Page <<page>> of <<pages>>");
    return options;
}

PageMarks::Options applyWatermark()
{
    PageMarks::Options options;
    options.kind = PageMarks::Watermark;
    options.text = QStringLiteral("DRAFT");
    options.size = 72;
    // The opacity is below 1 so that the mark needs a graphics state; its name is built from the
    // percentage, /QVGS35 for 0.35, and the stored form test looks for exactly that.
    options.opacity = 0.35;
    return options;
}

// The stream's data as the file stores it.
QByteArray applyRawData(QPDFObjectHandle stream)
{
    // Raw data skips the stream's filters, so a compressed stream yields its compressed bytes. The
    // QByteArray copies them, which lets the result outlive both the buffer and the QPDF object it
    // came from.
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    return QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
}

// text as the writer stores a stream of it that it compresses itself.
QByteArray applyWriterCompressed(const QByteArray& text)
{
    QPDF made;
    made.emptyPDF();
    // The stream is hung under the catalog because qpdf writes only objects reachable from the
    // trailer; without /Kept it would be dropped.
    made.getTrailer().getKey("/Root").replaceKey(
        "/Kept", made.makeIndirectObject(QPDFObjectHandle::newStream(&made, text.toStdString())));
    const QByteArray written = QpdfTools::writePdf(made);
    QPDF read;
    // The document has to be written and read again: a stream just made in memory still holds the
    // plain text, and compression happens only on writing.
    QpdfTools::openPdf(read, written, {});
    return applyRawData(read.getTrailer().getKey("/Root").getKey("/Kept"));
}

// The bytes of a run that must succeed.
QByteArray applied(const QByteArray& pdf, const PageMarks::Options& options)
{
    const PageMarks::Result result = PageMarks::apply(pdf, {}, options, QStringLiteral("file.pdf"));
    // Empty bytes are the sign of failure. The helper returns a value, so it cannot use QVERIFY
    // and ends the run with the error text instead.
    if (result.pdf.isEmpty()) {
        qFatal("applying failed: %s", qPrintable(result.error));
    }
    return result.pdf;
}

// How many streams of the whole file are marks of the kind.
int applyMarkObjects(QPDF& qpdf, const char* kind)
{
    int count = 0;
    // Goes over all objects of the file and not over the pages' content lists, so it also finds
    // mark streams that no page refers to any more. Comparing its count with the page layouts is
    // what exposes leftovers.
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
        if (object.isStream() &&
            QpdfTools::nameValue(object.getDict().getKey("/QuorvalePageMark")) == QLatin1String(kind)) {
            ++count;
        }
    }
    return count;
}

} // namespace

// Drawing marks on document bytes, the stored form, and reading, listing and
// removing marks again.
class PageMarksApplyTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString picture(const QString& name, QSize size, bool transparent)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(transparent ? QColor(Qt::transparent) : QColor(20, 120, 200));
        // The fill comes first, since it would overwrite this pixel. One red corner keeps the
        // picture from being a single flat colour.
        image.setPixelColor(0, 0, QColor(255, 0, 0));
        return PageMarkTest::writePicture(m_dir.filePath(name), image);
    }

private slots:
    void pagesTooSmallForTheMarkAreNamed_data()
    {
        QTest::addColumn<PageMarks::Options>("options");
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<QList<int>>("runsOff");
        PageMarks::Options bates;
        // The default number has six digits. In Helvetica at size 9 each digit is 0.556 * 9 =
        // 5.004 points wide, so the number takes about 30 points: it fits across the page 40
        // points wide but not across the one 20 points wide.
        bates.kind = PageMarks::Bates;
        bates.size = 9;
        PageMarks::Options centred = bates;
        centred.batesBox = 4;
        // The small bottom margin leaves room for the line on a page only 20 points high, so that
        // width alone decides the two centred rows.
        centred.marginBottom = 4;
        const QSizeF letter(612, 792);
        QTest::newRow("Bates on letter pages") << bates << QList<QSizeF>{letter, letter} << QList<int>();
        // The expected list holds zero-based page indexes: the label is the second of three pages,
        // hence 1. An empty list means that the mark fits everywhere.
        QTest::newRow("Bates on a label between letter pages")
            << bates << QList<QSizeF>{letter, {90, 40}, letter} << QList<int>{1};
        QTest::newRow("Bates on a page shorter than the margin")
            << bates << QList<QSizeF>{{612, 30}, letter} << QList<int>{0};
        QTest::newRow("centred Bates on a narrow page that holds it")
            << centred << QList<QSizeF>{{40, 20}} << QList<int>();
        QTest::newRow("centred Bates on a page narrower than the number")
            << centred << QList<QSizeF>{{20, 20}, {20, 20}} << QList<int>{0, 1};
        QTest::newRow("footer on a label") << applyFooter() << QList<QSizeF>{{90, 40}} << QList<int>{0};
    }

    void pagesTooSmallForTheMarkAreNamed()
    {
        QFETCH(PageMarks::Options, options);
        QFETCH(QList<QSizeF>, sizes);
        QList<TestPdf::Page> pages;
        // One page per size, in order, so an index in runsOff is also an index into sizes.
        for (QSizeF size : sizes) {
            TestPdf::Page page;
            page.size = size;
            pages.append(page);
        }
        const PageMarks::Result result =
            PageMarks::apply(TestPdf::build(pages), {}, options, QStringLiteral("file.pdf"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // Each page still gets its mark and its number.
        QCOMPARE(result.pages, sizes.size());
        QTEST(result.runsOff, "runsOff");
    }

    void footerIsSearchableTextOnEveryPage()
    {
        const PageMarks::Result result =
            PageMarks::apply(applyBlankPages(3), {}, applyFooter(), QStringLiteral("file.pdf"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.pages, 3);
        // A footer uses up no Bates numbers, so the next number stays at 1.
        QCOMPARE(result.nextNumber, 1);
        QVERIFY(result.missing.isEmpty());

        PageMarkTest::Marked marked(result.pdf);
        // Centres the line: the Helvetica widths of "Page 1 of 3" add up to 5115 thousandths,
        // which is 51.15 points at size 10, so x is (612 - 51.15) / 2 = 280.425. Calling the same
        // width function keeps the expectation in step with the font tables.
        const QByteArray x =
            PdfNumber::text((612 - PageMarks::textWidth("Page 1 of 3", "Helvetica", 10)) / 2, 4);
        // The cm line moves the origin to the top left corner with y running down, and the text
        // matrix flips the glyphs upright again. A baseline at 753.8 from the top is therefore
        // 38.2 points above the bottom edge of the 792 point page.
        QCOMPARE(marked.mark(0, "/Header"),
                 "q\n/Artifact << /Type /Pagination /Subtype /Header >> BDC\n1 0 0 -1 0 792 cm\n0 0 0 rg\n"
                 "BT /QVF_Helvetica 10 Tf 1 0 0 -1 " +
                     x + " 753.8 Tm (Page 1 of 3) Tj ET\nEMC\nQ\n");
        for (int page = 0; page < 3; ++page) {
            // The two wraps save and restore the graphics state around the page's own content.
            // Without them, a transformation the page leaves behind would move or scale the mark
            // that follows.
            QCOMPARE(marked.layout(page), QStringLiteral("wrap content wrap header"));
        }
        QVERIFY(PageMarkTest::pdfText(result.pdf, 2).contains(QStringLiteral("Page 2 of 3")));
        QCOMPARE(LinkTest::qpdfCheck(result.pdf), 0);

        // The stored form: the tags, and streams compressed by the writer.
        QPDFObjectHandle mark = marked.markStream(0, "/Header");
        QCOMPARE(QpdfTools::nameValue(mark.getDict().getKey("/QuorvaleMarkLayer")), QStringLiteral("/Front"));
        QCOMPARE(QpdfTools::nameValue(mark.getDict().getKey("/Filter")), QStringLiteral("/FlateDecode"));
        const QJsonDocument settings = QJsonDocument::fromJson(
            QpdfTools::textValue(mark.getDict().getKey("/QuorvaleMarkSettings")).toUtf8());
        // As many entries as PageMarkTest::fields lists. A setting added to the stored form has to
        // be counted here, and should be added to that helper too, or the read-back test would not
        // compare it.
        QCOMPARE(settings.object().size(), 35);
        // Stored compact.
        QCOMPARE(QpdfTools::textValue(mark.getDict().getKey("/QuorvaleMarkSettings")),
                 QString::fromUtf8(settings.toJson(QJsonDocument::Compact)));
        const std::vector<QPDFObjectHandle> items = marked.items(0);
        // The closing wrap starts with a newline so that Q cannot run together with the last token
        // of the page's content.
        QCOMPARE(TestQpdf::streamData(items.at(0)), QByteArray("q\n"));
        QCOMPARE(TestQpdf::streamData(items.at(2)), QByteArray("\nQ\n"));

        // One font dictionary for every page.
        QPDFObjectHandle font = marked.resource(0, "/Font", "/QVF_Helvetica");
        QCOMPARE(QpdfTools::nameValue(font.getKey("/BaseFont")), QStringLiteral("/Helvetica"));
        QCOMPARE(QpdfTools::nameValue(font.getKey("/Encoding")), QStringLiteral("/WinAnsiEncoding"));
        QVERIFY(font.isIndirect());
        // Equal object ids mean that the first and the last page point to one font object, not to
        // two equal copies.
        QCOMPARE(marked.resource(2, "/Font", "/QVF_Helvetica").getObjGen(), font.getObjGen());
    }

    void pageFrames_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QByteArray>("matrix");
        // The matrix maps mark space, with its origin at the top left of the page as shown and y
        // running down, to PDF space. Its last two numbers are where that origin lands: (0, 792)
        // on an upright Letter page.
        const QString letter = QStringLiteral("/MediaBox [0 0 612 792]");
        QTest::newRow("upright") << letter << QSizeF(612, 792) << QByteArray("1 0 0 -1 0 792 cm\n");
        // The box is 622 - 10 = 612 wide and 812 - 20 = 792 high. Its top left corner is (10,
        // 812), so a mark placed from (0, 0) would miss the page by that offset.
        QTest::newRow("moved box") << "/MediaBox [10 20 622 812]" << QSizeF(612, 792)
                                   << QByteArray("1 0 0 -1 10 812 cm\n");
        // A quarter turn swaps width and height. The matrix exchanges x and y, so the origin lands
        // on (0, 0), the corner of the unturned page that is shown at the top left.
        QTest::newRow("90") << letter + " /Rotate 90" << QSizeF(792, 612) << QByteArray("0 1 1 0 0 0 cm\n");
        QTest::newRow("180") << letter + " /Rotate 180" << QSizeF(612, 792)
                             << QByteArray("-1 0 0 1 612 0 cm\n");
        QTest::newRow("270") << letter + " /Rotate 270" << QSizeF(792, 612)
                             << QByteArray("0 -1 -1 0 612 792 cm\n");
        QTest::newRow("-90 is 270") << letter + " /Rotate -90" << QSizeF(792, 612)
                                    << QByteArray("0 -1 -1 0 612 792 cm\n");
        // Angles are first brought into 0 to 359 and then rounded down to a quarter turn: -45
        // becomes 315 and so 270, 45 becomes 0, and 450 becomes 90.
        QTest::newRow("-45 is 270") << letter + " /Rotate -45" << QSizeF(792, 612)
                                    << QByteArray("0 -1 -1 0 612 792 cm\n");
        QTest::newRow("45 is 0") << letter + " /Rotate 45" << QSizeF(612, 792)
                                 << QByteArray("1 0 0 -1 0 792 cm\n");
        QTest::newRow("450 is 90") << letter + " /Rotate 450" << QSizeF(792, 612)
                                   << QByteArray("0 1 1 0 0 0 cm\n");
        // Only an integer is accepted as a rotation, so 90.0 leaves the page upright.
        QTest::newRow("a real counts 0")
            << letter + " /Rotate 90.0" << QSizeF(612, 792) << QByteArray("1 0 0 -1 0 792 cm\n");
        // The crop box wins over the media box: 550 - 50 = 500 wide, 760 - 60 = 700 high, with the
        // top left corner at (50, 760).
        QTest::newRow("crop box first")
            << letter + " /CropBox [50 60 550 760]" << QSizeF(500, 700) << QByteArray("1 0 0 -1 50 760 cm\n");
        // A box without four items is passed over as a whole, and the media box is used.
        QTest::newRow("crop box of three items")
            << letter + " /CropBox [50 60 550]" << QSizeF(612, 792) << QByteArray("1 0 0 -1 0 792 cm\n");
        QTest::newRow("inherited box and rotation") << "/Parent << /MediaBox [0 0 300 400] /Rotate 90 >>"
                                                    << QSizeF(400, 300) << QByteArray("0 1 1 0 0 0 cm\n");
        QTest::newRow("inherited crop box") << letter + " /Parent << /CropBox [0 0 100 200] >>"
                                            << QSizeF(100, 200) << QByteArray("1 0 0 -1 0 200 cm\n");
        // With no box at all, the page counts as Letter size.
        QTest::newRow("no box") << "" << QSizeF(612, 792) << QByteArray("1 0 0 -1 0 792 cm\n");
        // The corners may come in either order, so they are sorted before the size is taken;
        // otherwise width and height would be negative.
        QTest::newRow("reversed corners")
            << "/MediaBox [612 792 0 0]" << QSizeF(612, 792) << QByteArray("1 0 0 -1 0 792 cm\n");
        // Only the item that is no number is replaced: the right edge falls back to 612, while the
        // readable top edge of 500.5 is kept.
        QTest::newRow("an item that is no number")
            << "/MediaBox [0 0 (x) 500.5]" << QSizeF(612, 500.5) << QByteArray("1 0 0 -1 0 500.5 cm\n");
    }

    void pageFrames()
    {
        QFETCH(QString, page);
        QFETCH(QSizeF, size);
        QFETCH(QByteArray, matrix);
        // The page is parsed from text and belongs to no document, so an inherited value can be
        // found only by following /Parent in the dictionary itself.
        const PageMarks::PageFrame frame =
            PageMarks::pageFrame(QPDFObjectHandle::parse(QStringLiteral("<< %1 >>").arg(page).toStdString()));
        QCOMPARE(frame.size, size);
        QCOMPARE(frame.matrix, matrix);
    }

    void contentListsKeepTheirOrder_data()
    {
        QTest::addColumn<QList<PageMarks::Options>>("runs");
        QTest::addColumn<QStringList>("layouts"); // of pages 1 to 3
        QTest::addColumn<QList<PageMarks::Kind>>("kinds");

        PageMarks::Options background;
        background.kind = PageMarks::Background;
        PageMarks::Options behind = applyWatermark();
        behind.behind = true;
        const QString all = QStringLiteral("wrap content wrap header");
        // Applying a kind first takes off the marks of that kind, so a second run replaces the
        // mark instead of stacking another on top of it.
        QTest::newRow("the same kind twice leaves one mark")
            << QList<PageMarks::Options>{applyFooter(), applyFooter()} << QStringList{all, all, all}
            << QList<PageMarks::Kind>{PageMarks::Header};
        // The old marks go from the whole document, not only from the pages the new run chooses.
        // Pages 1 and 2 then carry no mark, and their wraps go with it.
        QTest::newRow("pages no longer chosen lose the mark and the wraps")
            << QList<PageMarks::Options>{applyFooter(QStringLiteral("1-2")), applyFooter(QStringLiteral("3"))}
            << QStringList{"content", "content", all} << QList<PageMarks::Kind>{PageMarks::Header};
        // The background lies inside no wrap pair of its own: the opening wrap comes first, then
        // what is drawn behind, the page's content, the closing wrap, and last what is drawn in
        // front.
        QTest::newRow("a front watermark over a background")
            << QList<PageMarks::Options>{background, applyWatermark()}
            << QStringList(3, "wrap background content wrap watermark")
            << QList<PageMarks::Kind>{PageMarks::Background, PageMarks::Watermark};
        QTest::newRow("front marks keep their order")
            << QList<PageMarks::Options>{applyFooter(), applyWatermark()}
            << QStringList(3, "wrap content wrap header watermark")
            << QList<PageMarks::Kind>{PageMarks::Header, PageMarks::Watermark};
        // The watermark is added second but drawn behind, so it goes in front of the content in
        // the list, and the kinds are listed in that order too.
        QTest::newRow("behind marks come first")
            << QList<PageMarks::Options>{applyFooter(), behind}
            << QStringList(3, "wrap watermark content wrap header")
            << QList<PageMarks::Kind>{PageMarks::Watermark, PageMarks::Header};
        // The header is applied first, yet the background is listed first, because it is met on
        // page 2 and the header only on page 3.
        QTest::newRow("a kind on other pages lists in page order")
            << QList<PageMarks::Options>{applyFooter(QStringLiteral("3")),
                                         [&] {
                                             PageMarks::Options later = background;
                                             later.pages = QStringLiteral("2");
                                             return later;
                                         }()}
            << QStringList{"content", "wrap background content wrap", all}
            << QList<PageMarks::Kind>{PageMarks::Background, PageMarks::Header};
    }

    void contentListsKeepTheirOrder()
    {
        QFETCH(QList<PageMarks::Options>, runs);
        QFETCH(QStringList, layouts);
        QFETCH(QList<PageMarks::Kind>, kinds);
        QByteArray pdf = applyBlankPages(3);
        for (const PageMarks::Options& run : runs) {
            // Each run works on the output of the one before, so the order of the options in the
            // row is the order of the edits.
            pdf = applied(pdf, run);
        }
        PageMarkTest::Marked marked(pdf);
        QStringList found;
        for (int page = 0; page < 3; ++page) {
            found.append(marked.layout(page));
        }
        QCOMPARE(found, layouts);
        QCOMPARE(PageMarks::listKinds(pdf, {}), kinds);
        // Replaced marks and wraps are not written again.
        QCOMPARE(applyMarkObjects(marked.qpdf(), "/Header"),
                 int(layouts.filter(QStringLiteral("header")).size()));
        QCOMPARE(applyMarkObjects(marked.qpdf(), "/Wrap"),
                 2 * int(layouts.filter(QStringLiteral("wrap")).size()));
        QCOMPARE(LinkTest::qpdfCheck(pdf), 0);
    }

    void contentWithoutStreamsAndOddItems()
    {
        // Page 1 has no /Contents, page 2 an array with a null in it.
        const QByteArray pdf = LinkTest::edited(applyBlankPages(2), [](QPDF&,
                                                                       std::vector<QPDFObjectHandle>& pages) {
            // Both shapes are legal PDF that code expecting a stream in /Contents would trip over.
            pages.at(0).removeKey("/Contents");
            pages.at(1).replaceKey("/Contents", QPDFObjectHandle::newArray({pages.at(1).getKey("/Contents"),
                                                                            QPDFObjectHandle::newNull()}));
        });
        const QByteArray marked = applied(pdf, applyFooter(QStringLiteral("2")));
        PageMarkTest::Marked read(marked);
        // Page 1 wasn't chosen and still comes out with /Contents, now an empty array.
        QVERIFY(read.page(0).getKey("/Contents").isArray());
        QCOMPARE(read.page(0).getKey("/Contents").getArrayNItems(), 0);
        // The null stays in the list as an item of its own. layout() names anything that is not a
        // tagged stream "content", hence the word twice.
        QCOMPARE(read.layout(1), QStringLiteral("wrap content content wrap header"));

        // Taking the only mark off leaves the page's stream alone, unwrapped.
        const QByteArray removed = PageMarks::removeMarks(applied(applyBlankPages(1), applyFooter()), {},
                                                          PageMarks::Header, nullptr);
        PageMarkTest::Marked bare(removed);
        // A list with a single item is stored as the plain stream again and not as an array of
        // one.
        QVERIFY(bare.page(0).getKey("/Contents").isStream());
        QCOMPARE(bare.layout(0), QStringLiteral("content"));
    }

    void backgroundAndWatermarkStoredForm()
    {
        PageMarks::Options background;
        background.kind = PageMarks::Background;
        background.opacity = 1;
        // The pages are turned by 90 degrees, so the background must cover 792 by 612 points, the
        // page as it is shown, and use the matrix that pageFrames expects for that turn.
        const QByteArray pdf = applied(applied(applyBlankPages(2, 90), background), applyWatermark());
        PageMarkTest::Marked marked(pdf);
        const QByteArray fill = marked.mark(0, "/Background");
        QVERIFY(fill.startsWith(
            "q\n/Artifact << /Type /Pagination /Subtype /Background >> BDC\n0 1 1 0 0 0 cm\n"));
        // Colour channels are divided by 255 and rounded to four decimals: 250 / 255 gives 0.9804
        // and 230 / 255 gives 0.902.
        QVERIFY(fill.contains("1 0.9804 0.902 rg\n0 0 792 612 re f\n"));
        // Full opacity needs no graphics state, so no gs operator is written.
        QVERIFY(!fill.contains(" gs"));
        QVERIFY(marked.mark(0, "/Watermark").contains("/QVGS35 gs\n"));
        // Looked up on the second page, since every marked page needs the entry in its own
        // resources. /ca is the opacity of fills and /CA that of strokes; setting both keeps the
        // mark even.
        QPDFObjectHandle state = marked.resource(1, "/ExtGState", "/QVGS35");
        QCOMPARE(QpdfTools::nameValue(state.getKey("/Type")), QStringLiteral("/ExtGState"));
        QCOMPARE(state.getKey("/ca").getNumericValue(), 0.35);
        QCOMPARE(state.getKey("/CA").getNumericValue(), 0.35);
        QCOMPARE(
            QpdfTools::nameValue(marked.markStream(0, "/Background").getDict().getKey("/QuorvaleMarkLayer")),
            QStringLiteral("/Behind"));
        QCOMPARE(LinkTest::qpdfCheck(pdf), 0);
    }

    // The marks of a run, and the wraps of a run and of a removal (which hold
    // "q" and "Q"), are compressed byte for byte as the writer compresses a
    // stream of their text: where pages share their operators as where each
    // page has its own.
    void marksAndWrapsAreStoredAsTheWriterStoresThem_data()
    {
        QTest::addColumn<PageMarks::Options>("options");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("shared"); // by the pages of one size
        PageMarks::Options background;
        background.kind = PageMarks::Background;
        PageMarks::Options bates;
        bates.kind = PageMarks::Bates;
        QTest::newRow("background") << background << "/Background" << true;
        QTest::newRow("text watermark") << applyWatermark() << "/Watermark" << true;
        // Each page shows a different number, so no two pages can have the same operators,
        // whatever their size.
        QTest::newRow("Bates numbers") << bates << "/Bates" << false;
    }

    void marksAndWrapsAreStoredAsTheWriterStoresThem()
    {
        QFETCH(PageMarks::Options, options);
        QFETCH(QString, kind);
        QFETCH(bool, shared);
        // Two pages of one size, a larger one, and one of the first size again.
        QList<TestPdf::Page> pages(4);
        // The third page differs in size and the fourth returns to the first size. That catches an
        // implementation that remembers only the operators of the page before.
        pages[2].size = QSizeF(842, 1191);
        // The footer goes on first, so every page holds two marks, and removing the header
        // afterwards leaves the kind under test in place with new wraps around the content.
        const QByteArray both = applied(applied(TestPdf::build(pages), applyFooter()), options);
        QString error;
        const QByteArray removed = PageMarks::removeMarks(both, {}, PageMarks::Header, &error);
        QVERIFY2(!removed.isEmpty(), qPrintable(error));
        for (const QByteArray& pdf : {both, removed}) {
            PageMarkTest::Marked marked(pdf);
            QList<QByteArray> drawn; // the kind's operators on each page
            for (int page = 0; page < int(pages.size()); ++page) {
                QStringList wraps;
                int marks = 0;
                for (QPDFObjectHandle item : marked.items(page)) {
                    // Asking for the dictionary only when the item is a stream; for other items
                    // the null makes the name empty and the loop passes on.
                    QPDFObjectHandle dict = item.isStream() ? item.getDict() : QPDFObjectHandle::newNull();
                    const QString name =
                        dict.isDictionary() ? QpdfTools::nameValue(dict.getKey("/QuorvalePageMark")) : QString();
                    if (name.isEmpty()) {
                        continue;
                    }
                    const QByteArray text = TestQpdf::streamData(item);
                    QCOMPARE(QpdfTools::nameValue(dict.getKey("/Filter")), QStringLiteral("/FlateDecode"));
                    // Compares compressed bytes, not decoded text: two different compressions of
                    // the same text would fail here.
                    QCOMPARE(applyRawData(item), applyWriterCompressed(text));
                    if (name == QLatin1String("/Wrap")) {
                        wraps.append(QString::fromLatin1(text));
                    } else {
                        ++marks;
                    }
                    if (name == kind) {
                        drawn.append(text);
                    }
                }
                // In list order, so this also proves that the save comes before the restore and
                // that a page has just one pair.
                QCOMPARE(wraps, (QStringList{"q\n", "\nQ\n"}));
                // The footer and the kind under test before the removal, the kind under test alone
                // after it.
                QCOMPARE(marks, pdf == both ? 2 : 1);
            }
            QCOMPARE(drawn.size(), 4);
            QCOMPARE(drawn.at(0) == drawn.at(1), shared);
            // Page 4 must match page 1 although a larger page lies between them.
            QCOMPARE(drawn.at(0) == drawn.at(3), shared);
            // The page height is part of the matrix, so the larger page has operators of its own
            // even for a shared kind.
            QVERIFY(drawn.at(0) != drawn.at(2));
        }
    }

    void batesNumbersRunOverChosenPages_data()
    {
        QTest::addColumn<QString>("pages");
        QTest::addColumn<int>("subset");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QStringList>("numbers"); // of pages 1 to 5, empty where none
        QTest::addColumn<qint64>("next");

        // Only chosen pages use up numbers: page 2 gets 7 and page 4 gets 8, so 9 is next, and
        // page 3 leaves no gap.
        QTest::newRow("two pages from 7")
            << "2,4" << 0 << qint64(7) << 6 << QStringList{"", "000007", "", "000008", ""} << qint64(9);
        // Subset 1 keeps the odd pages. Pages 1, 3 and 5 get 100 to 102, each padded to four
        // digits.
        QTest::newRow("odd pages from 100")
            << "" << 1 << qint64(100) << 4 << QStringList{"0100", "", "0101", "", "0102"} << qint64(103);
        QTest::newRow("every page from 1")
            << "" << 0 << qint64(1) << 1 << QStringList{"1", "2", "3", "4", "5"} << qint64(6);
    }

    void batesNumbersRunOverChosenPages()
    {
        QFETCH(QString, pages);
        QFETCH(int, subset);
        QFETCH(qint64, start);
        QFETCH(int, digits);
        QFETCH(QStringList, numbers);
        QFETCH(qint64, next);
        PageMarks::Options options;
        options.kind = PageMarks::Bates;
        options.pages = pages;
        options.subset = subset;
        options.batesStart = start;
        options.batesDigits = digits;
        const PageMarks::Result result = PageMarks::apply(applyBlankPages(5), {}, options, {});
        // A null QString compares equal to an empty one, so this counts the pages without a
        // number. For pages 2 and 4 that is 5 - 3 = 2 marks.
        QCOMPARE(result.pages, int(numbers.size() - numbers.count(QString())));
        QCOMPARE(result.nextNumber, next);
        PageMarkTest::Marked marked(result.pdf);
        for (int page = 0; page < 5; ++page) {
            const QByteArray mark = marked.mark(page, "/Bates");
            const QString expected = numbers.at(page);
            // Checks the pages that were left out as well: a number on one of them fails just like
            // a missing one.
            QCOMPARE(mark.isEmpty(), expected.isEmpty());
            if (!expected.isEmpty()) {
                QVERIFY(mark.contains("/Subtype /BatesN >> BDC"));
                QVERIFY2(mark.contains("(" + expected.toLatin1() + ") Tj"), mark.constData());
            }
        }
    }

    void numbersBeyondAPageAreKeptToIt_data()
    {
        QTest::addColumn<PageMarks::Options>("options");
        QTest::addColumn<QString>("field"); // as PageMarkTest::fields names it
        QTest::addColumn<QString>("stored");
        // Finite values are pulled back to the nearest limit, while infinity and NaN have no
        // nearest limit and are replaced by a fixed value. The rows cover both cases.
        const double huge = 1e300;
        const double nan = std::nan("");
        PageMarks::Options size = applyFooter();
        size.size = huge;
        QTest::newRow("a text size of 1e300") << size << "size" << "14400";
        PageMarks::Options noSize = applyFooter();
        noSize.size = nan;
        // 10 is the size the footer test draws with when none is set.
        QTest::newRow("a text size that is no number") << noSize << "size" << "10";
        PageMarks::Options margin = applyFooter();
        margin.marginBottom = -huge;
        QTest::newRow("a margin of -1e300") << margin << "mb" << "-14400";
        PageMarks::Options offset = applyWatermark();
        offset.offsetX = huge;
        QTest::newRow("an offset of 1e300") << offset << "offsetX" << "14400";
        PageMarks::Options opacity = applyWatermark();
        opacity.opacity = huge;
        QTest::newRow("an opacity of 1e300") << opacity << "opacity" << "1";
        PageMarks::Options turned = applyWatermark();
        turned.rotation = std::numeric_limits<double>::infinity();
        QTest::newRow("an infinite angle") << turned << "rotation" << "45";
    }

    void numbersBeyondAPageAreKeptToIt()
    {
        QFETCH(PageMarks::Options, options);
        QFETCH(QString, field);
        const QByteArray pdf = applied(applyBlankPages(2), options);
        QCOMPARE(LinkTest::qpdfCheck(pdf), 0);
        PageMarks::Options read;
        // Reads the record back from the file, so the limits must already have been applied when
        // the settings were stored, not just when drawing.
        QVERIFY(PageMarks::readOptions(pdf, {}, options.kind, &read));
        QTEST(PageMarkTest::fields(read).value(field), "stored");
        // No operand runs to hundreds of digits.
        PageMarkTest::Marked marked(pdf);
        // The limits allow five digits before the point, while 1e300 written out would have 301. A
        // run of nine digits therefore means that some value got past them.
        static const QRegularExpression longNumber(QStringLiteral("[0-9]{9}"));
        const QByteArray mark = marked.mark(0, options.kind == PageMarks::Watermark ? "/Watermark" : "/Header");
        QVERIFY(!mark.isEmpty());
        QVERIFY2(!longNumber.match(QString::fromLatin1(mark)).hasMatch(), mark.constData());
    }

    void batesNumbersStopAtTheLargestNumber_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("numbered");
        // The rule is about the number after the last page, as nextNumber must still be
        // representable. From largest - 5, five pages use numbers up to largest - 1 and the next
        // one is the largest itself. From largest - 4, the last page would still fit but the next
        // number would overflow.
        const qint64 largest = std::numeric_limits<qint64>::max();
        QTest::newRow("the last page ends just below the largest") << largest - 5 << true;
        QTest::newRow("the number after the last page would pass it") << largest - 4 << false;
        QTest::newRow("the first page would pass it") << largest << false;
    }

    void batesNumbersStopAtTheLargestNumber()
    {
        QFETCH(qint64, start);
        QFETCH(bool, numbered);
        PageMarks::Options options;
        options.kind = PageMarks::Bates;
        options.batesStart = start;
        const PageMarks::Result result = PageMarks::apply(applyBlankPages(5), {}, options, {});
        // The run is refused as a whole: no pages are numbered up to the limit.
        QCOMPARE(!result.pdf.isEmpty(), numbered);
        if (!numbered) {
            QCOMPARE(result.error, QStringLiteral("Bates numbers from %1 on 5 pages would pass the largest number "
                                                  "there is.")
                                       .arg(start));
            return;
        }
        QCOMPARE(result.nextNumber, std::numeric_limits<qint64>::max());
        QCOMPARE(LinkTest::qpdfCheck(result.pdf), 0);
        PageMarkTest::Marked marked(result.pdf);
        // The fifth page gets largest - 1. The number has 19 digits although the default width is
        // six, so the width only pads and never cuts.
        QVERIFY(marked.mark(4, "/Bates").contains("(9223372036854775806) Tj"));
    }

    void failuresWriteNothing_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<PageMarks::Options>("options");
        QTest::addColumn<QString>("error"); // empty: the library's own text
        QTest::addColumn<bool>("logged");

        PageMarks::Options beyond = applyFooter(QStringLiteral("8-"));
        PageMarks::Options even = applyFooter();
        even.subset = 2;
        const auto pictureFrom = [](const QString& file) {
            PageMarks::Options options;
            options.kind = PageMarks::Background;
            options.useImage = true;
            options.pictureFile = file;
            return options;
        };
        // Opening a named pipe for reading waits until somebody writes to it. If the file type
        // were not checked before opening, this row would hang instead of failing.
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.png"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 || errno == EEXIST);
        const QString notPicture = m_dir.filePath(QStringLiteral("text.png"));
        const QString huge = m_dir.filePath(QStringLiteral("huge.png"));
        // Both files start with the same text, so the large one is told apart by its size alone.
        for (const QString& path : {notPicture, huge}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a picture");
        }
        // Sparse: the size is refused before anything is read.
        QVERIFY(QFile::resize(huge, SafeWrite::maxPictureFileBytes + 1));
        const QString noPages = QStringLiteral("Those pages aren't in the document.");
        QTest::newRow("pages past the end")
            << applyBlankPages(5) << QByteArray() << beyond << noPages << false;
        // Subset 2 keeps the even pages, and a document of one page has none. An empty choice is
        // an error and not a run that does nothing.
        QTest::newRow("no even page in one")
            << applyBlankPages(1) << QByteArray() << even << noPages << false;
        QTest::newRow("picture file missing") << applyBlankPages(1) << QByteArray()
                                              << pictureFrom(m_dir.filePath(QStringLiteral("none.png")))
                                              << "Couldn't find none.png." << false;
        QTest::newRow("picture file a named pipe")
            << applyBlankPages(1) << QByteArray() << pictureFrom(pipe)
            << "pipe.png isn't a regular file, so Quorvale won't read it." << false;
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.png")));
        QTest::newRow("picture file a folder")
            << applyBlankPages(1) << QByteArray() << pictureFrom(m_dir.filePath(QStringLiteral("folder.png")))
            << "folder.png isn't a regular file, so Quorvale won't read it." << false;
        QTest::newRow("picture file too large")
            << applyBlankPages(1) << QByteArray() << pictureFrom(huge)
            << "huge.png is larger than 256 MiB, so Quorvale won't read it." << false;
        QTest::newRow("picture file no picture") << applyBlankPages(1) << QByteArray() << pictureFrom(notPicture)
                                                 << "The picture couldn't be read." << false;
        // Without a file, the picture is taken from a mark already in the document, and a blank
        // page has none.
        QTest::newRow("no file chosen and no picture held")
            << applyBlankPages(1) << QByteArray() << pictureFrom(QString())
            << "This document's mark holds no picture: choose one." << false;
        QTest::newRow("wrong password") << TestPdf::encrypt(applyBlankPages(1), "user", "owner")
                                        << QByteArray("wrong") << applyFooter()
                                        << "The document's password wasn't accepted, so nothing was added." << true;
        QTest::newRow("no PDF") << QByteArray("not a document") << QByteArray() << applyFooter()
                                << "The document is damaged beyond repair, so nothing was added." << true;
    }

    void failuresWriteNothing()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(PageMarks::Options, options);
        QFETCH(QString, error);
        QFETCH(bool, logged);
        // The log outlives a row, so its newest line is noted first; a row that should log nothing
        // is checked by finding the same line again.
        const QString before = LinkTest::lastLogText(QStringLiteral("qpdf.log"));
        const PageMarks::Result result = PageMarks::apply(pdf, password, options, {});
        QVERIFY(result.pdf.isEmpty());
        QVERIFY(!result.error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(result.error, error);
        }
        const QString after = LinkTest::lastLogText(QStringLiteral("qpdf.log"));
        if (logged) {
            // The library's own words go to the log, never to the user.
            QVERIFY2(after.startsWith(QStringLiteral("page marks failed: ")) &&
                         after != QStringLiteral("page marks failed: ") + result.error,
                     qPrintable(after));
        } else {
            QCOMPARE(after, before);
        }
    }

    void encryptedDocumentsStayEncrypted()
    {
        const QByteArray pdf = TestPdf::encrypt(applyBlankPages(1), "user", "owner");
        const PageMarks::Result result = PageMarks::apply(pdf, "user", applyFooter(), {});
        QVERIFY2(!result.pdf.isEmpty(), qPrintable(result.error));
        QPDF qpdf;
        // Opening with the old password shows that the output is still protected by it, and
        // isEncrypted rules out a plain file that would open with any password.
        QpdfTools::openPdf(qpdf, result.pdf, "user");
        QVERIFY(qpdf.isEncrypted());
        QCOMPARE(PageMarks::listKinds(result.pdf, "user"), QList<PageMarks::Kind>{PageMarks::Header});
    }

    void resourcesBecomeThePagesOwn()
    {
        // Page 1 inherits its resources; pages 2 and 3 share one indirect
        // dictionary.
        const QByteArray pdf =
            LinkTest::edited(applyBlankPages(3), [](QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
                QPDFObjectHandle resources = pages.at(0).getKey("/Resources");
                // Moves the resources up to the page tree node, from which page 1 then inherits
                // them.
                pages.at(0).getKey("/Parent").replaceKey("/Resources", resources);
                pages.at(0).removeKey("/Resources");
                QPDFObjectHandle shared = qpdf.makeIndirectObject(resources.shallowCopy());
                pages.at(1).replaceKey("/Resources", shared);
                pages.at(2).replaceKey("/Resources", shared);
            });
        // Page 3 is left out on purpose: it shows whether marking page 2 leaked into the
        // dictionary they share.
        const QByteArray marked = applied(pdf, applyFooter(QStringLiteral("1-2")));
        PageMarkTest::Marked read(marked);
        for (int page : {0, 1}) {
            QPDFObjectHandle own = read.page(page).getKey("/Resources");
            // A direct dictionary belongs to this page alone, so adding a font to it cannot change
            // another page.
            QVERIFY(own.isDictionary() && !own.isIndirect());
            QVERIFY(own.getKey("/Font").hasKey("/QVF_Helvetica"));
            // The font the page had before must still be there: a page's own /Resources hides the
            // inherited one, so everything in it has to be carried over.
            QVERIFY(own.getKey("/Font").hasKey("/F1"));
        }
        // The inherited dictionary must not gain the mark's font, and neither must the shared one
        // that page 3 still uses.
        QVERIFY(
            !read.page(0).getKey("/Parent").getKey("/Resources").getKey("/Font").hasKey("/QVF_Helvetica"));
        QVERIFY(!read.page(2).getKey("/Resources").getKey("/Font").hasKey("/QVF_Helvetica"));
        QCOMPARE(LinkTest::qpdfCheck(marked), 0);
    }

    void picturesAreEmbeddedOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("opaque") << "mark.png" << int(QImage::Format_ARGB32) << false;
        QTest::newRow("with alpha") << "mark.png" << int(QImage::Format_ARGB32) << true;
        // Pictures without alpha are read as 32-bit RGB.
        QTest::newRow("no alpha channel") << "mark.png" << int(QImage::Format_RGB32) << false;
        QTest::newRow("JPEG") << "mark.jpg" << int(QImage::Format_RGB32) << false;
    }

    void picturesAreEmbeddedOnce()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(bool, transparent);
        PageMarks::Options options = applyWatermark();
        options.useImage = true;
        // Width and height differ, so swapping them would show in the checks below.
        QImage drawn(QSize(30, 20), QImage::Format(format));
        drawn.fill(transparent ? QColor(Qt::transparent) : QColor(20, 120, 200));
        drawn.setPixelColor(0, 0, QColor(255, 0, 0));
        // Two different corners, first and last pixel, reveal rows or columns stored in the wrong
        // order.
        drawn.setPixelColor(29, 19, QColor(0, 255, 0));
        options.pictureFile = PageMarkTest::writePicture(m_dir.filePath(name), drawn);
        const QByteArray pdf = applied(applyBlankPages(3), options);
        PageMarkTest::Marked marked(pdf);
        QPDFObjectHandle image = marked.resource(0, "/XObject", "/QVImg");
        QVERIFY(image.isStream());
        for (int page : {1, 2}) {
            // The same object on each page: the pixels are in the file once, however many pages
            // show them.
            QCOMPARE(marked.resource(page, "/XObject", "/QVImg").getObjGen(), image.getObjGen());
        }
        QPDFObjectHandle dict = image.getDict();
        QCOMPARE(dict.getKey("/Width").getIntValue(), 30);
        QCOMPARE(dict.getKey("/Height").getIntValue(), 20);
        QCOMPARE(QpdfTools::nameValue(dict.getKey("/ColorSpace")), QStringLiteral("/DeviceRGB"));
        QCOMPARE(QpdfTools::nameValue(dict.getKey("/Filter")), QStringLiteral("/FlateDecode"));
        // Every pixel as the picture gives it in 32-bit ARGB, row by row.
        const QImage read = QImage(options.pictureFile).convertToFormat(QImage::Format_ARGB32);
        QByteArray rgb;
        QByteArray alpha;
        for (int y = 0; y < read.height(); ++y) {
            for (int x = 0; x < read.width(); ++x) {
                const QRgb pixel = read.pixel(x, y);
                rgb += char(qRed(pixel));
                rgb += char(qGreen(pixel));
                rgb += char(qBlue(pixel));
                alpha += char(qAlpha(pixel));
            }
        }
        // Undoes the Flate compression. The 30 by 20 picture must then give 30 * 20 * 3 = 1800
        // bytes of colour, and 600 bytes of alpha where there is a mask.
        const std::shared_ptr<Buffer> pixels = image.getStreamData(qpdf_dl_generalized);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(pixels->getBuffer()), qsizetype(pixels->getSize())), rgb);
        QPDFObjectHandle mask = dict.getKey("/SMask");
        // The pixels decide, not the format: the opaque ARGB32 picture gets no mask although its
        // format has an alpha channel.
        QCOMPARE(mask.isStream(), transparent);
        if (transparent) {
            QCOMPARE(QpdfTools::nameValue(mask.getDict().getKey("/ColorSpace")),
                     QStringLiteral("/DeviceGray"));
            const std::shared_ptr<Buffer> cover = mask.getStreamData(qpdf_dl_generalized);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(cover->getBuffer()), qsizetype(cover->getSize())),
                     alpha);
        }
        QVERIFY(marked.mark(0, "/Watermark").contains(" cm /QVImg Do\n"));
        QCOMPARE(LinkTest::qpdfCheck(pdf), 0);
    }

    // The picture is read beside the pages: the file is the same whether its
    // channels are compressed meanwhile or come from the picture read last.
    void aPictureReadBesideThePagesGivesTheSameFileAsOneReadBefore_data()
    {
        QTest::addColumn<bool>("transparent");
        QTest::newRow("opaque") << false;
        QTest::newRow("with alpha") << true;
    }

    void aPictureReadBesideThePagesGivesTheSameFileAsOneReadBefore()
    {
        QFETCH(bool, transparent);
        // A picture of its own, never read before: its first run decodes and
        // compresses it while the pages are drawn.
        const QString name = QStringLiteral("beside-%1.png").arg(transparent);
        QImage drawn(QSize(300, 200), QImage::Format_ARGB32);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // x + y runs from 0 to 498, so the remainder takes every alpha value from 0 to
                // 255. The opaque row uses 255 throughout.
                const int alpha = transparent ? (x + y) % 256 : 255;
                drawn.setPixelColor(x, y, QColor(x % 256, y % 256, (x * y) % 256, alpha));
            }
        }
        PageMarks::Options options = applyWatermark();
        options.useImage = true;
        options.pictureFile = PageMarkTest::writePicture(m_dir.filePath(name), drawn);
        // Forty pages give the drawing some work to do while the picture is being compressed.
        const QByteArray blank = applyBlankPages(40);
        const QByteArray first = applied(blank, options);
        // Same input and same picture file, but the picture has been read by now, so this run can
        // take the other path.
        const QByteArray again = applied(blank, options);
        // What read() makes of it on its own, embedded the same way.
        PageMarks::Picture picture;
        QString error;
        QVERIFY2(PageMarks::readPicture(options.pictureFile, &picture, &error), qPrintable(error));
        QCOMPARE(picture.size, drawn.size());
        // An empty alpha channel stands for an opaque picture, which is what later decides whether
        // a mask is written.
        QCOMPARE(picture.alpha.isEmpty(), !transparent);
        for (const QByteArray& pdf : {first, again}) {
            PageMarkTest::Marked marked(pdf);
            QPDFObjectHandle image = marked.resource(39, "/XObject", "/QVImg");
            // readPicture delivers its channels already compressed, so they are compared with the
            // stored bytes and not with decoded pixels.
            QCOMPARE(applyRawData(image), picture.rgb);
            QPDFObjectHandle mask = image.getDict().getKey("/SMask");
            QCOMPARE(mask.isStream(), transparent);
            if (transparent) {
                QCOMPARE(applyRawData(mask), picture.alpha);
            }
        }
        // The two writes may differ in the document's /ID, so that part is blanked before the
        // files are compared whole.
        QCOMPARE(TestEngine::withIdBlanked(first), TestEngine::withIdBlanked(again));
    }

    void pictureWatermarkAndBackgroundBothShow()
    {
        PageMarks::Options background;
        background.kind = PageMarks::Background;
        background.useImage = true;
        background.pictureFile = picture(QStringLiteral("back.png"), QSize(10, 10), false);
        PageMarks::Options watermark = applyWatermark();
        watermark.useImage = true;
        watermark.pictureFile = picture(QStringLiteral("front.png"), QSize(20, 10), false);
        const QByteArray pdf = applied(applied(applyBlankPages(1), background), watermark);
        PageMarkTest::Marked marked(pdf);
        QVERIFY(marked.mark(0, "/Background").contains("/QVImgBg Do"));
        QVERIFY(marked.mark(0, "/Watermark").contains("/QVImg Do"));
        // Each kind has a resource name of its own. With a common name, the second picture would
        // replace the first in the page's resources and both marks would show it; the widths 10
        // and 20 tell the two apart.
        QCOMPARE(marked.resource(0, "/XObject", "/QVImgBg").getDict().getKey("/Width").getIntValue(), 10);
        QCOMPARE(marked.resource(0, "/XObject", "/QVImg").getDict().getKey("/Width").getIntValue(), 20);
    }

    // A mark keeps its picture's file name only, and an update draws the
    // picture the document holds: a stored path, of this or an older
    // version, is never opened, so a pipe there holds nothing up and no
    // local file the document names gets embedded.
    void anUpdateReusesThePictureTheDocumentHolds_data()
    {
        QTest::addColumn<QString>("stored"); // written into the mark's settings after it was made
        QTest::newRow("as made") << QString();
        QTest::newRow("an older file's path to a pipe") << QStringLiteral("pipe");
        QTest::newRow("an older file's path to another picture") << QStringLiteral("other");
    }
    void anUpdateReusesThePictureTheDocumentHolds()
    {
        QFETCH(QString, stored);
        PageMarks::Options options = applyWatermark();
        options.useImage = true;
        options.pictureFile = picture(QStringLiteral("mark.png"), QSize(30, 20), false);
        QByteArray pdf = applied(applyBlankPages(2), options);
        // The row's value goes into the name, so the pipe and the other picture never claim the
        // same path.
        const QString storedName = QStringLiteral("stored-%1.png").arg(stored);
        const QString pipe = m_dir.filePath(storedName);
        if (stored == QLatin1String("pipe")) {
            QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 || errno == EEXIST);
        } else if (stored == QLatin1String("other")) {
            picture(storedName, QSize(7, 7), false);
        }
        if (!stored.isEmpty()) {
            pdf = LinkTest::edited(pdf, [&](QPDF&, std::vector<QPDFObjectHandle>& pages) {
                for (QPDFObjectHandle& page : pages) {
                    // The settings are replaced in the marks of all pages, so no page is left with
                    // the original name for the reader to find instead.
                    for (QPDFObjectHandle item : PageMarks::contentItems(page)) {
                        if (PageMarks::isMark(item, QStringLiteral("/Watermark"))) {
                            QJsonObject old = options.toJson();
                            // An absolute path, unlike what a run stores itself. The rest of the
                            // record stays valid, so only the path can make a difference.
                            old.insert(QStringLiteral("imagePath"), pipe);
                            item.getDict().replaceKey(
                                "/QuorvaleMarkSettings",
                                QPDFObjectHandle::newString(QJsonDocument(old).toJson().toStdString()));
                        }
                    }
                }
            });
        }
        PageMarks::Options update = applyWatermark();
        QVERIFY(PageMarks::readOptions(pdf, {}, PageMarks::Watermark, &update));
        QCOMPARE(update.imagePath, stored.isEmpty() ? QStringLiteral("mark.png") : storedName);
        // Reading never fills in a file to open. An empty pictureFile together with useImage is
        // what tells the run to draw the picture the document holds.
        QVERIFY(update.pictureFile.isEmpty());
        // A changed scale makes this a real update whose mark has to be drawn anew.
        update.scale = 20;
        const QByteArray again = applied(pdf, update);
        PageMarkTest::Marked marked(again);
        for (int page : {0, 1}) {
            // 30 is the width of the original picture; 7 would mean that the path in the settings
            // had been opened.
            QCOMPARE(marked.resource(page, "/XObject", "/QVImg").getDict().getKey("/Width").getIntValue(), 30);
        }
        QVERIFY(marked.mark(0, "/Watermark").contains(" cm /QVImg Do\n"));
        // The temporary directory must be gone from the file, which also means that the stored
        // path did not survive the update.
        QVERIFY(!again.contains(QFile::encodeName(m_dir.path())));
        QCOMPARE(LinkTest::qpdfCheck(again), 0);
    }

    void linesTheFontCannotHoldAreListedOnce()
    {
        PageMarks::Options options;
        options.headers[0] = QStringLiteral("\u03a9mega");
        options.headers[2] = QStringLiteral("plain\n\u0416 <<page>>");
        options.font = QStringLiteral("Foo Bar");
        const PageMarks::Result result = PageMarks::apply(applyBlankPages(2), {}, options, {});
        // The first line is the same on both pages and is listed once. The other has a page number
        // in it, so it becomes two different lines, in page order. The line "plain" in the same
        // header is not listed, as lines are judged one by one.
        QCOMPARE(result.missing, (QStringList{"\u03a9mega", "\u0416 1", "\u0416 2"}));
        PageMarkTest::Marked marked(result.pdf);
        // Only the plain line is text, and in Helvetica.
        QCOMPARE(QpdfTools::nameValue(marked.resource(0, "/Font", "/QVF_Helvetica").getKey("/BaseFont")),
                 QStringLiteral("/Helvetica"));
        PageMarks::Options stored;
        QVERIFY(PageMarks::readOptions(result.pdf, {}, PageMarks::Header, &stored));
        // The unknown font name is replaced before the settings are stored, so a later update
        // starts from the font that was really used.
        QCOMPARE(stored.font, QStringLiteral("Helvetica"));
        QCOMPARE(LinkTest::qpdfCheck(result.pdf), 0);
    }

    void settingsReadBack()
    {
        // The record asks for pages 2-4 and 7, even ones only. Of the five pages this leaves 2 and
        // 4; page 7 doesn't exist, but that is no error as long as others remain.
        PageMarks::Options options = PageMarkTest::changedOptions();
        options.kind = PageMarks::Header;
        const QByteArray pdf = applied(applyBlankPages(5), options);
        PageMarks::Options read;
        QVERIFY(PageMarks::readOptions(pdf, {}, PageMarks::Header, &read));
        QCOMPARE(PageMarkTest::fields(read), PageMarkTest::fields(options));

        // Settings that are no JSON read as the defaults; without settings
        // the caller's record stays.
        for (const char* settings : {"not json", ""}) {
            const QByteArray changed =
                LinkTest::edited(pdf, [&](QPDF&, std::vector<QPDFObjectHandle>& pages) {
                    // Page index 1 is the first page with a mark and the one whose settings are
                    // read. Page 4 keeps the intact settings, so the result also shows that the
                    // reader doesn't go on to a later mark.
                    for (QPDFObjectHandle item : pages.at(1).getKey("/Contents").getArrayAsVector()) {
                        if (QpdfTools::nameValue(item.getDict().getKey("/QuorvalePageMark")) != "/Header") {
                            continue;
                        }
                        // An empty string in the loop stands for taking the key away altogether.
                        if (*settings) {
                            item.getDict().replaceKey("/QuorvaleMarkSettings",
                                                      QPDFObjectHandle::newString(settings));
                        } else {
                            item.getDict().removeKey("/QuorvaleMarkSettings");
                        }
                    }
                });
            // Starts out different from the defaults in every field, so that falling back to the
            // defaults and leaving the record alone cannot be confused.
            PageMarks::Options record = PageMarkTest::changedOptions();
            QVERIFY(PageMarks::readOptions(changed, {}, PageMarks::Header, &record));
            PageMarks::Options expected = *settings ? PageMarks::Options() : PageMarkTest::changedOptions();
            // The kind comes from the mark that was found, not from its settings, so it is Header
            // in both cases, even over the Bates kind the record came with.
            expected.kind = PageMarks::Header;
            QCOMPARE(PageMarkTest::fields(record), PageMarkTest::fields(expected));
        }

        // No mark of the kind, or no document: false and nothing changed.
        for (const QByteArray& bytes : {pdf, QByteArray("damaged")}) {
            PageMarks::Options untouched;
            untouched.size = 99;
            QVERIFY(!PageMarks::readOptions(bytes, {}, PageMarks::Watermark, &untouched));
            QCOMPARE(untouched.size, 99.0);
            QCOMPARE(untouched.kind, PageMarks::Header);
        }
        QVERIFY(PageMarks::listKinds("damaged", {}).isEmpty());
    }

    void removingMarks()
    {
        PageMarks::Options background;
        background.kind = PageMarks::Background;
        const QByteArray pdf = applied(applied(applyBlankPages(2), applyFooter()), background);
        QString error;
        const QByteArray removed = PageMarks::removeMarks(pdf, {}, PageMarks::Header, &error);
        QVERIFY(error.isEmpty());
        PageMarkTest::Marked marked(removed);
        // The wraps stay as long as another mark remains on the page, here the background.
        QCOMPARE(marked.layout(0), QStringLiteral("wrap background content wrap"));
        QCOMPARE(PageMarks::listKinds(removed, {}), QList<PageMarks::Kind>{PageMarks::Background});

        // Nothing of the kind: no bytes and no error; damage: its text.
        QVERIFY(PageMarks::removeMarks(removed, {}, PageMarks::Header, &error).isEmpty());
        QVERIFY(error.isEmpty());
        QVERIFY(PageMarks::removeMarks("damaged", {}, PageMarks::Header, &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }
};

QUORVALE_TEST(PageMarksApplyTest)
#include "PageMarksApplyTest.moc"

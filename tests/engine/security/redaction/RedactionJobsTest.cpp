/*
 * Builds small PDFs in memory, opens them in a TestEngine, puts them through marking, applying
 * redactions or sanitizing, and then searches bytes, extracted text and rendered pages for what
 * should have gone or stayed. A test takes a fixture, opens it with open(), adds marks or finds
 * them in the fixture as /Redact annotations, applies, and looks at the outcome. Rectangles come
 * in two spaces: view points with y down for marks handed to the engine, page space with y up for
 * marks in the file.
 */
#include "BuildTree.h"
#include "RedactionTestTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestRegistry.h"
#include "save/SafeWrite.h"
#include "text/PageTextBatch.h"
#include "text/PageTextChild.h"
#include "text/PageTextChildren.h"

#include "OpenDocument.h"
#include "PdfEngine.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstdlib>

#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_String.hh>

namespace {

using Rects = QList<QRectF>;

// A page space rectangle of a 612 × 792 page in view points.
QRectF jobsView(double x, double y, double w, double h)
{
    // y is the lower edge, measured from the bottom of the page. For example, y 715 with a height
    // of 17 gives a top of 792 - 715 - 17 = 60 in the view.
    return QRectF(x, 792 - y - h, w, h);
}

// The page keeps its default; a test that marks another page sets it afterwards. Several
// rectangles make one mark and count as one in the report.
Redactor::Mark jobsMark(const Rects& viewRects, const QString& overlayText = {})
{
    Redactor::Mark mark;
    mark.rects = viewRects;
    mark.overlayText = overlayText;
    return mark;
}

std::string jobsJpeg()
{
    // The pipeline writes into this string by reference, so it is complete only after finish().
    std::string jpeg;
    Pl_String out("jpeg", nullptr, jpeg);
    Pl_DCT dct("dct", &out, 8, 8, 3, JCS_RGB);
    // One grey of 64 in all three channels: 8 × 8 pixels of 3 bytes, exactly what the encoder was
    // told to expect.
    const std::string samples(8 * 8 * 3, '\x40');
    dct.write(reinterpret_cast<const unsigned char*>(samples.data()), samples.size());
    dct.finish();
    return jpeg;
}

// One page of everything that redaction takes away: simple text, text in a
// Type 0 font (Identity-H, Unicode through its ToUnicode map), a drawing, a
// JPEG picture and an inline picture, with the words under the marks in the
// document information, a bookmark and a note as well.
TestPdf::Document jobsEverything()
{
    TestPdf::Document document;
    // @n in these texts stands for the object at place n of the list, so inserting an object
    // shifts the references after it, the keys of streamData and the page's resources.
    document.objects = {
        "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 900] /Ascent 900 "
        "/Descent -200 /ItalicAngle 0 /CapHeight 700 /StemV 80 >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor @0 /DW 600 >>",
        "<< >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [@1] "
        "/ToUnicode @2 >>",
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    // Maps each two-byte code to the same Unicode value, so the codes of the Type 0 text can be
    // read back as letters.
    document.streamData[2] =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <FFFF> "
        "<0000> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end";
    document.streamData[4] = QByteArray::fromStdString(jobsJpeg());
    TestPdf::Page page;
    page.resources = QStringLiteral("<< /Font << /F1 @5 /F3 @3 >> /XObject << /Im1 @4 >> >>");
    // The Type 0 string spells CONFID, each letter 600 wide and so 12 points at size 20. The JPEG
    // covers 72 to 152 by 400 to 480 and the inline picture 300 to 340 by 400 to 404. The marks
    // below are placed by these numbers.
    page.content = "BT /F1 12 Tf 72 720 Td (Hello World) Tj ET\n"
                   "BT /F1 12 Tf 72 690 Td (Secret Plan 555-1234) Tj ET\n"
                   "BT /F1 12 Tf 72 660 Td (Keep this line) Tj ET\n"
                   "BT /F3 20 Tf 72 600 Td <0043004F004E004600490044> Tj ET\n"
                   "0 0 1 rg 300 500 40 40 re f\n"
                   "q 80 0 0 80 72 400 cm /Im1 Do Q\n"
                   "q 40 0 0 4 300 400 cm BI /W 10 /H 1 /CS /G /BPC 8 ID INLINEDATA EI Q\n";
    // The number under the marks is repeated in this note, the title and the bookmark, which no
    // mark covers. They can only be cleaned by looking for the words that were removed.
    page.annots = {
        {QStringLiteral("Text"), QRectF(500, 100, 20, 20), 4, QStringLiteral("/Contents (call 555-1234)")}};
    document.pages = {page};
    document.info = {{QStringLiteral("Title"), QStringLiteral("Plan 555-1234")}};
    document.outline = {TestPdf::Bookmark{QStringLiteral("Number 555-1234"), 0}};
    return document;
}

QList<Redactor::Mark> jobsEverythingMarks()
{
    // The first mark takes "World", which starts at 102.67, and leaves "Hello". The second takes a
    // whole line and gets an overlay. The third has four rectangles: all of CONFID, the blue
    // square with room around it, a part of the JPEG and a part of the inline picture.
    return {jobsMark({jobsView(103, 715, 35, 17)}),
            jobsMark({jobsView(70, 686, 230, 16)}, QStringLiteral("REDACTED")),
            jobsMark({jobsView(70, 594, 80, 26), jobsView(295, 495, 50, 50), jobsView(100, 420, 20, 20),
                      jobsView(310, 398, 10, 10)})};
}

// Text drawn in a font the document doesn't have: PDFium measures it as
// Helvetica, the rewriter with its fallback widths, so the two disagree. A
// text posing as an overlay wears the marked content that overlays are drawn
// in; markExtra is added to the mark's dictionary.
QByteArray jobsUnknownFont(bool inForm, bool posingAsOverlay = false, const QString& markExtra = {},
                           int copies = 1)
{
    // The rewriter gives each W 500, so at size 20 ten of them end at 200, short of the mark at
    // 220. As Helvetica a W is 944 wide and the text ends at about 289, well under the mark. The
    // rewrite therefore finds nothing while the check afterwards does.
    TestPdf::Document document;
    QByteArray text = "BT /F9 20 Tf 100 500 Td (WWWWWWWWWW) Tj ET";
    if (posingAsOverlay) {
        text = "/QuorvaleRedaction BMC " + text + " EMC";
    }
    TestPdf::Page page;
    // The form decides how it ends: text directly on the page can still be removed whole, while
    // for text inside a form the check fails.
    if (inForm) {
        document.objects = {"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"};
        document.streamData[0] = text;
        page.resources = QStringLiteral("<< /XObject << /Fm1 @0 >> >>");
        page.content = "q /Fm1 Do Q";
    } else {
        page.content = text;
    }
    page.rawAnnots = {
        QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [220 495 290 520] %1>>").arg(markExtra)};
    // The copies are equal pages, each with its own mark, for tests that need work on several
    // pages.
    document.pages = QList<TestPdf::Page>(copies, page);
    return TestPdf::build(document);
}

// One page of what sanitizing takes away: the document information and XMP,
// a bookmark (the document opens showing the bookmarks), a script run on
// opening, a comment and a link, a thumbnail and private data, text drawn
// invisibly, text and a square below the crop box and a section on a layer
// hidden by default, beside a visible line.
QByteArray jobsHiddenEverything()
{
    TestPdf::Document document;
    // Object 0 is the XMP, object 1 the script and object 2 the layer; the catalog and the page's
    // /Properties refer to them by these places.
    document.objects = {
        QStringLiteral("<< /Type /Metadata /Subtype /XML >>stream\n<x:xmpmeta>Secret XMP</x:xmpmeta>"),
        QStringLiteral("<< /S /JavaScript /JS (app.alert\\(1\\)) >>"),
        QStringLiteral("<< /Type /OCG /Name (Draft) >>")};
    // The layer is listed under /OFF in the default configuration, which is what makes it hidden
    // when the document opens.
    document.extraCatalog =
        QStringLiteral("<< /Metadata @0 /OpenAction @1 /PageMode /UseOutlines "
                       "/OCProperties << /OCGs [@2] /D << /OFF [@2] /Order [@2] >> >> >>");
    document.info = {{QStringLiteral("Title"), QStringLiteral("Secret title")}};
    document.outline = {TestPdf::Bookmark{QStringLiteral("Chapter one"), 0}};
    TestPdf::Page page;
    page.lines = {QStringLiteral("Visible line")};
    page.resources = QStringLiteral("<< /Properties << /L0 @2 >> >>");
    // Mode 3 neither fills nor strokes. The words at a height of 100 and the square at 50 lie
    // below the crop box set further down, which begins at 300; the layer's words at 500 lie
    // inside it and are hidden by the layer.
    page.content = "BT /F1 12 Tf 3 Tr 72 600 Td (Invisible words) Tj ET\n"
                   "BT /F1 12 Tf 72 100 Td (Cropped words) Tj ET\n"
                   "0 0 1 rg 400 50 20 20 re f\n"
                   "/OC /L0 BDC BT /F1 12 Tf 72 500 Td (Layer words) Tj ET EMC\n";
    page.annots = {
        {QStringLiteral("Square"), QRectF(300, 400, 50, 50), 4, QStringLiteral("/Contents (Secret note)")}};
    page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /A << /S /URI "
                                     "/URI (http://secret.example) >> >>")};
    document.pages = {page};
    // The thumbnail, the private data and the crop box are added by editing the built file. The
    // thumbnail is one grey pixel, for which the single byte "A" is all the data.
    return LinkTest::edited(TestPdf::build(document), [](QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
        QPDFObjectHandle thumb = QPDFObjectHandle::newStream(&qpdf, std::string("A"));
        thumb.replaceDict(
            QPDFObjectHandle::parse("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
        pages.at(0).replaceKey("/Thumb", thumb);
        pages.at(0).replaceKey(
            "/PieceInfo",
            QPDFObjectHandle::parse("<< /Editor << /Private (Secret private) /LastModified (D:2024) >> >>"));
        pages.at(0).replaceKey("/CropBox", QPDFObjectHandle::parse("[0 300 612 792]"));
    });
}

// The two marks of the drawing fixture, without fill: the first over the
// middle of a line from (100, 600) to (400, 600), the second over the right
// part of a polygon.
const Rects jobsDrawingMarks{QRectF(200, 560, 100, 80), QRectF(300, 280, 150, 140)};

// A Letter page with one red drawing, a blue dashed rectangle round the margin
// and the two marks; objects and their stream data as TestPdf takes them.
QByteArray jobsDrawing(const QByteArray& drawing, const QString& resources = {},
                       const QStringList& objects = {}, const QMap<int, QByteArray>& streams = {})
{
    TestPdf::Document document;
    document.objects = objects;
    document.streamData = streams;
    TestPdf::Page page;
    page.resources = resources;
    // The blue rectangle runs 36 points inside the page's edge, away from both marks. It isn't
    // reddish, and a shift of its dashes or colour would show up among the pixels outside the
    // marks.
    page.content = "q 0 0 1 RG 1 w [6 3] 0 d 36 36 540 720 re S Q\n" + drawing + "\n";
    // In page space top() is the smaller y, so left, top, right, bottom gives the lower left and
    // upper right corner that /Rect wants. The empty /IC leaves the mark without a fill, so what
    // remains of a drawing under it isn't painted over.
    for (const QRectF& mark : jobsDrawingMarks) {
        page.rawAnnots.append(QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [%1 %2 %3 %4] /IC [] >>")
                                  .arg(mark.left())
                                  .arg(mark.top())
                                  .arg(mark.right())
                                  .arg(mark.bottom()));
    }
    document.pages = {page};
    return TestPdf::build(document);
}

// Pixels for each point of the page; jobsPixels() and the renders have to use the same value.
constexpr double jobsScale = 2.0;

// The page rectangle (page space) as pixels of a render at jobsScale.
QRect jobsPixels(const QRectF& rect, const QSizeF& page = {612, 792})
{
    // In page space bottom() is the upper edge, so it gives the picture's top row: the first
    // drawing mark becomes 400, (792 - 640) × 2 = 304, 200 by 160 pixels. Parts of pixels are
    // rounded outwards.
    return QRectF(rect.left() * jobsScale, (page.height() - rect.bottom()) * jobsScale,
                  rect.width() * jobsScale, rect.height() * jobsScale)
        .toAlignedRect();
}

// A pixel that shows something of a red drawing.
bool jobsReddish(QRgb pixel)
{
    // Red has to be more than 40 above both other channels, so white, greys and the blue frame
    // don't count, while a half-smoothed red edge does.
    return qRed(pixel) - qGreen(pixel) > 40 && qRed(pixel) - qBlue(pixel) > 40;
}

// The reddish pixels inside the rectangle, shrunk by one pixel for the
// smoothing at its edge.
int jobsReddishInside(const QImage& image, const QRect& rect)
{
    int count = 0;
    // The intersection keeps pixel() inside the picture. QRect's bottom() and right() are the last
    // row and column themselves, hence the <= in the loops.
    const QRect inner = rect.adjusted(1, 1, -1, -1).intersected(image.rect());
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            count += jobsReddish(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Pixels outside every one of the rectangles that differ between the two
// pictures by more than tolerance in a channel.
int jobsChangedOutside(const QImage& a, const QImage& b, const QList<QRect>& rects, int tolerance)
{
    int count = 0;
    // Only the area both pictures share is compared, so a difference in size isn't reported.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); })) {
                continue;
            }
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// The names the page's resources hold under category.
QStringList jobsResourceNames(const QByteArray& pdf, int page, const char* category)
{
    QStringList names;
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so the bytes must outlive the QPDF object;
    // here the caller's array does.
    qpdf.processMemoryFile("redacted", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle dict = qpdf.getAllPages().at(size_t(page));
    QPDFObjectHandle resources = dict.getKey("/Resources");
    // Only a /Resources entry in the page's own dictionary is seen, not an inherited one. If it or
    // the category isn't there, the list is empty.
    QPDFObjectHandle entries = resources.isDictionary() ? resources.getKey(category) : QPDFObjectHandle();
    if (entries.isInitialized() && entries.isDictionary()) {
        for (const std::string& key : entries.getKeys()) {
            names.append(QString::fromStdString(key));
        }
    }
    return names;
}

// A tiling pattern whose cell (cell x 60 points) shows text; object 0 is its
// font, object 1 the pattern, drawn with its cell's origin at origin.
QStringList jobsPatternObjects(const QSizeF& cell, const QPointF& origin)
{
    // Each arg() fills every place with the lowest number left, so the width goes into both /BBox
    // and /XStep. The steps equal the cell, which makes the cells meet without a gap. The
    // pattern's stream data is set by the caller under key 1.
    return {
        QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
        QStringLiteral("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 %1 %2] "
                       "/XStep %1 /YStep %2 /Matrix [1 0 0 1 %3 %4] /Resources << /Font << /F1 @0 >> >> >>")
            .arg(cell.width())
            .arg(cell.height())
            .arg(origin.x())
            .arg(origin.y())};
}

// The engine's check after applying, reachable from the tests.
struct JobsCheck : RedactionJobs
{
    using RedactionJobs::checkRedacted;
    using RedactionJobs::PageMarks;
};

// The space in front of the text keeps a longer word that merely ends the same way from counting,
// and whatever the log writes before the message doesn't matter.
int jobsLinesSaying(const QString& log, const QString& text)
{
    int count = 0;
    for (const QString& line : LinkTest::logLines(log)) {
        count += line.endsWith(QLatin1Char(' ') + text) ? 1 : 0;
    }
    return count;
}
} // namespace

// Each test starts engines of its own, so snapshots and text counters begin fresh; only the folder
// for saved files is shared, and the tests save under different names in it.
class RedactionJobsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    int open(TestEngine& engine, const QByteArray& pdf, const QByteArray& password = {})
    {
        const int id = engine.openFixture(m_dir, pdf, password);
        // Id 0 means that opening failed. QVERIFY can't be used in a function that returns a
        // value, so the program is stopped instead of letting a test go on with no document.
        if (id == 0) {
            qFatal("fixture did not open");
        }
        return id;
    }

private slots:
    void marksAreWrittenInPageSpace_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("view");
        QTest::addColumn<QRectF>("page");
        // The top at 72 with a height of 20 ends 92 below the page's upper edge, so the lower edge
        // is at 792 - 92 = 700.
        QTest::newRow("upright") << 0 << QRectF(72, 72, 100, 20) << QRectF(72, 700, 100, 20);
        // On a page turned by 90 degrees the view's x runs along the page's y and the other way
        // round. The rectangle at (100, 50), 20 by 10, becomes (50, 100), 10 by 20.
        QTest::newRow("turned a quarter") << 90 << QRectF(100, 50, 20, 10) << QRectF(50, 100, 10, 20);
    }
    void marksAreWrittenInPageSpace()
    {
        QFETCH(int, rotate);
        QFETCH(QRectF, view);
        QFETCH(QRectF, page);
        TestPdf::Page fixture;
        fixture.rotate = rotate;
        TestEngine engine;
        const int id = open(engine, TestPdf::build({fixture, fixture}));
        Redactor::Mark mark = jobsMark({view});
        mark.page = 1;
        Redactor::Mark offPage = mark;
        // The document has pages 0 and 1 only. The mark for page 2 has to be left out without
        // failing the call, which is why one name comes back for two marks.
        offPage.page = 2;
        const PdfEngine::EditResult result = engine.addRedactMarks(id, {mark, offPage});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.names.size(), 1);
        QVERIFY(result.names.at(0).startsWith(QStringLiteral("quorvale-redact-")));
        QVERIFY(result.undoToken > 0);
        // Both pages are reported, although only the second one got a mark.
        QCOMPARE(result.changedPages, (QList<int>{0, 1}));
        const QList<Redactor::Mark> marks = Redactor::readMarks(engine.bytes(id), {});
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.at(0).page, 1);
        QCOMPARE(marks.at(0).name, result.names.at(0));
        QCOMPARE(marks.at(0).rects, Rects{page});

        // The token from the edit leads back to the document without the mark.
        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QVERIFY(Redactor::readMarks(engine.bytes(id), {}).isEmpty());
        // No document was opened under this id, so the call must fail instead of marking another
        // one.
        QVERIFY(!engine.addRedactMarks(id + 1, {mark}).ok);
    }

    // A mark on a counted page that doesn't load can't be put in page space:
    // the addition is refused with why, not written where it would cover
    // something else.
    void marksOnAPageThatDoesntLoadAreRefused()
    {
        TestEngine engine;
        // The root of the page tree says it has one page, but its only kid is an empty /Pages
        // node. Page 0 is therefore counted and can't be loaded. The message counts pages from 1.
        const int id = open(engine, TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                          "<< /Type /Pages /Kids [] /Count 0 >>"}));
        const PdfEngine::EditResult result = engine.addRedactMarks(id, {jobsMark({QRectF(72, 72, 100, 20)})});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("Page 1 couldn't be loaded."));
    }

    void nothingRedactedCanBeFoundInTheSavedFile()
    {
        const QByteArray fixture = TestPdf::build(jobsEverything());
        // First makes sure that the words can be found with the same helpers in the untouched
        // file; otherwise their absence later on would prove nothing.
        const QString before = RedactTest::pdfText(fixture);
        for (const char* shown : {"World", "Secret Plan 555-1234", "CONFID", "Keep this line"}) {
            QVERIFY2(before.contains(QLatin1String(shown)), shown);
        }
        QVERIFY(RedactTest::plainBytes(fixture).contains("INLINEDATA"));

        TestEngine engine;
        const int id = open(engine, fixture);
        QVERIFY(engine.addRedactMarks(id, jobsEverythingMarks()).ok);
        Redactor::Report report;
        // No words are passed, so what is scrubbed from the title, the bookmark and the note comes
        // from the text under the marks alone.
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.undoToken > 0);
        QCOMPARE(result.changedPages, QList<int>{0});
        QCOMPARE(report.marks, 3);
        QCOMPARE(report.pages, 1);
        // 5 for "World", 20 for "Secret Plan 555-1234" with its spaces, and 6 for CONFID.
        QCOMPARE(report.glyphs, 31);
        QCOMPARE(report.shapes, 1);
        QCOMPARE(report.images, 1);
        QCOMPARE(report.inlineImages, 1);
        // The mark covers only a 20 by 20 part of the JPEG, so the picture is changed and kept,
        // not removed. The inline picture is counted apart because it goes whole.
        QCOMPARE(report.imagesRemoved, 0);
        QCOMPARE(report.scrubbed, 3); // the title, the bookmark and the note
        QVERIFY(report.notes.isEmpty());

        const QString path = m_dir.filePath(QStringLiteral("redacted.pdf"));
        QVERIFY(engine.save(id, path, true).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        const QString text = RedactTest::pdfText(saved);
        for (const char* gone : {"World", "Secret", "555-1234", "CONFID"}) {
            QVERIFY2(!text.contains(QLatin1String(gone)), gone);
        }
        QVERIFY(text.contains(QStringLiteral("Keep this line")));
        QVERIFY(text.contains(QStringLiteral("REDACTED")));
        const QByteArray plain = RedactTest::plainBytes(saved);
        QVERIFY(!plain.isEmpty());
        // Looks through the file's bytes and not only its text: operators and picture data never
        // show up as text. /DCTDecode must be gone because the picture with the marked part
        // painted out is no longer stored as the old JPEG.
        for (const char* gone :
             {"World", "Secret", "555-1234", "INLINEDATA", "300 500 40 40 re", "/DCTDecode"}) {
            QVERIFY2(!plain.contains(gone), gone);
        }
        // Stands where the words were in the title, the bookmark and the note.
        QVERIFY(plain.contains("[redacted]"));
        // The changed picture is drawn under a new name.
        QVERIFY(plain.contains("/QvRdx1 Do"));
        QCOMPARE(LinkTest::qpdfCheck(saved), 0);

        // Undoing brings back the document with its three marks, not yet applied.
        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(Redactor::readMarks(engine.bytes(id), {}).size(), 3);
    }

    // A page whose content ends in a string left open: marked whole and
    // redacted, the saved file holds nothing of the string.
    void anUnclosedStringLeavesTheSavedFile()
    {
        TestPdf::Page page;
        // The second string has no closing parenthesis, so the parser finds no whole instruction
        // that shows it and no glyph to measure.
        page.content = "BT /F1 12 Tf 72 700 Td (Visible words) Tj ET BT /F1 12 Tf 72 550 Td (Unclosed secret";
        TestEngine engine;
        const int id = open(engine, TestPdf::build({page}));
        QVERIFY(engine.addRedactMarks(id, {jobsMark({QRectF(0, 0, 612, 792)})}).ok);
        const PdfEngine::EditResult applied = engine.applyRedactions(id, {});
        QVERIFY2(applied.ok, qPrintable(applied.message));
        const QString path = m_dir.filePath(QStringLiteral("unclosed.pdf"));
        QVERIFY(engine.save(id, path, false).ok);
        // Searches the bytes of the file, as text extraction might not show an unfinished string
        // at all.
        const QByteArray plain = RedactTest::plainBytes(SafeWrite::readWhole(path));
        QVERIFY(!plain.isEmpty());
        QVERIFY(!plain.contains("Unclosed secret"));
        QVERIFY(!plain.contains("Visible words"));
    }

    void drawingsLeaveNothingInsideTheMarks_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        // Half the line width in points, and 0 for a fill.
        QTest::addColumn<double>("reach"); // how far the drawing's stroke reaches from its line
        QTest::addColumn<int>("shapes");
        QTest::addColumn<int>("groups");

        QTest::newRow("stroke") << jobsDrawing("1 0 0 RG 2 w 100 600 m 400 600 l S") << 1.0 << 1 << 0;
        // The curve passes through the first mark only; the second one begins far below it.
        QTest::newRow("curve") << jobsDrawing("1 0 0 RG 2 w 100 520 m 200 700 300 500 400 660 c S") << 1.0
                               << 1 << 0;
        QTest::newRow("dashed stroke")
            << jobsDrawing("1 0 0 RG 2 w [12 6] 3 d 100 600 m 400 600 l S") << 1.0 << 1 << 0;
        // This polygon lies below the first mark and reaches into the second one, from x = 300 to
        // 400.
        QTest::newRow("filled polygon")
            << jobsDrawing("1 0 0 rg 100 300 m 400 320 l 380 400 l 120 390 l h f") << 0.0 << 1 << 0;
        // A fill and a stroke by one operator count as one shape, though they are handled
        // separately. The stroke is 3 wide and so reaches 1.5 from its line.
        QTest::newRow("fill and stroke")
            << jobsDrawing("1 0 0 rg 0.9 0 0 RG 3 w 100 580 300 40 re B") << 1.5 << 1 << 0;
        // A shading paints all of the current clip, here 100 to 400 by 570 to 630, across the
        // first mark.
        QTest::newRow("sh shading")
            << jobsDrawing(
                   "q 100 570 300 60 re W n /Sh1 sh Q", QStringLiteral("<< /Shading << /Sh1 @0 >> >>"),
                   {QStringLiteral("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 400 0] "
                                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0.8 0 0] "
                                   "/N 1 >> >>")})
            << 0.0 << 1 << 0;
        // The line is in the form's stream, so the form is copied and counted as a group next to
        // the one shape.
        QTest::newRow("stroke inside a form XObject")
            << jobsDrawing("q /Fm1 Do Q", QStringLiteral("<< /XObject << /Fm1 @0 >> >>"),
                           {QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>")},
                           {{0, "1 0 0 RG 2 w 100 600 m 400 600 l S"}})
            << 1.0 << 1 << 1;
        // The fill's own rectangle is the whole page; the clip from 150 to 350 is what limits it,
        // and it must still do so after the redaction.
        QTest::newRow("fill through a W n clip across the mark")
            << jobsDrawing("q 150 570 200 60 re W n 1 0 0 rg 0 0 612 792 re f Q") << 0.0 << 1 << 0;
    }
    void drawingsLeaveNothingInsideTheMarks()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(double, reach);
        QFETCH(int, shapes);
        QFETCH(int, groups);
        TestEngine engine;
        const int id = open(engine, fixture);
        // The picture before must show red under at least one mark, or the count of 0 afterwards
        // would hold without any work done.
        const QImage before = engine.renderForPrint(id, 0, jobsScale, false, false, false, false);
        QVERIFY(std::any_of(jobsDrawingMarks.begin(), jobsDrawingMarks.end(),
                            [&](const QRectF& m) { return jobsReddishInside(before, jobsPixels(m)) > 0; }));

        Redactor::Report report;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(report.shapes, shapes);
        QCOMPARE(report.groups, groups);

        const QImage after = engine.renderForPrint(id, 0, jobsScale, false, false, false, false);
        QList<QRect> near;
        // Each mark is checked for red left inside, and its surroundings are noted as the area
        // where pixels may differ.
        for (const QRectF& mark : jobsDrawingMarks) {
            QCOMPARE(jobsReddishInside(after, jobsPixels(mark)), 0);
            // What changes next to a mark: the cut ends, half the line width
            // off, and the pixel that smooths them.
            const double off = reach + 1.0 / jobsScale;
            near.append(jobsPixels(mark.adjusted(-off, -off, off, off)).adjusted(-1, -1, 1, 1));
        }
        // The parts of a cut curve are exact pieces of it, which the renderer
        // smooths a shade differently from the whole.
        QCOMPARE(jobsChangedOutside(before, after, near, 24), 0);
        QCOMPARE(LinkTest::qpdfCheck(engine.bytes(id)), 0);
    }

    void patternsUnderMarksLeaveTheFile()
    {
        // (a) A small cell's text fills a rectangle wholly under the first
        // mark; a shading is drawn only there too.
        TestPdf::Document small;
        // Cells of 20 by 20 from the page's origin. The shading is appended as object 2, behind
        // the font and the pattern.
        small.objects = jobsPatternObjects({20, 20}, {0, 0});
        small.objects << QStringLiteral(
            "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
            "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
        small.streamData[1] = "BT /F1 3 Tf 0 8 Td (PATTERNSECRET) Tj ET";
        TestPdf::Page marked;
        marked.resources = QStringLiteral("<< /Pattern << /P1 @1 >> /Shading << /Sh9 @2 >> >>");
        // The filled square, 210 to 250 by 570 to 610, and the shading's clip both lie inside the
        // mark, so neither is drawn anywhere else on the page.
        marked.content = "/Pattern cs /P1 scn 210 570 40 40 re f q 260 570 20 20 re W n /Sh9 sh Q";
        marked.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [200 560 300 640] /IC [] >>")};
        small.pages = {marked};

        // (b) One cell as large as the rectangle it fills: the secret under
        // the mark, a word beside it.
        TestPdf::Document large;
        // The cell starts at (100, 570), just like the rectangle, so its content is seen exactly
        // once.
        large.objects = jobsPatternObjects({300, 60}, {100, 570});
        // The secret starts at 100 + 105 = 205 and at size 10 is about 87 wide, so it ends near
        // 292, under the mark from 200 to 300. The other word starts at 315 and the blue square
        // ends at 145, both outside.
        large.streamData[1] =
            "BT /F1 10 Tf 105 25 Td (PATTERNSECRET) Tj ET BT /F1 10 Tf 215 25 Td (PATTERNKEEP) Tj "
            "ET 0 0 1 rg 5 5 40 50 re f";
        marked.resources = QStringLiteral("<< /Pattern << /P1 @1 >> >>");
        marked.content = "/Pattern cs /P1 scn 100 570 300 60 re f";
        large.pages = {marked};

        // Both fixtures must lose the secret from the file's bytes, not merely from sight, and
        // differ in what is left of the pattern.
        for (const TestPdf::Document* document : {&small, &large}) {
            const QByteArray fixture = TestPdf::build(*document);
            QVERIFY(RedactTest::plainBytes(fixture).contains("PATTERNSECRET"));
            TestEngine engine;
            const int id = open(engine, fixture);
            const QImage before = engine.renderForPrint(id, 0, jobsScale, false, false, false, false);
            Redactor::Report report;
            const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
            QVERIFY2(result.ok, qPrintable(result.message));
            const QByteArray saved = engine.bytes(id);
            const QByteArray plain = RedactTest::plainBytes(saved);
            QVERIFY(!plain.isEmpty());
            QVERIFY(!plain.contains("PATTERNSECRET"));
            QCOMPARE(LinkTest::qpdfCheck(saved), 0);
            // Whatever the page's resources still hold, its content names.
            QPDF qpdf;
            qpdf.setSuppressWarnings(true);
            qpdf.processMemoryFile("redacted", saved.constData(), size_t(saved.size()));
            const std::string content = Redactor::pageContent(QPDFPageObjectHelper(qpdf.getAllPages().at(0)));
            for (const char* category : {"/Pattern", "/Shading"}) {
                for (const QString& name : jobsResourceNames(saved, 0, category)) {
                    // The space behind the name keeps /P1 from being found in a longer name such
                    // as /P10.
                    QVERIFY2(content.find(name.toStdString() + " ") != std::string::npos, qPrintable(name));
                }
            }
            const QImage after = engine.renderForPrint(id, 0, jobsScale, false, false, false, false);
            // Two pixels around the mark are left out for the smoothing at the edges of the cut.
            const QRect mark = jobsPixels(QRectF(200, 560, 100, 80)).adjusted(-2, -2, 2, 2);
            QCOMPARE(jobsChangedOutside(before, after, {mark}, 24), 0);
            if (document == &large) {
                // The rectangle reaches beyond the mark, so the pattern has to stay with only its
                // covered text removed. This counts as a group, and the page still uses the name
                // /P1.
                QVERIFY(plain.contains("PATTERNKEEP"));
                QCOMPARE(report.groups, 1);
                QCOMPARE(jobsResourceNames(saved, 0, "/Pattern"), QStringList{QStringLiteral("/P1")});
            } else {
                // The fill and the shading were wholly covered. With both gone no instruction
                // names the resources, and they have to leave the dictionaries, or the secret
                // would stay in the file.
                QCOMPARE(report.shapes, 2);
                QVERIFY(jobsResourceNames(saved, 0, "/Pattern").isEmpty());
                QVERIFY(jobsResourceNames(saved, 0, "/Shading").isEmpty());
            }
        }
    }

    // Two pages draw the same pattern object and only the first has a mark. The pattern therefore
    // can't be changed in place: the second page has to keep its secret and look the same to the
    // pixel.
    void aPatternAnUnmarkedPageUsesStaysThere()
    {
        TestPdf::Document document;
        document.objects = jobsPatternObjects({300, 60}, {100, 570});
        document.streamData[1] = "BT /F1 10 Tf 105 25 Td (PATTERNSECRET) Tj ET BT /F1 10 Tf 215 25 Td "
                                 "(PATTERNKEEP) Tj ET";
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /Pattern << /P1 @1 >> >>");
        page.content = "/Pattern cs /P1 scn 100 570 300 60 re f";
        TestPdf::Page marked = page;
        marked.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [200 560 300 640] /IC [] >>")};
        document.pages = {marked, page};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        const QImage before = engine.renderForPrint(id, 1, jobsScale, false, false, false, false);
        QVERIFY(engine.applyRedactions(id, {}).ok);
        QCOMPARE(engine.renderForPrint(id, 1, jobsScale, false, false, false, false), before);
    }

    void applyingBuildsEachPageTextOncePerVersion_data()
    {
        QTest::addColumn<bool>("readFirst"); // find-and-redact read every page before
        QTest::addColumn<int>("builtByApplying");
        // The words under the marks are read with the glyph boxes, which the
        // kept text has not: applying builds none of it, cold or not.
        QTest::newRow("after find-and-redact") << true << 0;
        QTest::newRow("cold") << false << 0;
    }
    void applyingBuildsEachPageTextOncePerVersion()
    {
        QFETCH(bool, readFirst);
        QFETCH(int, builtByApplying);
        // Three pages: the first and the last are marked, the middle one holds the same word but
        // no mark, so its text has to stay as it is.
        QList<TestPdf::Page> pages(3);
        pages[0].lines = {QStringLiteral("Secret one"), QStringLiteral("Open one")};
        pages[1].lines = {QStringLiteral("Unmarked Secret")};
        pages[2].lines = {QStringLiteral("Secret three")};
        pages[0].rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [60 700 200 740] >>")};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(pages));
        // The texts read beforehand are kept for the comparison at the end.
        QList<PageTextPtr> before;
        if (readFirst) {
            for (int page = 0; page < 3; ++page) {
                before.append(engine.pageText(id, page));
            }
        }
        // Marking leaves the pages' content, and so their text, as it was.
        QVERIFY(engine.addRedactMarks(id, {jobsMark({jobsView(60, 700, 140, 40)})}).ok);
        Redactor::Mark third = jobsMark({jobsView(60, 700, 140, 40)});
        third.page = 2;
        QVERIFY(engine.addRedactMarks(id, {third}).ok);
        // A miss is a text that had to be built. The number taken here leaves out what reading and
        // marking have caused, so the difference below belongs to applying alone.
        const quint64 misses = engine.pageTextStats().misses;

        QVERIFY(engine.applyRedactions(id, {}).ok);
        QCOMPARE(engine.pageTextStats().misses - misses, quint64(builtByApplying));
        // The marked pages' text comes from the check, as the document now
        // reads; the unmarked page's is the one read before.
        const quint64 checked = engine.pageTextStats().misses;
        // A second engine opens the finished bytes and reads them without any earlier state. Its
        // codes and boxes show what the first engine's kept text should be; text from before the
        // redaction would differ.
        TestEngine reader;
        const int copy = open(reader, engine.bytes(id));
        for (int page : {0, 2}) {
            const PageTextPtr text = engine.pageText(id, page);
            const PageTextPtr fresh = reader.pageText(copy, page);
            QCOMPARE(text->codes, fresh->codes);
            QCOMPARE(text->boxes, fresh->boxes);
            QCOMPARE(text->glyphBoxes, fresh->glyphBoxes);
            QVERIFY(!QString::fromUcs4(reinterpret_cast<const char32_t*>(text->codes.constData()),
                                       text->codes.size())
                         .contains(QStringLiteral("Secret")));
        }
        // Reading both marked pages must not have built anything, so their texts were in place as
        // soon as applying was done.
        QCOMPARE(engine.pageTextStats().misses, checked);
        if (readFirst) {
            QCOMPARE(engine.pageText(id, 1), before.at(1));
        }
    }

    // Without marks, or with marks that can't be read, nothing changes and
    // the answer says which: unreadable marks are no answer to whether there
    // are any.
    void withoutReadableMarksNothingChanges_data()
    {
        QTest::addColumn<bool>("spoilt");
        QTest::addColumn<QString>("message");
        QTest::newRow("no marks") << false << QStringLiteral("There are no redaction marks to apply.");
        // The broken tree must not lead to the answer that there are no marks, since the user
        // would take the file for one without any.
        QTest::newRow("a page tree another program made lead back to itself")
            << true << QStringLiteral("its redaction marks couldn't be read");
    }
    void withoutReadableMarksNothingChanges()
    {
        QFETCH(bool, spoilt);
        QFETCH(QString, message);
        TestEngine engine;
        int id = 0;
        if (spoilt) {
            // One page with one mark; the update appended to its file makes
            // the page tree list itself beside the page.
            const QByteArray pdf = TestPdf::fromObjects({
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Redact /Rect [10 10 50 50] >>",
            });
            id = open(engine, TestPdf::withUpdate(pdf, {{2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>"}}));
        } else {
            id = open(engine, TestPdf::pages(1));
        }
        QVERIFY(id != 0);
        // A word is passed as well: without readable marks it must not be scrubbed from the
        // document on its own.
        const PdfEngine::EditResult result = engine.applyRedactions(id, {QStringLiteral("word")});
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(message), qPrintable(result.message));
        QCOMPARE(result.undoToken, 0);
        // A snapshot left behind would offer an undo step for an edit that never happened.
        QCOMPARE(engine.snapshotCount(id), 0);
        // An unknown document gives an empty message.
        QCOMPARE(engine.applyRedactions(id + 1, {}).message, QString());
    }

    void aFailedCheckChangesNothing()
    {
        TestEngine engine;
        // The text is inside a form and measured too narrow by the rewrite, so it is still under
        // the mark when the pages are checked.
        const int id = open(engine, jobsUnknownFont(true));
        const QByteArray before = engine.content(id);
        // Other tests may have written the same line to this log, so only the increase counts.
        const int logged =
            jobsLinesSaying(QStringLiteral("protect.log"), QStringLiteral("redaction check failed"));
        Redactor::Report report;
        // A value no real report has. It must still be there afterwards, as a failed run doesn't
        // fill in the report.
        report.marks = -1;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY(!result.ok);
        QCOMPARE(result.message,
                 QStringLiteral("Quorvale couldn't confirm that all the text under the marks was "
                                "removed, so nothing was changed. Please report this file."));
        // Exactly one line is added for the failure.
        QCOMPARE(jobsLinesSaying(QStringLiteral("protect.log"), QStringLiteral("redaction check failed")),
                 logged + 1);
        QCOMPARE(engine.content(id), before);
        QCOMPARE(engine.snapshotCount(id), 0);
        QCOMPARE(report.marks, -1);
    }

    void theCheckPassesOnlyPagesItCouldRead_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("passed");
        QTest::newRow("a page that loads") << 0 << true;
        // The document has page 0 only. A page that can't be loaded gives no text, which must not
        // be taken for a page with nothing left under its marks.
        QTest::newRow("a page that doesn't load") << 1 << false;
    }
    void theCheckPassesOnlyPagesItCouldRead()
    {
        QFETCH(int, page);
        QFETCH(bool, passed);
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(1));
        const JobsCheck::PageMarks marks{{page, {QRectF(0, 0, 612, 792)}}};
        // The check works on the engine's own document handle, so it is called through onEngine()
        // and only its result is brought out.
        QCOMPARE(engine.onEngine<bool>([&] {
            return JobsCheck::checkRedacted(engine.findDocument(id)->doc, marks, {}).passed;
        }),
                 passed);
    }

    void textTheRewriteMissedIsRemovedWhole_data()
    {
        QTest::addColumn<bool>("posingAsOverlay");
        QTest::addColumn<QString>("overlayText");
        QTest::newRow("plain text") << false << QString();
        // The marked content that overlays are drawn in must not be enough to spare a text, or any
        // file could keep words under a mark by using that name.
        QTest::newRow("text posing as an overlay") << true << QString();
        // Here a real overlay of the same kind is on the page as well: it has to stay while the
        // posing text goes.
        QTest::newRow("text posing as an overlay under a real one") << true << QStringLiteral("REDACTED");
    }
    void textTheRewriteMissedIsRemovedWhole()
    {
        QFETCH(bool, posingAsOverlay);
        QFETCH(QString, overlayText);
        const QString extra =
            overlayText.isEmpty() ? QString() : QStringLiteral("/OverlayText (%1) ").arg(overlayText);
        const QByteArray fixture = jobsUnknownFont(false, posingAsOverlay, extra);
        // Shows that the search for the letters works on this fixture before it is used to prove
        // that they are gone.
        QVERIFY(RedactTest::everyStream(fixture).contains("WWWW"));
        TestEngine engine;
        const int id = open(engine, fixture);
        Redactor::Report report;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        // The Ws are one text object and can't be cut glyph by glyph, since the widths are in
        // doubt. All of it goes, also what lay beside the mark, and the note tells the user so.
        QCOMPARE(report.notes,
                 QStringList{QStringLiteral("1 piece of text in an unusual font was removed whole "
                                            "(with the words next to them).")});
        const QString path = m_dir.filePath(QStringLiteral("whole.pdf"));
        QVERIFY(engine.save(id, path, false).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        const QString shown = RedactTest::pdfText(saved);
        QVERIFY(!shown.contains(QLatin1Char('W')));
        // The overlay text is expected only when the mark asked for one.
        QCOMPARE(shown.contains(QStringLiteral("REDACTED")), !overlayText.isEmpty());
        // PDFium keeps the text's old stream as an orphan; it must not reach the file.
        QVERIFY(!RedactTest::everyStream(saved).contains("WWWW"));
    }

    void aRedactedDocumentIsSavedWhole()
    {
        TestPdf::Document document;
        TestPdf::Page page;
        page.lines = {QStringLiteral("Secret")};
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [60 700 200 740] >>")};
        document.pages = {page};
        // The content stays readable in the file, so a plain search of the bytes finds the word.
        document.compressStreams = false;
        const QByteArray original = TestPdf::build(document);
        QVERIFY(original.contains("(Secret)"));
        TestEngine engine;
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("own.pdf")), original);
        const int id = engine.open(path, {}).docId;
        QVERIFY(id != 0);
        QVERIFY(engine.applyRedactions(id, {}).ok);
        // Saves over the file it was opened from, the case in which an update could be appended to
        // the old bytes.
        QVERIFY(engine.save(id, path, true).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        // A file with an appended update would still begin with the original bytes, word included.
        // The last 64 of them are left out of the comparison.
        QVERIFY(!saved.startsWith(original.left(original.size() - 64)));
        QVERIFY(!saved.contains("Secret"));
    }

    void sanitizingRemovesWhatThePagesDontShow()
    {
        // The two actions are the script run on opening and the link. The 28 characters are
        // "Invisible words" (15) and "Cropped words" (13). The words on the hidden layer aren't
        // among them, as they go with their layer as one part.
        const QStringList lines{
            QStringLiteral("Metadata: document information and XMP (2 places)"),
            QStringLiteral("Bookmarks"),
            QStringLiteral("Comments and markup: 1"),
            QStringLiteral("Links, actions and JavaScript: 2"),
            QStringLiteral("Page thumbnails: 1"),
            QStringLiteral("Private application data (PieceInfo): 1"),
            QStringLiteral("Hidden or cropped-away text: 28 characters"),
            QStringLiteral("Cropped-away drawings: 1 shape"),
            QStringLiteral("Content on hidden layers: 1 part"),
            QStringLiteral("Hidden layers: 1"),
            QStringLiteral("Earlier versions of the document and unused objects (the file is "
                           "written anew)")};
        const QByteArray fixture = jobsHiddenEverything();
        const QByteArray before = RedactTest::plainBytes(fixture);
        for (const char* shown : {"/OpenAction", "/Thumb", "Invisible words", "Layer words", "Secret"}) {
            QVERIFY2(before.contains(shown), shown);
        }
        TestEngine engine;
        const int id = open(engine, fixture);
        // The survey only tells what would go. Sanitizing reports the same lines afterwards, so
        // both must count alike.
        QCOMPARE(engine.sanitizeSurvey(id).lines, lines);
        QVERIFY(engine.sanitizeSurvey(id + 1).lines.isEmpty());

        Redactor::SanitizeReport report;
        // Lines already in the report must be replaced, not added to.
        report.lines = QStringList{QStringLiteral("stale")};
        const PdfEngine::EditResult result = engine.sanitize(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(report.lines, lines);
        QVERIFY(result.undoToken > 0);

        const QString path = m_dir.filePath(QStringLiteral("sanitized.pdf"));
        QVERIFY(engine.save(id, path, true).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        const QByteArray plain = RedactTest::plainBytes(saved);
        QVERIFY(!plain.isEmpty());
        for (const char* gone : {"/OpenAction", "/JavaScript", "/Thumb", "/PieceInfo", "/OCProperties",
                                 "/Outlines", "/Metadata", "Secret", "Invisible words", "Cropped words",
                                 "Layer words", "Chapter one", "400 50 20 20 re"}) {
            QVERIFY2(!plain.contains(gone), gone);
        }
        // The document asked to open with its bookmarks showing; with those gone, the setting has
        // to change too.
        QVERIFY(plain.contains("/PageMode /UseNone"));
        QVERIFY(RedactTest::pdfText(saved).contains(QStringLiteral("Visible line")));

        // After the undo the survey finds everything again, so the snapshot was taken before the
        // first removal.
        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(engine.sanitizeSurvey(id).lines, lines);
    }

    void sanitizingThatFailsChangesNothing()
    {
        // The form's field list names object 1, the text field appended in the next line, which
        // has no place on any page. With this form sanitizing fails.
        TestPdf::Document document = TestPdf::formDocument(QStringLiteral("/Fields [@1]"));
        document.objects << QStringLiteral("<< /FT /Tx /T (lonely) >>");
        document.pages = {TestPdf::Page{}};
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        const QByteArray before = engine.content(id);
        Redactor::SanitizeReport report;
        report.lines = QStringList{QStringLiteral("stale")};
        const PdfEngine::EditResult result = engine.sanitize(id, {}, &report);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("Couldn't remove hidden information."));
        // Unlike a redaction report, which a failed run leaves alone, this one is emptied, so no
        // stale lines are shown as removed.
        QVERIFY(report.lines.isEmpty());
        QCOMPARE(engine.content(id), before);
        QCOMPARE(engine.snapshotCount(id), 0);
    }

    // The marked pages' text (the words under the marks, and the check of
    // the rewritten pages) may be read by page-text children beside the
    // engine: whatever they do, applying gives what the engine gives alone.
    void applyingWithChildrenIsApplyingAlone_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("markHere"); // marked by the editor: the document is held in memory
        QTest::addColumn<int>("fault");
        // The same page four times, so that there is text to share out between the engine and the
        // children.
        TestPdf::Document everything = jobsEverything();
        everything.pages = QList<TestPdf::Page>(4, everything.pages.first());
        TestPdf::Page lines;
        lines.lines = {QStringLiteral("Account 4000-1234 of client 77"),
                       QStringLiteral("Secret Plan 555-1234"), QStringLiteral("Open line")};
        // Six pages, of which the test marks the first four, so some pages stay unmarked.
        const QByteArray plain = TestPdf::build(QList<TestPdf::Page>(6, lines));
        const int none = PageTextChild::none;
        QTest::newRow("everything") << TestPdf::build(everything) << QByteArray() << true << none;
        QTest::newRow("marked in the editor") << plain << QByteArray() << true << none;
        QTest::newRow("text in an unusual font removed whole")
            << jobsUnknownFont(false, false, {}, 4) << QByteArray() << false << none;
        QTest::newRow("text posing as an overlay")
            << jobsUnknownFont(false, true, {}, 4) << QByteArray() << false << none;
        // Both runs have to fail, with the same message and the same content, so a child's reading
        // must not let a page pass that the engine refuses.
        QTest::newRow("a check that fails")
            << jobsUnknownFont(true, false, {}, 4) << QByteArray() << false << none;
        QTest::newRow("encrypted") << TestPdf::encrypt(plain, QStringLiteral("user"), QStringLiteral("owner"))
                                   << QByteArray("owner") << true << none;
        // The child is lost after one page; the pages it didn't deliver still have to be read.
        QTest::newRow("a child that exits")
            << plain << QByteArray() << true << int(PageTextChild::exitAfterFirstPage);
        // What the child sends after its first page can't be used and must not get into the
        // result. This fixture relies on the check's reading to find the text the rewrite missed.
        QTest::newRow("a child that writes garbage")
            << jobsUnknownFont(false, false, {}, 4) << QByteArray() << false
            << int(PageTextChild::garbageAfterFirstPage);
    }
    void applyingWithChildrenIsApplyingAlone()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(bool, markHere);
        QFETCH(int, fault);
        // Everything one run produced, so that the two can be compared after their engines are
        // gone.
        struct Applied
        {
            PdfEngine::EditResult result;
            Redactor::Report report;
            QByteArray content;
            QList<QList<uint>> codes;
            QList<QList<QRectF>> boxes;
            // Gathers whether each mark was added: QVERIFY can't be used in the lambda, which
            // returns a value. It stays true where the marks come with the fixture.
            bool marked = true;
        };
        const auto apply = [&](bool children) {
            // Has to be set before the engine opens the document and reads any text; the run alone
            // leaves the children without a program.
            if (children) {
                PageTextChildren::setProgram(BuildTree::program());
                PageTextChildren::setTestLimits(2, 2, fault);
            }
            Applied applied;
            TestEngine engine;
            const int id = open(engine, pdf, password);
            if (markHere) {
                for (int page = 0; page < 4; ++page) {
                    Redactor::Mark mark = jobsMark({jobsView(60, 690, 200, 40)});
                    mark.page = page;
                    applied.marked = applied.marked && engine.addRedactMarks(id, {mark}).ok;
                }
            }
            // The word passed here is scrubbed together with the words under the marks, so a
            // difference in what the children read could also show in the count of scrubbed
            // places.
            applied.result = engine.applyRedactions(id, {QStringLiteral("client 77")}, &applied.report);
            applied.content = engine.content(id);
            const int pages = int(engine.onRecord<int>(id, [](OpenDocument& doc) {
                return FPDF_GetPageCount(doc.doc);
            }));
            // Reads all pages, marked or not. A page without text adds empty lists, so the pages
            // of both runs stay in step.
            for (int page = 0; page < pages; ++page) {
                const PageTextPtr text = engine.pageText(id, page);
                applied.codes.append(text ? text->codes : QList<uint>());
                applied.boxes.append(text ? text->boxes : QList<QRectF>());
            }
            // These settings outlast the engine, so they are put back; later tests would otherwise
            // run with children and an injected fault.
            PageTextChildren::setProgram({});
            PageTextChildren::setTestLimits(0, 0, 0);
            return applied;
        };
        const Applied alone = apply(false);
        // A running count, taken between the two runs.
        const qint64 fromChildren = PageTextBatch::pagesFromChildren();
        const Applied helped = apply(true);
        QVERIFY(alone.marked && helped.marked);
        // Without this the test would also pass if no child had done anything. With a fault the
        // number of pages delivered isn't checked.
        if (fault == PageTextChild::none) {
            QVERIFY(PageTextBatch::pagesFromChildren() > fromChildren);
        }
        // The outcome may also be a failure; what counts is that both runs agree on it.
        QCOMPARE(helped.result.ok, alone.result.ok);
        QCOMPARE(helped.result.message, alone.result.message);
        QCOMPARE(helped.report.marks, alone.report.marks);
        QCOMPARE(helped.report.glyphs, alone.report.glyphs);
        QCOMPARE(helped.report.scrubbed, alone.report.scrubbed);
        QCOMPARE(helped.report.notes, alone.report.notes);
        QCOMPARE(helped.codes, alone.codes);
        QCOMPARE(helped.boxes, alone.boxes);
        // Encryption draws new keys and vectors for every write. A file
        // without an /ID gets one made from the clock where it is rewritten,
        // so two runs a second apart differ there and only there.
        QVERIFY(!password.isEmpty() ||
                TestEngine::withIdBlanked(helped.content) == TestEngine::withIdBlanked(alone.content));
    }

    void anEncryptedDocumentIsRedactedUnderItsPassword()
    {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Confidential words")};
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [60 700 300 740] >>")};
        TestEngine engine;
        const int id = open(
            engine, TestPdf::encrypt(TestPdf::build({page}), QStringLiteral("user"), QStringLiteral("owner")),
            "owner");
        QVERIFY(engine.applyRedactions(id, {}).ok);
        // The text is read from the document as it stands after applying, which shows that the
        // rewritten content can still be decrypted.
        const PageTextPtr text = engine.pageText(id, 0);
        QVERIFY(text);
        const QString shown = shownText(text);
        QVERIFY2(!shown.contains(QStringLiteral("Confidential")), qPrintable(shown));
        // The result must still be encrypted: writing it out plain would drop the protection
        // without telling the user.
        QVERIFY(engine.bytes(id).contains("/Encrypt"));
    }
};

QUORVALE_TEST(RedactionJobsTest)
#include "RedactionJobsTest.moc"

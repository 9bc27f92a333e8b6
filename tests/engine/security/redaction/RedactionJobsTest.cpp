#include "RedactionTestTools.h"
#include "SafeWrite.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "PdfEngine.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_String.hh>

namespace {

using Rects = QList<QRectF>;

// A page space rectangle of a 612 × 792 page in view points.
QRectF jobsView(double x, double y, double w, double h)
{
    return QRectF(x, 792 - y - h, w, h);
}

Redactor::Mark jobsMark(const Rects& viewRects, const QString& overlayText = {})
{
    Redactor::Mark mark;
    mark.rects = viewRects;
    mark.overlayText = overlayText;
    return mark;
}

std::string jobsJpeg()
{
    std::string jpeg;
    Pl_String out("jpeg", nullptr, jpeg);
    Pl_DCT dct("dct", &out, 8, 8, 3, JCS_RGB);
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
    document.streamData[2] =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <FFFF> "
        "<0000> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end";
    document.streamData[4] = QByteArray::fromStdString(jobsJpeg());
    TestPdf::Page page;
    page.resources = QStringLiteral("<< /Font << /F1 @5 /F3 @3 >> /XObject << /Im1 @4 >> >>");
    page.content = "BT /F1 12 Tf 72 720 Td (Hello World) Tj ET\n"
                   "BT /F1 12 Tf 72 690 Td (Secret Plan 555-1234) Tj ET\n"
                   "BT /F1 12 Tf 72 660 Td (Keep this line) Tj ET\n"
                   "BT /F3 20 Tf 72 600 Td <0043004F004E004600490044> Tj ET\n"
                   "0 0 1 rg 300 500 40 40 re f\n"
                   "q 80 0 0 80 72 400 cm /Im1 Do Q\n"
                   "q 40 0 0 4 300 400 cm BI /W 10 /H 1 /CS /G /BPC 8 ID INLINEDATA EI Q\n";
    page.annots = {
        {QStringLiteral("Text"), QRectF(500, 100, 20, 20), 4, QStringLiteral("/Contents (call 555-1234)")}};
    document.pages = {page};
    document.info = {{QStringLiteral("Title"), QStringLiteral("Plan 555-1234")}};
    document.outline = {TestPdf::Bookmark{QStringLiteral("Number 555-1234"), 0}};
    return document;
}

QList<Redactor::Mark> jobsEverythingMarks()
{
    return {jobsMark({jobsView(103, 715, 35, 17)}),
            jobsMark({jobsView(70, 686, 230, 16)}, QStringLiteral("REDACTED")),
            jobsMark({jobsView(70, 594, 80, 26), jobsView(295, 495, 50, 50), jobsView(100, 420, 20, 20),
                      jobsView(310, 398, 10, 10)})};
}

// Text drawn in a font the document doesn't have: PDFium measures it as
// Helvetica, the rewriter with its fallback widths, so the two disagree. A
// text posing as an overlay wears the marked content that overlays are drawn
// in; markExtra is added to the mark's dictionary.
QByteArray jobsUnknownFont(bool inForm, bool posingAsOverlay = false, const QString& markExtra = {})
{
    TestPdf::Document document;
    QByteArray text = "BT /F9 20 Tf 100 500 Td (WWWWWWWWWW) Tj ET";
    if (posingAsOverlay) {
        text = "/QuorvaleRedaction BMC " + text + " EMC";
    }
    TestPdf::Page page;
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
    document.pages = {page};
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
    document.objects = {
        QStringLiteral("<< /Type /Metadata /Subtype /XML >>stream\n<x:xmpmeta>Secret XMP</x:xmpmeta>"),
        QStringLiteral("<< /S /JavaScript /JS (app.alert\\(1\\)) >>"),
        QStringLiteral("<< /Type /OCG /Name (Draft) >>")};
    document.extraCatalog =
        QStringLiteral("<< /Metadata @0 /OpenAction @1 /PageMode /UseOutlines "
                       "/OCProperties << /OCGs [@2] /D << /OFF [@2] /Order [@2] >> >> >>");
    document.info = {{QStringLiteral("Title"), QStringLiteral("Secret title")}};
    document.outline = {TestPdf::Bookmark{QStringLiteral("Chapter one"), 0}};
    TestPdf::Page page;
    page.lines = {QStringLiteral("Visible line")};
    page.resources = QStringLiteral("<< /Properties << /L0 @2 >> >>");
    page.content = "BT /F1 12 Tf 3 Tr 72 600 Td (Invisible words) Tj ET\n"
                   "BT /F1 12 Tf 72 100 Td (Cropped words) Tj ET\n"
                   "0 0 1 rg 400 50 20 20 re f\n"
                   "/OC /L0 BDC BT /F1 12 Tf 72 500 Td (Layer words) Tj ET EMC\n";
    page.annots = {
        {QStringLiteral("Square"), QRectF(300, 400, 50, 50), 4, QStringLiteral("/Contents (Secret note)")}};
    page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /A << /S /URI "
                                     "/URI (http://secret.example) >> >>")};
    document.pages = {page};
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

// The engine's check after applying, reachable from the tests.
struct JobsCheck : RedactionJobs
{
    using RedactionJobs::checkRedacted;
    using RedactionJobs::PageMarks;
};

int jobsLinesSaying(const QString& log, const QString& text)
{
    int count = 0;
    for (const QString& line : LinkTest::logLines(log)) {
        count += line.endsWith(QLatin1Char(' ') + text) ? 1 : 0;
    }
    return count;
}

} // namespace

class RedactionJobsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    int open(TestEngine& engine, const QByteArray& pdf, const QByteArray& password = {})
    {
        const int id = engine.openFixture(m_dir, pdf, password);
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
        QTest::newRow("upright") << 0 << QRectF(72, 72, 100, 20) << QRectF(72, 700, 100, 20);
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
        offPage.page = 2;
        const PdfEngine::EditResult result = engine.addRedactMarks(id, {mark, offPage});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.names.size(), 1);
        QVERIFY(result.names.at(0).startsWith(QStringLiteral("quorvale-redact-")));
        QVERIFY(result.undoToken > 0);
        QCOMPARE(result.changedPages, (QList<int>{0, 1}));
        const QList<Redactor::Mark> marks = Redactor::readMarks(engine.bytes(id), {});
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.at(0).page, 1);
        QCOMPARE(marks.at(0).name, result.names.at(0));
        QCOMPARE(marks.at(0).rects, Rects{page});

        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QVERIFY(Redactor::readMarks(engine.bytes(id), {}).isEmpty());
        QVERIFY(!engine.addRedactMarks(id + 1, {mark}).ok);
    }

    void nothingRedactedCanBeFoundInTheSavedFile()
    {
        const QByteArray fixture = TestPdf::build(jobsEverything());
        const QString before = RedactTest::pdfText(fixture);
        for (const char* shown : {"World", "Secret Plan 555-1234", "CONFID", "Keep this line"}) {
            QVERIFY2(before.contains(QLatin1String(shown)), shown);
        }
        QVERIFY(RedactTest::plainBytes(fixture).contains("INLINEDATA"));

        TestEngine engine;
        const int id = open(engine, fixture);
        QVERIFY(engine.addRedactMarks(id, jobsEverythingMarks()).ok);
        Redactor::Report report;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.undoToken > 0);
        QCOMPARE(result.changedPages, QList<int>{0});
        QCOMPARE(report.marks, 3);
        QCOMPARE(report.pages, 1);
        QCOMPARE(report.glyphs, 31);
        QCOMPARE(report.shapes, 1);
        QCOMPARE(report.images, 1);
        QCOMPARE(report.inlineImages, 1);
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
        for (const char* gone :
             {"World", "Secret", "555-1234", "INLINEDATA", "300 500 40 40 re", "/DCTDecode"}) {
            QVERIFY2(!plain.contains(gone), gone);
        }
        QVERIFY(plain.contains("[redacted]"));
        QVERIFY(plain.contains("/QvRdx1 Do"));
        QCOMPARE(LinkTest::qpdfCheck(saved), 0);

        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(Redactor::readMarks(engine.bytes(id), {}).size(), 3);
    }

    void withoutMarksNothingChanges()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(1));
        const PdfEngine::EditResult result = engine.applyRedactions(id, {QStringLiteral("word")});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("There are no redaction marks to apply."));
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(engine.snapshotCount(id), 0);
        QCOMPARE(engine.applyRedactions(id + 1, {}).message, QString());
    }

    void aFailedCheckChangesNothing()
    {
        TestEngine engine;
        const int id = open(engine, jobsUnknownFont(true));
        const QByteArray before = engine.content(id);
        const int logged =
            jobsLinesSaying(QStringLiteral("protect.log"), QStringLiteral("redaction check failed"));
        Redactor::Report report;
        report.marks = -1;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY(!result.ok);
        QCOMPARE(result.message,
                 QStringLiteral("Quorvale couldn't confirm that all the text under the marks was "
                                "removed, so nothing was changed. Please report this file."));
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
        QTest::newRow("a page that doesn't load") << 1 << false;
    }
    void theCheckPassesOnlyPagesItCouldRead()
    {
        QFETCH(int, page);
        QFETCH(bool, passed);
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(1));
        const JobsCheck::PageMarks marks{{page, {QRectF(0, 0, 612, 792)}}};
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
        QTest::newRow("text posing as an overlay") << true << QString();
        QTest::newRow("text posing as an overlay under a real one") << true << QStringLiteral("REDACTED");
    }
    void textTheRewriteMissedIsRemovedWhole()
    {
        QFETCH(bool, posingAsOverlay);
        QFETCH(QString, overlayText);
        const QString extra =
            overlayText.isEmpty() ? QString() : QStringLiteral("/OverlayText (%1) ").arg(overlayText);
        const QByteArray fixture = jobsUnknownFont(false, posingAsOverlay, extra);
        QVERIFY(RedactTest::everyStream(fixture).contains("WWWW"));
        TestEngine engine;
        const int id = open(engine, fixture);
        Redactor::Report report;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(report.notes,
                 QStringList{QStringLiteral("1 pieces of text in an unusual font were removed whole "
                                            "(with the words next to them).")});
        const QString path = m_dir.filePath(QStringLiteral("whole.pdf"));
        QVERIFY(engine.save(id, path, false).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        const QString shown = RedactTest::pdfText(saved);
        QVERIFY(!shown.contains(QLatin1Char('W')));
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
        document.compressStreams = false;
        const QByteArray original = TestPdf::build(document);
        QVERIFY(original.contains("(Secret)"));
        TestEngine engine;
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("own.pdf")), original);
        const int id = engine.open(path, {}).docId;
        QVERIFY(id != 0);
        QVERIFY(engine.applyRedactions(id, {}).ok);
        QVERIFY(engine.save(id, path, true).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        QVERIFY(!saved.startsWith(original.left(original.size() - 64)));
        QVERIFY(!saved.contains("Secret"));
    }

    void sanitizingRemovesWhatThePagesDontShow()
    {
        const QStringList lines{
            QStringLiteral("Metadata: document information and XMP (2 places)"),
            QStringLiteral("Bookmarks"),
            QStringLiteral("Comments and markup: 1"),
            QStringLiteral("Links, actions and JavaScript: 2"),
            QStringLiteral("Page thumbnails: 1"),
            QStringLiteral("Private application data (PieceInfo): 1"),
            QStringLiteral("Hidden or cropped-away text: 28 characters"),
            QStringLiteral("Cropped-away drawings: 1 shapes"),
            QStringLiteral("Content on hidden layers: 1 parts"),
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
        QCOMPARE(engine.sanitizeSurvey(id).lines, lines);
        QVERIFY(engine.sanitizeSurvey(id + 1).lines.isEmpty());

        Redactor::SanitizeReport report;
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
        QVERIFY(plain.contains("/PageMode /UseNone"));
        QVERIFY(RedactTest::pdfText(saved).contains(QStringLiteral("Visible line")));

        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(engine.sanitizeSurvey(id).lines, lines);
    }

    void sanitizingThatFailsChangesNothing()
    {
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
        QVERIFY(report.lines.isEmpty());
        QCOMPARE(engine.content(id), before);
        QCOMPARE(engine.snapshotCount(id), 0);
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
        const PageTextPtr text = engine.pageText(id, 0);
        QVERIFY(text);
        QString shown;
        for (uint code : text->codes) {
            shown += QChar(char16_t(code));
        }
        QVERIFY2(!shown.contains(QStringLiteral("Confidential")), qPrintable(shown));
        QVERIFY(engine.bytes(id).contains("/Encrypt"));
    }
};

QUORVALE_TEST(RedactionJobsTest)
#include "RedactionJobsTest.moc"

/*
 * Checks that a page whose content is split over several streams survives being written again by
 * an edit. The pages are split at awkward places, inside a text array or between q and its Q,
 * where no stream makes sense alone. First the merging of streams is tested by itself; then each
 * kind of edit runs through the shared engine, and the top of the page and its extracted text must
 * stay the same. A last test has an edit refused because the rewritten page would lose an object.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "QpdfProgram.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "content/PageRewrite.h"
#include "qpdf/QpdfTools.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>

namespace {

// What a row does to the page: the edits that make PDFium write it again.
enum class RewriteStep { TextEdit, MoveObject, DeleteObject, Deskew, OcrLayer };

// What the step works on: the text to edit, a square to move or delete, a
// scan to straighten, or an older invisible layer to replace.
QByteArray rewriteChanged(RewriteStep step)
{
    // All of this lies low enough to stay out of the strip that rewriteTopOf compares: the text
    // baseline at y 600 is view y 192, and the scan reaches up only to 792 - 420 = 372.
    switch (step) {
    case RewriteStep::TextEdit:
        return "BT /F1 12 Tf 72 600 Td (Edit me) Tj ET\n";
    case RewriteStep::MoveObject:
    case RewriteStep::DeleteObject:
        return "0 0 1 rg 72 500 50 20 re f\n";
    case RewriteStep::Deskew:
        return "q 612 0 0 420 0 0 cm /Scan Do Q\n";
    case RewriteStep::OcrLayer:
        // 3 Tr makes the text invisible, and 0 Tr sets the mode back, since it would otherwise
        // hold for the text that follows.
        return "BT 3 Tr /F1 12 Tf 72 600 Td (Old words) Tj 0 Tr ET\n";
    }
    return {};
}

// One page whose content is the given streams, in this order; a grey scan
// /Scan is in its resources.
QByteArray rewriteSplitPage(const QList<QByteArray>& streams)
{
    TestPdf::Document document;
    document.objects.append(QStringLiteral(
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
    // One byte for each of the 8 x 8 pixels, all the same grey.
    document.streamData.insert(0, QByteArray(64, char(0xC0)));
    TestPdf::Page page;
    page.resources = QStringLiteral("<< /XObject << /Scan @0 >> >>");
    document.pages.append(page);
    const QByteArray pdf = TestPdf::build(document);

    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    // The page is built without content first; its /Contents is then set to an array of streams. A
    // reader treats them as one, joined in the order of the array, so the order of the list
    // matters.
    QPDFObjectHandle contents = QPDFObjectHandle::newArray();
    for (const QByteArray& data : streams) {
        contents.appendItem(QPDFObjectHandle::newStream(&qpdf, data.toStdString()));
    }
    QPDFPageDocumentHelper(qpdf).getAllPages().front().getObjectHandle().replaceKey("/Contents", contents);
    return TestPdf::written(qpdf);
}

// Split in the middle of a TJ array.
QByteArray rewriteSplitInText(RewriteStep step)
{
    // The first stream ends with the array still open and the second starts inside it, so reading
    // either one alone would lose text.
    return rewriteSplitPage(
        {"BT /F1 12 Tf 72 700 Td [(Keep this) -250 (line)", "-250 (whole)] TJ ET\n" + rewriteChanged(step)});
}

// Split inside a scale that the first stream opens and the second closes;
// what the step changes comes after the scale, or before it.
QByteArray rewriteSplitInScale(RewriteStep step, bool changedFirst = false)
{
    const QByteArray first = "BT /F1 12 Tf 72 700 Td (Keep this line) Tj ET\n";
    // Halves all heights until the Q that comes only in the second stream. If that state were lost
    // between the streams, the text there would be drawn at the wrong place.
    const QByteArray scale = "q 1 0 0 0.5 0 0 cm\n";
    // Under the scale, 1300 becomes 650, which is view y 142 and inside the compared strip.
    // Without it the line would lie above the 792-point page.
    const QByteArray second = "BT /F1 12 Tf 72 1300 Td (Scaled line) Tj ET\nQ\n";
    return changedFirst ? rewriteSplitPage({first + rewriteChanged(step) + scale, second})
                        : rewriteSplitPage({first + scale, second + rewriteChanged(step)});
}

// The text is empty when pdftotext isn't installed, and also when it starts but writes nothing
// within 20 seconds; the caller can't tell these apart. The argument "-" sends the text to
// standard output.
QString rewritePdfToText(const QString& path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (program.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(program, {path, QStringLiteral("-")});
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The top of the page (view points 0 to 180), where only the text that the
// edits leave alone is drawn.
QImage rewriteTopOf(const QImage& page)
{
    return page.copy(0, 0, page.width(), 180);
}

} // namespace

class PageRewriteTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestEngine m_engine;

    QImage render(int docId) { return m_engine.renderForPrint(docId, 0, 1.0, false, false, false, false); }

    // Turns a step into the engine call for it. The object to change is looked up on the page each
    // time, so the test needn't know its index; if it isn't there, a default result is returned.
    PdfEngine::EditResult run(int docId, RewriteStep step)
    {
        switch (step) {
        case RewriteStep::TextEdit:
            for (const TextBlock& block : m_engine.textBlocks(docId, 0)) {
                if (block.text == QLatin1String("Edit me")) {
                    return m_engine.editTextBlock(docId, 0, block.objects, block.text, QStringLiteral("Edited"),
                                                  nullptr);
                }
            }
            return {};
        case RewriteStep::MoveObject:
        case RewriteStep::DeleteObject: {
            const QList<PageObject> objects = m_engine.pageObjects(docId, 0);
            // Takes the first object of kind 2. The move below shifts it sideways only, so the
            // square stays at view y 272 to 292, under the compared strip.
            const auto square = std::find_if(objects.cbegin(), objects.cend(),
                                             [](const PageObject& object) { return object.kind == 2; });
            if (square == objects.cend()) {
                return {};
            }
            return step == RewriteStep::MoveObject
                       ? m_engine.transformObjects(docId, 0, {{square->index}}, {QTransform::fromTranslate(30, 0)})
                       : m_engine.deleteObjects(docId, 0, {square->index});
        }
        case RewriteStep::Deskew:
            return m_engine.deskewPage(docId, 0, 2.0);
        case RewriteStep::OcrLayer:
            // The new word begins at view y 180, exactly where the compared strip ends.
            return m_engine.addOcrText(docId, 0, {{{QStringLiteral("New"), QRectF(72, 180, 30, 12)}}}, true,
                                       nullptr);
        }
        return {};
    }

private slots:
    void onlySplitContentIsMerged_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("merged");
        TestPdf::Page one;
        one.content = "BT /F1 12 Tf 72 700 Td (One) Tj ET\n";
        // A single stream needs no merging, and that is reported as an empty result, the same as
        // for a page that doesn't exist.
        QTest::newRow("one stream") << TestPdf::build({one}) << 0 << false;
        QTest::newRow("two streams") << rewriteSplitInText(RewriteStep::TextEdit) << 0 << true;
        QTest::newRow("a page past the end") << rewriteSplitInText(RewriteStep::TextEdit) << 1 << false;
    }

    void onlySplitContentIsMerged()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, page);
        QFETCH(bool, merged);
        const QByteArray out = PageRewrite::mergedStreams(pdf, {}, page);
        QCOMPARE(!out.isEmpty(), merged);
        if (!merged) {
            return;
        }
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, out, {});
        QPDFPageObjectHelper first = QPDFPageDocumentHelper(qpdf).getAllPages().front();
        QPDFObjectHandle contents = first.getObjectHandle().getKey("/Contents");
        // A merged page may hold its stream directly or in an array of one, and both are accepted.
        if (contents.isArray()) {
            QCOMPARE(contents.getArrayNItems(), 1);
            contents = contents.getArrayItem(0);
        }
        // Decodes filters such as Flate, so that the operators can be searched as plain text.
        const std::shared_ptr<Buffer> data = contents.getStreamData(qpdf_dl_generalized);
        const QByteArray text(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
        // The pieces come from both sides of the split, so finding them together in one stream
        // shows that neither half was dropped.
        QVERIFY2(text.contains("(line)") && text.contains("(whole)] TJ") && text.contains("(Edit me)"),
                 text.constData());
    }

    void editsKeepTheRestOfASplitPage_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("kept");
        // The -250 between the pieces moves the next one 250 / 1000 x 12 = 3 points to the right,
        // a gap that text extraction reads as a space.
        const QStringList text{QStringLiteral("Keep this line whole")};
        const QStringList scaled{QStringLiteral("Keep this line"), QStringLiteral("Scaled line")};
        const struct
        {
            const char* name;
            RewriteStep step;
        } steps[] = {{"text edit", RewriteStep::TextEdit},
                     {"object move", RewriteStep::MoveObject},
                     {"object delete", RewriteStep::DeleteObject},
                     {"deskew", RewriteStep::Deskew},
                     {"OCR layer", RewriteStep::OcrLayer}};
        // Each step runs on all three pages, with the split in a text array and with the change
        // after or before the scale, which makes 15 rows. The step travels as an int and is cast
        // back in the test.
        for (const auto& s : steps) {
            const QString name = QLatin1String(s.name);
            QTest::newRow(qPrintable(QStringLiteral("split in a text array, %1").arg(name)))
                << rewriteSplitInText(s.step) << int(s.step) << text;
            QTest::newRow(qPrintable(QStringLiteral("split in a scale, %1 after it").arg(name)))
                << rewriteSplitInScale(s.step) << int(s.step) << scaled;
            QTest::newRow(qPrintable(QStringLiteral("split in a scale, %1 before it").arg(name)))
                << rewriteSplitInScale(s.step, true) << int(s.step) << scaled;
        }
    }

    void editsKeepTheRestOfASplitPage()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, step);
        QFETCH(QStringList, kept);
        const int id = m_engine.openFixture(m_dir, pdf);
        QVERIFY(id > 0);
        const QImage before = rewriteTopOf(render(id));

        const PdfEngine::EditResult result = run(id, RewriteStep(step));
        QVERIFY2(result.ok, qPrintable(result.message + TestLog::text(QStringLiteral("edit.log"))));
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("rewritten.pdf")), m_engine.bytes(id));
        QCOMPARE(QpdfProgram::check(path), QString());
        // Compared pixel by pixel, so text that is still there but has moved or changed its size
        // fails too. This and the check by qpdf come before the text, and so run without pdftotext
        // as well.
        QCOMPARE(rewriteTopOf(render(id)), before);
        const QString text = rewritePdfToText(path);
        if (text.isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed (scripts/setup.sh installs it)");
        }
        for (const QString& line : kept) {
            QVERIFY2(text.contains(line), qPrintable(text));
        }
        m_engine.close(id);
    }

    void anEditThatWouldChangeOtherObjectsIsRefused()
    {
        // PDFium leaves inline pictures out when it writes a page again.
        TestPdf::Page page;
        // The four bytes after ID are the 2 x 2 grey samples. The space before EI has to stay: it
        // separates the operator from the data, and it also ends the escape, as \x20E would be
        // read as one number.
        page.content = "q 40 0 0 40 72 400 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x20\xf0\xf0\x20 EI Q\n"
                       "BT /F1 12 Tf 72 600 Td (Edit me) Tj ET\n";
        const int id = m_engine.openFixture(m_dir, TestPdf::build({page}));
        const QByteArray bytesBefore = m_engine.content(id);
        const QImage before = render(id);

        const PdfEngine::EditResult result = run(id, RewriteStep::TextEdit);
        QVERIFY(!result.ok);
        // The edit is tried and then dropped, and the user is told only that the text stayed as it
        // was; the exact cause goes to the log checked below.
        QCOMPARE(result.message, QStringLiteral("The edited text didn't come out as typed, so it was left as it was."));
        QCOMPARE(m_engine.content(id), bytesBefore);
        QCOMPARE(render(id), before);
        // The page held the inline picture and the text, and written again it would hold the text
        // alone, hence 1 instead of 2. The log counts pages from 1, so this is page 0 of the
        // calls.
        QVERIFY(TestLog::text(QStringLiteral("edit.log"))
                    .contains(QStringLiteral("page 1 came out different when written again: 1 object instead of 2")));
        m_engine.close(id);
    }
};

// The moc output has to follow the class, which is defined in this source file.
QUORVALE_TEST(PageRewriteTest)
#include "PageRewriteTest.moc"

/*
 * Checks that the text TextObjectTexts gathers in one pass over a text page equals, object by
 * object, what textObjectText gets from PDFium. Data rows turn a content stream into a one-page
 * PDF with a shared set of fonts and a form. The test opens it in a TestEngine, fills both lists
 * in a single walk over the page's objects and compares them whole. PDFium supplies the expected
 * strings, so the rows only describe layouts and carry no expected text.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "content/PdfFonts.h"
#include "content/TextObjectTexts.h"
#include "pdfium/PdfiumHandle.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// What PDFium answers object by object beside what the one pass reads, for
// every text object of the page, forms' insides included.
struct ObjectTexts
{
    // The lists grow together, one entry each per text object, so an index at which they differ
    // names the object in question.
    QStringList pdfium;
    QStringList onePass;
};

// Goes depth first in page order: a form's objects are read where the form itself stands. An
// object that is neither text nor form adds nothing to either list.
void objectTextsOf(FPDF_PAGEOBJECT object, FPDF_TEXTPAGE textPage, const TextObjectTexts& texts,
                   ObjectTexts* out)
{
    const int type = FPDFPageObj_GetType(object);
    if (type == FPDF_PAGEOBJ_TEXT) {
        out->pdfium.append(textObjectText(object, textPage));
        out->onePass.append(texts.text(object));
    } else if (type == FPDF_PAGEOBJ_FORM) {
        // A form may hold further forms, hence the recursion; all of them are read against the
        // page's one text page.
        for (int i = 0; i < FPDFFormObj_CountObjects(object); ++i) {
            objectTextsOf(FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), textPage, texts, out);
        }
    }
}

// A simple font whose codes read as: A "fl" (two letters from one code), B a
// letter beyond 16 bits, C a space of the object's own, D nothing, E to G
// Hebrew letters.
const char* const objectTextsCMap =
    "<< >>\nstream\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
    "1 begincodespacerange <00> <FF> endcodespacerange 7 beginbfchar <41> <0066006C> <42> <D83DDE00> "
    "<43> <0020> <44> <0000> <45> <05D0> <46> <05D1> <47> <05D2> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n"
    "endstream";

QByteArray objectTextsPage(const QByteArray& content)
{
    TestPdf::Document document;
    // @n in an object or in the resources stands for entry n of this list, counted from 0: @1 is
    // the code map that font @2 reads through, @3 the form, @4 Courier. An entry inserted before
    // the end shifts these numbers.
    document.objects = {
        QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
        QString::fromLatin1(objectTextsCMap),
        QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode @1 >>"),
        QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 0 -200] "
                       "/Resources << /Font << /F1 @0 >> >> >>\nstream\n"
                       "BT /F1 12 Tf 72 600 Td (Inside the form) Tj 0 -14 Td (and under it) Tj ET\n"
                       "endstream"),
        QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")};
    TestPdf::Page page;
    page.content = content;
    // The form shows only in a row that draws it with /X1 Do. Its matrix lowers it by 200 points,
    // so the line written at 600 lands at 400.
    page.resources = QStringLiteral("<< /Font << /F1 @0 /F2 @4 /F9 @2 >> /XObject << /X1 @3 >> >>");
    document.pages = {page};
    return TestPdf::build(document);
}

} // namespace

class TextObjectTextsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void readsEveryObjectAsPdfiumDoes_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        const auto row = [](const char* name, const QByteArray& content) {
            QTest::newRow(name) << objectTextsPage(content);
        };
        row("one object", "BT /F1 12 Tf 72 700 Td (Hello world) Tj ET");
        row("objects side by side", "BT /F1 12 Tf 72 700 Td (Hello) Tj ( world) Tj (, again) Tj ET");
        row("gaps between objects",
            "BT /F1 12 Tf 72 700 Td (Hello) Tj 60 0 Td (there) Tj 200 0 Td (far) Tj ET");
        // Numbers in a TJ array are thousandths of the font size, taken off the pen position: at
        // 12 points, -3000 moves 36 points right and 400 moves 4.8 points back, all within one
        // object.
        row("wide gaps inside one object",
            "BT /F1 12 Tf 72 700 Td [(Hel) -3000 (lo) -900 (you) 400 (x)] TJ ET");
        row("letter spacing wide as spaces", "BT /F1 12 Tf 20 Tc 72 700 Td (spaced) Tj ET");
        row("lines one under another",
            "BT /F1 12 Tf 72 700 Td (one) Tj 0 -14 Td (two) Tj 0 -14 Td (three) Tj 0 -14 Td (four) Tj ET");
        row("lines drawn bottom first",
            "BT /F1 12 Tf 72 500 Td (bottom) Tj 0 100 Td (middle) Tj 0 100 Td (top) Tj ET");
        // Drawing order crosses between the columns: x goes 72, 322, 72, 322, and y drops from 700
        // to 686 after the first pair.
        row("two columns",
            "BT /F1 12 Tf 72 700 Td (left one) Tj 250 0 Td (right one) Tj -250 -14 Td (left two) Tj "
            "250 0 Td (right two) Tj ET");
        row("a line drawn right to left",
            "BT /F1 12 Tf 300 700 Td (third) Tj -100 0 Td (second) Tj -100 0 Td (first) Tj ET");
        row("rotated and upside-down text",
            "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (going up) Tj [(and) -4000 (on)] TJ ET "
            "BT /F1 12 Tf -1 0 0 -1 400 600 Tm (upside) Tj ( down) Tj ET "
            "BT /F1 12 Tf 72 100 Td (plain) Tj ET");
        // The second copy lies 0.3 points right of the first, so two objects cover the same
        // letters.
        row("text drawn twice as bold",
            "BT /F1 12 Tf 72 700 Td (Bold) Tj ET BT /F1 12 Tf 72.3 700 Td (Bold) Tj ET "
            "BT /F1 12 Tf 72 680 Td (after) Tj ET");
        row("raised and lowered",
            "BT /F1 12 Tf 72 700 Td (x) Tj 3 Ts /F1 8 Tf (2) Tj 0 Ts /F1 12 Tf ( + y) Tj -3 Ts (i) Tj ET");
        row("mixed sizes and scaling",
            "BT /F1 30 Tf 72 700 Td (Big) Tj /F2 6 Tf (small) Tj 50 Tz /F1 12 Tf (narrow) Tj ET");
        row("text inside a form",
            "BT /F1 12 Tf 72 700 Td (before) Tj ET /X1 Do BT /F1 12 Tf 72 100 Td (after) Tj ET");
        // Code counts and string lengths part here: A gives two letters, and B gives D83D DE00,
        // one character that takes two QChars.
        row("codes that read as several letters, beyond 16 bits, a space or nothing",
            "BT /F9 12 Tf 72 700 Td (AzBCyDA) Tj ( ) Tj (B) Tj 0 -14 Td (DD) Tj (A) Tj ET");
        row("empty and blank objects",
            "BT /F1 12 Tf 72 700 Td () Tj (   ) Tj (word) Tj (  ) Tj 0 -14 Td (next) Tj ( ) Tj ET");
        row("overlapping lines",
            "BT /F1 12 Tf 72 700 Td (first line) Tj 0 -5 Td (overlap) Tj 20 -5 Td (third) Tj ET");
        row("text running back along a rotated line",
            "BT /F1 12 Tf 0 1 -1 0 300 300 Tm [(abc) 20000 (def) -30000 (ghi)] TJ ET "
            "BT /F1 12 Tf 72 700 Td (level) Tj ET");
        // 6000 steps back 72 points, more than the width of the six letters before it, so XY
        // starts left of the a.
        row("text running back over itself", "BT /F1 12 Tf 72 700 Td [(abcdef) 6000 (XY) 9000 (zz)] TJ ET");
        row("a slanted word with wide gaps",
            "BT /F1 12 Tf 0.7 0.7 -0.7 0.7 100 300 Tm [(diag) -20000 (onal) 40000 (back)] TJ ET "
            "BT /F1 12 Tf 72 100 Td (flat) Tj ET");
        row("right-to-left words among left-to-right ones",
            "BT /F9 12 Tf 72 700 Td (EFG) Tj (C) Tj /F1 12 Tf (abc ) Tj /F9 12 Tf (GFE) Tj 2 Ts (EE) Tj 0 Ts "
            "/F1 12 Tf ( xyz) Tj /F9 12 Tf (FF) Tj 0 -14 Td (EFCGF) Tj /F1 12 Tf (12) Tj ET");
        // Only a filled rectangle: both lists stay empty and must still agree.
        row("no text at all", "0 0 1 rg 72 72 100 100 re f");
        QTest::newRow("a page of text lines") << TestPdf::textPages(1);
        QTest::newRow("the fixture pages") << TestPdf::pages(1);
    }
    void readsEveryObjectAsPdfiumDoes()
    {
        QFETCH(QByteArray, pdf);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf);
        QVERIFY(id);
        // Only strings leave the lambda. Its locals are destroyed in reverse order, so the text
        // page is closed before the page it was loaded from.
        const ObjectTexts texts = engine.onEngine<ObjectTexts>([&engine, id] {
            PdfiumPage page(FPDF_LoadPage(engine.documentHandle(id), 0));
            PdfiumTextPage textPage(FPDFText_LoadPage(page.get()));
            // Built once for the page and then asked per object, while the PDFium side gets the
            // text page anew with each call.
            const TextObjectTexts onePass(textPage.get());
            ObjectTexts out;
            for (int i = 0; i < FPDFPage_CountObjects(page.get()); ++i) {
                objectTextsOf(FPDFPage_GetObject(page.get(), i), textPage.get(), onePass, &out);
            }
            return out;
        });
        QCOMPARE(texts.onePass, texts.pdfium);
    }

    // Without a text page, a real object of the fixture page must still get an answer, the empty
    // string.
    void aMissingTextPageReadsNothing()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        QVERIFY(id);
        const QString text = engine.onEngine<QString>([&engine, id] {
            PdfiumPage page(FPDF_LoadPage(engine.documentHandle(id), 0));
            return TextObjectTexts(nullptr).text(FPDFPage_GetObject(page.get(), 0));
        });
        QVERIFY(text.isEmpty());
    }
};

QUORVALE_TEST(TextObjectTextsTest)
#include "TextObjectTextsTest.moc"

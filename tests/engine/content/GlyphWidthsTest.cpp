/*
 * Checks that the text widths GlyphWidths sums from advances it keeps equal those of the free
 * function textWidth. Each data row pairs texts with sizes by index. The test builds a one-page
 * PDF, collects the fonts of its text objects, and measures every text under each font both ways,
 * passing only the differences back for checking.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "content/GlyphWidths.h"
#include "content/PdfFonts.h"
#include "pdfium/PdfiumHandle.h"

#include <QTemporaryDir>
#include <QTest>

class GlyphWidthsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Kept advances give the very sums PDFium's own give, asked again and
    // across fonts and sizes that share letters.
    void widthsAreTheFontsOwn_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<double>>("sizes");
        QTest::newRow("one word twice") << QStringList{"Hello", "Hello"} << QList<double>{12, 12};
        QTest::newRow("same letters at other sizes")
            << QStringList{"abc", "cab", "abc"} << QList<double>{12, 9.5, 0.1};
        // The last text is one character outside the basic plane, so its QString holds two UTF-16
        // units.
        QTest::newRow("letters the font lacks and none at all")
            << QStringList{QStringLiteral(u"\u4e2d\u6587 x"), QString(), QStringLiteral(u"\U0001F600")}
            << QList<double>{10, 10, 10};
        QTest::newRow("size zero") << QStringList{"zero"} << QList<double>{0};
        // More advances than the table of recent ones holds: slots are taken
        // over and their advances found again.
        QStringList many;
        QList<double> manySizes;
        // Step 0 gives "aWiA" at 6, step 40 the same text at 16, and step 299 "aWiT" at 80.75. The
        // second round repeats all 300 pairs after the later ones have had their turn.
        for (int round = 0; round < 2; ++round) {
            for (int step = 0; step < 300; ++step) {
                many.append(QStringLiteral("aWi%1").arg(QChar(char16_t(0x41 + step % 40))));
                manySizes.append(6 + step * 0.25);
            }
        }
        QTest::newRow("more than are kept at hand") << many << manySizes;
    }
    void widthsAreTheFontsOwn()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<double>, sizes);
        TestPdf::Page page;
        page.lines = {QStringLiteral("helvetica")};
        page.content = "BT /F2 10 Tf 72 600 Td (courier) Tj ET\n";
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        QVERIFY(id);
        const QList<double> differences = engine.onEngine<QList<double>>([&] {
            // The fonts gathered below belong to the page's objects, so the page must stay loaded
            // until the last sum.
            PdfiumPage loaded(FPDF_LoadPage(engine.documentHandle(id), 0));
            QList<FPDF_FONT> fonts{nullptr};
            for (int i = 0; i < FPDFPage_CountObjects(loaded.get()); ++i) {
                FPDF_PAGEOBJECT object = FPDFPage_GetObject(loaded.get(), i);
                if (FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_TEXT) {
                    fonts.append(FPDFTextObj_GetFont(object));
                }
            }
            // One object serves all fonts and sizes, so an advance kept for one and wrongly used
            // for another would show up as a difference.
            GlyphWidths widths;
            QList<double> out;
            for (FPDF_FONT font : fonts) {
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    out.append(widths.textWidth(font, texts.at(i), sizes.at(i)) -
                               textWidth(font, texts.at(i), sizes.at(i)));
                }
            }
            return out;
        });
        QCOMPARE(differences.size(), 3 * texts.size()); // no font, Helvetica, Courier
        for (double difference : differences) {
            // Qt's fuzzy comparison leaves no tolerance against 0.0, so the two sums must match
            // exactly.
            QCOMPARE(difference, 0.0);
        }
    }
};

QUORVALE_TEST(GlyphWidthsTest)
#include "GlyphWidthsTest.moc"

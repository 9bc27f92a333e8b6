/*
 * Tests the font helpers: reading blocks from a byte array, naming a font, measuring and reading
 * text, and finding an embedded copy of a font by name and file size. PDFium calls run inside
 * onEngine(), which hands back plain values such as strings, flags and counts instead of PDFium
 * handles. The test of embedded copies first writes text on pages 1 and 2 with an installed font,
 * then searches the same document with different pages open.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "content/FontLookup.h"
#include "content/PdfFonts.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// The first text object of a loaded page.
FPDF_PAGEOBJECT pdfFontsFirstText(FPDF_PAGE page)
{
    // Goes through the page's own objects in order. A form counts as one object here, so text
    // inside it is not found; a page without text gives nullptr.
    for (int i = 0; i < FPDFPage_CountObjects(page); ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_TEXT) {
            return object;
        }
    }
    return nullptr;
}

QByteArray pdfFontsLiberationSans()
{
    QFile file(findInstalledFont(FontStyle{QStringLiteral("Arial")}, nullptr));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes text in the font file's font on the page, as an edit would.
bool pdfFontsWriteWith(FPDF_DOCUMENT doc, int pageIndex, const QByteArray& fontFile, const QString& text)
{
    PdfiumPage page(FPDF_LoadPage(doc, pageIndex));
    FPDF_FONT font = FPDFText_LoadFont(doc, reinterpret_cast<const unsigned char*>(fontFile.constData()),
                                       unsigned(fontFile.size()), FPDF_FONT_TRUETYPE, 1);
    if (!page || !font) {
        return false;
    }
    FPDF_PAGEOBJECT object = FPDFPageObj_CreateTextObj(doc, font, 12);
    // The text object keeps its own hold on the font, so this handle can go now, whether or not
    // the object was made.
    FPDFFont_Close(font);
    // The order matters: the text is set before the page takes the object over, and
    // FPDFPage_GenerateContent() then writes the objects into the page's content. Without it the
    // text would be gone once the page is closed on return.
    const bool ok = object && FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(text.utf16())) &&
                    FPDFPage_InsertObject(page.get(), object) && FPDFPage_GenerateContent(page.get());
    return ok;
}

} // namespace

class PdfFontsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void getBlockFromBytesStaysWithinTheArray_data()
    {
        QTest::addColumn<quint64>("position");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<int>("answer");
        QTest::newRow("last ten bytes") << quint64(90) << quint64(10) << 1;
        QTest::newRow("one byte beyond") << quint64(91) << quint64(10) << 0;
        // 2^64 - 5 plus 10 comes to 5 in 64 bits, which a plain test of position + size against
        // 100 would let through.
        QTest::newRow("position near 2^64 would wrap")
            << std::numeric_limits<quint64>::max() - 4 << quint64(10) << 0;
        QTest::newRow("size near 2^64 would wrap")
            << quint64(5) << std::numeric_limits<quint64>::max() - 2 << 0;
        QTest::newRow("empty block at the end") << quint64(100) << quint64(0) << 1;
        QTest::newRow("position past the end") << quint64(101) << quint64(0) << 0;
    }
    void getBlockFromBytesStaysWithinTheArray()
    {
        QFETCH(quint64, position);
        QFETCH(quint64, size);
        QFETCH(int, answer);
        QByteArray bytes(100, '\0');
        // Each byte holds its own index, so a copy from the wrong position shows. The buffer's
        // filler 0x7F is 127, above the highest index 99, and can't be mistaken for copied data.
        for (int i = 0; i < bytes.size(); ++i) {
            bytes[i] = char(i);
        }
        QByteArray buffer(16, '\x7F');
        const int got = getBlockFromBytes(&bytes, static_cast<unsigned long>(position),
                                          reinterpret_cast<unsigned char*>(buffer.data()),
                                          static_cast<unsigned long>(size));
        QCOMPARE(got, answer);
        // A refused read must leave the buffer alone, and so must the empty block at 100, which
        // succeeds but copies nothing.
        if (answer == 1 && size > 0) {
            QCOMPARE(buffer.left(qsizetype(size)), bytes.mid(qsizetype(position), qsizetype(size)));
        } else {
            QCOMPARE(buffer, QByteArray(16, '\x7F'));
        }
    }

    void pdfiumReadsADocumentThroughTheBlockReader()
    {
        QByteArray pdf = TestPdf::pages(2);
        TestEngine engine;
        const int pages = engine.onEngine<int>([&pdf] {
            // PDFium passes the last member back to the callback, so it has to point to a
            // QByteArray. The document reads through access and pdf while it is open; doc is
            // declared after access and so is closed first.
            FPDF_FILEACCESS access{static_cast<unsigned long>(pdf.size()), &getBlockFromBytes, &pdf};
            PdfiumDocument doc(FPDF_LoadCustomDocument(&access, nullptr));
            return doc ? FPDF_GetPageCount(doc.get()) : -1;
        });
        QCOMPARE(pages, 2);
    }

    void standardFontFactsAndWidths()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        QVERIFY(id);
        const QStringList facts = engine.onEngine<QStringList>([&engine, id] {
            PdfiumPage page(FPDF_LoadPage(engine.documentHandle(id), 0));
            PdfiumTextPage textPage(FPDFText_LoadPage(page.get()));
            FPDF_PAGEOBJECT object = pdfFontsFirstText(page.get());
            // fontKey() joins the name and the size of the embedded file with '#'; the standard
            // font has no file in the document, hence the 0 expected below.
            FPDF_FONT font = FPDFTextObj_GetFont(object);
            return QStringList{fontKey(font), textObjectText(object, textPage.get()),
                               QString::number(textWidth(font, QStringLiteral("Hi"), 10), 'f', 2),
                               QString::number(textWidth(nullptr, QStringLiteral("Hi"), 10), 'f', 2)};
        });
        // H is 722 and i 222 thousandths of the size; without a font each unit
        // counts half the size.
        QCOMPARE(facts, (QStringList{"Helvetica#0", "Page 1", "9.44", "10.00"}));
    }

    void textsOfAnyLengthAreReadWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short") << 5;
        QTest::newRow("just fits the first buffer") << 511;
        QTest::newRow("longer than the first buffer") << 2000;
    }
    void textsOfAnyLengthAreReadWhole()
    {
        QFETCH(int, length);
        QString text;
        for (int i = 0; i < length; ++i) {
            text.append(QChar(u'a' + i % 26));
        }
        TestPdf::Page page;
        page.content = "BT /F1 1 Tf 10 500 Td (" + text.toLatin1() + ") Tj ET\n";
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        const QString read = engine.onEngine<QString>([&engine, id] {
            PdfiumPage loaded(FPDF_LoadPage(engine.documentHandle(id), 0));
            PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
            return textObjectText(pdfFontsFirstText(loaded.get()), textPage.get());
        });
        QCOMPARE(read.trimmed(), text);
    }

    void embeddedCopiesAndTheLettersTheyShow()
    {
        const QByteArray font = pdfFontsLiberationSans();
        QVERIFY2(!font.isEmpty(), "the setup installs Liberation Sans");
        const QString postScript = postScriptName(font);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(3));
        QVERIFY(
            engine.onEngine<bool>([&] { return pdfFontsWriteWith(engine.documentHandle(id), 1, font, "Hi"); }));
        // A second load of the same bytes: both fonts have the same key, so the letters of the two
        // pages are collected together below.
        QVERIFY(
            engine.onEngine<bool>([&] { return pdfFontsWriteWith(engine.documentHandle(id), 2, font, "yo"); }));

        struct Found
        {
            bool found = false;
            bool extraPage = false;
            QString key;
            QString letters;
        };
        const auto search = [&](int openIndex, const QString& name, qint64 size) {
            return engine.onEngine<Found>([&, openIndex, name, size] {
                FPDF_DOCUMENT doc = engine.documentHandle(id);
                PdfiumPage open(FPDF_LoadPage(doc, openIndex));
                FPDF_PAGE extra = nullptr;
                FPDF_FONT copy = findEmbeddedCopy(doc, open.get(), openIndex, name, size, &extra);
                // Takes over the page that the search may have loaded. It must outlive the use of
                // copy below, and is closed when the lambda returns.
                PdfiumPage extraPage(extra);
                Found found;
                found.found = copy != nullptr;
                found.extraPage = extra != nullptr;
                if (copy) {
                    found.key = fontKey(copy);
                    // values() promises no order; sorting by code unit turns "Hi" and "yo" into
                    // "Hioy".
                    QList<char16_t> units = lettersShownWithFont(doc, found.key).values();
                    std::sort(units.begin(), units.end());
                    for (char16_t u : units) {
                        found.letters.append(QChar(u));
                    }
                }
                return found;
            });
        };

        const Found elsewhere = search(0, postScript, font.size());
        QVERIFY(elsewhere.found);
        QVERIFY2(elsewhere.extraPage, "the page that holds the copy stays loaded for the caller");
        QCOMPARE(elsewhere.key, postScript + "#" + QString::number(font.size()));
        QCOMPARE(elsewhere.letters, QStringLiteral("Hioy"));

        // With page 1 open the copy is found on that page itself, and no other page is handed
        // over.
        const Found onOpenPage = search(1, postScript, font.size());
        QVERIFY(onOpenPage.found);
        QVERIFY(!onOpenPage.extraPage);

        // Name and file size must both match: one byte less, an empty name or one letter more
        // finds nothing.
        QVERIFY(!search(0, postScript, font.size() - 1).found);
        QVERIFY(!search(0, QString(), font.size()).found);
        QVERIFY(!search(0, postScript + "X", font.size()).found);
    }
};

QUORVALE_TEST(PdfFontsTest)
#include "PdfFontsTest.moc"

/*
 * Compares pdfiumPageRange with FPDF_ImportPages on a four-page document. A row holds only the
 * range text; the import gives the expected answer at run time, and the pages are recognised in
 * the copy by their widths. Both calls run on the engine and give an optional list, in which no
 * value means the range was refused.
 */
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPages.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

// The engine reads a page range as PDFium's import does, so that it knows
// which pages an import copied: every range names the pages PDFium copies
// for it, and a range PDFium refuses is refused.
class PdfiumPagesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void rangesNameThePagesPdfiumCopies_data()
    {
        QTest::addColumn<QByteArray>("range");
        // Besides plain ranges these try blanks, repeats, reversed and open ranges, page 0, page 5
        // of 4, foreign characters and numbers too large for 32 bits.
        for (const char* range : {"1", "4", "2-3", "3,1", " 1 , 2 ", "1 - 4", "2,2", "01", "4-4", "1-2,2-3",
                                  "0", "5", "3-2", "1-5", "0-2", "1,,2", "1,", ",1", "-2", "2-", "1-2-3", "--",
                                  ",", "a", "1;2", "1.5", "+1", "1\t2", "99999999999", "1-99999999999"}) {
            QTest::newRow(range) << QByteArray(range);
        }
    }
    void rangesNameThePagesPdfiumCopies()
    {
        QFETCH(QByteArray, range);
        // Four pages told apart by their widths: 100, 200, 300, 400 points.
        QList<TestPdf::Page> pages(4);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            pages[i].size = QSizeF(100.0 * double(i + 1), 300);
        }
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("four.pdf")), TestPdf::build(pages));
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        const std::optional<QList<int>> copied = engine.onEngine<std::optional<QList<int>>>([&] {
            PdfiumDocument copy(FPDF_CreateNewDocument());
            if (!FPDF_ImportPages(copy.get(), engine.documentHandle(docId), range.constData(), 0)) {
                return std::optional<QList<int>>();
            }
            QList<int> indexes;
            for (int i = 0; i < FPDF_GetPageCount(copy.get()); ++i) {
                FS_SIZEF size{};
                FPDF_GetPageSizeByIndexF(copy.get(), i, &size);
                // Turns a width back into a zero-based index: 300 points gives 3 - 1 = 2. Rounding
                // absorbs small float errors.
                indexes.append(int(std::lround(size.width / 100.0)) - 1);
            }
            return std::optional<QList<int>>(indexes);
        });
        const std::optional<QList<int>> read =
            engine.onEngine<std::optional<QList<int>>>([&] { return pdfiumPageRange(range, 4); });
        // Must come before the lists are compared: QCOMPARE leaves the test on a mismatch, so
        // *read is reached only when it holds a value.
        QCOMPARE(read.has_value(), copied.has_value());
        if (copied) {
            QCOMPARE(*read, *copied);
        }
    }
};

QUORVALE_TEST(PdfiumPagesTest)
#include "PdfiumPagesTest.moc"

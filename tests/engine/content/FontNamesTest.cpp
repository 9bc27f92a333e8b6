#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestPdf.h"
#include "content/QpdfToolsContent.h"
#include "content/TextModel.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

namespace {

const QByteArray namesCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// A page that says which it is by the width of its media box.
QByteArray namesPage(int width, int parent = 2)
{
    return QByteArrayLiteral("<< /Type /Page /Parent ") + QByteArray::number(parent) +
           " 0 R /MediaBox [0 0 " + QByteArray::number(width) + " 100] >>";
}

// Two pages, each in a subset font of its own.
QByteArray namesTwoFonts()
{
    TestPdf::Document document;
    for (const QByteArray& name : {QByteArray("AAAAAA+First"), QByteArray("BBBBBB+Second")}) {
        const int font = ContentFixtures::addSimpleTrueType(document, name);
        if (font < 0) {
            return {};
        }
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /Font << /TT1 @%1 >> >>").arg(font);
        page.content = "BT /TT1 12 Tf 72 700 Td (Hello) Tj ET\n";
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

} // namespace

// The stored names of subset fonts are read for the pages being read, found
// in the file's page tree as PDFium counts its pages.
class FontNamesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestEngine m_engine;

private slots:
    // The media box width of the page found, -1 for none.
    void pagesAreFoundInTheTree_data()
    {
        QTest::addColumn<QList<QByteArray>>("objects");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        const QList<QByteArray> flat{namesCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                     namesPage(10), namesPage(20), namesPage(30)};
        QTest::newRow("flat, first") << flat << 3 << 0 << 10;
        QTest::newRow("flat, last") << flat << 3 << 2 << 30;
        QTest::newRow("past the end") << flat << 3 << 3 << -1;
        QTest::newRow("not the document's page count") << flat << 4 << 0 << -1;
        const QList<QByteArray> nested{namesCatalog,
                                       "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 4 >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
                                       namesPage(10, 3),
                                       namesPage(20, 3),
                                       namesPage(30),
                                       "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R] /Count 1 >>",
                                       namesPage(40, 7)};
        QTest::newRow("nested, in the first node") << nested << 4 << 1 << 20;
        QTest::newRow("nested, after the first node") << nested << 4 << 2 << 30;
        // As many kids as pages, one of them a node of one page.
        const QList<QByteArray> single{namesCatalog, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                                       namesPage(10, 3), namesPage(20)};
        QTest::newRow("a node of one page") << single << 2 << 0 << 10;
        QTest::newRow("after a node of one page") << single << 2 << 1 << 20;
        const QList<QByteArray> wrong{namesCatalog, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>",
                                      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 1 >>",
                                      namesPage(10, 3), namesPage(20, 3), namesPage(30)};
        QTest::newRow("counts that don't add up") << wrong << 3 << 2 << -1;
        const QList<QByteArray> own{namesCatalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"};
        QTest::newRow("a node of its own") << own << 1 << 0 << -1;
        // PDFium counts a kid that isn't a dictionary as a page.
        const QList<QByteArray> bare{namesCatalog, "<< /Type /Pages /Kids [null 3 0 R] /Count 2 >>",
                                     namesPage(10)};
        QTest::newRow("a kid that isn't a page") << bare << 2 << 0 << -1;
        QTest::newRow("after a kid that isn't a page") << bare << 2 << 1 << 10;
    }
    void pagesAreFoundInTheTree()
    {
        QFETCH(QList<QByteArray>, objects);
        QFETCH(int, pageCount);
        QFETCH(int, index);
        QFETCH(int, width);
        const QByteArray pdf = TestPdf::fromObjects(objects);
        QPDF qpdf;
        qpdf.processMemoryFile("tree", pdf.constData(), size_t(pdf.size()));
        QPDFObjectHandle page = QpdfTools::pageInTree(qpdf, index, pageCount);
        const int found =
            page.isDictionary() ? int(page.getKey("/MediaBox").getArrayItem(2).getNumericValue()) : -1;
        QCOMPARE(found, width);
    }

    // Each page's runs name its own font with its tag, whichever page is
    // read first and after the pages moved.
    void eachPageKeepsItsFontsTag_data()
    {
        QTest::addColumn<int>("readBefore"); // the page read before the pages move, -1 for none
        QTest::addColumn<QList<int>>("order"); // the pages' new order, empty for none
        QTest::addColumn<QList<int>>("reads");
        QTest::addColumn<QStringList>("names");
        const QStringList first{"AAAAAA+First", "BBBBBB+Second"};
        QTest::newRow("first page first") << -1 << QList<int>() << QList<int>{0, 1} << first;
        QTest::newRow("second page first") << -1 << QList<int>() << QList<int>{1, 0} << first;
        QTest::newRow("after the pages moved") << -1 << QList<int>{1, 0} << QList<int>{0, 1}
                                               << QStringList{"BBBBBB+Second", "AAAAAA+First"};
        QTest::newRow("one page read before the pages moved")
            << 0 << QList<int>{1, 0} << QList<int>{1, 0} << QStringList{"BBBBBB+Second", "AAAAAA+First"};
    }
    void eachPageKeepsItsFontsTag()
    {
        QFETCH(int, readBefore);
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, reads);
        QFETCH(QStringList, names);
        const QByteArray pdf = namesTwoFonts();
        if (pdf.isEmpty()) {
            QSKIP("The font the fixture embeds is not installed.");
        }
        const int id = m_engine.openFixture(m_dir, pdf);
        QVERIFY(id);
        if (readBefore >= 0) {
            QCOMPARE(m_engine.textRuns(id, readBefore).value(0).fontName, names.at(order.at(readBefore)));
        }
        if (!order.isEmpty()) {
            QVERIFY(m_engine.reorderPages(id, order).ok);
        }
        for (int page : reads) {
            const QList<TextRun> runs = m_engine.textRuns(id, page);
            QCOMPARE(runs.size(), 1);
            QCOMPARE(runs.first().fontName, names.at(page));
            QVERIFY(runs.first().subsetFont);
            QCOMPARE(m_engine.textBlocks(id, page).value(0).fontName, names.at(page));
        }
        m_engine.close(id);
    }
};

QUORVALE_TEST(FontNamesTest)
#include "FontNamesTest.moc"

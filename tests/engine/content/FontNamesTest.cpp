#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestPdf.h"
#include "content/QpdfToolsContent.h"
#include "content/TextModel.h"
#include "qpdf/QpdfToolsPages.h"
#include "pdfium/PdfiumHandle.h"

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

// Three pages, each in a subset font of its own. With wrongCount the first
// two are in a node of the page tree whose /Count says 1: PDFium still gives
// the leaves in order.
QByteArray namesThreeFonts(bool wrongCount)
{
    TestPdf::Document document;
    for (const QByteArray& name :
         {QByteArray("AAAAAA+First"), QByteArray("BBBBBB+Second"), QByteArray("CCCCCC+Third")}) {
        const int font = ContentFixtures::addSimpleTrueType(document, name);
        if (font < 0) {
            return {};
        }
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /Font << /TT1 @%1 >> >>").arg(font);
        page.content = "BT /TT1 12 Tf 72 700 Td (Hello) Tj ET\n";
        document.pages.append(page);
    }
    const QByteArray pdf = TestPdf::build(document);
    if (!wrongCount) {
        return pdf;
    }
    QPDF qpdf;
    qpdf.processMemoryFile("fonts", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = root.getKey("/Kids");
    QPDFObjectHandle node = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
    node.replaceKey("/Parent", root);
    node.replaceKey("/Kids", QPDFObjectHandle::newArray({kids.getArrayItem(0), kids.getArrayItem(1)}));
    for (int i = 0; i < 2; ++i) {
        kids.getArrayItem(i).replaceKey("/Parent", node);
    }
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({node, kids.getArrayItem(2)}));
    return TestPdf::written(qpdf);
}

} // namespace

// The stored names of subset fonts are read for the pages being read, found
// in the file's page tree as PDFium counts its pages.
class FontNamesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestEngine m_engine;
    int m_saves = 0;

private slots:
    // The media box width of the page found by the counts, -1 for none, and
    // whether every node counts its pages as PDFium does (the look opening
    // makes): where they do, the page found is PDFium's.
    void pagesAreFoundInTheTree_data()
    {
        QTest::addColumn<QList<QByteArray>>("objects");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("countsHold");
        const QList<QByteArray> flat{namesCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                     namesPage(10), namesPage(20), namesPage(30)};
        QTest::newRow("flat, first") << flat << 3 << 0 << 10 << true;
        QTest::newRow("flat, last") << flat << 3 << 2 << 30 << true;
        QTest::newRow("past the end") << flat << 3 << 3 << -1 << true;
        QTest::newRow("not the document's page count") << flat << 4 << 0 << -1 << true;
        const QList<QByteArray> nested{namesCatalog,
                                       "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 4 >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
                                       namesPage(10, 3),
                                       namesPage(20, 3),
                                       namesPage(30),
                                       "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R] /Count 1 >>",
                                       namesPage(40, 7)};
        QTest::newRow("nested, in the first node") << nested << 4 << 1 << 20 << true;
        QTest::newRow("nested, after the first node") << nested << 4 << 2 << 30 << true;
        // As many kids as pages, one of them a node of one page.
        const QList<QByteArray> single{namesCatalog, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                       "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
                                       namesPage(10, 3), namesPage(20)};
        QTest::newRow("a node of one page") << single << 2 << 0 << 10 << true;
        QTest::newRow("after a node of one page") << single << 2 << 1 << 20 << true;
        // PDFium counts the leaves in order: an inner count that is wrong
        // while the root's is right leads the counts to another page.
        const QList<QByteArray> wrong{namesCatalog, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>",
                                      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 1 >>",
                                      namesPage(10, 3), namesPage(20, 3), namesPage(30)};
        QTest::newRow("an inner count too small") << wrong << 3 << 1 << 30 << false;
        const QList<QByteArray> over{namesCatalog,
                                     "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 >>",
                                     "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 2 >>",
                                     namesPage(10, 3),
                                     "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 1 >>",
                                     namesPage(20, 5),
                                     namesPage(30, 5)};
        QTest::newRow("an inner count too large") << over << 3 << 2 << 20 << false;
        const QList<QByteArray> root{namesCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                                     namesPage(10), namesPage(20)};
        QTest::newRow("fewer pages than the root counts") << root << 3 << 2 << -1 << false;
        const QList<QByteArray> own{namesCatalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"};
        QTest::newRow("a node of its own") << own << 1 << 0 << -1 << false;
        // PDFium counts a kid that isn't a dictionary as a page.
        const QList<QByteArray> bare{namesCatalog, "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 2 >>",
                                     namesPage(10)};
        QTest::newRow("a kid that isn't a page") << bare << 2 << 0 << -1 << true;
        QTest::newRow("after a kid that isn't a page") << bare << 2 << 1 << 10 << true;
        // A kid written in the list itself isn't looked at by the counts.
        const QList<QByteArray> direct{namesCatalog, "<< /Type /Pages /Kids [null 3 0 R] /Count 2 >>",
                                       namesPage(10)};
        QTest::newRow("after a kid written in the list") << direct << 2 << 1 << 10 << false;
    }
    void pagesAreFoundInTheTree()
    {
        QFETCH(QList<QByteArray>, objects);
        QFETCH(int, pageCount);
        QFETCH(int, index);
        QFETCH(int, width);
        QFETCH(bool, countsHold);
        const QByteArray pdf = TestPdf::fromObjects(objects);
        QPDF qpdf;
        qpdf.processMemoryFile("tree", pdf.constData(), size_t(pdf.size()));
        QPDFObjectHandle page = QpdfTools::pageInTree(qpdf, index, pageCount);
        const int found =
            page.isDictionary() ? int(page.getKey("/MediaBox").getArrayItem(2).getNumericValue()) : -1;
        QCOMPARE(found, width);
        // With the file's bytes, plainly written pages are known without
        // qpdf reading them; without, qpdf reads each.
        for (const bool bytes : {true, false}) {
            const QpdfTools::SourceBytes source = [&pdf](qint64 offset, qint64 size) {
                return QByteArrayView(pdf).sliced(offset, std::min<qint64>(size, pdf.size() - offset));
            };
            QPDF tree;
            tree.processMemoryFile("tree", pdf.constData(), size_t(pdf.size()));
            bool hold = !countsHold;
            QpdfTools::listsAPageTwice(tree, bytes ? source : QpdfTools::SourceBytes(), &hold);
            QCOMPARE(hold, countsHold);
        }
        if (countsHold && width >= 0) {
            const int pdfium = m_engine.onEngine<int>([&pdf, index] {
                PdfiumDocument doc(FPDF_LoadMemDocument64(pdf.constData(), size_t(pdf.size()), nullptr));
                PdfiumPage loaded(doc ? FPDF_LoadPage(doc.get(), index) : nullptr);
                return loaded ? qRound(FPDF_GetPageWidthF(loaded.get())) : -1;
            });
            QCOMPARE(pdfium, width);
        }
    }

    // Each page's runs name its own font with its tag, whichever page is
    // read first, after the pages moved and after a save under another name
    // (whole or as an update of the file), which reloads the document.
    void eachPageKeepsItsFontsTag_data()
    {
        QTest::addColumn<bool>("wrongCount"); // an inner node of the page tree miscounts its pages
        QTest::addColumn<int>("readBefore"); // the page read before the pages move, -1 for none
        QTest::addColumn<QList<int>>("order"); // the pages' new order, empty for none
        QTest::addColumn<QString>("save");     // then "whole", "update" or empty for none
        QTest::addColumn<QList<int>>("reads");
        QTest::addColumn<QStringList>("names");
        const QStringList first{"AAAAAA+First", "BBBBBB+Second", "CCCCCC+Third"};
        const QStringList moved{"BBBBBB+Second", "AAAAAA+First", "CCCCCC+Third"};
        const QList<int> swap{1, 0, 2};
        QTest::newRow("first page first") << false << -1 << QList<int>() << QString() << QList<int>{0, 1, 2} << first;
        QTest::newRow("last page first") << false << -1 << QList<int>() << QString() << QList<int>{2, 1, 0} << first;
        QTest::newRow("after the pages moved") << false << -1 << swap << QString() << QList<int>{0, 1, 2} << moved;
        QTest::newRow("one page read before the pages moved")
            << false << 0 << swap << QString() << QList<int>{1, 0, 2} << moved;
        QTest::newRow("one page read before a save")
            << false << 0 << QList<int>() << "whole" << QList<int>{1, 0, 2} << first;
        QTest::newRow("one page read before an update")
            << false << 1 << QList<int>() << "update" << QList<int>{0, 2, 1} << first;
        QTest::newRow("one page read, the pages moved and saved")
            << false << 0 << swap << "whole" << QList<int>{1, 0, 2} << moved;
        QTest::newRow("a node miscounting its pages")
            << true << -1 << QList<int>() << QString() << QList<int>{1, 2, 0} << first;
        QTest::newRow("a node miscounting its pages, read before a save")
            << true << 1 << QList<int>() << "whole" << QList<int>{2, 0} << first;
    }
    void eachPageKeepsItsFontsTag()
    {
        QFETCH(bool, wrongCount);
        QFETCH(int, readBefore);
        QFETCH(QList<int>, order);
        QFETCH(QString, save);
        QFETCH(QList<int>, reads);
        QFETCH(QStringList, names);
        const QByteArray pdf = namesThreeFonts(wrongCount);
        if (pdf.isEmpty()) {
            QSKIP("The font the fixture embeds is not installed.");
        }
        const int id = m_engine.openFixture(m_dir, pdf);
        QVERIFY(id);
        if (readBefore >= 0) {
            // Where it stands after the move (each order here is a swap).
            const int after = order.isEmpty() ? readBefore : order.at(readBefore);
            QCOMPARE(m_engine.textRuns(id, readBefore).value(0).fontName, names.at(after));
        }
        if (!order.isEmpty()) {
            QVERIFY(m_engine.reorderPages(id, order).ok);
        }
        if (!save.isEmpty()) {
            const QString path = m_dir.filePath(QStringLiteral("saved-%1.pdf").arg(++m_saves));
            QVERIFY(m_engine.save(id, path, save == QLatin1String("update")).ok);
            QCOMPARE(m_engine.path(id), path);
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

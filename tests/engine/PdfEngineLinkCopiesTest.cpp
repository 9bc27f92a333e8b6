#include "TestRegistry.h"

#include "LinkFixtures.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "save/SafeWrite.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

// Pages written to a file of their own (extract, split, a print into a PDF
// file) keep their links: each link whose target page came along leads to
// that page's copy, by its own destination or by a name the new file holds,
// and only links whose target stayed behind go.
class PdfEngineLinkCopiesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void copiedLinksLeadToTheCopiesOfTheirPages_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("every page") << QList<int>{0, 1, 2}
                                    << QStringList{"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3"}
                                    << QStringList{"(chapter)", "/part"};
        QTest::newRow("the first and the third page")
            << QList<int>{0, 2} << QStringList{"p1 \u2192 p2", "p1 /part \u2192 p2"} << QStringList{"/part"};
        QTest::newRow("the third page before the first")
            << QList<int>{2, 0} << QStringList{"p2 \u2192 p1", "p2 /part \u2192 p1"} << QStringList{"/part"};
        QTest::newRow("the first and the second page")
            << QList<int>{0, 1} << QStringList{"p1 (chapter) \u2192 p2"} << QStringList{"(chapter)"};
        QTest::newRow("the first page alone") << QList<int>{0} << QStringList() << QStringList();
    }
    void copiedLinksLeadToTheCopiesOfTheirPages()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QStringList, links);
        QFETCH(QStringList, names);
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("linked.pdf")), LinkFixtures::linkedPages());
        const QString target = m_dir.filePath(QStringLiteral("copied.pdf"));
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        const PdfEngine::EditResult wrote = engine.writePages(docId, pages, target);
        QVERIFY2(wrote.ok, qPrintable(wrote.message));
        TestQpdf read(SafeWrite::readWhole(target));
        QCOMPARE(LinkFixtures::linkTargets(read.qpdf()), links);
        // The names the file keeps: those that lead to its pages.
        const QStringList kept = LinkFixtures::destinationNames(read.qpdf());
        QCOMPARE(kept, names);
        QCOMPARE(QpdfProgram::check(target), QString());
    }
};

QUORVALE_TEST(PdfEngineLinkCopiesTest)
#include "PdfEngineLinkCopiesTest.moc"

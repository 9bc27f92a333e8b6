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

// Pages inserted from a file, or put in place of others, keep their links:
// each link whose target page came along leads to that page's copy, by its
// own destination or by a name that joins the document's (renamed when the
// document has it already), and only links whose target stayed behind go.
// Taking the pages out again leaves the file as it was, byte for byte.
class PdfEngineInsertLinksTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The document as it stands: its links and names, and whether qpdf
    // finds fault with it.
    void compareLinks(TestEngine& engine, int docId, const QStringList& links, const QStringList& names)
    {
        const QByteArray bytes = engine.bytes(docId);
        TestQpdf read(bytes);
        QCOMPARE(LinkFixtures::linkTargets(read.qpdf()), links);
        QCOMPARE(LinkFixtures::destinationNames(read.qpdf()), names);
        const QString written = TestPdf::write(m_dir.filePath(QStringLiteral("now.pdf")), bytes);
        QCOMPARE(QpdfProgram::check(written), QString());
    }

    // Saved in place, the document is the file it was opened from.
    static void compareSavedBytes(TestEngine& engine, int docId, const QString& path, const QByteArray& original)
    {
        const PdfEngine::EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QVERIFY(SafeWrite::readWhole(path) == original);
    }

private slots:
    void insertedLinksLeadToTheCopiesOfTheirPages_data()
    {
        QTest::addColumn<bool>("intoLinked");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("names");
        // Into two pages without links, after the first.
        QTest::newRow("every page") << false << QString()
                                    << QStringList{"p2 \u2192 p4", "p2 (chapter) \u2192 p3", "p2 /part \u2192 p4"}
                                    << QStringList{"(chapter)", "/part"};
        QTest::newRow("the first and the third page")
            << false << QStringLiteral("1,3") << QStringList{"p2 \u2192 p3", "p2 /part \u2192 p3"}
            << QStringList{"/part"};
        QTest::newRow("the third page before the first")
            << false << QStringLiteral(" 3 , 1") << QStringList{"p3 \u2192 p2", "p3 /part \u2192 p2"}
            << QStringList{"/part"};
        QTest::newRow("the first two pages as a run")
            << false << QStringLiteral("1-2") << QStringList{"p2 (chapter) \u2192 p3"} << QStringList{"(chapter)"};
        QTest::newRow("the first page alone") << false << QStringLiteral("1") << QStringList() << QStringList();
        // Into a document with the same names and links, after its last page.
        QTest::newRow("names the document has already")
            << true << QString()
            << QStringList{"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3", "p4 \u2192 p6",
                           "p4 (chapter_2) \u2192 p5", "p4 /part_2 \u2192 p6"}
            << QStringList{"(chapter)", "(chapter_2)", "/part", "/part_2"};
        QTest::newRow("names the document has already, some pages")
            << true << QStringLiteral("3,1")
            << QStringList{"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3", "p5 \u2192 p4",
                           "p5 /part_2 \u2192 p4"}
            << QStringList{"(chapter)", "/part", "/part_2"};
    }

    void insertedLinksLeadToTheCopiesOfTheirPages()
    {
        QFETCH(bool, intoLinked);
        QFETCH(QString, range);
        QFETCH(QStringList, links);
        QFETCH(QStringList, names);
        const QByteArray original = intoLinked ? LinkFixtures::linkedPages() : TestPdf::pages(2);
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("document.pdf")), original);
        const QString other = TestPdf::write(m_dir.filePath(QStringLiteral("linked.pdf")), LinkFixtures::linkedPages());
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        const int at = intoLinked ? 3 : 1;
        const PdfEngine::EditResult inserted = engine.importPages(docId, other, {}, range, at);
        QVERIFY2(inserted.ok, qPrintable(inserted.message));
        compareLinks(engine, docId, links, names);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Undone as the page command undoes it.
        QList<int> added;
        for (int i = 0; i < inserted.added; ++i) {
            added.append(at + i);
        }
        const PdfEngine::EditResult undone = engine.deletePages(docId, added);
        QVERIFY2(undone.ok, qPrintable(undone.message));
        compareSavedBytes(engine, docId, path, original);
    }

    void replacingPagesKeepTheirLinks_data()
    {
        QTest::addColumn<QList<int>>("replaced");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("the first page by two")
            << QList<int>{0} << QStringLiteral("1,3") << QStringList{"p1 \u2192 p2", "p1 /part \u2192 p2"}
            << QStringList{"/part"};
        QTest::newRow("both pages by all three")
            << QList<int>{0, 1} << QString()
            << QStringList{"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3"}
            << QStringList{"(chapter)", "/part"};
    }
    // Replaced as the page command replaces, undone as it undoes.
    void replacingPagesKeepTheirLinks()
    {
        QFETCH(QList<int>, replaced);
        QFETCH(QString, range);
        QFETCH(QStringList, links);
        QFETCH(QStringList, names);
        const QByteArray original = TestPdf::pages(2);
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("document.pdf")), original);
        const QString other = TestPdf::write(m_dir.filePath(QStringLiteral("linked.pdf")), LinkFixtures::linkedPages());
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        const int at = replaced.first();
        const PdfEngine::EditResult imported = engine.importPages(docId, other, {}, range, at);
        QVERIFY2(imported.ok, qPrintable(imported.message));
        QList<int> shifted;
        for (int page : replaced) {
            shifted.append(page + imported.added);
        }
        const PdfEngine::EditResult removed = engine.deletePages(docId, shifted);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        compareLinks(engine, docId, links, names);
        if (QTest::currentTestFailed()) {
            return;
        }
        const PdfEngine::EditResult restored = engine.restorePages(docId, removed.undoToken);
        QVERIFY2(restored.ok, qPrintable(restored.message));
        QList<int> added;
        for (int i = 0; i < imported.added; ++i) {
            added.append(at + i);
        }
        QVERIFY(engine.deletePages(docId, added).ok);
        compareSavedBytes(engine, docId, path, original);
    }

    // An encrypted document takes the links in an update encrypted with its
    // own key, and is its bytes again once they are taken out.
    void encryptedDocumentsTakeLinksAndGiveThemBack()
    {
        const QByteArray original = TestPdf::encrypt(TestPdf::pages(2), QStringLiteral("user"), QStringLiteral("owner"));
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("locked.pdf")), original);
        const QString other = TestPdf::write(m_dir.filePath(QStringLiteral("linked.pdf")), LinkFixtures::linkedPages());
        TestEngine engine;
        const int docId = engine.open(path, "user").docId;
        QVERIFY(docId != 0);
        const PdfEngine::EditResult inserted = engine.importPages(docId, other, {}, {}, 1);
        QVERIFY2(inserted.ok, qPrintable(inserted.message));
        const QByteArray bytes = engine.bytes(docId);
        TestQpdf read(bytes, "user");
        QCOMPARE(LinkFixtures::linkTargets(read.qpdf()),
                 (QStringList{"p2 \u2192 p4", "p2 (chapter) \u2192 p3", "p2 /part \u2192 p4"}));
        QCOMPARE(LinkFixtures::destinationNames(read.qpdf()), (QStringList{"(chapter)", "/part"}));
        QVERIFY(read.qpdf().isEncrypted());
        QVERIFY(engine.deletePages(docId, {1, 2, 3}).ok);
        compareSavedBytes(engine, docId, path, original);
    }
};

QUORVALE_TEST(PdfEngineInsertLinksTest)
#include "PdfEngineInsertLinksTest.moc"

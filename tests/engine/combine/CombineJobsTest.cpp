/*
 * Checks that several PDF sources can be combined into one new document, and that a failed
 * combination adds nothing. The fixture files are written once to a temporary directory, and each
 * test then starts its own engine and an empty document to receive the pages. Every fixture page
 * has a telling width, so the list of widths in the result shows which pages arrived and in what
 * order. The failure test is driven by a table of bad second sources and ends by combining good
 * ones into the same document.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "TestQpdf.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

// Pages told apart by their widths: page i of a file is width + 10 i points
// wide.
QByteArray combineJobsPages(int count, int width)
{
    QList<TestPdf::Page> pages;
    for (int i = 0; i < count; ++i) {
        // With count 3 and width 200 the pages are 200, 210 and 220 wide. The height stays 300, so
        // a page turned by a quarter shows up as 300 wide.
        pages.append(TestPdf::Page{QSizeF(width + 10 * i, 300), {QStringLiteral("P%1").arg(i + 1)}});
    }
    return TestPdf::build(pages);
}

// Sizes are floating point, so they are rounded to compare exactly with whole numbers.
QList<int> combineJobsWidths(const DocInfo& info)
{
    QList<int> widths;
    for (const QSizeF& size : info.pageSizes) {
        widths.append(qRound(size.width()));
    }
    return widths;
}

} // namespace

// The engine's combination of files into a new document: where the pages
// come from, and how a source that can't be added leaves everything as it was.
class CombineJobsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Paths set by initTestCase and shared by the tests, which only read these files.
    QString m_two;
    QString m_three;
    QString m_locked;
    QString m_damaged;

    // The title is the file name without its suffix, and it becomes the bookmark's text: two.pdf
    // gives "two".
    static CombineJobs::Source file(const QString& path, const QByteArray& password = {})
    {
        CombineJobs::Source source;
        source.path = path;
        source.password = password;
        source.title = QFileInfo(path).completeBaseName();
        return source;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_two = TestPdf::write(m_dir.filePath("two.pdf"), combineJobsPages(2, 100));
        m_three = TestPdf::write(m_dir.filePath("three.pdf"), combineJobsPages(3, 200));
        // Either password opens this file: one test passes "user", another "owner".
        m_locked = TestPdf::write(m_dir.filePath("locked.pdf"),
                                  TestPdf::encrypt(combineJobsPages(1, 400), "user", "owner"));
        // Keeping only the first 300 bytes cuts off the end, where a PDF normally has its
        // cross-reference table and trailer.
        m_damaged = TestPdf::write(m_dir.filePath("damaged.pdf"), combineJobsPages(2, 100).left(300));
    }

    void filesAreJoinedInOrderWithABookmarkEach()
    {
        TestEngine engine;
        const int docId = engine.createDocument();
        CombineJobs::Report report;
        const EditResult result =
            engine.combineFiles(docId, {file(m_three), file(m_two), file(m_locked, "user")}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.added, 6);
        QCOMPARE(report.failedSource, -1);
        QCOMPARE(combineJobsWidths(result.info), QList<int>({200, 210, 220, 100, 110, 400}));
        QCOMPARE(result.info.outline.size(), 3);
        QCOMPARE(result.info.outline.at(1).title, QStringLiteral("two"));
        // Bookmark pages count from 0: three pages precede two.pdf, so it starts at 3, and the
        // locked file at 3 + 2 = 5.
        QCOMPARE(result.info.outline.at(1).page, 3);
        QCOMPARE(result.info.outline.at(2).page, 5);
        // The password opened the file; the new document has none.
        const QString saved = m_dir.filePath("joined.pdf");
        QVERIFY(engine.save(docId, saved, false).ok);
        QCOMPARE(QpdfProgram::check(saved), QString());
        QCOMPARE(engine.open(saved, {}).pageSizes.size(), 6);
    }

    // Pages of another open document come as it stands, unsaved changes and
    // all; the document they come from does not change.
    void anOpenDocumentComesAsItStands()
    {
        TestEngine engine;
        const int source = engine.openFixture(m_dir, combineJobsPages(3, 100));
        // The source starts with widths 100, 110 and 120. Turning page 0 makes it 300 wide and
        // deleting page 1 removes the 110, leaving 300 and 120. Neither edit is saved.
        QVERIFY(engine.rotatePages(source, {0}, 1).ok);
        QVERIFY(engine.deletePages(source, {1}).ok);
        const int docId = engine.createDocument();
        CombineJobs::Source open;
        open.sourceDocId = source;
        open.title = QStringLiteral("open");
        // The report is optional, so null is passed here.
        const EditResult result = engine.combineFiles(docId, {file(m_two), open}, nullptr);
        QVERIFY2(result.ok, qPrintable(result.message));
        // The turned page is 300 points wide as shown.
        QCOMPARE(combineJobsWidths(result.info), QList<int>({100, 110, 300, 120}));
        QCOMPARE(combineJobsWidths(engine.info(source)), QList<int>({300, 120}));
    }

    void aSourceThatCannotBeAddedChangesNothing_data()
    {
        QTest::addColumn<QString>("which"); // the second source
        // An empty message means the wording is not compared, only that there is one.
        QTest::addColumn<QString>("message");
        QTest::newRow("a file that needs a password") << "locked" << "password";
        QTest::newRow("a wrong password") << "wrong" << "password";
        QTest::newRow("a damaged file") << "damaged" << "";
        QTest::newRow("a document that closed") << "closed" << "That document is no longer open.";
        QTest::newRow("the new document itself") << "itself" << "A document can't be inserted into itself.";
        QTest::newRow("a file that isn't there") << "missing" << "";
    }
    void aSourceThatCannotBeAddedChangesNothing()
    {
        QFETCH(QString, which);
        QFETCH(QString, message);
        TestEngine engine;
        const int docId = engine.createDocument();
        CombineJobs::Source second = file(m_locked, which == "wrong" ? "nope" : "");
        if (which == "damaged") {
            second = file(m_damaged);
        } else if (which == "missing") {
            second = file(m_dir.filePath("missing.pdf"));
        } else if (which == "closed" || which == "itself") {
            // The path of the locked file stays set, so these rows also expect the document id to
            // take precedence over it.
            second.sourceDocId = which == "itself" ? docId : docId + 100;
        }
        CombineJobs::Report report;
        // The bad source stands between two good ones, so pages of two.pdf left behind would show
        // in the page count.
        const EditResult result = engine.combineFiles(docId, {file(m_two), second, file(m_three)}, &report);
        QVERIFY(!result.ok);
        if (!message.isEmpty()) {
            QCOMPARE(result.message, message);
        }
        QVERIFY(!result.message.isEmpty());
        // Sources count from 0, so 1 is the second; success reports -1.
        QCOMPARE(report.failedSource, 1);
        QCOMPARE(engine.info(docId).pageSizes.size(), 0);
        // Once the source is right, the same document takes the pages.
        QVERIFY(engine.combineFiles(docId, {file(m_two), file(m_locked, "owner")}, &report).ok);
        // Two pages from two.pdf and one from the locked file; more would mean the failed attempt
        // left something behind.
        QCOMPARE(engine.info(docId).pageSizes.size(), 3);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file rather than in a header.
QUORVALE_TEST(CombineJobsTest)
#include "CombineJobsTest.moc"

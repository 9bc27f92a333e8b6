/*
 * Checks the window's command that turns a document's comments into a summary PDF, mostly inside
 * the test process and once by running the built program. A test writes a small PDF into a shared
 * temporary folder, opens it in a fresh window, asks for the summary and compares the NOTE line
 * printed to stdout, the tabs and the temporary folder with what it expects. The scripted test
 * instead passes the steps on the command line and reads the saved PDF back as page sizes and
 * text. The test mode scope spans the whole class, while the window is made and destroyed around
 * each test.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentFixtures.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfReadBack.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/AppData.h"

#include <QDir>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One page with the given annotation dictionaries, which may refer to each
// other as @0, @1, ...
QByteArray commandsOnePage(const QStringList& annots)
{
    // The dictionaries become objects of the document and the page refers to them by index, so
    // that one annotation can point to another. Two entries give a page listing "@0" and "@1", and
    // the second may then say /IRT @0.
    TestPdf::Document document;
    document.objects = annots;
    TestPdf::Page page;
    for (qsizetype i = 0; i < annots.size(); ++i) {
        page.rawAnnots.append(QStringLiteral("@%1").arg(i));
    }
    document.pages = {page};
    return TestPdf::build(document);
}

} // namespace

// The window's summary command: when there is nothing to summarize, the new
// tab it opens, the temporary file it leaves behind (none), and the scripted
// step on the program itself.
class CommentSummaryCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }
    QStringList leftovers() const
    {
        // Looks at the folder at the moment of the call, so it has to come after the summary has
        // been made; an empty list means that no file with this prefix is left there.
        return QDir(AppData::tempFolder()).entryList({"quorvale-summary-*"}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        // Has to be set before show(): the window then gets its layout and show events without
        // appearing on the screen.
        m_window->setAttribute(Qt::WA_DontShowOnScreen);
        m_window->show();
    }
    void cleanup() { m_window.reset(); }

    // Neither row leaves anything to summarize. In the first, /F 2 sets the Hidden flag on the
    // root and on its reply; in the second the text is visible, but its subject marks it as Fill &
    // Sign content, which is no comment.
    void onlyVisibleRootsCount_data()
    {
        QTest::addColumn<QStringList>("annots");

        QTest::newRow("hidden replies") << QStringList{
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 2 /NM (h) /Contents (gone) >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 2 /NM (r) /IRT @0 /Contents (reply) >>"};
        QTest::newRow("Fill & Sign marks")
            << QStringList{"<< /Type /Annot /Subtype /FreeText /Rect [10 10 90 30] /NM (f) /Subj (Fill & "
                           "Sign) /Contents (Jane) >>"};
    }

    void onlyVisibleRootsCount()
    {
        QFETCH(QStringList, annots);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("nothing.pdf"), commandsOnePage(annots))));
        // Counted after the file is open, so that the tab of the file itself is not mistaken for a
        // summary.
        const int before = tabs()->count();
        CapturedOutput out(stdout);
        QVERIFY(!m_window->summarizeComments(false));
        QCOMPARE(out.ownLines(), QByteArray("NOTE<<This document has no comments to summarize.>>\n"));
        QCOMPARE(tabs()->count(), before);
    }

    void theSummaryOpensAsANewUnsavedTab()
    {
        const QString report = TestPdf::write(
            m_dir.filePath("report.pdf"),
            commandsOnePage(
                {"<< /Type /Annot /Subtype /Text /Rect [10 700 30 720] /NM (n) /Contents (Check) >>"}));
        QVERIFY(m_window->openFile(report));
        // Fixed here so that the page count in the note does not depend on the options the window
        // starts with.
        m_window->summaryOptions.layout = 0;
        CapturedOutput out(stdout);
        QVERIFY(m_window->summarizeComments(false));
        QCOMPARE(out.ownLines(), QByteArray("NOTE<<Comment summary: 1 page. Save it with Ctrl+S.>>\n"));
        DocumentTab* summary = m_window->currentTab();
        QVERIFY(summary);
        QCOMPARE(summary->title(), QStringLiteral("Summary of comments on report"));
        // The title is made from the source's file name without its extension, yet the tab has no
        // path: the summary belongs to no file until it is saved.
        QVERIFY(summary->path.isEmpty());
        QCOMPARE(summary->doc.pageSizes.size(), 1);
        QCOMPARE(leftovers(), QStringList());
    }

    void thePanelAsksForSummariesAndPrintouts()
    {
        QVERIFY(
            m_window->openFile(TestPdf::write(m_dir.filePath("threads.pdf"), CommentFixtures::threadsPdf())));
        DocumentTab* source = m_window->currentTab();
        m_window->summaryOptions.layout = 0;
        CapturedOutput out(stdout);
        emit m_window->commentsPanel->summarizeRequested();
        // The first request left its summary as the current tab. Without going back, the second
        // one would be made with the summary in front instead of the threads.
        tabs()->setCurrentWidget(source);
        emit m_window->commentsPanel->printRequested();
        // Test runs never print: two summaries and nothing else.
        QCOMPARE(out.ownLines(), QByteArray("NOTE<<Comment summary: 1 page. Save it with Ctrl+S.>>\n"
                                            "NOTE<<Comment summary: 1 page. Save it with Ctrl+S.>>\n"));
        QCOMPARE(tabs()->count(), 4);
        QCOMPARE(leftovers(), QStringList());
    }

    void theScriptedStepWritesTheSummary_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<QStringList>("texts"); // what each of the first sheets contains

        QTest::newRow("separate pages, all pages")
            << "separate,all"
            << "Comment summary: 5 pages. Save it with Ctrl+S."
            << "612 x 792 612 x 792 612 x 792 612 x 792 612 x 792"
            << QStringList{"Summary of comments on threads|3 comments. Made by Quorvale on",
                           "Comments on page 1|1. Sticky Note|Status: Accepted|Finn replied ("};
        // No layout word is given, so the fallback layout applies and "author" sets the order
        // alone.
        QTest::newRow("connector lines by author")
            << "author"
            << "Comment summary: 2 pages. Save it with Ctrl+S."
            << "792 x 612 792 x 612" << QStringList{"Page 1|", "Page 3|"};
    }

    void theScriptedStepWritesTheSummary()
    {
        QFETCH(QString, words);
        QFETCH(QString, note);
        QFETCH(QString, sizes);
        QFETCH(QStringList, texts);
        if (!PdfReadBack::available()) {
            QSKIP("pdftotext or pdfinfo is not installed (scripts/setup.sh installs poppler-utils)");
        }
        const QString threads = TestPdf::write(m_dir.filePath("threads.pdf"), CommentFixtures::threadsPdf());
        const QString saved = m_dir.filePath("s.pdf");
        // Both rows save to the same path; a file left by the row before could otherwise pass for
        // the result of this one.
        QFile::remove(saved);
        QProcessEnvironment env = ProgramRun::environment(m_dir.path());
        QProcess process;
        process.setProcessEnvironment(env);
        // The steps follow the picture's path in the order they are to run: the summary has to be
        // the current tab before "saveas:" writes it.
        process.start(BuildTree::program(), {"--screenshot", threads, m_dir.filePath("o.png"),
                                                            "summarize:" + words, "saveas:" + saved});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains("NOTE<<" + note + ">>"));

        QCOMPARE(PdfReadBack::pageSizes(saved).join(' '), sizes);
        const QStringList sheets = PdfReadBack::pageTexts(saved);
        // Runs over the expected texts, not the sheets, so sheets beyond them go unread: the first
        // row looks into two of its five. A missing sheet yields an empty string, which fails with
        // the message below instead of an index out of range.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString sheet = sheets.value(i);
            qsizetype from = 0;
            for (const QString& part : texts.at(i).split('|', Qt::SkipEmptyParts)) {
                const qsizetype at = sheet.indexOf(part, from);
                QVERIFY2(at >= 0,
                         qPrintable(QStringLiteral("sheet %1 lacks %2: %3").arg(i + 1).arg(part, sheet)));
                // Searching on from the end of the last match makes the parts appear in the given
                // order without overlapping.
                from = at + part.size();
            }
        }
        QCOMPARE(leftovers(), QStringList());
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it for the
// meta-object to be built.
QUORVALE_TEST(CommentSummaryCommandsTest)
#include "CommentSummaryCommandsTest.moc"

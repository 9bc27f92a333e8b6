/*
 * Drives a real MainWindow through text steps such as "annotlist:0" and
 * "compare:old|new|graphics", then checks the lines printed to stdout, the tabs and the engine's
 * count of open documents. Input PDFs are written to one temporary folder shared by the tests,
 * while the window is made anew around each test, so no tab or running job carries over.
 * Comparison tests follow the data from two documents through the printed counts to the report
 * tab, and in one case into the saved report. Comparisons started by a direct call run on after it
 * returns, so those tests spin the event loop until compareJob is null.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Pages enough that comparing two such documents takes a while, few enough
// for every test run.
constexpr int protectTestComparedPages = 200;

} // namespace

class ProtectCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    // Made in init() and destroyed in cleanup(), so tab counts and document counts in a test start
    // from a window with only the Home tab.
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Test mode keeps its data in the temp folder: keep it inside ours.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        // Test mode goes on only after TMPDIR points at the test's folder; the other way round its
        // data could land in the system's temp folder.
        App::setTestMode(true);
    }
    void cleanupTestCase()
    {
        // Undone in the reverse order of initTestCase(): test mode ends while TMPDIR still names
        // the test's folder, and only then does the old value return.
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // Each listed comment is key|type|x,y,width,height|text. Line breaks in the text are printed
    // as they are, so the "re" entry takes two lines of output, and a comment without text, like
    // "ln", leaves the last field empty.
    void annotListPrintsThePageInOrder()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("annotlist:0"));
        // A page the document lacks is refused and lists nothing.
        QVERIFY(!m_window->runTestStep("annotlist:1"));
        // The note without a name goes by a key of the engine's own.
        const QByteArray note = m_window->currentTab()->engine->annotKey(m_window->currentTab()->doc.docId, 0, "#3")
                                    .toUtf8();
        // The expected list below is built from the key asked for here, so the test holds whatever
        // number follows "#k".
        QVERIFY(note.startsWith("#k"));
        QCOMPARE(out.text(), QByteArray("ANNOT<<sq|5|100.0,92.0,100.0,100.0|Box>>\n"
                                        "ANNOT<<" + note + "|1|50.0,72.0,20.0,20.0|Note " +
                                        QByteArray(55, 'x') +
                                        ">>\n"
                                        "ANNOT<<re|1|80.0,72.0,20.0,20.0|Agreed\nwith this>>\n"
                                        "ANNOT<<ln|4|0.0,292.0,300.0,100.0|>>\n"));
    }

    // Comments without a name, with a name of the "#n" form or with one they
    // share are listed by keys of their own: every listed key finds the
    // comment it lists, and stays with it.
    void annotListNamesEveryCommentApart()
    {
        TestPdf::Page page;
        // Rectangles here are in PDF space, measured from the bottom of the page, while the list
        // measures from the top. On a page 792 points high, [10 10 60 60] is listed at y = 792 -
        // 60 = 732 with size 50 by 50, and [100 10 120 30] at 792 - 30 = 762 with size 20 by 20.
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>"),
                          QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [100 10 120 30] /NM (#0) >>"),
                          QStringLiteral("<< /Type /Annot /Subtype /Circle /Rect [200 10 220 30] /NM (dup) >>"),
                          QStringLiteral("<< /Type /Annot /Subtype /Circle /Rect [300 10 320 30] /NM (dup) >>")};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("index-names.pdf"), TestPdf::build({page}))));
        CapturedOutput out(stdout);
        // The next step addresses "#0", which is both the position of the first comment and the
        // literal name of the second. The position wins: the expected output moves #k1 from x 10
        // to 20 and leaves #k2 where it was.
        QVERIFY(m_window->runTestStep("annotlist:0"));
        // "#0" moves the first once, for the key it means.
        QVERIFY(m_window->runTestStep("annotmove:0|#0|10,732,50,50|20,732,50,50"));
        QVERIFY(m_window->runTestStep("annotlist:0"));
        const QByteArray list = "ANNOT<<#k1|5|10.0,732.0,50.0,50.0|>>\n"
                                "ANNOT<<#k2|1|100.0,762.0,20.0,20.0|>>\n"
                                "ANNOT<<#k3|6|200.0,762.0,20.0,20.0|>>\n"
                                "ANNOT<<#k4|6|300.0,762.0,20.0,20.0|>>\n";
        QByteArray moved = list;
        // The key is part of the replaced text, so only the first comment's line changes. That the
        // other lines and all four keys come out the same shows that an edit doesn't renumber the
        // keys.
        moved.replace("#k1|5|10.0", "#k1|5|20.0");
        QCOMPARE(out.text(), list + "NOTE<<Move comment>>\n" + moved);
    }

    void comparingTheCurrentDocumentWithItselfFindsNothing()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3))));
        DocumentTab* original = m_window->currentTab();
        // Counted before the comparison. Both sides are the document already open, so the report
        // is the one document that may be added by the end.
        const int open = original->engine->openDocumentCount();
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("compare:@tab|@tab|1"));
        QCOMPARE(out.text(), QByteArray("COMPARE<<pairs=3|changes=0|replaced=0|inserted=0|deleted=0|graphics=0|"
                                        "pagesInserted=0|pagesDeleted=0>>\n"
                                        "NOTE<<No differences were found (comments aren't compared).>>\n"));
        DocumentTab* report = m_window->currentTab();
        QVERIFY(report && report != original);
        QCOMPARE(report->title(), QStringLiteral("Compare report"));
        QVERIFY(report->isModified());
        // One summary page and one page for each of the 3 compared pairs make 4.
        QCOMPARE(report->doc.pageSizes.size(), 4);
        QCOMPARE(original->engine->openDocumentCount(), open + 1);
    }

    // A replaced word and an inserted page: bookmarks to the changed pairs
    // and marks on both halves of each, as the saved report keeps them.
    void theReportMarksEveryChange()
    {
        // The same Page object serves for both files: the old one is written and opened before its
        // line is changed. The newer file gets no tab here; the compare step is given its path.
        TestPdf::Page page;
        page.lines = {"The quick brown fox"};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("old.pdf"), TestPdf::build({page}))));
        page.lines = {"The slow brown fox"};
        TestPdf::Page added;
        added.lines = {"Another page"};
        const QString newer = TestPdf::write(m_dir.filePath("new.pdf"), TestPdf::build({page, added}));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("compare:@tab|" + newer));
        // The 2 changes are 1 replaced word and 1 inserted page. A CHANGE line holds the kind, the
        // old page, the new page, the old text and the new text. Pages count from 1, and 0 says
        // that side has no page, as for the inserted page 2.
        QCOMPARE(out.text(), QByteArray("COMPARE<<pairs=2|changes=2|replaced=1|inserted=0|deleted=0|graphics=0|"
                                        "pagesInserted=1|pagesDeleted=0>>\n"
                                        "CHANGE<<Replaced|1|1|quick|slow>>\n"
                                        "CHANGE<<Page inserted|0|2||Another page>>\n"
                                        "NOTE<<2 changes found (comments aren't compared).>>\n"));
        DocumentTab* report = m_window->currentTab();
        QCOMPARE(report->title(), QStringLiteral("Compare report"));
        const QString saved = m_dir.filePath("report.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        PdfEngine* engine = report->engine;
        // The saved file is opened as a second document with an id of its own, so the checks below
        // read what was written to disk and not what the report tab holds in memory.
        const DocInfo info = engine->open(saved, {});
        QVERIFY(info.docId != 0);
        QStringList bookmarks;
        for (const OutlineItem& item : info.outline) {
            bookmarks.append(QStringLiteral("%1 -> %2").arg(item.title).arg(item.page));
            QVERIFY(item.children.isEmpty());
            QVERIFY(!item.open);
        }
        // The page numbers in the titles count from 1, the targets after the arrow from 0. Page 0
        // is the summary, so pair 1 sits on page 1 and pair 2 on page 2; a dash stands for the
        // side without a page.
        QCOMPARE(bookmarks, (QStringList{"Summary -> 0", "Old page 1 / new page 1: 1 change -> 1",
                                         "Old page - / new page 2: 1 change -> 2"}));
        QVERIFY(engine->annotations(info.docId, 0).isEmpty());
        // A pair's page shows the old page on its left half and the new one on its right, so the
        // middle tells which side a mark belongs to.
        const double half = info.pageSizes.at(1).width() / 2;
        const QList<AnnotInfo> replaced = engine->annotations(info.docId, 1);
        QCOMPARE(replaced.size(), 2);
        // Both marks of a replacement carry the same text and look, whichever half they are on;
        // only their rectangles differ.
        for (const AnnotInfo& mark : replaced) {
            QCOMPARE(mark.subtype, 5);
            QCOMPARE(mark.color, QColor(43, 95, 168));
            QCOMPARE(mark.subject, QStringLiteral("Compare: Replaced"));
            QCOMPARE(mark.author, QStringLiteral("Quorvale Compare"));
            QCOMPARE(mark.contents, QStringLiteral("Replaced: \"slow\" was \"quick\""));
            QCOMPARE(mark.flags, 4);
        }
        // The old word on the left half, the new one on the right.
        QVERIFY(replaced.at(0).rect.right() < half);
        QVERIFY(replaced.at(1).rect.left() > half);
        const QList<AnnotInfo> inserted = engine->annotations(info.docId, 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).color, QColor(30, 142, 74));
        QCOMPARE(inserted.at(0).subject, QStringLiteral("Compare: Page inserted"));
        QCOMPARE(inserted.at(0).contents, QStringLiteral("Page inserted: \"Another page\""));
        // The whole new page, on the right half.
        QCOMPARE(inserted.at(0).rect.left(), half);
        // The test opened this copy itself, outside any tab, so it has to close it too.
        engine->close(info.docId);
    }

    // The dialog's choice reaches the comparison; cancelled, nothing happens.
    void compareFilesComparesWhatTheDialogChose()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("a.pdf"), TestPdf::pages(1))));
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("b.pdf"), TestPdf::pages(2))));
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        {
            // The braces end this capture and these answers before the second pair is made, so the
            // accepted run is judged by its own output alone.
            CapturedOutput out(stdout);
            ModalAnswers answers({ModalAnswers::cancel()});
            m_window->action("compare.files")->trigger();
            QCOMPARE(answers.seen, QStringList{"Compare Files"});
            QVERIFY(!out.text().contains("COMPARE<<"));
            // The Home tab and the two documents: a cancelled dialog adds no report tab.
            QCOMPARE(tabs->count(), 3);
        }
        CapturedOutput out(stdout);
        // The dialog is accepted with the files it already proposes. Documents of 1 and 2 pages
        // give 2 pairs, one of them a page without a partner, hence 1 change.
        ModalAnswers answers({[](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); }});
        m_window->compareFiles();
        // compareFiles() returns while the job is still under way; waiting here runs the event
        // loop until the report has been made.
        QTRY_VERIFY(!m_window->compareJob);
        QVERIFY2(out.text().contains("COMPARE<<pairs=2|changes=1|"), out.text().constData());
        QCOMPARE(tabs->count(), 4);
    }

    void aSideThatCannotBeHadIsOnlyANote_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("sentence");
        const QString both = QStringLiteral("Both documents are needed to compare.");
        // The new side is the empty field between the two bars. In the last row "@dir" is a
        // placeholder the test swaps for its folder, and the expected sentence names the file
        // without its folder.
        QTest::newRow("an empty new side") << "compare:@tab||1" << true << both;
        QTest::newRow("the current tab on the Home tab") << "compare:@tab|@tab" << false << both;
        QTest::newRow("a file that is not there")
            << "compare:@tab|@dir/missing.pdf|1" << true << "Couldn't open missing.pdf: Could not open the file.";
    }
    void aSideThatCannotBeHadIsOnlyANote()
    {
        QFETCH(QString, step);
        QFETCH(bool, withDocument);
        QFETCH(QString, sentence);
        if (withDocument) {
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("one.pdf"), TestPdf::pages(1))));
        }
        DocumentTab* before = m_window->currentTab();
        CapturedOutput out(stdout);
        // A failing step reports its reason twice, in the result and as a NOTE line, and both must
        // be the same sentence. The current tab stays as it was, which on the Home tab means null
        // before and after.
        const MainWindow::StepResult result = m_window->runStep(QString(step).replace("@dir", m_dir.path()));
        QCOMPARE(result.outcome, MainWindow::StepResult::failed);
        QCOMPARE(result.sentence, sentence);
        QCOMPARE(out.text(), "NOTE<<" + sentence.toUtf8() + ">>\n");
        QCOMPARE(m_window->currentTab(), before);
    }

    // The new side is a file: opened for the comparison and closed after it.
    void aFilledBoxIsAGraphicsChangeWhenGraphicsAreOn_data()
    {
        QTest::addColumn<QString>("graphics");
        QTest::addColumn<QByteArray>("output");
        // A template whose "%1" stands for both the total and the graphics count, since graphics
        // are the only difference here. It is copied before each replace(), which would otherwise
        // change the template for the rows after it.
        const QByteArray counts = "COMPARE<<pairs=1|changes=%1|replaced=0|inserted=0|deleted=0|graphics=%1|"
                                  "pagesInserted=0|pagesDeleted=0>>\n";
        const QByteArray found = QByteArray(counts).replace("%1", "1") +
                                 "CHANGE<<Images and graphics|1|1||>>\nNOTE<<1 change found (comments aren't compared).>>\n";
        QTest::newRow("on") << "|1" << found;
        QTest::newRow("on when the field is missing") << "" << found;
        QTest::newRow("off") << "|0"
                             << QByteArray(counts).replace("%1", "0") +
                                    "NOTE<<No differences were found (comments aren't compared).>>\n";
    }
    void aFilledBoxIsAGraphicsChangeWhenGraphicsAreOn()
    {
        QFETCH(QString, graphics);
        QFETCH(QByteArray, output);
        TestPdf::Page page;
        page.lines = {"Same words"};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::build({page}))));
        // PDF drawing operators: blue as the fill colour, a rectangle 80 by 60 points at 300,300,
        // then fill. The words stay the same, so a comparison of text alone finds nothing.
        page.content = "0 0 1 rg 300 300 80 60 re f\n";
        const QString boxed = TestPdf::write(m_dir.filePath("boxed.pdf"), TestPdf::build({page}));
        PdfEngine* engine = m_window->currentTab()->engine;
        const int open = engine->openDocumentCount();
        CapturedOutput out(stdout);
        // The row's graphics field is appended as it stands, so an empty one leaves the third
        // field out altogether and tests the default.
        QVERIFY(m_window->runTestStep("compare:@tab|" + boxed + graphics));
        QCOMPARE(out.text(), output);
        QCOMPARE(engine->openDocumentCount(), open + 1);
        QCOMPARE(m_window->currentTab()->title(), QStringLiteral("Compare report"));
    }

    // Two long documents are compared beside the window: an event posted
    // meanwhile is handled at once and the status bar shows the progress;
    // Stop, or closing a compared document, makes no report and says so.
    void comparisonRunsBesideTheWindow_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("runs to its end")
            << "end" << QByteArray("NOTE<<No differences were found (comments aren't compared).>>");
        QTest::newRow("stopped") << "stop" << QByteArray("NOTE<<Stopped: the comparison made no report.>>");
        QTest::newRow("the old document closed meanwhile")
            << "close" << QByteArray("NOTE<<Both documents must be open.>>");
    }
    void comparisonRunsBesideTheWindow()
    {
        QFETCH(QString, ending);
        QFETCH(QByteArray, note);
        const QByteArray pages = TestPdf::textPages(protectTestComparedPages);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("long.pdf"), pages)));
        DocumentTab* old = m_window->currentTab();
        const QString newer = TestPdf::write(m_dir.filePath("long-copy.pdf"), pages);
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        PdfEngine* engine = old->engine;
        const int open = engine->openDocumentCount();
        CapturedOutput out(stdout);
        // The old side is given by the id of an open document and the new side as a file path. The
        // call returns with the job running, which the next check relies on.
        m_window->runComparison(old->doc.docId, {}, 0, newer, false);
        QVERIFY(m_window->compareJob);
        auto* row = m_window->findChild<JobProgress*>("compareProgress");
        QVERIFY(row);

        QElapsedTimer clock;
        clock.start();
        qint64 answeredMs = -1;
        bool jobRan = false;
        // A timer of 0 ms fires as soon as the event loop gets a turn, so the time it notes is how
        // long the window was blocked. It also notes whether the job was still running, because a
        // comparison already over by then would prove nothing.
        QTimer::singleShot(0, m_window.get(), [&] {
            answeredMs = clock.elapsed();
            jobRan = m_window->compareJob != nullptr;
        });
        QTRY_VERIFY(answeredMs >= 0);
        QVERIFY2(answeredMs < 100, qPrintable(QString::number(answeredMs)));
        QVERIFY(jobRan);
        // The engine answers too: a page of the document in between.
        QVERIFY(engine->pageText(old->doc.docId, 0));

        // The "end" row does nothing here and lets the job finish by itself.
        if (ending == QLatin1String("stop")) {
            row->stopButton()->click();
        } else if (ending == QLatin1String("close")) {
            m_window->closeTab(tabs->indexOf(old));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->compareJob, 120000);
        QTRY_VERIFY(!m_window->findChild<JobProgress*>("compareProgress"));
        QVERIFY2(out.text().contains(note), out.text().constData());
        // The copy opened for the comparison is closed again; a report is the
        // only document added.
        const bool reported = ending == QLatin1String("end");
        // The old document is in "open" already. A finished run adds the report (open + 1), a
        // stopped one leaves the count as it was, and closing the old document takes one away
        // (open - 1).
        QCOMPARE(engine->openDocumentCount(), open + (reported ? 1 : 0) - (ending == QLatin1String("close") ? 1 : 0));
        // Home and the old document make 2 tabs; the report makes 3, and closing the old document
        // leaves Home alone.
        QCOMPARE(tabs->count(), reported ? 3 : (ending == QLatin1String("close") ? 1 : 2));
    }

    void stepsOfOtherAreasAndTheHomeTabAreNotHandled_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("withDocument");
        QTest::newRow("annotlist on the Home tab") << "annotlist:0" << false;
        // A document is open in this row, so the name is the one reason for refusal: it begins
        // like "annotlist" but must match as a whole.
        QTest::newRow("a step of no area") << "annotlists" << true;
    }
    void stepsOfOtherAreasAndTheHomeTabAreNotHandled()
    {
        QFETCH(QString, step);
        QFETCH(bool, withDocument);
        if (withDocument) {
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::pages(1))));
        }
        // Starts as true so that the check fails unless the call itself sets it to false.
        bool handled = true;
        QVERIFY(!m_window->runMeasureTestStep(step, &handled));
        QVERIFY(!handled);
    }
};

// The .moc file has to be included because a class with Q_OBJECT is defined in this .cpp; without
// it the class has no meta-object code.
QUORVALE_TEST(ProtectCommandsTest)
#include "ProtectCommandsTest.moc"

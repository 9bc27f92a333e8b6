/*
 * Drives the main window's commands for text recognition and for creating PDFs, mostly through the
 * named test steps a script would use, and compares what they print. The window is made anew for
 * each test, while the sample files are built once and kept in a shared folder. Both kinds of job
 * run in the background, so a test starts one, may act while it runs, and then waits with ocrwait
 * or createwait before it looks at the result. Output is caught with CapturedOutput, whose text
 * has to match to the letter in most tests.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "ContentFixtures.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "EngineAnswers.h"
#include "MainWindow.h"
#include "OcrFixtures.h"
#include "PdfEngine.h"
#include "PdfReadBack.h"
#include "TestFiles.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "ThumbnailPanel.h"
#include "Theme.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace {

// The complete output of a refused step. Comparing with it as a whole also shows that the step
// printed nothing else.
const QByteArray ocrTestBusyNote = "NOTE<<Recognizing text: wait until it is done, or stop it (bottom right).>>\n";

// A scan of a small page at 300 dpi (4 x 3 inches) with the lines printed.
QImage ocrTestScan(const QStringList& lines)
{
    return OcrFixtures::printed(QSize(1200, 900), 300, lines);
}

// The one OCR line of the output, its fields by name; empty without one.
QHash<QString, QString> ocrTestFields(const QByteArray& out)
{
    // The multiline option lets the anchors match at each line, so the one wanted line is found
    // among notes and page facts. Without a match the captured text is empty, the split gives no
    // parts, and the result is an empty hash.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^OCR<<(.*)>>$"), QRegularExpression::MultilineOption)
            .match(QString::fromLocal8Bit(out));
    QHash<QString, QString> fields;
    for (const QString& field : m.captured(1).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // Splits at the first equals sign: pages=2 becomes the key pages with the value 2. The
        // second section runs to the end, so an equals sign within a value would stay in it.
        fields.insert(field.section(QLatin1Char('='), 0, 0), field.section(QLatin1Char('='), 1));
    }
    return fields;
}


// Slows every source of a creation run down until the run is stopped.
class CreateDelay
{
public:
    // The variable belongs to the whole process, so the object has to be made before the creation
    // starts and live until it has ended. Its end clears the variable for the tests that follow.
    explicit CreateDelay(const QByteArray& ms) { qputenv("QUORVALE_TEST_CREATE_DELAY", ms); }
    ~CreateDelay() { qunsetenv("QUORVALE_TEST_CREATE_DELAY"); }
};

// Turns the options into one line, so that a failed comparison shows them all at once. Each arg
// call fills the lowest marker left, so the calls have to stay in the order of the markers.
// Booleans come out as 1 or 0, and numbers in their short form, such as 12.5.
QString convertOptionsText(const Convert::Options& o)
{
    return QStringLiteral("fit=%1 paper=%2x%3 font=%4 size=%5 web=%6 file=%7 office=%8 timeout=%9")
        .arg(o.fitPaper)
        .arg(o.paper.width())
        .arg(o.paper.height())
        .arg(o.textFont)
        .arg(o.textSize)
        .arg(o.webScripts)
        .arg(o.fileScripts)
        .arg(o.office)
        .arg(o.timeout);
}

// The program's own lines of captured output, without the warnings that the
// platform plugin gives while a dialog is shown.
QByteArray convertOwnLines(const QByteArray& text)
{
    QByteArray own;
    for (const QByteArray& line : text.split('\n')) {
        // Empty lines go too, so an expected text compared with this must not contain blank lines.
        if (!line.isEmpty() && !line.startsWith("QWARN")) {
            own += line + '\n';
        }
    }
    return own;
}

} // namespace

// Members are destroyed in reverse order, so the folder, declared first, outlives the window and
// the test mode that use it. A test that saves or edits a sample works on a copy, because the
// samples are shared by the tests that come after.
class ConvertCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    // Page 1 is typed text, page 2 a full-page picture with invisible words, as a scan that was
    // already recognised has.
    QString m_doc;
    QString m_hello;  // two scanned pages, "Hello page 1" and "Hello page 2"
    QString m_twenty; // twenty scanned pages
    QString m_typed;  // two pages that already carry text
    QString m_turned; // a page of typed notes, then a scan turned by 4 degrees
    std::unique_ptr<MainWindow> m_window;

    // Opens the file and starts recognising it with the answers; the job's
    // signals wait for the event loop, so it counts as running until then.
    DocumentTab* startOcr(const QString& path, const QString& answers)
    {
        // The tab is returned whenever the file opened, even if no recognition began. A test that
        // needs a running job has to look at ocrJobs.
        if (!m_window->openFile(path)) {
            return nullptr;
        }
        m_window->runTestStep("nextocr:" + answers);
        m_window->runTestStep("ocr.recognize");
        return m_window->currentTab();
    }

    QString copyOf(const QString& path, const QString& name)
    {
        const QString copy = m_dir.filePath(name);
        // QFile::copy doesn't overwrite, so a copy left under this name would make it fail.
        QFile::remove(copy);
        return QFile::copy(path, copy) ? copy : QString();
    }

    // Rewrites the same file each time it is called, so calling it again is harmless. The picture
    // is wider than high, which decides how its page is turned.
    QString picture()
    {
        const QString path = m_dir.filePath("a.png");
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(path) ? path : QString();
    }
    QString text()
    {
        return TestPdf::write(m_dir.filePath("b.txt"), "First line\nSecond line\n");
    }
    QTabWidget* tabs() { return m_window->findChild<QTabWidget*>(); }
    // Looked up anew on each call, because the button exists just for a creation. Tests that
    // expect it to go wait for that, since it may last until the event loop has run.
    QPushButton* stopButton() { return m_window->statusBar()->findChild<QPushButton*>("createStop"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Comes before the first window or setting is touched, so that the tests run within this
        // mode from the start.
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        TestPdf::Page text;
        text.lines = {QStringLiteral("Hello")};
        TestPdf::Page scan;
        // 3 Tr is the PDF text mode that draws nothing, so these 13 characters can be searched but
        // not seen.
        scan.content = "BT 3 Tr /F1 12 Tf 72 700 Td (Scanned words) Tj ET\n";
        // 2550 x 3300 pixels on 612 x 792 points, which is 8.5 x 11 inches, give exactly 300 dpi.
        // The page facts checked later rely on that.
        m_doc = TestPdf::write(
            m_dir.filePath("scan.pdf"),
            ContentFixtures::withPicture(TestPdf::build({text, scan}), 1, {2550, 3300}, {0, 0, 612, 792}));
        m_hello = TestPdf::write(m_dir.filePath("hello.pdf"),
                                 OcrFixtures::scanDocument({ocrTestScan({QStringLiteral("Hello page 1")}),
                                                            ocrTestScan({QStringLiteral("Hello page 2")})},
                                                           300));
        // Twenty pages give a run long enough to be refused, stopped or timed out while it is
        // still at work.
        QList<QImage> pages;
        for (int i = 0; i < 20; ++i) {
            pages.append(ocrTestScan(OcrFixtures::sampleLines(4)));
        }
        m_twenty = TestPdf::write(m_dir.filePath("twenty.pdf"), OcrFixtures::scanDocument(pages, 300));
        TestPdf::Page typed;
        typed.lines = {QStringLiteral("This page already carries plenty of text")};
        m_typed = TestPdf::write(m_dir.filePath("typed.pdf"), TestPdf::build({typed, typed}));
        TestPdf::Page notes;
        notes.lines = {QStringLiteral("Notes before the scan")};
        const QImage turned = OcrFixtures::printed(QSize(1200, 900), 300, OcrFixtures::sampleLines(4), 14, 4);
        // 1200 x 900 pixels at 300 dpi are 4 x 3 inches, or 288 x 216 points, so the picture fills
        // the second page exactly.
        m_turned = TestPdf::write(m_dir.filePath("turned.pdf"),
                                  ContentFixtures::withImage(TestPdf::build({notes, TestPdf::Page{{288, 216}}}), 1,
                                                             turned, QRectF(0, 0, 288, 216)));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init()
    {
        // Removes the whole group of stored creation options, so that what one test saved doesn't
        // become the default of the next.
        QSettings().remove("create");
        m_window = std::make_unique<MainWindow>();
    }
    // The window goes after each test even when a check failed midway, and a job it still runs
    // ends with it.
    void cleanup() { m_window.reset(); }

    // Pages are numbered from 1 in the step. Asking for page 2 before page 1 shows that the answer
    // follows the question and not the document's order. The counts are those of the sample: 13
    // characters in "Scanned words" with its space, and 5 in "Hello".
    void pageInfoPrintsWhatAPageHolds()
    {
        QVERIFY(m_window->openFile(m_doc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("pageinfo:2"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        // A page the document lacks is refused and prints nothing.
        QVERIFY(!m_window->runTestStep("pageinfo:x"));
        QCOMPARE(out.text(),
                 QByteArray("PAGEINFO<<visible=0|invisible=13|pictures=1|scandpi=300.0|bits=24>>\n"
                            "PAGEINFO<<visible=5|invisible=0|pictures=0|scandpi=0.0|bits=0>>\n"));
    }

    // A step can be recognised and still fail, so the two answers are kept apart: the first row is
    // taken but has no document to look at, the second isn't this function's to take.
    void stepResults_data()
    {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("result");
        QTest::newRow("page facts on the Home tab") << false << "pageinfo:1" << true << false;
        QTest::newRow("a step of another area") << true << "textruns:1" << false << false;
    }
    void stepResults()
    {
        QFETCH(bool, withDocument);
        QFETCH(QString, step);
        if (withDocument) {
            QVERIFY(m_window->openFile(m_doc));
        }
        CapturedOutput out(stdout);
        bool handled = false;
        // The call has to come first, since it sets the flag that the next line compares.
        QTEST(m_window->runOcrTestStep(step, &handled), "result");
        QTEST(handled, "handled");
        QCOMPARE(out.text(), QByteArray());
    }

    // The rows show how the sentence is put together: parts whose count is zero are left out, the
    // singular is used for one, and the first error follows the number of failed pages.
    void summaryText_data()
    {
        QTest::addColumn<OcrJob::Summary>("summary");
        QTest::addColumn<QString>("text");
        OcrJob::Summary one;
        one.pages = 1;
        one.words = 12;
        one.language = QStringLiteral("en-US");
        QTest::newRow("one page") << one << "1 page recognized (12 words, en-US).";
        OcrJob::Summary oneWord = one;
        // Just the word count changes from the row before, so the two rows differ in the singular
        // alone.
        oneWord.words = 1;
        QTest::newRow("one word") << oneWord << "1 page recognized (1 word, en-US).";
        OcrJob::Summary mixed = one;
        mixed.pages = 3;
        mixed.words = 80;
        mixed.skipped = 2;
        mixed.failed = 1;
        mixed.firstError = QStringLiteral("Page 4 couldn't be read.");
        QTest::newRow("skipped and failed")
            << mixed << "3 pages recognized (80 words, en-US); 2 already had text (skipped); 1 failed: Page 4 "
                        "couldn't be read.";
        // Without a language the brackets hold the word count alone, and zero pages take the
        // plural.
        OcrJob::Summary stopped;
        stopped.cancelled = true;
        stopped.deskewed = 1;
        stopped.empty = 2;
        QTest::newRow("stopped, straightened, empty")
            << stopped << "Stopped. 0 pages recognized (0 words); 1 straightened; 2 with no text found.";
    }
    void summaryText()
    {
        QFETCH(OcrJob::Summary, summary);
        QTEST(ConvertCommands::ocrSummaryText(summary), "text");
    }

    // Runs the whole course in one go: save refused during the run, recognition, save, undo and
    // redo. The printed lines are matched afterwards in that order, so the steps and the pattern
    // have to be changed together.
    void recognisesAScanAsOneUndoStep()
    {
        const QString path = copyOf(m_hello, "hello-run.pdf");
        CapturedOutput out(stdout);
        DocumentTab* tab = startOcr(path, "|0||0|0|300|");
        QVERIFY(tab);
        // Comes while the job runs, so it prints the busy note that the pattern expects as its
        // first line.
        QVERIFY(m_window->runTestStep("save"));
        QVERIFY(m_window->runTestStep("ocrwait:180000"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        // This save is the one that reaches the file, before the undo. pdftotext reads that state
        // at the end.
        QVERIFY(m_window->runTestStep("save"));
        QVERIFY(m_window->runTestStep("edit.undo"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        QVERIFY(m_window->runTestStep("edit.redo"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        const QString text = QString::fromLocal8Bit(out.text());
        // The counts and the language are captured, not fixed, because they depend on the
        // recogniser. The loose parts in the middle let through whatever the save, the undo and
        // the redo print.
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("^NOTE<<Recognizing text: wait until it is done, or stop it \\(bottom right\\).>>\n"
                               "NOTE<<2 pages recognized \\((\\d+) words, (.+)\\).>>\n"
                               "OCR<<pages=2\\|words=(\\d+)\\|deskewed=0\\|skipped=0\\|empty=0\\|failed=0\\|"
                               "cancelled=0\\|bw=0\\|lang=(.+)\\|font=.+>>\n"
                               "PAGEINFO<<visible=0\\|invisible=(\\d+)\\|pictures=1\\|scandpi=300.0\\|bits=8>>\n"
                               "(?:.*\n)*"
                               "PAGEINFO<<visible=0\\|invisible=0\\|pictures=1\\|scandpi=300.0\\|bits=8>>\n"
                               "(?:.*\n)*"
                               "PAGEINFO<<visible=0\\|invisible=(\\d+)\\|pictures=1\\|scandpi=300.0\\|bits=8>>\n$"))
                .match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        // Two pages with three words each, such as "Hello page 1", make at least six.
        QVERIFY(m.captured(1).toInt() >= 6);
        // The sentence for the user and the machine-readable line have to agree on the number of
        // words, and next on the language.
        QCOMPARE(m.captured(3), m.captured(1));
        QCOMPARE(m.captured(4), m.captured(2));
        QVERIFY(m.captured(5).toInt() > 0);
        // Redo has to bring back exactly as many invisible characters as the recognition made.
        QCOMPARE(m.captured(6), m.captured(5));
        // Two pages were changed, yet one undo takes both back.
        QCOMPARE(tab->undoStack->count(), 1);
        QCOMPARE(tab->undoStack->text(0), QStringLiteral("Recognize text"));
        QCOMPARE(tab->engine->snapshotCount(tab->doc.docId), 2);

        // Reads the saved file with another program, so the text is known to be in the file itself
        // and not just in this engine's view of it.
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        QVERIFY(pdftotext.readAllStandardOutput().contains("Hello"));
    }

    // A page straightened on the way is drawn anew in the thumbnails as well
    // as in the page view.
    void aStraightenedPageGetsANewThumbnail()
    {
        // Works on a copy, since straightening changes the page.
        QVERIFY(m_window->openFile(copyOf(m_turned, "turned-thumbnail.pdf")));
        DocumentTab* tab = m_window->currentTab();
        m_window->show();
        // The panel has to be shown, or no thumbnails would be asked for.
        m_window->showPanel(m_window->panelStack->indexOf(m_window->thumbnailPanel));
        // The first recorder waits until the pictures from opening are done. The one that counts
        // is made after that, so what it holds was asked for by the recognition.
        QVERIFY(EngineAnswers(*tab->engine).settle());
        EngineAnswers answers(*tab->engine);
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("nextocr:2|0||1|0|300|"));
        QVERIFY(m_window->runTestStep("ocr.recognize"));
        QVERIFY(m_window->runTestStep("ocrwait:180000"));
        // Without a straightened page the thumbnail check below would prove nothing.
        QCOMPARE(ocrTestFields(out.text()).value("deskewed"), QStringLiteral("1"));
        QVERIFY(answers.settle());
        // Pages are counted from 0 here, so page 1 is the turned scan, the same one that the
        // answers name as 2.
        const auto thumbnail = [this](const EngineAnswers::Render& render) {
            return render.owner == quintptr(m_window->thumbnailPanel) && render.page == 1;
        };
        QVERIFY(std::any_of(answers.renders.cbegin(), answers.renders.cend(), thumbnail));
    }

    // A text edit left open when recognition starts is made first, as a step
    // of its own: undoing the recognition keeps it.
    void anOpenTextEditIsMadeBeforeRecognising()
    {
        QVERIFY(m_window->openFile(copyOf(m_turned, "turned-edit.pdf")));
        DocumentTab* tab = m_window->currentTab();
        // Leaves the edit open: the new words are in the editor but not yet a step on the undo
        // stack.
        tab->activeView->editTextBlockForTest(0, QStringLiteral("Notes"), QStringLiteral("Notes kept after undo"));
        QVERIFY(tab->activeView->editingText());
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("nextocr:2|0||1|0|300|"));
        QVERIFY(m_window->runTestStep("ocr.recognize"));
        // Checked before the wait, since the edit has to be finished when the recognition starts
        // and not when it ends.
        QVERIFY(!tab->activeView->editingText());
        QVERIFY(m_window->runTestStep("ocrwait:180000"));
        QCOMPARE(ocrTestFields(out.text()).value("pages"), QStringLiteral("1"));
        // The edit is the lower step and the recognition the upper, so one undo takes back the
        // recognition alone.
        QCOMPARE(tab->undoStack->count(), 2);
        QCOMPARE(tab->undoStack->text(0), QStringLiteral("Edit text"));
        QCOMPARE(tab->undoStack->text(1), QStringLiteral("Recognize text"));
        QVERIFY(m_window->runTestStep("edit.undo"));
        const QList<TextBlock> blocks = tab->engine->textBlocks(tab->doc.docId, 0);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().text, QStringLiteral("Notes kept after undo"));
        // The scan on the second page has lost its recognised text again, while the first page
        // keeps the edit.
        QCOMPARE(tab->engine->pageTextInfo(tab->doc.docId, 1).invisibleChars, 0);
    }

    // Both pages already carry text and are skipped. The run then has to leave no trace: no undo
    // step, no snapshot, and a document that doesn't count as changed.
    void aRunThatChangesNothingKeepsNoUndoStep()
    {
        CapturedOutput out(stdout);
        DocumentTab* tab = startOcr(m_typed, "");
        QVERIFY(tab);
        QVERIFY(m_window->runTestStep("ocrwait"));
        const QHash<QString, QString> fields = ocrTestFields(out.text());
        QCOMPARE(fields.value("pages"), QStringLiteral("0"));
        QCOMPARE(fields.value("skipped"), QStringLiteral("2"));
        QCOMPARE(tab->undoStack->count(), 0);
        QCOMPARE(tab->engine->snapshotCount(tab->doc.docId), 0);
        QVERIFY(!tab->isModified());
    }

    // The range 5-9 lies wholly beyond the two pages, so no job may be entered and the user is
    // told how many pages there are. The file still opens, which is why a tab is returned.
    void pagesOutsideTheDocumentStartNothing()
    {
        CapturedOutput out(stdout);
        QVERIFY(startOcr(m_hello, "5-9"));
        QVERIFY(m_window->ocrJobs.isEmpty());
        QCOMPARE(out.text(), QByteArray("NOTE<<Those pages aren't in this document (it has 2).>>\n"));
    }

    // While a tab recognises, nothing else may change its document.
    void aRecognisingTabRefusesChanges_data()
    {
        // Each row is one step that would change or write the document, and the same checks hold
        // for them all.
        QTest::addColumn<QString>("step");
        QTest::newRow("a second start") << "ocr.recognize";
        QTest::newRow("page edit") << "pages.rotateCw";
        QTest::newRow("save") << "save";
        QTest::newRow("save as") << "saveas:" + m_dir.filePath("copy.pdf");
        QTest::newRow("undo") << "edit.undo";
        QTest::newRow("redo") << "edit.redo";
    }
    void aRecognisingTabRefusesChanges()
    {
        QFETCH(QString, step);
        // A copy, because a save that wrongly went through would alter the shared sample.
        const QString path = copyOf(m_twenty, "refuse.pdf");
        QVERIFY(m_window->openFile(path));
        DocumentTab* tab = m_window->currentTab();
        {
            // Has a block of its own, so that this capture ends before the one that is compared
            // begins.
            CapturedOutput quiet(stdout);
            // Both undo and redo have a step to take.
            QVERIFY(m_window->runTestStep("pages.rotateCw"));
            QVERIFY(m_window->runTestStep("pages.rotateCw"));
            // Two turns and one undo leave the stack at index 1 of 2. The refused steps must leave
            // both numbers as they are.
            QVERIFY(m_window->runTestStep("edit.undo"));
            m_window->runTestStep("nextocr:");
            m_window->runTestStep("ocr.recognize");
        }
        QCOMPARE(m_window->ocrJobs.size(), 1);
        // Read once the job has started, so the comparison shows whether the step wrote to the
        // file while recognition was running.
        const QByteArray before = TestFiles::bytes(path);
        CapturedOutput out(stdout);
        m_window->runTestStep(step);
        QCOMPARE(out.text(), ocrTestBusyNote);
        QCOMPARE(tab->undoStack->index(), 1);
        QCOMPARE(tab->undoStack->count(), 2);
        QCOMPARE(TestFiles::bytes(path), before);
        QVERIFY(!QFile::exists(m_dir.filePath("copy.pdf")));
        // Still one job: the refused second start hasn't added another.
        QCOMPARE(m_window->ocrJobs.size(), 1);
        // The window goes while the job runs: it waits for the page under way.
    }

    // Jobs are kept by tab, so a run in one tab doesn't hinder another. Each has its own progress
    // display, and one ocrwait waits for both.
    void twoTabsRecogniseAtOnce()
    {
        CapturedOutput out(stdout);
        QVERIFY(startOcr(m_hello, "1"));
        QVERIFY(startOcr(m_typed, ""));
        QCOMPARE(m_window->ocrJobs.size(), 2);
        QCOMPARE(m_window->statusBar()->findChildren<QWidget*>("ocrProgress").size(), 2);
        QVERIFY(m_window->runTestStep("ocrwait"));
        QVERIFY(m_window->ocrJobs.isEmpty());
        // The displays may be removed a little after the jobs end, so this check tries again for a
        // while.
        QTRY_COMPARE(m_window->statusBar()->findChildren<QWidget*>("ocrProgress").size(), 0);
        // The line break in front counts lines that begin with these letters. Neither is the first
        // line of the output, because the run's note comes before it.
        QCOMPARE(out.text().count("\nOCR<<"), 2);
    }

    // Closing a tab at work just asks its job to stop. The tab has to stay, even after the job has
    // ended, so the pages done up to then aren't lost with it.
    void closingATabStopsItsRecognition()
    {
        CapturedOutput out(stdout);
        DocumentTab* tab = startOcr(m_twenty, "");
        QVERIFY(tab);
        QVERIFY(m_window->runTestStep("closetab"));
        QCOMPARE(m_window->currentTab(), tab);
        // The flag is set at once, though the job itself ends later, at a point where it looks at
        // it.
        QVERIFY(m_window->ocrJobs.value(tab)->stop);
        QVERIFY(m_window->runTestStep("ocrwait"));
        const QHash<QString, QString> fields = ocrTestFields(out.text());
        QCOMPARE(fields.value("cancelled"), QStringLiteral("1"));
        QVERIFY(fields.value("pages").toInt() < 20);
        QVERIFY(out.text().contains("NOTE<<Stopped. "));
        QCOMPARE(m_window->currentTab(), tab);
    }

    // Reaching the limit prints a note but doesn't fail the step and doesn't stop the job. This
    // differs from createwait, which fails when its time runs out. The window is then closed over
    // the running job in cleanup().
    void ocrWaitGivesUpAtItsLimit()
    {
        QVERIFY(startOcr(m_twenty, ""));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("ocrwait:1000"));
        QCOMPARE(out.text(), QByteArray("NOTE<<OCR still running after 1000 ms>>\n"));
        QCOMPARE(m_window->ocrJobs.size(), 1);
    }

    // A whole screenshot run on a machine without recognition languages.
    void withoutALanguageTheRunSaysHowToAddOne()
    {
        // A separate process with its own folders for data and settings, so neither the user's
        // files nor this test's state can change the result.
        QProcessEnvironment env = ProgramRun::environment(m_dir.path());
        env.insert("LOCALAPPDATA", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("QUORVALE_TEST_NO_OCR_LANGUAGE", "1");
        QProcess run;
        run.setProcessEnvironment(env);
        // The steps after the refused recognition show what it left behind: an unchanged document,
        // no languages to list, and a tab that can be closed.
        run.start(BuildTree::program(),
                  {"--screenshot", m_hello, m_dir.filePath("shot.png"), "ocr.recognize", "modified", "ocrlangs",
                   "closetab", "pageinfo:1"});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray out = run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 4);
        QVERIFY2(out.startsWith("NOTE<<Tesseract doesn't have a text recognition (OCR) language installed, so "
                                "Quorvale can't read scanned pages yet.\n\nTo add one, install"),
                 out.constData());
        QVERIFY(out.contains("sudo apt install tesseract-ocr-eng>>\nMODIFIED<<0>>\nOCRLANGS<<"));
        // No summary line may appear, since no run was started.
        QVERIFY(!out.contains("OCR<<pages"));
        // Narrowed to the one line of languages. osd is Tesseract's data for finding the direction
        // and script of a page; it reads no text and so must not be listed as a language.
        const QByteArray langs = out.mid(out.indexOf("OCRLANGS<<"));
        QVERIFY(!langs.left(langs.indexOf('\n')).contains("osd"));
    }

    // The third item is of no usable kind, so the run shows a partial success: a document from two
    // sources and a line on the one left out. The document is then saved and opened again to check
    // its pages and outline.
    void filesBecomeOneNewUnsavedDocument()
    {
        // Stands in for the choice in the file dialog.
        m_window->nextPaths = {picture(), text(), m_dir.filePath("c.xyz")};
        const QString shot = m_dir.filePath("dialog.png");
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("nextcreate:paper=a4"));
        QVERIFY(m_window->runTestStep("createshot:" + shot));
        QVERIFY(m_window->runTestStep("file.create"));
        QVERIFY(stopButton());
        QVERIFY(m_window->runTestStep("createwait:120000"));
        // Filtered, because a dialog is really shown for its picture and the platform may print
        // warnings then.
        QCOMPARE(convertOwnLines(out.text()),
                 QByteArray("NOTE<<\"Created 1\" is ready (2 pages, from 2 of 3 items, made with Quorvale). Save it "
                            "with Ctrl+S.\nLeft out:\nc.xyz: Quorvale can't make a PDF from this kind of file.>>\n"
                            "CREATE<<pages=2|made=2|failed=1|cancelled=0|direct=0|programs=Quorvale>>\n"));
        QVERIFY(QImage(shot).width() > 100);
        // Both are prepared answers for one use. If they stayed, the next creation would silently
        // take them again.
        QVERIFY(m_window->nextCreateSpec.isEmpty() && m_window->createShotPath.isEmpty());
        QTRY_VERIFY(!stopButton());
        QCOMPARE(m_window->newDocumentCount, 1);

        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab);
        QCOMPARE(tab->title(), QStringLiteral("Created 1"));
        QVERIFY(tab->path.isEmpty());
        // The document has no path yet, so saving has to ask for one, and this is the answer.
        m_window->nextPath = m_dir.filePath("created.pdf");
        QVERIFY(m_window->saveTab(tab, false));
        PdfEngine* engine = tab->engine;
        const DocInfo saved = engine->open(m_dir.filePath("created.pdf"), QByteArray());
        QCOMPARE(saved.pageSizes.size(), 2);
        // The picture is 400 x 300, so its A4 page lies on its side: 841.89 wide and 595.28 high.
        // Multiplying by 100 and rounding compares to a hundredth of a point.
        QCOMPARE(qRound(saved.pageSizes.at(0).width() * 100), 84189);
        QCOMPARE(qRound(saved.pageSizes.at(0).height() * 100), 59528);
        // The text page is A4 as the PDF writer sizes it, in whole points.
        QVERIFY(qAbs(saved.pageSizes.at(1).width() - 595.276) < 1);
        QVERIFY(qAbs(saved.pageSizes.at(1).height() - 841.89) < 1);
        // One entry per source, named after the file without its ending and leading to the first
        // page made from it.
        QCOMPARE(saved.outline.size(), 2);
        QCOMPARE(saved.outline.at(0).title, QStringLiteral("a"));
        QCOMPARE(saved.outline.at(0).page, 0);
        QCOMPARE(saved.outline.at(1).title, QStringLiteral("b"));
        QCOMPARE(saved.outline.at(1).page, 1);
        // This second opening of the file belongs to no tab, so it has to be closed here.
        engine->close(saved.docId);
    }

    // The title follows an order: one that was given, then the name of a single source, then a
    // number. The counter is set to 4 before each row, so a numbered title is "Created 5".
    void titlesOfNewDocuments_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tabTitle");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("three sources are numbered on")
            << QStringList{"a.png", "a.png", "a.png"} << QString() << "Created 5"
            << QByteArray("NOTE<<\"Created 5\" is ready (3 pages, from 3 of 3 items, made with Quorvale). Save it "
                          "with Ctrl+S.>>\nCREATE<<pages=3|made=3|failed=0|cancelled=0|direct=0|programs=Quorvale>>\n");
        QTest::newRow("one file is named after it")
            << QStringList{"b.txt"} << QString() << "b"
            << QByteArray("NOTE<<\"b\" is ready (1 page, from 1 of 1 item, made with Quorvale). Save it with "
                          "Ctrl+S.>>\nCREATE<<pages=1|made=1|failed=0|cancelled=0|direct=1|programs=Quorvale>>\n");
        QTest::newRow("a given title wins")
            << QStringList{"a.png", "b.txt"} << "Scans" << "Scans"
            << QByteArray("NOTE<<\"Scans\" is ready (2 pages, from 2 of 2 items, made with Quorvale). Save it with "
                          "Ctrl+S.>>\nCREATE<<pages=2|made=2|failed=0|cancelled=0|direct=0|programs=Quorvale>>\n");
        // With nothing made, the title column is empty, which the test reads as no new tab.
        QTest::newRow("nothing usable makes no tab")
            << QStringList{"c.xyz"} << QString() << QString()
            << QByteArray("NOTE<<No PDF was created.\nLeft out:\nc.xyz: Quorvale can't make a PDF from this kind of "
                          "file.>>\nCREATE<<pages=0|made=0|failed=1|cancelled=0|direct=0|programs=>>\n");
        // Each source left out has a line of its own, its reason's full stop
        // ending it.
        const QByteArray damaged = Convert::findLibreOffice().isEmpty()
                                       ? "Office files are made into PDFs with LibreOffice, which isn't installed."
                                       : "LibreOffice couldn't convert the file (it may be damaged or protected by a "
                                         "password).";
        // What is said of the damaged file depends on whether LibreOffice is installed, so the
        // expected text is put together to suit the machine.
        QTest::newRow("two left out, a line each")
            << QStringList{"a.png", "damaged.docx", "c.xyz"} << QString() << "Created 5"
            << QByteArray("NOTE<<\"Created 5\" is ready (1 page, from 1 of 3 items, made with Quorvale). Save it "
                          "with Ctrl+S.\nLeft out:\ndamaged.docx: " + damaged +
                          "\nc.xyz: Quorvale can't make a PDF from this kind of file.>>\n"
                          "CREATE<<pages=1|made=1|failed=2|cancelled=0|direct=0|programs=Quorvale>>\n");
    }
    void titlesOfNewDocuments()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, title);
        QFETCH(QString, tabTitle);
        picture();
        text();
        // Plain text under a Word name: the kind is accepted by its ending, and the conversion is
        // what fails.
        TestPdf::write(m_dir.filePath("damaged.docx"), "Not a Word document\n");
        QStringList files;
        for (const QString& item : std::as_const(items)) {
            files.append(m_dir.filePath(item));
        }
        m_window->newDocumentCount = 4;
        CapturedOutput out(stdout);
        m_window->createPdf(files, title);
        QVERIFY(m_window->runTestStep("createwait"));
        QTEST(out.text(), "output");
        QCOMPARE(m_window->currentTab() ? m_window->currentTab()->title() : QString(), tabTitle);
        // The number is used up by each document made, also by one that shows a file's name or a
        // given title. A run that makes none must not use one.
        QCOMPARE(m_window->newDocumentCount, tabTitle.isEmpty() ? 4 : 5);
    }

    // Each kind of new document numbers its own titles: combining after
    // creating makes "Combined 1", and a printed document takes a number
    // from neither.
    void newDocumentsCountByKind_data()
    {
        // The titles are compared as a list, so a row covers the numbering over several documents
        // in one window.
        QTest::addColumn<QStringList>("kinds"); // "create", "combine" or "printed", in turn
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("combined after created")
            << QStringList{"create", "combine"} << QStringList{"Created 1", "Combined 1"};
        QTest::newRow("created after combined")
            << QStringList{"combine", "create"} << QStringList{"Combined 1", "Created 1"};
        QTest::newRow("each kind numbers on")
            << QStringList{"create", "combine", "create", "combine"}
            << QStringList{"Created 1", "Combined 1", "Created 2", "Combined 2"};
        QTest::newRow("a printed one in between")
            << QStringList{"combine", "printed", "create", "combine"}
            << QStringList{"Combined 1", "Printed memo", "Created 1", "Combined 2"};
    }
    void newDocumentsCountByKind()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, titles);
        // Two sources on purpose: a single one would name the document after itself and hide the
        // number.
        const QStringList sources{picture(), text()};
        QStringList made;
        for (const QString& kind : std::as_const(kinds)) {
            if (kind == "create") {
                m_window->createPdf(sources, QString());
                QVERIFY(m_window->runTestStep("createwait"));
            } else if (kind == "combine") {
                // Set again before each combination, as the prepared paths answer one question for
                // files.
                m_window->nextPaths = {m_typed, m_doc};
                QVERIFY(m_window->combineFiles());
            } else {
                QVERIFY(m_window->openPrinted(m_typed, QStringLiteral("Printed memo")));
            }
            // Taken right after each step, while the new document is the current tab.
            made.append(m_window->currentTab() ? m_window->currentTab()->title() : QString());
        }
        QCOMPARE(made, titles);
    }

    // A picture can't be shown as it is, so opening one starts a creation. openFile returns before
    // that is done, hence the wait.
    void openingAPictureCreatesADocument()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->openFile(picture()));
        QVERIFY(m_window->runTestStep("createwait"));
        // Just the end is compared, since the note to the user comes before it.
        QVERIFY(out.text().endsWith("CREATE<<pages=1|made=1|failed=0|cancelled=0|direct=0|programs=Quorvale>>\n"));
        QCOMPARE(m_window->currentTab()->title(), QStringLiteral("a"));
    }

    // In the picture row the clipboard holds both a picture and text, as after a copy from many
    // programs, and the picture has to be taken. The empty row expects a note and no summary line,
    // since no job starts.
    void theClipboardBecomesADocument_data()
    {
        QTest::addColumn<QString>("content"); // "text", "picture" or "empty"
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("text") << "text"
                              << QByteArray("NOTE<<\"Clipboard\" is ready (1 page, from 1 of 1 item, made with "
                                            "Quorvale). Save it with Ctrl+S.>>\n"
                                            "CREATE<<pages=1|made=1|failed=0|cancelled=0|direct=1|programs=Quorvale>>\n");
        QTest::newRow("a picture wins over text")
            << "picture"
            << QByteArray("NOTE<<\"Clipboard\" is ready (1 page, from 1 of 1 item, made with Quorvale). Save it "
                          "with Ctrl+S.>>\nCREATE<<pages=1|made=1|failed=0|cancelled=0|direct=0|programs=Quorvale>>\n");
        QTest::newRow("empty") << "empty"
                               << QByteArray("NOTE<<The clipboard holds no picture or text.>>\n");
    }
    void theClipboardBecomesADocument()
    {
        QFETCH(QString, content);
        // Copies left by another test would otherwise be counted in the check for clipboard
        // folders below.
        QDir(createWorkRoot()).removeRecursively();
        auto* data = new QMimeData;
        if (content != "empty") {
            data->setText(QStringLiteral("Quorvale clip text \u00e9"));
        }
        if (content == "picture") {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::red);
            data->setImageData(image);
        }
        // The clipboard owns the data from here on, so it isn't deleted in this test.
        QGuiApplication::clipboard()->setMimeData(data);
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("file.createClipboard"));
        // Also passes in the empty row: waiting without a job succeeds at once.
        QVERIFY(m_window->runTestStep("createwait"));
        QTEST(out.text(), "output");
        // The clipboard's copy goes once it was read; the new document shows it.
        QCOMPARE(QDir(createWorkRoot()).entryList({"clipboard-*"}, QDir::Dirs), QStringList());
        if (content == "text") {
            QCOMPARE(m_window->currentTab()->title(), QStringLiteral("Clipboard"));
            // The accented letter shows that the text kept its encoding on the way through the
            // clipboard and the PDF.
            QVERIFY(m_window->currentView()->pageText(0).contains(QStringLiteral("Quorvale clip text \u00e9")));
        }
    }

    // A page set from text takes nothing from the window's theme, and its
    // letters come out as typed in every font the dialog offers.
    void textPagesAreBlackAndKeepTheirLetters_data()
    {
        // Two sources, two themes and three fonts make twelve rows.
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("font");
        for (const bool clipboard : {false, true}) {
            for (const int theme : {int(Theme::Dark), int(Theme::Light)}) {
                for (const char* font : {"Consolas", "Segoe UI", "Calibri"}) {
                    QTest::addRow("%s, %s theme, %s", clipboard ? "clipboard" : "text file",
                                  theme == Theme::Dark ? "dark" : "light", font)
                        << clipboard << theme << QString::fromLatin1(font);
                }
            }
        }
    }
    void textPagesAreBlackAndKeepTheirLetters()
    {
        QFETCH(bool, clipboard);
        QFETCH(int, theme);
        QFETCH(QString, font);
        // The sentence is full of fi, fl, ff and ffi, which many fonts draw as one joined glyph.
        // If such a glyph went into the PDF without its letters, the text read back would differ.
        const QString typed = QStringLiteral("The figure shows office affairs, flat fluff.");
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        Theme::apply(app, theme, 100, false);
        // Puts the dark theme back on each way out, also after a failed check or a skip, because
        // the theme belongs to the whole application.
        const auto dark = qScopeGuard([app] { Theme::apply(app, Theme::Dark, 100, false); });
        {
            CapturedOutput quiet(stdout);
            if (clipboard) {
                // The clipboard route shows no dialog, so its font has to come from the stored
                // options. The file route gets it from a prepared answer instead.
                QSettings().setValue(QStringLiteral("create/textFont"), font);
                QGuiApplication::clipboard()->setText(typed);
                QVERIFY(m_window->runTestStep("file.createClipboard"));
            } else {
                QVERIFY(m_window->runTestStep("nextcreate:font=" + font));
                m_window->createPdf({TestPdf::write(m_dir.filePath("typed.txt"), typed.toUtf8())}, QString());
            }
            QVERIFY(m_window->runTestStep("createwait"));
        }
        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab);
        const QList<TextRun> runs = tab->engine->textRuns(tab->doc.docId, 0);
        QVERIFY(!runs.isEmpty());
        for (const TextRun& run : runs) {
            // Colours could slip in from the application's palette, where the text of the dark
            // theme is light. Each run has to be black, whichever theme is set.
            QCOMPARE(run.fillColor, QColor(Qt::black));
        }
        const QString saved = m_dir.filePath("typed.pdf");
        // The same name is used by each row, so an older file could pass for this one's result.
        QFile::remove(saved);
        m_window->nextPath = saved;
        QVERIFY(m_window->saveTab(tab, false));
        // Stands after the colour check, so that part is still tested on a machine without the
        // tools.
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        // A list with one entry: the text has to be read back letter for letter, and on a single
        // page.
        QCOMPARE(PdfReadBack::pageTexts(saved), QStringList{typed});
    }

    // The long delay keeps the first creation at work while a second one is tried by way of files
    // and by way of the clipboard. Both have to be refused with the same note, and the first must
    // go on until it is stopped.
    void aRunningCreationRefusesAnotherAndStops()
    {
        const CreateDelay delay("60000");
        const QString a = picture();
        m_window->createPdf({a}, QString());
        QVERIFY(m_window->createJob);
        CapturedOutput out(stdout);
        m_window->nextPaths = {a};
        // Without files this call would ask for some. The prepared path is still there afterwards,
        // which shows that it was refused before asking.
        m_window->createPdf({}, QString());
        m_window->createFromClipboard();
        // Running out of time makes this step fail, and it prints a note of its own between the
        // two refusals and the stop.
        QVERIFY(!m_window->runTestStep("createwait:100"));
        QCOMPARE(m_window->nextPaths, QStringList{a});
        stopButton()->click();
        QVERIFY(m_window->runTestStep("createwait"));
        const QByteArray busy("NOTE<<A PDF is being created: wait until it is done, or stop it (bottom right).>>\n");
        // Stopping counts as cancelled and not as failed, so the source that was under way isn't
        // listed as left out.
        QCOMPARE(out.text(), busy + busy +
                                 "NOTE<<still creating after 100 ms>>\n"
                                 "NOTE<<Stopped. Nothing was created.>>\n"
                                 "CREATE<<pages=0|made=0|failed=0|cancelled=1|direct=0|programs=>>\n");
        // No document was added: the one tab is the one the window starts with.
        QCOMPARE(tabs()->count(), 1);
        QVERIFY(!m_window->createJob);
        QTRY_VERIFY(!stopButton());
    }

    // The same ending as the button's, but by the step that a script uses.
    void theStopStepEndsAConversion()
    {
        const CreateDelay delay("60000");
        CapturedOutput out(stdout);
        m_window->createPdf({text()}, QString());
        QVERIFY(m_window->runTestStep("createstop"));
        QVERIFY(m_window->runTestStep("createwait"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Stopped. Nothing was created.>>\n"
                                        "CREATE<<pages=0|made=0|failed=0|cancelled=1|direct=0|programs=>>\n"));
        QCOMPARE(tabs()->count(), 1);
    }

    void closingTheWindowEndsTheCreation()
    {
        const CreateDelay delay("60000");
        m_window->createPdf({picture(), text()}, QString());
        // A guarded pointer turns null when its object is destroyed, so it can tell whether the
        // job went with the window.
        QPointer<CreateJob> job = m_window->createJob;
        QVERIFY(job);
        QElapsedTimer timer;
        timer.start();
        m_window.reset();
        QVERIFY(!job);
        // Half the delay of 60 seconds: the window has to end the wait and not sit it out.
        QVERIFY(timer.elapsed() < 30000);
        m_window = std::make_unique<MainWindow>();
    }

    // The second column says whether the step was recognised. Names have to match exactly in case,
    // and createstop takes nothing after it.
    void createStepsOfOtherAreasAreNotTaken_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("handled");
        QTest::newRow("create wait without a job") << "createwait:5" << true;
        QTest::newRow("stop without a job") << "createstop" << true;
        QTest::newRow("steps are case-sensitive") << "CreateStop" << false;
        QTest::newRow("stop with more after it") << "createstop:1" << false;
        QTest::newRow("a step of another area") << "pageinfo:1" << false;
    }
    void createStepsOfOtherAreasAreNotTaken()
    {
        QFETCH(QString, step);
        CapturedOutput out(stdout);
        bool handled = false;
        // True also for a step that wasn't taken, unlike runOcrTestStep, which returns false then.
        // A caller has to look at the flag before it trusts the result.
        QVERIFY(m_window->runCreateTestStep(step, &handled));
        QTEST(handled, "handled");
        QCOMPARE(out.text(), QByteArray());
    }

    // Each specification is a list of key=value words parted by semicolons, laid over the defaults
    // shown in the first row.
    void optionWords_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("options");
        QTest::newRow("none") << "" << "fit=1 paper=612x792 font=Consolas size=10 web=1 file=0 office=0 timeout=300";
        // A limit of 0 is raised to 1, the shortest allowed, and libreoffice is stored as 2.
        QTest::newRow("own size, A4, LibreOffice, the shortest limit")
            << "fit=picture;paper=a4;office=libreoffice;timeout=0"
            << "fit=0 paper=595.276x841.89 font=Consolas size=10 web=1 file=0 office=2 timeout=1";
        // fit is given twice, and the later page wins over picture, so it ends as 1. The spaces
        // around FONT and its value go, those within the name stay, and the empty word between the
        // semicolons is skipped.
        QTest::newRow("keys in any case, values trimmed, a later word wins")
            << " FONT = Times New Roman ;;size=12.5;Fit=Picture;fit=page;office=microsoft;webscripts=0;filescripts=1"
            << "fit=1 paper=612x792 font=Times New Roman size=12.5 web=0 file=1 office=1 timeout=300";
        // A number that can't be read counts as 0, which the limit then raises to 1. Unknown names
        // fall back: the office to 0 and the paper to the default. An unknown key and one without
        // a name are ignored, and webscripts without a value turns scripts off.
        QTest::newRow("values that are no numbers or names")
            << "size=big;timeout=soon;office=word;paper=tabloid;other=1;=2;webscripts"
            << "fit=1 paper=" + QString::number(Convert::defaultPaper().width()) + "x" +
                   QString::number(Convert::defaultPaper().height()) +
                   " font=Consolas size=0 web=0 file=0 office=0 timeout=1";
        QTest::newRow("a long limit") << "timeout=45"
                                      << "fit=1 paper=612x792 font=Consolas size=10 web=1 file=0 office=0 timeout=45";
    }
    void optionWords()
    {
        QFETCH(QString, spec);
        QTEST(convertOptionsText(parseCreateSpec(spec)), "options");
    }

    // Microsoft Office is never offered here: a choice of it stored by an
    // earlier version reads as automatic; LibreOffice stays chosen.
    void aStoredMicrosoftOfficeChoiceReadsAsAutomatic_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("loaded");
        QTest::newRow("automatic") << 0 << 0;
        QTest::newRow("Microsoft Office") << 1 << 0;
        QTest::newRow("LibreOffice") << 2 << 2;
    }
    void aStoredMicrosoftOfficeChoiceReadsAsAutomatic()
    {
        QFETCH(int, stored);
        // Written straight into the settings, as the dialog can't make this choice any more.
        QSettings().setValue(QStringLiteral("create/office"), stored);
        QTEST(loadCreateOptions().office, "loaded");
    }

    // Paper is stored by name, so a size without one can't come back as it was: 500 x 700 is
    // stored as letter and loads as 612 x 792.
    void storedOptions_data()
    {
        QTest::addColumn<QSizeF>("paper");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QSizeF>("loaded");
        QTest::newRow("legal") << QSizeF(612, 1008) << "legal" << QSizeF(612, 1008);
        QTest::newRow("A4") << QSizeF(595.276, 841.89) << "a4" << QSizeF(595.276, 841.89);
        QTest::newRow("another size") << QSizeF(500, 700) << "letter" << QSizeF(612, 792);
        // An empty size means that no paper was chosen. It is stored as an empty name and has to
        // load as empty again, not as a fixed size.
        QTest::newRow("the default paper") << QSizeF() << "" << QSizeF();
    }
    void storedOptions()
    {
        QFETCH(QSizeF, paper);
        // Each option is set to something other than its default, so one that isn't saved or
        // loaded shows in the comparison.
        Convert::Options options;
        options.paper = paper;
        options.fitPaper = false;
        options.textFont = "Calibri";
        options.textSize = 12.5;
        options.webScripts = false;
        options.fileScripts = true;
        options.office = 2;
        options.timeout = 9;
        saveCreateOptions(options);
        QTEST(QSettings().value("create/paper").toString(), "stored");
        // Seven of the eight options are stored. The time limit is the one left out, so a new
        // option that is saved changes this number.
        QCOMPARE(QSettings().allKeys().filter(QRegularExpression("^create/")).size(), 7);
        const Convert::Options back = loadCreateOptions();
        QFETCH(QSizeF, loaded);
        options.paper = loaded;
        // The 9 set above isn't kept, so loading gives the usual 300 again.
        options.timeout = 300;
        QCOMPARE(convertOptionsText(back), convertOptionsText(options));
    }
};

QUORVALE_TEST(ConvertCommandsTest)
#include "ConvertCommandsTest.moc"

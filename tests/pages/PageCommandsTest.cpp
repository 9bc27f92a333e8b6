/*
 * Runs the window's page commands (rotate, delete, insert, move, replace) and checks the note, the
 * resulting pages and the undo stack. A command first meets refusals for a missing tab, Protected
 * View or running text recognition; only an edit that succeeds then reaches the undo stack. The
 * common PDFs are written once, while each test gets a new window and an empty clipboard. In test
 * mode messages go to stdout as NOTE lines, so tests of dialogs queue their answers and switch it
 * off around the command. Page indices count from 0, notes and page ranges from 1.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "OcrJob.h"
#include "PagesFixture.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

using PagesFixture::pageTexts;

namespace {

// Texts of three-pages.pdf as written. Tests compare against this both after a refusal and after
// an undo, since either must leave the original pages.
const QStringList commandsThree{"Page 1", "Page 2", "Page 3"};

// A made-up engine answer, which lets pageEdit be tested for success and failure without editing a
// document. The document info in it stays at its default.
PdfEngine::EditResult commandsResult(bool ok, const QString& message)
{
    PdfEngine::EditResult result;
    result.ok = ok;
    result.message = message;
    return result;
}

// Asks the engine for the sizes instead of reading tab->doc, so a test can tell whether the
// document itself changed and not just the tab's copy of its info.
QList<QSizeF> commandsSizes(const DocumentTab* tab)
{
    return tab->engine->info(tab->doc.docId).pageSizes;
}

} // namespace

// The page edit runner and the commands on the open document, driven as the
// window's actions and scripted steps drive them, in test mode.
class PageCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives from initTestCase to cleanupTestCase. Tests that need real dialogs turn test mode off
    // and on again through App::setTestMode while this object stays in place.
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_three;
    QString m_four;
    QString m_one;
    QString m_mixed;
    QString m_other;
    QString m_locked;
    std::unique_ptr<MainWindow> m_window;

    DocumentTab* open(const QString& path)
    {
        // A null result means the file did not open; otherwise the new tab is the current one,
        // which is where scripted steps act.
        if (!m_window->openFile(path)) {
            return nullptr;
        }
        return m_window->currentTab();
    }

    // The tab counts as recognising text: a job that never starts, which the
    // window deletes with itself.
    void markRecognizing(DocumentTab* tab) { m_window->ocrJobs.insert(tab, new OcrJob(m_window.get())); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_three = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
        m_four = TestPdf::write(m_dir.filePath("four-pages.pdf"), TestPdf::pages(4));
        m_one = TestPdf::write(m_dir.filePath("one-page.pdf"), TestPdf::pages(1));
        // Three different page sizes, so the size of an inserted blank page tells which neighbour
        // it was taken from.
        m_mixed = TestPdf::write(m_dir.filePath("mixed.pdf"),
                                 TestPdf::build({TestPdf::Page{{595, 842}, {"A4"}},
                                                 TestPdf::Page{{612, 792}, {"Letter"}},
                                                 TestPdf::Page{{300, 400}, {"Small"}}}));
        const QByteArray other = TestPdf::build(
            {TestPdf::Page{{612, 792}, {"Other 1"}}, TestPdf::Page{{612, 792}, {"Other 2"}}});
        m_other = TestPdf::write(m_dir.filePath("other.pdf"), other);
        // Encrypts the same bytes as other.pdf under the user password "user", so pages inserted
        // after unlocking carry the known texts "Other 1" and "Other 2".
        m_locked = TestPdf::write(m_dir.filePath("locked.pdf"), TestPdf::encrypt(other, "user", "owner"));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup()
    {
        m_window.reset();
        // The clipboard belongs to the whole process and outlives the window, so content left here
        // would reach the next test.
        QGuiApplication::clipboard()->clear();
    }

    void commandsOnTheHomeTabDoNothing()
    {
        bool ran = false;
        CapturedOutput out(stdout);
        // The edit callback must not be called without a tab. If it were, ran would turn true and
        // the check at the end would fail.
        QVERIFY(!m_window->pageEdit(
            nullptr, "organize", "Test",
            [&] {
                ran = true;
                return commandsResult(true, {});
            },
            {}, {}));
        m_window->rotatePages({0}, 1);
        m_window->deletePages({0});
        m_window->insertBlankPage(0);
        m_window->insertFromClipboard(0);
        m_window->reorderPages({0}, {0});
        QVERIFY(!m_window->applyPageLabels(nullptr, 0, 0, LabelRange{}));
        // Silence is part of the rule: with no document these calls print no note, unlike the
        // refusals on an open document.
        QCOMPARE(out.text(), QByteArray());
        QVERIFY(!ran);
    }

    void refusedCommandsChangeNothing_data()
    {
        QTest::addColumn<bool>("protectedView"); // else: text is being recognised
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("recognition: rotate") << false << QStringList{"pages.rotateCw"};
        // The nextpaths step supplies the file that a file dialog would otherwise ask for. It
        // prints nothing itself, so a row with two steps still expects a single note.
        QTest::newRow("recognition: insert from file")
            << false << QStringList{"nextpaths:" + m_other, "pages.insertFile"};
        QTest::newRow("Protected View: delete") << true << QStringList{"pages.delete"};
        QTest::newRow("Protected View: insert blank") << true << QStringList{"pages.insertBlank"};
        QTest::newRow("Protected View: insert from file")
            << true << QStringList{"nextpaths:" + m_other, "pages.insertFile"};
        QTest::newRow("Protected View: replace")
            << true << QStringList{"nextpaths:" + m_other, "pages.replace"};
        QTest::newRow("Protected View: labels") << true << QStringList{"labels:1,2,r,,1"};
    }
    void refusedCommandsChangeNothing()
    {
        QFETCH(bool, protectedView);
        QFETCH(QStringList, steps);
        DocumentTab* tab = open(m_three);
        QVERIFY(tab);
        if (protectedView) {
            tab->isProtected = true;
        } else {
            // The two refusals are set up by different means: Protected View is a flag on the tab,
            // while recognition is a job registered for that tab in the window.
            markRecognizing(tab);
        }
        const QList<QSizeF> sizes = commandsSizes(tab);
        CapturedOutput out(stdout);
        for (const QString& step : std::as_const(steps)) {
            // The result of a step is left unchecked here, since a row may mix a preparing step
            // with the refused command. The note and the untouched document below are the
            // evidence.
            m_window->runTestStep(step);
        }
        const QByteArray note =
            protectedView ? "This file is in Protected View. Choose Enable editing first."
                          : "Recognizing text: wait until it is done, or stop it (bottom right).";
        QCOMPARE(out.text(), "NOTE<<" + note + ">>\n");
        QCOMPARE(pageTexts(tab), commandsThree);
        QCOMPARE(commandsSizes(tab), sizes);
        QCOMPARE(tab->doc.pageLabels, QList<QString>());
        // A refusal has to come before the undo stack is touched. An entry here would offer to
        // undo an edit that did not happen and would mark the tab as modified.
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(!tab->isModified());
    }

    void recognitionInAnotherTabDoesNotStopACommand()
    {
        DocumentTab* busy = open(m_four);
        // Opened last, so this is the current tab and the one the rotation applies to. The job
        // registered for the other tab must not count against it.
        DocumentTab* tab = open(m_three);
        markRecognizing(busy);
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("pages.rotateCw"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Rotate 1 page>>\n"));
        QCOMPARE(tab->undoStack->count(), 1);
    }

    void rotationIsNotedMarksTheTitleAndIsUndone()
    {
        DocumentTab* tab = open(m_three);
        QTabWidget* tabs = PagesFixture::tabs(*m_window);
        CapturedOutput out(stdout);
        // The modified step prints 1 or 0, which puts the tab's modified state into the same
        // captured output as the notes, in the order they occurred.
        for (const char* step : {"pages.rotateCw", "modified"}) {
            QVERIFY(m_window->runTestStep(step));
        }
        QCOMPARE(commandsSizes(tab).first(), QSizeF(792, 612));
        QCOMPARE(tab->doc.pageSizes.first(), QSizeF(792, 612));
        QCOMPARE(m_window->action("edit.undo")->text(), QStringLiteral("Undo Rotate 1 page"));
        // Index 0 is the home tab, so the first opened document sits at index 1. The trailing star
        // marks unsaved changes.
        QCOMPARE(tabs->tabText(1), QStringLiteral("three-pages.pdf *"));
        // Undo and redo show no note of their own.
        for (const char* step : {"edit.undo", "modified", "edit.redo", "modified"}) {
            QVERIFY(m_window->runTestStep(step));
        }
        // Read in order: the rotation prints its note and sets modified to 1, undo takes it back
        // to 0 and redo sets it to 1 again. Undo has to return to the clean state, not merely
        // restore the pages.
        QCOMPARE(out.text(), QByteArray("NOTE<<Rotate 1 page>>\nMODIFIED<<1>>\nMODIFIED<<0>>\nMODIFIED<<1>>\n"));
        QCOMPARE(commandsSizes(tab).first(), QSizeF(792, 612));
        // The second page was not part of the command. Its unchanged size shows that redo turned
        // the first page alone.
        QCOMPARE(commandsSizes(tab).at(1), QSizeF(612, 792));
    }

    void counterclockwiseRotationIsUndoneToTheSameTurn()
    {
        DocumentTab* tab = open(m_three);
        // A negative count turns counterclockwise. Pages 0 and 2 swap width and height, while page
        // 1 between them keeps 612 x 792.
        m_window->rotatePages({0, 2}, -1);
        QCOMPARE(m_window->action("edit.undo")->text(), QStringLiteral("Undo Rotate 2 pages"));
        const QList<QSizeF> turned = commandsSizes(tab);
        QCOMPARE(turned, QList<QSizeF>({{792, 612}, {612, 792}, {792, 612}}));
        tab->undoStack->undo();
        QCOMPARE(commandsSizes(tab), QList<QSizeF>(3, QSizeF(612, 792)));
        // Three turns back and one forward meet again.
        m_window->rotatePages({0}, -3);
        m_window->rotatePages({0}, 3);
        QCOMPARE(commandsSizes(tab).first(), QSizeF(612, 792));
    }

    void undoingADeletionPutsTheSamePagesBack()
    {
        DocumentTab* tab = open(m_three);
        PdfEngine* engine = tab->engine;
        // Kept for the direct engine call at the end, which asks for the held pages without going
        // through the undo stack.
        const int docId = tab->doc.docId;
        m_window->deletePages({1});
        QCOMPARE(pageTexts(tab), QStringList({"Page 1", "Page 3"}));
        QCOMPARE(tab->doc.pageSizes.size(), 2);
        // Two rounds are needed because each redo deletes again and stores its pages anew. An undo
        // that still used the token of the first deletion would fail in the second round.
        for (int round = 0; round < 2; ++round) {
            tab->undoStack->undo();
            QCOMPARE(pageTexts(tab), commandsThree);
            tab->undoStack->redo();
            QCOMPARE(pageTexts(tab), QStringList({"Page 1", "Page 3"}));
        }
        // Each deletion kept its pages under a fresh token (1, 2, then 3);
        // when the command goes, the pages it still held go with it.
        tab->undoStack->clear();
        // Token 3 belongs to the last redo. Clearing the stack destroyed the command that held it,
        // so the engine has nothing left under that number.
        QCOMPARE(engine->restorePages(docId, 3).message, QStringLiteral("Nothing to restore."));
        QCOMPARE(pageTexts(tab), QStringList({"Page 1", "Page 3"}));
    }

    void failedCommandsPushNothing_data()
    {
        // Picks the failing call: 0 deletes the only page through a scripted step, 1 feeds
        // pageEdit a failure with no message, and the remaining value 2 passes a faulty order to
        // reorderPages.
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("deleting the only page")
            << 0 << QByteArray("Delete 1 page didn't work: A PDF must keep at least one page.");
        QTest::newRow("a failure without a sentence") << 1 << QByteArray("Test didn't work: unknown error");
        QTest::newRow("an order that is no permutation")
            << 2 << QByteArray("Move 1 page didn't work: Invalid page order.");
    }
    void failedCommandsPushNothing()
    {
        QFETCH(int, command);
        DocumentTab* tab = open(m_one);
        CapturedOutput out(stdout);
        if (command == 0) {
            QVERIFY(!m_window->runTestStep("pages.delete"));
        } else if (command == 1) {
            // The message is empty, so the note has to fall back to "unknown error" instead of
            // ending after the colon.
            QVERIFY(!m_window->pageEdit(tab, "organize", "Test", [] { return commandsResult(false, {}); }, {}, {}));
        } else {
            // Page 0 is named twice for a document of one page, so the list is no permutation and
            // is refused before pages move.
            m_window->reorderPages({0, 0}, {0});
        }
        QFETCH(QByteArray, note);
        QCOMPARE(out.text(), "NOTE<<" + note + ">>\n");
        QCOMPARE(tab->undoStack->count(), 0);
        // No star in the title: a failed command must not mark the document as modified.
        QCOMPARE(PagesFixture::tabs(*m_window)->tabText(1), QStringLiteral("one-page.pdf"));
        QCOMPARE(pageTexts(tab), QStringList({"Page 1"}));
    }

    void failedUndoIsReportedAndTheStackMovesOn()
    {
        DocumentTab* tab = open(m_three);
        // The callbacks are the edit, its undo and its redo, in that order. The edit succeeds and
        // so gets onto the stack; only the undo is made to fail.
        QVERIFY(m_window->pageEdit(
            tab, "organize", "Test", [] { return commandsResult(true, {}); },
            [] { return commandsResult(false, "Nothing to restore."); }, [] { return commandsResult(true, {}); }));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("edit.undo"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Undo Test didn't work: Nothing to restore.>>\n"));
        // QUndoStack moves its index whether or not the command managed its work. After the failed
        // undo the entry therefore counts as undone and can be redone.
        QVERIFY(tab->undoStack->canRedo());
    }

    void undoAndRedoWaitForRecognition()
    {
        DocumentTab* tab = open(m_three);
        m_window->rotatePages({0}, 1);
        m_window->rotatePages({1}, 1);
        // One of two rotations is taken back before recognition starts, which leaves the stack at
        // index 1 of 2. Both undo and redo then have something to do and can both be seen to wait.
        tab->undoStack->undo();
        markRecognizing(tab);
        CapturedOutput out(stdout);
        // The step counts as run even though the undo is held back, so the refusal shows only in
        // the note and in the unchanged index.
        QVERIFY(m_window->runTestStep("edit.undo"));
        QVERIFY(m_window->runTestStep("edit.redo"));
        const QByteArray note = "NOTE<<Recognizing text: wait until it is done, or stop it (bottom right).>>\n";
        QCOMPARE(out.text(), note + note);
        QCOMPARE(tab->undoStack->index(), 1);
        QCOMPARE(commandsSizes(tab), QList<QSizeF>({{792, 612}, {612, 792}, {612, 792}}));
    }

    void blankPagesTakeTheirNeighboursSize_data()
    {
        // The index asked for. The next column holds the index where the page ends up, which
        // differs only when the request lies beyond the end.
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("position");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("at the start: the first page's") << 0 << 0 << QSizeF(595, 842);
        QTest::newRow("after the first page") << 1 << 1 << QSizeF(595, 842);
        QTest::newRow("at the end: the last page's") << 3 << 3 << QSizeF(300, 400);
        // Index 9 in a three-page file is cut to 3, the end. There is no page 8 to copy a size
        // from, so the blank page is 612 x 792 and not the last page's 300 x 400.
        QTest::newRow("beyond the end: letter, at the end") << 9 << 3 << QSizeF(612, 792);
    }
    void blankPagesTakeTheirNeighboursSize()
    {
        QFETCH(int, at);
        QFETCH(int, position);
        QFETCH(QSizeF, size);
        DocumentTab* tab = open(m_mixed);
        CapturedOutput out(stdout);
        m_window->insertBlankPage(at);
        QCOMPARE(out.text(), QByteArray("NOTE<<Insert blank page>>\n"));
        QCOMPARE(tab->doc.pageSizes.size(), 4);
        QCOMPARE(tab->doc.pageSizes.at(position), size);
        QCOMPARE(pageTexts(tab).at(position), QString());
        tab->undoStack->undo();
        QCOMPARE(pageTexts(tab), QStringList({"A4", "Letter", "Small"}));
        tab->undoStack->redo();
        // The size is checked again after redo, because inserting anew must give the same page as
        // the first time.
        QCOMPARE(tab->doc.pageSizes.at(position), size);
    }

    void pageActionsInsertAfterTheCurrentPage()
    {
        DocumentTab* tab = open(m_three);
        // Index 1 is the second page, so the blank page goes to index 2, between Page 2 and Page
        // 3.
        tab->view->goToPage(1);
        QVERIFY(m_window->runTestStep("pages.insertBlank"));
        QCOMPARE(pageTexts(tab), QStringList({"Page 1", "Page 2", "", "Page 3"}));
    }

    void clipboardMakesAPictureOrTextPage_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QString>("pageText");
        QTest::newRow("a picture") << true << "" << QByteArray("Insert picture from clipboard") << "";
        QTest::newRow("a picture wins over text")
            << true << "words" << QByteArray("Insert picture from clipboard") << "";
        QTest::newRow("text, inserted untrimmed")
            << false << "  Hello there\nsecond line " << QByteArray("Insert text from clipboard")
            << "Hello there second line";
        // White space alone counts as an empty clipboard, although text with white space around
        // words is accepted.
        QTest::newRow("only white space")
            << false << " \n\t " << QByteArray("The clipboard holds no picture or text.")
            << "";
        QTest::newRow("nothing") << false << "" << QByteArray("The clipboard holds no picture or text.")
                                 << "";
    }
    void clipboardMakesAPictureOrTextPage()
    {
        QFETCH(bool, picture);
        QFETCH(QString, text);
        QFETCH(QByteArray, note);
        QFETCH(QString, pageText);
        DocumentTab* tab = open(m_three);
        // Allocated without a parent because the clipboard takes ownership in setMimeData.
        // Deleting it here would free it twice.
        auto* data = new QMimeData;
        if (picture) {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            data->setImageData(image);
        }
        // Empty text is left out, so the last row puts data on the clipboard that offers neither a
        // picture nor text.
        if (!text.isEmpty()) {
            data->setText(text);
        }
        QGuiApplication::clipboard()->setMimeData(data);
        // Derived from the wording: success notes begin with "Insert", the refusal with "The
        // clipboard". From this follow one undo entry and four pages, or none and three.
        const bool inserts = note.startsWith("Insert");
        CapturedOutput out(stdout);
        m_window->insertFromClipboard(1);
        QCOMPARE(out.text(), "NOTE<<" + note + ">>\n");
        QCOMPARE(tab->undoStack->count(), inserts ? 1 : 0);
        QCOMPARE(tab->doc.pageSizes.size(), inserts ? 4 : 3);
        // A picture page takes its size from the pixels, at 72 points and 96 pixels to the inch:
        // 200 x 72 / 96 = 150 wide and 100 x 72 / 96 = 75 high. A text page is 612 x 792.
        if (picture) {
            // 96 pixels to the inch.
            QCOMPARE(tab->doc.pageSizes.at(1), QSizeF(150, 75));
        } else if (inserts) {
            QCOMPARE(tab->doc.pageSizes.at(1), QSizeF(612, 792));
            QCOMPARE(pageTexts(tab).at(1), pageText);
        }
    }

    void pagesFromAnotherFileGoInAfterTheRefusals_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("note"); // the start of the note; empty: none
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("every page") << m_other << QByteArray("Insert 2 pages from other.pdf")
                                    << QStringList{"Page 1", "Other 1", "Other 2", "Page 2", "Page 3"};
        // A bar after the path adds a page range, counted from 1. "|2" takes the second page only,
        // and "|7" in the next row is refused since the file has two pages.
        QTest::newRow("a scripted range") << m_other + "|2" << QByteArray("Insert 1 page from other.pdf")
                                          << QStringList{"Page 1", "Other 2", "Page 2", "Page 3"};
        QTest::newRow("a range that does not fit")
            << m_other + "|7"
            << QByteArray("Insert 0 pages from other.pdf didn't work: The page range \"7\" does not fit that file.")
            << commandsThree;
        // Test mode asks no password: the empty answer ends the command, which
        // says why.
        QTest::newRow("a file that needs a password")
            << m_locked << QByteArray("locked.pdf needs its password, so no pages were inserted.") << commandsThree;
        // Only the start of this note is given. What follows the colon is the reason for the
        // failure, which the row leaves open.
        QTest::newRow("a file that isn't there") << m_dir.filePath("missing.pdf")
                                                 << QByteArray("Insert 0 pages from missing.pdf didn't work: ")
                                                 << commandsThree;
    }
    void pagesFromAnotherFileGoInAfterTheRefusals()
    {
        QFETCH(QString, chosen);
        QFETCH(QByteArray, note);
        QFETCH(QStringList, texts);
        DocumentTab* tab = open(m_three);
        m_window->nextPaths = {chosen};
        CapturedOutput out(stdout);
        m_window->insertPagesFromFile(1);
        const QByteArray printed = out.text();
        QVERIFY2(note.isEmpty() ? printed.isEmpty() : printed.startsWith("NOTE<<" + note), printed.constData());
        QCOMPARE(pageTexts(tab), texts);
        // The queued path is used up even when the command fails; otherwise the next command would
        // pick up the wrong file.
        QVERIFY(m_window->nextPaths.isEmpty());
        // The rows that expect the original texts are the failures, and these must leave the undo
        // stack empty. The others are taken through undo and redo.
        if (texts != commandsThree) {
            tab->undoStack->undo();
            QCOMPARE(pageTexts(tab), commandsThree);
            tab->undoStack->redo();
            QCOMPARE(pageTexts(tab), texts);
        } else {
            QCOMPARE(tab->undoStack->count(), 0);
        }
    }

    void passwordsForAnotherFileAreAskedUpToThreeTimes_data()
    {
        QTest::addColumn<bool>("replace"); // Replace page 2, else Insert at 1
        QTest::addColumn<QStringList>("typed"); // "-" cancels
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("failure"); // the warning at the end; empty: none
        QTest::newRow("right on the second try")
            << false << QStringList{"wrong", "user"}
            << QStringList{"Page 1", "Other 1", "Other 2", "Page 2", "Page 3"} << "";
        // The third wrong password ends the attempts with a warning. Cancelling at a prompt, as in
        // the next row, ends the command without one.
        QTest::newRow("three wrong passwords")
            << false << QStringList{"wrong", "wrong", "wrong"} << commandsThree
            << "Quorvale|Insert 0 pages from locked.pdf didn't work: password";
        QTest::newRow("a cancelled prompt ends silently")
            << false << QStringList{"wrong", "-"} << commandsThree << "";
        QTest::newRow("replace: right on the second try")
            << true << QStringList{"wrong", "user"} << QStringList{"Page 1", "Other 1", "Other 2", "Page 3"} << "";
        QTest::newRow("replace: three wrong passwords")
            << true << QStringList{"wrong", "wrong", "wrong"} << commandsThree
            << "Quorvale|Replace 1 page didn't work: password";
        QTest::newRow("replace: a cancelled prompt ends silently")
            << true << QStringList{"-"} << commandsThree << "";
    }
    void passwordsForAnotherFileAreAskedUpToThreeTimes()
    {
        QFETCH(bool, replace);
        QFETCH(QStringList, typed);
        QFETCH(QString, failure);
        DocumentTab* tab = open(m_three);
        // The first reply serves the file dialog. QFileDialog declares accept() protected, so it
        // is called by name through the meta-object.
        QList<ModalAnswers::Answer> replies{[this](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                files->selectFile(m_locked);
                QMetaObject::invokeMethod(files, "accept");
            }
        }};
        // Collects the dialogs expected, in order, with title and text split by a bar. Comparing
        // the whole list also catches a prompt too many or too few.
        QStringList seen{replace ? "Replace pages with pages from file" : "Insert pages from file"};
        if (replace) {
            // All pages of the other file.
            replies.append(ModalAnswers::type(QString()));
            // Replacing asks for a page range after the file is chosen and before the password, so
            // this reply has to be queued between those two.
            seen.append("Replace pages|Pages of locked.pdf to use (for example 1-3; empty = all):");
        }
        // True for the first prompt alone: std::exchange hands back the old value and sets it to
        // false, so later rounds expect the wording for a wrong password.
        bool firstPrompt = true;
        for (const QString& text : std::as_const(typed)) {
            replies.append(text == "-" ? ModalAnswers::cancel() : ModalAnswers::type(text));
            // After a wrong password the question says so.
            seen.append(std::exchange(firstPrompt, false)
                            ? "Password required|locked.pdf is protected. Enter its password:"
                            : "Password required|The password was not correct. Enter the password of locked.pdf:");
        }
        if (!failure.isEmpty()) {
            replies.append(ModalAnswers::press("OK"));
            seen.append(failure);
        }
        // Must exist before the command starts, because a modal dialog blocks the call until it is
        // answered.
        ModalAnswers answers(replies);
        App::setTestMode(false);
        if (replace) {
            m_window->replacePages({1});
        } else {
            m_window->insertPagesFromFile(1);
        }
        // Restored before the comparisons. A failing QCOMPARE returns from the function at once
        // and would leave test mode off for the tests that follow.
        App::setTestMode(true);
        QCOMPARE(answers.seen, seen);
        QTEST(pageTexts(tab), "texts");
    }

    // Seventeen pages that share one embedded font come back from undo and
    // redo with that font once: the saved file is the one the insert alone
    // makes, give or take a few per cent.
    void undoneAndRedoneInsertSavesTheSharedFontOnce()
    {
        TestPdf::Document shared;
        QByteArray fontFile(30000, Qt::Uninitialized);
        // Fills the font with a fixed byte pattern, the same on each run. The i / 251 term shifts
        // it every 251 bytes, so it is not one short cycle repeated throughout.
        for (qsizetype i = 0; i < fontFile.size(); ++i) {
            fontFile[i] = char((i * 7919 + i / 251) % 256);
        }
        // An @ with a number refers to an object by its index in this list: the descriptor points
        // to the font file @0, the font to the descriptor @1, and the pages below to the font @2.
        shared.objects = {
            QStringLiteral("<< /Length1 %1 >>").arg(fontFile.size()),
            "<< /Type /FontDescriptor /FontName /Shared /Flags 32 /FontBBox [0 -200 1000 800] /ItalicAngle 0 "
            "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 @0 >>",
            "<< /Type /Font /Subtype /TrueType /BaseFont /Shared /FirstChar 32 /LastChar 32 /Widths [500] "
            "/FontDescriptor @1 >>"};
        // Attaches the font bytes to object 0. Its /Length1 entry gives their length, so both must
        // come from the same array.
        shared.streamData.insert(0, fontFile);
        for (int i = 0; i < 17; ++i) {
            TestPdf::Page page;
            page.resources = "<< /Font << /F3 @2 >> >>";
            page.content = "BT /F3 12 Tf 72 400 Td ( ) Tj ET\n";
            shared.pages.append(page);
        }
        const QString source = TestPdf::write(m_dir.filePath("shared-font.pdf"), TestPdf::build(shared));
        // Counts the lines in which pdffonts lists the font. If the program cannot be started the
        // output is empty and the count is 0, so the test fails instead of passing unnoticed.
        const auto fonts = [](const QString& path) {
            QProcess pdffonts;
            pdffonts.start("pdffonts", {path});
            pdffonts.waitForFinished(30000);
            return QString::fromUtf8(pdffonts.readAllStandardOutput()).count(QStringLiteral("Shared "));
        };
        QList<qint64> sizes;
        CapturedOutput notes(stdout);
        // The first round saves straight after the insert and gives the size to compare with; the
        // second undoes and redoes the insert before saving.
        for (const QStringList& steps : {QStringList{}, QStringList{"edit.undo", "edit.redo"}}) {
            DocumentTab* tab = open(m_three);
            QVERIFY(m_window->runTestStep("nextpaths:" + source));
            QVERIFY(m_window->runTestStep("pages.insertFile"));
            for (const QString& step : steps) {
                QVERIFY(m_window->runTestStep(step));
            }
            // Three pages of its own and seventeen inserted. The count shows that redo brought
            // them all back before the file is measured.
            QCOMPARE(tab->doc.pageSizes.size(), 20);
            const QString saved = m_dir.filePath(steps.isEmpty() ? "inserted.pdf" : "undone and redone.pdf");
            QVERIFY(m_window->runTestStep("saveas:" + saved));
            QCOMPARE(fonts(saved), 1);
            sizes.append(QFileInfo(saved).size());
            // Ends this round's document, so the second round starts from a newly opened
            // three-pages.pdf.
            m_window->closeTab(PagesFixture::tabs(*m_window)->indexOf(tab));
        }
        // Allows a difference below a twentieth of the first size, or 5 per cent: with 40000 bytes
        // the second file may differ by less than 2000.
        QVERIFY2(std::abs(sizes.at(1) - sizes.at(0)) < sizes.at(0) / 20,
                 qPrintable(QStringLiteral("%1 vs %2 bytes").arg(sizes.at(1)).arg(sizes.at(0))));
    }

    void movingPagesIsUndoneWithTheInverseOrder()
    {
        DocumentTab* tab = open(m_three);
        CapturedOutput out(stdout);
        // The order lists the old index for each new position: {1, 2, 0} puts Page 2 first and
        // Page 1 last. Undo needs the inverse, {2, 0, 1}, since applying the same order twice
        // would give Page 3, Page 1, Page 2.
        m_window->reorderPages({1, 2, 0}, {2});
        QCOMPARE(out.text(), QByteArray("NOTE<<Move 1 page>>\n"));
        QCOMPARE(pageTexts(tab), QStringList({"Page 2", "Page 3", "Page 1"}));
        tab->undoStack->undo();
        QCOMPARE(pageTexts(tab), commandsThree);
        tab->undoStack->redo();
        QCOMPARE(pageTexts(tab), QStringList({"Page 2", "Page 3", "Page 1"}));
    }

    void replacingPagesIsUndoneAndRedone_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("replaced");
        QTest::addColumn<QByteArray>("note");
        // Page numbers in the note count from 1, so indices 2 and 3 appear as pages 3–4. A single
        // page is named without a range.
        QTest::newRow("two pages by the whole file")
            << QList<int>{2, 3} << m_other << QStringList{"Page 1", "Page 2", "Other 1", "Other 2"}
            << QByteArray("Replaced pages 3\u20134 with 2 pages.");
        QTest::newRow("one page by a range")
            << QList<int>{1} << m_other + "|2" << QStringList{"Page 1", "Other 2", "Page 3", "Page 4"}
            << QByteArray("Replaced page 2 with 1 page.");
        // The replacement may be longer than what it replaces: one page gives way to two and the
        // document grows from four to five.
        QTest::newRow("the first page by two")
            << QList<int>{0} << m_other << QStringList{"Other 1", "Other 2", "Page 2", "Page 3", "Page 4"}
            << QByteArray("Replaced page 1 with 2 pages.");
    }
    void replacingPagesIsUndoneAndRedone()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QString, chosen);
        QFETCH(QStringList, replaced);
        QFETCH(QByteArray, note);
        DocumentTab* tab = open(m_four);
        const QStringList original = pageTexts(tab);
        m_window->nextPaths = {chosen};
        CapturedOutput output(stdout);
        m_window->replacePages(pages);
        QCOMPARE(pageTexts(tab), replaced);
        QVERIFY2(output.text().contains("NOTE<<" + note + ">>"), output.text().constData());
        // Replacing both imports and deletes, and each round has to reverse and repeat both. A
        // second round shows that redo left behind what the next undo needs.
        for (int round = 0; round < 2; ++round) {
            tab->undoStack->undo();
            QCOMPARE(pageTexts(tab), original);
            tab->undoStack->redo();
            QCOMPARE(pageTexts(tab), replaced);
        }
    }

    void replacementThatFailsChangesNothing_data()
    {
        QTest::addColumn<QString>("chosen");
        // Text that makes the deletion half of the replacement fail. The new pages are already
        // imported by then, so the command has to take them out again.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("deletion fails after the import")
            << m_other << "PDFium could not copy the pages for undo."
            << QByteArray("Replace 1 page didn't work: PDFium could not copy the pages for undo.");
        // Test mode answers the password prompt with nothing: the command ends
        // as when the prompt is cancelled, and says why.
        QTest::newRow("a file that needs a password: the prompt's empty answer")
            << m_locked << "" << QByteArray("locked.pdf needs its password, so no pages were replaced.");
    }
    void replacementThatFailsChangesNothing()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, fault);
        DocumentTab* tab = open(m_three);
        m_window->nextPaths = {chosen};
        m_window->replaceDeletionFault = fault;
        CapturedOutput out(stdout);
        m_window->replacePages({1});
        QFETCH(QByteArray, note);
        // The comparison is exact, so a half-done replacement may not print a success note besides
        // the failure.
        QCOMPARE(out.text(), note.isEmpty() ? QByteArray() : "NOTE<<" + note + ">>\n");
        QCOMPARE(pageTexts(tab), commandsThree);
        // The tab's own page list is checked beside the texts: after the failed deletion it must
        // not still count the imported pages.
        QCOMPARE(tab->doc.pageSizes.size(), 3);
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(!tab->isModified());
        // The forced fault is good for one command. Were it to stay set, later replacements in the
        // same window would fail too.
        QVERIFY(m_window->replaceDeletionFault.isEmpty());
    }

    void deletionAsksFirstOutsideTestMode_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("No keeps the pages") << "No" << commandsThree;
        QTest::newRow("Yes deletes them") << "Yes" << QStringList{"Page 3"};
    }
    void deletionAsksFirstOutsideTestMode()
    {
        QFETCH(QString, answer);
        DocumentTab* tab = open(m_three);
        // Starts as true so that the final check fails if no dialog appears. The reply clears it
        // and then looks at each button.
        bool anyDefault = true;
        ModalAnswers answers({[&](QWidget* dialog) {
            anyDefault = false;
            const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
            for (const QPushButton* button : buttons) {
                // Both properties matter: an autoDefault button becomes the default when it gets
                // the focus, and Enter would then press it.
                anyDefault = anyDefault || button->isDefault() || button->autoDefault();
            }
            ModalAnswers::press(answer)(dialog);
        }});
        App::setTestMode(false);
        m_window->deletePages({0, 1});
        App::setTestMode(true);
        // Indices 0 and 1 are shown to the user as pages 1-2.
        QCOMPARE(answers.seen, QStringList({"Delete pages|Delete pages 1-2? You can undo this with Ctrl+Z."}));
        QVERIFY(!anyDefault);
        QTEST(pageTexts(tab), "texts");
    }

    void filePasswordsAreAskedOnlyOutsideTestMode()
    {
        // Test mode is still on here, so the answer is empty and no prompt uses up one of the
        // replies queued below.
        QCOMPARE(m_window->askFilePassword(m_locked), QByteArray());
        ModalAnswers answers({ModalAnswers::type("s\u00e9cret"), ModalAnswers::cancel()});
        App::setTestMode(false);
        const QByteArray typed = m_window->askFilePassword(m_locked);
        const QByteArray cancelled = m_window->askFilePassword(m_locked);
        App::setTestMode(true);
        // The password comes back as UTF-8, in which the accented letter takes two bytes, so the
        // six characters give seven bytes.
        QCOMPARE(typed, QString("s\u00e9cret").toUtf8());
        // Cancelling gives the same empty result as test mode does, so callers cannot tell the two
        // apart by the returned value.
        QCOMPARE(cancelled, QByteArray());
        QCOMPARE(answers.seen.value(0), QStringLiteral("Password required|locked.pdf is protected. Enter its password:"));
    }
};

// As Q_OBJECT is used in a .cpp file, the generated .moc has to be included after the class.
QUORVALE_TEST(PageCommandsTest)
#include "PageCommandsTest.moc"

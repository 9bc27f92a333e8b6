/*
 * Checks what saving does to the file on disk, to the tab and to what the user is told. init()
 * gives each case an empty folder and a new window in test mode, where paths queued in nextPath
 * stand in for the file dialogs and notes go to standard output. Cases that need the real dialogs
 * turn test mode off and queue an answer first, because the call that opens a dialog blocks.
 * Others run the built program as a child process. Results are read back from disk by inode,
 * bytes, folder listing, pdfinfo or qpdf.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CallWait.h"
#include "CapturedOutput.h"
#include "HeldSettings.h"
#include "DocumentTab.h"
#include "EditCommand.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <climits>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Pages from index 0 are numbered in lowercase roman and those from index 2 in decimal, starting
// again at 1. The three pages of saveTestDocument() therefore read i, ii, 1.
const QString saveTestLabels = QStringLiteral("<< /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>");
const QStringList saveTestLabelTexts{"i", "ii", "1"};

QByteArray saveTestDocument()
{
    // Cases compare files on disk with the result of a second call, so the bytes must come out the
    // same each time.
    return TestPdf::build({TestPdf::Page{.lines = {"Page 1"}}, TestPdf::Page{.lines = {"Page 2"}},
                           TestPdf::Page{.lines = {"Page 3"}}},
                          saveTestLabels);
}

EditCommand* saveTestCommand()
{
    // Both functions return an empty result and leave the document alone. Pushing the command
    // makes the undo stack unclean, and a case that wants something to write changes the document
    // through the engine as well. The stack takes ownership of the command.
    return new EditCommand(
        "Rotate", [] { return PdfEngine::EditResult{}; }, [] { return PdfEngine::EditResult{}; }, {});
}

// The file's identity on disk. A save that writes puts a new file in place
// of the old one; a save of a document without changes writes nothing.
quint64 saveTestFileId(const QString& path)
{
    struct stat info = {};
    // A file that can't be looked up gives 0, which differs from the inode of a file that was
    // there before.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// Answers the next modal dialog once it is up: fn gets it while the dialog's
// own event loop runs.
void saveTestAnswerModal(std::function<void(QWidget*)> fn, int tries = 200)
{
    // Call this before the code that opens the dialog, since that code blocks until the dialog
    // closes. The timer fires from whichever event loop runs next; if no modal widget is up yet it
    // queues itself again, 201 looks in all with the default of 200 tries, and then gives up.
    QTimer::singleShot(0, qApp, [fn = std::move(fn), tries] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            fn(modal);
        } else if (tries > 0) {
            saveTestAnswerModal(fn, tries - 1);
        }
    });
}

// Answers the next message box with button, noting its text and its
// default button.
void saveTestAnswerBox(int button, QString* text, int* defaultButton)
{
    // The pointers are copied into the answer, which runs later, so what they point to must live
    // until the dialog has closed.
    saveTestAnswerModal([=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            // Some other dialog is closed unanswered, so the caller isn't left blocked. The text
            // stays as it was, and the caller's comparison of it fails.
            modal->close();
            return;
        }
        *text = box->text();
        *defaultButton = int(box->standardButton(box->defaultButton()));
        // The click comes last because it ends the dialog's loop, after which the box may be gone.
        // The box must offer this button: button() returns null for one it lacks.
        box->button(QMessageBox::StandardButton(button))->click();
    });
}

using SaveTestRun = ProgramRun::Result;

// What pdfinfo reads in the file: its page count and the turn of its first
// page ("3 pages, 90"); empty when pdfinfo cannot read it.
QString saveTestPdfInfo(const QString& path)
{
    QProcess pdfinfo;
    // Naming a page range makes pdfinfo print lines for the single page, among them its rotation,
    // beside the page count of the whole file.
    pdfinfo.start("pdfinfo", {"-f", "1", "-l", "1", path});
    // A pdfinfo that can't be started also ends here, since waitForFinished() then returns false.
    if (!pdfinfo.waitForFinished(30000) || pdfinfo.exitCode() != 0) {
        return {};
    }
    const QString out = QString::fromUtf8(pdfinfo.readAllStandardOutput());
    // The leading line break ties the key to the start of a line. "Pages:  3" gives "3" and "Page
    // 1 rot:  90" gives "90", which the last line joins into "3 pages, 90".
    const QRegularExpressionMatch pages = QRegularExpression("\\nPages: +(\\d+)").match(out);
    const QRegularExpressionMatch turn = QRegularExpression("\\nPage +1 rot: +(\\d+)").match(out);
    return QStringLiteral("%1 pages, %2").arg(pages.captured(1), turn.captured(1));
}

// Replaces the file at path with other bytes in one rename, as another
// program saving it would.
void saveTestReplaceOnDisk(const QString& path, const QByteArray& bytes)
{
    // Written beside the target, in the same folder, so that the rename can swap it in whole. The
    // path then leads to another inode, unlike a file rewritten in place.
    const QString next = path + ".next";
    TestPdf::write(next, bytes);
    // A failed check returns from this helper alone; Qt Test still counts the running case as
    // failed.
    QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0);
}

} // namespace

// Save and Save As of a document tab, the file questions and the question
// before a changed tab closes. Runs in test mode (scripted answers, notes on
// standard output) except where a case needs the real dialogs.
class MainWindowSaveTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // New for each case, so that a listing of the folder shows exactly what the case and its saves
    // left there.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    // The value of TMPDIR before the class changed it, for cleanupTestCase().
    QByteArray m_oldTmp;

    QString folder() const { return m_dir->path(); }
    PdfEngine* engine() const { return m_window->findChild<PdfEngine*>(); }
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }

    // The labelled document, open in the current tab and changed.
    DocumentTab* openChanged(const QString& name = QStringLiteral("doc.pdf"))
    {
        // Returns null when the file can't be opened. The change has two halves that belong
        // together: the engine turns page index 0, which gives a save something to write, and the
        // pushed command records it in the tab's undo stack.
        const QString path = TestPdf::write(m_dir->filePath(name), saveTestDocument());
        if (!m_window->openFile(path)) {
            return nullptr;
        }
        DocumentTab* tab = m_window->currentTab();
        // A change a save writes, with a command that says so.
        engine()->rotatePages(tab->doc.docId, {0}, 1);
        tab->undoStack->push(saveTestCommand());
        return tab;
    }

    // A new document of one blank page that has never been saved.
    DocumentTab* openUnsaved()
    {
        const int docId = engine()->createDocument();
        engine()->insertBlankPage(docId, 0, QSizeF(612, 792));
        // The second argument is false for an ordinary tab; protectedViewRefusesSaving() passes
        // true to get one in Protected View.
        DocumentTab* tab = m_window->addDocumentTab(engine()->info(docId), false);
        tabs()->setCurrentWidget(tab);
        return tab;
    }

    SaveTestRun runProgram(const QStringList& arguments) const
    {
        // The child gets its own data and settings folders under m_tmp, so it neither reads nor
        // changes the settings of whoever runs the tests.
        QProcessEnvironment env = ProgramRun::environment(m_tmp.path());
        env.insert("LOCALAPPDATA", m_tmp.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        return ProgramRun::run(BuildTree::program(), arguments, env);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Test mode keeps its data in the temp folder: keep it inside ours.
        m_oldTmp = qgetenv("TMPDIR");
        // Set before init() first turns test mode on.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }
    void cleanupTestCase()
    {
        qputenv("TMPDIR", m_oldTmp);
    }

    void init()
    {
        // Comes before the window is made, and turns test mode on again after a case that left it
        // off.
        App::setTestMode(true);
        // A folder remembered by an earlier case would otherwise still be there, and
        // failedSaveIsShownAndChangesNothing() expects none.
        QSettings().remove("lastDir");
        m_dir = std::make_unique<QTemporaryDir>();
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        // The window goes before the folder that holds its open documents.
        m_window.reset();
        m_dir.reset();
        App::setTestMode(false);
    }

    // What a save remembers (the folder, the recent files) is written beside
    // the window: a disk slow to take the settings file doesn't hold it.
    void theSettingsAreWrittenBesideTheWindow()
    {
        DocumentTab* tab = openChanged();
        QVERIFY(tab);
        // An optional lets the hold end before the function does: the save runs under it, and the
        // values are read back after held.reset().
        std::optional<HeldSettingsScope> held(std::in_place);
        const QString target = m_dir->filePath("copy.pdf");
        m_window->nextPath = target;
        bool saved = false;
        {
            // The capture ends with this block, so it takes the note of the save and nothing
            // printed later.
            const CapturedOutput out(stdout);
            saved = m_window->saveTab(tab, true);
        }
        // Read while the hold is still on; 0 is expected, as the save must not have sat out a wait
        // for the settings.
        const int waitedOut = HeldSettings::waitedOut();
        held.reset();
        const QString folderKept = HeldSettings::value("lastDir").toString();
        const QString recentKept = HeldSettings::value("recent").toStringList().value(0);
        QVERIFY(saved);
        QCOMPARE(waitedOut, 0);
        QCOMPARE(folderKept, folder());
        QCOMPARE(recentKept, target);
    }

    void saveAsMovesTheTabToTheNewFile()
    {
        DocumentTab* tab = openChanged();
        QVERIFY(tab);
        const QString target = m_dir->filePath("copy.pdf");
        m_window->nextPath = target;
        CapturedOutput out(stdout);
        QVERIFY(m_window->saveTab(tab, true));
        // The whole output is compared, so a second note would fail the case as well.
        QCOMPARE(out.text(), QByteArray("NOTE<<Saved " + target.toUtf8() + ">>\n"));

        // The queued answer is used up, so the later save below can succeed only without asking
        // for a path.
        QVERIFY(m_window->nextPath.isEmpty());
        QCOMPARE(tab->path, target);
        QVERIFY(!tab->isModified());
        QCOMPARE(tabs()->tabText(tabs()->indexOf(tab)), QStringLiteral("copy.pdf"));
        QCOMPARE(tabs()->tabToolTip(tabs()->indexOf(tab)), target);
        QCOMPARE(QSettings().value("lastDir").toString(), folder());
        QCOMPARE(QSettings().value("recent").toStringList().value(0), target);
        QCOMPARE(tab->doc.pageLabels, saveTestLabelTexts);
        // The exact listing also shows that no temporary file was left beside the saved one.
        QCOMPARE(TestFiles::entries(folder()), (QStringList{"copy.pdf", "doc.pdf"}));

        // Later saves go to the new file.
        engine()->rotatePages(tab->doc.docId, {0}, 1);
        tab->undoStack->push(saveTestCommand());
        // The inode is taken after the first save, so the difference below comes from the second
        // one.
        const quint64 before = saveTestFileId(target);
        QVERIFY(m_window->saveTab(tab, false));
        QVERIFY(saveTestFileId(target) != before);
    }

    // A document without a change to write is its file: Save leaves the file
    // exactly as it is, and says it saved.
    void saveWithoutChangesWritesNothing()
    {
        const QString path = TestPdf::write(m_dir->filePath("doc.pdf"), saveTestDocument());
        QVERIFY(m_window->openFile(path));
        DocumentTab* tab = m_window->currentTab();
        // The command alone is pushed, without a change in the engine: the undo stack is unclean
        // while the document has nothing to write.
        tab->undoStack->push(saveTestCommand());
        const quint64 before = saveTestFileId(path);
        CapturedOutput out(stdout);
        QVERIFY(m_window->saveTab(tab, false));
        QCOMPARE(out.text(), QByteArray("NOTE<<Saved " + path.toUtf8() + ">>\n"));
        QVERIFY(!tab->isModified());
        // The inode would show a new file put in place of the old one, and the bytes a rewrite
        // within the same file; neither may happen.
        QCOMPARE(saveTestFileId(path), before);
        QCOMPARE(TestFiles::bytes(path), saveTestDocument());
        QCOMPARE(TestFiles::entries(folder()), QStringList{"doc.pdf"});
    }

    void saveOfATabWithoutAFileAsksForOne()
    {
        DocumentTab* tab = openUnsaved();
        // A document that was never saved counts as modified even though its undo stack is empty.
        QVERIFY(tab->isModified());
        const QString target = m_dir->filePath("new.pdf");
        m_window->nextPath = target;
        // Plain Save is asked for, yet the queued path is used because the tab has no file of its
        // own.
        QVERIFY(m_window->saveTab(tab, false));
        QCOMPARE(tab->path, target);
        QCOMPARE(tab->title(), QStringLiteral("new.pdf"));
        QVERIFY(!tab->isModified());
        QCOMPARE(TestFiles::entries(folder()), QStringList{"new.pdf"});
    }

    void cancelledQuestionSavesNothing()
    {
        DocumentTab* tab = openUnsaved();
        // With nothing in nextPath the file question returns an empty path, as if it had been
        // cancelled, and the save reports false.
        QVERIFY(!m_window->saveTab(tab, false));
        QVERIFY(tab->path.isEmpty());
        QVERIFY(TestFiles::entries(folder()).isEmpty());
    }

    void protectedViewRefusesSaving_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("save") << false;
        QTest::newRow("save as") << true;
    }

    void protectedViewRefusesSaving()
    {
        QFETCH(bool, saveAs);
        const QString path = TestPdf::write(m_dir->filePath("doc.pdf"), saveTestDocument());
        DocumentTab* tab = m_window->addDocumentTab(engine()->open(path, {}), true);
        tabs()->setCurrentWidget(tab);
        // A path is queued so that the refusal can't be mistaken for a cancelled question.
        m_window->nextPath = m_dir->filePath("copy.pdf");
        CapturedOutput out(stdout);
        QVERIFY(!m_window->saveTab(tab, saveAs));
        QCOMPARE(
            out.text(),
            QByteArray("NOTE<<This file is in Protected View. Choose Enable editing before saving.>>\n"));
        QCOMPARE(TestFiles::entries(folder()), QStringList{"doc.pdf"});
        QCOMPARE(TestFiles::bytes(path), saveTestDocument());
    }

    void failedSaveIsShownAndChangesNothing()
    {
        DocumentTab* tab = openChanged();
        const QString own = tab->path;
        const QString missing = m_dir->filePath("missing");
        // The folder "missing" doesn't exist, so the save fails while writing, after a path has
        // been chosen.
        m_window->nextPath = missing + "/copy.pdf";
        CapturedOutput out(stdout);
        QVERIFY(!m_window->saveTab(tab, true));
        QCOMPARE(QString::fromUtf8(out.text()),
                 QStringLiteral(
                     "NOTE<<Couldn't save copy.pdf.\n\nCouldn't write in %1 (No such file or directory).>>\n")
                     .arg(missing));
        QCOMPARE(tab->path, own);
        QVERIFY(tab->isModified());
        // A folder where nothing could be saved must not become the one offered next time.
        QVERIFY(QSettings().value("lastDir").toString().isEmpty());
        QCOMPARE(TestFiles::entries(folder()), QStringList{"doc.pdf"});
    }

    // A save that waits behind a page being drawn gives up in time and says
    // what holds the engine.
    void saveBehindABusyEngineSaysWhatItWaitsFor()
    {
        DocumentTab* tab = openChanged(QStringLiteral("heavy.pdf"));
        std::promise<void> release;
        // The shared future and the shared pointer to the other promise keep the lambda below
        // copyable, which a plain future or promise captured by value would not.
        std::shared_future<void> released = release.get_future().share();
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> drawingStarted = entered->get_future();
        EngineJob drawing;
        drawing.priority = INT_MIN;
        drawing.kind = "render";
        drawing.docId = tab->doc.docId;
        // Stands in for a page being drawn: it reports that it has begun, then holds the engine
        // until release is set.
        drawing.work = [released, entered] {
            entered->set_value();
            released.wait();
        };
        engine()->enqueue(std::move(drawing));
        // The save may start only once the job is running, or it could get in ahead of it. This
        // wait blocks the calling thread, so the job has to run on another one.
        drawingStarted.wait();
        CallWait::setWaits(50, -1);
        CapturedOutput out(stdout);
        const bool saved = m_window->saveTab(tab, false);
        // Put back before the checks, because a failed check returns at once and would leave the
        // short wait in force for later cases.
        CallWait::setWaits(-1, -1);
        release.set_value();
        QVERIFY(!saved);
        QCOMPARE(QString::fromUtf8(out.text()),
                 QStringLiteral("NOTE<<Couldn't save heavy.pdf.\n\nQuorvale is busy drawing page 1 of heavy.pdf; "
                                "try again in a moment.>>\n"));
        QVERIFY(tab->isModified());
    }

    void fileQuestionsHandOverTheQueuedAnswersOnce()
    {
        m_window->nextPaths = {"/a.pdf", "/b.pdf"};
        // The first question takes the whole queue and the next finds it empty, which counts as
        // cancelled. The single path below works the same way.
        QCOMPARE(m_window->chooseOpenFiles("Insert pages", false), (QStringList{"/a.pdf", "/b.pdf"}));
        QVERIFY(m_window->chooseOpenFiles("Insert pages", true).isEmpty());
        m_window->nextPath = "/c.pdf";
        QCOMPARE(m_window->chooseSaveFile("Save As", "/x.pdf"), QStringLiteral("/c.pdf"));
        QVERIFY(m_window->chooseSaveFile("Save As", "/x.pdf").isEmpty());
    }

    void saveDialogAddsPdfOnlyToANameWithoutSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("no suffix") << "report"
                                   << "report.pdf";
        QTest::newRow("another suffix") << "report.txt"
                                        << "report.txt";
    }

    void saveDialogAddsPdfOnlyToANameWithoutSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        // The suffix is checked on a real QFileDialog, which test mode would replace with the
        // queued path.
        App::setTestMode(false);
        QString title;
        // Capturing locals by reference works because chooseSaveFile() doesn't return until the
        // dialog has been answered.
        saveTestAnswerModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            title = dialog->windowTitle();
            dialog->selectFile(m_dir->filePath(typed));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QCOMPARE(m_window->chooseSaveFile("Save As", folder()), m_dir->filePath(chosen));
        QCOMPARE(title, QStringLiteral("Save As"));
    }

    void saveOfATabWithoutAFileSuggestsItsTitleInTheLastFolder()
    {
        DocumentTab* tab = openUnsaved();
        // Set after init() has removed the key; the suggested path must start from this folder.
        QSettings().setValue("lastDir", folder());
        App::setTestMode(false);
        QString title;
        QStringList suggested;
        saveTestAnswerModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog) {
                title = dialog->windowTitle();
                // Read before the dialog is closed below: what stands there now is the suggestion,
                // as nothing was typed.
                suggested = dialog->selectedFiles();
            }
            modal->close();
        });
        QVERIFY(!m_window->saveTab(tab, false));
        // The title tells the two commands apart: a plain Save that has to ask is headed "Save",
        // not "Save As".
        QCOMPARE(title, QStringLiteral("Save"));
        QCOMPARE(suggested, QStringList{m_dir->filePath("Untitled.pdf")});
        QVERIFY(tab->path.isEmpty());
    }

    void closingQuestionSavesDiscardsOrCancels_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("written");
        QTest::newRow("save") << int(QMessageBox::Save) << true << true;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    }

    void closingQuestionSavesDiscardsOrCancels()
    {
        QFETCH(int, button);
        QFETCH(bool, closes);
        QFETCH(bool, written);
        DocumentTab* tab = openChanged();
        const quint64 before = saveTestFileId(tab->path);
        App::setTestMode(false);
        QString text;
        int defaultButton = 0;
        saveTestAnswerBox(button, &text, &defaultButton);
        // Returns whether the tab may close and leaves the closing to the caller, so the tab can
        // still be looked at below.
        QCOMPARE(m_window->maybeSaveTab(tab), closes);
        QCOMPARE(text, QStringLiteral("Do you want to save the changes to doc.pdf before closing?"));
        QCOMPARE(defaultButton, int(QMessageBox::Save));
        QCOMPARE(saveTestFileId(tab->path) != before, written);
        // Discard lets the tab close but neither writes the file nor marks the tab as saved.
        QCOMPARE(tab->isModified(), !written);
    }

    // Scripted steps on small files, read back with pdfinfo and qpdf: what is
    // written holds what the tab shows, and no tab's file is replaced behind
    // its back. {A} is a 3-page file open in the first tab, {B} a 5-page one,
    // {OUT} a new file; "replace {A}" puts 5 pages into {A} on disk meanwhile.
    void scriptedRunsWriteWhatTheTabsShow_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("note");     // the last note of the run
        QTest::addColumn<QString>("file");     // the file read back: "a" or "out"
        QTest::addColumn<QString>("info");     // what pdfinfo reads in it
        // The turn is never saved to {A}, so 90 in the result shows that the combined file took
        // the page from the open tab; the file on disk would have given 0.
        QTest::newRow("rotate page 1, then combine the same file")
            << QStringList{"pages.rotateCw", "nextpaths:{A}", "file.combine", "saveas:{OUT}"} << "Saved {OUT}"
            << "out" << "3 pages, 90";
        // {A} must still be the 3-page file, unturned; had the save gone through it would hold the
        // 5 pages of {B}.
        QTest::newRow("Save As from a second tab onto the first tab's file")
            << QStringList{"nextpaths:{B}", "file.open", "saveas:{A}"}
            << "a.pdf is open in another tab. Close it first or choose another name." << "a" << "3 pages, 0";
        // 5 pages without a turn are what the other program wrote, so the tab's 3 turned pages did
        // not replace them.
        QTest::newRow("a change, the file replaced on disk, Save")
            << QStringList{"pages.rotateCw", "replace {A}", "save"}
            << "a.pdf has changed on disk since Quorvale opened or saved it: not replaced. "
               "Save As keeps both."
            << "a" << "5 pages, 0";
        // The refused Save must leave the tab usable: its 3 pages with the turn are then written
        // to the new file.
        QTest::newRow("then Save As elsewhere keeps both")
            << QStringList{"pages.rotateCw", "replace {A}", "save", "saveas:{OUT}"} << "Saved {OUT}" << "out"
            << "3 pages, 90";
    }
    void scriptedRunsWriteWhatTheTabsShow()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, note);
        QFETCH(QString, file);
        const QString a = TestPdf::write(m_dir->filePath("a.pdf"), TestPdf::pages(3));
        const QString b = TestPdf::write(m_dir->filePath("b.pdf"), TestPdf::pages(5));
        const QString out = m_dir->filePath("out.pdf");
        // The text is taken by value because replace() changes the string it is called on.
        const auto expand = [&](QString text) {
            return text.replace("{OUT}", out).replace("{A}", a).replace("{B}", b);
        };
        QVERIFY(m_window->openFile(a));
        CapturedOutput output(stdout);
        for (const QString& step : std::as_const(steps)) {
            // This step is done by the test itself; the others go to the window.
            if (step == QLatin1String("replace {A}")) {
                saveTestReplaceOnDisk(a, TestPdf::pages(5));
            } else {
                // A refused save must still return true here: the rows where a file is protected
                // count on the note, not on the step, to tell the refusal.
                QVERIFY2(m_window->runTestStep(expand(step)), qPrintable(step));
            }
        }
        // The output ends with a line break, so the last piece of the split is empty and the last
        // note is the one before it: "NOTE<<x>>\n" gives two pieces, and 2 - 2 = 0 is the note.
        const QList<QByteArray> notes = output.text().split('\n');
        QCOMPARE(QString::fromUtf8(notes.value(notes.size() - 2)), "NOTE<<" + expand(note) + ">>");
        const QString path = file == QLatin1String("a") ? a : out;
        // QTEST compares with the "info" column of the current row.
        QTEST(saveTestPdfInfo(path), "info");
        QStringList files{"a.pdf", "b.pdf"};
        if (file == QLatin1String("out")) {
            files.append("out.pdf");
        }
        QCOMPARE(TestFiles::entries(folder()), files);
        // An empty string is what the check returns when it has nothing to report.
        QCOMPARE(QpdfProgram::check(path), QString());
    }

    // Outside test mode a file changed on disk is replaced only when the
    // user says so; No is the default.
    void savingOverAFileChangedOnDiskAsksFirst_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("info");
        // The answers are told apart by content: No leaves the other program's 5 pages, Yes puts
        // the tab's 3 pages with the turn in their place.
        QTest::newRow("no") << int(QMessageBox::No) << "5 pages, 0";
        QTest::newRow("yes") << int(QMessageBox::Yes) << "3 pages, 90";
    }
    void savingOverAFileChangedOnDiskAsksFirst()
    {
        QFETCH(int, button);
        const QString a = TestPdf::write(m_dir->filePath("a.pdf"), TestPdf::pages(3));
        QVERIFY(m_window->openFile(a));
        QVERIFY(m_window->runTestStep("pages.rotateCw"));
        saveTestReplaceOnDisk(a, TestPdf::pages(5));
        // Off just for the save, since in test mode it would be refused with a note instead of
        // asked about. The step must run before this and the box must be queued before the save.
        App::setTestMode(false);
        QString text;
        int defaultButton = 0;
        saveTestAnswerBox(button, &text, &defaultButton);
        QCOMPARE(m_window->saveTab(m_window->currentTab(), false), button == QMessageBox::Yes);
        App::setTestMode(true);
        QCOMPARE(text, QStringLiteral("a.pdf has changed on disk since Quorvale opened or saved it.\n\n"
                                      "Replace it with the version open here? What was written there since "
                                      "is lost."));
        QCOMPARE(defaultButton, int(QMessageBox::No));
        QTEST(saveTestPdfInfo(a), "info");
        // Once saved, the file is the tab's own again: the next Save asks nothing.
        if (button == QMessageBox::Yes) {
            QVERIFY(m_window->runTestStep("pages.rotateCw"));
            // Test mode is on again, where a file taken for changed would be refused, so a plain
            // true shows that the tab now knows the file it wrote.
            QVERIFY(m_window->saveTab(m_window->currentTab(), false));
        }
    }

    // A file rewritten in place under the tab (the same file, other bytes)
    // took with it what the tab had not read yet: no save writes the tab,
    // Save does not offer to replace the file with the version open here,
    // and the tab stays unsaved.
    void aFileRewrittenInPlaceIsNotSavedFrom_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("testMode");
        QTest::newRow("Save, in a scripted run") << false << true;
        QTest::newRow("Save As, in a scripted run") << true << true;
        QTest::newRow("Save, asked in the window") << false << false;
    }
    void aFileRewrittenInPlaceIsNotSavedFrom()
    {
        QFETCH(bool, saveAs);
        QFETCH(bool, testMode);
        const QString a = TestPdf::write(m_dir->filePath("a.pdf"), TestPdf::pages(3));
        const QString out = m_dir->filePath("out.pdf");
        QVERIFY(m_window->openFile(a));
        QVERIFY(m_window->runTestStep("pages.rotateCw"));
        {
            // Truncating and writing keeps the inode, unlike saveTestReplaceOnDisk(). The block
            // closes the file, so the new bytes are on disk before the save begins.
            QFile same(a);
            const QByteArray other = TestPdf::pages(5);
            QVERIFY(same.open(QIODevice::WriteOnly | QIODevice::Truncate) && same.write(other) == other.size());
        }
        const QString sentence = QStringLiteral("Couldn't save %1.\n\na.pdf was changed by another program after "
                                                "Quorvale opened it, so the pages it hadn't read yet are gone. "
                                                "Nothing was saved.")
                                     .arg(saveAs ? "out.pdf" : "a.pdf");
        QString text;
        int defaultButton = 0;
        CapturedOutput output(stdout);
        App::setTestMode(testMode);
        if (!testMode) {
            saveTestAnswerBox(QMessageBox::Ok, &text, &defaultButton);
        }
        // Queued in each row but meant for Save As; with plain Save the listing at the end shows
        // that nothing was written there.
        m_window->nextPath = out;
        QVERIFY(!m_window->saveTab(m_window->currentTab(), saveAs));
        App::setTestMode(true);
        if (testMode) {
            // The sentence is looked for inside the output, as a note in test mode; outside it the
            // same words must stand in the message box.
            QVERIFY2(output.text().contains("NOTE<<" + sentence.toUtf8() + ">>"), output.text().constData());
        } else {
            QCOMPARE(text, sentence);
        }
        QVERIFY(m_window->currentTab()->isModified());
        // The other program's 5 pages stay as they are, and neither row leaves an out.pdf or a
        // temporary file behind.
        QCOMPARE(saveTestPdfInfo(a), QStringLiteral("5 pages, 0"));
        QCOMPARE(TestFiles::entries(folder()), QStringList{"a.pdf"});
    }

    void screenshotRunSavesAs_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("into a folder") << true;
        QTest::newRow("into a folder that does not exist") << false;
    }

    // The program itself, as scripts drive it.
    void screenshotRunSavesAs()
    {
        QFETCH(bool, folderExists);
        const QString doc = TestPdf::write(m_dir->filePath("doc.pdf"), saveTestDocument());
        const QString out = m_dir->filePath("out");
        QVERIFY(QDir().mkpath(out));
        const QString target = out + (folderExists ? "/c.pdf" : "/missing/c.pdf");

        const SaveTestRun run =
            runProgram({"--screenshot", doc, m_dir->filePath("shot.png"), "saveas:" + target, "modified"});
        if (!folderExists) {
            // The failure is told in its note, and the run goes on.
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(run.out.contains("NOTE<<Couldn't save c.pdf.\n\nCouldn't write in " +
                                      QFile::encodeName(out) +
                                      "/missing (No such file or directory).>>\nMODIFIED<<0>>\n"),
                     run.out.constData());
            // The missing folder was not created on the way, and the picture in the listing below
            // shows that the run went on to its end.
            QVERIFY(TestFiles::entries(out).isEmpty());
            QCOMPARE(TestFiles::entries(folder()), (QStringList{"doc.pdf", "out", "shot.png"}));
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("NOTE<<Saved " + QFile::encodeName(target) + ">>\nMODIFIED<<0>>\n"),
                 run.out.constData());
        QCOMPARE(TestFiles::entries(out), QStringList{"c.pdf"});
        // Save As leaves the document it started from untouched.
        QCOMPARE(TestFiles::bytes(doc), saveTestDocument());

        QCOMPARE(QpdfProgram::check(target), QString());
        m_window.reset(); // one engine at a time in a process
        PdfEngine reader;
        // The copy is read back by an engine of its own, to show that the page labels are in the
        // file and not just in the tab.
        const DocInfo saved = reader.open(target, {});
        QCOMPARE(saved.pageSizes.size(), 3);
        QCOMPARE(saved.pageLabels, saveTestLabelTexts);
    }

    // A file marked read-only (chmod 444) is never replaced, whoever runs the
    // program: Save and Save As onto it are refused before anything is written.
    void screenshotRunRefusesReadOnlyTargets_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("target");
        QTest::newRow("save onto the document's own file") << "save"
                                                           << "doc.pdf";
        QTest::newRow("save as onto another file") << "saveas:"
                                                   << "other.pdf";
    }

    void screenshotRunRefusesReadOnlyTargets()
    {
        QFETCH(QString, step);
        QFETCH(QString, target);
        const QString doc = TestPdf::write(m_dir->filePath("doc.pdf"), saveTestDocument());
        const QString other = TestPdf::write(m_dir->filePath("other.pdf"), TestPdf::pages(2));
        // One file is marked read-only in each row: the document itself for Save, the other one
        // for Save As.
        const QString targetPath = m_dir->filePath(target);
        QCOMPARE(::chmod(QFile::encodeName(targetPath).constData(), 0444), 0);
        const QByteArray before = TestFiles::bytes(targetPath);
        // The picture goes to m_tmp, so the listing below can be exactly the two documents.
        const QString shot = m_tmp.filePath("read-only-shot.png");

        // "saveas:" needs the path right behind it, while "save" takes none.
        const QString fullStep = step == QLatin1String("save") ? step : step + targetPath;
        const SaveTestRun run = runProgram({"--screenshot", doc, shot, fullStep});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(("NOTE<<Couldn't save " + target + ".\n\nAnother program is using " + target +
                                   ", or it is read-only.>>\n")
                                      .toUtf8()),
                 run.out.constData());
        QCOMPARE(TestFiles::bytes(targetPath), before);
        QCOMPARE(TestFiles::bytes(doc), saveTestDocument());
        QCOMPARE(TestFiles::entries(folder()), (QStringList{"doc.pdf", "other.pdf"}));
        // before holds the bytes of the target, which is doc.pdf in the "save" row, so the other
        // file is compared there with a newly built one.
        QCOMPARE(TestFiles::bytes(other), step == QLatin1String("save") ? TestPdf::pages(2) : before);
    }

    // Saving a document opened through a link in another folder changes the
    // file the link leads to; the link stays a link.
    void screenshotRunSavesThroughALink()
    {
        const QString store = m_dir->filePath("store");
        QVERIFY(QDir().mkpath(store));
        const QString real = TestPdf::write(store + "/real.pdf", saveTestDocument());
        const QString link = m_dir->filePath("link.pdf");
        QVERIFY(QFile::link(real, link));
        struct stat before
        {
        };
        // The inode of the real file, not of the link, taken before the program runs.
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &before), 0);
        const SaveTestRun run =
            runProgram({"--screenshot", link, m_tmp.filePath("link-shot.png"), "pages.rotateCw", "save"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("NOTE<<Saved "), run.out.constData());
        // A save that renamed its new file over the link's own path would have left a plain file
        // here instead of a link.
        QCOMPARE(QFile::symLinkTarget(link), real);
        // The new file took the place of the old one in the store, with nothing left beside it or,
        // as the next check shows, beside the link.
        QCOMPARE(TestFiles::entries(store), QStringList{"real.pdf"});
        QCOMPARE(TestFiles::entries(folder()), (QStringList{"link.pdf", "store"}));
        // Replaced by a new file, which the link now leads to.
        struct stat after
        {
        };
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &after), 0);
        // A changed inode proves that the save wrote a new file, so the link held because its
        // target's path was kept.
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(QpdfProgram::check(real), QString());
    }
};

QUORVALE_TEST(MainWindowSaveTest)
#include "MainWindowSaveTest.moc"

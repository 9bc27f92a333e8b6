/*
 * Drives MainWindow's scripted steps in two ways: inside the test process, on a window made anew
 * for each row, and as whole runs of the program in its screenshot mode. In the process, runStep
 * gives an outcome with a sentence and runTestStep a bool, while printed lines are caught from
 * standard output. The tables pair a step's text with what it must come to; failedStepRows feeds
 * the same table to both ways. Files go into one temporary folder shared by the tests, so a test
 * that uses a name again writes over the earlier file. initTestCase has to come first, as it turns
 * on test mode and writes the three-page document.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "ProgramRun.h"
#include "Prefs.h"
#include "TestPdf.h"
#include "Theme.h"
#include "program/App.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace {

// Records the mouse or key events that reach a widget, as text.
class AutomationEventLog : public QObject
{
public:
    // Entries in the order the events arrived, such as "press 10,10 L" or "keypress F9". The tests
    // compare the list as a whole, so an extra or a missing event fails too.
    QStringList events;

protected:
    // Writes its entry and passes the event on: QObject's eventFilter returns false, so the
    // watched widget still handles the event and the step under test has its usual effect.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QString kind = event->type() == QEvent::MouseButtonPress     ? "press"
                                 : event->type() == QEvent::MouseMove          ? "move"
                                 : event->type() == QEvent::MouseButtonRelease ? "release"
                                                                               : "dblclick";
            const QPoint at = mouse->position().toPoint();
            // The letter tells which buttons are down after the event, not which one caused it: L
            // when the left one alone is held, "-" for anything else. Letting go of the left
            // button therefore reads "release 90,50 -".
            events.append(QStringLiteral("%1 %2,%3 %4")
                              .arg(kind)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(mouse->buttons() == Qt::LeftButton ? "L" : "-"));
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // keyCombination joins the key with its modifiers, so a shortcut is logged as one name
            // and F9 alone as "keypress F9".
            events.append(QStringLiteral("%1 %2")
                              .arg(event->type() == QEvent::KeyPress ? "keypress" : "keyrelease")
                              .arg(QKeySequence(key->keyCombination()).toString()));
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Its two functions return an empty EditResult and touch no document. Pushed on a tab's undo
// stack, the command makes the tab count as changed without an edit of the PDF; the stack takes
// ownership of the pointer.
EditCommand* automationCommand()
{
    return new EditCommand(
        "Rotate", [] { return PdfEngine::EditResult{}; }, [] { return PdfEngine::EditResult{}; }, {});
}

} // namespace

// The window belongs to one row, while the folder and the three-page document last for the whole
// class. m_dir is a member so that it exists before the data functions put its paths into their
// rows.
class AutomationTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the three-page document. It is written once in initTestCase and shared by the tests,
    // so a test that needs to delete a file makes a copy first.
    QString m_doc;
    QByteArray m_oldTmp;
    std::unique_ptr<MainWindow> m_window;

    // Looks the widget up by its object name. The Home tab counts as one, so a window without
    // documents has a count of 1 and one with a single document a count of 2.
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }

    // Steps that fail on a document of that many pages; the sentence they
    // fail with, empty for a step nothing takes.
    void failedStepRows() const
    {
        // Two data functions call this, so a row has to hold both for a run of the program and for
        // a window in this process. The two test functions fetch the columns by these names.
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a word nothing takes") << 1 << "bogus" << QString();
        QTest::newRow("a click with three numbers")
            << 1 << "click:1,2,3" << "The step takes 2 numbers (x,y), not 3.";
        // This step counts pages from 0 while the sentence counts from 1, so page 5 of the step is
        // called page 6. The same shift turns 999 into 1000 and -1 into 0 in the rows below.
        QTest::newRow("a redaction box past the last page")
            << 1 << "redact.box:5|10,10,50,50" << "Page 6 isn't in this document (it has 1).";
        // None of the pages 2 to 99 is in a document of one page. The target lies in the test
        // folder so that the test can check that no file appeared.
        QTest::newRow("printing pages the document lacks")
            << 1 << "print:pages=2-99|" + m_dir.filePath("never.pdf") << "No pages to print.";
        QTest::newRow("labels from a later page to an earlier one")
            << 5 << "labels:3,2,D,,1" << "The first page (3) comes after the last (2).";
        QTest::newRow("a measurement on a page the document lacks")
            << 1 << "measure.distance:999|0,0;144,0" << "Page 1000 isn't in this document (it has 1).";
        QTest::newRow("a rectangle comment past the last page")
            << 1 << "markrect:3|10,10,50,50" << "Page 4 isn't in this document (it has 1).";
        QTest::newRow("a line comment before the first page")
            << 1 << "markline:-1|10,10,50,50" << "Page 0 isn't in this document (it has 1).";
        QTest::newRow("an eraser stroke past the last page")
            << 2 << "erase:2|0,0;9,9" << "Page 3 isn't in this document (it has 2).";
        QTest::newRow("moving a comment of a page the document lacks")
            << 1 << "annotmove:7|x|0,0,9,9|0,0,9,9" << "Page 8 isn't in this document (it has 1).";
        QTest::newRow("listing the comments of a page the document lacks")
            << 1 << "annotlist:1" << "Page 2 isn't in this document (it has 1).";
        // Unlike annotlist above, textblocks counts pages from 1: the 2 in the step is also the 2
        // in the sentence.
        QTest::newRow("listing the text of a page past the last")
            << 1 << "textblocks:2" << "Page 2 isn't in this document (it has 1).";
        // A page that can't be read as a whole number is repeated in quotes, so the sentence shows
        // what was typed instead of a number nobody gave.
        QTest::newRow("a crop on a page that is no number")
            << 1 << "cropdrag:two|0,0,9,9" << "Page \u201Ctwo\u201D isn't in this document (it has 1).";
        // An action id works as a step as well. Nothing has been done yet in a document just
        // opened, so there is nothing to undo and the action is refused.
        QTest::newRow("an action that is not available")
            << 1 << "edit.undo" << "\u201CUndo\u201D isn't available now.";
        // Steps that find nothing to act on: each fails instead of passing
        // after a note. An argument file that can't be read is no empty
        // text, which every paragraph would hold and a mark would take as its
        // defaults.
        const QString gone = m_dir.filePath("gone.txt");
        const QString noComment = QStringLiteral("No comment is selected in the Comments panel.");
        QTest::newRow("typing over a paragraph no block holds")
            << 1 << "typetext:1|Nowhere|x" << "No paragraph contains Nowhere";
        QTest::newRow("retyping a paragraph no block holds")
            << 1 << "edittext:1|Nowhere|x" << "No paragraph starts with Nowhere";
        // An "@" in front of a path makes the step read that argument from the file. The sentence
        // names the file without its folder, whichever field the path stood in.
        QTest::newRow("retyping from a missing file") << 1 << "edittext:1|Page|@" + gone << "Couldn't find gone.txt.";
        QTest::newRow("typing over a paragraph in a missing file")
            << 1 << "typetext:1|@" + gone + "|x" << "Couldn't find gone.txt.";
        QTest::newRow("a page mark from a missing file") << 1 << "pagemark:@" + gone << "Couldn't find gone.txt.";
        QTest::newRow("an All tools entry that is not offered")
            << 1 << "alltools:richmedia" << "All tools: richmedia is not available";
        QTest::newRow("an All tools entry without an id") << 1 << "alltools:" << "The step takes the id of a tool.";
        QTest::newRow("deleting a bookmark with none selected") << 1 << "bmdelete" << "No bookmark is selected.";
        QTest::newRow("removing a watermark the document lacks")
            << 1 << "pagemarkremove:Watermark"
            << "There is nothing to remove: Quorvale didn't find one in this document.";
        QTest::newRow("updating a header the document lacks")
            << 1 << "markdialog:Header|update|" << "There is nothing to update: add one first.";
        QTest::newRow("a reply with no comment selected") << 1 << "cmtreply:x" << noComment;
        QTest::newRow("a review status with no comment selected") << 1 << "cmtstatus:Accepted" << noComment;
        QTest::newRow("a check mark with no comment selected") << 1 << "cmtmark" << noComment;
        QTest::newRow("an eraser stroke that touches no pencil mark")
            << 1 << "erase:0|0,0;300,300" << "The eraser only erases pencil marks; none were touched.";
        QTest::newRow("aligning with no fields selected")
            << 1 << "align:left" << "Select two or more fields first (Ctrl+click).";
        QTest::newRow("aligning in a way there is none of")
            << 1 << "align:sideways" << "There's no way of aligning fields called sideways.";
        // Here the argument is a path to begin with, so it takes no "@"; a file that isn't there
        // gives the same sentence.
        QTest::newRow("importing comments from a missing file") << 1 << "importcmt:" + gone << "Couldn't find gone.txt.";
        QTest::newRow("a summary of no comments")
            << 1 << "summarize:list" << "This document has no comments to summarize.";
        QTest::newRow("Bates numbering of no files") << 1 << "batesfiles:{}" << "No file was numbered.";
        QTest::newRow("a tab order on a page without fields") << 1 << "taborder:" << "This page has no fields.";
        QTest::newRow("redacting pages the document lacks") << 1 << "redact.pages:5-9" << "No pages chosen.";
        QTest::newRow("signing without a digital ID")
            << 1 << "signbox:1|72,72,200,60" << "Sign failed: The digital ID wasn't found.";
        QTest::newRow("a signature from a missing picture")
            << 1 << "fillsig:signature|image|" + gone + "|1|100,100" << "The signature is empty: nothing was placed.";
    }

    // Runs the program in its screenshot mode on document with these steps,
    // with data, settings and temporary files in a folder of its own.
    ProgramRun::Result screenshotRun(const QString& document, const QStringList& steps) const
    {
        // The X's are replaced to make a new name, so runs don't see each other's data. The folder
        // goes with everything in it when this function returns: shot.png can't be looked at
        // afterwards, and a test works from the exit code and the two outputs.
        const QTemporaryDir folder(m_dir.filePath("run-XXXXXX"));
        const QString base = folder.path();
        // Made before the run starts, because the program is handed this path as an existing
        // temporary folder and as its runtime directory.
        QDir().mkpath(base + "/tmp");
        QProcessEnvironment env = ProgramRun::environment(base + "/tmp");
        // LOCALAPPDATA is what Windows uses and the XDG variables are what Linux desktops use.
        // Setting all of them spares a platform check and keeps the settings of one run out of the
        // next.
        env.insert("LOCALAPPDATA", base + "/data");
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_RUNTIME_DIR", base + "/tmp");
        // The document and the picture's path come first; whatever follows them is taken as the
        // steps, in the order given.
        return ProgramRun::run(BuildTree::program(),
                               QStringList{"--screenshot", document, base + "/shot.png"} + steps, env);
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps the test functions from running, which is wanted here:
        // their files all go into this folder.
        QVERIFY(m_dir.isValid());
        // Test mode keeps its data in the temp folder: keep it inside ours.
        m_oldTmp = qgetenv("TMPDIR");
        // Set before test mode is turned on, so that a lookup of the temp folder from there on
        // gives this path. encodeName turns the path into the bytes the file system uses.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        App::setTestMode(true);
        m_doc = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
    }
    void cleanupTestCase()
    {
        // Undone in the reverse order of initTestCase: test mode is turned off while TMPDIR still
        // names the folder it was turned on with.
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }

    // Qt Test calls init before each data row and not just before each function. A row therefore
    // starts with the Home tab alone, no undo history and none of the answers an earlier row
    // queued in its window.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void parseIntListReadsEveryPart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("plain") << "1,2,3" << QList<int>{1, 2, 3};
        // The text splits into " 4 ", " x", "" and "-5". Blanks round a number are ignored, and a
        // part that is no number becomes 0 instead of being left out, so the later numbers keep
        // their places.
        QTest::newRow("blanks, words and empty parts") << " 4 , x,,-5" << QList<int>{4, 0, 0, -5};
        // Splitting an empty text still gives one part, hence one 0. A caller that wants an empty
        // list for an empty argument has to check the text before it calls.
        QTest::newRow("empty text is one empty part") << "" << QList<int>{0};
    }
    void parseIntListReadsEveryPart()
    {
        QFETCH(QString, text);
        // QTEST compares with the value that the current row has in the named column, which saves
        // fetching it.
        QTEST(MainWindow::parseIntList(text), "numbers");
    }

    // What each step comes to on the Home tab: done, failed with its reason,
    // or taken by nothing.
    void stepResultsOnTheHomeTab_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence"); // "done", "unknown", or why the step failed
        const QString noDocument = QStringLiteral("No document is open.");
        QTest::newRow("closetab closes nothing") << "closetab" << "done";
        QTest::newRow("click needs a page view") << "click:10,10" << noDocument;
        QTest::newRow("dblclick needs a page view") << "dblclick:10,10" << noDocument;
        QTest::newRow("drag needs a page view") << "drag:1,1,5,5" << noDocument;
        QTest::newRow("handle needs a page view") << "handle:4,1,1" << noDocument;
        QTest::newRow("stroke needs a page view") << "stroke:1,1;5,5" << noDocument;
        // The numbers are counted before a view is looked for. With no document open a wrong count
        // is still the reason given, while the complete drag:1,1,5,5 above gets as far as the
        // missing document.
        QTest::newRow("drag with three numbers") << "drag:1,2,3" << "The step takes 4 numbers (x1,y1,x2,y2), not 3.";
        QTest::newRow("stroke of one point") << "stroke:1,1" << "A stroke takes at least 2 points (x,y;x,y), not 1.";
        QTest::newRow("stroke with a first point of three numbers")
            << "stroke:1,1,1;2,2" << "Point 1 of the stroke takes 2 numbers (x,y), not 3.";
        // The x between the two numbers has to be a small letter; 800x600 is the form that
        // sizeResizesTheWindow uses.
        QTest::newRow("size with capital X") << "size:800X600" << "The step takes a width and a height, as 800x600.";
        QTest::newRow("size with one part") << "size:800" << "The step takes a width and a height, as 800x600.";
        QTest::newRow("set without =") << "set:general/theme" << "The step takes key=value.";
        QTest::newRow("key without a sequence") << "key:" << "\u201C\u201D isn't a key sequence.";
        // With the Home tab current there is no document to save, and both save steps count that
        // as done rather than failed. These rows check the outcome, not the disk.
        QTest::newRow("save without a document tab") << "save" << "done";
        QTest::newRow("saveas without a document tab") << "saveas:/tmp/never-written.pdf" << "done";
        QTest::newRow("unknown word") << "bogus" << "unknown";
        // An action id can end in three ways, shown by this row and the two after it. An id that
        // isn't registered is unknown, so a misspelt step can't pass for a refused one; tab.home
        // runs; and an action that needs a document fails with that reason.
        QTest::newRow("unregistered action id") << "view.noSuchAction" << "unknown";
        QTest::newRow("action id") << "tab.home" << "done";
        QTest::newRow("document action without a document") << "pages.rotateCw" << noDocument;
        QTest::newRow("short wait") << "wait:1" << "done";
        QTest::newRow("reopen needs a document tab") << "reopen" << noDocument;
        QTest::newRow("attach with one field")
            << "attach:open" << "The step takes 2 fields (open or save|index), not 1.";
        QTest::newRow("attach with three fields")
            << "attach:open|0|x" << "The step takes 2 fields (open or save|index), not 3.";
        // With both of its fields given, the step passes when there is no document, whereas the
        // two rows above fail on the number of fields alone.
        QTest::newRow("attach without a document does nothing") << "attach:save|0" << "done";
        QTest::newRow("annots needs a document tab") << "annots" << noDocument;
        QTest::newRow("pagetext needs a page view") << "pagetext" << noDocument;
        // Differs from annots above: without a document tab nothing takes this step, so the
        // outcome is unknown and there is no sentence to compare.
        QTest::newRow("annotlist is no step without a document tab") << "annotlist:0" << "unknown";
        QTest::newRow("orgselect needs a document tab") << "orgselect:1" << noDocument;
        QTest::newRow("orgmove needs a document tab") << "orgmove:0" << noDocument;
        QTest::newRow("labels needs a document tab") << "labels:1,1,D,,1" << noDocument;
        // Empty parts count: "1,1,D," has the four parts 1, 1, D and an empty prefix. The complete
        // form in the row above has two commas in a row, for an empty prefix followed by the start
        // number.
        QTest::newRow("labels with four parts")
            << "labels:1,1,D," << "The step takes 5 parts (first,last,style,prefix,start), not 4.";
        QTest::newRow("labelsprint needs a document tab") << "labelsprint" << noDocument;
        QTest::newRow("cmtdelete needs a document tab") << "cmtdelete" << noDocument;
        // The comments of the panel are numbered from 1, so 0 names none of them.
        QTest::newRow("cmtselect from 1") << "cmtselect:0" << "There's no comment 0 in the Comments panel.";
        QTest::newRow("cmtfilter of an unknown kind")
            << "cmtfilter:size=9" << "There's no comment filter size: the filters are author, type, color and status.";
        QTest::newRow("cmtfilter clear") << "cmtfilter:clear" << "done";
        // Five digits fit none of the forms that QColor reads, such as #RGB or #RRGGBB.
        QTest::newRow("color that is no colour") << "color:#12345" << "\u201C#12345\u201D isn't a colour.";
        QTest::newRow("stamp of an unknown id") << "stamp:NoSuchStamp" << "There's no stamp NoSuchStamp.";
        QTest::newRow("quick while the quick bar is hidden")
            << "quick:copy" << "The quick bar isn't shown: select some text first.";
        QTest::newRow("clipimage of a missing picture")
            << "clipimage:/nonexistent/picture.png" << "Couldn't read the picture /nonexistent/picture.png.";
        QTest::newRow("print without a view") << "print:|out.pdf" << noDocument;
        // The target comes after a "|", so options may be empty but the bar may not be left out:
        // without it "out.pdf" counts as a single field, and the step fails before a view is asked
        // for.
        QTest::newRow("print with one field") << "print:out.pdf" << "The step takes 2 fields (options|target), not 1.";
        QTest::newRow("printshot without a view") << "printshot:|out.png" << noDocument;
        QTest::newRow("props without a view") << "props:out.png" << noDocument;
        QTest::newRow("a loupe picture without the loupe") << "shotloupe:out.png" << "The loupe isn't open.";
        QTest::newRow("links needs a document tab") << "links:1" << noDocument;
        QTest::newRow("objselect needs a page view") << "objselect:1|0" << noDocument;
        QTest::newRow("fields needs a page view") << "fields" << noDocument;
        QTest::newRow("signbox needs a document tab") << "signbox:1|0,0,10,10" << noDocument;
        QTest::newRow("pageinfo needs a document tab") << "pageinfo:1" << noDocument;
        // Without a sentence of its own a step fails with the note it showed.
        QTest::newRow("a printed document that does not open")
            << "openprinted:/nonexistent/printed.pdf"
            << "The printed document couldn't be opened: Could not open the file.";
        QTest::newRow("a picture of no dialog")
            << "protectshot:nothing|x.png"
            << "There's no dialog nothing: the pictures are of password, certificate and redact.";
    }
    void stepResultsOnTheHomeTab()
    {
        QFETCH(QString, step);
        const MainWindow::StepResult result = m_window->runStep(step);
        // Folds the outcome into one text so that a single column can hold it. When a step that
        // should be done fails, the test's message then shows the sentence instead of a bare
        // outcome.
        QTEST(result.outcome == MainWindow::StepResult::done      ? QStringLiteral("done")
              : result.outcome == MainWindow::StepResult::unknown ? QStringLiteral("unknown")
                                                                  : result.sentence,
              "sentence");
        // The Home tab is still the only one: no step of this table may open a document, the one
        // that tries to open a printed file included.
        QCOMPARE(tabs()->count(), 1);
    }

    // A step that nothing takes, and known steps that cannot be done: each
    // ends the run with its line on standard error and changes nothing.
    void failedStepsEndTheRunSayingWhy_data() { failedStepRows(); }
    void failedStepsEndTheRunSayingWhy()
    {
        QFETCH(int, pages);
        QFETCH(QString, step);
        QFETCH(QString, sentence);
        // Written again for each row, since the page count is part of the row and the file name is
        // not.
        const QString document = TestPdf::write(m_dir.filePath("failing.pdf"), TestPdf::pages(pages));
        // The row that prints checks that this file doesn't appear, so a copy left from before has
        // to go first.
        QFile::remove(m_dir.filePath("never.pdf"));
        // The step under test stands between two harmless ones. The first shows that the run got
        // going on an unchanged document; the second would print another line if the run went on
        // after the failure.
        const ProgramRun::Result run = screenshotRun(document, {"modified", step, "modified"});
        QCOMPARE(run.exitCode, 4);
        // An unknown step has no reason to give, so an empty sentence selects the other wording.
        // The text is put into the local 8-bit encoding, since sentences can hold curly quotes
        // that are more than one byte in UTF-8.
        const QByteArray expected = sentence.isEmpty()
                                        ? "unknown step: " + step.toLocal8Bit()
                                        : "step failed: " + step.toLocal8Bit() + ": " + sentence.toLocal8Bit();
        // Compares just the end: other messages may come before, but the line about the failed
        // step has to be the last one on standard error.
        QVERIFY2(run.err.endsWith(expected + "\n"), run.err.constData());
        // Exactly one MODIFIED line means that the first step ran and the third did not. Testing
        // the beginning alone would let a second line through.
        QVERIFY2(run.out.startsWith("MODIFIED<<0>>\n") && run.out.count("MODIFIED") == 1, run.out.constData());
        QVERIFY(!QFile::exists(m_dir.filePath("never.pdf")));
    }
    void failedStepsChangeNothing_data() { failedStepRows(); }
    void failedStepsChangeNothing()
    {
        QFETCH(int, pages);
        QFETCH(QString, step);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("unchanged.pdf"), TestPdf::pages(pages))));
        const MainWindow::StepResult result = m_window->runStep(step);
        // A step that nothing takes has an empty sentence, so the row of the unknown word passes
        // here without a look at the outcome; the run of the program above is what tells unknown
        // from failed.
        QTEST(result.sentence, "sentence");
        DocumentTab* tab = m_window->currentTab();
        // A change could show in any of these places on its own, so each is checked: the tab's
        // flag, its undo stack, the page labels and the annotations that the engine holds for each
        // page.
        QVERIFY(!tab->isModified());
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(tab->doc.pageLabels.isEmpty());
        for (int page = 0; page < pages; ++page) {
            QVERIFY(tab->engine->annotations(tab->doc.docId, page).isEmpty());
        }
    }

    // Every step that names a page checks it before it does anything: one
    // past the last, 0 or below where pages count from 1, below 0 where they
    // count from 0, a text that is no whole number, and places in the lists
    // behind the pages. Each fails with its sentence on a two-page document,
    // prints nothing and changes neither the document nor the window's mode.
    void stepsNamingNoPageFailFirst_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence");
        const QString missing = QStringLiteral("Page %1 isn't in this document (it has 2).");
        // Builds the sentence for a page that is no whole number, with the given text in curly
        // quotes. It holds missing by reference, so it must not outlive this function.
        const auto quoted = [&missing](const char* given) {
            return missing.arg(QStringLiteral("\u201C%1\u201D").arg(QLatin1String(given)));
        };
        // Pages counted from 1.
        QTest::newRow("text runs past the last page") << "textruns:3" << missing.arg(3);
        QTest::newRow("text blocks of page 0") << "textblocks:0" << missing.arg(0);
        QTest::newRow("links of a negative page") << "links:-1" << missing.arg(-1);
        QTest::newRow("following a link of a page that is no number") << "linkclick:x|0" << quoted("x");
        QTest::newRow("a link drawn past the last page") << "linkrect:3|10,10,50,50" << missing.arg(3);
        QTest::newRow("editing a link of page 0") << "linkedit:0|0" << missing.arg(0);
        QTest::newRow("moving a link past the last page") << "linkmove:9|0|0,0,9,9" << missing.arg(9);
        QTest::newRow("deleting a link of a negative page") << "linkdelete:-2|0" << missing.arg(-2);
        QTest::newRow("dragging a link handle past the last page") << "linkdrag:3|0|0|5,5" << missing.arg(3);
        QTest::newRow("showing a paragraph of page 0") << "textshow:0|a" << missing.arg(0);
        QTest::newRow("typing into a paragraph past the last page") << "typetext:3|a|b" << missing.arg(3);
        QTest::newRow("editing a paragraph of a page that is a word") << "edittext:abc|a|b" << quoted("abc");
        QTest::newRow("objects past the last page") << "objects:3" << missing.arg(3);
        QTest::newRow("selecting objects of page 0") << "objselect:0|0" << missing.arg(0);
        QTest::newRow("a crop past the last page") << "cropdrag:3|0,0,9,9" << missing.arg(3);
        QTest::newRow("the boxes of page 0") << "pageboxes:0" << missing.arg(0);
        // Quoted as it was typed and not cut or rounded: 1 and 2 both exist, so a rounded 1.5
        // would quietly act on a page that was not asked for.
        QTest::newRow("text information of a page that is a fraction") << "pageinfo:1.5" << quoted("1.5");
        QTest::newRow("signing past the last page") << "signbox:3|0,0,90,40" << missing.arg(3);
        QTest::newRow("certifying on page 0") << "certifybox:0|0,0,90,40" << missing.arg(0);
        QTest::newRow("a saved signature past the last page")
            << "fillsig:signature|type|x|3|0,0" << missing.arg(3);
        // One good page doesn't save the list: 1 exists and 3 doesn't, and the step must fail as a
        // whole. The test checks that the tab didn't start organizing for the sake of the first
        // one.
        QTest::newRow("organizing with one page past the last") << "orgselect:1,3" << missing.arg(3);
        QTest::newRow("labels from page 0") << "labels:0,1,D,,1" << missing.arg(0);
        // Too large for a 32-bit int, yet shown without quotes: the text still counts as a whole
        // number, one that lies past the last page, and not as a word.
        QTest::newRow("a page far beyond any number of pages")
            << "textruns:99999999999" << missing.arg(QStringLiteral("99999999999"));
        // Pages counted from 0.
        QTest::newRow("a field drawn past the last page") << "fieldrect:field.text|2|72,72,150,20" << missing.arg(3);
        // The sentence adds 1 to what these steps are given, so -1 is reported as page 0. Texts
        // that are no number have nothing to add to and are shown as typed.
        QTest::newRow("a redaction box before the first page") << "redact.box:-1|10,10,50,50" << missing.arg(0);
        QTest::newRow("a redaction box on a page that is a word") << "redact.box:x|10,10,50,50" << quoted("x");
        // Nothing stands before the "|", so the page is an empty text. It is refused like any
        // word, with empty quotes, and is not read as page 0.
        QTest::newRow("a rectangle comment without a page") << "markrect:|10,10,50,50" << quoted("");
        QTest::newRow("comments of a page that is a fraction") << "annotlist:0.5" << quoted("0.5");
        // Blanks round the number are dropped before it is read: " 2 " is page 2 counted from 0,
        // which the sentence calls page 3.
        QTest::newRow("an eraser stroke past the last page, in blanks") << "erase: 2 |0,0;9,9" << missing.arg(3);
        // Places in lists.
        QTest::newRow("a link the page lacks") << "linkdelete:1|5" << QStringLiteral("Page 1 has no link 5.");
        // The document has no signatures at all, so even the first place of the list is too far.
        // The sentence gives the size of the list for that reason.
        QTest::newRow("trusting a signature the list lacks")
            << "trustcert:0" << QStringLiteral("There's no signature 0 in the list (it has 0).");
        QTest::newRow("the signed version of a signature the list lacks")
            << "signedversion:x" << QStringLiteral("There's no signature x in the list (it has 0).");
        QTest::newRow("a tab order of widgets the page lacks")
            << "taborder:0" << QStringLiteral("Page 1 has no field widget 0.");
        QTest::newRow("a picture of a properties tab there isn't")
            << "props:" + m_dir.filePath("props.png") + "|3"
            << QStringLiteral("The document properties have no tab 3.");
        QTest::newRow("a picture of a print sheet past the last")
            << "printshot:|" + m_dir.filePath("sheet.png") + "|3"
            << QStringLiteral("The preview has no sheet 3 (it has 2).");
        QTest::newRow("saving an attached file the document lacks")
            << "attach:save|0" << QStringLiteral("There's no attached file 0 (the document has 0).");
    }
    void stepsNamingNoPageFailFirst()
    {
        QFETCH(QString, step);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("two-pages.pdf"), TestPdf::pages(2))));
        DocumentTab* tab = m_window->currentTab();
        // Read before the step, because a refused step must leave the view in the tool it had; the
        // value is compared again below.
        const DocumentView::Tool tool = m_window->currentView()->tool;
        // Capturing starts once the document is open, so that just the step's own output counts.
        // It has to be empty: a step may not print part of its result and then fail.
        CapturedOutput out(stdout);
        const MainWindow::StepResult result = m_window->runStep(step);
        QCOMPARE(out.ownLines(), QByteArray());
        // Checked besides the sentence because these are steps the window knows; an outcome of
        // unknown would point to a misspelt row.
        QCOMPARE(result.outcome, MainWindow::StepResult::failed);
        QTEST(result.sentence, "sentence");
        QVERIFY(!tab->isModified());
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(tab->doc.pageLabels.isEmpty());
        QVERIFY(!tab->isOrganizing());
        QCOMPARE(m_window->currentView()->tool, tool);
        // The Home tab and the document: a refused step such as signedversion must not have opened
        // a further tab.
        QCOMPARE(tabs()->count(), 2);
        for (int page = 0; page < 2; ++page) {
            QVERIFY(tab->engine->annotations(tab->doc.docId, page).isEmpty());
        }
    }

    // Measure, redaction-box and label steps take what their dialogs would
    // let a person give; anything else is refused with a sentence and stored
    // nowhere.
    void argumentsOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence"); // empty: done
        const QString past = QStringLiteral("Page %1 isn't in this document (it has 3).");
        // Counted from 0, as in the tables above: 999 is page 1000 of the sentence, and -1 in the
        // next row is page 0.
        QTest::newRow("a distance past the last page") << "measure.distance:999|0,0;144,0" << past.arg(1000);
        QTest::newRow("a distance before the first page") << "measure.distance:-1|0,0;144,0" << past.arg(0);
        // Qt and C++ both read "nan" as a floating-point value, so a check that the text converts
        // is not enough. Comparisons with it are false as well, which lets it slip through plain
        // range tests.
        QTest::newRow("an area with a point that is no number")
            << "measure.area:0|nan,0;90,0;90,90" << "Every point takes two finite numbers (x,y).";
        QTest::newRow("a scale of nothing on the page")
            << "measure.setscale:0|in|5|ft" << "The length on the page must be a number from 0.0001 to 1000000.";
        const QString realLength = QStringLiteral("The real length must be a number from 0.0001 to 1000000000.");
        // 1e308 is a finite double, but the largest is about 1.8e308, so a conversion by a factor
        // of 12 would already give infinity. The upper limit refuses it before any arithmetic.
        QTest::newRow("a scale of no finite length")
            << "measure.setscale:1|in|1e308|ft"
            << "The length in reality must be a number from 0.0001 to 1000000000.";
        QTest::newRow("a scale of too many decimals")
            << "measure.setscale:1|in|5|ft|99" << "A scale has 0 to 6 decimals.";
        // The smallest length on the page, the largest real length and the most decimals at once:
        // the limits themselves are allowed, and their combination still counts as a scale.
        QTest::newRow("the largest scale") << "measure.setscale:0.0001|in|1000000000|ft|6" << QString();
        QTest::newRow("a calibration beyond any length") << "measure.calibrate:0|0,0;144,0|1e308 km" << realLength;
        QTest::newRow("a calibration of a negative length") << "measure.calibrate:0|0,0;144,0|-3 m" << realLength;
        QTest::newRow("a box of no numbers")
            << "redact.box:0|nan,nan,10,10" << "The box takes four finite numbers (x,y,w,h).";
        // These numbers are finite, so the box passes the check of the row above and is refused
        // for its place. Later the width and height are checked too, with a sentence of their own.
        QTest::newRow("a box far off the page") << "redact.box:0|1e308,1e308,10,10" << "The box lies outside page 1.";
        QTest::newRow("a box without width")
            << "redact.box:0|10,10,0,20" << "The box has no area: its width and height must be above 0.";
        QTest::newRow("a box past the last page") << "redact.box:3|10,10,50,50" << past.arg(4);
        // The box runs from x = 600 to 700 on a page 612 points wide. A box that lies partly on
        // the page is accepted, and the test looks at how it was cut.
        QTest::newRow("a box over the page's edge") << "redact.box:0|600,10,100,20" << QString();
        QTest::newRow("labels past the last page") << "labels:1,99,D,,1" << past.arg(99);
        QTest::newRow("labels from page 0") << "labels:0,2,D,,1" << past.arg(0);
        QTest::newRow("labels backwards") << "labels:3,2,D,,1" << "The first page (3) comes after the last (2).";
        // This is the largest 32-bit int, so the number of a following page would overflow. The
        // limit of 99999 leaves ample room for counting on.
        QTest::newRow("labels from a start past the dialog's")
            << "labels:1,1,r,,2147483647" << "Labels start at a number from 1 to 99999.";
        QTest::newRow("labels of no style")
            << "labels:1,1,x,,1" << "There's no numbering style x: the styles are D, R, r, A, a and none.";
        // The limit holds for the first number alone: with three pages the labels go on to 100000
        // and 100001.
        QTest::newRow("labels from the dialog's largest start") << "labels:1,3,D,,99999" << QString();
    }
    void argumentsOutOfRangeAreRefused()
    {
        QFETCH(QString, step);
        QFETCH(QString, sentence);
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        CapturedOutput out(stdout);
        // Runs after the capture has begun, so it has to be silent too: for a refused step the
        // whole captured text is compared with nothing.
        QVERIFY(m_window->runTestStep("measure.snapoff"));
        const MainWindow::StepResult result = m_window->runStep(step);
        QCOMPARE(result.sentence, sentence);
        QCOMPARE(result.outcome, sentence.isEmpty() ? MainWindow::StepResult::done : MainWindow::StepResult::failed);
        // What an accepted step stored depends on its kind: the labels and the redaction box are
        // looked at below, while for the largest scale being done is all that is checked.
        if (!sentence.isEmpty()) {
            QCOMPARE(out.text(), QByteArray());
            QCOMPARE(tab->undoStack->count(), 0);
            QVERIFY(tab->doc.pageLabels.isEmpty());
            QVERIFY(tab->engine->annotations(tab->doc.docId, 0).isEmpty());
            // This is what a tab shows while no scale was set, so a refused scale or calibration
            // has left nothing behind.
            QCOMPARE(m_window->measureScale(tab).text(), QStringLiteral("1 in = 1 in"));
        } else if (step.startsWith("labels:")) {
            // One label for each of the three pages, counted up from 99999.
            QCOMPARE(tab->doc.pageLabels, (QStringList{"99999", "100000", "100001"}));
        } else if (step.startsWith("redact.box:")) {
            // What reaches past the page's edge is cut at it.
            const QList<AnnotInfo> marks = tab->engine->annotations(tab->doc.docId, 0);
            QCOMPARE(marks.size(), 1);
            // 600 + 100 would put the right edge at 700; the page ends at 612.
            QCOMPARE(marks.first().rect.right(), 612.0);
        }
    }

    void modifiedPrintsWhetherTheCurrentTabHasChanges()
    {
        CapturedOutput out(stdout);
        // With just the Home tab there the step prints 0 and succeeds, unlike the steps that need
        // a document. That gives the first of the three lines expected below.
        QVERIFY(m_window->runTestStep("modified"));
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->runTestStep("modified"));
        m_window->currentTab()->undoStack->push(automationCommand());
        QVERIFY(m_window->runTestStep("modified"));
        QCOMPARE(out.text(), QByteArray("MODIFIED<<0>>\nMODIFIED<<0>>\nMODIFIED<<1>>\n"));
    }

    // A modal dialog that a step opens and no step answers is cancelled as a
    // person would: Escape, which a message box answers with its escape
    // button; the run says which dialog it was and the step goes on.
    void dialogsThatNoStepAnswersAreCancelled_data()
    {
        // Picks the dialog that the action opens: 0 is a message box with Yes and No, 1 one with
        // Save, Discard and Cancel, 2 a plain QDialog.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        // QMessageBox finds its escape button by itself: Cancel where there is one, otherwise a
        // single No. A plain QDialog answers Escape with reject, whose result is Rejected.
        QTest::newRow("yes or no") << 0 << int(QMessageBox::No);
        QTest::newRow("save, discard or cancel") << 1 << int(QMessageBox::Cancel);
        QTest::newRow("a dialog of its own") << 2 << int(QDialog::Rejected);
    }
    void dialogsThatNoStepAnswersAreCancelled()
    {
        QFETCH(int, kind);
        QVERIFY(m_window->openFile(m_doc));
        // Equals none of the expected answers, so a dialog that was never opened can't pass for a
        // cancelled one.
        int answer = -1;
        bool nestedAnswered = false;
        // An action added under an id can be run as a step like the built-in ones. The lambda
        // holds this function's variables by reference, so the action may be triggered just while
        // the function runs; cleanup deletes the window right after it.
        m_window->addToolAction("test.dialog", "Dialog", [&] {
            if (kind == 2) {
                QDialog dialog(m_window.get());
                dialog.setWindowTitle("Own dialog \u00E9");
                // exec runs an event loop of its own and comes back once the dialog is closed. If
                // the step didn't cancel the dialog, the test would hang here.
                answer = dialog.exec();
                // No second dialog for this kind, so nestedAnswered stays false and a single
                // DISMISSED line is expected.
                return;
            }
            const auto buttons = kind == 0 ? QMessageBox::Yes | QMessageBox::No
                                           : QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
            QMessageBox box(QMessageBox::Question, "Own dialog \u00E9", "Go on?", buttons, m_window.get());
            answer = box.exec();
            // A dialog opened while the step is still running is dismissed too.
            nestedAnswered = QMessageBox::question(m_window.get(), "Second", "Sure?") == QMessageBox::No;
        });
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("test.dialog"));
        QTEST(answer, "answer");
        // The title holds a letter outside ASCII on purpose: its bytes in the printed line have to
        // be UTF-8.
        const QByteArray title = QStringLiteral("Own dialog \u00E9").toUtf8();
        QList<QByteArray> dismissed = out.text().split('\n');
        // Drops whatever else was printed meanwhile, and the empty piece after the last line
        // break. The order is kept, so the dialog opened second must also be reported second.
        dismissed.removeIf([](const QByteArray& line) { return !line.startsWith("DISMISSED<<"); });
        QList<QByteArray> expected{"DISMISSED<<" + title + ">>"};
        if (kind != 2) {
            expected.append("DISMISSED<<Second>>");
        }
        QCOMPARE(dismissed, expected);
        QCOMPARE(nestedAnswered, kind != 2);
        // Outside a step nothing is dismissed.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void annotsListsTheCommentsOfEveryPage()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("annots"));
        // Whether a comment has an appearance depends on whether the page was
        // drawn yet: PDFium makes the missing ones when it draws.
        const QString text = QString::fromLocal8Bit(out.text()).replace(QRegularExpression("ap=[01]"), "ap=?");
        // The placeholder becomes 35 letters x, which with "Note " makes a text of 40 characters.
        // Pages are printed from 1, a missing subject or author as empty quotes, and the last line
        // gives the number of annotations.
        QCOMPARE(text, QStringLiteral("annot: p1 type=5 subj=\"Rectangle\" ap=? author=\"Ann\" text=\"Box\" "
                                      "rect=100,92,100,100\n"
                                      "annot: p1 type=1 subj=\"\" ap=? author=\"Bo\" text=\"Note %1\" "
                                      "rect=50,72,20,20\n"
                                      "annot: p1 type=1 subj=\"\" ap=? author=\"Cy\" text=\"Agreed|with this\" "
                                      "rect=80,72,20,20\n"
                                      "annot: p1 type=4 subj=\"\" ap=? author=\"\" text=\"\" rect=0,292,300,100\n"
                                      "annots: 4\n")
                           .arg(QString(35, QLatin1Char('x'))));
    }

    void pagetextPrintsTheFirstSixtyPagesCut()
    {
        QList<TestPdf::Page> pages;
        // One page more than the step prints, so that the cut after sixty pages can be seen.
        for (int page = 1; page <= 61; ++page) {
            pages.append(
                TestPdf::Page{{612, 792}, {QStringLiteral("Page %1 has a line long enough to be cut off").arg(page)}});
        }
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("sixty-one.pdf"), TestPdf::build(pages))));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("pagetext"));
        const QString line = QString::fromUtf8(out.text());
        // 34 characters, then trimmed: page 60's cut ends in a blank.
        QVERIFY2(line.startsWith(QStringLiteral("PAGES<<61: Page 1 has a line long enough to b | Page 2 has")),
                 qPrintable(line));
        // The number 60 has one digit more than the 1 of the first page, which pushes the "b" out
        // of the 34 characters. The ">>" straight after this text shows that page 61 was left out,
        // although the 61 at the start counts it.
        QVERIFY2(line.endsWith(QStringLiteral(" | Page 60 has a line long enough to>>\n")), qPrintable(line));
        // Sixty texts have 59 separators between them.
        QCOMPARE(line.count(QStringLiteral(" | ")), 59);
    }

    void clipsetAndClipGoThroughTheClipboard()
    {
        CapturedOutput out(stdout);
        // The argument is everything after the colon: the blanks and the bar belong to the text
        // and don't split it into fields. The accented letter checks that clip prints UTF-8.
        QVERIFY(m_window->runTestStep(QStringLiteral("clipset:caf\u00e9 | 1")));
        QVERIFY(m_window->runTestStep("clip"));
        QCOMPARE(out.text(), QStringLiteral("CLIPBOARD<<caf\u00e9 | 1>>\n").toUtf8());
    }

    void scriptedAnswersAreStored()
    {
        // In the source "\\n" is a backslash and an n, as a person would type them. The step turns
        // that pair into a line break, while the backslash and t stay two characters.
        QVERIFY(m_window->runTestStep("nexttext:first line\\nsecond\\tline"));
        QCOMPARE(m_window->nextText, QStringLiteral("first line\nsecond\\tline"));
        QVERIFY(m_window->runTestStep("nextpath:/docs/out file.pdf"));
        QCOMPARE(m_window->nextPath, QStringLiteral("/docs/out file.pdf"));
        QVERIFY(m_window->runTestStep("nextpaths:/a.pdf;/b.pdf"));
        // Replaces the list of the step before instead of adding to it. The empty parts between
        // and after the semicolons are dropped, so "/c.pdf;;/d.pdf;" leaves two paths.
        QVERIFY(m_window->runTestStep("nextpaths:/c.pdf;;/d.pdf;"));
        QCOMPARE(m_window->nextPaths, QStringList({"/c.pdf", "/d.pdf"}));
    }

    void setWritesTheValueAndAppliesPreferences()
    {
        // The first "=" ends the key and later ones belong to the value: the key is general/sample
        // and the value b=c.
        QVERIFY(m_window->runTestStep("set:general/sample=b=c"));
        // Keys of the general group are looked up through Prefs::storedKey, whereas the
        // pageDisplay key below is found under the name the step gave.
        QCOMPARE(QSettings().value(Prefs::storedKey("general/sample")).toString(), QStringLiteral("b=c"));
        QVERIFY(m_window->runTestStep("set:pageDisplay/sample=d"));
        QCOMPARE(QSettings().value("pageDisplay/sample").toString(), QStringLiteral("d"));
        QVERIFY(m_window->runTestStep("set:general/theme=light"));
        // The colour changes within the same window, which shows that the step applies the theme
        // and doesn't merely store it for the next start.
        QCOMPARE(Theme::iconColor(), QColor("#333A3E"));
        QVERIFY(m_window->runTestStep("set:general/theme=dark"));
        QCOMPARE(Theme::iconColor(), QColor("#D8DCDE"));
        // The settings outlive the window that cleanup deletes, so the keys are removed for the
        // tests that follow.
        QSettings().remove(Prefs::storedKey("general/sample"));
        QSettings().remove("pageDisplay/sample");
        QSettings().remove(Prefs::storedKey("general/theme"));
    }

    void iconsPrintsHowManyIconsWereDrawn()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("icons"));
        // The expected number comes from the theme's own list, so adding an icon needs no change
        // here; the 0 is what catches an icon that can't be drawn.
        QCOMPARE(out.text(),
                 QStringLiteral("ICONS<<%1 icons, 0 failed>>\n").arg(Theme::iconNames().size()).toUtf8());
    }

    void pageboxGoesToTheTypedPage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        // Typed numbers count from 1 and currentPage from 0, so "2" leads to page 1. The two other
        // rows expect 0 because the view stays where it was.
        QTest::newRow("a page number") << "2" << 1;
        QTest::newRow("beyond the last page") << "9" << 0;
        QTest::newRow("a word") << "abc" << 0;
    }
    void pageboxGoesToTheTypedPage()
    {
        QFETCH(QString, text);
        QFETCH(int, page);
        // Run without a document first: the step succeeds and must leave nothing behind that moves
        // the document opened next.
        QVERIFY(m_window->runTestStep("pagebox:" + text));
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->runTestStep("pagebox:" + text));
        QCOMPARE(m_window->currentView()->currentPage, page);
        // The field shows the page the view is on, whatever was typed.
        QCOMPARE(m_window->pageField->text(), QString::number(page + 1));
    }

    void sizeResizesTheWindow()
    {
        QVERIFY(m_window->runTestStep("size:800x600"));
        QCOMPARE(m_window->size(), QSize(800, 600));
    }

    void actionIdsRunAsSteps()
    {
        QVERIFY(m_window->openFile(m_doc));
        // The Home tab has index 0 and the first document index 1; opening a file makes its tab
        // the current one.
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(m_window->runTestStep("tab.home"));
        QCOMPARE(tabs()->currentIndex(), 0);
    }

    void keyStepTriggersTheEnabledActionWithThatShortcut()
    {
        QVERIFY(m_window->openFile(m_doc));
        // With two tabs the first shortcut goes from 1 to 0 and the second one back to 1. Ctrl+W
        // relies on that, since it has to find the document current to leave the Home tab alone.
        QVERIFY(m_window->runTestStep("key:Ctrl+Shift+Tab"));
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(m_window->runTestStep("key:Ctrl+Tab"));
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(m_window->runTestStep("key:Ctrl+W"));
        QCOMPARE(tabs()->count(), 1);
    }

    void keyStepWithoutAnActionGoesToTheFocusWidget()
    {
        m_window->show();
        // There is no focus widget while none of the program's windows is active, so the window is
        // shown and waited for before the focus is looked at.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        // Keeps running the event loop until the values agree, as the focus may reach the view
        // after openFile has returned. The step sends its keys to whatever has the focus.
        QTRY_COMPARE(QApplication::focusWidget(), view);
        AutomationEventLog log;
        view->installEventFilter(&log);
        QVERIFY(m_window->runTestStep("key:F9"));
        // A press without its release would leave the widget thinking the key is still held, so
        // both are expected, in this order.
        QCOMPARE(log.events, QStringList({"keypress F9", "keyrelease F9"}));
    }

    void mouseStepsSendTheirEventsToTheViewport_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("events");
        // A drag sends eight moves of equal length: 80 across and 40 down make 10 and 5 a move.
        // The eighth ends on the target, and the release comes at that same point.
        QTest::newRow("drag in eight steps")
            << "drag:10,10,90,50" << true
            << QStringList{"press 10,10 L", "move 20,15 L",   "move 30,20 L", "move 40,25 L",
                           "move 50,30 L",  "move 60,35 L",   "move 70,40 L", "move 80,45 L",
                           "move 90,50 L",  "release 90,50 -"};
        // It is the distance from the start that is cut, not the point. One eighth of the way is
        // -1.25 across and -0.375 down, cut to -1 and 0, so the first move goes to 9,10; cutting
        // the point 8.75,9.625 would give 8,9.
        QTest::newRow("drag truncates towards zero")
            << "drag:10,10,0,7" << true
            << QStringList{"press 10,10 L", "move 9,10 L", "move 8,10 L", "move 7,9 L", "move 5,9 L",
                           "move 4,9 L",    "move 3,8 L",  "move 2,8 L",  "move 0,7 L", "release 0,7 -"};
        // The count is checked before anything is sent: a refused drag has not pressed the button.
        QTest::newRow("drag with three numbers") << "drag:1,2,3" << false << QStringList{};
        QTest::newRow("click") << "click:120,300" << true
                               << QStringList{"press 120,300 L", "release 120,300 -"};
        QTest::newRow("click with three numbers") << "click:1,2,3" << false << QStringList{};
        // The sequence Qt produces when a person double-clicks begins with a plain click, so the
        // widget sees press and release before the double click itself.
        QTest::newRow("double click")
            << "dblclick:5,6" << true << QStringList{"press 5,6 L", "release 5,6 -", "dblclick 5,6 L"};
        // The empty text between two semicolons is passed over: three points remain, one for the
        // press and two for the moves, and the release repeats the last of them.
        QTest::newRow("stroke skips empty points")
            << "stroke:0,0;;10,10;20,5" << true
            << QStringList{"press 0,0 L", "move 10,10 L", "move 20,5 L", "release 20,5 -"};
        QTest::newRow("stroke with an empty point between two")
            << "stroke:0,0;;10,10" << true << QStringList{"press 0,0 L", "move 10,10 L", "release 10,10 -"};
        QTest::newRow("stroke of one point") << "stroke:0,0" << false << QStringList{};
        // The points are read while the stroke is under way: 4,4 has been pressed by the time 7
        // turns out to be a single number. The step ends there, so 9,9 is not sent.
        QTest::newRow("stroke stops at a bad point")
            << "stroke:4,4;7;9,9" << false << QStringList{"press 4,4 L"};
    }
    void mouseStepsSendTheirEventsToTheViewport()
    {
        QFETCH(QString, step);
        QVERIFY(m_window->openFile(m_doc));
        AutomationEventLog log;
        // Mouse events of a scroll area go to its viewport and not to the view itself. The filter
        // is put in once the document is open, so nothing from opening it gets into the log.
        m_window->currentView()->viewport()->installEventFilter(&log);
        QTEST(m_window->runTestStep(step), "result");
        QTEST(log.events, "events");
    }

    void handleStepDragsAHandleOfTheSelectedComment_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<QPoint>>("offsets"); // press, eight moves, release; from the handle
        // Here the offset is rounded and not cut as in a drag. Half way, 3 and -5 give 1.5 and
        // -2.5, which become 2 and -3; after one eighth, 0.375 and -0.625 become 0 and -1.
        QTest::newRow("eight moves, halves away from zero")
            << "sq" << "handle:4,3,-5" << true
            << QList<QPoint>{{0, 0},  {0, -1}, {1, -1}, {1, -2}, {2, -3},
                             {2, -3}, {2, -4}, {3, -4}, {3, -5}, {3, -5}};
        // An empty id leaves no comment selected, so there is no handle to take hold of and no
        // event is expected.
        QTest::newRow("nothing selected") << "" << "handle:4,3,-5" << false << QList<QPoint>{};
        QTest::newRow("no such handle") << "sq" << "handle:8,3,-5" << false << QList<QPoint>{};
        QTest::newRow("two numbers") << "sq" << "handle:4,3" << false << QList<QPoint>{};
    }
    void handleStepDragsAHandleOfTheSelectedComment()
    {
        QFETCH(QString, selected);
        QFETCH(QString, step);
        QFETCH(QList<QPoint>, offsets);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        DocumentView* view = m_window->currentView();
        view->selectAnnot(0, selected);
        // The expected points start from where the handle stands in the viewport now, so the test
        // needs no fixed coordinates. It is read before the step, which moves it; rows without
        // offsets don't use it.
        const QPoint handle = view->selectedHandlePos(4);
        QStringList events;
        for (int i = 0; i < offsets.size(); ++i) {
            const QPoint at = handle + offsets.at(i);
            // The first offset is the press and the last the release, with moves between them, so
            // the ten offsets of the first row stand for one press, eight moves and one release.
            const QString kind = i == 0 ? "press" : i + 1 == offsets.size() ? "release" : "move";
            events.append(QStringLiteral("%1 %2,%3 %4")
                              .arg(kind)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(kind == QLatin1String("release") ? "-" : "L"));
        }
        AutomationEventLog log;
        view->viewport()->installEventFilter(&log);
        QTEST(m_window->runTestStep(step), "result");
        QCOMPARE(log.events, events);
    }

    void closetabClosesTheCurrentDocument()
    {
        QVERIFY(m_window->openFile(m_doc));
        PdfEngine* engine = m_window->findChild<PdfEngine*>();
        QCOMPARE(engine->openDocumentCount(), 1);
        QVERIFY(m_window->runTestStep("closetab"));
        QCOMPARE(tabs()->count(), 1);
        // Taking the tab away is not enough: the document has to be closed in the engine too, or
        // each closed tab would leave one open there.
        QCOMPARE(engine->openDocumentCount(), 0);
    }

    void closetabKeepsAChangedDocumentOpenInTestRuns()
    {
        QVERIFY(m_window->openFile(m_doc));
        m_window->currentTab()->undoStack->push(automationCommand());
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("closetab"));
        // In test mode the question is printed as a note instead of waiting for a person, and the
        // document stays open as after Cancel. The note names the file without its folder.
        QCOMPARE(
            out.text(),
            QByteArray("NOTE<<Unsaved changes in three-pages.pdf: asked Save / Don't Save / Cancel>>\n"));
        QCOMPARE(tabs()->count(), 2);
    }

    void reopenOpensTheFileAgainAtTheLastPage()
    {
        QVERIFY(m_window->openFile(m_doc));
        // Pages count from 0 here, so this is the third and last page; a reopened document that
        // merely started at its beginning would show 0.
        m_window->currentView()->goToPage(2);
        QVERIFY(m_window->runTestStep("reopen"));
        // Still the Home tab and one document: the old tab was replaced, not joined by a second
        // one for the same file.
        QCOMPARE(tabs()->count(), 2);
        QCOMPARE(m_window->currentTab()->path, m_doc);
        QCOMPARE(m_window->currentView()->currentPage, 2);

        // A file that is gone cannot come back.
        const QString gone = m_dir.filePath("gone.pdf");
        // Works on a copy, because the file is deleted and the other tests still need m_doc.
        QVERIFY(QFile::copy(m_doc, gone));
        QVERIFY(m_window->openFile(gone));
        QVERIFY(QFile::remove(gone));
        CapturedOutput err(stderr);
        QVERIFY(!m_window->runTestStep("reopen"));
        // The path is compared in the file system's encoding. What follows the colon is the
        // reason, which is left open so that its wording can change.
        QVERIFY(err.text().startsWith("couldn't open " + QFile::encodeName(gone) + ": "));
    }

    // Test runs keep a changed tab open: opening its file again would only
    // go back to that tab.
    void reopenFailsWhileTheChangedTabStaysOpen()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        tab->undoStack->push(automationCommand());
        // Holds back the lines the step prints; the text is not looked at in this test.
        const CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep("reopen"));
        QCOMPARE(tabs()->count(), 2);
        // Compares the pointers: it has to be the very same tab, with its undo history, and not a
        // new one for the same file.
        QCOMPARE(m_window->currentTab(), tab);
        QVERIFY(tab->isModified());
    }

    void clipimagePutsThePictureOnTheClipboard()
    {
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(QColor(10, 120, 200));
        const QString path = m_dir.filePath("clip.png");
        // PNG keeps colours without loss, so the pixel read back from the clipboard can be
        // compared exactly.
        QVERIFY(picture.save(path));
        QVERIFY(m_window->runTestStep("clipimage:" + path));
        const QImage onClipboard = QGuiApplication::clipboard()->image();
        QCOMPARE(onClipboard.size(), QSize(7, 5));
        QCOMPARE(onClipboard.pixelColor(3, 2), QColor(10, 120, 200));
        // A file that is no picture changes nothing.
        QVERIFY(!m_window->runTestStep("clipimage:" + m_doc));
        // The earlier picture is still there: the failed step neither emptied the clipboard nor
        // put something else on it.
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(7, 5));
    }

    // The layer, comment and label steps of the comment area's handler.
    void layerRefusalIsPrintedAndTheStepSucceeds()
    {
        CapturedOutput out(stdout);
        // No document is open, so no layer can be found. The refusal is the step's printed result,
        // and the line repeats the argument whole, with both of its "=" signs.
        QVERIFY(m_window->runTestStep("layer:Hidden=Notes=on"));
        QCOMPARE(out.text(), QByteArray("LAYER Hidden=Notes=on refused (locked or not found)\n"));
    }

    void commentStepsKeepTheRestOfTheirArgument()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        QVERIFY(m_window->runTestStep("comments"));
        // A filter hides the comments of its value, which keeps a further
        // "=": no author is called Ann=x.
        QVERIFY(m_window->runTestStep("cmtfilter:author=Ann=x"));
        CapturedOutput unfiltered(stdout);
        QVERIFY(m_window->runTestStep("cmtlist"));
        QVERIFY2(unfiltered.text().contains("Ann"), unfiltered.text().constData());
        QVERIFY(m_window->runTestStep("cmtfilter:author=Ann"));
        // A capture of its own for the second list, so that names printed by the first one can't
        // be found in it.
        CapturedOutput filtered(stdout);
        QVERIFY(m_window->runTestStep("cmtlist"));
        QVERIFY2(!filtered.text().contains("Ann"), filtered.text().constData());
        // The export path is everything after the first "|".
        const QString target = m_dir.filePath("a|b.xfdf");
        QVERIFY(m_window->runTestStep("exportcmt:xfdf|" + target));
        QVERIFY(QFile::exists(target));
    }

    void labelStepsLabelAndPrintThePages()
    {
        QVERIFY(m_window->openFile(m_doc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("labelsprint"));
        QVERIFY(m_window->runTestStep("labels:1,2,r,,1"));
        // Four parts instead of five: the step fails without printing, and the labels set just
        // before must survive it, as the last line shows.
        QVERIFY(!m_window->runTestStep("labels:1,2,r,"));
        QVERIFY(m_window->runTestStep("labelsprint"));
        // Style r numbers pages 1 and 2 as i and ii. Page 3 lies outside the range and keeps its
        // plain number, and without any labels at all the step prints "(none)".
        QCOMPARE(out.text(), QByteArray("LABELS<<(none)>>\nNOTE<<Label pages 1-2>>\nLABELS<<i ii 3>>\n"));
    }

    void openCommandTakesTheQueuedFiles()
    {
        const QString second = m_dir.filePath("second.pdf");
        // QFile::copy doesn't overwrite, so a file left from before would make the copy below
        // fail.
        QFile::remove(second);
        QVERIFY(QFile::copy(m_doc, second));
        QVERIFY(m_window->runTestStep("nextpaths:" + m_doc + ";" + second));
        QVERIFY(m_window->runTestStep("file.open"));
        QCOMPARE(tabs()->count(), 3);
        // The command takes the paths out of the queue and doesn't just read them; otherwise the
        // second file.open below would use them again.
        QVERIFY(m_window->nextPaths.isEmpty());
        // Nothing queued: nothing asked, nothing opened.
        QVERIFY(m_window->runTestStep("file.open"));
        QCOMPARE(tabs()->count(), 3);
    }

    void waitLetsTheEventLoopRun()
    {
        bool fired = false;
        // The timer can fire only if the step runs the event loop while it waits. A plain sleep of
        // 60 ms would satisfy the clock but leave fired false.
        QTimer::singleShot(5, m_window.get(), [&fired] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_window->runTestStep("wait:60"));
        QVERIFY(clock.elapsed() >= 60);
        QVERIFY(fired);
    }

    void shotnowSavesAPictureOfTheWindow()
    {
        // Wider than the side panels and the tool catalogue need together.
        m_window->resize(1280, 480);
        const QString picture = m_dir.filePath("now.png");
        QVERIFY(m_window->runTestStep("shotnow:" + picture));
        QCOMPARE(QImage(picture).size(), QSize(1280, 480));
        // The folder doesn't exist and the step doesn't create it, so the picture can't be written
        // and the step has to say that it failed.
        QVERIFY(!m_window->runTestStep("shotnow:" + m_dir.filePath("missing/now.png")));
    }

    // Whole runs of the program: a failed step ends the run at once with
    // exit code 4; the others print their lines and end with 0.
    void screenshotRunsOfTheWholeVocabulary_data()
    {
        // Holds a name and not a path: "one" and "hundred" tell the test function which document
        // to write for the run.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArrayList>("lines"); // the lines that begin so, in this order
        QTest::addColumn<QByteArray>("error");
        // Just the path, as the rows are made before any of them runs; the test function writes
        // the picture itself.
        const QString picture = m_dir.filePath("red.png");
        // The order matters: the picture has to be on the clipboard before the action takes it,
        // and createwait follows the action so that the run doesn't end at once.
        QTest::newRow("a picture from the clipboard becomes a document")
            << "one" << QStringList{"clipimage:" + picture, "file.createClipboard", "createwait"} << 0
            << QByteArrayList{"CREATE<<pages=1|made=1|failed=0|cancelled=0|direct=0|programs=Quorvale>>"}
            << QByteArray();
        QTest::newRow("a picture that does not load")
            << "one" << QStringList{"clipimage:" + m_dir.filePath("missing.png")} << 4 << QByteArrayList{}
            << "step failed: clipimage:" + QFile::encodeName(m_dir.filePath("missing.png")) +
                   ": Couldn't read the picture " + QFile::encodeName(m_dir.filePath("missing.png")) + ".\n";
        // Rotating a page leaves the document with unsaved changes, which is what makes reopen
        // refuse and end the run with code 4.
        QTest::newRow("reopen of a changed document")
            << "one" << QStringList{"pages.rotateCw", "reopen"} << 4 << QByteArrayList{}
            << QByteArray("step failed: reopen: one.pdf has unsaved changes: it stays open and isn't opened again.\n");
        QTest::newRow("reopen of an unchanged document")
            << "one" << QStringList{"reopen", "modified"} << 0 << QByteArrayList{"MODIFIED<<0>>"} << QByteArray();
        // "OCRLANGS<<" is the beginning of its line and no more, so the row doesn't depend on
        // which languages a machine has. The steps without an expected line have to succeed, or
        // the code would not be 0.
        QTest::newRow("each area, the dispatcher and an action")
            << "one"
            << QStringList{"nextcompress:1", "nextoffice:excel", "nextcreate:paper=a4", "ocrlangs",
                           "labelsprint",    "modified",         "view.readMode"}
            << 0 << QByteArrayList{"OCRLANGS<<", "LABELS<<(none)>>", "MODIFIED<<0>>"} << QByteArray();
        QString texts;
        for (int page = 1; page <= 60; ++page) {
            // Sixty texts joined by " | " and closed by ">>": a sixty-first one would take the
            // place of the ">>" and break the match. They are shorter than the 34 characters the
            // step keeps of a page, so they appear whole, while the 100 before them counts all
            // pages.
            texts += QStringLiteral("Hello page %1").arg(page) + (page < 60 ? " | " : ">>");
        }
        QTest::newRow("the texts of the first sixty pages")
            << "hundred" << QStringList{"pagetext"} << 0 << QByteArrayList{"PAGES<<100: " + texts.toUtf8()}
            << QByteArray();
    }
    void screenshotRunsOfTheWholeVocabulary()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, steps);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, error);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(m_dir.filePath("red.png")));
        QString path = m_dir.filePath("one.pdf");
        if (document == QLatin1String("hundred")) {
            QList<TestPdf::Page> pages;
            for (int page = 1; page <= 100; ++page) {
                pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Hello page %1").arg(page)}});
            }
            path = TestPdf::write(m_dir.filePath("hundred.pdf"), TestPdf::build(pages));
        } else {
            TestPdf::write(path, TestPdf::pages(1));
        }
        const ProgramRun::Result run = screenshotRun(path, steps);
        // A negative code stands for a run that did not end by itself. It is checked first, since
        // comparing the output of such a run would hide the real cause.
        QVERIFY2(run.exitCode >= 0, "the run did not end");
        QByteArrayList printed = run.out.split('\n');
        // Keeps the lines that begin like one of the expected ones. For a row that expects none,
        // none_of over the empty list is true and each line is removed, so the sizes agree at 0.
        printed.removeIf([&lines](const QByteArray& line) {
            return std::none_of(lines.begin(), lines.end(),
                                [&line](const QByteArray& start) { return line.startsWith(start); });
        });
        // Comes before the loop because it keeps printed.at(i) within range, and because a line
        // printed twice shows up here.
        QCOMPARE(printed.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(printed.at(i).startsWith(lines.at(i)), printed.at(i).constData());
        }
        if (!error.isEmpty()) {
            // Rows with an empty error don't look at standard error at all; for the others its end
            // must be the line about the failed step.
            QVERIFY2(run.err.endsWith(error), run.err.constData());
        }
        // Compared last, so that a failing run shows its wrong lines or message first, which tells
        // more than the code.
        QTEST(run.exitCode, "exitCode");
    }

    void grabAndCloseSavesTheWindowAndDeletesIt()
    {
        // A QPointer turns null once its object is deleted. The dialog has no parent, so nothing
        // else would delete it, and a null pointer after the call shows that grabAndClose did so
        // before it returned.
        QPointer<QDialog> dialog = new QDialog;
        dialog->resize(200, 100);
        const QString picture = m_dir.filePath("dialog.png");
        QVERIFY(m_window->grabAndClose(dialog, picture));
        QVERIFY(dialog.isNull());
        // The picture has the dialog's size although the dialog was not shown before, and the file
        // is complete by the time the call returns.
        QCOMPARE(QImage(picture).size(), QSize(200, 100));
    }
};

// Adds the class to the registry under its own name while static objects are initialised. The moc
// output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QUORVALE_TEST(AutomationTest)
#include "AutomationTest.moc"

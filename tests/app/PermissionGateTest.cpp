/*
 * Opens small generated documents, some of them restricted by qpdf, and checks which commands the
 * window refuses, with which note, and that a refusal leaves the undo stack and the modified state
 * alone. The fixtures are built once into a temporary folder and found by name; each test row then
 * gets a window of its own, opens one fixture and drives it through direct calls, scripted steps
 * or actions. Expected refusals are built in one place and compared with what the window printed
 * on standard output. One test also holds the engine from a second thread, to see that the window
 * still handles events while the gate waits.
 */
#include "TestRegistry.h"

#include "CallWait.h"
#include "CapturedOutput.h"
#include "ModalAnswers.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfReadBack.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestEnvelopes.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "save/SafeWrite.h"

#include <QClipboard>
#include <QDir>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <QTimer>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

// The whole printed line for a refusal, marker and line end included, so it can be compared with
// captured output as it stands. For "printing" the sentence reads "This document's security
// doesn't allow printing. Choose ...". The marker is 6 characters in front and 3 behind, which
// refusedStepsFailWithTheGatesSentence cuts off again.
QByteArray gateRefusal(const QString& wording)
{
    return "NOTE<<This document's security doesn't allow " + wording.toUtf8() +
           ". Choose Protect a PDF > Enter permissions password to unlock it.>>\n";
}

// The blocking engine calls started since the count was set to 0; the first
// one waits until gateHeld is ready.
std::atomic<int> gateCallsStarted{0};
// Assigned anew for each row before the hook is installed: a default-constructed shared_future has
// no state to wait for, and waiting on one is undefined.
std::shared_future<void> gateHeld;

// Installed as CallWait's start hook. The count goes up before the wait, so the test can see that
// a call has started while that call is still blocked. Only the caller that found 0 waits; a later
// one, such as the gate's own, finds 1 or more and goes straight on.
void gateHoldFirstCall()
{
    if (gateCallsStarted++ == 0) {
        gateHeld.wait();
    }
}

} // namespace

// The permission gate in front of commands, and the All tools dispatcher that
// goes through it, on documents that qpdf restricted (no open password).
class PermissionGateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made in initTestCase and kept until cleanupTestCase, so it covers every window the tests
    // create.
    std::unique_ptr<TestModeScope> m_testMode;
    // A new window for each row, since init and cleanup run around every one: tabs, undo steps and
    // the chosen tool don't carry over.
    std::unique_ptr<MainWindow> m_window;
    // Fixture name -> file: "plain" has no security; the others were
    // encrypted by qpdf with these restrictions.
    QHash<QString, QString> m_files;

    // Writes a copy of "plain" with the given qpdf options and registers it under name, so "plain"
    // has to be in m_files already. The name is registered before qpdf runs; the returned result
    // is what tells whether the file is usable.
    bool restrict(const QString& name, const QStringList& restrictions)
    {
        m_files.insert(name, m_dir.filePath(name + ".pdf"));
        return QpdfProgram::restrict(m_files.value("plain"), m_files.value(name), restrictions);
    }

    // Opens the fixture (the Home tab stays current for "home"). "new" is a
    // document made from a picture and not saved yet, "combined" one made of
    // two files: neither has a file behind it.
    bool openFixture(const QString& name)
    {
        // A creation runs in the background, so "createwait" has to finish before there is a tab
        // to look at. The empty path confirms that the document really has no file behind it.
        if (name == "new") {
            m_window->createPdf({m_files.value("picture")}, QString());
            return m_window->runTestStep("createwait") && m_window->currentTab() &&
                   m_window->currentTab()->path.isEmpty();
        }
        // combineFiles takes its input from nextPaths. The same two-page file given twice is
        // enough, as only the unsaved state of the result matters here.
        if (name == "combined") {
            m_window->nextPaths = {m_files.value("plain"), m_files.value("plain")};
            m_window->combineFiles();
            return m_window->currentTab() && m_window->currentTab()->path.isEmpty();
        }
        // "home" opens nothing and counts as opened. A name that was never registered gives an
        // empty path, so a misspelt fixture is handed to openFile as such rather than being caught
        // here.
        return name == "home" || m_window->openFile(m_files.value(name));
    }

private slots:
    // The order matters: "plain" must be written before restrict copies it, and "commented" before
    // restrictCommented does. A failed step ends the setup, and Qt Test then runs none of the test
    // functions.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        m_files.insert("plain", TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::pages(2)));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        m_files.insert("picture", m_dir.filePath("picture.png"));
        QVERIFY(picture.save(m_files.value("picture")));
        // Each fixture takes away as little as its rows need. "assembly" and "form" keep one kind
        // of change, "noprint" and "nocopy" allow changes, "locked" refuses changes but still
        // allows printing and copying, and "nothing" refuses all three.
        QVERIFY(restrict("assembly", {"--modify=assembly"}));
        QVERIFY(restrict("form", {"--modify=form"}));
        QVERIFY(restrict("noprint", {"--print=none"}));
        QVERIFY(restrict("nocopy", {"--extract=n"}));
        QVERIFY(restrict("nothing", {"--modify=none", "--print=none", "--extract=n"}));
        QVERIFY(restrict("locked", {"--modify=none"}));
        // Two pages with a note on the first, and copies of it that allow
        // nothing, no printing, no copying.
        TestPdf::Page commented;
        commented.lines = {"Commented page"};
        commented.annots = {TestPdf::Annot{"Text", QRectF(72, 700, 20, 20), 4, "/Contents (Look here) /T (Ann)"}};
        m_files.insert("commented", TestPdf::write(m_dir.filePath("commented.pdf"),
                                                   TestPdf::build({commented, TestPdf::Page{}})));
        // Does what restrict does, but starts from "commented", so that a refusal about comments
        // or their summary can't be put down to the document having none.
        const auto restrictCommented = [this](const QString& name, const QStringList& restrictions) {
            m_files.insert(name, m_dir.filePath(name + ".pdf"));
            return QpdfProgram::restrict(m_files.value("commented"), m_files.value(name), restrictions);
        };
        // Unlike "nothing", this one also names annotating among what is refused, and it carries a
        // note that a route could have changed.
        QVERIFY(restrictCommented("sealed", {"--modify=none", "--print=none", "--extract=n", "--annotate=n"}));
        QVERIFY(restrictCommented("commented-noprint", {"--print=none"}));
        QVERIFY(restrictCommented("commented-nocopy", {"--extract=n"}));
    }
    // Ends the test mode while m_dir, which it was given, still exists: as a member, the folder
    // goes only when the test object does.
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // Each row asks for one category on one fixture. The refusal column holds only the wording put
    // into the note, and an empty one stands for both a yes and no output at all.
    void theFirstMatchingCategoryDecides_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("refusal"); // the wording of the note; empty: allowed
        for (const char* category : {"organize", "comment", "fillsign", "sign", "export", "print", "copy", "edit"}) {
            QTest::addRow("no security lets %s pass", category) << "plain" << category << "";
        }
        // Documents that were never saved have no security either.
        for (const char* category : {"organize", "comment", "fillsign", "print", "copy", "scan", "watermark"}) {
            QTest::addRow("an unsaved new document lets %s pass", category) << "new" << category << "";
        }
        for (const char* category : {"organize", "edit", "redact"}) {
            QTest::addRow("an unsaved combined document lets %s pass", category) << "combined" << category << "";
        }
        // The pairs around here show that neighbouring permissions are told apart: the same
        // fixture passes one category and refuses another, so a gate that looked only at whether
        // the file is restricted would fail.
        QTest::newRow("assembly lets organizing pass") << "assembly" << "organize" << "";
        QTest::newRow("assembly alone refuses editing") << "assembly" << "edit"
                                                        << "changing it";
        QTest::newRow("assembly alone refuses redacting") << "assembly" << "redact"
                                                          << "changing it";
        QTest::newRow("assembly alone refuses commenting") << "assembly" << "comment"
                                                           << "commenting";
        // A stamp is refused with the wording for commenting: several categories can share one
        // permission and one note.
        QTest::newRow("assembly alone refuses stamps") << "assembly" << "stamp"
                                                       << "commenting";
        QTest::newRow("form filling lets Fill & Sign pass") << "form" << "fillsign" << "";
        QTest::newRow("form filling lets signing pass") << "form" << "sign" << "";
        QTest::newRow("form filling refuses commenting") << "form" << "comment"
                                                         << "commenting";
        QTest::newRow("no printing refuses printing") << "noprint" << "print"
                                                      << "printing";
        QTest::newRow("no printing lets copying pass") << "noprint" << "copy" << "";
        QTest::newRow("no copying refuses copying") << "nocopy" << "copy"
                                                    << "copying its content";
        // Exporting takes content out of the document, so it hangs on the copying permission and
        // gives the same note as copying.
        QTest::newRow("no copying refuses exporting") << "nocopy" << "export"
                                                      << "copying its content";
        QTest::newRow("nothing allowed refuses organizing") << "nothing" << "organize"
                                                            << "organizing pages";
        QTest::newRow("nothing allowed refuses Fill & Sign") << "nothing" << "fillsign"
                                                             << "filling in and signing";
        QTest::newRow("nothing allowed refuses signing") << "nothing" << "sign"
                                                         << "signing";
        // These pass even where nothing is allowed. The empty category is among them, so a caller
        // that names none isn't refused.
        for (const char* category : {"combine", "create", "protect", "compare", "measure", ""}) {
            QTest::addRow("nothing allowed lets \"%s\" pass", category) << "nothing" << category << "";
        }
        // "noprint" does refuse "print", as a row above shows. That "printing" and "Print" pass on
        // it means the category is compared whole and with its case, not by prefix.
        QTest::newRow("categories are whole words") << "noprint" << "printing" << "";
        QTest::newRow("categories are case-sensitive") << "noprint" << "Print" << "";
        // On the Home tab there is no document to ask about, and the gate then allows the command
        // without a note.
        for (const char* category : {"organize", "edit", "print", "copy", "sign"}) {
            QTest::addRow("the Home tab lets %s pass", category) << "home" << category << "";
        }
    }
    // The answer and the note are checked together: a refusal must print its sentence exactly
    // once, and a yes must print nothing.
    void theFirstMatchingCategoryDecides()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, category);
        QFETCH(QString, refusal);
        QVERIFY(openFixture(fixture));
        // Captured only from here, so whatever opening the fixture printed isn't taken for the
        // gate's output.
        CapturedOutput out(stdout);
        QCOMPARE(m_window->securityAllows(category), refusal.isEmpty());
        QCOMPARE(out.text(), refusal.isEmpty() ? QByteArray() : gateRefusal(refusal));
    }

    // Each of the gate's questions about the document waits for the engine
    // beside the window: with a long job holding the engine, the window goes
    // on answering (here: the event that lets the job end comes through), and
    // the answer is the engine's, not a busy one.
    void theGateAnswersWhileTheEngineIsHeld_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("closed"); // the tab is closed while the gate waits
        // Four questions, each asked with the tab left open and with it closed meanwhile, make
        // eight rows.
        for (const bool closed : {false, true}) {
            const char* when = closed ? ", the tab closed meanwhile" : "";
            QTest::addRow("permissions of a change%s", when) << "organize" << closed;
            QTest::addRow("permissions of signing%s", when) << "sign" << closed;
            QTest::addRow("certification of a comment%s", when) << "certification" << closed;
            QTest::addRow("signatures of a page change%s", when) << "signatures" << closed;
        }
    }
    // A second thread starts an engine call and is held in it, then the gate is asked on the
    // window's thread. The release sits in a timer event, so it can come only if the window
    // handles events while the gate waits. The checks stand after the thread is joined and the
    // hook taken out.
    void theGateAnswersWhileTheEngineIsHeld()
    {
        QFETCH(QString, question);
        QFETCH(bool, closed);
        QVERIFY(openFixture("plain"));
        DocumentTab* tab = m_window->currentTab();
        // The engine and the document's number are taken now, because the holder thread uses them
        // and must not reach through a tab that the row may close.
        PdfEngine* engine = tab->engine;
        const int docId = tab->doc.docId;
        // What opening left for the window is done first.
        QCoreApplication::processEvents();
        // Calls left over from opening would otherwise be counted as the first one and be held in
        // place of the holder's.
        QVERIFY(engine->waitUntilIdle(10000));
        std::promise<void> release;
        // The future has to be in place and the count at 0 before the hook goes in, as a call may
        // reach the hook from then on.
        gateHeld = release.get_future().share();
        gateCallsStarted = 0;
        CallWait::setStartHook(&gateHoldFirstCall);
        // Without the window's answer the gate's call is given up after this.
        CallWait::setWaits(3000, -1);
        // Which question the holder asks doesn't matter. It is the first call after the count was
        // reset, so it is the one that stays in the hook.
        std::thread holder([engine, docId] { engine->isSigned(docId); });
        // Held before the window does anything else.
        while (gateCallsStarted.load() == 0) {
            std::this_thread::yield();
        }
        // A plain bool is enough: the timer's function and the code below both run on the window's
        // thread.
        bool released = false;
        MainWindow* window = m_window.get();
        // A timer of 0 ms fires only once events are handled, which here means inside the gate's
        // wait. The tab is closed before the release, so the gate's answer comes back to a
        // document that is already gone.
        QTimer::singleShot(0, window, [&release, &released, closed, window, tab] {
            if (closed) {
                window->closeTab(window->findChild<QTabWidget*>("tabs")->indexOf(tab));
            }
            release.set_value();
            released = true;
        });
        bool allowed = false;
        if (question == QLatin1String("certification")) {
            allowed = m_window->certificationAllows(tab, QStringLiteral("comment"));
        } else if (question == QLatin1String("signatures")) {
            allowed = m_window->signaturesAllowPageChange(tab);
        } else {
            allowed = m_window->securityAllows(tab, question);
        }
        // Read before the fallback below, which would otherwise hide that the window never got to
        // its event. In that case the promise is still unset, and without setting it here the join
        // would wait forever.
        const bool answeredMeanwhile = released;
        if (!released) {
            release.set_value();
        }
        // QVERIFY and QCOMPARE return from the function when they fail. Destroying a thread that
        // wasn't joined would end the whole test program, and a hook left in place would reach
        // into later rows, so both are settled before the first check.
        holder.join();
        CallWait::setStartHook(nullptr);
        CallWait::setWaits(-1, -1);
        QVERIFY(answeredMeanwhile);
        // A change to a document that went meanwhile is refused.
        QCOMPARE(allowed, !closed);
    }

    // Secures a copy through the engine, opens that copy with the certificate and asks the gate
    // about it. The recipient has every right, so the refusal of signing comes from the kind of
    // security and not from a missing permission.
    void signingACertificateSecuredDocumentIsNotSupported()
    {
        // The document secured for test ID 0 with every right, opened with it.
        TestEnvelopes::install({{0, {}, "file:zero", "Zero"}});
        QVERIFY(openFixture("plain"));
        auto* engine = m_window->findChild<PdfEngine*>();
        const int plainId = m_window->currentTab()->doc.docId;
        Security::Recipient everything;
        everything.certificate = TestEnvelopes::certificate(0);
        QVERIFY(engine->applyCertificateSecurity(plainId, {everything}).ok);
        // Saved under a new name, so the "plain" file that other tests open keeps having no
        // security.
        const QString path = m_dir.filePath("certificate.pdf");
        QVERIFY(engine->save(plainId, path, false).ok);
        const DocInfo opened = engine->openCertificate(path, {});
        QVERIFY2(opened.docId != 0, qPrintable(opened.error));
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        // securityAllows without a tab asks about the current one, so the secured copy has to be
        // brought to the front; "plain" is still open beside it.
        tabs->setCurrentWidget(m_window->addDocumentTab(opened, false));
        // Makes sure that the document really was opened by certificate; otherwise the answers
        // below would be about something else.
        QVERIFY(!engine->certificateOpenedWith(opened.docId).isEmpty());

        CapturedOutput out(stdout);
        QVERIFY(!m_window->securityAllows("sign"));
        // Filling in and drawing a signature stays allowed and adds no note, so the single line
        // compared below belongs to "sign".
        QVERIFY(m_window->securityAllows("fillsign"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Signing a certificate-encrypted document isn't supported yet.>>\n"));
        TestEnvelopes::uninstall();
    }

    void copyAndPrintAskTheGateFirst_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("copied");
        QTest::newRow("printing refused") << "noprint" << "file.print" << gateRefusal("printing") << false;
        // Where printing is allowed, the command gets as far as its dialog, and the line printed
        // when that dialog is dismissed is the proof. "nocopy" is used so that the other
        // permission is the one missing.
        QTest::newRow("printing allowed") << "nocopy" << "file.print" << QByteArray("DISMISSED<<Print>>\n") << false;
        QTest::newRow("copying refused") << "nocopy" << "edit.copy" << gateRefusal("copying its content") << false;
        QTest::newRow("copying allowed") << "noprint" << "edit.copy" << QByteArray() << true;
        QTest::newRow("the quick bar's copy refused")
            << "nocopy" << "quickcopy" << gateRefusal("copying its content") << false;
        QTest::newRow("the quick bar's copy allowed") << "noprint" << "quickcopy" << QByteArray() << true;
    }
    void copyAndPrintAskTheGateFirst()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, id);
        QFETCH(QByteArray, output);
        QFETCH(bool, copied);
        QVERIFY(openFixture(fixture));
        // A text that can't be mistaken for the document's: a refused copy must leave it there,
        // while an allowed one replaces it with the selection, which starts with "Page 1".
        QGuiApplication::clipboard()->setText("untouched");
        m_window->currentView()->selectAll();
        CapturedOutput out(stdout);
        if (id == "quickcopy") {
            // The Copy button of the bar shown over a selection.
            m_window->runQuickAction("copy");
        } else {
            // Running an action by its id counts as done even in the rows where the gate refuses,
            // so the refusal has to be read from the output.
            QVERIFY(m_window->runTestStep(id));
        }
        QCOMPARE(out.ownLines(), output);
        QCOMPARE(QGuiApplication::clipboard()->text().startsWith("Page 1"), copied);
    }

    // The tools are opened by id as the All tools page does it. A row gives the output, how many
    // tabs were added and the id of the tool action afterwards, which tells a tool that was taken
    // from one that only showed a bar or did nothing.
    void allToolsOpenTheirToolThroughTheGate_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("newTabs");
        QTest::addColumn<QString>("toolAction"); // the window's tool afterwards
        // The two-page "plain" is given twice, hence 2 files and 4 pages; the creation rows count
        // the same way, with 2 items making 4 pages.
        const QByteArray combined("NOTE<<Combined 2 files into 4 pages. Save it with Ctrl+S.>>\n");
        QTest::newRow("combine on the Home tab") << "home" << "combine" << combined << 1 << "tool.select";
        // Combining makes a new document and leaves the open one alone, so it passes even where
        // nothing is allowed.
        QTest::newRow("combine on a locked document") << "nothing" << "combine" << combined << 1 << "tool.select";
        QTest::newRow("create on the Home tab")
            << "home" << "create"
            << QByteArray("NOTE<<\"Created 1\" is ready (4 pages, from 2 of 2 items, made with Quorvale). Save it "
                          "with Ctrl+S.>>\nCREATE<<pages=4|made=2|failed=0|cancelled=0|direct=0|programs=Quorvale>>\n")
            << 1 << "tool.select";
        // Its dialog is cancelled.
        QTest::newRow("compare on the Home tab") << "home" << "compare" << QByteArray() << 0 << "tool.select";
        QTest::newRow("crop on the Home tab does nothing") << "home" << "crop" << QByteArray() << 0 << "tool.select";
        QTest::newRow("protect on the Home tab does nothing") << "home" << "protect" << QByteArray() << 0
                                                              << "tool.select";
        QTest::newRow("an unknown tool does nothing") << "plain" << "richmedia" << QByteArray() << 0 << "tool.select";
        QTest::newRow("protect shows its bar") << "plain" << "protect" << QByteArray() << 0 << "tool.select";
        // The redaction tool has no tool action of its own.
        QTest::newRow("redact takes the redaction tool") << "plain" << "redact" << QByteArray() << 0 << "";
        // The distance tool has no tool action of its own either.
        QTest::newRow("measure takes the distance tool") << "plain" << "measure" << QByteArray() << 0 << "";
        QTest::newRow("sign shows its bar") << "plain" << "sign" << QByteArray() << 0 << "tool.select";
        // Without a scripted answer the crop dialog crops nothing.
        QTest::newRow("crop") << "plain" << "crop" << QByteArray() << 0 << "tool.select";
        QTest::newRow("compress without a file to write does nothing") << "plain" << "compress" << QByteArray() << 0
                                                                        << "tool.select";
        // The page wish is 9 in a document of 2 pages. The note about missing pages shows that the
        // export itself was reached, without any file being converted.
        QTest::newRow("export reaches the Office export")
            << "plain" << "export" << QByteArray("NOTE<<Those pages aren't in this document (it has 2).>>\n") << 0
            << "tool.select";
        QTest::newRow("objects take the object tool") << "plain" << "editobjects" << QByteArray() << 0
                                                      << "edit.objects";
        QTest::newRow("a stamp takes the stamp tool") << "plain" << "stamp" << QByteArray() << 0 << "mark.stamp";
        QTest::newRow("organize where assembling is allowed") << "assembly" << "organize" << QByteArray() << 0
                                                              << "tool.select";
        QTest::newRow("organize where nothing is allowed")
            << "nothing" << "organize" << gateRefusal("organizing pages") << 0 << "tool.select";
        QTest::newRow("editing where only assembling is allowed")
            << "assembly" << "edit" << gateRefusal("changing it") << 0 << "tool.select";
        QTest::newRow("organize on an unsaved new document") << "new" << "organize" << QByteArray() << 0
                                                             << "tool.select";
        QTest::newRow("a stamp where commenting is not allowed")
            << "form" << "stamp" << gateRefusal("commenting") << 0 << "tool.select";
    }
    void allToolsOpenTheirToolThroughTheGate()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, tool);
        QFETCH(QByteArray, output);
        QFETCH(int, newTabs);
        QFETCH(QString, toolAction);
        QVERIFY(openFixture(fixture));
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        const int tabCount = tabs->count();
        // Only combining and creating take them; a creation runs in the
        // background until it is waited for.
        m_window->nextPaths = {m_files.value("plain"), m_files.value("plain")};
        // The Office export takes pages that aren't there, so it stops at once.
        m_window->nextOfficeSpec = QStringLiteral("word|9");
        // The Home tab has no view, so the state to compare is read only where there is one; the
        // check at the end skips those rows by the same test.
        const DocumentView* view = m_window->currentView();
        const int page = view ? view->currentPage : -1;
        const bool modified = view && m_window->currentTab()->isModified();
        CapturedOutput out(stdout);
        // Dialogs that no row answers are cancelled.
        const ModalAnswers dismiss({});
        m_window->openTool(tool);
        // Waits for a creation that may be running, so its note and its new tab are there before
        // anything is compared. It succeeds for the tools that create nothing, too.
        QVERIFY(m_window->runTestStep("createwait"));
        // The off-screen platform's warning about a dialog's size is no
        // output of the program.
        QString printed = QString::fromUtf8(out.text());
        printed.remove(QRegularExpression("QWARN  : [^\n]*propagateSizeHints\\(\\)\n"));
        QCOMPARE(printed.toUtf8(), output);
        QCOMPARE(tabs->count(), tabCount + newTabs);
        // A tool without an action of its own isn't found in toolIds and gives an empty string,
        // which is what the redact and measure rows expect.
        QCOMPARE(m_window->toolIds.value(m_window->currentTool), toolAction);
        // Where no tab was added, the same view must still be in front, on the same page, and
        // opening the tool alone must not have marked the document as modified.
        if (view && newTabs == 0) {
            QCOMPARE(m_window->currentView(), view);
            QCOMPARE(view->currentPage, page);
            QCOMPARE(m_window->currentTab()->isModified(), modified);
        }
    }

    // Every command that changes a document asks the gate with its tool's
    // category, whichever way it is reached: a menu or its key, a scripted
    // step, the page organiser, a mark drawn on the page. Nothing reaches the
    // document, and nothing is asked first.
    void everyChangeAsksTheGateWithItsCategory_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("output");
        const QByteArray organizing = gateRefusal("organizing pages");
        const QByteArray commenting = gateRefusal("commenting");
        const QByteArray changing = gateRefusal("changing it");
        const QByteArray filling = gateRefusal("filling in and signing");
        const QByteArray copying = gateRefusal("copying its content");
        // Bookmarks and page labels belong with the page changes here: they are refused with the
        // note for organizing pages.
        for (const char* id : {"pages.rotateCw", "pages.rotateCcw", "pages.delete", "pages.insertBlank",
                               "pages.insertFile", "pages.insertClipboard", "pages.replace", "pages.labels",
                               "bookmark.add"}) {
            QTest::addRow("%s", id) << "locked" << QStringList{id} << organizing;
        }
        QTest::newRow("a page label step") << "locked" << QStringList{"labels:1,2,r,,1"} << organizing;
        QTest::newRow("a rectangle comment") << "locked" << QStringList{"markrect:0|72,72,50,50"} << commenting;
        // Measuring only reads the page, so the result is still printed and just the mark that
        // would be added is refused. From x 72 to 144 are 72 points, which is 1.00 in at the scale
        // 1 in = 1 in.
        QTest::newRow("a measurement") << "locked" << QStringList{"measure.distance:0|72,72;144,72"}
                                       << "MEASURE<<Distance|1.00 in|1 in = 1 in>>\n" + commenting;
        QTest::newRow("clearing the form") << "locked" << QStringList{"forms.clear"} << filling;
        QTest::newRow("flattening the form") << "locked" << QStringList{"forms.flatten"} << changing;
        QTest::newRow("Prepare a form") << "locked" << QStringList{"prepare.toolbar"} << changing;
        QTest::newRow("recognizing text") << "locked" << QStringList{"ocr.recognize"} << changing;
        QTest::newRow("cropping") << "locked" << QStringList{"pages.crop"} << changing;
        QTest::newRow("a redaction mark") << "locked" << QStringList{"redact.box:0|72,72,40,20"} << changing;
        // Extracting and splitting carry pages out into other files, so copying is what they need.
        // "locked" still allows that, which is why these rows use "nothing".
        QTest::newRow("extracting pages where copying is refused")
            << "nothing" << QStringList{"pages.extract"} << copying;
        QTest::newRow("splitting where copying is refused") << "nothing" << QStringList{"pages.split"} << copying;
    }
    void everyChangeAsksTheGateWithItsCategory()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, steps);
        QVERIFY(openFixture(fixture));
        DocumentTab* tab = m_window->currentTab();
        // Holds no answers and keeps a list of the dialogs that came up. That list has to stay
        // empty, which shows that the gate was asked before the user was.
        const ModalAnswers nothingAsked({});
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            // The step's result isn't checked, as actions and scripted changes report a refusal
            // differently; the output and the undo stack decide.
            m_window->runTestStep(step);
        }
        QTEST(out.ownLines(), "output");
        QCOMPARE(nothingAsked.seen, QStringList());
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(!tab->isModified());
    }

    // A scripted change the gate refuses did nothing: the step fails with
    // the gate's sentence, as any step that can't do its work.
    void refusedStepsFailWithTheGatesSentence_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("wording");
        QTest::newRow("a rectangle comment") << "markrect:0|72,72,50,50" << "commenting";
        QTest::newRow("a line comment") << "markline:0|72,72,144,144" << "commenting";
        QTest::newRow("a header") << "pagemark:{}" << "changing it";
        QTest::newRow("the header dialog") << "markdialog:Header|add|" << "changing it";
        QTest::newRow("whole pages marked for redaction") << "redact.pages:1" << "changing it";
        QTest::newRow("a saved signature") << "fillsig:signature|type|Ann|1|100,100" << "filling in and signing";
        QTest::newRow("retyped text") << "edittext:1|Page|Retyped" << "changing it";
        QTest::newRow("text typed over") << "typetext:1|Page|Retyped" << "changing it";
        QTest::newRow("a link") << "linkrect:1|72,72,144,36" << "changing it";
        // Nothing here writes a file of this name. Getting the gate's sentence rather than one
        // about a missing file shows that the refusal comes before the file is read.
        QTest::newRow("imported comments") << "importcmt:" + m_dir.filePath("none.xfdf") << "commenting";
    }
    void refusedStepsFailWithTheGatesSentence()
    {
        QFETCH(QString, step);
        QFETCH(QString, wording);
        QVERIFY(openFixture("locked"));
        DocumentTab* tab = m_window->currentTab();
        const ModalAnswers nothingAsked({});
        const CapturedOutput out(stdout);
        // runStep hands the failure's sentence back with the outcome, where runTestStep gives only
        // a yes or no.
        const MainWindow::StepResult result = m_window->runStep(step);
        QCOMPARE(result.outcome, MainWindow::StepResult::failed);
        // The result carries the bare sentence: mid(6) drops "NOTE<<" and chopped(3) drops ">>"
        // with the line end.
        QCOMPARE(result.sentence.toUtf8(), gateRefusal(wording).mid(6).chopped(3));
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(!tab->isModified());
    }

    // The routes that reach a tool other than through All tools, on a
    // document that allows nothing: each is refused with the note of the
    // tool's All tools entry, before anything is asked or read, and the
    // document and its file stay as they were.
    void everyRouteIsRefusedAsItsAllToolsEntry_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("tool"); // the route's All tools entry
        QTest::addColumn<QString>("wording");
        const struct
        {
            // The word in the action's id and the All tools entry aren't always the same:
            // marks.header.add belongs to "headerfooter". With three verbs for each of the three
            // marks this makes nine rows.
            const char* key;
            const char* tool;
        } marks[] = {{"watermark", "watermark"}, {"header", "headerfooter"}, {"bates", "bates"}};
        for (const auto& mark : marks) {
            for (const char* verb : {"add", "update", "remove"}) {
                const QString id = QStringLiteral("marks.%1.%2").arg(mark.key, verb);
                QTest::addRow("%s", qPrintable(id)) << QStringList{id} << mark.tool << "changing it";
            }
        }
        QTest::newRow("the mark dialog step") << QStringList{"markdialog:watermark|add"} << "watermark"
                                               << "changing it";
        QTest::newRow("the mark removal step") << QStringList{"pagemarkremove:bates"} << "bates"
                                                << "changing it";
        QTest::newRow("import comments") << QStringList{"importcmt:" + m_dir.filePath("none.xfdf")} << "comment"
                                         << "commenting";
        QTest::newRow("File > Export as pictures") << QStringList{"file.export"} << "export"
                                                   << "copying its content";
        QTest::newRow("File > Compress") << QStringList{"file.compress"} << "compress" << "changing it";
        QTest::newRow("File > Export to Office") << QStringList{"file.exportOffice"} << "export"
                                                 << "copying its content";
        QTest::newRow("Recognize text") << QStringList{"ocr.recognize"} << "scan" << "changing it";
    }
    // Opens the All tools entry first and then takes the other route, expecting the same note from
    // both. The two can't drift apart unnoticed, as one wording serves for both comparisons.
    void everyRouteIsRefusedAsItsAllToolsEntry()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, tool);
        QFETCH(QString, wording);
        QVERIFY(openFixture("sealed"));
        DocumentTab* tab = m_window->currentTab();
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        const int tabCount = tabs->count();
        // Read before either route runs and compared byte for byte at the end, so a write to the
        // file would show even if the tab didn't call itself modified.
        const QByteArray file = SafeWrite::readWhole(m_files.value("sealed"));
        const ModalAnswers nothingAsked({});
        {
            // The braces end this capture before the next one starts, so each holds the note of
            // one route only.
            CapturedOutput out(stdout);
            m_window->openTool(tool);
            QCOMPARE(out.ownLines(), gateRefusal(wording));
        }
        CapturedOutput out(stdout);
        for (const QString& step : std::as_const(steps)) {
            m_window->runTestStep(step);
        }
        QCOMPARE(out.ownLines(), gateRefusal(wording));
        QCOMPARE(nothingAsked.seen, QStringList());
        QCOMPARE(tabs->count(), tabCount);
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(!tab->isModified());
        QCOMPARE(SafeWrite::readWhole(m_files.value("sealed")), file);
    }

    // The summary is a copy of the pages without security that can be
    // printed: it needs the printing and the copying permission.
    void aSummaryNeedsPrintingAndCopying_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("refusal"); // empty: the summary is made
        // Both permissions are missing here, yet only the note about printing is expected:
        // printing is asked first, and the first refusal ends the matter.
        QTest::newRow("nothing allowed") << "sealed" << gateRefusal("printing");
        QTest::newRow("no printing") << "commented-noprint" << gateRefusal("printing");
        QTest::newRow("no copying") << "commented-nocopy" << gateRefusal("copying its content");
        QTest::newRow("no security") << "commented" << QByteArray();
    }
    void aSummaryNeedsPrintingAndCopying()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, refusal);
        QVERIFY(openFixture(fixture));
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        const int tabCount = tabs->count();
        CapturedOutput out(stdout);
        // A refused summary makes the step fail, unlike the print and copy actions, whose steps
        // succeed either way.
        QCOMPARE(m_window->runTestStep("summarize:"), refusal.isEmpty());
        const QByteArray printed = out.ownLines();
        if (refusal.isEmpty()) {
            QVERIFY2(printed.startsWith("NOTE<<Comment summary: "), printed.constData());
            // The summary opens as a document in a tab of its own, so one more tab means it was
            // made, and an unchanged count below means that it wasn't.
            QCOMPARE(tabs->count(), tabCount + 1);
        } else {
            QCOMPARE(printed, refusal);
            QCOMPARE(tabs->count(), tabCount);
        }
    }

    // Bates numbering of several files skips one that allows no changes, as
    // the window refuses to number it when it is open.
    void batesNumberingOfSeveralFilesSkipsALockedOne()
    {
        const QByteArray sealed = SafeWrite::readWhole(m_files.value("sealed"));
        m_window->nextPaths = {m_files.value("plain"), m_files.value("sealed")};
        CapturedOutput out(stdout);
        // The step succeeds although one of the two files is left out: a locked file is reported
        // and skipped, and the other is still numbered.
        QVERIFY(m_window->runTestStep(R"(batesfiles:{"batesPrefix":"X"})"));
        const QByteArray printed = out.ownLines();
        QVERIFY2(printed.contains("sealed.pdf was skipped: its security doesn't allow changing it."),
                 printed.constData());
        QVERIFY2(printed.contains("Numbered: / plain_"), printed.constData());
        QCOMPARE(SafeWrite::readWhole(m_files.value("sealed")), sealed);
        // The question mark asks for at least one character after "sealed", so the fixture
        // sealed.pdf itself doesn't match, while a numbered copy with something added to its name
        // would.
        const QStringList outputs = QDir(m_dir.path()).entryList({"sealed?*.pdf"});
        QCOMPARE(outputs, QStringList());
    }

    // A document made here and not saved yet has no security: every change
    // passes, as on a file without any.
    void aNewDocumentLetsEveryChangePass()
    {
        // Combining a single file is enough to get a document without a path.
        m_window->nextPaths = {m_files.value("plain")};
        m_window->combineFiles();
        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab && tab->path.isEmpty());
        CapturedOutput out(stdout);
        for (const char* category : {"organize", "comment", "fillsign", "edit", "copy", "print"}) {
            QVERIFY2(m_window->securityAllows(category), category);
        }
        // Goes past asking the gate to a real change: the rotation has to arrive as exactly one
        // undo step.
        QVERIFY(m_window->runTestStep("pages.rotateCw"));
        QCOMPARE(tab->undoStack->count(), 1);
        QVERIFY(!out.ownLines().contains("security doesn't allow"));
    }

    // Routes that are no actions: the organiser's moves and the views'
    // reports reach the edit runners, which ask the gate too.
    void theOrganiserAndTheViewsAskTheGate()
    {
        QVERIFY(openFixture("locked"));
        DocumentTab* tab = m_window->currentTab();
        CapturedOutput out(stdout);
        // These calls go straight to the functions behind the organiser, with no action in between
        // that could have asked the gate for them. The new order swaps the two pages.
        m_window->reorderPages({1, 0}, {0});
        m_window->insertBlankPage(1);
        // The fixture has no pencil marks, so the eraser ends with its own note and no question to
        // the gate; that is why the third expected line isn't a refusal.
        m_window->erasePencil(tab, 0, QPolygonF({QPointF(0, 0), QPointF(600, 700)}), 8);
        // Sent as the view would report a rectangle drawn on the page, so the window's own
        // connection to the signal is tested with it.
        emit m_window->currentView()->rectMarked(DocumentView::rectangle, 0, QRectF(72, 72, 40, 40));
        QCOMPARE(out.ownLines(), gateRefusal("organizing pages") + gateRefusal("organizing pages") +
                                     QByteArray("NOTE<<The eraser only erases pencil marks; none were touched.>>\n") +
                                     gateRefusal("commenting"));
        QCOMPARE(tab->undoStack->count(), 0);
    }

    // The whole action registry walked on a document that allows no change:
    // whatever each action does, the file stays as it was.
    void walkingEveryActionOnALockedDocumentChangesNothing()
    {
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        }
        QVERIFY(openFixture("locked"));
        DocumentTab* tab = m_window->currentTab();
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        // Actions that end the walk, leave the program or wait for the user
        // in a menu of their own.
        const QStringList ending = {"file.quit", "file.close", "help.update", "file.makeDefault", "menu.open"};
        QStringList ids = m_window->actionRegistry.keys();
        // Sorted so that the walk takes the actions in the same order in every run, whatever order
        // the registry gives its keys in.
        ids.sort();
        QStringList refused;
        for (const QString& id : std::as_const(ids)) {
            if (ending.contains(id) || id.startsWith(QLatin1String("read."))) {
                continue;
            }
            // An earlier action may have opened another tab or taken a tool, so each one starts
            // from the locked document with the select tool.
            tabs->setCurrentWidget(tab);
            m_window->setTool(DocumentView::select);
            // Dialogs that an action opens are cancelled; otherwise the walk would stop at the
            // first one and wait for a user.
            const ModalAnswers dismiss({});
            CapturedOutput out(stdout);
            m_window->action(id)->trigger();
            if (out.ownLines().contains("This document's security doesn't allow")) {
                refused.append(id);
            }
        }
        tabs->setCurrentWidget(tab);
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(!tab->isModified());
        // An unchanged document alone would also pass if the actions had done nothing for some
        // other reason. These, from different parts of the program, have to be among those that
        // printed the refusal.
        for (const char* id : {"pages.rotateCw", "pages.delete", "pages.insertBlank", "pages.labels", "bookmark.add",
                               "forms.clear", "forms.flatten", "ocr.recognize", "field.text", "marks.header.add",
                               "obj.addImage", "pages.crop", "protect.sanitize", "redact.apply"}) {
            QVERIFY2(refused.contains(QLatin1String(id)), id);
        }
        // Saved under another name, which leaves the original to compare with: a change that
        // reached the document but neither the undo stack nor the modified state would show up in
        // the copy.
        const QString saved = m_dir.filePath("locked-walked.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        // What pdfinfo says of both, but their sizes.
        const auto info = [](const QString& path) {
            QStringList lines = PdfReadBack::run("pdfinfo", {"-f", "1", "-l", "2", path}).split('\n');
            lines.removeIf([](const QString& line) { return line.startsWith("File size:"); });
            return lines;
        };
        // Shows that the compared lines really include the second page and its rotation. Without
        // it, two equally empty outputs would count as equal.
        QVERIFY(info(saved).contains(QRegularExpression("^Page +2 rot: +0$")));
        QCOMPARE(info(saved), info(m_files.value("locked")));
        // pdfinfo says nothing of the words on the pages, so the text is compared separately.
        QCOMPARE(PdfReadBack::pageTexts(saved), PdfReadBack::pageTexts(m_files.value("locked")));
    }
};

QUORVALE_TEST(PermissionGateTest)
#include "PermissionGateTest.moc"

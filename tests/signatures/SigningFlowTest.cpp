/*
 * Drives signing through the main window, as a user or a script would, and checks the notes
 * printed, the files written and the signature report. Most tests open a small form, supply the
 * answers a signing dialog would ask for, start the signing by a signal, an action or a test step,
 * and compare the captured output. init gives each test a new window with known settings and no
 * stored IDs, and cleanup takes it down again. The temporary folder and its file count are shared
 * by the tests. The last test instead runs the built program as a separate process.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "QpdfProgram.h"
#include "SignatureInk.h"
#include "SignaturesPanel.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/AppData.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <memory>

namespace {

// The document with its objects written out one by one and every run of
// blanks made one space, for finding entries in it.
QByteArray flowQdfText(const QString& path)
{
    // The "-" sends the result to standard output. Latin-1 maps each byte to one character and
    // back, so binary parts survive the text replacement. If qpdf cannot run, the result is empty
    // and the caller's searches fail.
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", path, "-"});
    qpdf.waitForFinished(30000);
    return QString::fromLatin1(qpdf.readAllStandardOutput())
        .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "))
        .toLatin1();
}

} // namespace

class SigningFlowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_window, so it is destroyed after it: a window left over at the end still
    // goes before the test mode it was made under.
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    // Not reset between tests, because they write to the same folder.
    int m_files = 0;

    // A document of two pages whose first holds an empty signature field
    // "Approver" and a text field "Text1".
    static QByteArray formPdf()
    {
        // The signature field has no value, which is what makes it empty. It is also the first
        // annotation on the first page, and the tests that click on annotation 0 of page 0 rely on
        // that order.
        TestPdf::Page page;
        page.lines = {"Contract"};
        page.annots = {TestPdf::Annot{"Widget", QRectF(300, 100, 200, 60), 4, "/FT /Sig /T (Approver)"},
                       TestPdf::Annot{"Widget", QRectF(300, 300, 200, 30), 4, "/FT /Tx /T (Text1)"}};
        return TestPdf::build({page, TestPdf::Page{}});
    }

    QString write(const QByteArray& bytes)
    {
        return TestPdf::write(m_dir.filePath(QStringLiteral("flow-%1.pdf").arg(++m_files)), bytes);
    }

    // Gives null when the window refuses the file, so callers check the tab before using it.
    DocumentTab* open(const QByteArray& bytes)
    {
        return m_window->openFile(write(bytes)) ? m_window->currentTab() : nullptr;
    }

    // An ID kept by the program, remembered as the last one used.
    void addId()
    {
        const TestCertificates::IssuedPtr id = TestCertificates::make(QStringLiteral("Ann Signer"));
        const QString source = TestCertificates::writeId(m_dir.filePath("ann.p12"), *id, "ann-pass");
        QString reference;
        QString error;
        // The import takes a plain path, so the five characters in front of it are cut off:
        // "file:/tmp/a.p12" becomes "/tmp/a.p12".
        QVERIFY2(WinCrypto::importDigitalId(source.mid(5), "ann-pass", &reference, &error), qPrintable(error));
        // This is what the word "last" in a signing answer refers to.
        Prefs::setValue(Prefs::signatures::lastDigitalId, reference);
    }

    // The report has one "==" line for each signature field, giving its name, state and signer,
    // with details indented below. A failed step gives an empty array, so comparisons with it
    // fail.
    QByteArray report()
    {
        const QString path = m_dir.filePath(QStringLiteral("report.txt"));
        return m_window->runTestStep("sigreport:" + path) ? TestFiles::bytes(path) : QByteArray();
    }

private slots:
    // The order matters: test mode comes first, then the settings and stored files are put in a
    // known state, and the window is built last so that it starts from them. Time stamps are off,
    // so ordinary signings need no server.
    void init()
    {
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        Prefs::setValue(Prefs::signatures::validateOnOpen, true);
        Prefs::setValue(Prefs::signatures::timestamp, false);
        // IDs and drawn signatures outlive a window, so they are removed here to keep one test
        // from finding those of another.
        QDir(WinCrypto::digitalIdsFolder()).removeRecursively();
        QFile::remove(SignatureInk::savedSignaturePath(false));
        QFile::remove(SignatureInk::savedSignaturePath(true));
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        // The window goes while test mode still holds, since it was created under it.
        m_window.reset();
        m_testMode.reset();
    }

    void aDrawnBoxIsSignedIntoTheChosenFile()
    {
        addId();
        const QByteArray original = formPdf();
        DocumentTab* tab = open(original);
        QVERIFY(tab);
        const QString source = tab->path;
        DocumentView* view = m_window->currentView();
        // Capturing starts after the file was opened, so the exact comparison below sees only
        // notes from the signing.
        CapturedOutput out(stdout);
        m_window->action("sign.sign")->trigger();
        QCOMPARE(m_window->currentTool, int(DocumentView::signBox));
        QVERIFY(!m_window->certifyNextBox);

        // Other tools' boxes are not signatures.
        emit view->rectMarked(DocumentView::hand, 0, QRectF(72, 72, 200, 60));
        const QString target = m_dir.filePath("signed.pdf");
        // The parts are the digital ID, its password, the reason and what the signature shows.
        // They stand in for the dialog's input.
        m_window->testSignAnswer = "last|ann-pass|Approved here|name";
        m_window->nextPath = target;
        // The signal runs its handlers before emit returns, so the signing is finished when the
        // next line is reached.
        emit view->rectMarked(DocumentView::signBox, 0, QRectF(72, 72, 200, 60));
        const QByteArray note = "Signed as Ann Signer (Signature1) and saved to " + target.toUtf8() + ".";
        // The box from the hand tool, sent before this one, must leave no line here.
        QCOMPARE(out.ownLines(), "NOTE<<Drag a box where the signature goes (or click an empty signature field).>>\n"
                                 "NOTE<<" + note + ">>\n");
        QCOMPARE(m_window->currentTool, int(DocumentView::select));
        QCOMPARE(TestFiles::bytes(source), original);
        // After signing, the tab belongs to the new file, while the source keeps its bytes. The
        // undo stack is empty, so no step can lead back behind the signature.
        QCOMPARE(tab->path, target);
        QCOMPARE(tab->undoStack->count(), 0);
        // The path is used up by the one signing and does not carry over to a later one.
        QVERIFY(m_window->nextPath.isEmpty());
        const QByteArray signedBytes = TestFiles::bytes(target);
        // Signing appends to the original as well; it does not rewrite the document.
        QVERIFY(signedBytes.startsWith(original));
        QVERIFY(TestFiles::bytes(AppData::subfolder("logs") + "/signing.log").contains(note));

        const QByteArray text = report();
        QVERIFY2(text.startsWith("== Signature1 | Validity unknown | Ann Signer\n"), text.constData());
        QVERIFY(text.contains("== Approver | Not signed | Approver\n"));
        QVERIFY(text.contains("   Reason: Approved here\n"));
        const QByteArray qdf = flowQdfText(target);
        // The box is measured from the top of the page, PDF from the bottom. On a page 792 points
        // high, a box at 72 with height 60 runs from 792 - 72 - 60 = 660 up to 720, and from 72 to
        // 272 across.
        QVERIFY(qdf.contains("/Rect [ 72 660 272 720 ]"));
        // These are the box's pixels at 300 per inch: 60 / 72 * 300 = 250, and 200 / 72 * 300 =
        // 833.3, cut to 833.
        QVERIFY(qdf.contains("/Height 250") && qdf.contains("/Width 833"));
    }

    // Each row breaks one precondition of signing and names the exact note expected for it. withId
    // is false only where no ID may be stored.
    void failuresWriteNothing_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("withId");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("wrong password") << formPdf() << "last|wrong|x|name" << true
                                        << QByteArray("NOTE<<Sign failed: The password isn't right.>>\n");
        QTest::newRow("no digital ID") << formPdf() << "last|x|x|name" << false
                                       << QByteArray("NOTE<<Sign failed: The digital ID wasn't found.>>\n");
        // The curly quotes are written as UTF-8 bytes. The literal is split after the opening one
        // because the "f" of "file" is a hex digit and would otherwise be read as part of the
        // escape.
        QTest::newRow("an ID that isn't there") << formPdf() << "file:/nowhere/Gone.pfx|ann-pass|x|name" << true
                                                << QByteArray("NOTE<<Sign failed: The digital ID \xe2\x80\x9c"
                                                              "file:/nowhere/Gone.pfx\xe2\x80\x9d wasn't found.>>\n");
        // The user password is empty, so the document opens without asking and the failure comes
        // from the signing, not from the opening.
        QTest::newRow("encrypted") << TestPdf::encrypt(formPdf(), "", "owner-pass") << "last|ann-pass|x|name" << true
                                   << QByteArray("NOTE<<Sign failed: This document is password-protected "
                                                 "(encrypted); Quorvale can't sign encrypted files yet.>>\n");
    }
    void failuresWriteNothing()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, answer);
        QFETCH(bool, withId);
        if (withId) {
            addId();
        } else {
            // Empties the setting, so that "last" has no ID to refer to.
            Prefs::setValue(Prefs::signatures::lastDigitalId, QString());
        }
        DocumentTab* tab = open(document);
        QVERIFY(tab);
        const QString source = tab->path;
        // Documents and the temporary files written beside them.
        const QStringList pdfFiles{"*.pdf", ".~*"};
        // The listing is taken after the source was written and opened, so whatever is new in the
        // second listing comes from the failed signing. Hidden files are included because the
        // temporary names start with a dot.
        const QStringList before = QDir(m_dir.path()).entryList(pdfFiles, QDir::Files | QDir::Hidden);
        const QString target = m_dir.filePath("never.pdf");
        QVERIFY(m_window->runTestStep("signwith:" + answer));
        QVERIFY(m_window->runTestStep("nextpath:" + target));
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep("signbox:1|72,72,200,60"));
        // QTEST compares with the "note" column of the current row directly, which is why that
        // column is not fetched above.
        QTEST(out.ownLines(), "note");
        QVERIFY(!QFile::exists(target));
        QCOMPARE(QDir(m_dir.path()).entryList(pdfFiles, QDir::Files | QDir::Hidden), before);
        // The tab must stay on its source and not move to the path that was prepared.
        QCOMPARE(tab->path, source);
    }

    // Two IDs whose names differ only in case must be kept apart when they are stored and when
    // they are chosen.
    void theIdUsedLastSignsBesideOneNamedAlikeInAnotherCase()
    {
        QStringList references;
        // Each file is imported before the next one is written. Where the file system ignores
        // case, the second source may therefore replace the first without harm.
        for (const QString name : {"ann lee", "Ann Lee"}) {
            const TestCertificates::IssuedPtr id = TestCertificates::make(name);
            const QString source = TestCertificates::writeId(m_dir.filePath(name + ".p12"), *id, "pw");
            QString reference;
            QString error;
            QVERIFY2(WinCrypto::importDigitalId(source.mid(5), "pw", &reference, &error), qPrintable(error));
            references.append(reference);
        }
        // Equal references would mean that the second import took the place of the first.
        QVERIFY(references.at(0) != references.at(1));
        // The second ID is the one marked as last used, so a lookup that ignores case could
        // wrongly stop at the first.
        Prefs::setValue(Prefs::signatures::lastDigitalId, references.at(1));
        QVERIFY(open(formPdf()));
        const QString target = m_dir.filePath("signed-as-Ann-Lee.pdf");
        QVERIFY(m_window->runTestStep("signwith:last|pw|x|name"));
        QVERIFY(m_window->runTestStep("nextpath:" + target));
        QVERIFY(m_window->runTestStep("signbox:1|72,72,200,60"));
        QVERIFY2(report().startsWith("== Signature1 | Validity unknown | Ann Lee\n"), report().constData());
        QProcess pdfsig;
        pdfsig.start("pdfsig", {target});
        // False also when pdfsig could not be started, so the check is left out where it isn't
        // installed.
        if (pdfsig.waitForFinished(30000)) {
            const QByteArray said = pdfsig.readAllStandardOutput();
            QVERIFY2(said.contains("Ann Lee") && !said.contains("ann lee"), said.constData());
        }
    }

    void fieldClicksSignEmptyFieldsOnly()
    {
        addId();
        DocumentTab* tab = open(formPdf());
        QVERIFY(tab);
        // The reason is left empty here, and "none" is given where other tests ask for the name to
        // be shown.
        m_window->testSignAnswer = "last|ann-pass||none";
        CapturedOutput out(stdout);
        // A field of another kind gets the same refusal as a name that doesn't exist.
        QVERIFY(!m_window->runTestStep("signfield:Text1"));
        QVERIFY(!m_window->runTestStep("signfield:Nobody"));
        // The empty field: signed in place.
        emit m_window->currentView()->signatureFieldClicked(0, 0);
        QVERIFY(report().startsWith("== Approver | Validity unknown | Ann Signer\n"));
        // No next path was set, so the opened file itself was signed. These bytes are the
        // reference for the second click.
        const QByteArray signedBytes = TestFiles::bytes(tab->path);

        // Signed now: its state is shown instead.
        m_window->showPanel(0);
        // The panel was switched away just before, so finding the signatures panel in front proves
        // that this click brought it up.
        emit m_window->currentView()->signatureFieldClicked(0, 0);
        QCOMPARE(m_window->panelStack->currentWidget(), m_window->signaturesPanel);
        QCOMPARE(TestFiles::bytes(tab->path), signedBytes);
        // value() gives an empty array for a line that isn't there, so a missing note fails a
        // comparison instead of stopping the program.
        const QList<QByteArray> lines = out.ownLines().split('\n');
        QCOMPARE(lines.value(0), "NOTE<<No signature field Text1>>");
        QCOMPARE(lines.value(1), "NOTE<<No signature field Nobody>>");
        QCOMPARE(lines.value(2), "NOTE<<Signed as Ann Signer (Approver) and saved to " +
                                     QDir::toNativeSeparators(tab->path).toUtf8() + ".>>");
        QVERIFY(lines.value(3).startsWith("NOTE<<Validity unknown: "));
    }

    void certifyingInvisiblyKeepsTheAllowedChanges()
    {
        addId();
        DocumentTab* tab = open(formPdf());
        QVERIFY(tab);
        // The fifth part is the level of changes a certification allows. Level 3 leads to the
        // report line checked below.
        QVERIFY(m_window->runTestStep("signwith:last|ann-pass|Author|name|3"));
        CapturedOutput out(stdout);
        // No box is drawn and no field is named: the action signs at once and makes its own field,
        // Signature1.
        QVERIFY(m_window->runTestStep("sign.certifyInvisible"));
        QVERIFY(out.ownLines().startsWith("NOTE<<Certified as Ann Signer (Signature1) and saved to "));
        const QByteArray text = report();
        QVERIFY2(text.contains("   Certification: filling in forms, signing and commenting allowed.\n"),
                 text.constData());
        // Signing the empty field is one of the changes allowed.
        QVERIFY(m_window->runTestStep("signfield:Approver"));
        // The answer given at the start serves this second signing too, since no new one was set.
        QVERIFY(report().contains("== Approver | Validity unknown | Ann Signer\n"));
    }

    // Two states of the tab meet the same signing step: Protected View refuses it, and unsaved
    // changes are first written and then signed.
    void protectedViewAndUnsavedChanges()
    {
        addId();
        DocumentTab* tab = open(formPdf());
        QVERIFY(tab);
        m_window->testSignAnswer = "last|ann-pass||name";
        // Set directly on the tab, so the refusal can be tested without a file that would open
        // protected.
        tab->isProtected = true;
        CapturedOutput protectedOut(stdout);
        QVERIFY(!m_window->runTestStep("signbox:1|72,72,200,60"));
        QCOMPARE(protectedOut.ownLines(), "NOTE<<This file is in Protected View. Choose Enable editing first.>>\n");
        tab->isProtected = false;

        // A change not saved yet is saved first; the signature covers it.
        QVERIFY(m_window->runTestStep("fillsig:signature|type|Ann Signer|2|200,300"));
        // Makes sure there really is an unsaved change; otherwise the signing below would not show
        // that it saves first.
        QVERIFY(tab->isModified());
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("signbox:1|72,72,200,60"));
        QVERIFY(out.ownLines().contains("NOTE<<Signed as Ann Signer (Signature1)"));
        QVERIFY(!tab->isModified());
        // Had the change been saved after the signing, it would lie behind the signed range and
        // the report could not call the whole file signed.
        QVERIFY(report().contains("   Signed revision: the whole file as it is now.\n"));
    }

    void theSignBarTakesTheEditingBarsPlace()
    {
        QVERIFY(open(formPdf()));
        QToolBar* bar = m_window->signBar;
        QCOMPARE(bar->objectName(), QStringLiteral("SignBar"));
        QVERIFY(bar->isHidden());
        // The Comment bar is shown first, so that its disappearance below is caused by the Sign
        // bar.
        m_window->showCommentBar(true);
        m_window->action("sign.toolbar")->trigger();
        QVERIFY(!bar->isHidden());
        QVERIFY(m_window->commentBar->isHidden());
        // The action's check mark has to follow the bar, also when the bar is hidden by another
        // one or by its own close button.
        QVERIFY(m_window->action("sign.toolbar")->isChecked());
        // One feature bar at a time: the Comment bar takes the Sign bar's place.
        m_window->showCommentBar(true);
        QVERIFY(bar->isHidden());
        QVERIFY(!m_window->action("sign.toolbar")->isChecked());
        m_window->action("sign.toolbar")->trigger();
        QVERIFY(!bar->isHidden());

        m_window->action("sign.certify")->trigger();
        QVERIFY(m_window->certifyNextBox);
        QCOMPARE(m_window->currentTool, int(DocumentView::signBox));
        bar->findChild<QAction*>("SignBarClose")->trigger();
        QVERIFY(bar->isHidden());
        QVERIFY(!m_window->action("sign.toolbar")->isChecked());
        // Closing the bar also puts down the signing tool, so a later drag on the page does not
        // sign.
        QCOMPARE(m_window->currentTool, int(DocumentView::select));
        QVERIFY(m_window->certifyNextBox);

        QStringList ids;
        // Separators become "-", so the comparison covers the grouping as well as the order. The
        // slice leaves out the first entry and takes the ten after it.
        for (QAction* a : bar->actions()) {
            ids.append(a->isSeparator() ? "-" : a->objectName());
        }
        QCOMPARE(ids.mid(1, 10), (QStringList{"tool.select", "tool.hand", "-", "sign.sign", "sign.certify",
                                              "sign.certifyInvisible", "-", "sign.validate", "sign.panel",
                                              "sign.digitalIds"}));

        // On the Home tab there is nothing to certify.
        m_window->findChild<QTabWidget*>("tabs")->setCurrentIndex(0);
        // The action must end quietly without a document: not even a note is printed.
        CapturedOutput out(stdout);
        m_window->action("sign.certifyInvisible")->trigger();
        QCOMPARE(out.ownLines(), QByteArray());
    }

    // Follows a handmade signature through its life: made once, stored as a picture, placed again
    // from the store, and removed with the initials.
    void savedSignaturesArePlacedAndForgotten()
    {
        DocumentTab* tab = open(formPdf());
        QVERIFY(tab);
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("fillsig:signature|draw||1|200,300"));
        const QImage saved(SignatureInk::savedSignaturePath(false));
        QVERIFY(!saved.isNull());
        QVERIFY(saved.height() <= 240);
        QVERIFY(saved.hasAlphaChannel());
        // The strokes are larger than the limit of 240 pixels, so a height of exactly 240 shows
        // that the picture was scaled down and not merely accepted.
        QCOMPARE(saved.height(), 240); // the test strokes are drawn larger

        // Saved: placed again without making one.
        QVERIFY(m_window->runTestStep("fillsig:signature|type||1|100,500"));
        // Initials are stored separately from the signature, hence the other path checked below.
        QVERIFY(m_window->runTestStep("fillsig:initials|type|AE|1|300,600"));
        QVERIFY(QFile::exists(SignatureInk::savedSignaturePath(true)));
        // Three placements give three undo steps, one for each mark on the page.
        QCOMPARE(tab->undoStack->count(), 3);
        const QList<AnnotInfo> marks = m_window->currentView()->annotsOn(0);
        QCOMPARE(marks.size(), 3);
        const QRectF first = marks.at(0).rect;
        // Comparing ten times the height, rounded, checks it to one decimal: 308 stands for 30.8
        // points, whatever noise follows in the floating-point value.
        QCOMPARE(qRound(first.height() * 10), 308);
        // The position in the step, 200,300, is the middle of the mark and not its corner.
        QCOMPARE(first.center().toPoint(), QPoint(200, 300));

        // Removes the stored pictures only by this step; both files must be gone, not just the
        // signature's.
        QVERIFY(m_window->runTestStep("fill.changeSignature"));
        QVERIFY(!QFile::exists(SignatureInk::savedSignaturePath(false)));
        QVERIFY(!QFile::exists(SignatureInk::savedSignaturePath(true)));
        QCOMPARE(out.ownLines(), "NOTE<<Add signature>>\nNOTE<<Add signature>>\nNOTE<<Add initials>>\n"
                                 "NOTE<<Saved signature and initials removed.>>\n");
    }

    void digitalIdSteps()
    {
        CapturedOutput out(stdout);
        // The password has five characters and the least allowed is six, so no ID is made.
        QVERIFY(!m_window->runTestStep("signid:Ann|||12345"));
        // An ID that could not be imported fails the step, as one not made does.
        const MainWindow::StepResult imported = m_window->runStep("importid:" + m_dir.filePath("missing.pfx") + "|pw");
        QCOMPARE(imported.outcome, MainWindow::StepResult::failed);
        QVERIFY2(imported.sentence.startsWith("Import ID failed: "), qPrintable(imported.sentence));
        // Naming a server switches time stamps on and stores the choice together. Switching them
        // off below keeps the server, so it is still there when they are switched on again.
        QVERIFY(m_window->runTestStep("timestamp:digicert"));
        QVERIFY(Prefs::value(Prefs::signatures::timestamp).toBool());
        QVERIFY(m_window->runTestStep("timestamp:off"));
        QVERIFY(!Prefs::value(Prefs::signatures::timestamp).toBool());
        QCOMPARE(Prefs::value(Prefs::signatures::timestampServer).toString(), QStringLiteral("digicert"));
        QVERIFY(m_window->runTestStep("timestamp:https://tsa.example.org"));
        // An address of one's own is stored in two settings: the server becomes "custom" and the
        // address is kept beside it.
        QCOMPARE(Prefs::value(Prefs::signatures::timestampServer).toString(), QStringLiteral("custom"));
        QCOMPARE(Prefs::value(Prefs::signatures::timestampCustomUrl).toString(), QStringLiteral("https://tsa.example.org"));
        // What is no web address is refused, and the settings stay.
        QVERIFY(!m_window->runTestStep("timestamp:timestamp.example.com"));
        // Being a well-formed URL is not enough: only http and https are accepted. The address
        // before this one has no scheme at all.
        QVERIFY(!m_window->runTestStep("timestamp:file:///etc/passwd"));
        QCOMPARE(Prefs::value(Prefs::signatures::timestampCustomUrl).toString(), QStringLiteral("https://tsa.example.org"));
        const QList<QByteArray> lines = out.ownLines().split('\n');
        QCOMPARE(lines.value(0), "NOTE<<Create ID failed: A name and a password of at least 6 characters are needed.>>");
        QVERIFY(lines.value(1).startsWith("NOTE<<Import ID failed: "));
        const QByteArray refused = "NOTE<<A timestamp server's address starts with http:// or https://.>>";
        QCOMPARE(lines.mid(2, 2), QList<QByteArray>({refused, refused}));
    }

    // A stored address that is no web address signs without a time stamp,
    // and the closing note says why.
    void aStoredAddressThatIsNoWebAddressIsNamedWhenSigning()
    {
        addId();
        DocumentTab* tab = open(formPdf());
        QVERIFY(tab);
        // Written straight to the settings, because the timestamp step would refuse this address
        // and it could not get there that way.
        Prefs::setValue(Prefs::signatures::timestamp, true);
        Prefs::setValue(Prefs::signatures::timestampServer, "custom");
        Prefs::setValue(Prefs::signatures::timestampCustomUrl, "timestamp.example.com");
        const QString target = m_dir.filePath("no-timestamp.pdf");
        m_window->testSignAnswer = "last|ann-pass|Approved here|name";
        m_window->nextPath = target;
        CapturedOutput out(stdout);
        m_window->action("sign.sign")->trigger();
        emit m_window->currentView()->rectMarked(DocumentView::signBox, 0, QRectF(72, 72, 200, 60));
        // Switched off before the check, because a failing check leaves the test at once.
        Prefs::setValue(Prefs::signatures::timestamp, false);
        QVERIFY2(out.ownLines().contains("NOTE<<Signed as Ann Signer (Signature1) and saved to " + target.toUtf8() +
                                         ". Signed without a timestamp: \u201ctimestamp.example.com\u201d isn't a "
                                         "web address.>>\n"),
                 out.ownLines().constData());
    }

    void scriptedRunFromOutside()
    {
        const QString input = write(formPdf());
        const QByteArray original = TestFiles::bytes(input);
        const QString target = m_dir.filePath("OUT.pdf");
        const QString never = m_dir.filePath("never.pdf");
        QProcessEnvironment env = ProgramRun::environment(m_dir.filePath("outside"));
        // The folder given to the program's environment has to exist before the process starts.
        QDir(m_dir.path()).mkpath("outside");
        QProcess process;
        process.setProcessEnvironment(env);
        // %1 is filled in for each picture below, giving shot-sign.png, shot-ids.png and
        // shot-maker.png.
        const QString shot = m_dir.filePath("shot-%1.png");
        // After the document and the picture come the steps, run in this order. Each signing needs
        // its answer and its path set beforehand, and the ID made by the first step is the "last"
        // one that the next answer names.
        process.start(BuildTree::program(),
                      {"--screenshot", input, m_dir.filePath("outside.png"),
                       "signid:Lee Writer|Writer Org|lee@example.com|lee-pass1",
                       "signwith:last|lee-pass1|Approved here|name", "nextpath:" + target, "signbox:1|72,72,200,60",
                       "signshot:" + shot.arg("sign") + "|200,60|certify|name", "idshot:" + shot.arg("ids"),
                       "makershot:" + shot.arg("maker") + "|signature|draw|",
                       "signwith:last|wrong|x|name", "nextpath:" + never, "signbox:1|72,72,200,60"});
        QVERIFY(process.waitForFinished(120000));
        const QByteArray out = process.readAllStandardOutput();
        // The signing with the wrong password, last, fails and ends the run.
        QCOMPARE(process.exitCode(), 4);
        // The message ends standard error, so it names the step that failed and nothing is
        // reported after it.
        QVERIFY(process.readAllStandardError().endsWith(
            "step failed: signbox:1|72,72,200,60: Sign failed: The password isn't right.\n"));
        // The folder in front differs from run to run, so only the end of the path is matched.
        QVERIFY2(QRegularExpression("NOTE<<Created digital ID .*/DigitalIDs/Lee Writer\\.pfx>>\n")
                     .match(QString::fromUtf8(out))
                     .hasMatch(),
                 out.constData());
        QVERIFY(out.contains("NOTE<<Signed as Lee Writer (Signature1) and saved to " + target.toUtf8() + ".>>\n"));
        QVERIFY(out.endsWith("NOTE<<Sign failed: The password isn't right.>>\n"));
        // The scripted signing went to its own target, so the input has to be unchanged, and the
        // path set for the failed signing must not exist.
        QCOMPARE(TestFiles::bytes(input), original);
        QVERIFY(!QFile::exists(never));
        for (const char* name : {"sign", "ids", "maker"}) {
            // A QImage is null when its file is missing or cannot be read, so this covers both.
            QCOMPARE(QImage(shot.arg(name)).isNull(), false);
        }

        QCOMPARE(QpdfProgram::check(target), QString());
        QProcess pdfsig;
        pdfsig.start("pdfsig", {target});
        // Optional, as above: qpdf has already checked the structure, and pdfsig adds its verdict
        // on the signature where it can be run.
        if (pdfsig.waitForFinished(30000)) {
            QVERIFY(pdfsig.readAllStandardOutput().contains("Signature Validation: Signature is Valid."));
        }
    }
};

QUORVALE_TEST(SigningFlowTest)
#include "SigningFlowTest.moc"

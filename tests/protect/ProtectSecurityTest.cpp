/*
 * Drives a MainWindow through textual steps and compares exactly what they print, the security
 * bar's text and the state of the undo stack. The shared inputs are made once in a temporary
 * folder: a plain two-page PDF, a password-restricted copy of it and a digital ID whose files are
 * kept in memory. Before each case the ID is written back and a fresh window is made; the
 * certificate-encrypted file is made by the first case that needs it and then reused. In test mode
 * passwords come from the step or from environment variables. Cases that turn test mode off answer
 * real dialogs through ModalAnswers instead, and the cleanup turns it on again.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CertificateEnvelopes.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PasswordSecurityDialog.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "WinCrypto.h"
#include "WindowSteps.h"
#include "program/App.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

// The security commands of the main window, driven as screenshot runs drive
// them (test mode) and, where they ask, as a user does: password and
// certificate security with undo, removal, unlocking, the security report and
// bar, and opening a document encrypted for the user's digital ID.
class ProtectSecurityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // TMPDIR as it was before the run; cleanupTestCase puts it back.
    QByteArray m_oldTmp;
    // Made in init and destroyed in cleanup, so no tab, undo stack or unlocked state passes from
    // one case to the next.
    std::unique_ptr<MainWindow> m_window;
    // Path of the PDF without security. Changes to it are saved under other names, so it stays
    // plain for later cases.
    QString m_plain;
    // A document that forbids everything but page assembly to those without
    // "perm-9", made through the steps and saved once.
    QString m_restricted;
    // The digital ID "Casey" (password "id-pass"): its two files' bytes, put
    // into the data folder of whichever mode a case runs in.
    QByteArray m_idFile;
    QByteArray m_idCertificate;
    // "file:" followed by the path of the .pfx, the same form keepId returns. The certificate lies
    // beside it under the same path with ".cer" added.
    QString m_idReference;

    // Page assembly and screen reader access are missing from the list because this file still
    // allows them. The wording is compared character for character, markup included.
    static constexpr const char* restrictedBar =
        "<b>This document is protected.</b> Its security doesn't allow: printing, copying, changes, comments, "
        "filling in forms.";

    DocumentTab* tab() const { return m_window->currentTab(); }
    // Looked up anew with each call, so it follows whichever window the running case has.
    PdfEngine* engine() const { return m_window->findChild<PdfEngine*>(); }

    // Runs the steps, each of which must succeed, and returns what they printed.
    QByteArray run(const QStringList& steps)
    {
        return windowSteps(*m_window, steps);
    }
    // What a step that can't do its work printed; "done" when it was done.
    QByteArray failing(const QString& step)
    {
        // The capture must exist before the step runs. The condition is evaluated first, so the
        // lines are read only after a failure, and an unexpected success shows up in the
        // comparison as "done".
        CapturedOutput out(stdout);
        return m_window->runTestStep(step) ? QByteArray("done") : out.ownLines();
    }
    // Puts the ID "Casey" into the data folder of the current mode; its
    // reference there.
    QString keepId()
    {
        // The folder depends on the mode, so a case that turns test mode off has to call this
        // again before the ID can be found there.
        const QString path = WinCrypto::digitalIdsFolder() + QStringLiteral("/Casey.pfx");
        QFile pfx(path);
        QFile cer(path + QStringLiteral(".cer"));
        // WriteOnly cuts an existing file to nothing, so repeated calls simply rewrite the ID. The
        // size checks catch short writes, and any failure gives an empty string, which callers
        // test for. Both files are flushed and closed when the objects go out of scope on return.
        if (!pfx.open(QIODevice::WriteOnly) || pfx.write(m_idFile) != m_idFile.size() ||
            !cer.open(QIODevice::WriteOnly) || cer.write(m_idCertificate) != m_idCertificate.size()) {
            return {};
        }
        return QStringLiteral("file:") + path;
    }
    // A file encrypted for Casey, whose envelope allows low-resolution
    // printing, form filling and screen readers.
    QString certificateFile()
    {
        const QString target = m_dir.filePath(QStringLiteral("for-casey.pdf"));
        // The file stays in m_dir for the whole run, so whichever case asks first makes it and the
        // order of the cases doesn't matter.
        if (QFile::exists(target)) {
            return target;
        }
        // Taken from the current mode's folder, so the ID must already be there. init sees to that
        // for test mode; a case that leaves test mode calls this function first.
        const QString certificate = WinCrypto::digitalIdsFolder() + QStringLiteral("/Casey.pfx.cer");
        if (!m_window->openFile(m_plain)) {
            return {};
        }
        // With 1|2|0 the saved file later reports low-resolution printing, form filling and
        // signing, and no copying. Closing the tab at the end keeps the document used for making
        // the file out of the case that follows.
        const QByteArray out =
            run({QStringLiteral("protect.certificate:%1|1|2|0").arg(certificate), "saveas:" + target, "closetab"});
        // Only the start is compared, so output of the later steps doesn't matter. The warning
        // shows what was printed, as the caller sees nothing but an empty path.
        if (!out.startsWith("RECIPIENTS<<1>>\nNOTE<<Certificate security applied>>\n")) {
            qWarning("%s", out.constData());
            return {};
        }
        return target;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        // Both variables are set before any ID or window is made, so that code which takes its
        // folders from them works inside m_dir, which is deleted with the test object.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        qputenv("LOCALAPPDATA", QFile::encodeName(m_dir.filePath("appdata")));
        App::setTestMode(true);
        CertificateEnvelopes::install();
        m_plain = TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::pages(2));

        QString error;
        QVERIFY2(WinCrypto::createDigitalId("Casey", {}, {}, "id-pass", &m_idReference, &error), qPrintable(error));
        // mid(5) drops the "file:" prefix and leaves the plain path.
        QFile pfx(m_idReference.mid(5));
        QFile cer(m_idReference.mid(5) + ".cer");
        QVERIFY(pfx.open(QIODevice::ReadOnly) && cer.open(QIODevice::ReadOnly));
        m_idFile = pfx.readAll();
        m_idCertificate = cer.readAll();

        m_restricted = m_dir.filePath("restricted.pdf");
        // A window of its own, because QtTest runs initTestCase before the first init and m_window
        // is still null here.
        MainWindow window;
        QVERIFY(window.openFile(m_plain));
        // The first field, the open password, is empty: anyone can open the result, but without
        // "perm-9" only under its restrictions.
        QVERIFY(window.runTestStep("protect.password:|perm-9|0|1|0|0"));
        QVERIFY(window.runTestStep("saveas:" + m_restricted));
        QVERIFY(QFile::exists(m_restricted));
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
        qunsetenv("LOCALAPPDATA");
    }
    void init()
    {
        // The mode comes first because it decides which folder keepId writes to.
        App::setTestMode(true);
        QVERIFY(!keepId().isEmpty());
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        // QtTest runs cleanup after a failed case too, so a case that stopped while test mode was
        // off doesn't leave it off for the window's destruction or for the next case.
        App::setTestMode(true);
        m_window.reset();
        // Removed so that a password set by one case can't answer for another.
        qunsetenv("QUORVALE_TEST_PERMISSIONS_PASSWORD");
        qunsetenv("QUORVALE_TEST_ID_PASSWORD");
    }

    void plainFileHasNoSecurity()
    {
        QVERIFY(m_window->openFile(m_plain));
        // Without security the report shows full rights. Removing security that isn't there counts
        // as a step that succeeded, since run needs every step to succeed; it only prints a note
        // and puts nothing on the undo stack.
        QCOMPARE(run({"protect.info", "protect.properties", "protect.remove", "securitybar"}),
                 QByteArray("SECURITY<<encrypted=0|cert=0|method=|owner=1|open=0|print=2|changes=4|copy=1|access=1|"
                            "recipients=0|perms=ffffffff>>\n"
                            "SECURITYPROPS<<Security method: No security>>\n"
                            "NOTE<<This document has no security.>>\n"
                            "SECURITYBAR<<>>\n"));
        QCOMPARE(tab()->undoStack->count(), 0);
    }

    void restrictedFileShowsItsBarAndUnlocks()
    {
        QVERIFY(m_window->openFile(m_restricted));
        QCOMPARE(tab()->securityBarText(), QString::fromLatin1(restrictedBar));
        QVERIFY(tab()->findChild<QPushButton*>("unlockButton"));
        // trytool succeeds as a step even when the tool is refused. The refusal appears as the
        // note and as redact=0.
        QCOMPARE(run({"protect.properties", "trytool:redact"}),
                 QByteArray("SECURITYPROPS<<Security method: Password security | Encryption: AES-256 | Document open "
                            "password: No | Permissions password: Yes |  | For people without the permissions "
                            "password: | Printing: Not allowed | Changes allowed: Inserting, deleting and rotating "
                            "pages | Copying text, images and other content: Not allowed | Text access for screen "
                            "readers: Allowed |  | You opened it with restrictions.>>\n"
                            "NOTE<<This document's security doesn't allow changing it. Choose Protect a PDF > Enter "
                            "permissions password to unlock it.>>\n"
                            "ALLOWED<<redact=0>>\n"));

        qputenv("QUORVALE_TEST_PERMISSIONS_PASSWORD", "perm-8");
        // A wrong password changes nothing: the step gives the sentence, and the bar compared next
        // still lists every restriction.
        QCOMPARE(m_window->runStep("protect.unlock").sentence, QStringLiteral("That isn't the permissions password."));
        QCOMPARE(run({"securitybar"}), QByteArray("SECURITYBAR<<") + restrictedBar + ">>\n");
        qputenv("QUORVALE_TEST_PERMISSIONS_PASSWORD", "perm-9");
        // The bar is gone before the note is shown.
        QCOMPARE(run({"protect.unlock"}),
                 QByteArray("NOTE<<Unlocked: every action is allowed until you close the document.>>\n"));
        QVERIFY(tab()->securityBarText().isEmpty());
        QCOMPARE(run({"securitybar", "trytool:redact"}), QByteArray("SECURITYBAR<<>>\nALLOWED<<redact=1>>\n"));
        // Unlocking changes the rights of this session, not the document, so there is nothing to
        // undo or to save.
        QCOMPARE(tab()->undoStack->count(), 0);
        QVERIFY(!tab()->isModified());

        // Closing gives the restrictions back.
        QVERIFY(m_window->runTestStep("reopen"));
        QCOMPARE(tab()->securityBarText(), QString::fromLatin1(restrictedBar));
    }

    void removingAndUndoingGiveTheSecurityBack()
    {
        QVERIFY(m_window->openFile(m_restricted));
        // The text after the colon is the password. A failed removal must leave no command behind,
        // or undo would offer a change that never happened.
        QCOMPARE(failing("protect.remove:wrong"),
                 QByteArray("NOTE<<Security removed didn't work: Removing this document's security needs its "
                            "permissions password.>>\n"));
        QCOMPARE(tab()->undoStack->count(), 0);

        QCOMPARE(run({"protect.remove:perm-9"}), QByteArray("NOTE<<Security removed>>\n"));
        // QTRY_VERIFY keeps the event loop running while it waits, so the bar may be updated after
        // the step has returned.
        QTRY_VERIFY(tab()->securityBarText().isEmpty());
        QVERIFY(run({"protect.info"}).startsWith("SECURITY<<encrypted=0|"));

        QVERIFY(m_window->runTestStep("edit.undo"));
        QTRY_COMPARE(tab()->securityBarText(), QString::fromLatin1(restrictedBar));
        // owner=0 shows that undo brings back the restricted rights too, although the permissions
        // password was given for the removal.
        QVERIFY(run({"protect.info"}).startsWith("SECURITY<<encrypted=1|cert=0|method=AES-256|owner=0|"));

        // Redo is given no password and still removes the security.
        QVERIFY(m_window->runTestStep("edit.redo"));
        QTRY_VERIFY(tab()->securityBarText().isEmpty());
        QVERIFY(run({"protect.info"}).startsWith("SECURITY<<encrypted=0|"));
    }

    void securityCommandsGiveTheirSnapshotBack()
    {
        QVERIFY(m_window->openFile(m_plain));
        // The id is read once and stays valid through applying, removing and undoing, so the
        // snapshot counts below all concern the same document.
        const int docId = tab()->doc.docId;
        QCOMPARE(failing("protect.password:same|same"),
                 QByteArray("NOTE<<Password security applied didn't work: The two passwords must be different.>>\n"));
        // A refused command must not keep a snapshot, as no undo command exists that could release
        // it.
        QCOMPARE(engine()->snapshotCount(docId), 0);

        // From here each successful command holds one snapshot: one after applying, two after
        // removing.
        QVERIFY(m_window->runTestStep("protect.password:open|owner"));
        QCOMPARE(engine()->snapshotCount(docId), 1);
        QVERIFY(m_window->runTestStep("protect.remove:owner"));
        QCOMPARE(engine()->snapshotCount(docId), 2);
        // Undone, the removal used its snapshot up; cleared, the stack gives
        // every other one back.
        QVERIFY(m_window->runTestStep("edit.undo"));
        QCOMPARE(engine()->snapshotCount(docId), 1);
        // QUndoStack::clear deletes the commands without undoing them, so the last snapshot has to
        // be released when its command is destroyed.
        tab()->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId), 0);
    }

    void documentEncryptedForMyIdOpensWithItsPassword()
    {
        const QString path = certificateFile();
        QVERIFY(!path.isEmpty());

        // In test mode the ID's password is read from this variable instead of being asked for.
        qputenv("QUORVALE_TEST_ID_PASSWORD", "id-pass");
        QVERIFY(m_window->openFile(path));
        // Three of the five possible refusals are named; printing and filling in forms are left
        // out because the envelope allows them, printing at low resolution.
        QCOMPARE(tab()->securityBarText(),
                 QStringLiteral("<b>This document is encrypted with certificates.</b> Opened with your digital ID "
                                "Casey. Its security doesn't allow: copying, changes, comments."));
        // There is no unlock button here, unlike in the file restricted by a permissions password.
        QVERIFY(!tab()->findChild<QPushButton*>("unlockButton"));
        QCOMPARE(run({"protect.properties"}),
                 QByteArray("SECURITYPROPS<<Security method: Certificate security | Encryption: AES-256 | "
                            "Recipients: 1 envelope | Opened with your digital ID: Casey |  | For people without "
                            "the permissions password: | Printing: Low resolution (150 dpi) | Changes allowed: "
                            "Filling in form fields and signing | Copying text, images and other content: Not "
                            "allowed | Text access for screen readers: Allowed |  | You opened it with "
                            "restrictions.>>\n"));
        // The permissions include signing, as the properties above say, yet the tool is refused
        // for a different reason: the document is encrypted with certificates.
        QCOMPARE(run({"trytool:sign"}),
                 QByteArray("NOTE<<Signing a certificate-encrypted document isn't supported yet.>>\n"
                            "ALLOWED<<sign=0>>\n"));
        // The engine's own refusal reaches the note unchanged.
        QCOMPARE(failing("protect.password:a|b"),
                 QByteArray("NOTE<<Password security applied didn't work: Your certificate doesn't allow changing "
                            "this document's security.>>\n"));
    }

    void wrongIdPasswordFailsAfterOneTry()
    {
        const QString path = certificateFile();
        QVERIFY(!path.isEmpty());
        qputenv("QUORVALE_TEST_ID_PASSWORD", "not-it");
        CapturedOutput err(stderr);
        QVERIFY(!m_window->openFile(path));
        // The whole of stderr is compared, so a second attempt that printed its own message would
        // fail here. With test mode off the same mistake is asked about again, as
        // digitalIdPromptTriesThreeTimes shows.
        QCOMPARE(err.text(), "couldn't open " + QFile::encodeName(path) +
                                 ": The digital ID's password wasn't right.\n");
    }

    void myIdEntryAddsEveryIdFile()
    {
        QVERIFY(m_window->openFile(m_plain));
        // Empty entries are dropped.
        const QByteArray out = run({"protect.certificate:myid;;", "protect.info"});
        QVERIFY2(out.startsWith("RECIPIENTS<<1>>\nNOTE<<Certificate security applied>>\n"
                                "SECURITY<<encrypted=1|cert=1|method=AES-256|owner=1|open=0|print=2|changes=4|copy=1|"
                                "access=1|recipients=1|perms="),
                 out.constData());
    }

    void noRecipientsIsTheEnginesRefusal()
    {
        QVERIFY(m_window->openFile(m_plain));
        // Both sides of the semicolon are empty and dropped, so the engine is asked with zero
        // recipients and its sentence ends up in the note.
        QCOMPARE(failing("protect.certificate:;"),
                 QByteArray("RECIPIENTS<<0>>\nNOTE<<Certificate security applied didn't work: Add at least one "
                            "recipient.>>\n"));
        // A file that holds no certificate is refused before the engine is
        // asked, as the dialog refuses it.
        const MainWindow::StepResult refused = m_window->runStep("protect.certificate:" + m_plain);
        QCOMPARE(refused.outcome, MainWindow::StepResult::failed);
        QVERIFY2(!refused.sentence.isEmpty(), qPrintable(refused.sentence));
    }

    void dialogPicturesAreWritten()
    {
        for (const QString& kind : {QStringLiteral("password"), QStringLiteral("certificate")}) {
            const QString picture = m_dir.filePath(kind + ".png");
            QVERIFY(m_window->runTestStep(QStringLiteral("protectshot:%1|%2").arg(kind, picture)));
            // QImage is null when the file is missing or can't be decoded, so this covers both.
            QVERIFY(!QImage(picture).isNull());
        }
        // An unknown kind makes the step fail and must leave no file. The last check makes sure
        // that the dialogs made for the pictures don't stay behind as children of the window.
        QVERIFY(!m_window->runTestStep("protectshot:sketch|" + m_dir.filePath("sketch.png")));
        QVERIFY(!QFile::exists(m_dir.filePath("sketch.png")));
        QVERIFY(m_window->findChildren<QDialog*>().isEmpty());
    }

    void stepsAreTakenOnlyWhole_data()
    {
        QTest::addColumn<bool>("withTab");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("handled");
        // Without a document these steps are not handled, while the four from "removal without a
        // document" on are. "protect.remove" is in both groups: with a password it needs a
        // document, bare it doesn't.
        QTest::newRow("info without a document") << false << "protect.info" << false;
        QTest::newRow("bar without a document") << false << "securitybar" << false;
        QTest::newRow("password without a document") << false << "protect.password:a|b" << false;
        QTest::newRow("certificate without a document") << false << "protect.certificate:myid" << false;
        QTest::newRow("removal with a password, without a document") << false << "protect.remove:pw" << false;
        QTest::newRow("removal without a document") << false << "protect.remove" << true;
        QTest::newRow("unlock without a document") << false << "protect.unlock" << true;
        QTest::newRow("properties without a document") << false << "protect.properties" << true;
        QTest::newRow("gate without a document") << false << "trytool:redact" << true;
        // Names must match whole and in the same case, so these are left alone even with a
        // document open.
        QTest::newRow("a longer word") << true << "protect.removed" << false;
        QTest::newRow("a bare word with more") << true << "securitybar:1" << false;
        QTest::newRow("another case") << true << "Protect.info" << false;
    }
    void stepsAreTakenOnlyWhole()
    {
        QFETCH(bool, withTab);
        QFETCH(QString, step);
        if (withTab) {
            QVERIFY(m_window->openFile(m_plain));
        }
        CapturedOutput out(stdout);
        // Starts as true in the rows without a document, so those that expect false pass only if
        // the call itself writes false.
        bool handled = !withTab;
        m_window->runProtectTestStep(step, &handled);
        QTEST(handled, "handled");
        const QByteArray printed = out.text();
        // With no document there is no security to refuse the tool, so it reports 1. Every other
        // row must print nothing, handled or not.
        if (step == QLatin1String("trytool:redact")) {
            QCOMPARE(printed, QByteArray("ALLOWED<<redact=1>>\n"));
        } else {
            QCOMPARE(printed, QByteArray());
        }
    }

    void removalAsksAsTheSecurityRequires()
    {
        QVERIFY(m_window->openFile(m_plain));
        // Whoever applied the password still has the owner's rights, so the removal below asks
        // only Yes or No. In a file opened with restrictions it asks for the password.
        QVERIFY(m_window->runTestStep("protect.password:|owner"));
        App::setTestMode(false);
        {
            ModalAnswers modal({ModalAnswers::press("No")});
            m_window->removeSecurityUi();
            QCOMPARE(modal.seen,
                     QStringList{"Remove security|Remove the security from this document? Save it to keep the change."});
            // The one command is the password security from above; "No" adds none.
            QCOMPARE(tab()->undoStack->count(), 1);
        }
        {
            ModalAnswers modal({ModalAnswers::press("Yes")});
            m_window->removeSecurityUi();
            QCOMPARE(tab()->undoStack->count(), 2);
            QCOMPARE(tab()->undoStack->text(1), QStringLiteral("Security removed (save to keep it)"));
        }
        // Marks the changed document as saved, so nothing unsaved is left when the window is
        // destroyed.
        tab()->undoStack->setClean();
    }

    void restrictedRemovalAsksForThePermissionsPassword()
    {
        App::setTestMode(false);
        // The answers are used in order: an empty password, OK on the message that it failed,
        // cancel at the second prompt, and the right password at the third.
        ModalAnswers modal({ModalAnswers::type(""), ModalAnswers::press("OK"), ModalAnswers::cancel(),
                            ModalAnswers::type("perm-9")});
        QVERIFY(m_window->openFile(m_restricted));
        m_window->removeSecurityUi(); // an empty password goes on, and fails
        m_window->removeSecurityUi(); // cancelled
        // Neither the failed attempt nor the cancelled one leaves a command on the stack.
        QCOMPARE(tab()->undoStack->count(), 0);
        m_window->removeSecurityUi();
        const QString prompt = "Remove security|Enter the document's permissions password:";
        QCOMPARE(modal.seen, (QStringList{prompt,
                                          "Quorvale|Security removed (save to keep it) didn't work: Removing this "
                                          "document's security needs its permissions password.",
                                          prompt, prompt}));
        QCOMPARE(tab()->undoStack->count(), 1);
        QTRY_VERIFY(tab()->securityBarText().isEmpty());
        // The document changed: closing would ask to save.
        QVERIFY(tab()->isModified());
        tab()->undoStack->setClean();
    }

    void digitalIdPromptTriesThreeTimes()
    {
        const QString path = certificateFile();
        QVERIFY(!path.isEmpty());
        App::setTestMode(false);
        // Turning test mode off changed the data folder, so the ID is written again there. The
        // encrypted file above was made before the switch, with the certificate in test mode's
        // folder.
        QVERIFY(!keepId().isEmpty());
        const QString prompt = "Certificate security|for-casey.pdf was encrypted for your digital ID \"Casey\". "
                               "Enter the ID's password:";
        {
            ModalAnswers modal({ModalAnswers::type("a"), ModalAnswers::type("b"), ModalAnswers::type("c")});
            // A failed opening gives docId 0 and a sentence in error. Three answers are used up,
            // and no fourth prompt appears.
            const DocInfo info = m_window->openWithDigitalId(path);
            QCOMPARE(info.docId, 0);
            QCOMPARE(info.error, QStringLiteral("The digital ID's password wasn't right."));
            // After a wrong password the prompt says so.
            const QString again = "Certificate security|The password isn't right.\nfor-casey.pdf was encrypted for "
                                  "your digital ID \"Casey\". Enter the ID's password:";
            QCOMPARE(modal.seen, (QStringList{prompt, again, again}));
        }
        {
            ModalAnswers modal({ModalAnswers::type("a"), ModalAnswers::cancel()});
            // Cancelling after a wrong password ends the attempts at once, with its own sentence
            // rather than the one about the password.
            QCOMPARE(m_window->openWithDigitalId(path).error, QStringLiteral("Opening was canceled."));
        }
        {
            ModalAnswers modal({ModalAnswers::type("id-pass")});
            const DocInfo info = m_window->openWithDigitalId(path);
            QVERIFY2(info.docId != 0, qPrintable(info.error));
            // The call handed over the document's id directly, so the test closes it in the engine
            // itself.
            engine()->close(info.docId);
        }
    }

    void passwordDialogAppliesItsChoice()
    {
        QVERIFY(m_window->openFile(m_plain));
        App::setTestMode(false);
        // The function runs on the dialog while it is open, so it must be in place before the
        // action is triggered. It stands in for the user and accepts the dialog, which lets
        // trigger() return.
        ModalAnswers modal({[](QWidget* window) {
            auto* dialog = qobject_cast<PasswordSecurityDialog*>(window);
            QVERIFY(dialog);
            dialog->findChild<QCheckBox*>("restrictPermissions")->setChecked(true);
            dialog->findChild<QLineEdit*>("permissionsPassword")->setText("owner");
            dialog->findChild<QLineEdit*>("permissionsPasswordConfirm")->setText("owner");
            dialog->accept();
        }});
        m_window->action("protect.password")->trigger();
        QCOMPARE(modal.seen, QStringList{"Password Security - Settings"});
        QCOMPARE(tab()->undoStack->text(0), QStringLiteral("Password security applied (save to keep it)"));
        const Security::Info info = engine()->securityInfo(tab()->doc.docId);
        // Only a permissions password was set: the document is encrypted but opens without a
        // password, and whoever set it keeps the owner's rights.
        QVERIFY(info.encrypted && !info.openPassword && info.ownerRights);
        tab()->undoStack->setClean();
    }
};

QUORVALE_TEST(ProtectSecurityTest)
#include "ProtectSecurityTest.moc"

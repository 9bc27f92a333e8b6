/*
 * Builds SignDialog directly, without a main window, and checks which digital ID it offers, what
 * it remembers and what it says about the look and the timestamp. Digital IDs are made on the spot
 * and imported into the program's own folder; init() empties that folder and puts the signature
 * settings back to their defaults. The dialog is compared right after it is built, so tests store
 * settings and import IDs first. Widgets are found by object name, and message boxes are answered
 * by a ModalAnswers set up beforehand.
 */
#include "TestRegistry.h"

#include "ModalAnswers.h"
#include "Prefs.h"
#include "SignDialog.h"
#include "TestCertificates.h"
#include "TestModeScope.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class SignDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;

    // A digital ID of commonName kept by the program; its reference.
    QString addId(const QString& commonName, const QString& email)
    {
        TestCertificates::Options options;
        options.email = email;
        const TestCertificates::IssuedPtr id = TestCertificates::make(commonName, nullptr, options);
        const QString source = TestCertificates::writeId(m_dir.filePath(commonName + ".p12"), *id, "pw");
        QString reference;
        QString error;
        // The import takes a plain path, so the five characters in front of it are cut off. When
        // either step fails, the reference stays empty, and callers can tell by that.
        if (source.isEmpty() || !WinCrypto::importDigitalId(source.mid(5), "pw", &reference, &error)) {
            qWarning() << error;
        }
        return reference;
    }

    // Null when the dialog has no such box; certifyingOffersTheAllowedChanges relies on that to
    // tell the two kinds of dialog apart.
    static QComboBox* combo(const SignDialog& dialog, const char* name)
    {
        return dialog.findChild<QComboBox*>(QLatin1String(name));
    }

private slots:
    void init()
    {
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        // Goes through all keys by prefix, so a signature setting added later is reset too.
        // Otherwise the choices stored by an accepted dialog would show up in the next test.
        for (const Prefs::Key* key : Prefs::allKeys()) {
            if (QByteArray(key->key).startsWith("signatures/")) {
                Prefs::setValue(*key, key->defaultValue);
            }
        }
        // IDs left by an earlier test would change the lists: the tests count exactly one place
        // holder or two IDs.
        QDir(WinCrypto::digitalIdsFolder()).removeRecursively();
    }
    void cleanup() { m_testMode.reset(); }

    void withoutAnIdNothingCanBeSigned()
    {
        SignDialog dialog(QSizeF(200, 60), false);
        QComboBox* ids = combo(dialog, "SignId");
        // The single entry is a hint and not an ID, so the password field is hidden and the
        // signer's name is empty.
        QCOMPARE(ids->count(), 1);
        QCOMPARE(ids->currentText(), QString::fromUtf8("(no digital ID yet: create one with Digital IDs\u2026)"));
        QVERIFY(dialog.findChild<QLineEdit*>("SignPassword")->isHidden());
        QCOMPARE(dialog.signerName(), QString());
        QCOMPARE(dialog.detailLines(QDateTime::currentDateTime()).value(0), QStringLiteral("Digitally signed by (name)"));

        // Has to exist before tryAccept(), which shows a modal message and returns only after it
        // was answered.
        ModalAnswers answers({ModalAnswers::press("OK")});
        dialog.tryAccept();
        QCOMPARE(answers.seen, QStringList{QString::fromUtf8(
                                   "Sign with a certificate|Choose a digital ID first, or create one with Digital IDs\u2026")});
        // A dialog that was never closed has this result too: the refused attempt must not have
        // accepted it, nor stored an ID as the last one used.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(Prefs::value(Prefs::signatures::lastDigitalId).toString(), QString());
    }

    void theRememberedIdIsChosen_data()
    {
        QTest::addColumn<QString>("remembered"); // {zoe}: Zoe's reference
        QTest::addColumn<QString>("chosen");     // the combo's text; empty: none
        QTest::newRow("as stored") << "{zoe}" << QString::fromUtf8("Zoe <zoe@example.org> \u00b7 self-signed");
        // References are compared with case. A path or thumbprint that differs only in case counts
        // as another ID, so nothing is chosen.
        QTest::newRow("its path in another case") << "{ZOE}" << QString();
        QTest::newRow("an ID removed since") << "file:/nowhere/Gone.pfx" << QString();
        QTest::newRow("a thumbprint in another case") << "store:ABCDEF0123" << QString();
        // Only when nothing was remembered does the first ID in the list stand in. A remembered
        // one that is missing leaves the choice empty.
        QTest::newRow("none remembered") << "" << QString::fromUtf8("Ann \u00b7 self-signed");
    }
    void theRememberedIdIsChosen()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, chosen);
        const QString ann = addId("Ann", "");
        const QString zoe = addId("Zoe", "zoe@example.org");
        QVERIFY(!ann.isEmpty() && !zoe.isEmpty());
        // QString::replace minds case by default, so the first call leaves {ZOE} for the second.
        // That one puts only the path in upper case and keeps "file:" as it is.
        remembered.replace("{zoe}", zoe).replace("{ZOE}", "file:" + zoe.mid(5).toUpper());
        Prefs::setValue(Prefs::signatures::lastDigitalId, remembered);
        SignDialog dialog(QSizeF(200, 60), false);
        QComboBox* ids = combo(dialog, "SignId");
        QCOMPARE(ids->count(), 2);
        QCOMPARE(ids->itemText(0), QString::fromUtf8("Ann \u00b7 self-signed"));
        QCOMPARE(ids->currentText(), chosen);
        // Another ID never stands in for the one asked for.
        QCOMPARE(dialog.digitalId().isEmpty(), chosen.isEmpty());
        QCOMPARE(dialog.signerName().isEmpty(), chosen.isEmpty());
        // With no ID chosen there is nothing to unlock, so the password field stays hidden.
        QCOMPARE(dialog.findChild<QLineEdit*>("SignPassword")->isHidden(), chosen.isEmpty());

        // Test answers write nothing; "last" stands for the remembered ID.
        dialog.setTestAnswers(ann, "pw", "  ", "none");
        QCOMPARE(dialog.digitalId(), ann);
        QCOMPARE(dialog.password(), QStringLiteral("pw"));
        // A reason of blanks only is trimmed to nothing.
        QCOMPARE(dialog.reason(), QString());
        // The answers chose the look "none", yet the setting still has its default: only accepting
        // the dialog stores choices.
        QCOMPARE(Prefs::value(Prefs::signatures::look).toString(), QStringLiteral("name"));
    }

    void idsWhoseNamesDifferOnlyInCaseAreTwo()
    {
        // Each ID is imported before the next is written, so it does no harm if a file system that
        // ignores case gives both the same .p12 file. The kept copies must stay apart, as the
        // differing references show.
        const QString lower = addId("ann lee", "");
        const QString upper = addId("Ann Lee", "");
        QVERIFY(!lower.isEmpty() && !upper.isEmpty() && lower != upper);
        // Both are tried in turn, so a dialog that just took the first match without regard to
        // case would fail for one of them.
        for (const QString& remembered : {upper, lower}) {
            Prefs::setValue(Prefs::signatures::lastDigitalId, remembered);
            SignDialog dialog(QSizeF(200, 60), false);
            QCOMPARE(combo(dialog, "SignId")->count(), 2);
            QCOMPARE(dialog.digitalId(), remembered);
            QCOMPARE(dialog.signerName(), remembered == upper ? QStringLiteral("Ann Lee") : QStringLiteral("ann lee"));
        }
    }

    void acceptingRemembersTheChoices()
    {
        const QString ann = addId("Ann", "");
        SignDialog dialog(QSizeF(200, 60), false);
        dialog.setTestAnswers(ann, "pw", " Approved ", "signature");
        dialog.findChild<QLineEdit*>("SignLocation")->setText(" Here ");
        dialog.tryAccept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The spaces typed around the reason and the location are gone in what is stored.
        QCOMPARE(Prefs::value(Prefs::signatures::reason).toString(), QStringLiteral("Approved"));
        QCOMPARE(Prefs::value(Prefs::signatures::location).toString(), QStringLiteral("Here"));
        QCOMPARE(Prefs::value(Prefs::signatures::look).toString(), QStringLiteral("signature"));
        QCOMPARE(Prefs::value(Prefs::signatures::lastDigitalId).toString(), ann);
        const QStringList lines = dialog.detailLines(QDateTime::currentDateTime());
        QCOMPARE(lines.value(0), QStringLiteral("Digitally signed by Ann"));
        // Starts at the third line: the first was compared above, and the second is left out of
        // the comparison.
        QCOMPARE(lines.mid(2), (QStringList{"Reason: Approved", "Location: Here"}));
        // No saved signature: the name stands in, and the preview says so.
        QVERIFY(dialog.lookPicture().isNull());
        QVERIFY(dialog.findChild<QLabel*>("SignPreview")->toolTip().startsWith("No Fill & Sign signature saved"));
    }

    void certifyingOffersTheAllowedChanges_data()
    {
        QTest::addColumn<bool>("certify");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("p");
        // 0 stands for a plain signature, which sets no limit on later changes. Certifying starts
        // out at 2.
        QTest::newRow("signing") << false << "Sign with a certificate" << 0;
        QTest::newRow("certifying") << true << "Certify document" << 2;
    }
    void certifyingOffersTheAllowedChanges()
    {
        QFETCH(bool, certify);
        SignDialog dialog(QSizeF(200, 60), certify);
        QTEST(dialog.windowTitle(), "title");
        QTEST(dialog.docMdpP(), "p");
        QComboBox* changes = combo(dialog, "SignChanges");
        QCOMPARE(changes != nullptr, certify);
        if (changes) {
            QCOMPARE(changes->currentText(), QStringLiteral("Filling in forms and signing"));
            // The entries run in the order of P, one behind it: index 1 is the preset 2, index 2
            // gives 3.
            changes->setCurrentIndex(2);
            QCOMPARE(dialog.docMdpP(), 3);
        }
    }

    void invisibleSignaturesHaveNoLook()
    {
        // A stored look that the box doesn't know must fall back to "name" instead of leaving the
        // box without a choice.
        Prefs::setValue(Prefs::signatures::look, "bogus");
        // A default QSizeF is not a valid size (-1 by -1) and here means that the signature has no
        // box on the page.
        SignDialog dialog(QSizeF(), true);
        QVERIFY(!combo(dialog, "SignLook")->isEnabled());
        QCOMPARE(combo(dialog, "SignLook")->currentData().toString(), QStringLiteral("name"));
        QVERIFY(dialog.findChild<QLabel*>("SignPreview")->isHidden());
        QCOMPARE(dialog.findChild<QLabel*>("SignPreviewLabel")->text(),
                 QStringLiteral("An invisible signature (no box on the page)."));
        QVERIFY(dialog.appearance(QDateTime::currentDateTime()).isNull());
    }

    void theTimestampNoteFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("note");
        const QString none = "No timestamp: the signing time will be your computer's clock. (Timestamps can be "
                             "turned on in Preferences > Signatures.)";
        QTest::newRow("off") << false << "digicert" << "" << none;
        // The address is empty here and doesn't matter: it belongs to the "custom" server only.
        QTest::newRow("on") << true << "digicert" << ""
                            << "A timestamp will be added from DigiCert. Only a hash of the signature is sent to it.";
        QTest::newRow("another server") << true << "custom" << "https://tsa.example.org"
                                        << "A timestamp will be added from tsa.example.org. Only a hash of the "
                                           "signature is sent to it.";
        QTest::newRow("another server stored without a scheme")
            << true << "custom" << "timestamp.example.com"
            << "No timestamp: \u201ctimestamp.example.com\u201d isn't a web address. Correct the server address in "
               "Preferences > Signatures.";
        // Having a scheme isn't enough: a file address is refused just like one without a scheme,
        // and the note quotes it as stored.
        QTest::newRow("a file stored as the server")
            << true << "custom" << "file:///etc/passwd"
            << "No timestamp: \u201cfile:///etc/passwd\u201d isn't a web address. Correct the server address in "
               "Preferences > Signatures.";
        // With timestamps off the address isn't used, so the note doesn't complain about it.
        QTest::newRow("a bad address while time stamps are off") << false << "custom" << "file:///etc/passwd"
                                                                 << none;
    }
    void theTimestampNoteFollowsTheSettings()
    {
        QFETCH(bool, on);
        QFETCH(QString, server);
        QFETCH(QString, address);
        // Stored before the dialog is built, since its note is compared without any further
        // action.
        Prefs::setValue(Prefs::signatures::timestamp, on);
        Prefs::setValue(Prefs::signatures::timestampServer, server);
        Prefs::setValue(Prefs::signatures::timestampCustomUrl, address);
        SignDialog dialog(QSizeF(200, 60), false);
        QTEST(dialog.findChild<QLabel*>("SignTimestampNote")->text(), "note");
    }
};

QUORVALE_TEST(SignDialogTest)
#include "SignDialogTest.moc"

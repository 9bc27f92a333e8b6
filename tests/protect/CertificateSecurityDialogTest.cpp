/*
 * Drives the certificate security dialog and pickCertificate with no person at the screen, then
 * compares the recipient tree, the warning and the OK button with the dialog's own recipients and
 * isMine lists. Certificates go in as DER bytes, either straight through addRecipient or in bundle
 * files written to a temporary directory. A call that opens a modal window blocks until it is
 * answered, so the tests create a ModalAnswers object first; it gives the planned answer and
 * records in seen what was asked. The folder of digital IDs is shared by the tests: keepAsMyId
 * puts IDs there and cleanup removes the folder after each test.
 */
#include "TestRegistry.h"

#include "CertificateSecurityDialog.h"
#include "ModalAnswers.h"
#include "PermissionsDialog.h"
#include "TestEnvelopes.h"
#include "TestModeScope.h"
#include "WinCrypto.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

// The recipients of certificate security: adding from the three sources,
// one row per certificate, the user's own IDs, permissions and removal; the
// certificate chooser.
class CertificateSecurityDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Empty until initTestCase has checked m_dir, which the scope is built on. It is declared
    // after m_dir, so it also goes before the directory does.
    std::optional<TestModeScope> m_testMode;

    // The widgets are looked up by object name and used without a null check, so renaming one in
    // the dialog crashes these tests instead of failing them.
    static QTreeWidget* list(CertificateSecurityDialog& dialog)
    {
        return dialog.findChild<QTreeWidget*>(QStringLiteral("recipientList"));
    }
    static QString warning(CertificateSecurityDialog& dialog)
    {
        return dialog.findChild<QLabel*>(QStringLiteral("recipientWarning"))->text();
    }
    // Looked up by type alone, which is clear only while the dialog holds a single button box.
    static bool okEnabled(CertificateSecurityDialog& dialog)
    {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }
    // Column of every row.
    static QStringList column(CertificateSecurityDialog& dialog, int index)
    {
        QStringList texts;
        QTreeWidget* rows = list(dialog);
        // Rows are read from top to bottom, so comparing the result with a list also checks the
        // order of the recipients.
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            texts.append(rows->topLevelItem(i)->text(index));
        }
        return texts;
    }

    // A PKCS #7 bundle (.p7b) of the certificates, DER.
    QString writeBundle(const QString& name, const QList<QByteArray>& certificates)
    {
        std::unique_ptr<PKCS7, decltype(&PKCS7_free)> bundle(PKCS7_new(), &PKCS7_free);
        // The type has to be set first: OpenSSL adds content and certificates only to a structure
        // whose type has a place for them. Nothing is signed here; the signed type merely carries
        // the certificates.
        PKCS7_set_type(bundle.get(), NID_pkcs7_signed);
        PKCS7_content_new(bundle.get(), NID_pkcs7_data);
        for (const QByteArray& der : certificates) {
            // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a
            // local one.
            const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
            std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &bytes, der.size()),
                                                                     &X509_free);
            // The bundle takes a reference of its own, so freeing the certificate at the end of
            // each round leaves the bundle intact.
            PKCS7_add_certificate(bundle.get(), certificate.get());
        }
        // Given a null pointer, i2d_PKCS7 allocates the buffer itself. The QByteArray copies the
        // bytes before OPENSSL_free releases that buffer.
        unsigned char* out = nullptr;
        const int length = i2d_PKCS7(bundle.get(), &out);
        const QByteArray bytes(reinterpret_cast<const char*>(out), length);
        OPENSSL_free(out);
        return writeFile(name, bytes);
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too; the caller then gets an empty path. On success
        // the file is closed on return, so the bytes are written out before the path is used.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return {};
        }
        return path;
    }
    // Makes test certificate id one of the user's digital IDs: the listing
    // reads only the certificate beside the ID file.
    void keepAsMyId(int id)
    {
        // For id 1 this gives "Test ID 1.pfx", and the certificate beside it is "Test ID
        // 1.pfx.cer": the second ending is added, not swapped in. The .pfx itself stays empty.
        const QString base = WinCrypto::digitalIdsFolder() + QStringLiteral("/Test ID %1.pfx").arg(id);
        QFile pfx(base);
        QVERIFY(pfx.open(QIODevice::WriteOnly));
        QFile cer(base + QStringLiteral(".cer"));
        QVERIFY(cer.open(QIODevice::WriteOnly));
        QVERIFY(cer.write(TestEnvelopes::certificate(id)) > 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode.emplace(m_dir);
    }
    void cleanupTestCase() { m_testMode.reset(); }
    // Runs after each test and each data row. An ID left behind would turn up as the user's own in
    // the next test and change its warning.
    void cleanup() { QDir(WinCrypto::digitalIdsFolder()).removeRecursively(); }

    // With no recipient the dialog can't be confirmed, and the warning line asks for some instead
    // of speaking about the user's own IDs.
    void newDialogAsksForRecipients()
    {
        CertificateSecurityDialog dialog;
        QCOMPARE(list(dialog)->topLevelItemCount(), 0);
        QVERIFY(!okEnabled(dialog));
        QCOMPARE(warning(dialog),
                 QStringLiteral("Add the recipients, including yourself if you want to open the document again."));
        QCOMPARE(list(dialog)->headerItem()->text(3), QStringLiteral("Permissions"));
    }

    // One file yields three rows in the order of the bundle. No answers are prepared, so adding
    // them must not open a modal window.
    void bundleAddsEveryCertificateWithFullAccess()
    {
        CertificateSecurityDialog dialog;
        dialog.addCertificateFile(writeBundle(
            "three.p7b",
            {TestEnvelopes::certificate(0), TestEnvelopes::certificate(1), TestEnvelopes::certificate(2)}));
        QCOMPARE(column(dialog, 0), (QStringList{"Test ID 0", "Test ID 1", "Test ID 2"}));
        // The test certificates are issued by themselves, so column 2 repeats the names of column
        // 0.
        QCOMPARE(column(dialog, 2), (QStringList{"Test ID 0", "Test ID 1", "Test ID 2"}));
        QCOMPARE(column(dialog, 3), QStringList(3, QStringLiteral("Full access")));
        QCOMPARE(dialog.recipients.size(), 3);
        QVERIFY(okEnabled(dialog));
        // No digital ID is stored in this test, so none of the three can be the user's. The
        // warning is advice only: OK stays enabled beside it.
        QCOMPARE(warning(dialog), QStringLiteral("<b>None of your own digital IDs is a recipient: once saved, you "
                                                 "won't be able to open the document yourself.</b>"));
    }

    // A file that holds no certificate leads to one message and leaves the recipients as they
    // were.
    void fileWithoutCertificatesIsSaid()
    {
        CertificateSecurityDialog dialog;
        ModalAnswers modal({ModalAnswers::press("OK")});
        dialog.addCertificateFile(writeFile("empty.cer", "no certificate here"));
        QCOMPARE(modal.seen.size(), 1);
        QVERIFY(modal.seen.first().startsWith(QStringLiteral("Certificate|")));
        // An entry in seen is the title, a bar and the text. This checks that some text follows
        // the bar without fixing its wording.
        QVERIFY(modal.seen.first().size() > QStringLiteral("Certificate|").size());
        QVERIFY(dialog.recipients.isEmpty());
    }

    void myOwnIdIsMarkedAndAddedOnce()
    {
        keepAsMyId(1);
        CertificateSecurityDialog dialog;
        dialog.addCertificateFile(writeBundle("other.p7b", {TestEnvelopes::certificate(0)}));
        dialog.addCertificateFile(writeBundle("mine.p7b", {TestEnvelopes::certificate(1)}));
        // The " (you)" is added for display only; the recipient's name below stays "Test ID 1".
        QCOMPARE(column(dialog, 0), (QStringList{"Test ID 0", "Test ID 1 (you)"}));
        // isMine runs parallel to recipients: index 1 in both is the user's own certificate. One
        // such entry is enough to clear the warning.
        QCOMPARE(dialog.isMine, (QList<bool>{false, true}));
        QCOMPARE(dialog.recipients.at(1).name, QStringLiteral("Test ID 1"));
        QVERIFY(warning(dialog).isEmpty());

        // The same certificate again, from the user's IDs: still one row.
        ModalAnswers modal({ModalAnswers::type("Test ID 1 (issued by Test ID 1)")});
        dialog.addMyDigitalId();
        QCOMPARE(modal.seen, QStringList{"My digital IDs|Certificate:"});
        QCOMPARE(dialog.recipients.size(), 2);

        // Removing the user's own recipient leaves the others, and says so.
        list(dialog)->setCurrentItem(list(dialog)->topLevelItem(1));
        // Removal works on the current row, here row 1. With it goes the only own ID, so the
        // warning must come back, while the remaining recipient keeps OK enabled.
        dialog.removeRecipient();
        QCOMPARE(column(dialog, 0), QStringList{"Test ID 0"});
        QVERIFY(warning(dialog).startsWith(QStringLiteral("<b>None of your own")));
        QVERIFY(okEnabled(dialog));
    }

    // The same certificate added twice stays one recipient, and the later permissions are dropped.
    // Were they taken over, the default ones would silently lift the restriction on printing.
    void firstAdditionKeepsItsPermissions()
    {
        CertificateSecurityDialog dialog;
        Security::Permissions restricted;
        restricted.print = 0;
        dialog.addRecipient(TestEnvelopes::certificate(0), restricted);
        dialog.addRecipient(TestEnvelopes::certificate(0), {});
        QCOMPARE(dialog.recipients.size(), 1);
        QCOMPARE(dialog.recipients.first().permissions, restricted);
    }

    // Bytes that can't be parsed still make a row, with a placeholder for the name and the other
    // certificate columns blank.
    void unreadableCertificateIsUnnamed()
    {
        CertificateSecurityDialog dialog;
        dialog.addRecipient("not DER", {});
        QCOMPARE(column(dialog, 0), QStringList{"(unnamed certificate)"});
        QCOMPARE(column(dialog, 1), QStringList{QString()});
        QCOMPARE(column(dialog, 2), QStringList{QString()});
    }

    void permissionsShowFullAccessOrTheirLines_data()
    {
        QTest::addColumn<int>("print");
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("shown");
        // The numbers are indexes into the two level lists. The highest of both read as full
        // access although the box is cleared, so the text follows the levels and not the box.
        QTest::newRow("highest levels without the box") << 2 << 4 << true << "Full access";
        QTest::newRow("lower levels")
            << 1 << 3 << true
            << "Printing: Low resolution (150 dpi); Changes allowed: Commenting, filling in form fields and "
               "signing; Copying text, images and other content: Allowed; Text access for screen readers: Allowed";
        // The lowest levels are chosen here, so anything taken over despite the cancel would show.
        QTest::newRow("cancelled") << 0 << 0 << false << "Full access";
    }
    void permissionsShowFullAccessOrTheirLines()
    {
        QFETCH(int, print);
        QFETCH(int, changes);
        QFETCH(bool, accept);
        CertificateSecurityDialog dialog;
        dialog.addRecipient(TestEnvelopes::certificate(0), {});
        dialog.editPermissions(); // no current row: nothing happens
        list(dialog)->setCurrentItem(list(dialog)->topLevelItem(0));
        // A function as the answer gets the open window and works its controls. It runs inside
        // editPermissions, before that call returns.
        ModalAnswers modal({[print, changes, accept](QWidget* window) {
            auto* permissions = qobject_cast<PermissionsDialog*>(window);
            QVERIFY(permissions);
            permissions->findChild<QCheckBox*>("fullAccess")->setChecked(false);
            permissions->findChild<QComboBox*>("printLevel")->setCurrentIndex(print);
            permissions->findChild<QComboBox*>("changeLevel")->setCurrentIndex(changes);
            accept ? permissions->accept() : permissions->reject();
        }});
        dialog.editPermissions();
        QCOMPARE(modal.seen, QStringList{"Permissions"});
        // value(0) gives an empty text if the row is missing, so the comparison fails instead of
        // stopping the run.
        QTEST(column(dialog, 3).value(0), "shown");
    }

    // The entries are offered as text, yet the choice has to lead back to the right certificate
    // even when two texts are equal.
    void chooserTellsEntriesThatReadAlikeApart()
    {
        WinCrypto::CertInfo first;
        first.name = QStringLiteral("Alex");
        first.email = QStringLiteral("alex@example.org");
        first.issuer = QStringLiteral("Example CA");
        first.der = TestEnvelopes::certificate(0);
        // The twin differs from the first in its DER bytes only, so both produce the same text.
        WinCrypto::CertInfo twin = first;
        twin.der = TestEnvelopes::certificate(1);
        WinCrypto::CertInfo other;
        // Without an email the part in angle brackets is left out: "Sam (issued by Sam)".
        other.name = QStringLiteral("Sam");
        other.issuer = QStringLiteral("Sam");
        other.der = TestEnvelopes::certificate(2);

        {
            ModalAnswers modal({ModalAnswers::type("Alex <alex@example.org> (issued by Example CA)")});
            // Numbering follows the list passed in: the twin comes before first, so it keeps the
            // plain text and first becomes "#2".
            QCOMPARE(pickCertificate(nullptr, {other, twin, first}, "Choose"), TestEnvelopes::certificate(1));
        }
        {
            ModalAnswers modal({ModalAnswers::type("Alex <alex@example.org> (issued by Example CA) #2")});
            QCOMPARE(pickCertificate(nullptr, {other, twin, first}, "Choose"), TestEnvelopes::certificate(0));
        }
        {
            ModalAnswers modal({ModalAnswers::type("Sam (issued by Sam)")});
            QCOMPARE(pickCertificate(nullptr, {first, other}, "Choose"), TestEnvelopes::certificate(2));
        }
        {
            ModalAnswers modal({ModalAnswers::cancel()});
            // Cancelling gives an empty array, the same result as an empty list below, so a caller
            // needs only one check.
            QVERIFY(pickCertificate(nullptr, {first}, "Choose").isEmpty());
        }
        {
            ModalAnswers modal({ModalAnswers::press("OK")});
            QVERIFY(pickCertificate(nullptr, {}, "Your certificate store").isEmpty());
            QCOMPARE(modal.seen, QStringList{"Your certificate store|There are no certificates there."});
        }
    }

    void chooserFetchesTheCertificateOfAnId()
    {
        keepAsMyId(3);
        const QList<WinCrypto::CertInfo> ids = WinCrypto::digitalIds();
        QCOMPARE(ids.size(), 1);
        // The listing leaves the bytes out. This has to hold for the last comparison to show that
        // pickCertificate reads the chosen certificate itself.
        QVERIFY(ids.first().der.isEmpty());
        ModalAnswers modal({ModalAnswers::type("Test ID 3 (issued by Test ID 3)")});
        QCOMPARE(pickCertificate(nullptr, ids, "My digital IDs"), TestEnvelopes::certificate(3));
    }
};

// The class has Q_OBJECT in a source file, so its moc output is included right here; without it
// the program doesn't link.
QUORVALE_TEST(CertificateSecurityDialogTest)
#include "CertificateSecurityDialogTest.moc"

/*
 * Builds certificates on the fly, hands their DER bytes to the certificate dialog and reads back
 * what its labels and chain list show. The dialog is never shown: its widgets are found by object
 * name right after construction. The same person's certificate is viewed with and without its root
 * among the kept roots, which changes the status and the chain. Bytes that are no certificate at
 * all get a message instead.
 */
#include "TestRegistry.h"

#include "CertificateDialog.h"
#include "TestCertificates.h"
#include "WinCrypto.h"
#include "program/AppData.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTest>

namespace {

QString dialogText(const CertificateDialog& dialog, const char* name)
{
    // A missing label gives an empty string, so a renamed widget shows up as a failed comparison
    // and not as a crash.
    const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

QStringList dialogChain(const CertificateDialog& dialog)
{
    QStringList items;
    const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("certificateChain"));
    // The list is tested in the loop condition, so a dialog without one yields an empty chain.
    for (int i = 0; list && i < list->count(); ++i) {
        items.append(list->item(i)->text());
    }
    return items;
}

} // namespace

class CertificateDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row too, so a root kept for one row is gone before
    // another test looks.
    void cleanup() { QDir(AppData::subfolder(QStringLiteral("CertStore"))).removeRecursively(); }

    void showsWhoTheCertificateIsForAndWhetherItIsTrusted_data()
    {
        QTest::addColumn<bool>("rootTrusted");
        QTest::addColumn<QString>("status");
        QTest::newRow("root unknown")
            << false
            << "This certificate isn't trusted: its certificate doesn't lead to a root certificate installed in Linux.";
        QTest::newRow("root trusted") << true << "This certificate is trusted.";
    }

    void showsWhoTheCertificateIsForAndWhetherItIsTrusted()
    {
        QFETCH(bool, rootTrusted);
        QFETCH(QString, status);
        TestCertificates::Options ca;
        ca.ca = true;
        const auto root = TestCertificates::make(QStringLiteral("Example Root"), nullptr, ca);
        TestCertificates::Options leaf;
        // One usage with a known name and one given as a bare number: the dialog must name the
        // first and show the second unchanged.
        leaf.extendedUsage = QStringLiteral("emailProtection,1.3.6.1.4.1.311.10.3.12");
        const auto person = TestCertificates::make(QStringLiteral("Pat Person"), root.get(), leaf);
        if (rootTrusted) {
            // Has to come before the dialog is built, because its texts are read straight after
            // construction.
            QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {root.get()}));
        }

        CertificateDialog dialog(person->der);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificate"));
        QVERIFY(dialogText(dialog, "certificateSubject").contains(QStringLiteral("CN = Pat Person")));
        QVERIFY(dialogText(dialog, "certificateIssuer").contains(QStringLiteral("CN = Example Root")));
        QVERIFY(!dialogText(dialog, "certificateSerial").isEmpty());
        QCOMPARE(dialogText(dialog, "certificateKeyUsage"), QStringLiteral("Digital signature, Non-repudiation"));
        QCOMPARE(dialogText(dialog, "certificateExtendedUsage"),
                 QStringLiteral("E-mail Protection, 1.3.6.1.4.1.311.10.3.12"));
        // The label separates the bytes with colons, while the thumbprint is plain lower-case hex,
        // so both are brought to one form first.
        QCOMPARE(dialogText(dialog, "certificateSha1").remove(QLatin1Char(':')).toLower(),
                 WinCrypto::thumbprint(person->certificate.get()));
        // 32 bytes at two digits each plus 31 separators: 32 * 3 - 1 = 95 characters.
        QCOMPARE(dialogText(dialog, "certificateSha256").size(), 32 * 3 - 1);
        QCOMPARE(dialogText(dialog, "certificateStatus"), status);
        // The chain runs from the root down, each level indented by two spaces. An unknown root
        // isn't listed, so the person stands alone and unindented.
        const QStringList chain = rootTrusted ? QStringList{"Example Root", "  Pat Person"} : QStringList{"Pat Person"};
        QCOMPARE(dialogChain(dialog), chain);
    }

    void bytesThatArentACertificateSaySo()
    {
        CertificateDialog dialog("garbage");
        QCOMPARE(dialogText(dialog, "certificateStatus"), QStringLiteral("This isn't a certificate."));
        // The list must not exist at all. dialogChain() couldn't tell this from an empty list.
        QVERIFY(!dialog.findChild<QListWidget*>(QStringLiteral("certificateChain")));
    }
};

// The class lives in a .cpp, so its moc output is included here by hand.
QUORVALE_TEST(CertificateDialogTest)
#include "CertificateDialogTest.moc"

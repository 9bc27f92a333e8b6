// CertificateDialog: the certificate viewer.
#include "CertificateDialog.h"

#include "WinCrypto.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// The label comes back without a parent; the layout it is added to gives it to the dialog, which
// then deletes it. The object name lets a value be looked up apart from its row's caption, and the
// text can be selected so that serials and fingerprints can be copied.
QLabel* certificateDialogValue(const QString& objectName, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString certificateDialogDate(const QDateTime& time)
{
    return QLocale().toString(time, QLocale::LongFormat);
}

// An empty list means that the certificate states no such restriction, so it reads "Not limited"
// instead of leaving the row blank.
QString certificateDialogList(const QStringList& items)
{
    return items.isEmpty() ? QStringLiteral("Not limited") : items.join(QStringLiteral(", "));
}

// A reason that ends its own sentence goes into ours without its full stop.
QString certificateDialogReason(QString reason)
{
    // Only one full stop is taken: "It has expired." becomes "It has expired", and the caller's
    // pattern puts its own stop after it. A reason without one passes unchanged.
    if (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    return reason;
}

} // namespace

CertificateDialog::CertificateDialog(const QByteArray& der, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CertificateDialog"));
    setWindowTitle(QStringLiteral("Certificate"));
    auto* layout = new QVBoxLayout(this);
    // Everything shown comes from this one result. When it isn't valid, its other fields aren't
    // read, and the dialog holds just a status line and the Close button.
    const WinCrypto::CertificateDetails details = WinCrypto::certificateDetails(der);
    if (!details.valid) {
        // This carries the same object name as the trust line of the other branch, so a lookup of
        // certificateStatus finds the verdict whichever branch ran.
        layout->addWidget(certificateDialogValue(QStringLiteral("certificateStatus"),
                                                 QStringLiteral("This isn't a certificate.")));
    } else {
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Issued to:"), certificateDialogValue(QStringLiteral("certificateSubject"), details.subject));
        form->addRow(QStringLiteral("Issued by:"), certificateDialogValue(QStringLiteral("certificateIssuer"), details.issuer));
        form->addRow(QStringLiteral("Serial number:"),
                     certificateDialogValue(QStringLiteral("certificateSerial"), details.serial));
        form->addRow(QStringLiteral("Valid from:"),
                     certificateDialogValue(QStringLiteral("certificateValidFrom"), certificateDialogDate(details.validFrom)));
        form->addRow(QStringLiteral("Valid to:"),
                     certificateDialogValue(QStringLiteral("certificateValidTo"), certificateDialogDate(details.validTo)));
        form->addRow(QStringLiteral("Key usage:"),
                     certificateDialogValue(QStringLiteral("certificateKeyUsage"), certificateDialogList(details.keyUsages)));
        form->addRow(QStringLiteral("Extended key usage:"),
                     certificateDialogValue(QStringLiteral("certificateExtendedUsage"),
                                            certificateDialogList(details.extendedUsages)));
        form->addRow(QStringLiteral("SHA-1 fingerprint:"), certificateDialogValue(QStringLiteral("certificateSha1"), details.sha1));
        form->addRow(QStringLiteral("SHA-256 fingerprint:"),
                     certificateDialogValue(QStringLiteral("certificateSha256"), details.sha256));
        layout->addLayout(form);

        layout->addWidget(new QLabel(QStringLiteral("Certification path:")));
        auto* chain = new QListWidget;
        chain->setObjectName(QStringLiteral("certificateChain"));
        // The chain is walked from its last entry to its first, each row two spaces deeper than
        // the one above. With three entries, entry 2 comes first with no indent, entry 1 follows
        // with two spaces and entry 0 ends the list with four. The index is signed, so an empty
        // chain starts at -1 and adds no row.
        for (qsizetype i = details.chain.size() - 1, depth = 0; i >= 0; --i, ++depth) {
            chain->addItem(QString(int(depth) * 2, QLatin1Char(' ')) + details.chain.at(i));
        }
        layout->addWidget(chain);
        layout->addWidget(certificateDialogValue(
            QStringLiteral("certificateStatus"),
            details.trusted ? QStringLiteral("This certificate is trusted.")
                            : QStringLiteral("This certificate isn't trusted: %1.").arg(certificateDialogReason(details.problem))));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->setObjectName(QStringLiteral("certificateButtons"));
    // Close has the reject role, so the button box emits rejected for it, and accepted never
    // comes.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

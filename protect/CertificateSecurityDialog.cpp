// CertificateSecurityDialog: the recipients of certificate security and the
// certificate chooser.
#include "CertificateSecurityDialog.h"

#include "PermissionsDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

QByteArray pickCertificate(QWidget* parent, const QList<WinCrypto::CertInfo>& list, const QString& title)
{
    if (list.isEmpty()) {
        QMessageBox::information(parent, title, QStringLiteral("There are no certificates there."));
        return {};
    }
    QStringList texts;
    for (const WinCrypto::CertInfo& entry : list) {
        const QString email = entry.email.isEmpty() ? QString() : QStringLiteral(" <%1>").arg(entry.email);
        texts.append(QStringLiteral("%1%2 (issued by %3)").arg(entry.name, email, entry.issuer));
    }
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(parent, title, QStringLiteral("Certificate:"), texts, 0, false, &ok);
    if (!ok) {
        return {};
    }
    const qsizetype index = texts.indexOf(chosen);
    if (index < 0) {
        return {};
    }
    const WinCrypto::CertInfo& entry = list.at(index);
    return entry.der.isEmpty() ? WinCrypto::certificateBytes(entry.ref) : entry.der;
}

CertificateSecurityDialog::CertificateSecurityDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Certificate Security - Recipients"));
    resize(720, 420);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("Only the people you add can open the document, each with their own "
                                            "digital ID (its private key). Encryption: AES 256-bit (Acrobat X and "
                                            "later)."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("recipientList"));
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Issued by"),
                             QStringLiteral("Permissions")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list, 1);

    auto* row = new QHBoxLayout;
    const auto button = [this, row](const QString& text, void (CertificateSecurityDialog::*slot)()) {
        auto* push = new QPushButton(text);
        connect(push, &QPushButton::clicked, this, slot);
        row->addWidget(push);
    };
    button(QStringLiteral("Add my digital ID…"), &CertificateSecurityDialog::addMyDigitalId);
    button(QStringLiteral("Add from a file…"), &CertificateSecurityDialog::addFromFile);
    button(QStringLiteral("Add from your certificate store…"), &CertificateSecurityDialog::addWindowsCertificate);
    button(QStringLiteral("Permissions…"), &CertificateSecurityDialog::editPermissions);
    button(QStringLiteral("Remove"), &CertificateSecurityDialog::removeRecipient);
    row->addStretch(1);
    layout->addLayout(row);

    m_warning = new QLabel;
    m_warning->setObjectName(QStringLiteral("recipientWarning"));
    m_warning->setWordWrap(true);
    m_warning->setTextFormat(Qt::RichText);
    layout->addWidget(m_warning);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    refresh();
}

void CertificateSecurityDialog::addRecipient(const QByteArray& certificate, const Security::Permissions& permissions)
{
    for (const Security::Recipient& recipient : recipients) {
        if (recipient.certificate == certificate) {
            return;
        }
    }
    const WinCrypto::CertInfo info = WinCrypto::certificateInfo(certificate);
    bool mine = false;
    for (const WinCrypto::CertInfo& id : WinCrypto::digitalIds()) {
        if (WinCrypto::certificateBytes(id.ref) == certificate) {
            mine = true;
            break;
        }
    }
    Security::Recipient recipient;
    recipient.certificate = certificate;
    recipient.permissions = permissions;
    recipient.name = info.name.isEmpty() ? QStringLiteral("(unnamed certificate)") : info.name;
    recipients.append(recipient);
    isMine.append(mine);
    refresh();
}

void CertificateSecurityDialog::refresh()
{
    m_list->clear();
    bool anyMine = false;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const Security::Recipient& recipient = recipients.at(i);
        const WinCrypto::CertInfo info = WinCrypto::certificateInfo(recipient.certificate);
        const bool mine = isMine.at(i);
        anyMine = anyMine || mine;
        const QString permissions = recipient.permissions.isFull()
                                        ? QStringLiteral("Full access")
                                        : recipient.permissions.describe().join(QLatin1String("; "));
        m_list->addTopLevelItem(new QTreeWidgetItem(
            {mine ? recipient.name + QStringLiteral(" (you)") : recipient.name, info.email, info.issuer, permissions}));
    }
    m_ok->setEnabled(!recipients.isEmpty());
    if (recipients.isEmpty()) {
        m_warning->setText(QStringLiteral("Add the recipients, including yourself if you want to open the document "
                                          "again."));
    } else if (!anyMine) {
        m_warning->setText(QStringLiteral("<b>None of your own digital IDs is a recipient: once saved, you won't be "
                                          "able to open the document yourself.</b>"));
    } else {
        m_warning->clear();
    }
}

void CertificateSecurityDialog::addMyDigitalId()
{
    const QByteArray certificate = pickCertificate(this, WinCrypto::digitalIds(), QStringLiteral("My digital IDs"));
    if (!certificate.isEmpty()) {
        addRecipient(certificate, {});
    }
}

void CertificateSecurityDialog::addFromFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Recipient's certificate"), QString(),
        QStringLiteral("Certificates (*.cer *.crt *.pem *.der *.p7b *.p7c);;All files (*)"));
    if (!path.isEmpty()) {
        addCertificateFile(path);
    }
}

void CertificateSecurityDialog::addCertificateFile(const QString& path)
{
    QString error;
    const QList<QByteArray> certificates = WinCrypto::readCertificateFile(path, &error);
    if (certificates.isEmpty()) {
        // The sentence may name the file: shown as it is, never as markup.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Certificate"), error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    for (const QByteArray& certificate : certificates) {
        addRecipient(certificate, {});
    }
}

void CertificateSecurityDialog::addWindowsCertificate()
{
    const QByteArray certificate =
        pickCertificate(this, WinCrypto::windowsCertificates(), QStringLiteral("Your certificate store"));
    if (!certificate.isEmpty()) {
        addRecipient(certificate, {});
    }
}

void CertificateSecurityDialog::editPermissions()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= recipients.size()) {
        return;
    }
    PermissionsDialog dialog(recipients.at(row).permissions, this);
    if (dialog.exec() == QDialog::Accepted) {
        recipients[row].permissions = dialog.permissions();
        refresh();
    }
}

void CertificateSecurityDialog::removeRecipient()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= recipients.size()) {
        return;
    }
    recipients.removeAt(row);
    isMine.removeAt(row);
    refresh();
}

// CertificateSecurityDialog: the recipients of certificate security and the
// certificate chooser.
#include "CertificateSecurityDialog.h"

#include "IdListing.h"
#include "PermissionsDialog.h"
#include "program/App.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The certificate a list entry stands for.
QByteArray entryCertificate(const WinCrypto::CertInfo& entry)
{
    // Some entries carry the certificate's bytes themselves; for the others they are fetched
    // through the entry's reference.
    return entry.der.isEmpty() ? WinCrypto::certificateBytes(entry.ref) : entry.der;
}

// The chooser's texts, one per entry; an entry that reads like one before
// it gets its place among them ("#2"), so every text names one entry.
QStringList pickerTexts(const QList<WinCrypto::CertInfo>& list)
{
    QStringList texts;
    QHash<QString, int> seen;
    for (const WinCrypto::CertInfo& entry : list) {
        const QString email = entry.email.isEmpty() ? QString() : QStringLiteral(" <%1>").arg(entry.email);
        const QString text = QStringLiteral("%1%2 (issued by %3)").arg(entry.name, email, entry.issuer);
        // A text not met before starts at 0 in the hash, so its first place is 1 and it stays
        // bare; a third identical entry ends in "#3".
        const int place = ++seen[text];
        texts.append(place == 1 ? text : QStringLiteral("%1 #%2").arg(text).arg(place));
    }
    return texts;
}

} // namespace

// Answers an empty array when the list is empty, when the user cancels or when the certificate's
// bytes can't be had, so callers test for an empty result before they add anything.
QByteArray pickCertificate(QWidget* parent, const QList<WinCrypto::CertInfo>& list, const QString& title)
{
    if (list.isEmpty()) {
        QMessageBox::information(parent, title, QStringLiteral("There are no certificates there."));
        return {};
    }
    const QStringList texts = pickerTexts(list);
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(parent, title, QStringLiteral("Certificate:"), texts, 0, false, &ok);
    // The dialog gives back a text, not a position. The texts are in the list's order and each
    // differs from the others, so the text's index is the entry's index.
    const qsizetype index = ok ? texts.indexOf(chosen) : -1;
    return index < 0 ? QByteArray() : entryCertificate(list.at(index));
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
    // Each button goes into the row in the order of the calls. The button is returned so that the
    // two which depend on a listing can be kept and disabled.
    const auto button = [this, row](const QString& text, void (CertificateSecurityDialog::*slot)()) {
        auto* push = new QPushButton(text);
        connect(push, &QPushButton::clicked, this, slot);
        row->addWidget(push);
        return push;
    };
    m_addMine = button(QStringLiteral("Add my digital ID…"), &CertificateSecurityDialog::addMyDigitalId);
    button(QStringLiteral("Add from a file…"), &CertificateSecurityDialog::addFromFile);
    m_addStore =
        button(QStringLiteral("Add from your certificate store…"), &CertificateSecurityDialog::addWindowsCertificate);
    button(QStringLiteral("Permissions…"), &CertificateSecurityDialog::editPermissions);
    button(QStringLiteral("Remove"), &CertificateSecurityDialog::removeRecipient);
    row->addStretch(1);
    layout->addLayout(row);

    m_storesNote = new QLabel(QStringLiteral("Looking for your digital IDs\u2026"));
    m_storesNote->setObjectName(QStringLiteral("storesNote"));
    m_storesNote->setWordWrap(true);
    m_storesNote->setTextFormat(Qt::PlainText);
    layout->addWidget(m_storesNote);

    m_warning = new QLabel;
    m_warning->setObjectName(QStringLiteral("recipientWarning"));
    m_warning->setWordWrap(true);
    // Rich text, because refresh() sets one of the warnings in bold markup; the texts put here are
    // fixed and hold nothing from a certificate or a file.
    m_warning->setTextFormat(Qt::RichText);
    layout->addWidget(m_warning);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Both listings are made before either starts, and after the widgets: listed() asks both of
    // them and, through refresh(), touches the note, the warning and OK. Adding from a file needs
    // no listing, so that button stays enabled throughout.
    m_myIds = new IdListing(IdListing::Kind::digitalIds, [this] { listed(); }, this);
    m_storeCertificates = new IdListing(IdListing::Kind::recipients, [this] { listed(); }, this);
    m_addMine->setEnabled(false);
    m_addStore->setEnabled(false);
    m_myIds->start();
    m_storeCertificates->start();
    // With no recipient yet, this disables OK and shows the request to add some.
    refresh();
    // Test runs read the lists at once.
    if (App::testMode()) {
        waitUntilListed();
    }
}

bool CertificateSecurityDialog::isListing() const
{
    return m_myIds->isListing() || m_storeCertificates->isListing();
}

bool CertificateSecurityDialog::waitUntilListed()
{
    // The first answer is kept in a variable so that the second listing is waited for even when
    // the first wait fails; joining both calls with && would skip it.
    const bool mine = m_myIds->waitUntilListed();
    return m_storeCertificates->waitUntilListed() && mine;
}

// Runs for either listing and works from the state of both, so it doesn't matter which one ends
// first. Each button is enabled as soon as its own listing is done, while the note changes from
// the searching text once both are.
void CertificateSecurityDialog::listed()
{
    m_addMine->setEnabled(!m_myIds->isListing());
    m_addStore->setEnabled(!m_storeCertificates->isListing());
    // The other listing's call comes through here too; the check for an empty list keeps the
    // certificates from being appended twice.
    if (!m_myIds->isListing() && m_myIdCertificates.isEmpty()) {
        for (const WinCrypto::CertInfo& id : m_myIds->ids()) {
            m_myIdCertificates.append(entryCertificate(id));
        }
    }
    // Both listings may report the same note; it is shown once.
    QStringList notes = m_myIds->notes();
    for (const QString& note : m_storeCertificates->notes()) {
        if (!notes.contains(note)) {
            notes.append(note);
        }
    }
    m_storesNote->setText(isListing() ? QStringLiteral("Looking for your digital IDs\u2026")
                                      : notes.join(QLatin1Char(' ')));
    m_storesNote->setVisible(isListing() || !notes.isEmpty());
    // Recipients added while the search was running, from a file for instance, get their "(you)"
    // mark and the right warning now that the user's own certificates are known.
    refresh();
}

// Compares the whole encoded certificate, not the name or email. Until the digital IDs are listed
// the answer is false for every certificate.
bool CertificateSecurityDialog::isMyId(const QByteArray& certificate) const
{
    return m_myIdCertificates.contains(certificate);
}

// A certificate already among the recipients is left as it is, with the permissions it has: adding
// it again neither makes a second row nor resets what was edited.
void CertificateSecurityDialog::addRecipient(const QByteArray& certificate, const Security::Permissions& permissions)
{
    for (const Security::Recipient& recipient : recipients) {
        if (recipient.certificate == certificate) {
            return;
        }
    }
    const WinCrypto::CertInfo info = WinCrypto::certificateInfo(certificate);
    Security::Recipient recipient;
    recipient.certificate = certificate;
    recipient.permissions = permissions;
    recipient.name = info.name.isEmpty() ? QStringLiteral("(unnamed certificate)") : info.name;
    recipients.append(recipient);
    refresh();
}

// Rebuilds the rows from recipients, in the same order and with one isMine entry each, so a row's
// index is also the recipient's index. editPermissions() and removeRecipient() rely on that:
// sorting the tree alone would make them change the wrong recipient. Clearing the tree also drops
// the current row, so call this after every change to recipients and read the row before it.
void CertificateSecurityDialog::refresh()
{
    m_list->clear();
    isMine.clear();
    bool anyMine = false;
    for (const Security::Recipient& recipient : recipients) {
        const WinCrypto::CertInfo info = WinCrypto::certificateInfo(recipient.certificate);
        const bool mine = isMyId(recipient.certificate);
        isMine.append(mine);
        anyMine = anyMine || mine;
        const QString permissions = recipient.permissions.isFull()
                                        ? QStringLiteral("Full access")
                                        : recipient.permissions.describe().join(QLatin1String("; "));
        m_list->addTopLevelItem(new QTreeWidgetItem(
            {mine ? recipient.name + QStringLiteral(" (you)") : recipient.name, info.email, info.issuer, permissions}));
    }
    m_ok->setEnabled(!recipients.isEmpty());
    if (recipients.isEmpty()) {
        // While the digital IDs are still being listed, no recipient can be recognised as the
        // user's own, so the warning is held back; listed() calls refresh() again and settles it.
        m_warning->setText(QStringLiteral("Add the recipients, including yourself if you want to open the document "
                                          "again."));
    } else if (!anyMine && !m_myIds->isListing()) {
        m_warning->setText(QStringLiteral("<b>None of your own digital IDs is a recipient: once saved, you won't be "
                                          "able to open the document yourself.</b>"));
    } else {
        m_warning->clear();
    }
}

void CertificateSecurityDialog::addMyDigitalId()
{
    // When the wait fails, no chooser opens and the recipients stay as they are.
    if (!m_myIds->waitUntilListed()) {
        return;
    }
    const QByteArray certificate = pickCertificate(this, m_myIds->ids(), QStringLiteral("My digital IDs"));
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

// Adds every certificate the file holds, each with default permissions, so a file with three gives
// up to three rows; those already listed are skipped by addRecipient(). A file that yields none
// shows the reader's error and changes nothing.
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
    if (!m_storeCertificates->waitUntilListed()) {
        return;
    }
    const QByteArray certificate =
        pickCertificate(this, m_storeCertificates->ids(), QStringLiteral("Your certificate store"));
    if (!certificate.isEmpty()) {
        addRecipient(certificate, {});
    }
}

void CertificateSecurityDialog::editPermissions()
{
    // Without a current row the index is -1, and the method ends before any recipient is touched.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= recipients.size()) {
        return;
    }
    PermissionsDialog dialog(recipients.at(row).permissions, this);
    // The recipient changes only when the permissions dialog is accepted; cancelling leaves both
    // the list and the current row alone.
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
    // The recipient goes first and the rows are rebuilt from what is left. Removing the last one
    // disables OK again.
    recipients.removeAt(row);
    refresh();
}

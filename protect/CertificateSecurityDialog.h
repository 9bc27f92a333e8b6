#pragma once

#include "WinCrypto.h"
#include "security/Security.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class IdListing;
class QLabel;
class QPushButton;
class QTreeWidget;

// Lets the user choose one certificate of list in an item chooser titled
// title, each entry shown as "name <email> (issued by issuer)"; entries that
// read alike are told apart by their place ("#2"), so the one chosen is the
// one returned: its DER bytes, or the certificate of its reference when it
// carries none. Empty bytes when the list is empty (said in an information
// box) or the user cancels.
QByteArray pickCertificate(QWidget* parent, const QList<WinCrypto::CertInfo>& list, const QString& title);

// Where the user chooses who can open a document with certificate security,
// each recipient with permissions of its own. It only assembles the list of
// recipients, read after exec() returned Accepted; it never touches the
// document. A certificate is a recipient at most once (compared by bytes);
// each starts with full access. The user's digital IDs and the certificate
// store are listed beside the window when the dialog opens; until they are,
// the two buttons that choose from them wait, and a store that didn't answer
// is named under the list. GUI thread.
class CertificateSecurityDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CertificateSecurityDialog(QWidget* parent = nullptr);

    // The chosen recipients, in the order they were added.
    QList<Security::Recipient> recipients;
    // Parallel to recipients: whether the certificate is one of the user's
    // digital IDs (as far as they have been listed).
    QList<bool> isMine;

    // Adds a recipient unless its certificate is one already (then nothing
    // changes: the first keeps its permissions). The name is fixed now:
    // the certificate's, or "(unnamed certificate)".
    void addRecipient(const QByteArray& certificate, const Security::Permissions& permissions);
    // Rebuilds the list, the OK button's state and the warning line.
    void refresh();
    // Whether the user's IDs or the store's certificates are still being
    // listed; test runs wait for them (at most the stores' limit).
    bool isListing() const;
    bool waitUntilListed();

    // The buttons, in their row's order.
    void addMyDigitalId();
    void addFromFile();
    void addWindowsCertificate();
    void editPermissions();
    void removeRecipient();

    // Adds every certificate of the file with full access, in the file's
    // order; a file without any is said in a warning box. What addFromFile
    // does once a file was chosen.
    void addCertificateFile(const QString& path);

private:
    void listed();
    bool isMyId(const QByteArray& certificate) const;

    IdListing* m_myIds = nullptr;
    IdListing* m_storeCertificates = nullptr;
    QList<QByteArray> m_myIdCertificates;
    QPushButton* m_addMine = nullptr;
    QPushButton* m_addStore = nullptr;
    QLabel* m_storesNote = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_ok = nullptr;
};

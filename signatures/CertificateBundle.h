#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <openssl/x509.h>

#include <memory>

// A file of PEM certificates, such as the system's bundle of trusted roots,
// that a trust store reads as it needs it. Parsing every certificate of a
// large bundle up front costs more than checking a signature, so the file is
// only indexed by the certificates' subjects (read from their DER without
// parsing the rest), and a certificate is parsed and added to the store when
// a chain first asks for an issuer of its name. The store owns its bundle.
// The index of the last file read is kept for the process and used again
// while the file holds the same bytes, so that a validation after the first
// parses no names. One thread at a time for each bundle, as the store it
// serves; the kept index is shared safely between threads.
class CertificateBundle
{
public:
    explicit CertificateBundle(QString path);
    ~CertificateBundle();
    CertificateBundle(const CertificateBundle&) = delete;
    CertificateBundle& operator=(const CertificateBundle&) = delete;

    // Makes store look in the bundle at path for every issuer it doesn't
    // hold already; the file is read at the first such look. False when the
    // store can't take it (it then stays as it was).
    static bool attach(X509_STORE* store, const QString& path);

    // Adds to store the certificates of the bundle whose subject is name and
    // that it didn't add before; the number added. Reads the file (or takes
    // its kept index) the first time.
    int addIssuers(X509_STORE* store, const X509_NAME* name);

    // The DER of the subject of the certificate whose DER is certificate (its
    // tag and length included); empty when it isn't a certificate's shape.
    static QByteArray subjectDer(const QByteArray& certificate);

    struct Entry;
    using Index = QList<std::shared_ptr<const Entry>>;

private:
    // The index of the file at path: the kept one when the file holds the
    // bytes it was made of, else a new one, then kept. Empty when the file
    // can't be read.
    static std::shared_ptr<const Index> index(const QString& path);
    static Index readIndex(const QByteArray& text);

    QString m_path;
    std::shared_ptr<const Index> m_index; // null until first needed
    QList<bool> m_added;                  // by the index's entries

};

#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// Certificate envelopes for tests: CMS enveloped data (AES-256-CBC) made and
// opened with OpenSSL, registered with Security as the envelope functions, and
// a few digital IDs made once per process (an RSA key and a self-signed
// certificate each).
namespace TestEnvelopes {

// One digital ID of the test user's wallet: the test ID number it uses, the
// password it needs (empty: none), its reference and its display name.
struct WalletEntry
{
    int id = 0;
    QString password{};
    QString reference{};
    QString name{};
};

// The DER certificate of test ID number id (0 to 3).
QByteArray certificate(int id);

// Registers the OpenSSL envelope maker and an opener that knows the wallet's
// IDs, in wallet order, with Security.
void install(const QList<WalletEntry>& wallet);

// Registers no envelope functions.
void uninstall();

} // namespace TestEnvelopes

Q_DECLARE_METATYPE(QList<TestEnvelopes::WalletEntry>)

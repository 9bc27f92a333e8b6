#include "Security.h"

#include <QIODevice>

#include <algorithm>

namespace {

const QByteArray securityPubSecToken = QByteArrayLiteral("/Adobe.PubSec");
const QByteArray securityEncryptToken = QByteArrayLiteral("/Encrypt");

const QString securityUnavailable = QStringLiteral("Certificate security isn't available on this system yet.");

} // namespace

void Security::installWindowsEnvelopes()
{
    // No envelope functions yet: certificate security answers that it isn't
    // available on this system until the signing component supplies them.
}

bool Security::isCertificateSecured(const QByteArray& pdf)
{
    return pdf.contains(securityPubSecToken) && pdf.contains(securityEncryptToken);
}

bool Security::isCertificateSecured(QIODevice& device, qint64 chunkBytes)
{
    const qsizetype overlap = std::max(securityPubSecToken.size(), securityEncryptToken.size()) - 1;
    const qint64 chunk = std::max<qint64>(chunkBytes, 1);
    bool pubSec = false;
    bool encrypt = false;
    QByteArray window;
    while (!(pubSec && encrypt)) {
        const QByteArray next = device.read(chunk);
        if (next.isEmpty()) {
            break;
        }
        // The window is the tail of the previous chunk followed by this one.
        window = window.right(overlap) + next;
        pubSec = pubSec || window.contains(securityPubSecToken);
        encrypt = encrypt || window.contains(securityEncryptToken);
    }
    return pubSec && encrypt;
}

// Both need the envelope functions that the signing component registers; until
// then no certificate-secured document can be written or read back.
QByteArray Security::encryptAll(const QByteArray&, const PubSecState&, QString* error)
{
    if (error) {
        *error = securityUnavailable;
    }
    return {};
}

QByteArray Security::decryptAll(const QByteArray&, const PubSecState&, QString* error)
{
    if (error) {
        *error = securityUnavailable;
    }
    return {};
}

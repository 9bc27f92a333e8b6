// A certificate file as the import reads it (DER, PEM, PKCS #7, in hex or
// Base64 too), each certificate found described as the dialogs show it; then
// the same file as a bundle of trusted certificates indexed by subject, asked
// for the issuers of what it holds.
// Covers: signatures/CertificateBundle.cpp signatures/WinCrypto_ids.cpp
#include "FuzzSupport.h"

#include "signatures/CertificateBundle.h"
#include "signatures/WinCrypto.h"
#include "signatures/WinCryptoOpenSsl.h"

#include <QFile>

#include <openssl/x509_vfy.h>

#include <cstdlib>

namespace {

// OpenSSL's providers are loaded once per process, as in the program, before
// the first input: what they hold lives as long as the process.
const bool providersLoaded = (WinCrypto::Ssl::ensureProviders(), true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = FuzzSupport::writeScratch(QStringLiteral("certificates.pem"), data, size);
    QString error;
    const QList<QByteArray> certificates = WinCrypto::readCertificateFile(path, &error);
    X509_STORE* store = X509_STORE_new();
    {
        CertificateBundle bundle(path);
        for (const QByteArray& der : certificates) {
            WinCrypto::certificateInfo(der);
            WinCrypto::certificateDetails(der);
            CertificateBundle::subjectDer(der);
            const WinCrypto::Certificate certificate = WinCrypto::parseCertificate(der);
            if (certificate) {
                bundle.addIssuers(store, X509_get_issuer_name(certificate.get()));
            }
        }
    }
    X509_STORE_free(store);
    return 0;
}

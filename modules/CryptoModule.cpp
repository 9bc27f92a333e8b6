// The crypto module: CryptoModule's calls on WinCrypto, which is built into
// this module with OpenSSL, and the update list's signature check. What
// WinCrypto needs of the program (data folder, logs, test mode, checked
// writes, network) is the program's own, reached through the Host it hands
// over. Built as a module of its own, opened by the program on first use.
#include "CryptoModule.h"

#include "modules/CertStoreModule.h"
#include "modules/NetworkModule.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"
#include "signatures/WinCrypto.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

// Passes the program's calls on to WinCrypto's functions, and WinCrypto's calls on the program
// back through a table of function pointers. The program takes the one OpenSslCrypto object from
// quorvale_crypto_module and gives it the table with setHost before anything else, because the
// functions at the end of the file call through the table without testing for null. The table is
// shared by the whole process, while trust runs are kept for each thread. Only the Ed25519 check
// works on OpenSSL directly here.
CryptoModule::Host cryptoHost{};

// Makes a deleter type out of an OpenSSL free function, so that a unique_ptr releases the object
// on every return path. The function is part of the type and takes no room in the pointer.
template <typename T, void (*Free)(T*)>
struct CryptoFree
{
    void operator()(T* object) const { Free(object); }
};

class OpenSslCrypto : public CryptoModule::Module
{
public:
    // Copies the pointers, so the caller's Host may go afterwards, but the functions it names must
    // stay. No lock guards the copy: it has to be finished before another thread calls in.
    void setHost(const CryptoModule::Host& host) override { cryptoHost = host; }

    QList<WinCrypto::CertInfo> digitalIds(QStringList* storeNotes) override
    {
        return WinCrypto::digitalIds(storeNotes);
    }
    QList<WinCrypto::CertInfo> windowsCertificates(QStringList* storeNotes) override
    {
        return WinCrypto::windowsCertificates(storeNotes);
    }
    bool idToken(const QString& reference, QString* tokenName, QString* pinNote) override
    {
        return WinCrypto::idToken(reference, tokenName, pinNote);
    }
    // Replaces all of *info, so nothing the caller put there survives; info must not be null.
    void certificateInfo(const QByteArray& der, WinCrypto::CertInfo* info) override
    {
        *info = WinCrypto::certificateInfo(der);
    }
    QByteArray certificateBytes(const QString& reference) override { return WinCrypto::certificateBytes(reference); }
    void certificateDetails(const QByteArray& der, WinCrypto::CertificateDetails* details) override
    {
        *details = WinCrypto::certificateDetails(der);
    }
    QList<QByteArray> readCertificateFile(const QString& path, QString* error) override
    {
        return WinCrypto::readCertificateFile(path, error);
    }
    bool createDigitalId(const QString& name, const QString& organization, const QString& email,
                         const QString& password, QString* reference, QString* error) override
    {
        return WinCrypto::createDigitalId(name, organization, email, password, reference, error);
    }
    bool importDigitalId(const QString& path, const QString& password, QString* reference, QString* error) override
    {
        return WinCrypto::importDigitalId(path, password, reference, error);
    }
    bool removeDigitalId(const QString& reference, QString* error) override
    {
        return WinCrypto::removeDigitalId(reference, error);
    }
    QString digitalIdsFolder() override { return WinCrypto::digitalIdsFolder(); }

    std::shared_ptr<WinCrypto::Signer> openSigner(const QString& reference, const QString& password,
                                                  QString* error) override
    {
        return WinCrypto::openSigner(reference, password, error);
    }
    QByteArray sign(WinCrypto::Signer& signer, const QList<QByteArray>& parts, const QString& timestampUrl,
                    WinCrypto::TimestampInfo* timestamp, QString* error) override
    {
        return WinCrypto::sign(signer, parts, timestampUrl, timestamp, error);
    }
    void verify(const QByteArray& signature, const QList<QByteArray>& parts,
                WinCrypto::Verification* verification) override
    {
        *verification = WinCrypto::verify(signature, parts);
    }
    // The run goes on the calling thread's own stack and lasts until endTrustRun on that same
    // thread; ending it from another thread would leave it open.
    void beginTrustRun() override { trustRuns().push_back(std::make_unique<WinCrypto::TrustRun>()); }
    void endTrustRun() override
    {
        // pop_back on an empty vector is undefined, so an end without a begin does nothing.
        // Otherwise the innermost run is destroyed and the one around it, if there is one, is last
        // again.
        if (!trustRuns().empty()) {
            trustRuns().pop_back();
        }
    }

    QByteArray makeEnvelope(const QList<QByteArray>& recipients, const QByteArray& content, QString* error) override
    {
        return WinCrypto::makeEnvelope(recipients, content, error);
    }
    QByteArray openEnvelope(const QByteArray& envelope, const QString& password, QString* idName,
                            QString* passwordIdRef, QString* error) override
    {
        return WinCrypto::openEnvelope(envelope, password, idName, passwordIdRef, error);
    }

    bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) override
    {
        // The sizes are tested first, which keeps at(63) in range and the fixed lengths below
        // true. The second half of a signature is a little-endian number that must be below the
        // group order, a little over 2^252, so the top three bits of the last byte are zero in a
        // valid one: 0x10 passes this mask, 0x20 is refused. Closer limits are left to
        // EVP_DigestVerify.
        if (publicKey.size() != 32 || signature.size() != 64 || (quint8(signature.at(63)) & 0xE0) != 0) {
            return false;
        }
        const std::unique_ptr<EVP_PKEY, CryptoFree<EVP_PKEY, EVP_PKEY_free>> key(EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
        const std::unique_ptr<EVP_MD_CTX, CryptoFree<EVP_MD_CTX, EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
        // Null objects are caught before they reach the init call. The digest argument stays null
        // because Ed25519 does its own hashing, and OpenSSL refuses a digest named here.
        if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
            return false;
        }
        // Ed25519 takes the message in one piece (no streaming).
        return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                                reinterpret_cast<const unsigned char*>(message.constData()),
                                size_t(message.size())) == 1;
    }

private:
    // The runs begun on this thread, innermost last.
    static std::vector<std::unique_ptr<WinCrypto::TrustRun>>& trustRuns()
    {
        // One vector for each thread, so no lock is needed. Runs still open when a thread ends are
        // destroyed with it.
        thread_local std::vector<std::unique_ptr<WinCrypto::TrustRun>> runs;
        return runs;
    }
};

} // namespace

// What WinCrypto calls of the program, answered by the program itself.

void AppData::appendLog(const QString& fileName, const QString& text)
{
    cryptoHost.appendLog(fileName, text);
}

QString AppData::subfolder(const QString& name)
{
    return cryptoHost.subfolder(name);
}

bool App::testMode()
{
    return cryptoHost.testMode();
}

bool SafeWrite::writeNewFile(const QString& path, const QByteArray& bytes, const Attributes& attributes, int* error)
{
    return cryptoHost.writeNewFile(path, bytes, attributes, error);
}

SafeWrite::Outcome SafeWrite::readFile(const QString& path, qint64 limit, QByteArray* bytes)
{
    return cryptoHost.readFile(path, limit, bytes);
}

// Defined here so that WinCrypto's requests use the program's network module instead of a second
// one; the pointer is handed on as the program returns it.
NetworkModule::Module* NetworkModule::module(QString* error)
{
    return cryptoHost.network(error);
}

CertStoreModule::Module* CertStoreModule::module(QString* error)
{
    return cryptoHost.certificateStores(error);
}

bool CertStoreModule::askPin(const QString& tokenName, const QString& note, QString* pin)
{
    return cryptoHost.askPin(tokenName, note, pin);
}

// C linkage keeps the name unmangled, so it can be looked up by this exact string once the library
// is loaded.
extern "C" Q_DECL_EXPORT CryptoModule::Module* quorvale_crypto_module()
{
    // Built on the first call, which C++ makes safe between threads; later calls return the same
    // object. The caller borrows it and must not delete it.
    static OpenSslCrypto crypto;
    return &crypto;
}

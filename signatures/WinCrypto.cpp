// WinCrypto: the common ground (failure reports, chains, PKCS #12, certificates).
#include "WinCrypto.h"
#include "WinCryptoOpenSsl.h"

#include "CertificateBundle.h"
#include "program/AppData.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <mutex>

namespace {

const QString cryptoLog = QStringLiteral("signing.log");

// The chain status bits and their reasons, in the order they are reported.
struct CryptoChainReason
{
    quint32 bit;
    const char* text;
};
// chainReasons walks this table from the top, so the order of the rows is the order of the
// sentences. A bit that cryptoStatusBit can return needs a row here, or chainReasons falls back to
// the bare hexadecimal code.
constexpr CryptoChainReason cryptoChainReasons[] = {
    {0x20, "its certificate leads to a root certificate Linux doesn't trust"},
    {0x10000, "its certificate doesn't lead to a root certificate installed in Linux"},
    {0x1, "a certificate in its chain is expired or not yet valid"},
    {0x4, "a certificate in its chain was revoked"},
    {0x8, "a certificate in its chain isn't correctly signed"},
    {0x10, "its certificate isn't meant for this use"},
};

// Certificate folders read at most; a folder can't make a check read without end.
constexpr int cryptoMaxStoreFiles = 1000;

// What a chain check found: the status bits of the reasons, and the first
// verification error that has no reason of its own.
struct CryptoChainErrors
{
    quint32 status = 0;
    int other = 0;
};

// Folds OpenSSL's many verification errors into the few bits that have a sentence. 0 means the
// error has none, and cryptoCollectErrors then keeps its code in other.
quint32 cryptoStatusBit(int error)
{
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return 0x20;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return 0x10000;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return 0x1;
    case X509_V_ERR_CERT_REVOKED:
        return 0x4;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return 0x8;
    case X509_V_ERR_INVALID_PURPOSE:
        return 0x10;
    default:
        return 0;
    }
}

// Records every verification error and goes on, so that the whole chain is
// built and every reason found.
int cryptoCollectErrors(int ok, X509_STORE_CTX* context)
{
    if (ok == 0) {
        auto* errors = static_cast<CryptoChainErrors*>(X509_STORE_CTX_get_app_data(context));
        const int error = X509_STORE_CTX_get_error(context);
        const quint32 bit = cryptoStatusBit(error);
        if (errors) {
            // Bits add up over the chain: an expired certificate (0x1) under an untrusted root
            // (0x20) leaves 0x21.
            errors->status |= bit;
            if (bit == 0 && errors->other == 0) {
                errors->other = error;
            }
        }
    }
    // Because 1 overrides the error, X509_verify_cert can report success for a chain that failed
    // its checks. The verdict has to come from the collected errors, not from its return value.
    return 1;
}

// Whether every certificate of chain that lists extended key usages lists
// usage (or any usage).
bool cryptoChainAllows(STACK_OF(X509) * chain, const char* usageOid)
{
    // The 1 accepts dotted numbers and no names. A usage that can't be parsed counts as not
    // allowed, so the check fails instead of being skipped.
    ASN1_OBJECT* usage = OBJ_txt2obj(usageOid, 1);
    if (!usage) {
        return false;
    }
    bool allowed = true;
    for (int i = 0; i < sk_X509_num(chain) && allowed; ++i) {
        auto* usages = static_cast<EXTENDED_KEY_USAGE*>(
            X509_get_ext_d2i(sk_X509_value(chain, i), NID_ext_key_usage, nullptr, nullptr));
        // A certificate without the extension sets no limit on its use, so it doesn't count
        // against the chain.
        if (!usages) {
            continue;
        }
        bool listed = false;
        for (int j = 0; j < sk_ASN1_OBJECT_num(usages); ++j) {
            const ASN1_OBJECT* item = sk_ASN1_OBJECT_value(usages, j);
            listed = listed || OBJ_cmp(item, usage) == 0 || OBJ_obj2nid(item) == NID_anyExtendedKeyUsage;
        }
        // One certificate that lists other usages is enough to refuse the chain: allowed turns
        // false and ends the outer loop.
        allowed = listed;
        EXTENDED_KEY_USAGE_free(usages);
    }
    ASN1_OBJECT_free(usage);
    return allowed;
}

// Whether a certificate of chain is outside its validity now. OpenSSL doesn't
// look at the top certificate of a chain that stops short of a root.
bool cryptoChainOutOfTime(STACK_OF(X509) * chain)
{
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* certificate = sk_X509_value(chain, i);
        // X509_cmp_current_time is positive for a time still to come and negative for one that has
        // passed.
        if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0 ||
            X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) {
            return true;
        }
    }
    return false;
}

// Runs the trust store's verification of certificate; errors collects what it
// found. The context, for reading the chain built, or null when it couldn't run.
WinCrypto::Ssl::StoreContext cryptoVerify(X509* certificate, const QList<X509*>& additional,
                                          CryptoChainErrors* errors, WinCrypto::Ssl::TrustStore* store,
                                          WinCrypto::Ssl::CertificateStack* untrusted)
{
    std::vector<WinCrypto::Certificate> intermediates;
    *store = WinCrypto::Ssl::trustStore(&intermediates);
    QList<X509*> others = additional;
    for (const WinCrypto::Certificate& intermediate : std::as_const(intermediates)) {
        // These are borrowed pointers. certificateStack takes references of its own, so
        // intermediates may go when this function returns.
        others.append(intermediate.get());
    }
    *untrusted = WinCrypto::Ssl::certificateStack(others);
    WinCrypto::Ssl::StoreContext context(X509_STORE_CTX_new());
    // The context borrows the store and the untrusted stack without owning them, which is why both
    // are handed out to the caller. They and errors must outlive the context; checkChain and
    // buildChain declare them before it, so that it is destroyed first.
    if (!*store || !*untrusted || !context ||
        X509_STORE_CTX_init(context.get(), store->get(), certificate, untrusted->get()) != 1) {
        return nullptr;
    }
    X509_STORE_CTX_set_app_data(context.get(), errors);
    X509_STORE_CTX_set_verify_cb(context.get(), &cryptoCollectErrors);
    // A negative result means the verification couldn't run. 0 and 1 both leave a chain and
    // collected errors for the caller to judge.
    if (X509_verify_cert(context.get()) < 0) {
        return nullptr;
    }
    return context;
}

// Certificates go into store when it is given, otherwise into list, so one of the two must not be
// null. Files are taken in name order, which keeps the choice stable when the limit cuts a large
// folder short. The limit counts files, not the certificates in them.
void cryptoAddFolder(X509_STORE* store, std::vector<WinCrypto::Certificate>* list, const QString& folder)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name).mid(0, cryptoMaxStoreFiles);
    for (const QFileInfo& file : files) {
        QString ignored;
        // A file that can't be read yields no certificates and is passed over, so that one bad
        // file doesn't keep the others out.
        for (const QByteArray& der : WinCrypto::readCertificateFile(file.absoluteFilePath(), &ignored)) {
            WinCrypto::Certificate certificate = WinCrypto::parseCertificate(der);
            if (!certificate) {
                continue;
            }
            if (store) {
                // The store takes its own reference; the local one is given back at the end of
                // this round.
                X509_STORE_add_cert(store, certificate.get());
            } else {
                list->push_back(std::move(certificate));
            }
        }
    }
}

} // namespace

// Gives back one reference. The certificate itself lives on while another holder, such as a chain
// or a stack, still has one.
void WinCrypto::CertificateFree::operator()(X509* certificate) const
{
    X509_free(certificate);
}

void WinCrypto::PrivateKeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

void WinCrypto::Ssl::ensureProviders()
{
    // With call_once, several threads may arrive here first: one loads the providers and the
    // others wait until both are done.
    static std::once_flag loaded;
    // The providers stay loaded for the process's life. Held here, what they
    // hold stays reachable after OpenSSL's own clean-up at exit, which frees
    // only providers nobody holds (volatile: never read, the stores would be
    // dropped).
    [[maybe_unused]] static OSSL_PROVIDER* volatile providers[2] = {};
    std::call_once(loaded, [] {
        // Loading any provider by name stops OpenSSL from loading the default
        // one by itself: both are loaded here. Without the legacy module only
        // old ID files fail to open.
        providers[0] = OSSL_PROVIDER_load(nullptr, "default");
        providers[1] = OSSL_PROVIDER_load(nullptr, "legacy");
        // A provider that failed to load leaves its error on the queue, where failureText would
        // later report it as the reason for something unrelated.
        ERR_clear_error();
    });
}

WinCrypto::Ssl::Bio WinCrypto::Ssl::readBio(const QByteArray& bytes)
{
    // The BIO reads straight from the array's memory without copying it, so bytes must stay alive
    // and unchanged as long as the BIO is used.
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QByteArray WinCrypto::Ssl::bioBytes(BIO* bio)
{
    char* data = nullptr;
    // data points into the BIO's own buffer. The QByteArray below copies it, so the result stays
    // good after the BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? QByteArray(data, qsizetype(length)) : QByteArray();
}

WinCrypto::Ssl::CertificateStack WinCrypto::Ssl::certificateStack(const QList<X509*>& certificates)
{
    CertificateStack stack(sk_X509_new_null());
    for (X509* certificate : certificates) {
        // Each entry gets a reference of its own, taken before the push; if the push fails, that
        // reference is given back. Null certificates are left out, and without memory for the
        // stack the result is null.
        if (stack && certificate && X509_up_ref(certificate) == 1 && sk_X509_push(stack.get(), certificate) <= 0) {
            X509_free(certificate);
        }
    }
    return stack;
}

namespace {

// The trust store of the validation run on this thread, if one is on.
struct CryptoRunStore
{
    bool active = false;
    // Kept apart from store so that a failed read, which leaves store null, isn't tried again by
    // every check of the same run.
    bool read = false;
    WinCrypto::Ssl::TrustStore store;
    std::vector<WinCrypto::Certificate> intermediates;
};

// One record per thread: a run needs no lock and doesn't affect chain checks on other threads.
thread_local CryptoRunStore cryptoRun;

WinCrypto::Ssl::TrustStore cryptoReadTrustStore(std::vector<WinCrypto::Certificate>* intermediates)
{
    using namespace WinCrypto::Ssl;
    TrustStore store(X509_STORE_new());
    if (!store) {
        return store;
    }
    // Debian's roots, from the hashed folder where OpenSSL looks by default
    // (SSL_CERT_DIR moves it): a root is read only when a chain asks for its
    // name. The bundle file SSL_CERT_FILE names is read the same way: only
    // the certificates of a name a chain asks for are parsed.
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir())) {
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    }
    CertificateBundle::attach(store.get(), qEnvironmentVariable(X509_get_default_cert_file_env()));
    cryptoAddFolder(store.get(), nullptr, WinCrypto::certStoreFolder(QStringLiteral("Root")));
    // Intermediates stay out of the trust store. cryptoVerify passes them as untrusted
    // certificates, which help to complete a chain but don't make it trusted.
    if (intermediates) {
        cryptoAddFolder(nullptr, intermediates, WinCrypto::certStoreFolder(QStringLiteral("CA")));
    }
    ERR_clear_error();
    return store;
}

} // namespace

// m_outermost is set from the flag before the body raises it. A nested run finds the flag already
// up, so its destructor leaves the store alone.
WinCrypto::TrustRun::TrustRun() : m_outermost(!cryptoRun.active)
{
    cryptoRun.active = true;
}

WinCrypto::TrustRun::~TrustRun()
{
    if (m_outermost) {
        // The empty record drops the run's references and lowers both flags, so the next run reads
        // the folders afresh. As the record belongs to the thread, a run must end on the thread it
        // began on.
        cryptoRun = CryptoRunStore();
    }
}

WinCrypto::Ssl::TrustStore WinCrypto::Ssl::trustStore(std::vector<Certificate>* intermediates)
{
    ensureProviders();
    // Outside a run nothing is kept: each call reads the folders again and sees certificates added
    // since the last one.
    if (!cryptoRun.active) {
        return cryptoReadTrustStore(intermediates);
    }
    if (!cryptoRun.read) {
        // Reads the intermediates even if this caller wants none, because a later check of the
        // same run may ask for them.
        cryptoRun.store = cryptoReadTrustStore(&cryptoRun.intermediates);
        cryptoRun.read = true;
    }
    // Each caller holds a reference of its own to the shared store and to
    // the intermediates.
    if (!cryptoRun.store || X509_STORE_up_ref(cryptoRun.store.get()) != 1) {
        return nullptr;
    }
    TrustStore shared(cryptoRun.store.get());
    for (const Certificate& intermediate : cryptoRun.intermediates) {
        if (intermediates && X509_up_ref(intermediate.get()) == 1) {
            intermediates->push_back(Certificate(intermediate.get()));
        }
    }
    return shared;
}

// Gives the chain as far as it could be built, from certificate upwards, whether it is trusted or
// not: the collected errors are dropped. Empty when the verification couldn't run. Use checkChain
// for a verdict.
std::vector<WinCrypto::Certificate> WinCrypto::Ssl::buildChain(X509* certificate, const QList<X509*>& additional)
{
    CryptoChainErrors errors;
    TrustStore store;
    CertificateStack untrusted;
    StoreContext context = cryptoVerify(certificate, additional, &errors, &store, &untrusted);
    std::vector<Certificate> chain;
    STACK_OF(X509)* built = context ? X509_STORE_CTX_get0_chain(context.get()) : nullptr;
    for (int i = 0; built && i < sk_X509_num(built); ++i) {
        X509* item = sk_X509_value(built, i);
        // The context owns the chain it lends and frees it when this function returns, so each
        // certificate handed on needs its own reference.
        if (X509_up_ref(item) == 1) {
            chain.emplace_back(item);
        }
    }
    ERR_clear_error();
    return chain;
}

// Turns OpenSSL's fragments into sentences: "wrong tag" becomes "Wrong tag.", while text that
// already ends in ".", "!" or "?" keeps its ending. Empty text stays empty, which failureText
// relies on to choose its fallback.
QString WinCrypto::Ssl::sentence(const QString& text)
{
    QString result = text.trimmed();
    if (result.isEmpty()) {
        return result;
    }
    result[0] = result.at(0).toUpper();
    if (!result.endsWith(QLatin1Char('.')) && !result.endsWith(QLatin1Char('!')) &&
        !result.endsWith(QLatin1Char('?'))) {
        result.append(QLatin1Char('.'));
    }
    return result;
}

QByteArray WinCrypto::Ssl::passwordBytes(const QString& password)
{
    return password.toUtf8();
}

void WinCrypto::Ssl::wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        // OPENSSL_cleanse isn't optimised away as a plain memset before a release may be. data()
        // detaches an array that shares its buffer, and then just the new copy is overwritten:
        // don't copy a secret that is to be wiped here.
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

QString WinCrypto::failureText(const QString& operation)
{
    const char* data = nullptr;
    int flags = 0;
    // Peeking leaves the entry in place, because data points into the queue. The text must be
    // copied before ERR_clear_error below.
    const unsigned long code = ERR_peek_error_data(&data, &flags);
    QString text;
    if (code != 0) {
        const char* reason = ERR_reason_error_string(code);
        if (reason) {
            // OpenSSL's registered reason comes first. A failure from raiseFailure has none, so
            // its own text is taken from the data, once the flag says that it is a string.
            text = QString::fromUtf8(reason);
        } else if (data && (flags & ERR_TXT_STRING)) {
            text = QString::fromUtf8(data);
        }
    }
    ERR_clear_error();
    text = Ssl::sentence(text);
    // Padded to eight digits: with an empty queue, "Signing" gives "Signing failed (0x00000000)."
    const QString hex = QStringLiteral("%1").arg(quint32(code), 8, 16, QLatin1Char('0'));
    AppData::appendLog(cryptoLog, QStringLiteral("%1 failed: 0x%2 %3").arg(operation, hex, text));
    return text.isEmpty() ? QStringLiteral("%1 failed (0x%2).").arg(operation, hex) : text;
}

void WinCrypto::raiseFailure(const QString& text)
{
    // The text goes in as an argument of "%s", so a percent sign in it isn't taken for a format.
    ERR_raise_data(ERR_LIB_USER, 1, "%s", text.toUtf8().constData());
}

QString WinCrypto::chainReasons(quint32 status)
{
    QStringList reasons;
    for (const CryptoChainReason& reason : cryptoChainReasons) {
        if (status & reason.bit) {
            reasons.append(QString::fromLatin1(reason.text));
        }
    }
    // Reached when no row of the table matches: 0x40 gives "(0x40)". Next to a known bit, an
    // unknown one goes unmentioned.
    if (reasons.isEmpty()) {
        return QStringLiteral("Linux couldn't confirm its certificate chain (0x%1)").arg(status, 0, 16);
    }
    return reasons.join(QStringLiteral("; "));
}

bool WinCrypto::checkChain(X509* certificate, const QList<X509*>& additional, const char* usageOid,
                           QString* problem)
{
    // Empties the queue first, so that a failure reported below can't carry the text of an earlier
    // operation.
    ERR_clear_error();
    CryptoChainErrors errors;
    Ssl::TrustStore store;
    Ssl::CertificateStack untrusted;
    // A null certificate skips the verification and ends in the failure report below, with no
    // OpenSSL reason to show.
    Ssl::StoreContext context =
        certificate ? cryptoVerify(certificate, additional, &errors, &store, &untrusted) : nullptr;
    if (!context) {
        if (problem) {
            *problem = failureText(QStringLiteral("Building the certificate chain"));
        }
        return false;
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    // Sets the same bit as OpenSSL's own expiry errors, so a certificate found by both is still
    // reported once.
    if (cryptoChainOutOfTime(chain)) {
        errors.status |= 0x1;
    }
    if (usageOid && !cryptoChainAllows(chain, usageOid)) {
        errors.status |= 0x10;
    }
    ERR_clear_error();
    // An error without a bit fails the check too, so both fields must be clear.
    if (errors.status == 0 && errors.other == 0) {
        return true;
    }
    if (problem) {
        // A verification error without a reason of its own is named by
        // OpenSSL's code for it.
        *problem = errors.status != 0
                       ? chainReasons(errors.status)
                       : QStringLiteral("Linux couldn't confirm its certificate chain (0x%1)").arg(errors.other, 0, 16);
    }
    return false;
}

std::unique_ptr<WinCrypto::Store> WinCrypto::importPfx(const QByteArray& pkcs12, const QString& password,
                                                       QString* error)
{
    Ssl::ensureProviders();
    ERR_clear_error();
    // d2i_PKCS12 moves the pointer it is given past what it read, hence a local one.
    const auto* data = reinterpret_cast<const unsigned char*>(pkcs12.constData());
    Ssl::Pkcs12 file(d2i_PKCS12(nullptr, &data, long(pkcs12.size())));
    if (!file) {
        // OpenSSL's reason (the log keeps it) names a detail of the encoding;
        // the person chose a file that isn't an ID at all.
        failureText(QStringLiteral("Opening the digital ID"));
        *error = QStringLiteral("This file isn't a digital ID Quorvale can read (.pfx or .p12).");
        return nullptr;
    }
    QByteArray secret = Ssl::passwordBytes(password);
    // Checking the password against the MAC first tells a wrong password from a damaged file,
    // which PKCS12_parse would report as one failure. A file without a MAC goes straight to
    // parsing.
    if (PKCS12_mac_present(file.get()) == 1) {
        // An empty password can be encoded in two ways, as none at all or as an empty string, and
        // the two give different MAC keys. Either one is accepted.
        const bool right = secret.isEmpty() ? (PKCS12_verify_mac(file.get(), nullptr, 0) == 1 ||
                                               PKCS12_verify_mac(file.get(), "", 0) == 1)
                                            : PKCS12_verify_mac(file.get(), secret.constData(), int(secret.size())) == 1;
        if (!right) {
            Ssl::wipe(secret);
            ERR_clear_error();
            *error = QStringLiteral("The password isn't right.");
            return nullptr;
        }
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    const int parsed = PKCS12_parse(file.get(), secret.constData(), &key, &certificate, &others);
    // Wiped before the result is looked at, so that the failure path below is covered as well.
    Ssl::wipe(secret);
    if (parsed != 1) {
        *error = failureText(QStringLiteral("Opening the digital ID"));
        return nullptr;
    }
    auto store = std::make_unique<Store>();
    store->key.reset(key);
    if (certificate) {
        store->certificates.emplace_back(certificate);
        // A borrowed pointer to the certificate that the list owns. It stays valid while the list
        // grows, since moving the owning pointers doesn't move the certificate. It stays null
        // without a key, and certificateWithKey then gives null.
        store->keyCertificate = key ? certificate : nullptr;
    }
    for (int i = 0; others && i < sk_X509_num(others); ++i) {
        store->certificates.emplace_back(sk_X509_value(others, i));
    }
    // Frees the stack alone: the references to its certificates now belong to the store, and
    // freeing them here too would release them twice.
    sk_X509_free(others);
    ERR_clear_error();
    return store;
}

WinCrypto::Certificate WinCrypto::certificateWithKey(const Store& store)
{
    // The reference is taken last, once the other conditions hold, so no early return leaks it.
    // The caller may keep the certificate after the store is gone.
    if (!store.key || !store.keyCertificate || X509_up_ref(store.keyCertificate) != 1) {
        return nullptr;
    }
    return Certificate(store.keyCertificate);
}

QString WinCrypto::thumbprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha1(), digest, &length) != 1) {
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QDateTime WinCrypto::localTime(const ASN1_TIME* time)
{
    struct tm fields = {};
    // The null check matters: ASN1_TIME_to_tm takes null to mean the current time, which would
    // pass for a real date.
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1) {
        return {};
    }
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2031 arrives as 131, 2, 5. Certificate
    // times are in UTC, so the value is built as UTC and then converted.
    const QDateTime utc(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                        QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
    return utc.toLocalTime();
}

QByteArray WinCrypto::derElement(quint8 tag, const QByteArray& contents)
{
    QByteArray out(1, char(tag));
    const quint64 length = quint64(contents.size());
    // Lengths below 128 fit in one byte: 127 is 7F. From 128 on, a first byte of 0x80 plus the
    // number of length bytes comes before them: 128 is 81 80, and 300 is 82 01 2C.
    if (length < 128) {
        out.append(char(length));
    } else {
        QByteArray digits;
        // Takes the lowest byte first and prepends, which leaves the highest byte in front as DER
        // wants, without leading zeros.
        for (quint64 rest = length; rest != 0; rest >>= 8) {
            digits.prepend(char(rest & 0xFF));
        }
        out.append(char(0x80 | digits.size()));
        out.append(digits);
    }
    out.append(contents);
    return out;
}

WinCrypto::Certificate WinCrypto::parseCertificate(const QByteArray& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    Certificate certificate(der.isEmpty() ? nullptr : d2i_X509(nullptr, &data, long(der.size())));
    if (!certificate) {
        // Bytes that aren't a certificate are an ordinary outcome, as for the files
        // cryptoAddFolder passes over, so no error is left for a later report.
        ERR_clear_error();
    }
    return certificate;
}

QByteArray WinCrypto::certificateDer(X509* certificate)
{
    return Ssl::toDer<X509>(i2d_X509, certificate);
}

QString WinCrypto::certStoreFolder(const QString& name)
{
    return AppData::subfolder(QStringLiteral("CertStore/") + name);
}

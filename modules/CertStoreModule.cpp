// The certificate-store module: CertStoreModule's calls on NSS, which reads
// the user's shared certificate database and loads p11-kit's proxy module for
// the tokens. NSS is used from one thread of the module's own, which the
// callers hand their work to and wait for with a limit. Built as a module of
// its own, opened by the program on the first use of the list of IDs.
#include "CertStoreModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cert.h>
#include <certdb.h>
#include <cms.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <pkcs11t.h>
#include <prerror.h>
#include <secerr.h>
#include <secmod.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// How long a caller waits for the database or a token.
constexpr int storeListMs = 10000;
constexpr int storeTokenMs = 30000;

// p11-kit's proxy: one PKCS #11 module that loads every module p11-kit
// registers (system-wide and the user's ~/.config/pkcs11/modules).
constexpr const char* storeProxyPaths[] = {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so",
                                           "/usr/lib/p11-kit-proxy.so"};

template <typename T>
struct Answer
{
    T value{};
    QString error;
};

// The one thread that calls NSS. It lives as long as the process (never
// joined: a token that doesn't answer may hold it forever).
class StoreThread
{
public:
    StoreThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
};

StoreThread& storeThread()
{
    static StoreThread* const thread = new StoreThread; // outlives every static
    return *thread;
}

// Runs job on the store thread and waits for it up to limitMs. The job owns
// everything it uses: the caller may have gone when it ends.
template <typename T>
Answer<T> storeRun(int limitMs, std::function<Answer<T>()> job)
{
    auto task = std::make_shared<std::packaged_task<Answer<T>()>>(std::move(job));
    std::future<Answer<T>> future = task->get_future();
    storeThread().post([task] { (*task)(); });
    if (future.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) {
        Answer<T> late;
        late.error = QStringLiteral("The certificate database or a smart card or token didn't answer within %1 "
                                    "seconds.")
                         .arg(limitMs / 1000);
        return late;
    }
    return future.get();
}

// NSS's words for its last error on this thread, made a sentence.
QString storeFailure(const QString& operation)
{
    const PRErrorCode code = PR_GetError();
    const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
    QString reason = text && *text ? QString::fromUtf8(text) : QString();
    if (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    return reason.isEmpty() ? QStringLiteral("%1 failed (%2).").arg(operation).arg(code)
                            : QStringLiteral("%1 failed: %2.").arg(operation, reason);
}

// NSS never asks for a password itself: PINs come from our own prompt, given
// to logIn, so no call can wait on a terminal or a dialog of NSS's.
char* storeNoPassword(PK11SlotInfo*, PRBool, void*)
{
    return nullptr;
}

// Opens NSS once, on the store thread: the shared database read-only when
// there is one, else no database, and then p11-kit's proxy. Empty, or the
// reason nothing at all could be opened.
QString storeOpen()
{
    static const QString problem = [] {
        const QString folder = QDir::homePath() + QStringLiteral("/.pki/nssdb");
        const QByteArray database = QByteArrayLiteral("sql:") + QFile::encodeName(folder);
        const bool hasDatabase = QFileInfo::exists(folder + QStringLiteral("/cert9.db"));
        SECStatus opened = SECFailure;
        if (hasDatabase) {
            opened = NSS_Initialize(database.constData(), "", "", SECMOD_DB,
                                    NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
        }
        if (opened != SECSuccess) {
            opened = NSS_NoDB_Init(nullptr);
        }
        if (opened != SECSuccess) {
            return storeFailure(QStringLiteral("Opening the certificate database"));
        }
        PK11_SetPasswordFunc(storeNoPassword);
        for (const char* path : storeProxyPaths) {
            if (!QFileInfo::exists(QString::fromLatin1(path))) {
                continue;
            }
            const QByteArray spec = QByteArrayLiteral("name=\"p11-kit-proxy\" library=\"") + path + '"';
            SECMODModule* proxy = SECMOD_LoadUserModule(const_cast<char*>(spec.constData()), nullptr, PR_FALSE);
            if (proxy) {
                SECMOD_DestroyModule(proxy); // it stays loaded
            }
            break;
        }
        return QString();
    }();
    return problem;
}

struct CertFree
{
    void operator()(CERTCertificate* certificate) const { CERT_DestroyCertificate(certificate); }
};
using StoreCert = std::unique_ptr<CERTCertificate, CertFree>;

struct ListFree
{
    void operator()(CERTCertList* list) const { CERT_DestroyCertList(list); }
};

struct SlotFree
{
    void operator()(PK11SlotInfo* slot) const { PK11_FreeSlot(slot); }
};
using StoreSlot = std::unique_ptr<PK11SlotInfo, SlotFree>;

struct KeyFree
{
    void operator()(SECKEYPrivateKey* key) const { SECKEY_DestroyPrivateKey(key); }
};

SECItem storeItem(const QByteArray& bytes)
{
    return SECItem{siBuffer, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())),
                   unsigned(bytes.size())};
}

bool storeIsCaTrusted(CERTCertificate* certificate)
{
    CERTCertTrust trust{};
    if (CERT_GetCertTrust(certificate, &trust) != SECSuccess) {
        return false;
    }
    const unsigned ca = CERTDB_VALID_CA | CERTDB_TRUSTED_CA | CERTDB_TRUSTED_CLIENT_CA;
    return ((trust.sslFlags | trust.emailFlags | trust.objectSigningFlags) & ca) != 0;
}

Answer<QList<CertStoreModule::Entry>> storeList()
{
    Answer<QList<CertStoreModule::Entry>> answer;
    answer.error = storeOpen();
    if (!answer.error.isEmpty()) {
        return answer;
    }
    const std::unique_ptr<CERTCertList, ListFree> all(PK11_ListCerts(PK11CertListAll, nullptr));
    QSet<QByteArray> seen;
    for (CERTCertListNode* node = all ? CERT_LIST_HEAD(all.get()) : nullptr; node && !CERT_LIST_END(node, all.get());
         node = CERT_LIST_NEXT(node)) {
        CERTCertificate* certificate = node->cert;
        CertStoreModule::Entry entry;
        entry.der = QByteArray(reinterpret_cast<const char*>(certificate->derCert.data), int(certificate->derCert.len));
        if (seen.contains(entry.der)) {
            continue;
        }
        seen.insert(entry.der);
        entry.hasKey = CERT_IsUserCert(certificate) == PR_TRUE;
        entry.onToken = certificate->slot && !PK11_IsInternal(certificate->slot);
        entry.caTrust = storeIsCaTrusted(certificate);
        answer.value.append(entry);
    }
    // The database's own certificates first, then the tokens'.
    std::stable_sort(answer.value.begin(), answer.value.end(),
                     [](const CertStoreModule::Entry& a, const CertStoreModule::Entry& b) {
                         return !a.onToken && b.onToken;
                     });
    return answer;
}

// The certificate of der as NSS knows it, with the token that holds its key:
// a token not logged in hides its keys, and keeps the key beside the
// certificate; else the token where the key is found.
StoreCert storeFind(const QByteArray& der, StoreSlot* keySlot)
{
    SECItem item = storeItem(der);
    StoreCert certificate(CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &item));
    if (!certificate || !keySlot) {
        return certificate;
    }
    PK11SlotInfo* home = certificate->slot;
    if (home && PK11_NeedLogin(home) && !PK11_IsLoggedIn(home, nullptr)) {
        keySlot->reset(PK11_ReferenceSlot(home));
    } else {
        keySlot->reset(PK11_KeyForCertExists(certificate.get(), nullptr, nullptr));
    }
    return certificate;
}

Answer<CertStoreModule::KeyAccess> storeKeyAccess(const QByteArray& der)
{
    Answer<CertStoreModule::KeyAccess> answer;
    answer.error = storeOpen();
    StoreSlot slot;
    if (!answer.error.isEmpty() || !storeFind(der, &slot) || !slot) {
        return answer;
    }
    CertStoreModule::KeyAccess& access = answer.value;
    access.found = true;
    access.tokenName = QString::fromUtf8(PK11_GetTokenName(slot.get())).trimmed();
    access.needsPin = PK11_NeedLogin(slot.get()) && !PK11_IsLoggedIn(slot.get(), nullptr);
    CK_TOKEN_INFO info{};
    if (PK11_GetTokenInfo(slot.get(), &info) == SECSuccess) {
        access.finalTry = (info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
        access.countLow = (info.flags & CKF_USER_PIN_COUNT_LOW) != 0;
        access.locked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
    }
    return answer;
}

Answer<bool> storeLogIn(const QByteArray& der, const QByteArray& pin)
{
    Answer<bool> answer;
    answer.error = storeOpen();
    StoreSlot slot;
    if (!answer.error.isEmpty()) {
        return answer;
    }
    if (!storeFind(der, &slot) || !slot) {
        answer.error = QStringLiteral("The smart card or token with this ID isn't there any more.");
        return answer;
    }
    if (PK11_CheckUserPassword(slot.get(), pin.constData()) == SECSuccess) {
        answer.value = true;
    } else if (PR_GetError() == SEC_ERROR_BAD_PASSWORD) {
        answer.error = QStringLiteral("The PIN isn't right.");
    } else {
        answer.error = storeFailure(QStringLiteral("Logging in to the token"));
    }
    return answer;
}

Answer<QByteArray> storeSign(const QByteArray& der, const QByteArray& data)
{
    Answer<QByteArray> answer;
    answer.error = storeOpen();
    StoreCert certificate = answer.error.isEmpty() ? storeFind(der, nullptr) : nullptr;
    const std::unique_ptr<SECKEYPrivateKey, KeyFree> key(
        certificate ? PK11_FindKeyByAnyCert(certificate.get(), nullptr) : nullptr);
    if (!key) {
        if (answer.error.isEmpty()) {
            answer.error = QStringLiteral("The key of this ID can't be reached: the smart card or token may have "
                                          "been removed.");
        }
        return answer;
    }
    const SECOidTag algorithm = SEC_GetSignatureAlgorithmOidTag(SECKEY_GetPrivateKeyType(key.get()), SEC_OID_SHA256);
    SECItem signature{siBuffer, nullptr, 0};
    if (SEC_SignData(&signature, reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()), key.get(),
                     algorithm) != SECSuccess) {
        answer.error = storeFailure(QStringLiteral("Signing"));
        return answer;
    }
    answer.value = QByteArray(reinterpret_cast<const char*>(signature.data), int(signature.len));
    SECITEM_FreeItem(&signature, PR_FALSE);
    return answer;
}

Answer<QByteArray> storeOpenEnvelope(const QByteArray& envelope)
{
    Answer<QByteArray> answer;
    answer.error = storeOpen();
    if (!answer.error.isEmpty()) {
        return answer;
    }
    SECItem item = storeItem(envelope);
    NSSCMSMessage* message = NSS_CMSMessage_CreateFromDER(&item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const SECItem* content = message ? NSS_CMSMessage_GetContent(message) : nullptr;
    if (content && content->len > 0) {
        answer.value = QByteArray(reinterpret_cast<const char*>(content->data), int(content->len));
    } else {
        answer.error = storeFailure(QStringLiteral("Opening the envelope"));
    }
    if (message) {
        NSS_CMSMessage_Destroy(message);
    }
    return answer;
}

template <typename T>
T storeAnswer(const Answer<T>& answer, QString* error)
{
    if (!answer.error.isEmpty() && error) {
        *error = answer.error;
    }
    return answer.value;
}

class NssStores : public CertStoreModule::Module
{
public:
    QList<CertStoreModule::Entry> certificates(QString* error) override
    {
        return storeAnswer(storeRun<QList<CertStoreModule::Entry>>(storeListMs, storeList), error);
    }
    CertStoreModule::KeyAccess keyAccess(const QByteArray& der, QString* error) override
    {
        return storeAnswer(storeRun<CertStoreModule::KeyAccess>(storeTokenMs, [der] { return storeKeyAccess(der); }),
                           error);
    }
    bool logIn(const QByteArray& der, const QByteArray& pin, QString* error) override
    {
        const Answer<bool> answer = storeRun<bool>(storeTokenMs, [der, pin = QByteArray(pin)]() mutable {
            const Answer<bool> in = storeLogIn(der, pin);
            pin.fill('\0'); // the job's own copy of the PIN
            return in;
        });
        return storeAnswer(answer, error) && answer.error.isEmpty();
    }
    QByteArray sign(const QByteArray& der, const QByteArray& data, QString* error) override
    {
        return storeAnswer(storeRun<QByteArray>(storeTokenMs, [der, data] { return storeSign(der, data); }), error);
    }
    QByteArray openEnvelope(const QByteArray& envelope, QString* error) override
    {
        return storeAnswer(storeRun<QByteArray>(storeTokenMs, [envelope] { return storeOpenEnvelope(envelope); }),
                           error);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT CertStoreModule::Module* quorvale_certstore_module()
{
    static NssStores stores;
    return &stores;
}

// The certificate-store module: CertStoreModule's calls on NSS, which reads
// the user's shared certificate database and loads the PKCS #11 modules
// registered for the user one by one. Each store (the database, each module)
// is used from one thread of its own, which callers hand their work to and
// wait for with a limit. Built as a module of its own, opened by the program
// on the first use of the list of IDs.
#include "CertStoreModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cert.h>
#include <certdb.h>
#include <cms.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <pkcs11n.h>
#include <pkcs11t.h>
#include <prerror.h>
#include <secasn1.h>
#include <secerr.h>
#include <secmod.h>
#include <secoid.h>
#include <secport.h>
extern "C" {
#include <utilpars.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// p11-kit's registry of modules (libp11-kit). Its own pkcs11.h can't stand
// beside NSS's, so the few calls used are declared here, with the module
// handle opaque.
extern "C" {
struct ck_function_list;
ck_function_list** p11_kit_modules_load(const char* reserved, int flags);
void p11_kit_modules_release(ck_function_list** modules);
char* p11_kit_module_get_name(ck_function_list* module);
char* p11_kit_module_get_filename(ck_function_list* module);
char* p11_kit_config_option(ck_function_list* module, const char* option);
}

namespace {

// How long a caller waits for one use of a key (login, signing, an envelope).
constexpr int storeTokenMs = 30000;

// P11_KIT_MODULE_UNMANAGED: the modules are only looked at, never initialised
// by p11-kit (NSS loads them itself).
constexpr int storeP11KitUnmanaged = 1;

template <typename T>
struct Answer
{
    T value{};
    QString error;
};

// One thread with a queue of jobs. It lives as long as the process (never
// joined: a module that doesn't answer may hold it forever).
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

// One store: the database (no spec) or one registered PKCS #11 module. Its
// NSS module and slots are touched only on its own thread.
struct Store
{
    QString name;     // the module's name as registered; empty for the database
    QByteArray spec;  // NSS's module spec; empty for the database
    StoreThread* thread = new StoreThread; // outlives every static, as its thread does
    std::atomic<bool> silent{false};        // didn't answer once: not waited for again
    SECMODModule* module = nullptr;         // once loaded, on its thread
    bool loadTried = false;                 // on its thread
    QString loadError;                      // on its thread

    // The sentence for a store whose certificates aren't listed.
    QString unansweredText() const
    {
        return name.isEmpty()
                   ? QStringLiteral("The certificate database didn't answer, so its IDs aren't listed.")
                   : QStringLiteral("The smart card module \u201c%1\u201d didn't answer, so its IDs aren't listed.")
                         .arg(name);
    }
    // The sentence for a use of a key that it didn't answer.
    QString silentText() const
    {
        return name.isEmpty() ? QStringLiteral("The certificate database didn't answer.")
                              : QStringLiteral("The smart card module \u201c%1\u201d didn't answer.").arg(name);
    }
};

QString storeDatabaseFolder()
{
    return QDir::homePath() + QStringLiteral("/.pki/nssdb");
}

bool storeHasDatabase()
{
    return QFileInfo::exists(storeDatabaseFolder() + QStringLiteral("/cert9.db"));
}

// The library file a module spec names, resolved, to load each library once.
QString storeLibraryOf(const char* path)
{
    const QString file = QString::fromLocal8Bit(path);
    const QString resolved = QFileInfo(file).canonicalFilePath();
    return resolved.isEmpty() ? file : resolved;
}

QByteArray storeQuoted(const QByteArray& value)
{
    char* quoted = NSSUTIL_Quote(value.constData(), '"');
    const QByteArray result = quoted ? QByteArray(quoted) : QByteArrayLiteral("\"\"");
    PORT_Free(quoted);
    return result;
}

// The modules of the database's own list (pkcs11.txt, where modutil adds a
// user's card module), the database's internal module left out.
void storeDatabaseModules(std::vector<std::unique_ptr<Store>>* stores, QSet<QString>* libraries)
{
    if (!storeHasDatabase()) {
        return;
    }
    QByteArray parameters = QByteArrayLiteral("configdir='sql:") + QFile::encodeName(storeDatabaseFolder()) +
                            QByteArrayLiteral("' certPrefix='' keyPrefix='' secmod='pkcs11.txt' flags=readOnly");
    char** specs = NSSUTIL_DoModuleDBFunction(SECMOD_MODULE_DB_FUNCTION_FIND, parameters.data(), nullptr);
    for (char** spec = specs; spec && *spec; ++spec) {
        char* library = NSSUTIL_ArgGetParamValue("library", *spec);
        char* name = NSSUTIL_ArgGetParamValue("name", *spec);
        if (library && *library && !NSSUTIL_ArgHasFlag("flags", "internal", *spec)) {
            const QString file = storeLibraryOf(library);
            if (!libraries->contains(file)) {
                libraries->insert(file);
                auto store = std::make_unique<Store>();
                store->name = name ? QString::fromUtf8(name) : QFileInfo(file).baseName();
                store->spec = QByteArray(*spec);
                stores->push_back(std::move(store));
            }
        }
        PORT_Free(library);
        PORT_Free(name);
    }
    if (specs) {
        NSSUTIL_DoModuleDBFunction(SECMOD_MODULE_DB_FUNCTION_RELEASE, parameters.data(), specs);
    }
}

// Whether a p11-kit option (a list of program names) names the proxy.
bool storeNamesProxy(const char* option)
{
    const QStringList names = QString::fromUtf8(option).split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                                              Qt::SkipEmptyParts);
    return names.contains(QStringLiteral("p11-kit-proxy"));
}

// The modules p11-kit registers, as its proxy offers them to NSS programs
// (a module kept out of the proxy, like p11-kit's own trust module, is left
// out), unless their library came already.
void storeP11KitModules(std::vector<std::unique_ptr<Store>>* stores, QSet<QString>* libraries)
{
    ck_function_list** modules = p11_kit_modules_load(nullptr, storeP11KitUnmanaged);
    for (ck_function_list** module = modules; module && *module; ++module) {
        char* name = p11_kit_module_get_name(*module);
        char* library = p11_kit_module_get_filename(*module);
        char* disabled = p11_kit_config_option(*module, "disable-in");
        if (library && !(disabled && storeNamesProxy(disabled))) {
            const QString file = storeLibraryOf(library);
            if (!libraries->contains(file)) {
                libraries->insert(file);
                auto store = std::make_unique<Store>();
                store->name = name ? QString::fromUtf8(name) : QFileInfo(file).baseName();
                store->spec = QByteArrayLiteral("name=") + storeQuoted(store->name.toUtf8()) +
                              QByteArrayLiteral(" library=") + storeQuoted(QByteArray(library));
                stores->push_back(std::move(store));
            }
        }
        std::free(name);
        std::free(library);
        std::free(disabled);
    }
    if (modules) {
        p11_kit_modules_release(modules);
    }
}

// The stores, read once per process: the database, then the modules of its
// own list, then p11-kit's.
const std::vector<std::unique_ptr<Store>>& storeList()
{
    static const std::vector<std::unique_ptr<Store>>* const stores = [] {
        auto* made = new std::vector<std::unique_ptr<Store>>; // outlives every static, as the threads do
        made->push_back(std::make_unique<Store>());
        QSet<QString> libraries;
        storeDatabaseModules(made, &libraries);
        storeP11KitModules(made, &libraries);
        return made;
    }();
    return *stores;
}

// Runs job on store's thread and waits for it until deadline. A store that
// doesn't answer by then is silent from now on: later calls fail at once.
// The job owns everything it uses: the caller may have gone when it ends.
template <typename T>
std::future<Answer<T>> storePost(Store& store, std::function<Answer<T>()> job)
{
    auto task = std::make_shared<std::packaged_task<Answer<T>()>>(std::move(job));
    std::future<Answer<T>> future = task->get_future();
    store.thread->post([task] { (*task)(); });
    return future;
}

template <typename T>
Answer<T> storeWait(Store& store, std::future<Answer<T>>& future, std::chrono::steady_clock::time_point deadline)
{
    if (future.wait_until(deadline) != std::future_status::ready) {
        store.silent = true;
        Answer<T> late;
        late.error = store.silentText();
        return late;
    }
    return future.get();
}

template <typename T>
Answer<T> storeRun(Store& store, int limitMs, std::function<Answer<T>()> job)
{
    if (store.silent) {
        Answer<T> skipped;
        skipped.error = store.silentText();
        return skipped;
    }
    std::future<Answer<T>> future = storePost<T>(store, std::move(job));
    return storeWait(store, future, std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs));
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

// Opens NSS once: the shared database read-only when there is one, else no
// database. The modules of its list are not loaded here (each store loads
// its own, on its own thread), so opening never waits on a module. Empty, or
// the reason NSS couldn't be opened.
QString storeOpen()
{
    static const QString problem = [] {
        const QByteArray database = QByteArrayLiteral("sql:") + QFile::encodeName(storeDatabaseFolder());
        SECStatus opened = SECFailure;
        if (storeHasDatabase()) {
            opened = NSS_Initialize(database.constData(), "", "", SECMOD_DB,
                                    NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE |
                                        NSS_INIT_NOMODDB);
        }
        if (opened != SECSuccess) {
            opened = NSS_NoDB_Init(nullptr);
        }
        if (opened != SECSuccess) {
            return storeFailure(QStringLiteral("Opening the certificate database"));
        }
        PK11_SetPasswordFunc(storeNoPassword);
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
using StoreKey = std::unique_ptr<SECKEYPrivateKey, KeyFree>;

struct PublicKeyFree
{
    void operator()(SECKEYPublicKey* key) const { SECKEY_DestroyPublicKey(key); }
};
using StorePublicKey = std::unique_ptr<SECKEYPublicKey, PublicKeyFree>;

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

// Whether a key's public half is the certificate's.
bool storeSamePublicKey(SECKEYPublicKey* a, SECKEYPublicKey* b)
{
    if (!a || !b || a->keyType != b->keyType) {
        return false;
    }
    switch (a->keyType) {
    case rsaKey:
        return SECITEM_ItemsAreEqual(&a->u.rsa.modulus, &b->u.rsa.modulus) &&
               SECITEM_ItemsAreEqual(&a->u.rsa.publicExponent, &b->u.rsa.publicExponent);
    case ecKey:
        return SECITEM_ItemsAreEqual(&a->u.ec.publicValue, &b->u.ec.publicValue);
    default:
        return false;
    }
}

// The private key of certificate in slot, while the slot shows its keys:
// the key whose CKA_ID is the certificate object's own there (card issuers
// and pkcs11-tool choose it, NSS's hash of the key may not be it), else the
// key whose public half matches the certificate's. Null when none is seen.
StoreKey storeKeyIn(PK11SlotInfo* slot, CERTCertificate* certificate)
{
    SECItem* id = PK11_GetLowLevelKeyIDForCert(slot, certificate, nullptr);
    StoreKey key(id ? PK11_FindKeyByKeyID(slot, id, nullptr) : nullptr);
    SECITEM_FreeItem(id, PR_TRUE);
    if (key || (PK11_NeedLogin(slot) && !PK11_IsLoggedIn(slot, nullptr))) {
        return key;
    }
    const StorePublicKey wanted(CERT_ExtractPublicKey(certificate));
    SECKEYPrivateKeyList* keys = PK11_ListPrivKeysInSlot(slot, nullptr, nullptr);
    for (SECKEYPrivateKeyListNode* node = keys ? PRIVKEY_LIST_HEAD(keys) : nullptr;
         node && !PRIVKEY_LIST_END(node, keys); node = PRIVKEY_LIST_NEXT(node)) {
        const StorePublicKey half(SECKEY_ConvertToPublicKey(node->key));
        if (storeSamePublicKey(half.get(), wanted.get())) {
            key.reset(SECKEY_CopyPrivateKey(node->key));
            break;
        }
    }
    if (keys) {
        SECKEY_DestroyPrivateKeyList(keys);
    }
    return key;
}

// Whether certificate in slot has its private key there. A token that wants
// its PIN first hides its keys, and a card may hold no public-key object
// either: there every certificate is taken to have its key, and the PIN is
// asked when it is used. (Certificates that may not sign, such as an
// issuer's kept on the card, are left out of the IDs by their key usage.)
bool storeHasKey(PK11SlotInfo* slot, CERTCertificate* certificate)
{
    if (storeKeyIn(slot, certificate)) {
        return true;
    }
    if (PK11_IsInternal(slot)) {
        return CERT_IsUserCert(certificate) == PR_TRUE;
    }
    return PK11_NeedLogin(slot) && !PK11_IsLoggedIn(slot, nullptr);
}

// The slots a store's certificates are in: the database's key slot, or the
// module's slots with a token present. Loads the module the first time.
std::vector<StoreSlot> storeSlots(Store& store)
{
    std::vector<StoreSlot> slots;
    if (store.spec.isEmpty()) {
        slots.emplace_back(PK11_GetInternalKeySlot());
        return slots;
    }
    if (!store.loadTried) {
        store.loadTried = true;
        store.module = SECMOD_LoadUserModule(store.spec.data(), nullptr, PR_FALSE);
        if (!store.module || !store.module->loaded) {
            store.loadError = storeFailure(QStringLiteral("Loading the smart card module \u201c%1\u201d").arg(store.name));
        }
    }
    if (!store.module || !store.module->loaded) {
        return slots;
    }
    for (int i = 0; i < store.module->slotCount; ++i) {
        PK11SlotInfo* slot = store.module->slots[i];
        if (slot && PK11_IsPresent(slot)) {
            slots.emplace_back(PK11_ReferenceSlot(slot));
        }
    }
    return slots;
}

Answer<QList<CertStoreModule::Entry>> storeListOne(Store& store)
{
    Answer<QList<CertStoreModule::Entry>> answer;
    answer.error = storeOpen();
    if (!answer.error.isEmpty()) {
        return answer;
    }
    for (const StoreSlot& slot : storeSlots(store)) {
        const std::unique_ptr<CERTCertList, ListFree> list(PK11_ListCertsInSlot(slot.get()));
        for (CERTCertListNode* node = list ? CERT_LIST_HEAD(list.get()) : nullptr;
             node && !CERT_LIST_END(node, list.get()); node = CERT_LIST_NEXT(node)) {
            CERTCertificate* certificate = node->cert;
            CertStoreModule::Entry entry;
            entry.der =
                QByteArray(reinterpret_cast<const char*>(certificate->derCert.data), int(certificate->derCert.len));
            entry.hasKey = storeHasKey(slot.get(), certificate);
            entry.onToken = !store.spec.isEmpty();
            entry.caTrust = storeIsCaTrusted(certificate);
            answer.value.append(entry);
        }
    }
    if (answer.value.isEmpty()) {
        answer.error = store.loadError;
    }
    return answer;
}

// Which store each listed certificate came from, by its bytes: a key is used
// on the thread of its own store.
std::mutex storeHomesMutex;
QHash<QByteArray, Store*> storeHomes;

Answer<QList<CertStoreModule::Entry>> storeListAll(QStringList* unanswered)
{
    Answer<QList<CertStoreModule::Entry>> answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CertStoreModule::listLimitMs);
    std::vector<std::pair<Store*, std::future<Answer<QList<CertStoreModule::Entry>>>>> asked;
    for (const std::unique_ptr<Store>& store : storeList()) {
        if (store->silent) {
            unanswered->append(store->unansweredText());
            continue;
        }
        Store* one = store.get();
        asked.emplace_back(one, storePost<QList<CertStoreModule::Entry>>(*one, [one] { return storeListOne(*one); }));
    }
    QSet<QByteArray> seen;
    QHash<QByteArray, Store*> homes;
    for (auto& [store, future] : asked) {
        const Answer<QList<CertStoreModule::Entry>> one = storeWait(*store, future, deadline);
        if (store->silent) {
            unanswered->append(store->unansweredText());
            continue;
        }
        if (!one.error.isEmpty()) {
            answer.error += (answer.error.isEmpty() ? QString() : QStringLiteral(" ")) + one.error;
        }
        for (const CertStoreModule::Entry& entry : one.value) {
            if (!seen.contains(entry.der)) {
                seen.insert(entry.der);
                homes.insert(entry.der, store);
                answer.value.append(entry);
            }
        }
    }
    const std::lock_guard<std::mutex> lock(storeHomesMutex);
    storeHomes = homes;
    return answer;
}

// The store a certificate was last listed in; a listing is made when it
// wasn't listed yet. Null when no store holds it.
Store* storeHome(const QByteArray& der)
{
    {
        const std::lock_guard<std::mutex> lock(storeHomesMutex);
        if (Store* home = storeHomes.value(der)) {
            return home;
        }
    }
    QStringList ignored;
    storeListAll(&ignored);
    const std::lock_guard<std::mutex> lock(storeHomesMutex);
    return storeHomes.value(der);
}

// The certificate of der in one of store's slots, with that slot. On the
// store's thread.
StoreCert storeFind(Store& store, const QByteArray& der, StoreSlot* slot)
{
    // Looked for among the slot's certificates: finding one by its bytes
    // would log in to the token first.
    for (StoreSlot& candidate : storeSlots(store)) {
        const std::unique_ptr<CERTCertList, ListFree> list(PK11_ListCertsInSlot(candidate.get()));
        for (CERTCertListNode* node = list ? CERT_LIST_HEAD(list.get()) : nullptr;
             node && !CERT_LIST_END(node, list.get()); node = CERT_LIST_NEXT(node)) {
            const SECItem& bytes = node->cert->derCert;
            if (bytes.len == unsigned(der.size()) && std::memcmp(bytes.data, der.constData(), bytes.len) == 0) {
                *slot = std::move(candidate);
                return StoreCert(CERT_DupCertificate(node->cert));
            }
        }
    }
    return nullptr;
}

const QString storeKeyGone = QStringLiteral("The key of this ID can't be reached: the smart card or token may have "
                                            "been removed.");

Answer<CertStoreModule::KeyAccess> storeKeyAccess(Store& store, const QByteArray& der)
{
    Answer<CertStoreModule::KeyAccess> answer;
    StoreSlot slot;
    const StoreCert certificate = storeFind(store, der, &slot);
    if (!certificate || !storeHasKey(slot.get(), certificate.get())) {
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

Answer<bool> storeLogIn(Store& store, const QByteArray& der, const QByteArray& pin)
{
    Answer<bool> answer;
    StoreSlot slot;
    if (!storeFind(store, der, &slot)) {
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

Answer<QByteArray> storeSign(Store& store, const QByteArray& der, const QByteArray& data)
{
    Answer<QByteArray> answer;
    StoreSlot slot;
    const StoreCert certificate = storeFind(store, der, &slot);
    const StoreKey key(certificate ? storeKeyIn(slot.get(), certificate.get()).release() : nullptr);
    if (!key) {
        answer.error = storeKeyGone;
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

// An envelope's outer ContentInfo, its content kept whole.
struct EnvelopeOuter
{
    SECItem type;
    SECItem content;
};

const SEC_ASN1Template envelopeOuterTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(EnvelopeOuter)},
    {SEC_ASN1_OBJECT_ID, offsetof(EnvelopeOuter, type), nullptr, 0},
    {SEC_ASN1_CONSTRUCTED | SEC_ASN1_EXPLICIT | SEC_ASN1_CONTEXT_SPECIFIC | SEC_ASN1_XTRN | 0,
     offsetof(EnvelopeOuter, content), SEC_ASN1_SUB(SEC_AnyTemplate), 0},
    {0, 0, nullptr, 0}};

// EncryptedContentInfo: the type of what is encrypted, the rest skipped.
const SEC_ASN1Template envelopeContentTypeTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(SECItem)},
    {SEC_ASN1_OBJECT_ID, 0, nullptr, 0},
    {SEC_ASN1_SKIP_REST, 0, nullptr, 0},
    {0, 0, nullptr, 0}};

// EnvelopedData, read up to the type of its encrypted content.
const SEC_ASN1Template envelopeDataTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(SECItem)},
    {SEC_ASN1_SKIP, 0, nullptr, 0}, // version
    {SEC_ASN1_OPTIONAL | SEC_ASN1_CONSTRUCTED | SEC_ASN1_CONTEXT_SPECIFIC | SEC_ASN1_XTRN | 0, 0,
     SEC_ASN1_SUB(SEC_SkipTemplate), 0}, // originatorInfo
    {SEC_ASN1_SKIP, 0, nullptr, 0}, // recipientInfos
    {SEC_ASN1_INLINE, 0, envelopeContentTypeTemplate, 0},
    {SEC_ASN1_SKIP_REST, 0, nullptr, 0},
    {0, 0, nullptr, 0}};

struct ArenaFree
{
    void operator()(PLArenaPool* arena) const { PORT_FreeArena(arena, PR_FALSE); }
};

// Why envelope isn't one to hand to NSS's CMS decoder, or empty: it must be
// enveloped data whose encrypted content is data, as every /Recipients
// envelope is. NSS's decoder keeps memory it never frees for an encrypted
// content of another type, so such an envelope is refused before it.
QString storeEnvelopeRefusal(const QByteArray& envelope)
{
    const std::unique_ptr<PLArenaPool, ArenaFree> arena(PORT_NewArena(2048));
    SECItem item = storeItem(envelope);
    EnvelopeOuter outer{};
    SECItem contentType{};
    if (!arena || SEC_ASN1DecodeItem(arena.get(), &outer, envelopeOuterTemplate, &item) != SECSuccess ||
        SECOID_FindOIDTag(&outer.type) != SEC_OID_PKCS7_ENVELOPED_DATA ||
        SEC_ASN1DecodeItem(arena.get(), &contentType, envelopeDataTemplate, &outer.content) != SECSuccess) {
        return QStringLiteral("Reading the envelope failed: it isn't enveloped data.");
    }
    if (SECOID_FindOIDTag(&contentType) != SEC_OID_PKCS7_DATA) {
        return QStringLiteral("Reading the envelope failed: what it encrypts isn't data.");
    }
    return QString();
}

Answer<QByteArray> storeOpenEnvelope(const QByteArray& envelope)
{
    Answer<QByteArray> answer;
    answer.error = storeOpen();
    if (!answer.error.isEmpty()) {
        return answer;
    }
    answer.error = storeEnvelopeRefusal(envelope);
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

// Runs job(store) on the thread of the store der was listed in, waiting up
// to the limit of one use of a key; *error when no store holds der.
template <typename T>
Answer<T> storeUse(const QByteArray& der, std::function<Answer<T>(Store&)> job)
{
    Answer<T> answer;
    answer.error = storeOpen();
    Store* home = answer.error.isEmpty() ? storeHome(der) : nullptr;
    if (!home) {
        if (answer.error.isEmpty()) {
            answer.error = storeKeyGone;
        }
        return answer;
    }
    return storeRun<T>(*home, storeTokenMs, [home, job = std::move(job)] { return job(*home); });
}

class NssStores : public CertStoreModule::Module
{
public:
    QList<CertStoreModule::Entry> certificates(QStringList* unanswered, QString* error) override
    {
        QStringList ignored;
        const QString problem = storeOpen();
        if (!problem.isEmpty()) {
            return storeAnswer(Answer<QList<CertStoreModule::Entry>>{{}, problem}, error);
        }
        return storeAnswer(storeListAll(unanswered ? unanswered : &ignored), error);
    }
    CertStoreModule::KeyAccess keyAccess(const QByteArray& der, QString* error) override
    {
        return storeAnswer(
            storeUse<CertStoreModule::KeyAccess>(der, [der](Store& store) { return storeKeyAccess(store, der); }),
            error);
    }
    bool logIn(const QByteArray& der, const QByteArray& pin, QString* error) override
    {
        const Answer<bool> answer = storeUse<bool>(der, [der, pin = QByteArray(pin)](Store& store) mutable {
            const Answer<bool> in = storeLogIn(store, der, pin);
            pin.fill('\0'); // the job's own copy of the PIN
            return in;
        });
        return storeAnswer(answer, error) && answer.error.isEmpty();
    }
    QByteArray sign(const QByteArray& der, const QByteArray& data, QString* error) override
    {
        return storeAnswer(
            storeUse<QByteArray>(der, [der, data](Store& store) { return storeSign(store, der, data); }), error);
    }
    QByteArray openEnvelope(const QByteArray& der, const QByteArray& envelope, QString* error) override
    {
        // NSS finds the recipient's key itself, on the thread of the store
        // that holds der.
        return storeAnswer(
            storeUse<QByteArray>(der, [envelope](Store&) { return storeOpenEnvelope(envelope); }), error);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT CertStoreModule::Module* quorvale_certstore_module()
{
    static NssStores stores;
    return &stores;
}

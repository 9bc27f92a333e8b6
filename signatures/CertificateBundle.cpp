// CertificateBundle: a PEM bundle of certificates indexed by subject and parsed as chains need them.
#include "CertificateBundle.h"

#include "save/SafeWrite.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace {

// Bundles over this are not read (the system's is about 200 KB).
constexpr qint64 bundleMaxBytes = 64 << 20;

struct BundleElement
{
    const unsigned char* start = nullptr;
    const unsigned char* contents = nullptr;
    const unsigned char* end = nullptr;
    unsigned char tag = 0;
};

// The DER element at p, which must end by limit; false when it doesn't.
bool bundleElement(const unsigned char* p, const unsigned char* limit, BundleElement* out)
{
    if (!p || limit - p < 2) {
        return false;
    }
    size_t length = p[1];
    const unsigned char* q = p + 2;
    if (length & 0x80) {
        const int bytes = int(length & 0x7f);
        if (bytes == 0 || bytes > 4 || limit - q < bytes) {
            return false;
        }
        length = 0;
        for (int i = 0; i < bytes; ++i) {
            length = (length << 8) | *q++;
        }
    }
    if (size_t(limit - q) < length) {
        return false;
    }
    *out = {p, q, q + length, p[0]};
    return true;
}

// The ex-data slot of a store that holds its bundle, which goes with the store.
int bundleSlot()
{
    static const int slot = X509_STORE_get_ex_new_index(
        0, nullptr, nullptr, nullptr,
        [](void*, void* bundle, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<CertificateBundle*>(bundle); });
    return slot;
}

// The store's own search for an issuer, then, when it finds none, the same
// again after its bundle added the certificates of the issuer's name.
int bundleIssuer(X509** issuer, X509_STORE_CTX* context, X509* certificate)
{
    const int found = X509_STORE_CTX_get1_issuer(issuer, context, certificate);
    if (found != 0) {
        return found;
    }
    X509_STORE* store = X509_STORE_CTX_get0_store(context);
    auto* bundle = store ? static_cast<CertificateBundle*>(X509_STORE_get_ex_data(store, bundleSlot())) : nullptr;
    if (!bundle || bundle->addIssuers(store, X509_get_issuer_name(certificate)) == 0) {
        return 0;
    }
    return X509_STORE_CTX_get1_issuer(issuer, context, certificate);
}

} // namespace

// One certificate of a bundle; never changed once read, so that the kept
// indexes can be shared.
struct CertificateBundle::Entry
{
    QByteArray der;
    bool trusted = false; // a "TRUSTED CERTIFICATE" block, with its trust settings after the certificate
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> subject{nullptr, &X509_NAME_free};
};

CertificateBundle::CertificateBundle(QString path) : m_path(std::move(path)) {}

CertificateBundle::~CertificateBundle() = default;

bool CertificateBundle::attach(X509_STORE* store, const QString& path)
{
    if (!store || path.isEmpty() || bundleSlot() < 0) {
        return false;
    }
    auto* bundle = new CertificateBundle(path);
    if (X509_STORE_set_ex_data(store, bundleSlot(), bundle) != 1) {
        delete bundle;
        return false;
    }
    X509_STORE_set_get_issuer(store, &bundleIssuer);
    return true;
}

QByteArray CertificateBundle::subjectDer(const QByteArray& certificate)
{
    const auto* data = reinterpret_cast<const unsigned char*>(certificate.constData());
    const unsigned char* limit = data + certificate.size();
    BundleElement whole;
    BundleElement signedPart;
    BundleElement field;
    if (!bundleElement(data, limit, &whole) || whole.tag != 0x30 ||
        !bundleElement(whole.contents, whole.end, &signedPart) || signedPart.tag != 0x30 ||
        !bundleElement(signedPart.contents, signedPart.end, &field)) {
        return {};
    }
    // The version, when there is one, then the serial number, the signature
    // algorithm, the issuer, the validity and the subject.
    if (field.tag == 0xa0 && !bundleElement(field.end, signedPart.end, &field)) {
        return {};
    }
    const unsigned char expected[] = {0x02, 0x30, 0x30, 0x30, 0x30};
    for (size_t i = 0; i < sizeof(expected); ++i) {
        if (field.tag != expected[i] || (i + 1 < sizeof(expected) && !bundleElement(field.end, signedPart.end, &field))) {
            return {};
        }
    }
    return QByteArray(reinterpret_cast<const char*>(field.start), qsizetype(field.end - field.start));
}

CertificateBundle::Index CertificateBundle::readIndex(const QByteArray& text)
{
    Index entries;
    static const QByteArray begin("-----BEGIN ");
    static const QByteArray end("-----END ");
    qsizetype at = 0;
    while ((at = text.indexOf(begin, at)) >= 0) {
        const qsizetype labelStart = at + begin.size();
        const qsizetype labelEnd = text.indexOf("-----", labelStart);
        const qsizetype bodyEnd = labelEnd < 0 ? -1 : text.indexOf(end, labelEnd);
        if (bodyEnd < 0) {
            break;
        }
        const QByteArray label = text.mid(labelStart, labelEnd - labelStart);
        at = bodyEnd + end.size();
        if (label != "CERTIFICATE" && label != "X509 CERTIFICATE" && label != "TRUSTED CERTIFICATE") {
            continue;
        }
        auto entry = std::make_shared<Entry>();
        entry->der = QByteArray::fromBase64(text.mid(labelEnd + 5, bodyEnd - labelEnd - 5));
        entry->trusted = label == "TRUSTED CERTIFICATE";
        const QByteArray subject = subjectDer(entry->der);
        const auto* p = reinterpret_cast<const unsigned char*>(subject.constData());
        entry->subject.reset(subject.isEmpty() ? nullptr : d2i_X509_NAME(nullptr, &p, long(subject.size())));
        if (entry->subject) {
            entries.append(std::move(entry));
        }
    }
    ERR_clear_error();
    return entries;
}

std::shared_ptr<const CertificateBundle::Index> CertificateBundle::index(const QString& path)
{
    // Through the checked reader: a pipe or a device is never waited on.
    QByteArray text;
    if (!SafeWrite::readFile(path, bundleMaxBytes, &text).ok()) {
        return std::make_shared<const Index>();
    }
    // Reading the file costs little beside parsing its names: the index of
    // the same bytes is taken again.
    static std::mutex keptLock;
    static QByteArray keptText;
    static std::shared_ptr<const Index> kept;
    {
        const std::lock_guard<std::mutex> lock(keptLock);
        if (kept && keptText == text) {
            return kept;
        }
    }
    auto fresh = std::make_shared<const Index>(readIndex(text));
    const std::lock_guard<std::mutex> lock(keptLock);
    keptText = text;
    kept = fresh;
    return fresh;
}

int CertificateBundle::addIssuers(X509_STORE* store, const X509_NAME* name)
{
    if (!m_index) {
        m_index = index(m_path);
        m_added = QList<bool>(m_index->size(), false);
    }
    int added = 0;
    for (qsizetype i = 0; i < m_index->size(); ++i) {
        const Entry& entry = *m_index->at(i);
        if (m_added.at(i) || X509_NAME_cmp(entry.subject.get(), name) != 0) {
            continue;
        }
        m_added[i] = true;
        const auto* p = reinterpret_cast<const unsigned char*>(entry.der.constData());
        const long length = long(entry.der.size());
        X509* certificate = entry.trusted ? d2i_X509_AUX(nullptr, &p, length) : d2i_X509(nullptr, &p, length);
        if (certificate && X509_STORE_add_cert(store, certificate) == 1) {
            ++added;
        }
        X509_free(certificate);
    }
    ERR_clear_error();
    return added;
}

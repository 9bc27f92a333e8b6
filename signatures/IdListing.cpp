#include "IdListing.h"

#include "modules/CertStoreModule.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// What one listing found; shared by its thread and the owner's callback.
struct IdListingResult
{
    QList<WinCrypto::CertInfo> ids;
    QStringList notes;
};

// Beyond the stores' limit: reading the ID files and the certificates.
constexpr int idListingMarginMs = 5000;

} // namespace

IdListing::IdListing(Kind kind, std::function<void()> listed, QObject* parent)
    : QObject(parent), m_kind(kind), m_listed(std::move(listed))
{
}

IdListing::~IdListing() = default;

void IdListing::start()
{
    const int generation = ++m_generation;
    m_listing = true;
    auto result = std::make_shared<IdListingResult>();
    const Kind kind = m_kind;
    // The thread ends within the stores' limit and deletes itself; a listing
    // whose owner has gone (or was started again) is dropped.
    QThread* thread = QThread::create([kind, result] {
        result->ids = kind == Kind::digitalIds ? WinCrypto::digitalIds(&result->notes)
                                               : WinCrypto::windowsCertificates(&result->notes);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, generation, result] {
        if (generation != m_generation) {
            return;
        }
        m_ids = result->ids;
        m_notes = result->notes;
        m_listing = false;
        if (m_waiting) {
            m_waiting->quit();
        }
        m_listed();
    });
    thread->start();
}

bool IdListing::waitUntilListed()
{
    if (!m_listing) {
        return true;
    }
    QEventLoop loop;
    QTimer::singleShot(CertStoreModule::listLimitMs + idListingMarginMs, &loop, &QEventLoop::quit);
    m_waiting = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_waiting = nullptr;
    return !m_listing;
}

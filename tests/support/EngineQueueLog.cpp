/*
 * Records on the engine thread what it runs, and works out the order it should have run in.
 * Answers and marker jobs both enter through add(), which shares the list with the test's thread
 * under a lock. A test holds the engine, queues its requests, calls pin(), lets the engine go and
 * compares entries() with the returned order.
 */
#include "EngineQueueLog.h"

#include <QMutexLocker>

#include <algorithm>

EngineQueueLog::EngineQueueLog(PdfEngine& engine, QList<quintptr> owners)
    : m_engine(engine), m_owners(std::move(owners))
{
    // Direct connections: the entries are made on the engine thread, in the
    // order the jobs run there.
    connect(
        &engine, &PdfEngine::rendered, this,
        [this](int, int page, double, int, quintptr owner, qulonglong, QImage) {
            // Read on the engine thread without the lock, which works because the owners don't
            // change after construction.
            if (m_owners.contains(owner)) {
                add(QStringLiteral("render %1").arg(page));
            }
        },
        Qt::DirectConnection);
    connect(
        &engine, &PdfEngine::textReady, this,
        [this](int, int page, quintptr owner, qulonglong, PageTextPtr) {
            if (m_owners.contains(owner)) {
                add(QStringLiteral("text %1").arg(page));
            }
        },
        Qt::DirectConnection);
    connect(
        &engine, &PdfEngine::findDone, this,
        [this](int, int page, quintptr owner, qulonglong, QList<FindMatch>) {
            if (m_owners.contains(owner)) {
                add(QStringLiteral("find %1").arg(page));
            }
        },
        Qt::DirectConnection);
}

QStringList EngineQueueLog::pin(const QList<Expected>& requests)
{
    struct Item
    {
        int priority;
        int sequence;
        QString label;
    };
    QList<Item> items;
    for (const Expected& request : requests) {
        // Requests get the lowest sequence numbers because they were queued before any marker.
        items.append({request.priority, int(items.size()), request.label});
    }
    for (const Expected& request : requests) {
        // Requests A at 5 and B at 7 give: mark 4, A, mark 5, mark 6, B, mark 7.
        for (int priority : {request.priority - 1, request.priority}) {
            const QString label = QStringLiteral("mark %1").arg(priority);
            items.append({priority, int(items.size()), label});
            EngineJob job;
            job.priority = priority;
            // The job keeps a pointer to this log, so the log must outlive the queued markers.
            job.work = [this, label] { add(label); };
            m_engine.enqueue(std::move(job));
        }
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.sequence < b.sequence;
    });
    QStringList order;
    for (const Item& item : std::as_const(items)) {
        order.append(item.label);
    }
    return order;
}

QStringList EngineQueueLog::entries()
{
    QMutexLocker locker(&m_lock);
    return m_entries;
}

void EngineQueueLog::add(const QString& entry)
{
    QMutexLocker locker(&m_lock);
    m_entries.append(entry);
}

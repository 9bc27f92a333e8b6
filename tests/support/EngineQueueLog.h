#pragma once

#include "PdfEngine.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

// The order in which the engine thread runs the answered requests of some
// owners, as seen on that thread ("render 3", "text 3", "find 3"), and marker
// jobs of known priority placed into the queue behind them. A marker of
// priority P runs after a request of priority P (the earlier job first on
// ties) and a marker of P - 1 before it, which pins each request's priority.
class EngineQueueLog : public QObject
{
public:
    struct Expected
    {
        QString label;
        int priority;
    };

    // Logs the answers whose owner is one of owners.
    EngineQueueLog(PdfEngine& engine, QList<quintptr> owners);

    // Queues the markers for the expected requests (already queued, in this
    // order) and returns the order in which everything must run.
    QStringList pin(const QList<Expected>& requests);

    QStringList entries();

private:
    void add(const QString& entry);

    PdfEngine& m_engine;
    QList<quintptr> m_owners;
    QMutex m_lock;
    QStringList m_entries;
};

#pragma once

#include "Update.h"

#include "modules/NetworkModule.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

namespace Update {

// Asks the signed feed whether a newer release exists and, when asked to,
// fetches its archive, proves that it is the signed release (size and
// SHA-256 against the verified list), unpacks it and hands back the path of
// its setup package. Nothing it downloads is ever started: the setup package
// is for the user's package manager. It knows nothing of dialogs or settings;
// technical detail goes to "update.log", the signals carry one plain sentence.
// GUI thread only.
class Checker : public QObject
{
    Q_OBJECT

public:
    explicit Checker(QObject* parent);
    // Stops a download's worker and waits for it: within about a second.
    ~Checker() override;

    // Runs the whole check before it returns (the feed files are fetched in
    // nested event loops) and emits exactly one of checked and failed.
    void check();

    // Removes earlier work folders, fetches the release's archive into a new
    // one, verifies and unpacks it; emits exactly one of downloaded and
    // downloadFailed at the end. A failure while starting is emitted before
    // download returns; everything else later, from the event loop, while
    // checks may come and go (each emits its own signals). The copy of a
    // local archive, its SHA-256 and the unpacking run on a worker thread, so
    // the window never waits on them. One download at a time: a second one
    // stops the first one's worker (its outcome is never emitted) and removes
    // its folder.
    void download(const Update::Release& release);
    // From download until its downloaded or downloadFailed.
    bool isDownloading() const { return m_downloading; }
    // While check runs (its fetches wait in nested event loops).
    bool isChecking() const { return m_checking; }

    // One feed file: sets *status (0 fetched, 1 not there, 2 unreadable or
    // unreachable, 3 an HTTP error status, 4 no network module: *error is
    // then the sentence for the user) and, on failure, *error to a line for
    // the log; returns the bytes, at most maxFeedFileBytes of them, empty on
    // failure. Waits in a nested event loop.
    QByteArray fetch(const QUrl& url, int* status, QString* error);

signals:
    void checked(bool newer, Update::Release release);
    void downloaded(QString setupPath);
    void progress(qint64 got, qint64 total);
    // A check ended without result.
    void failed(QString message);
    // A download ended without result.
    void downloadFailed(QString message);

private:
    struct Download;

    void startNetworkDownload(const std::shared_ptr<Download>& job, const QUrl& source);
    void downloadFinished(const std::shared_ptr<Download>& job);
    // Hands the fetched archive (or, from a local feed, the one to copy from
    // copyFrom) to the worker.
    void finishDownload(const std::shared_ptr<Download>& job, const QString& copyFrom = {});
    // The worker's outcome, on the GUI thread: setup on success, else failure.
    void workerFinished(int generation, const QString& setup, const QString& failure);
    // Asks the worker to stop and waits for it.
    void stopWorker();
    void failDownload(const QString& message);

    // The network session, made on the first request that goes online;
    // null with the sentence in *missing when the network module is missing.
    NetworkModule::Session* network(QString* missing);

    std::unique_ptr<NetworkModule::Session> m_network;
    bool m_downloading = false;
    bool m_checking = false;
    // The steps after a transfer; only one at a time.
    std::thread m_worker;
    std::atomic<bool> m_stopWorker{false};
    // Counts downloads, so that a replaced one's outcome is told apart.
    int m_generation = 0;
};

} // namespace Update

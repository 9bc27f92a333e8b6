#include "BackgroundJob.h"

#include "BackgroundJobs.h"

#include "program/AppData.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace {

// How long a wait lets events through at a time.
constexpr int backgroundWaitSliceMs = 20;
// How often a question's wait looks at stop and at its context.
constexpr auto backgroundAskSlice = std::chrono::milliseconds(20);

} // namespace

BackgroundJob::BackgroundJob(Work work, QObject* parent)
    : QObject(parent)
    , m_work(std::move(work))
{
    BackgroundJobs::added(this);
}

BackgroundJob::~BackgroundJob()
{
    BackgroundJobs::removed(this);
    stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void BackgroundJob::start()
{
    if (!m_thread.joinable()) {
        BackgroundJobs::started(this);
        m_thread = std::thread([this] { run(); });
    }
}

void BackgroundJob::report(int done, int total)
{
    // The work may count its steps on several threads; one signal per
    // percent is plenty for a bar.
    const int percent = total > 0 ? int(qint64(done) * 100 / total) : 0;
    int shown = m_shownPercent.load();
    while (percent > shown) {
        if (m_shownPercent.compare_exchange_weak(shown, percent)) {
            emit progress(done, total);
            return;
        }
    }
}

void BackgroundJob::run()
{
    try {
        m_outcome = m_work(m_stop, [this](int done, int total) { report(done, total); });
    } catch (const std::exception& e) {
        // The owner sees no outcome: nothing was done.
        AppData::appendLog(QStringLiteral("edit.log"), QStringLiteral("background job: %1").arg(e.what()));
    } catch (...) {
        AppData::appendLog(QStringLiteral("edit.log"), QStringLiteral("background job: unknown exception"));
    }
    emit finished();
    BackgroundJobs::ended(this);
}

bool BackgroundJob::askWindow(QObject* context, const std::function<void()>& question,
                              const std::atomic<bool>& stop)
{
    const QPointer<QObject> target(context);
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> answer = answered->get_future();
    // Dropped with context: a window that went answers nothing.
    QMetaObject::invokeMethod(
        context,
        [question, answered] {
            question();
            answered->set_value();
        },
        Qt::QueuedConnection);
    while (answer.wait_for(backgroundAskSlice) != std::future_status::ready) {
        if (stop.load() || !target) {
            return false;
        }
    }
    return true;
}

void BackgroundJob::waitWhile(const std::function<bool()>& busy, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (busy() && clock.elapsed() < limitMs) {
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(backgroundWaitSliceMs, limitMs - clock.elapsed())), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

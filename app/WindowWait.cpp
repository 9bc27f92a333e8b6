#include "WindowWait.h"

#include "BackgroundJob.h"
#include "JobProgress.h"
#include "CallWait.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <any>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Waits under way on the window thread; what afterWait keeps for their end.
std::atomic<int> waitDepth{0};
std::mutex waitLaterLock;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waitLater; // under waitLaterLock

// Posts what was kept for the end of the waits; window thread.
void waitPostLater()
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> kept;
    {
        const std::lock_guard lock(waitLaterLock);
        kept.swap(waitLater);
    }
    for (const auto& [context, call] : kept) {
        if (context) {
            QTimer::singleShot(0, context.data(), call);
        }
    }
}

} // namespace

bool WindowWait::eventFilter(QObject* watched, QEvent* event)
{
    // A window closed now would go with the work still using what it shows;
    // a dialog (a question the work asks, one open when the wait began)
    // closes as usual.
    if (event->type() == QEvent::Close && !isDialog(watched)) {
        event->ignore();
        return true;
    }
    if (!m_takesInput || !isUserInput(event)) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    return !(widget && (widget == m_takesInput || m_takesInput->isAncestorOf(widget)));
}

bool WindowWait::isDialog(QObject* watched)
{
    if (qobject_cast<QDialog*>(watched)) {
        return true;
    }
    // A top-level widget closed with close() gets the event through its
    // window first.
    const auto* window = qobject_cast<QWindow*>(watched);
    if (!window) {
        return false;
    }
    const QWidgetList tops = QApplication::topLevelWidgets();
    return std::any_of(tops.cbegin(), tops.cend(), [window](const QWidget* top) {
        return top->windowHandle() == window && qobject_cast<const QDialog*>(top);
    });
}

bool WindowWait::isUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

void WindowWait::runStoppable(QStatusBar* bar, const QString& text, const QString& rowName,
                              const std::function<void(const JobWatch&)>& work, int showAfterMs)
{
    std::exception_ptr failure;
    {
        BackgroundJob job([&work, &failure](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            const CallWait::ForWindow forWindow;
            try {
                work(JobWatch{&stop, progress});
            } catch (...) {
                failure = std::current_exception();
            }
            return std::any();
        });
        QEventLoop loop;
        QObject::connect(&job, &BackgroundJob::finished, &loop, &QEventLoop::quit);
        // Most reads end at once: the row shows only for one that takes a
        // while (it follows the job from the start).
        const std::unique_ptr<JobProgress> row(JobProgress::showFor(&job, bar, text, rowName));
        row->hide();
        QTimer later;
        later.setSingleShot(true);
        QObject::connect(&later, &QTimer::timeout, row.get(), &QWidget::show);
        later.start(showAfterMs);
        WindowWait holder(row.get());
        qApp->installEventFilter(&holder);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        job.start();
        // The loop also ends when the program quits: the job is then stopped
        // (its destructor waits for it).
        loop.exec();
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(&holder);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void WindowWait::run(const std::function<void()>& work)
{
    WindowWait holder;
    ++waitDepth;
    qApp->installEventFilter(&holder);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        // The engine answers this thread as it answers the window: busy
        // after a while, never waiting for ever.
        const CallWait::ForWindow forWindow;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Posted, so it ends the loop even when it comes before the loop runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&holder);
    if (--waitDepth == 0) {
        waitPostLater();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool WindowWait::running()
{
    return waitDepth.load() > 0;
}

void WindowWait::afterWait(QObject* context, const std::function<void()>& call)
{
    {
        const std::lock_guard lock(waitLaterLock);
        if (waitDepth.load() > 0) {
            waitLater.emplace_back(context, call);
            return;
        }
    }
    QTimer::singleShot(0, context, call);
}

void WindowWait::onWindowThread(const std::function<void()>& call)
{
    if (QThread::currentThread() == qApp->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

#include "WindowWait.h"

#include "PdfEngine.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <exception>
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
    // a question the work asks meanwhile closes as usual.
    if (event->type() == QEvent::Close && !qobject_cast<QDialog*>(watched)) {
        event->ignore();
        return true;
    }
    return false;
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
        const PdfEngine::WindowCalls forWindow;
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

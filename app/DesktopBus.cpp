/*
 * Wraps each question so that it gets the session bus's connection, and hands it to one shared
 * service thread, either waiting up to a limit or not at all. Only the waiting route logs a
 * failure.
 */
#include "DesktopBus.h"

#include "ServiceThread.h"
#include "program/AppData.h"

#include <QDBusConnection>
#include <QString>

namespace {

ServiceThread& desktopBusThread()
{
    // Started by the first question, once even when several threads ask together.
    static ServiceThread& thread = ServiceThread::start("desktop-bus");
    return thread;
}

std::function<void()> desktopBusQuestion(std::function<void(QDBusConnection&)> question)
{
    return [question = std::move(question)] {
        // Fetched inside the closure, so that connecting happens on the bus's thread and not on
        // the asker's.
        QDBusConnection bus = QDBusConnection::sessionBus();
        question(bus);
    };
}

} // namespace

bool DesktopBus::ask(std::function<void(QDBusConnection& bus)> question, int limitMs)
{
    const ServiceThread::Asked asked = desktopBusThread().ask(desktopBusQuestion(std::move(question)), limitMs);
    if (asked == ServiceThread::Asked::answered) {
        return true;
    }
    AppData::appendLog(QStringLiteral("desktop.log"),
                       asked == ServiceThread::Asked::stillBusy
                           ? QStringLiteral("the session bus wasn't asked: it is still on a question it didn't "
                                            "answer in time")
                           : QStringLiteral("the session bus didn't answer within %1 ms").arg(limitMs));
    return false;
}

bool DesktopBus::post(std::function<void(QDBusConnection& bus)> question)
{
    return desktopBusThread().post(desktopBusQuestion(std::move(question)));
}

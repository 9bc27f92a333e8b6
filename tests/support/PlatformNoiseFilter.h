#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// While alive, drops the off-screen platform's notice that it can't pass a
// window's size hints on (printed each time a shown window's hints change)
// and hands every other message to the handler installed before it, the test
// log's. A long window test then prints its results and little else, so a
// failure stays within the part of the log that a shortened copy keeps.
// Made in initTestCase, after the test log has installed its handler.
class PlatformNoiseFilter
{
public:
    PlatformNoiseFilter() { s_previous = qInstallMessageHandler(&PlatformNoiseFilter::handle); }
    ~PlatformNoiseFilter() { qInstallMessageHandler(s_previous); }
    PlatformNoiseFilter(const PlatformNoiseFilter&) = delete;
    PlatformNoiseFilter& operator=(const PlatformNoiseFilter&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()")) {
            return;
        }
        if (s_previous) {
            s_previous(type, context, message);
            return;
        }
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    static inline QtMessageHandler s_previous = nullptr;
};

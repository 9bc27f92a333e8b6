#include "PrintQueue.h"

#include <QFile>

#include <cups/cups.h>

#include <sys/socket.h>

namespace {

// How long the hand-off waits to reach the print service, and then for each
// answer or write of the job, before it gives up: the window waits on it.
constexpr int printQueueConnectMs = 10000;
constexpr double printQueueAnswerSeconds = 30.0;

// Told by CUPS that an answer is overdue: give up rather than wait on.
int printQueueGiveUp(http_t*, void*)
{
    return 0;
}

QString printQueueRefused(const QString& reason)
{
    return QStringLiteral("The printer did not take the job (%1).").arg(reason);
}

} // namespace

bool PrintQueue::submit(const Job& job, const QString& file, QString* error)
{
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                printQueueConnectMs, nullptr);
    if (!http) {
        if (error) {
            *error = printQueueRefused(QStringLiteral("the print service could not be reached"));
        }
        return false;
    }
    httpSetTimeout(http, printQueueAnswerSeconds, printQueueGiveUp, nullptr);
    cups_option_t* options = nullptr;
    int count = 0;
    if (!job.media.isEmpty()) {
        count = cupsAddOption("media", job.media.toUtf8().constData(), count, &options);
    }
    if (job.copies > 1) {
        count = cupsAddOption("copies", QByteArray::number(job.copies).constData(), count, &options);
    }
    if (job.landscape) {
        count = cupsAddOption("landscape", "", count, &options);
    }
    const int id = cupsPrintFile2(http, job.printer.toLocal8Bit().constData(), QFile::encodeName(file).constData(),
                                  job.title.toLocal8Bit().constData(), count, options);
    cupsFreeOptions(count, options);
    if (id == 0 && error) {
        *error = printQueueRefused(QString::fromUtf8(cupsLastErrorString()));
    }
    httpClose(http);
    return id != 0;
}

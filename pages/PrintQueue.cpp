#include "PrintQueue.h"

#include "CupsLibrary.h"

#include <QFile>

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
    const CupsLibrary::Calls* cups = CupsLibrary::calls(error);
    if (!cups) {
        return false;
    }
    http_t* http = cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC, cups->cupsEncryption(),
                                      1, printQueueConnectMs, nullptr);
    if (!http) {
        if (error) {
            *error = printQueueRefused(QStringLiteral("the print service could not be reached"));
        }
        return false;
    }
    cups->httpSetTimeout(http, printQueueAnswerSeconds, printQueueGiveUp, nullptr);
    cups_option_t* options = nullptr;
    int count = 0;
    if (!job.media.isEmpty()) {
        count = cups->cupsAddOption("media", job.media.toUtf8().constData(), count, &options);
    }
    if (job.copies > 1) {
        count = cups->cupsAddOption("copies", QByteArray::number(job.copies).constData(), count, &options);
    }
    if (job.landscape) {
        count = cups->cupsAddOption("landscape", "", count, &options);
    }
    const int id = cups->cupsPrintFile2(http, job.printer.toLocal8Bit().constData(), QFile::encodeName(file).constData(),
                                  job.title.toLocal8Bit().constData(), count, options);
    cups->cupsFreeOptions(count, options);
    if (id == 0 && error) {
        *error = printQueueRefused(QString::fromUtf8(cups->cupsLastErrorString()));
    }
    cups->httpClose(http);
    return id != 0;
}

#include "PrintQueue.h"

#include <QFile>

#include <cups/cups.h>

bool PrintQueue::submit(const Job& job, const QString& file, QString* error)
{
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
    const int id = cupsPrintFile(job.printer.toLocal8Bit().constData(), QFile::encodeName(file).constData(),
                                 job.title.toLocal8Bit().constData(), count, options);
    cupsFreeOptions(count, options);
    if (id == 0 && error) {
        *error = QStringLiteral("The printer did not take the job (%1).")
                     .arg(QString::fromUtf8(cupsLastErrorString()));
    }
    return id != 0;
}

#pragma once

#include "PrintQueue.h"

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinter;

// The one route to the print service: the printer list, a printer's paper,
// the printer a job is painted for and the job's hand-off are all asked on a
// thread of their own, one after another, while the window goes on
// answering (its input held back meanwhile), and waited for at most a limit.
// A question that isn't answered in time leaves that thread on it: every
// question after it fails at once until the thread answers again, so the
// window waits once for a service that doesn't answer, not at every question.
// GUI thread.
namespace PrintService {

// How long the window waits for the printer list or for a printer.
inline constexpr int answerLimitMs = 4000;

struct Printers
{
    bool answered = false;                // false: no answer in time, nothing else is set
    QStringList names;                    // the printers the system lists
    QString defaultName;                  // the system's default printer, if any
    QHash<QString, QSizeF> defaultPapers; // each printer's default paper in points, where it names one
};

// The printers, asked once; when the service doesn't answer within limitMs
// the area's log says so and the answer is empty.
Printers listPrinters(int limitMs = answerLimitMs);

// A high-resolution printer for the named queue (or, for a name the system
// doesn't know, what Qt makes of it); null when the service didn't answer
// within limitMs.
std::unique_ptr<QPrinter> printerFor(const QString& name, int limitMs = answerLimitMs);

// A high-resolution printer that writes a PDF file, made without asking the
// print service (Qt would look up the default printer for any printer it
// makes).
std::unique_ptr<QPrinter> pdfFilePrinter();

// Hands the job to its queue (PrintQueue::submit) beside the window; the
// hand-off's own limits bound the wait. Refused at once while an earlier
// question is unanswered.
bool submit(const PrintQueue::Job& job, const QString& file, QString* error);

// The sentence for a printer that could not be made because the service
// got no answer in time.
QString printerNotStartedText();

} // namespace PrintService

#pragma once

#include <QString>

// Hands a finished print file to a CUPS queue. The print run writes a job
// for a queue into a file of its own and submits it only once every sheet
// is in it, so that a cancelled run sends the printer nothing: the print
// engine can neither abort a job it has begun nor end one without
// submitting it.
namespace PrintQueue {

// What the queue is told besides the file.
struct Job
{
    QString printer; // the queue's name
    QString title;   // the job's name in the queue
    QString media;   // the paper's key ("A4", "Letter")
    int copies = 1;
    bool landscape = false;
};

// Submits the file to the queue; false with *error "The printer did not take
// the job (<reason>)." when CUPS refuses it or cannot be reached. Blocks while
// CUPS answers, within time limits: 10 s to reach it, 30 s for each answer.
bool submit(const Job& job, const QString& file, QString* error);

} // namespace PrintQueue

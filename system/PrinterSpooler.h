#pragma once

#include <QString>

// What the printer modes need of the print server, so that they can be
// checked against a stand-in. CupsSpooler is the real one.
class PrinterSpooler
{
public:
    // The "Quorvale_PDF" queue as the server describes it.
    struct Queue
    {
        bool found = false;
        QString deviceUri;
        QString makeAndModel;
    };

    virtual ~PrinterSpooler() = default;

    // Whether this process may change the server's queues and backends.
    virtual bool isAdministrator() const = 0;
    // Whether the server answers and has the filter that makes PDF for the
    // queue.
    virtual bool canMakePdf() = 0;
    // The queue; not found when there is none or the server does not answer.
    virtual Queue queue() = 0;
    // Copies the backend program at from into the server (never a link: the
    // server runs it as root); false with "%1 (error %2)" in *error.
    virtual bool installBackend(const QString& from, QString* error) = 0;
    // Removes the installed backend, if any.
    virtual void removeBackend() = 0;
    // Adds the queue, or brings an existing one up to date; false with
    // "%1 (error %2)" in *error.
    virtual bool addQueue(QString* error) = 0;
    // Drops the queue's jobs and removes it; false with "%1 (error %2)".
    virtual bool removeQueue(QString* error) = 0;
};

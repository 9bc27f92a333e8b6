#pragma once

#include "PrinterSpooler.h"

// The print server as CUPS: the queue "Quorvale_PDF" with the device URI
// "quorvale:/", the committed PPD (PDF passes straight to the backend), not
// shared, jobs aborted when the backend fails; the backend installed as
// "<server bin>/backend/quorvale". Every request has a time limit.
class CupsSpooler : public PrinterSpooler
{
public:
    bool isAdministrator() const override;
    bool canMakePdf() override;
    Queue queue() override;
    bool installBackend(const QString& from, QString* error) override;
    void removeBackend() override;
    bool addQueue(QString* error) override;
    bool removeQueue(QString* error) override;

    // "%1 (error %2)" with CUPS's text of its last error and the IPP status.
    static QString lastError();
};

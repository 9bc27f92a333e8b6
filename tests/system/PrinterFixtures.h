#pragma once

#include "PrinterSpooler.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// What the printer tests share: a private runtime folder and a data folder in
// a temporary folder, and a print server stand-in.
namespace PrinterFixtures {

// A runtime folder (mode 0700) and a data folder inside the folder base.
struct Folders
{
    explicit Folders(const QString& base);
    QString runtime;
    QString data;
    // The environment of a program that uses these folders.
    QProcessEnvironment environment() const;
    // The folders for this process, until the object goes.
    void apply() const;
};

// Connects to the Unix socket at path as another user id (65534) and sends
// message, then, with waitForClose, waits until the other end closes; false
// when this process cannot act as another user (not root) or the connection
// failed. A listener in this thread cannot answer while this waits.
bool sendAsOtherUser(const QString& path, const QByteArray& message, bool waitForClose);

} // namespace PrinterFixtures

// A print server that answers as it was told and counts what was asked.
class StandInSpooler : public PrinterSpooler
{
public:
    bool administrator = true;
    bool answers = true;
    Queue current;
    QString failure;  // addQueue and removeQueue fail with it when set
    int backendInstalls = 0;
    int backendRemovals = 0;
    int queueAdds = 0;

    bool isAdministrator() const override { return administrator; }
    bool canMakePdf() override { return answers; }
    Queue queue() override { return answers ? current : Queue{}; }
    bool installBackend(const QString&, QString*) override;
    void removeBackend() override { ++backendRemovals; }
    bool addQueue(QString* error) override;
    bool removeQueue(QString* error) override;
};

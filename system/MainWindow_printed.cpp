// MainWindow: documents printed to the "Quorvale PDF" printer, handed over by
// the user's printer agent or given on the command line.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "PdfEngine.h"
#include "PdfPrinter.h"
#include "PrinterPaths.h"
#include "program/App.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a program answers on the socket at path.
bool printedListenerAlive(const QString& path)
{
    const int fd = PrinterPaths::connectTo(QFile::encodeName(path).toStdString(), 1000);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool printedIsRegularFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void MainWindow::startHandoffServer()
{
    const QString path = PdfPrinter::handoffPath(true);
    if (path.isEmpty() || m_handoffServer) {
        return;
    }
    // Another program of this user that listens keeps the documents; a socket
    // file that nobody answers on is left over and goes.
    if (QFile::exists(path)) {
        if (printedListenerAlive(path)) {
            return;
        }
        QLocalServer::removeServer(path);
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return;
    }
    m_handoffServer = server;
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            uid_t peer = 0;
            if (!PrinterPaths::peerUid(int(socket->socketDescriptor()), &peer) || peer != ::getuid()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto* buffer = new QByteArray;
            // The connection's handlers hang on the limit timer: deleting it
            // takes them all off, so the buffer is handled exactly once.
            auto* limit = new QTimer(socket);
            limit->setSingleShot(true);
            const auto drop = [socket, buffer, limit] {
                delete limit;
                delete buffer;
                socket->abort();
                socket->deleteLater();
            };
            connect(limit, &QTimer::timeout, limit, drop);
            connect(socket, &QLocalSocket::readyRead, limit, [socket, buffer, drop] {
                buffer->append(socket->readAll());
                if (buffer->size() > handoffLimitBytes) {
                    drop();
                }
            });
            connect(socket, &QLocalSocket::disconnected, limit, [this, socket, buffer, limit] {
                delete limit;
                readPrintedHandoff(socket, buffer);
            });
            limit->start(handoffLimitMs);
            if (socket->state() != QLocalSocket::ConnectedState) {
                delete limit;
                readPrintedHandoff(socket, buffer);
            }
        }
    });
}

void MainWindow::readPrintedHandoff(QLocalSocket* socket, QByteArray* buffer)
{
    buffer->append(socket->readAll());
    const bool tooLong = buffer->size() > handoffLimitBytes;
    const QStringList parts = QString::fromUtf8(*buffer).split(QLatin1Char('\n'));
    delete buffer;
    socket->deleteLater();
    if (tooLong) {
        return;
    }
    const QString path = parts.value(0).trimmed();
    const QString title = parts.value(1).trimmed();
    // Only a file: opening a FIFO or a device would hang the engine.
    if (path.isEmpty() || !printedIsRegularFile(path)) {
        return;
    }
    if (isMinimized()) {
        showNormal();
    }
    openPrinted(path, title);
    raise();
    activateWindow();
}

bool MainWindow::openPrinted(const QString& path, const QString& title)
{
    DocInfo info = m_engine->open(path, {});
    if (info.docId == 0) {
        const QString message = QStringLiteral("The printed document couldn't be opened: %1").arg(info.error);
        if (App::testMode()) {
            showNote(message, 2500);
        } else {
            showWarning(QStringLiteral("Quorvale PDF printer"), message);
        }
        return false;
    }
    // A new document that was never saved: saving it asks for a name.
    info.path.clear();
    const qsizetype pages = info.pageSizes.size();
    DocumentTab* tab = addDocumentTab(info, false);
    ++newDocumentCount;
    tab->displayName = title.isEmpty() ? QStringLiteral("Printed document") : title;
    updateTabTitle(tab);
    m_tabs->setCurrentWidget(tab);
    tab->view->setFocus(Qt::OtherFocusReason);
    raise();
    activateWindow();
    showNote(QStringLiteral("Printed to Quorvale PDF: %1 page%2. Save it with Ctrl+S.")
                 .arg(pages)
                 .arg(pages == 1 ? QString() : QStringLiteral("s")),
             6000);
    return true;
}

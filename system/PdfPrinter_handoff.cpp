// The sending end of the printed-document hand-off, in the agent.

#include "PdfPrinter.h"

#include "PrinterPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

// How long the program may take to accept the connection and the message.
constexpr int handoffSendMs = 2000;

} // namespace

QString PdfPrinter::handoffServerName()
{
    QString name = QStringLiteral("QuorvalePrinted-") + userSid();
    if (qEnvironmentVariableIsSet("QUORVALE_TEST_HANDOFF")) {
        name += QStringLiteral("-test");
    }
    return name;
}

QString PdfPrinter::handoffPath(bool create)
{
    const std::string folder = PrinterPaths::agentFolder(::getuid(), create);
    return folder.empty() ? QString() : QFile::decodeName(folder.c_str()) + QLatin1Char('/') + handoffServerName();
}

bool PdfPrinter::sendToApp(const QString& pdfPath, const QString& title)
{
    const QString path = handoffPath(false);
    if (path.isEmpty()) {
        return false;
    }
    const int fd = PrinterPaths::connectTo(QFile::encodeName(path).toStdString(), handoffSendMs);
    if (fd < 0) {
        return false;
    }
    // Only a program of this user gets the user's printed documents.
    uid_t peer = 0;
    bool sent = PrinterPaths::peerUid(fd, &peer) && peer == ::getuid();
    if (sent) {
        const QByteArray message = (QDir::toNativeSeparators(pdfPath) + QLatin1Char('\n') + title + QLatin1Char('\n')).toUtf8();
        sent = PrinterPaths::writeAll(fd, message.constData(), size_t(message.size()), handoffSendMs);
    }
    ::close(fd);
    return sent;
}

void PdfPrinter::startApp(const QString& pdfPath, const QString& title)
{
    if (sendToApp(pdfPath, title) || qEnvironmentVariableIsSet("QUORVALE_TEST_HANDOFF")) {
        return;
    }
    // The agent is the program itself. The title loses its double quotation
    // marks either way, as it does on its way to a program started with it.
    QString cleaned = title;
    cleaned.remove(QLatin1Char('"'));
    QProcess::startDetached(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                            {QStringLiteral("--printed"), QDir::toNativeSeparators(pdfPath), cleaned});
}

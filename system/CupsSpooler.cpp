#include "CupsSpooler.h"

#include "CupsLibrary.h"
#include "PdfPrinter.h"
#include "program/AppData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* cupsQueueName = "Quorvale_PDF";
constexpr const char* cupsQueueInfo = "Quorvale PDF";
constexpr const char* cupsDeviceUri = "quorvale:/";
// The print server's operation policy that authenticates every submission
// (Debian's cupsd.conf has it; a server without it refuses the queue).
constexpr const char* cupsQueuePolicy = "authenticated";
constexpr int cupsConnectMs = 5000;

// The library's calls; null when it can't be loaded (CupsLibrary::calls says
// why). Whatever holds a CUPS object got it through them.
const CupsLibrary::Calls* cupsCalls()
{
    return CupsLibrary::calls(nullptr);
}

struct CupsHttpClose
{
    void operator()(http_t* http) const { cupsCalls()->httpClose(http); }
};
struct CupsIppDelete
{
    void operator()(ipp_t* ipp) const { cupsCalls()->ippDelete(ipp); }
};
using CupsHttp = std::unique_ptr<http_t, CupsHttpClose>;
using CupsIpp = std::unique_ptr<ipp_t, CupsIppDelete>;

// A connection to the print server; none without the library.
CupsHttp cupsConnection()
{
    const CupsLibrary::Calls* cups = cupsCalls();
    if (!cups) {
        return nullptr;
    }
    return CupsHttp(cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC, cups->cupsEncryption(),
                                       1, cupsConnectMs, nullptr));
}

// A request about the queue, made by this process's user.
ipp_t* cupsQueueRequest(const CupsLibrary::Calls* cups, ipp_op_t operation)
{
    char uri[HTTP_MAX_URI];
    cups->httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     cupsQueueName);
    ipp_t* request = cups->ippNewRequest(operation);
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups->cupsUser());
    return request;
}

bool cupsSucceeded(const CupsIpp& response)
{
    return response && cupsCalls()->cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

QString cupsText(ipp_t* response, const char* name)
{
    const CupsLibrary::Calls* cups = cupsCalls();
    ipp_attribute_t* attribute = cups->ippFindAttribute(response, name, IPP_TAG_ZERO);
    return attribute ? QString::fromUtf8(cups->ippGetString(attribute, 0, nullptr)) : QString();
}

// The print server's program folder: CUPS_SERVERBIN when it names one (as for
// the print server's own tools), else the one this build was made for.
QString cupsServerBin()
{
    const QString named = qEnvironmentVariable("CUPS_SERVERBIN");
    return QDir::isAbsolutePath(named) ? named : QStringLiteral(QUORVALE_CUPS_SERVERBIN);
}

QString backendPath()
{
    return cupsServerBin() + QStringLiteral("/backend/quorvale");
}

// Writes the PPD to a private temporary file for the request.
bool cupsPpdFile(QTemporaryFile& file)
{
    QFile ppd(QStringLiteral(":/printer/quorvale-pdf.ppd"));
    const QString temp = AppData::tempFolder();
    if (temp.isEmpty() || !ppd.open(QIODevice::ReadOnly)) {
        return false;
    }
    file.setFileTemplate(temp + QStringLiteral("/quorvale-pdf-XXXXXX.ppd"));
    return file.open() && file.write(ppd.readAll()) > 0 && file.flush();
}

} // namespace

QString CupsSpooler::lastError()
{
    QString missing;
    const CupsLibrary::Calls* cups = CupsLibrary::calls(&missing);
    if (!cups) {
        return missing;
    }
    const QString text = QString::fromUtf8(cups->cupsLastErrorString()).trimmed();
    return QStringLiteral("%1 (error %2)")
        .arg(text.isEmpty() ? QStringLiteral("CUPS error") : text)
        .arg(int(cups->cupsLastError()));
}

bool CupsSpooler::isAdministrator() const
{
    return ::geteuid() == 0;
}

bool CupsSpooler::canMakePdf()
{
    CupsHttp http = cupsConnection();
    if (!http) {
        return false;
    }
    const CupsLibrary::Calls* cups = cupsCalls();
    const CupsIpp response(cups->cupsDoRequest(http.get(), cups->ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
    return response && QFile::exists(cupsServerBin() + QStringLiteral("/filter/pdftopdf"));
}

PrinterSpooler::Queue CupsSpooler::queue()
{
    CupsHttp http = cupsConnection();
    if (!http) {
        return {};
    }
    const CupsLibrary::Calls* cups = cupsCalls();
    ipp_t* request = cupsQueueRequest(cups, IPP_OP_GET_PRINTER_ATTRIBUTES);
    static const char* const wanted[] = {"device-uri", "printer-make-and-model"};
    cups->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    const CupsIpp response(cups->cupsDoRequest(http.get(), request, "/"));
    if (!cupsSucceeded(response)) {
        return {};
    }
    return {true, cupsText(response.get(), "device-uri"), cupsText(response.get(), "printer-make-and-model")};
}

bool CupsSpooler::installBackend(const QString& from, QString* error)
{
    // A copy, not a link: the server runs the backend as root because it
    // belongs to root and only root may run it.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = PdfPrinter::windowsError(ENOENT);
        return false;
    }
    const QByteArray program = source.readAll();
    const QByteArray target = QFile::encodeName(backendPath());
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    bool ok = fd >= 0 && ::write(fd, program.constData(), size_t(program.size())) == program.size() &&
              ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, 0700) == 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        *error = PdfPrinter::windowsError(savedErrno ? savedErrno : errno);
        if (fd >= 0) {
            ::unlink(temporary.constData());
        }
    }
    return ok;
}

void CupsSpooler::removeBackend()
{
    QFile::remove(backendPath());
}

bool CupsSpooler::addQueue(QString* error)
{
    QTemporaryFile ppd;
    if (!cupsPpdFile(ppd)) {
        *error = PdfPrinter::windowsError(errno ? errno : EIO);
        return false;
    }
    CupsHttp http = cupsConnection();
    if (!http) {
        *error = lastError();
        return false;
    }
    const CupsLibrary::Calls* cups = cupsCalls();
    ipp_t* request = cupsQueueRequest(cups, IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    cups->ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, cupsDeviceUri);
    cups->ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, cupsQueueInfo);
    cups->ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared", 0);
    cups->ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-error-policy", nullptr, "abort-job");
    // Whoever submits a job proves who they are (over the local socket by
    // their peer credentials): the job's owner, whose folder it goes to, is
    // that user, never a name the client chose.
    cups->ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr, cupsQueuePolicy);
    cups->ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    cups->ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    const CupsIpp response(
        cups->cupsDoFileRequest(http.get(), request, "/admin/", QFile::encodeName(ppd.fileName()).constData()));
    if (!cupsSucceeded(response)) {
        *error = lastError();
        return false;
    }
    return true;
}

bool CupsSpooler::removeQueue(QString* error)
{
    CupsHttp http = cupsConnection();
    if (!http) {
        *error = lastError();
        return false;
    }
    // Pending jobs go with the queue.
    const CupsLibrary::Calls* cups = cupsCalls();
    const CupsIpp purged(cups->cupsDoRequest(http.get(), cupsQueueRequest(cups, IPP_OP_PURGE_JOBS), "/admin/"));
    const CupsIpp response(
        cups->cupsDoRequest(http.get(), cupsQueueRequest(cups, IPP_OP_CUPS_DELETE_PRINTER), "/admin/"));
    if (!cupsSucceeded(response)) {
        *error = lastError();
        return false;
    }
    return true;
}

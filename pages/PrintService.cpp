#include "PrintService.h"

#include "program/AppData.h"
#include "CupsLibrary.h"
#include "ServiceThread.h"
#include "WindowWait.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {

// A server no client can reach: a socket below a file, refused at once.
constexpr const char* printServiceNowhere = "/dev/null/no-print-service.sock";

// The print service's thread. Qt's print support is loaded here, on the
// window thread, first: it keeps its password question for the thread that
// loads it.
ServiceThread& printServiceThread()
{
    static ServiceThread& thread = []() -> ServiceThread& {
        PrintService::pdfFilePrinter();
        return ServiceThread::start("print-service");
    }();
    return thread;
}

using PrintAsked = ServiceThread::Asked;

// Asks question on the print-service thread while the window goes on
// answering, for at most limitMs (negative: no limit of ours).
PrintAsked printServiceAsk(std::function<void()> question, int limitMs)
{
    return printServiceThread().ask(std::move(question), limitMs,
                                    [](const std::function<void()>& wait) { WindowWait::run(wait); });
}

// Why a question went unanswered, for the area's log.
QString printUnanswered(PrintAsked asked, int limitMs)
{
    return asked == PrintAsked::stillBusy
               ? QStringLiteral("the print service is still on a question it didn't answer in time")
               : QStringLiteral("the print service didn't answer within %1 ms").arg(limitMs);
}

} // namespace

QString PrintService::printerNotStartedText()
{
    return QStringLiteral("The printer could not be started: the print service didn't answer in time.");
}

PrintService::Printers PrintService::listPrinters(int limitMs)
{
    auto listed = std::make_shared<Printers>();
    const PrintAsked asked = printServiceAsk(
        [listed] {
            listed->names = QPrinterInfo::availablePrinterNames();
            listed->defaultName = QPrinterInfo::defaultPrinterName();
            for (const QString& name : std::as_const(listed->names)) {
                const QSizeF paper = QPrinterInfo::printerInfo(name).defaultPageSize().size(QPageSize::Point);
                if (!paper.isEmpty()) {
                    listed->defaultPapers.insert(name, paper);
                }
            }
        },
        limitMs);
    if (asked != PrintAsked::answered) {
        AppData::appendLog(QStringLiteral("print.log"), QStringLiteral("the printers couldn't be listed: %1")
                                                            .arg(printUnanswered(asked, limitMs)));
        return {};
    }
    Printers result = *listed;
    result.answered = true;
    return result;
}

std::unique_ptr<QPrinter> PrintService::printerFor(const QString& name, int limitMs)
{
    auto made = std::make_shared<std::unique_ptr<QPrinter>>();
    const PrintAsked asked = printServiceAsk(
        [made, name] {
            *made = std::make_unique<QPrinter>(QPrinter::HighResolution);
            (*made)->setPrinterName(name);
        },
        limitMs);
    if (asked != PrintAsked::answered) {
        AppData::appendLog(QStringLiteral("print.log"), QStringLiteral("printer %1 couldn't be made: %2")
                                                            .arg(name, printUnanswered(asked, limitMs)));
        return nullptr;
    }
    return std::move(*made);
}

std::unique_ptr<QPrinter> PrintService::pdfFilePrinter()
{
    // The client library's server is this thread's own: pointed nowhere
    // while the printer is made, the default printer's lookup ends at once.
    const CupsLibrary::Calls* cups = CupsLibrary::calls(nullptr);
    QByteArray server;
    if (cups) {
        server = cups->cupsServer();
        cups->cupsSetServer(printServiceNowhere);
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (cups) {
        cups->cupsSetServer(server.constData());
    }
    printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
}

bool PrintService::submit(const PrintQueue::Job& job, const QString& file, QString* error)
{
    struct Handed
    {
        bool taken = false;
        QString error;
    };
    auto handed = std::make_shared<Handed>();
    const PrintAsked asked =
        printServiceAsk([handed, job, file] { handed->taken = PrintQueue::submit(job, file, &handed->error); }, -1);
    if (asked != PrintAsked::answered) {
        AppData::appendLog(QStringLiteral("print.log"), QStringLiteral("a job for %1 wasn't handed on: %2")
                                                            .arg(job.printer, printUnanswered(asked, -1)));
        if (error) {
            *error = QStringLiteral("The printer did not take the job (the print service didn't answer in time).");
        }
        return false;
    }
    if (error) {
        *error = handed->error;
    }
    return handed->taken;
}

#pragma once

#include <QDateTime>
#include <QString>

class PrinterSpooler;

// The virtual "Quorvale PDF" printer.
//
// A print-server queue whose backend hands each job's PDF to the user's
// printer agent over a Unix socket in the user's runtime folder; the agent
// stores it in the "Printed" folder and hands it to the user's running
// program, which opens it as a new unsaved tab (or starts the program with
// "--printed"). The command-line modes check, install and remove the queue
// and start and stop the agent; they run before any application object
// exists and report one line each on standard output.
//
// Slices: PdfPrinter.cpp (modes, queue, helpers), PdfPrinter_agent.cpp (the
// agent), PdfPrinter_handoff.cpp (the sending end of the hand-off).
namespace PdfPrinter {

// Runs the printer mode named by argument 1 ("--printer-check",
// "--printer-install", "--printer-uninstall", "--printer-agent",
// "--printer-agent-stop"), sets *exitCode and returns true; returns false,
// doing nothing, when argument 1 names none of them.
bool run(int argc, char** argv, int* exitCode);

// Writes line and "\n" as UTF-8 to standard output and flushes.
void printResult(const QString& line);

// The user's identity as the printer's names use it: the user id in decimal.
QString userSid();
// "%1 (error %2)": the system's text for the errno value (else "Linux
// error") and the value in decimal.
QString windowsError(int code);

// "installed", "not installed" (no queue, or no print server), or the
// other-driver text with the queue's device URI and make and model; true only
// for "installed".
bool status(QString* text);
// Copies the backend into the print server and adds or updates the queue.
// Needs administrator rights; false with the sentence in *error.
bool install(QString* error);
// Removes the queue and the backend; succeeds when there is nothing to remove.
bool uninstall(QString* error);
// Whether the print server answers and can make PDF for the queue.
bool driverInstalled();
// Asks the user's running agent to stop and waits up to 10 s until it has.
void stopAgent();

// The print server used by the modes; the real one unless a test set another
// (null sets the real one back). Not owned.
PrinterSpooler& spooler();
void setSpooler(PrinterSpooler* spooler);

// The agent (PdfPrinter_agent.cpp).

// Runs until SIGTERM ("--printer-agent-stop") or, with once, until one PDF was
// stored. 0 after a normal stop and when the user's agent already runs; 1
// when the runtime folder or the lock cannot be had.
int runAgent(bool once, bool open, const QString& logPath);
// The largest print job the agent stores, and the most printed documents its
// folder keeps (older ones go after 7 days); a job past either is refused
// with its sentence in the log ("JOB<<refused|title|sentence>>").
inline constexpr qint64 maxJobBytes = qint64(256) << 20;
inline constexpr int maxKeptJobs = 200;
inline const QString jobTooLargeSentence =
    QStringLiteral("The print job \"%1\" was refused: it is larger than %2 MB.");
inline const QString folderFullSentence =
    QStringLiteral("The print job \"%1\" was refused: the Printed folder already holds %2 documents; "
                   "delete some of them to print more.");
// Writes "yyyy-MM-ddTHH:mm:ss text\n" to standard output and, when logPath is
// not empty, appends it to that file (made with mode 0600).
void agentLog(const QString& logPath, const QString& text);
// A print job's title made safe for a file name and one line: the characters
// \ / : * ? " < > | and controls become blanks, white space is simplified, at
// most 120 characters stay.
QString jobTitle(const QString& name);
// Gives a stored part file its final name (printedFileName) in its folder,
// never replacing a file; returns the new path, or partPath when the file
// kept its name, so that nothing names a missing file.
QString namePrinted(const QString& partPath, const QString& title, const QString& stamp);
// The data folder's "Printed" folder (relative "Quorvale/Printed" when there is
// no data folder).
QString printedFolder();
// Removes the files (not folders or links) in folder last modified more than
// 7 days before now.
void prunePrinted(const QString& folder, const QDateTime& now);
// "<title or Printed document> <stamp>.pdf", the title cut so that the name
// fits a file system's 255 bytes.
QString printedFileName(const QString& title, const QString& stamp);

// The sending end of the hand-off (PdfPrinter_handoff.cpp).

// "QuorvalePrinted-<uid>", with "-test" under QUORVALE_TEST_HANDOFF.
QString handoffServerName();
// The hand-off socket's path in the user's runtime folder, which is made when
// create is true; empty without a runtime folder.
QString handoffPath(bool create);
// Sends "path\ntitle\n" to the user's running program; true only when a
// listener running as this user took the whole message within 2 s.
bool sendToApp(const QString& pdfPath, const QString& title);
// sendToApp, else (not under QUORVALE_TEST_HANDOFF) starts the program with
// "--printed", the path and the title as separate arguments.
void startApp(const QString& pdfPath, const QString& title);

} // namespace PdfPrinter

#pragma once

#include "ProcessGroup.h"
#include "program/AddressLimit.h"

#include <QSet>
#include <QString>
#include <QStringList>

// The Office conversion child: a separate run of this program ("quorvale
// --office-to-pdf word|excel|powerpoint <in> <out> [--test-delay=<ms>]") that
// turns one Word, Excel or PowerPoint file into a PDF and ends, so that a
// converter that hangs or crashes never blocks the window and can be killed
// from outside. The child drives LibreOffice headless, in a process group of
// its own and with a throwaway profile in the private temp folder.
//
// A file that isn't a document of the kind asked for (OfficeFormat) is
// refused before LibreOffice starts.
//
// The child's contract: exit code 0 when the PDF was written, 1 for every
// failure; each failure sentence goes to standard error and (except the usage
// line) to "<out>.error.txt"; "<out>.pid" holds the id of LibreOffice's
// process group while it runs.
//
// The parent-side functions (names, the installation check, the process
// lists and the two ways of killing a converter) are reentrant and keep no
// state.
namespace OfficeToPdf {

// The sentences the child and the converter in the window both give: a
// program that isn't installed, one that couldn't be started (and why).
inline const QString notInstalledSentence = QStringLiteral("%1 isn't installed.");
inline const QString notStartedSentence = QStringLiteral("%1 couldn't be started (%2).");
// The child's option that makes it wait (milliseconds follow) between
// starting LibreOffice and recording its process group; test runs only.
inline const QString testDelayOption = QStringLiteral("--test-delay=");

// The child's main routine, run by the program entry before any application
// object exists; returns the process exit code.
int run(int argc, char** argv);

// "word", "excel" and "powerpoint" exactly (0, 1, 2); false for anything else.
bool parseKind(const QString& arg, int* kind);
// Writes message and a line feed to standard error and, when errorPath is
// not empty, the message alone to that file. Always 1, the failure code.
int writeError(const QString& errorPath, const QString& message);
// Converts in to out through LibreOffice; delayMs (test runs) passes between
// starting LibreOffice and recording its process group. An out that names in
// (the same file through any link), and an in that is not a regular file,
// are refused before LibreOffice starts. False with the sentence in *error.
bool convert(int kind, const QString& in, const QString& out, QString* error, int delayMs);

// For kinds 0 Word, 1 Excel, 2 PowerPoint; empty for any other value.
QString appName(int kind);       // "Microsoft Word", ...
QString kindArgument(int kind);  // "word", ...
// The executable whose processes do the conversion: LibreOffice's own program,
// which opens every kind.
QString exeName(int kind);
// Whether Microsoft Office automation is available for the kind: never here.
bool isInstalled(int kind);

// The processes of this user whose executable file is called exeName.
QSet<quint32> processIdsOf(const QString& exeName);
// The converter processes running now (LibreOffice's program).
QSet<quint32> officeProcessIds();
// Kills the converter processes that are not in before and that run with a
// conversion child's profile in this user's private temp folder (never the
// user's own LibreOffice); looks again every 250 ms for up to waitMs until it killed one.
// One look when waitMs is 0 or less.
void killStrayProcesses(const QSet<quint32>& before, int waitMs);
// Reads and deletes "<outPath>.pid" and kills each process group it names
// whose leader is a LibreOffice program. True when it killed one.
bool killRecordedProcess(const QString& outPath);

// LibreOffice now and then dies by a signal on its first start with a new
// profile, before it writes anything. A run that ends so, without a PDF and
// not ended by its caller, is made once more with another new profile: a
// conversion runs LibreOffice this many times at most, and a second failure
// is reported as the first would have been.
inline constexpr int libreOfficeRuns = 2;

// Where LibreOffice's profiles send every network request: a loopback port
// where nothing listens (the discard service, which no desktop runs).
inline constexpr int closedProxyPort = 9;
// What LibreOffice runs under, the child that drives it and all they
// start: no network, and a limited address space.
inline ProcessGroup::Confinement confinement()
{
    ProcessGroup::Confinement kept;
    kept.addressSpaceBytes = AddressLimit::officeBytes;
    kept.noNetwork = true;
    return kept;
}
// Notes in the creation log that LibreOffice runs again for input, after error.
void logRunAgain(const QString& input, const QString& error);

// A LibreOffice profile in folder that runs no macros. False when it could
// not be written.
bool prepareProfile(const QString& folder);
// LibreOffice's command line that reads input with importFilter (one that
// OfficeFormat::importFilter found for it) and converts it with filter into
// outDir, headless, with the profile in folder profile and nothing restored
// or locked.
QStringList convertArguments(const QString& profile, const QString& importFilter, const QString& filter,
                             const QString& outDir, const QString& input);
// Removes the work folders of children that have ended (a child that was
// killed cannot remove its own).
void removeEndedChildFolders();

} // namespace OfficeToPdf

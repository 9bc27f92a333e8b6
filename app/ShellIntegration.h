#pragma once

#include <QString>
#include <QStringList>

class DesktopToolRun;
class QObject;

// The program's place in the Linux desktop, for the current user only.
//
// The file association is a desktop entry, "quorvale.desktop", in the user's
// XDG applications folder that lists the program for application/pdf; the
// desktop's default application for PDF files is set with xdg-mime and read
// from the desktop's MIME application lists.
// Desktop tools are started as a program with separate arguments, never
// through a shell, beside the window and within a time limit
// (DesktopToolRun). The download
// mark is the "user.xdg.origin.url" extended attribute that browsers and
// download tools give the files they save.
//
// Nothing here writes, starts or changes anything in test mode. GUI thread.
namespace Shell {

// The desktop entry's name, as xdg-mime knows the program.
inline constexpr char desktopFileName[] = "quorvale.desktop";

// $XDG_DATA_HOME/applications when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/applications.
QString applicationsFolder();

// The desktop entry that lists the program for PDF files, started as
// execProgram. Its command line ends option parsing with "--" so that a file
// name beginning with a hyphen is still opened as a file.
QString desktopEntryText(const QString& execProgram);
// The same for the running program (see execProgram).
QString desktopEntryText();

// How a desktop entry starts the program at programPath: "quorvale" when that
// name on PATH (foundOnPath, empty when it is not there) is this very program,
// else programPath itself, quoted as desktop entries require. Empty when the
// path cannot be written in a desktop entry (a control character in it).
QString execProgram(const QString& programPath, const QString& foundOnPath);

// The commands that follow writing the desktop entry into folder (the
// desktop's cache of MIME handlers), each as program and arguments.
QList<QStringList> registrationCommands(const QString& folder);
// The command that makes the program the default for PDF files.
QStringList setDefaultCommand();

// Writes the desktop entry and makes the run of the registration commands
// (a child of parent, not started yet: the caller connects to its finished
// and starts it). It fails with a sentence for the user when the entry
// cannot be written or a command fails; what was written before the failure
// stays. In test mode nothing is written and the run succeeds, running
// nothing.
DesktopToolRun* registerPdfHandler(QObject* parent);

// The run that makes the program the user's default application for PDF
// files (xdg-mime), made as above. It fails when xdg-mime is missing or
// refuses. In test mode it succeeds, running nothing.
DesktopToolRun* setDefaultPdfApp(QObject* parent);

// True when the desktop's default application for PDF files is this
// program's desktop entry, as the desktop's MIME application lists name it
// (DesktopHandlers::defaultProgramFor). Always false in test mode, so that
// test runs do not depend on the desktop they run on.
bool isDefaultPdfApp();

// True when the file carries a download mark naming where it came from, other
// than a file on this computer. A mark that cannot be read counts as none.
bool isFromInternet(const QString& path);

} // namespace Shell

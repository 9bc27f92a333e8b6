#pragma once

#include "marks/PageMarks.h"

#include <QString>
#include <QStringList>

#include <functional>

// One continuous run of Bates numbers over a list of PDF files. Each file is
// read as it is on disk, numbered from where the file before it ended, and
// written as a new file beside it: its name without the last suffix, the
// run's suffix and ".pdf". Sources are only read. A file whose security
// doesn't allow changes (without its permissions password) is skipped, as
// the window refuses to number it when open. A file that fails at any step
// uses no numbers, and every listed file is tried.
//
// Runs on the calling thread (beside the window) over bytes it reads itself;
// it touches no open document, and asks the window only through Questions.
// A numbered file is written to the disk by a thread of its own while the
// next file is read and numbered; the run waits for it before it returns.
namespace BatesFiles {

// What the run asks of its caller.
struct Questions
{
    // Whether a document tab shows this exact path with unsaved changes.
    std::function<bool(const QString& path)> hasUnsavedChanges;
    // Whether the existing file named outputName may be replaced; the run
    // skips the file on false.
    std::function<bool(const QString& outputName)> mayReplace;
    // Why the output at path may not be written at all (a tab shows that
    // file, however it is named); empty when it may. Asked before mayReplace.
    std::function<QString(const QString& path)> writeRefusal;
    // Asked before each file with the files done and their number: false
    // ends the run there (Stop), the file and those after it untried.
    std::function<bool(int done, int total)> proceed;
    // Asked between the pages of a file: true ends the run there (Stop), that
    // file left unwritten and those after it untried.
    std::function<bool()> stopping;
};

// The lines of the summary, each list in the order its lines arose.
struct Outcome
{
    QStringList numbered; // "<output name>: <first> to <last>"
    QStringList problems; // one sentence per problem, naming its file
};

// Whether suffix can end a file name beside its source: not blank, and
// without "/", "\" or control characters, so that no output leaves its
// source's folder.
bool isUsableSuffix(const QString& suffix);

// source's folder, its name without the last suffix, suffix and ".pdf".
QString outputPath(const QString& source, const QString& suffix);

// Numbers paths in order from options' batesStart, each file with every page
// (its pages and subset as options give them). An existing output is replaced
// only when questions.mayReplace agrees; an output that is itself one of
// paths is never written.
Outcome numberFiles(const QStringList& paths, const PageMarks::Options& options, const QString& suffix,
                    const Questions& questions);

// "Numbered:" and the numbered lines, or "No file was numbered."; then, after
// an empty line, the problems. Lines end with "\n" between them.
QString summary(const Outcome& outcome);

} // namespace BatesFiles

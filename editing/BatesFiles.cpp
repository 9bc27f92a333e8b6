// BatesFiles: one run of Bates numbers over several files, each written beside its source.
#include "BatesFiles.h"

#include "PageMarkNotes.h"

#include "save/SafeWrite.h"
#include "security/Security.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// The largest document numbered: PDFium and qpdf read no more either.
constexpr qint64 batesMaxFileBytes = qint64(1) << 31;

// Whether output would take the place of one of the listed sources.
bool batesIsListedSource(const QString& output, const QStringList& paths)
{
    const QString cleanOutput = QFileInfo(output).absoluteFilePath();
    return std::any_of(paths.cbegin(), paths.cend(), [&](const QString& path) {
        return QFileInfo(path).absoluteFilePath() == cleanOutput || SafeWrite::sameFile(path, output);
    });
}

// The file's whole content through the checked reader, or false when it is
// no regular file, larger than a document is read, or cannot be read
// completely (a pipe is never waited on).
bool batesRead(const QString& path, QByteArray* bytes)
{
    return SafeWrite::readFile(path, batesMaxFileBytes, bytes).ok();
}

// Whether the file's security lets anyone who opens it without its
// permissions password change it, as the window's gate asks of an open
// document before numbering it. A file that can't be read at all is left to
// the numbering, which names that failure.
bool batesMayChange(const QByteArray& bytes)
{
    const Security::Info info = Security::readInfo(bytes, QByteArray());
    return !info.error.isEmpty() || !info.encrypted || info.ownerRights || info.permissions.changes == 4;
}

// A numbered file whose writing goes on beside the reading and numbering of
// the next file: the disk's forcing of one file is waited for while the next
// one is worked out.
struct BatesWriting
{
    QString name;       // the source's shown name
    QString output;     // where it goes
    QString outputName; // its shown name
    PageMarks::Options options;
    PageMarks::Result result;
    SafeWrite::Outcome written;
    std::jthread thread; // joined when the writing is finished or goes
};

// Writes writing's bytes to its output beside the caller; on the caller's
// thread when no thread can be started.
void batesStartWriting(BatesWriting& writing)
{
    const auto write = [&writing] { writing.written = SafeWrite::writeWhole(writing.output, writing.result.pdf); };
    try {
        writing.thread = std::jthread(write);
    } catch (const std::system_error&) {
        write();
    }
}

// Waits for the writing, if any, and adds its lines to *outcome: the numbers
// it used, the notes on its marks, or why it wasn't written. *next becomes
// the number after its last when it was written, its first when it wasn't.
void batesFinishWriting(std::optional<BatesWriting>& writing, BatesFiles::Outcome* outcome, qint64* next)
{
    if (!writing) {
        return;
    }
    if (writing->thread.joinable()) {
        writing->thread.join();
    }
    const BatesWriting& done = *writing;
    if (!done.written.ok()) {
        outcome->problems.append(QStringLiteral("%1 couldn't be written. %2")
                                     .arg(done.outputName, SafeWrite::targetRefusedText(done.written, done.output)));
        *next = done.options.batesStart;
        writing.reset();
        return;
    }
    outcome->numbered.append(QStringLiteral("%1: %2 to %3")
                                 .arg(done.outputName, PageMarks::batesText(done.options, done.options.batesStart),
                                      PageMarks::batesText(done.options, done.result.nextNumber - 1)));
    *next = done.result.nextNumber;
    if (!done.result.runsOff.isEmpty()) {
        outcome->problems.append(done.name + QLatin1Char(':') + PageMarkNotes::cutOffNote(done.result.runsOff));
    }
    if (!done.result.missing.isEmpty()) {
        outcome->problems.append(QStringLiteral("%1: the Bates text has letters %2 doesn't have; it was drawn as "
                                                "shapes (not searchable).")
                                     .arg(done.name, done.options.font));
    }
    writing.reset();
}

// Whether the file at path can be read while writing is still going on: it
// is an existing file other than the one being written (a name that leads
// there, or that leads nowhere yet, waits for the writing).
bool batesReadsBeside(const std::optional<BatesWriting>& writing, const QString& path)
{
    if (!writing) {
        return true;
    }
    const QString source = QFileInfo(path).canonicalFilePath();
    const QFileInfo output(writing->output);
    const QString folder = QFileInfo(output.absolutePath()).canonicalFilePath();
    return !source.isEmpty() && !folder.isEmpty() && source != QDir(folder).filePath(output.fileName()) &&
           source != output.canonicalFilePath();
}

} // namespace

bool BatesFiles::isUsableSuffix(const QString& suffix)
{
    if (suffix.trimmed().isEmpty()) {
        return false;
    }
    return std::none_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
    });
}

QString BatesFiles::outputPath(const QString& source, const QString& suffix)
{
    const QFileInfo info(source);
    return info.dir().filePath(info.completeBaseName() + suffix + QStringLiteral(".pdf"));
}

BatesFiles::Outcome BatesFiles::numberFiles(const QStringList& paths, const PageMarks::Options& options,
                                            const QString& suffix, const Questions& questions)
{
    Outcome outcome;
    qint64 next = options.batesStart;
    std::optional<BatesWriting> writing;
    const auto goOn = [&questions] { return !questions.stopping || !questions.stopping(); };
    for (qsizetype at = 0; at < paths.size(); ++at) {
        const QString& path = paths.at(at);
        const QFileInfo source(path);
        const QString name = SafeWrite::shownName(path);
        if (questions.proceed && !questions.proceed(int(at), int(paths.size()))) {
            batesFinishWriting(writing, &outcome, &next);
            outcome.problems.append(QStringLiteral("Stopped: %1 and the files after it weren't numbered.").arg(name));
            break;
        }
        const bool unsaved = questions.hasUnsavedChanges && questions.hasUnsavedChanges(path);
        // The file is read and numbered while the one before is written, as
        // if that one is written: when it isn't, it used no numbers, and this
        // file is numbered again from where that one began.
        if (!batesReadsBeside(writing, path)) {
            batesFinishWriting(writing, &outcome, &next);
        }
        QByteArray bytes;
        const bool read = batesRead(path, &bytes);
        const bool mayChange = read && batesMayChange(bytes);
        PageMarks::Options fileOptions = options;
        PageMarks::Result result;
        if (mayChange) {
            fileOptions.batesStart = next;
            result = PageMarks::apply(bytes, QByteArray(), fileOptions, name, goOn);
        }
        batesFinishWriting(writing, &outcome, &next);
        if (mayChange && !result.stopped && fileOptions.batesStart != next) {
            fileOptions.batesStart = next;
            result = PageMarks::apply(bytes, QByteArray(), fileOptions, name, goOn);
        }
        if (unsaved) {
            outcome.problems.append(
                QStringLiteral("%1 has unsaved changes: its saved version was numbered.").arg(name));
        }
        if (!read) {
            outcome.problems.append(QStringLiteral("%1 couldn't be read.").arg(name));
            continue;
        }
        if (!mayChange) {
            outcome.problems.append(
                QStringLiteral("%1 was skipped: its security doesn't allow changing it.").arg(name));
            continue;
        }
        if (result.stopped) {
            outcome.problems.append(QStringLiteral("Stopped: %1 and the files after it weren't numbered.").arg(name));
            break;
        }
        if (result.pdf.isEmpty()) {
            outcome.problems.append(QStringLiteral("%1: %2").arg(
                name, result.error.isEmpty() ? QStringLiteral("couldn't be numbered (password-protected?)")
                                             : result.error));
            continue;
        }
        const QString output = outputPath(path, suffix);
        const QString outputName = SafeWrite::shownName(output);
        // The suffix is checked before a run; this keeps a file that still
        // names another folder from being written there.
        if (QFileInfo(output).absolutePath() != source.absolutePath()) {
            outcome.problems.append(QStringLiteral("%1 couldn't be written.").arg(outputName));
            continue;
        }
        if (batesIsListedSource(output, paths)) {
            outcome.problems.append(QStringLiteral("%1 was skipped.").arg(name));
            continue;
        }
        // A file a tab has open, a folder, a device or a read-only file is
        // never replaced, whatever the answer would be.
        QString target;
        QString refusal = SafeWrite::targetRefusedText(SafeWrite::prepareTarget(output, &target), output);
        if (refusal.isEmpty() && questions.writeRefusal) {
            refusal = questions.writeRefusal(output);
        }
        if (!refusal.isEmpty()) {
            outcome.problems.append(QStringLiteral("%1 was skipped: %2").arg(name, refusal));
            continue;
        }
        const QFileInfo existing(output);
        const bool exists = existing.exists() || existing.isSymLink();
        if (exists && !(questions.mayReplace && questions.mayReplace(outputName))) {
            outcome.problems.append(QStringLiteral("%1 was skipped.").arg(name));
            continue;
        }
        writing.emplace(BatesWriting{name, output, outputName, fileOptions, std::move(result), {}, {}});
        batesStartWriting(*writing);
        next = writing->result.nextNumber;
    }
    batesFinishWriting(writing, &outcome, &next);
    return outcome;
}

QString BatesFiles::summary(const Outcome& outcome)
{
    QString text = outcome.numbered.isEmpty()
                       ? QStringLiteral("No file was numbered.")
                       : QStringLiteral("Numbered:\n") + outcome.numbered.join(QLatin1Char('\n'));
    if (!outcome.problems.isEmpty()) {
        text += QStringLiteral("\n\n") + outcome.problems.join(QLatin1Char('\n'));
    }
    return text;
}

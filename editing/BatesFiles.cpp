// BatesFiles: one run of Bates numbers over several files, each written beside its source.
#include "BatesFiles.h"

#include "PageMarkNotes.h"

#include "save/SafeWrite.h"
#include "security/Security.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    for (qsizetype at = 0; at < paths.size(); ++at) {
        const QString& path = paths.at(at);
        const QFileInfo source(path);
        const QString name = SafeWrite::shownName(path);
        if (questions.proceed && !questions.proceed(int(at), int(paths.size()))) {
            outcome.problems.append(QStringLiteral("Stopped: %1 and the files after it weren't numbered.").arg(name));
            break;
        }
        if (questions.hasUnsavedChanges && questions.hasUnsavedChanges(path)) {
            outcome.problems.append(
                QStringLiteral("%1 has unsaved changes: its saved version was numbered.").arg(name));
        }
        QByteArray bytes;
        if (!batesRead(path, &bytes)) {
            outcome.problems.append(QStringLiteral("%1 couldn't be read.").arg(name));
            continue;
        }
        if (!batesMayChange(bytes)) {
            outcome.problems.append(
                QStringLiteral("%1 was skipped: its security doesn't allow changing it.").arg(name));
            continue;
        }
        PageMarks::Options fileOptions = options;
        fileOptions.batesStart = next;
        const auto goOn = [&questions] { return !questions.stopping || !questions.stopping(); };
        const PageMarks::Result result = PageMarks::apply(bytes, QByteArray(), fileOptions, name, goOn);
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
        if (const SafeWrite::Outcome written = SafeWrite::writeWhole(output, result.pdf); !written.ok()) {
            outcome.problems.append(QStringLiteral("%1 couldn't be written. %2")
                                        .arg(outputName, SafeWrite::targetRefusedText(written, output)));
            continue;
        }
        outcome.numbered.append(QStringLiteral("%1: %2 to %3")
                                    .arg(outputName, PageMarks::batesText(fileOptions, next),
                                         PageMarks::batesText(fileOptions, result.nextNumber - 1)));
        next = result.nextNumber;
        if (!result.runsOff.isEmpty()) {
            outcome.problems.append(name + QLatin1Char(':') + PageMarkNotes::cutOffNote(result.runsOff));
        }
        if (!result.missing.isEmpty()) {
            outcome.problems.append(
                QStringLiteral("%1: the Bates text has letters %2 doesn't have; it was drawn as shapes "
                               "(not searchable).")
                    .arg(name, options.font));
        }
    }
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

// CommentCommands: comments exported to XFDF or FDF files and imported from them.
#include "CommentCommands.h"

#include "BackgroundJob.h"
#include "CommentImport.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace {

// Comment files above this are refused before anything is read.
constexpr qint64 filesMaxCommentFile = 268435456;

// Read for the folder where the import question opens, and the export question of a document that
// has no path of its own.
const QString filesLastDirKey = QStringLiteral("lastDir");

// "s" for any count but one.
QString filesPlural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Whether the chosen name can only be a folder: one ending in "/", or the
// name of a folder that is there (links followed). The extension is not
// added to such a name.
bool filesNamesFolder(const QString& target)
{
    // A path where nothing exists yet answers false to isDir(), so the usual new file's name goes
    // through.
    return target.endsWith(QLatin1Char('/')) || QFileInfo(target).fileName().isEmpty() || QFileInfo(target).isDir();
}

// The note of an export to the file shown, naming the comments the writer
// left out ("<name> on page <n>"), five at most.
QString filesExported(const QString& shown, const QStringList& leftOut)
{
    const QString done = QStringLiteral("Exported comments to %1").arg(shown);
    if (leftOut.isEmpty()) {
        return done;
    }
    // With seven left out, five are named and " and 2 more" follows; with exactly five there is no
    // tail.
    constexpr qsizetype shownAtMost = 5;
    QString named = QStringList(leftOut.mid(0, shownAtMost)).join(QStringLiteral(", "));
    if (leftOut.size() > shownAtMost) {
        named += QStringLiteral(" and %1 more").arg(leftOut.size() - shownAtMost);
    }
    // Both texts go in by one arg() call, which fills the places in a single pass: a "%2" inside a
    // file's name is then not taken for a place to fill.
    return QStringLiteral("%1. Left out, as they couldn't be written: %2.").arg(done, named);
}

// What an export answered: the comment file read, and written.
struct CommentExportOutcome
{
    // Stays false when the engine gave no bytes; nothing is written then.
    bool read = false;
    QStringList leftOut;
    bool tried = false; // a write was made
    // Holds an answer only once tried is true, so tried is looked at first.
    SafeWrite::Outcome written;
};

} // namespace

// Chooses the comments and the target, then hands over to startCommentExport. A refusal carries
// its sentence, a cancelled file question gives an empty outcome. Outside a test run the outcome
// "done" only says that the export was started: what comes of it is told later by the job's last
// step.
CommandOutcome CommentCommands::exportComments(bool xfdf, bool selectedOnly)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    // The job pointer serves as the flag too: one export at a time, whichever tab it was started
    // from.
    if (m_commentExport) {
        // Said before the file question, which would be asked in vain.
        const QString refusal = QStringLiteral("Comments are being exported already: wait for it or stop it first.");
        w.showNote(refusal, 4000);
        return CommandOutcome::refusal(refusal);
    }
    QStringList names;
    if (selectedOnly) {
        // An empty list is also what an export of all comments passes on, so an empty selection
        // must end here and not reach the engine.
        names = commentsPanel ? commentsPanel->selectedNames() : QStringList();
        if (names.isEmpty()) {
            const QString refusal = QStringLiteral("Select the comments to export in the Comments panel first.");
            w.showNote(refusal, 4000);
            return CommandOutcome::refusal(refusal);
        }
    }
    const QString extension = xfdf ? QStringLiteral("xfdf") : QStringLiteral("fdf");
    const QString documentPath = tab->path;
    // Only the last extension is dropped: "plan.v2.pdf" suggests "plan.v2.xfdf". A document
    // without a path gives its tab's title instead.
    const QString base = QFileInfo(documentPath.isEmpty() ? tab->title() : documentPath).completeBaseName();
    QString target;
    if (App::testMode()) {
        // Taken and emptied in one go, so that a later step can't use this path again by accident.
        target = std::exchange(w.nextPath, QString());
    } else {
        const QString folder = documentPath.isEmpty() ? QSettings().value(filesLastDirKey).toString()
                                                      : QFileInfo(documentPath).absolutePath();
        target = QFileDialog::getSaveFileName(&w, QStringLiteral("Export comments"),
                                              QDir(folder).filePath(base + QLatin1Char('.') + extension),
                                              xfdf ? QStringLiteral("XFDF comment files (*.xfdf)")
                                                   : QStringLiteral("FDF comment files (*.fdf)"));
    }
    // The file question runs an event loop of its own, in which the tab may be closed or another
    // chosen. The pointer is only compared here, and used further down only if it is still the
    // current tab's.
    if (target.isEmpty() || w.currentTab() != tab) {
        return {};
    }
    // The extension comes before the checks below, so that they look at the very name that will be
    // written.
    target = SafeWrite::withExtension(target, extension);
    const QString shown = SafeWrite::shownName(target);
    // Emptied for each export, as the outcome returned below is read from it; an earlier failure
    // would otherwise count for this one.
    m_commentExportFailure.clear();
    if (filesNamesFolder(target)) {
        exportFailed(SafeWrite::targetRefusedText({SafeWrite::Refusal::notRegular, 0}, target));
    } else if (w.tabOfFile(target)) {
        // A comment file over a document a tab reads from would destroy it.
        exportFailed(QStringLiteral("%1 is open in Quorvale, so the comments aren't written over it; choose "
                                    "another name.")
                         .arg(shown));
    } else {
        startCommentExport(tab, xfdf, names, target);
    }
    // A test run's export has ended here; another's goes on beside the window.
    return CommandOutcome::doneUnless(m_commentExportFailure.isEmpty(), m_commentExportFailure);
}

// The first function passed to the job reads and writes the comments and touches no window; the
// second reports on the outcome and may use the window and this object's state.
void CommentCommands::startCommentExport(DocumentTab* tab, bool xfdf, const QStringList& names,
                                         const QString& target)
{
    // Attached files are written into the comment file: reading them may
    // inflate hundreds of MiB, so the export runs beside the window.
    PdfEngine* e = &engine();
    // The job gets copies of the number, names and paths, and not the tab, which may be gone
    // before the job ends.
    const int docId = tab->doc.docId;
    const QString pdfName = QFileInfo(tab->path).fileName();
    const QString shown = SafeWrite::shownName(target);
    window().runTabJob(
        &m_commentExport, tab, QStringLiteral("Exporting comments to %1…").arg(shown),
        QStringLiteral("commentExport"),
        [e, docId, xfdf, names, pdfName, target](const std::atomic<bool>& stop, const BackgroundJob::Progress&) {
            CommentExportOutcome outcome;
            const QByteArray data = e->exportComments(docId, xfdf, names, pdfName, &outcome.leftOut);
            outcome.read = !data.isEmpty();
            // A stop before the write writes nothing.
            if (outcome.read && !stop.load()) {
                // The last look at the stop flag is just above: once the write has begun, a stop
                // no longer keeps it from being made.
                outcome.written = SafeWrite::writeWhole(target, data);
                outcome.tried = true;
            }
            return std::any(outcome);
        },
        [this, target, shown](const BackgroundJob& job) {
            // This form of any_cast gives null when the job left no outcome of this type, so each
            // use below tests the pointer first.
            const auto* outcome = std::any_cast<CommentExportOutcome>(&job.outcome());
            // A write that was made is reported before a stop is considered: a stop that came too
            // late still gets the true answer, that the file was exported.
            if (outcome && outcome->tried && outcome->written.ok()) {
                window().showNote(filesExported(shown, outcome->leftOut), 4000);
            } else if (outcome && outcome->tried) {
                exportFailed(outcome->written.refusal == SafeWrite::Refusal::failed
                                 ? QStringLiteral("Couldn't write %1.").arg(shown)
                                 : SafeWrite::targetRefusedText(outcome->written, target));
            } else if (job.isStopping()) {
                // A stop the user asked for gets a passing note and no warning, but is still kept
                // as the failure, so that a scripted step doesn't count it as done.
                m_commentExportFailure = QStringLiteral("Stopped: the comments weren't exported.");
                window().showNote(m_commentExportFailure, 4000);
            } else {
                // No bytes mean the engine had no document to read.
                exportFailed(QStringLiteral("The document's comments couldn't be read."));
            }
        });
}

void CommentCommands::exportFailed(const QString& failure)
{
    // Kept as well as shown: exportComments makes its outcome from it when the failure came before
    // it returns.
    m_commentExportFailure = failure;
    if (App::testMode()) {
        window().showNote(failure, 2500);
    } else {
        window().showWarning(QStringLiteral("Export comments"), failure);
    }
}

// The counterpart of exportFailed for imports; it keeps no text, as importComments answers with a
// plain false.
void CommentCommands::importNotice(const QString& text)
{
    if (App::testMode()) {
        window().showNote(text, 5000);
    } else {
        window().showInformation(QStringLiteral("Import comments"), text);
    }
}

// Reads the file, has the engine turn it into marks, rebuilds those and adds them to the document.
// True only if marks were added; a file with nothing new in it counts as false.
bool CommentCommands::importComments()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    // Asked before the file question, so that nobody picks a file for a document that can't take
    // comments.
    if (refusesEdit(tab, GateCategory::comment)) {
        return false;
    }
    QString source;
    if (App::testMode()) {
        source = std::exchange(w.nextPath, QString());
    } else {
        source = QFileDialog::getOpenFileName(&w, QStringLiteral("Import comments"),
                                              QSettings().value(filesLastDirKey).toString(),
                                              QStringLiteral("Comment files (*.xfdf *.fdf);;All files (*)"));
    }
    if (source.isEmpty()) {
        return w.failStep(QStringLiteral("No comment file was chosen."));
    }
    const QString shown = SafeWrite::shownName(source);
    QString error;
    int skipped = 0;
    QList<AnnotSpec> specs;
    // Override cursors stack up, so each one set needs its own restore. This one is taken back
    // before any message is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QByteArray data;
    const SafeWrite::Outcome outcome = SafeWrite::readFile(source, filesMaxCommentFile, &data);
    const bool read = outcome.ok();
    if (read) {
        specs = rebuildImportedMarks(engine().readCommentFile(tab->doc.docId, data, &error, &skipped));
    }
    // The file's bytes, up to 256 MiB of them, aren't needed once the marks are read; they are let
    // go before the marks are added.
    data.clear();
    QApplication::restoreOverrideCursor();
    if (!read) {
        // The reader's own sentence: not a regular file, too large, missing.
        importNotice(SafeWrite::readFailedText(outcome, source, filesMaxCommentFile));
        return false;
    }
    // No marks can mean three things, told apart in this order: the engine gave a reason, the file
    // held none, or all it held were skipped.
    if (specs.isEmpty()) {
        if (!error.isEmpty()) {
            importNotice(error);
        } else if (skipped < 1) {
            importNotice(QStringLiteral("The file has no comments."));
        } else {
            // One skipped reads "1 comment is already", three read "3 comments are already".
            importNotice(QStringLiteral("Nothing new to import: %1 comment%2 already in this document or on pages "
                                        "it doesn't have.")
                             .arg(skipped)
                             .arg(skipped == 1 ? QStringLiteral(" is") : QStringLiteral("s are")));
        }
        return false;
    }
    const qsizetype count = specs.size();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // All marks go in by one call under one label, such as "Import 3 comments".
    const bool added = addMarks(tab, GateCategory::comment, specs,
                                QStringLiteral("Import %1 comment%2").arg(count).arg(filesPlural(count)));
    QApplication::restoreOverrideCursor();
    if (!added) {
        return false;
    }
    // The ending and the file's name are filled in together, so that a "%" in the name does no
    // harm.
    QString note = QStringLiteral("Imported %1 comment%2 from %3.").arg(count).arg(filesPlural(count), shown);
    if (skipped > 0) {
        note += QStringLiteral(" %1 skipped (already here, or on pages this document doesn't have).").arg(skipped);
    }
    w.showNote(note, 5000);
    if (!commentsPanelShown()) {
        w.showPanel(3);
    }
    return true;
}

QList<AnnotSpec> CommentCommands::rebuildImportedMarks(const QList<AnnotSpec>& imported)
{
    return CommentImport::rebuild(imported);
}

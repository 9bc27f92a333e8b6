// PageCommands: new files and documents from pages: combine files, extract pages, split a document.

#include "PageCommands.h"

#include "CombineFilesDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "ExtractPagesDialog.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PageFiles.h"
#include "PageLists.h"
#include "PdfEngine.h"
#include "SplitDocumentDialog.h"
#include "StepSentences.h"
#include "program/App.h"
#include "save/SafeWrite.h"
#include "security/PagePermissions.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <utility>

namespace {

// The markers of a scripted answer to Extract pages.
const QString pageFilesSeparateMarker = QStringLiteral("[separate]");
const QString pageFilesDeleteMarker = QStringLiteral("[delete]");

// Used just for the text of notes and questions; the paths handed to the engine and the file
// checks keep the form they came in.
QString pageFilesNative(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// One sentence for two moments: combineFiles passes it to unlockPageSource for a cancelled
// password, and pageFilesCombineFailure returns it when the import itself still reports a missing
// one.
QString pageFilesWithoutPassword(const QString& name)
{
    return QStringLiteral("%1 needs its password, so it wasn't added.").arg(name);
}

// Why a combination failed, in the user's words: name is the file that
// couldn't be added (empty when the fault was in joining them).
QString pageFilesCombineFailure(const QString& message, const QString& name)
{
    if (name.isEmpty()) {
        return QStringLiteral("Combine files didn't work: %1")
            .arg(message.isEmpty() ? QStringLiteral("unknown error") : message);
    }
    // The engine answers with a bare code here, not a sentence, so it has to be matched before the
    // general case below, which would show the user the raw word.
    if (message == QLatin1String("password")) {
        return pageFilesWithoutPassword(name);
    }
    if (message == PagePermissions::refused) {
        return PagePermissions::refusal(name);
    }
    return QStringLiteral("Couldn't add %1: %2").arg(name, message.isEmpty() ? QStringLiteral("unknown error") : message);
}

} // namespace

// Empty for a document without a file, such as a freshly combined one, whose path is cleared.
// Callers have to cope with that: extractPages then suggests a bare file name. tab must not be
// null.
QString PageCommands::startFolder(DocumentTab* tab) const
{
    return tab->path.isEmpty() ? QString() : QFileInfo(tab->path).absolutePath();
}

bool PageCommands::mayReplace(const QStringList& files, const QString& title)
{
    MainWindow& window = mainWindow();
    // What may never be written (a tab's file, a folder, a device, a
    // read-only file) is said before anything is asked or written, so that
    // no set of files is left half-made.
    for (const QString& file : files) {
        // Stops at the first file refused and names that one. The whole list is checked before the
        // question about existing files, so the user never agrees to a replacement that is then
        // refused.
        if (const QString refusal = window.writeTargetRefusal(file); !refusal.isEmpty()) {
            if (App::testMode()) {
                window.showNote(refusal, 2500);
            } else {
                window.showWarning(title, refusal);
            }
            return false;
        }
    }
    const QStringList existing = PageFiles::existingFiles(files);
    if (existing.isEmpty()) {
        return true;
    }
    // Nobody can answer a question in a scripted run, so an existing file counts as a No and the
    // note names the first one found.
    if (App::testMode()) {
        window.showNote(
            QStringLiteral("%1 already exists: nothing was written.").arg(pageFilesNative(existing.first())),
            2500);
        return false;
    }
    const QFileInfo first(existing.first());
    const QString folder = pageFilesNative(first.absolutePath());
    // The folder is taken from the first existing file, which fits because the callers put all
    // files of a set into one folder. With two of three files present the text starts "2 of the
    // new files already exist". All values go into one arg call, so a file name that contains "%2"
    // is not taken for a placeholder.
    const QString text =
        existing.size() == 1
            ? QStringLiteral("%1 already exists in %2.\n\nReplace it?").arg(first.fileName(), folder)
            : QStringLiteral("%1 of the new files already exist in %2, among them %3.\n\nReplace them?")
                  .arg(QString::number(existing.size()), folder, first.fileName());
    QMessageBox question(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, &window);
    // File names are shown as they are, never as markup.
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    // Anything but a clear Yes, closing the box included, leaves the existing files alone.
    return question.exec() == QMessageBox::Yes;
}

// Turns the parts into the engine's own list and writes them in one blocking call. The page
// numbers stay 0-based, and a failure has already been shown when this returns false, so callers
// return a failure without text.
bool PageCommands::writeParts(DocumentTab* tab, const QList<std::pair<QList<int>, QString>>& parts,
                              const QString& label)
{
    // One call writes the set: the files are forced to the disk together.
    // A file that may not be written names no path, which the engine refuses.
    QList<SaveJobs::PagePart> files;
    files.reserve(parts.size());
    for (const auto& [pages, file] : parts) {
        files.append({pages, file});
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const PdfEngine::EditResult written = engine().writePageParts(tab->doc.docId, files);
    // Override cursors are stacked, so this one is taken off before the result is looked at;
    // otherwise the wait cursor would stay over the window while a failure is reported, and after
    // it.
    QApplication::restoreOverrideCursor();
    if (!written.ok) {
        applyPageResult(tab, written, label);
        return false;
    }
    return true;
}

// Combine files.

bool PageCommands::chooseCombineSources(const QStringList& files, QList<int>* sources)
{
    MainWindow& window = mainWindow();
    // One answer per tab, however often its file is listed.
    QHash<const DocumentTab*, int> chosen;
    // Filled in step with files: one entry for each, in the same order, because combineFiles looks
    // its answer up by index. After a false return the list may be only partly filled and is not
    // to be used.
    sources->clear();
    for (const QString& file : files) {
        const DocumentTab* tab = window.tabOfFile(file);
        // A file that is in no tab, or in a tab without unsaved changes, is read from the disk,
        // which 0 stands for.
        if (!tab || !tab->isModified()) {
            sources->append(0);
            continue;
        }
        // Tested with contains rather than by value, since 0 is a real answer too: the user chose
        // the saved file.
        if (!chosen.contains(tab)) {
            // The open version is what a test run gets, as it skips the question.
            int source = tab->doc.docId;
            if (!App::testMode()) {
                QMessageBox question(QMessageBox::Question, QStringLiteral("Combine files"),
                                     QStringLiteral("%1 has changes that are not saved yet.\n\nCombine the "
                                                    "version open in Quorvale, or the file as it is saved?")
                                         .arg(tab->title()),
                                     QMessageBox::Cancel, &window);
                question.setTextFormat(Qt::PlainText);
                QPushButton* open =
                    question.addButton(QStringLiteral("Open version"), QMessageBox::AcceptRole);
                QPushButton* saved = question.addButton(QStringLiteral("Saved file"), QMessageBox::AcceptRole);
                question.setDefaultButton(open);
                question.exec();
                // Both added buttons have the same role, so the choice is told by comparing the
                // clicked button itself. Neither of them clicked means Cancel or a closed box,
                // which ends the whole combination.
                if (question.clickedButton() == saved) {
                    source = 0;
                } else if (question.clickedButton() != open) {
                    return false;
                }
            }
            chosen.insert(tab, source);
        }
        sources->append(chosen.value(tab));
    }
    return true;
}

// Runs in three stages: gather the files, ask everything there is to ask, then make the new
// document and fill it. The tab is added last, so a combination that is refused or fails leaves no
// half-filled tab behind.
CommandOutcome PageCommands::combineFiles()
{
    MainWindow& window = mainWindow();
    QStringList files;
    if (App::testMode()) {
        // Taken and cleared in one go, so that a later scripted command can't pick up the same
        // files again.
        files = std::exchange(window.nextPaths, {});
    } else {
        CombineFilesDialog dialog(
            [&window] { return window.chooseOpenFiles(QStringLiteral("Add files"), true); }, &window);
        // The row carries the tab's name: a tab with changes not saved yet is
        // asked about before anything is combined.
        if (DocumentTab* tab = window.currentTab(); tab && !tab->path.isEmpty()) {
            dialog.addFile(tab->title(), tab->path);
        }
        if (dialog.exec() != QDialog::Accepted) {
            // Cancelling gives the default outcome, the same one as success, and not a refusal;
            // the refusals below follow an answer that kept a file's pages out.
            return {};
        }
        files = dialog.paths();
    }
    if (files.isEmpty()) {
        return {};
    }
    QList<int> openSources;
    if (!chooseCombineSources(files, &openSources)) {
        return {};
    }
    // Every question comes before the new document exists: one file listed
    // twice is asked about once.
    QList<CombineJobs::Source> sources;
    // Keyed by the path exactly as listed: for a.pdf, b.pdf, a.pdf the third entry takes the
    // password found for the first. Only files read from the disk are entered here; open documents
    // are unlocked by their id.
    QHash<QString, QByteArray> passwords;
    for (qsizetype i = 0; i < files.size(); ++i) {
        CombineJobs::Source source;
        source.path = files.at(i);
        source.sourceDocId = openSources.at(i);
        // Only the last suffix is dropped: "report.v2.pdf" gives "report.v2".
        source.title = QFileInfo(files.at(i)).completeBaseName();
        const QString name = SafeWrite::shownName(files.at(i));
        if (source.sourceDocId != 0) {
            // Without its password nothing is combined, as its note says.
            if (!unlockOpenSource(source.sourceDocId, name)) {
                return CommandOutcome::refusal();
            }
        } else if (const auto known = passwords.constFind(source.path); known != passwords.cend()) {
            source.password = *known;
        } else {
            // Fills source.password on success. On false the reason has been told to the user,
            // cancelling included because of the last argument, so the refusal carries no text.
            if (!unlockPageSource(source.path, &source.password, pageFilesWithoutPassword(name), true)) {
                return CommandOutcome::refusal();
            }
            passwords.insert(source.path, source.password);
        }
        sources.append(source);
    }
    PdfEngine& e = engine();
    // Until a tab takes it over, the new document belongs to this method: each exit between here
    // and addDocumentTab has to close docId, or the engine would keep a document that nobody can
    // reach.
    const int docId = e.createDocument();
    if (docId == 0) {
        return CommandOutcome::failure(QStringLiteral("Combine files didn't work: the new document couldn't be made."));
    }
    CombineJobs::Report report;
    PdfEngine::EditResult combined;
    const QString combining =
        QStringLiteral("Combining %1 file%2\u2026").arg(files.size()).arg(PageLists::pluralSuffix(files.size()));
    // The work runs beside the window and writes into locals of this method by reference. That
    // holds because the call returns only once the reading has ended, and combined and report are
    // not read before then.
    readPageSources(combining,
                    [&](const JobWatch& watch) { combined = e.combineFiles(docId, sources, &report, watch); });
    // Asked before the general failure, because a reading the user stopped also comes back as not
    // ok and would otherwise be shown as an error. sourceReadStopped shows its own note.
    if (!combined.ok && sourceReadStopped(combined.message, QStringLiteral("nothing was combined"))) {
        e.close(docId);
        return CommandOutcome::refusal();
    }
    if (!combined.ok) {
        // failedSource is an index into sources, which has one entry per listed file in the same
        // order, so it also fits files. A negative value means that no single file was at fault,
        // and the empty name selects the "didn't work" sentence.
        const QString text = pageFilesCombineFailure(
            combined.message, report.failedSource >= 0 ? SafeWrite::shownName(files.at(report.failedSource))
                                                       : QString());
        if (App::testMode()) {
            window.showNote(text, 2500);
        } else {
            window.showWarning(QStringLiteral("Combine files"), text);
        }
        e.close(docId);
        return CommandOutcome::failure(text);
    }

    DocInfo info = combined.info;
    // The result has not been saved anywhere, so its tab must not claim a file; startFolder then
    // returns an empty folder for it.
    info.path.clear();
    DocumentTab* tab = window.addDocumentTab(info, false);
    // Counted only once the combination has worked, so a failed try uses up no number. From 2, the
    // new tab becomes "Combined 3".
    ++window.untitledCount;
    tab->displayName = QStringLiteral("Combined %1").arg(window.untitledCount);
    window.updateTabTitle(tab);
    window.m_tabs->setCurrentWidget(tab);
    tab->view->setFocus();
    // Renamed form fields make the note longer, so it gets twice the time.
    window.showNote(combinedNote(files.size(), combined.added, report.joined.renamedFields),
                    report.joined.renamedFields.isEmpty() ? 4000 : 8000);
    return {};
}

QString PageCommands::combinedNote(qsizetype files, int pages, const QStringList& renamed)
{
    QString note = QStringLiteral("Combined %1 file%2 into %3 page%4. Save it with Ctrl+S.")
                       .arg(files)
                       .arg(PageLists::pluralSuffix(files))
                       .arg(pages)
                       .arg(PageLists::pluralSuffix(pages));
    if (renamed.isEmpty()) {
        return note;
    }
    // A long list is cut short: the note is read in passing.
    constexpr qsizetype shown = 5;
    QStringList names = renamed.mid(0, shown);
    // Seven renamed fields give five names followed by "2 more"; exactly five are listed in full.
    if (renamed.size() > shown) {
        names.append(QStringLiteral("%1 more").arg(renamed.size() - shown));
    }
    // The plural follows the full number of renamed fields, not the shortened list.
    return note + QStringLiteral(" Form field%1 renamed because an earlier file has the same name: %2.")
                      .arg(PageLists::pluralSuffix(renamed.size()), names.join(QLatin1String(", ")));
}

// Extract pages.

CommandOutcome PageCommands::extractPages(QList<int> pages)
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (pages.isEmpty()) {
        return CommandOutcome::refusal(QStringLiteral("No pages are selected."));
    }
    if (!window.securityAllows(tab, GateCategory::copy)) {
        return CommandOutcome::refusal();
    }
    const QString base = PageFiles::baseName(tab->path, tab->title());
    const QString folder = startFolder(tab);
    bool separate = false;
    bool deleteAfter = false;
    QString target;
    if (App::testMode()) {
        target = std::exchange(window.nextPath, {});
        separate = target.contains(pageFilesSeparateMarker);
        deleteAfter = target.contains(pageFilesDeleteMarker);
        // The markers may stand anywhere in the answer, and both may be present; what is left is
        // the path. "[separate][delete]/tmp/out" gives separate files in /tmp/out and a deletion
        // afterwards.
        target.remove(pageFilesSeparateMarker).remove(pageFilesDeleteMarker);
    } else {
        ExtractPagesDialog dialog(pages, &window);
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        separate = dialog.eachSeparately();
        deleteAfter = dialog.deleteAfterwards();
        // target has two meanings from here on: a folder when each page gets its own file,
        // otherwise the one file to write.
        if (separate) {
            target = QFileDialog::getExistingDirectory(&window, QStringLiteral("Folder for the pages"), folder,
                                                       QFileDialog::ShowDirsOnly);
        } else {
            const QString suggested = PageFiles::extractedFileName(base, pages);
            target = window.chooseSaveFile(QStringLiteral("Save extracted pages"),
                                           folder.isEmpty() ? suggested : QDir(folder).filePath(suggested));
        }
    }
    // Covers a cancelled folder or file choice as well as a scripted run that set no path.
    if (target.isEmpty()) {
        return {};
    }

    QList<std::pair<QList<int>, QString>> parts;
    if (separate) {
        QStringList files;
        // The highest page number, counted from 1: for pages 0, 8 and 11 it is 12, and
        // paddedNumber gets it along with 1, 9 and 12. Reading the maximum relies on the earlier
        // return for an empty selection.
        const int largest = *std::max_element(pages.cbegin(), pages.cend()) + 1;
        for (int page : std::as_const(pages)) {
            const QString file = PageFiles::fileIn(
                target, QStringLiteral("%1 page %2.pdf").arg(base, PageFiles::paddedNumber(page + 1, largest)));
            parts.append({{page}, file});
            files.append(file);
        }
        // Asked once for the complete set, before the first file is written.
        if (!mayReplace(files, QStringLiteral("Extract pages"))) {
            return CommandOutcome::refusal();
        }
    } else {
        parts.append({pages, target});
    }
    if (!writeParts(tab, parts, QStringLiteral("Extract"))) {
        return CommandOutcome::failure();
    }
    // A single part is named by its file, even when separate files were asked for and only one
    // page was selected; with more parts target is the folder.
    const QString where = parts.size() == 1
                              ? pageFilesNative(parts.first().second)
                              : QStringLiteral("%1 files in %2").arg(parts.size()).arg(pageFilesNative(target));
    window.showNote(QStringLiteral("Extracted %1 page%2 to %3")
                        .arg(pages.size())
                        .arg(PageLists::pluralSuffix(pages.size()), where),
                    2500);
    // Reached only after the files have been written, so no page is removed without its copy. The
    // extraction leaves the document as it was, so the page numbers still fit, and the outcome of
    // the deletion becomes that of the command.
    return deleteAfter ? deletePages(pages) : CommandOutcome();
}

// Split a document.

CommandOutcome PageCommands::splitDocument()
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (!window.securityAllows(tab, GateCategory::copy)) {
        return CommandOutcome::refusal();
    }
    const int pageCount = int(tab->doc.pageSizes.size());
    bool byBookmarks = false;
    int perFile = 1;
    QString folder;
    if (App::testMode()) {
        const QString answer = std::exchange(window.nextPath, {});
        // The scripted answer is the way to split, a "|" and the folder: "3|/tmp/out" means three
        // pages per file, "bookmarks|/tmp/out" one file per top-level bookmark.
        const QString how = answer.section(QLatin1Char('|'), 0, 0);
        byBookmarks = how == QLatin1String("bookmarks");
        // Text that is no number reads as 0 and is raised to 1, as are 0 and negative counts, so a
        // part always has room for a page.
        perFile = std::max(how.toInt(), 1);
        // Takes everything after the first "|", so a folder name may contain more of them. An
        // answer without any "|" leaves the folder empty, and nothing is written.
        folder = answer.section(QLatin1Char('|'), 1);
    } else {
        // The second argument tells the dialog whether the document has an outline to split by.
        SplitDocumentDialog dialog(pageCount, !tab->doc.outline.isEmpty(), &window);
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        byBookmarks = dialog.byBookmarks();
        perFile = dialog.pagesPerFile();
        folder = QFileDialog::getExistingDirectory(&window, QStringLiteral("Folder for the new files"),
                                                   startFolder(tab), QFileDialog::ShowDirsOnly);
    }
    if (folder.isEmpty()) {
        return {};
    }

    const QList<QList<int>> pageParts = byBookmarks ? PageFiles::partsByBookmarks(tab->doc.outline, pageCount)
                                                    : PageFiles::partsByCount(pageCount, perFile);
    const QString base = PageFiles::baseName(tab->path, tab->title());
    QList<std::pair<QList<int>, QString>> parts;
    QStringList files;
    for (qsizetype i = 0; i < pageParts.size(); ++i) {
        // Numbered from 1 and padded against the number of parts, not of pages: with 12 parts the
        // first call gets 1 and 12.
        const QString number = PageFiles::paddedNumber(int(i + 1), int(pageParts.size()));
        const QString file = PageFiles::fileIn(folder, QStringLiteral("%1 part %2.pdf").arg(base, number));
        parts.append({pageParts.at(i), file});
        files.append(file);
    }
    // All names are known by now, so one question covers the set, and a No leaves the folder
    // untouched.
    if (!mayReplace(files, QStringLiteral("Split document"))) {
        return CommandOutcome::refusal();
    }
    if (!writeParts(tab, parts, QStringLiteral("Split"))) {
        return CommandOutcome::failure();
    }
    window.showNote(
        QStringLiteral("Split into %1 file%2 in %3")
            .arg(parts.size())
            .arg(PageLists::pluralSuffix(parts.size()), pageFilesNative(folder)),
        2500);
    return {};
}

// PageCommands: the page edit runner and the page commands on the open document.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PageLists.h"
#include "PageSteps.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUndoStack>

#include <algorithm>
#include <utility>

namespace {

// Changes the pages of the current document and keeps each change undoable. A command checks its
// input, builds closures for do, undo and redo, and hands them to pageEdit, which asks the gate,
// runs the change, shows its result through applyPageResult and pushes an EditCommand on the tab's
// undo stack. Undo and redo report through applyPageResult too. Steps that delete and restore
// pages share a token cell, which a release function lets go. Commands that import read the file
// before pageEdit, so their do step only returns the result already obtained.
int pagesCount(const DocumentTab* tab)
{
    return int(tab->doc.pageSizes.size());
}

// "<label> <count> page<s>", the form of most page command labels.
QString pagesLabel(const char* verb, qsizetype count)
{
    // "Delete" with 3 gives "Delete 3 pages". The verb is read as Latin-1, so it must hold no
    // other characters.
    return QStringLiteral("%1 %2 page%3")
        .arg(QLatin1String(verb))
        .arg(count)
        .arg(PageLists::pluralSuffix(count));
}

// "Replaced pages 5–6 with 3 pages.": what a replacement did, which the
// counts of its label alone don't say when the numbers differ.
QString replacedNote(QList<int> pages, int added)
{
    // Sorted on its own copy so that the list reads upwards: zero-based pages 5 and 4 come out as
    // "5-6", and the hyphen then becomes an en dash.
    std::sort(pages.begin(), pages.end());
    QString list = pageListText(pages);
    list.replace(QLatin1Char('-'), QChar(0x2013));
    return QStringLiteral("Replaced page%1 %2 with %3 page%4.")
        .arg(PageLists::pluralSuffix(pages.size()), list)
        .arg(added)
        .arg(PageLists::pluralSuffix(added));
}

} // namespace

// The cast is unchecked. It holds only because a PageCommands object is always the base part of a
// MainWindow, so this must not be used while the window is still being constructed or already
// being destroyed.
MainWindow& PageCommands::mainWindow()
{
    return static_cast<MainWindow&>(*this);
}

// The engine is dereferenced without a test, so the window must have one before a page command
// runs.
PdfEngine& PageCommands::engine()
{
    return *mainWindow().m_engine;
}

// The runner and the result applier.

CommandOutcome PageCommands::pageEdit(DocumentTab* tab, const QString& category, const QString& label,
                                      EditFn doFn, EditFn undoFn, EditFn redoFn, std::function<void()> release)
{
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    // The gate and the failure below say why in the window's note.
    if (refusesPageEdit(tab, category)) {
        // No command will exist to let go of the kept pages later, so a refusal or a failure has
        // to release them here.
        if (release) {
            release();
        }
        return CommandOutcome::refusal();
    }
    // The window goes on answering while the engine makes the change.
    const PdfEngine::EditResult result = EditCommand::runBesideWindow(doFn);
    // Comes before the test of ok because a failure is reported there as well, and may still bring
    // new document info that the tab has to take.
    applyPageResult(tab, result, label);
    if (!result.ok) {
        if (release) {
            release();
        }
        return CommandOutcome::failure();
    }
    // Only a change that was made reaches the undo stack. From here on the release function
    // belongs to the command.
    pushPageCommand(tab, label, std::move(undoFn), std::move(redoFn), std::move(release));
    mainWindow().showNote(label, 2500);
    // A default outcome counts as done: callers test it before they select the new pages or show a
    // note of their own.
    return {};
}

void PageCommands::pushPageCommand(DocumentTab* tab, const QString& label, EditFn undoFn, EditFn redoFn,
                                   std::function<void()> release)
{
    MainWindow* window = &mainWindow();
    // Undo and redo may come after the tab went (its stack goes with it, but
    // a completion may be under way): the guard then turns to null.
    auto* command = new EditCommand(label, std::move(undoFn), std::move(redoFn),
                                    [window, guard = QPointer<DocumentTab>(tab)](
                                        const PdfEngine::EditResult& result, const QString& text) {
                                        if (guard) {
                                            window->applyPageResult(guard, result, text);
                                        }
                                    });
    // Edits that delete nothing, such as rotating, moving or labelling, pass no release function
    // and have nothing to let go.
    if (release) {
        command->setRelease(std::move(release));
    }
    // The change is made: the command's first redo only clears its skip flag.
    tab->undoStack->push(command);
}

// Runs after the first change and again after each undo and redo, so what the tab and panels show
// after a page change is brought up to date in this one place.
void PageCommands::applyPageResult(DocumentTab* tab, const PdfEngine::EditResult& result, const QString& label)
{
    MainWindow& window = mainWindow();
    if (!result.ok) {
        window.reportEditFailure(result, label);
        // Id 0 means that the failure brought no document info, so the tab keeps what it shows.
        // With another id the method goes on, since the document may differ from what the tab
        // holds even though the edit failed.
        if (result.info.docId == 0) {
            return;
        }
    }
    if (!tab) {
        return;
    }
    tab->setDocInfo(result.info);
    // A tab in the background takes the new info and title too, but the panels, the page indicator
    // and the actions belong to the current tab and must not be filled from another.
    if (window.currentTab() == tab) {
        // The pages moved under the comments: the panel reloads them all.
        window.commentsDocId = 0;
        window.refreshComments(false);
        refreshPagePanels(tab);
        window.updatePageIndicator();
        // The undo and redo actions and the tab title come with it.
        window.updateActions();
    }
    window.updateTabTitle(tab);
}

// Only a scripted run may put a page range behind the file name: "a.pdf|1-3" gives "a.pdf" and
// "1-3", split at the first bar. Otherwise the text is the path as it stands and the range is
// empty.
std::pair<QString, QString> PageCommands::fileAndRange(const QString& chosen) const
{
    const qsizetype bar = chosen.indexOf(QLatin1Char('|'));
    if (!App::testMode() || bar < 0) {
        return {chosen, QString()};
    }
    return {chosen.left(bar), chosen.mid(bar + 1)};
}

// Returns the password as UTF-8. A cancelled question, an empty password and test mode, where
// nobody is asked, all give an empty array, so the caller can't tell them apart.
QByteArray PageCommands::askFilePassword(const QString& path, bool again)
{
    if (App::testMode()) {
        return {};
    }
    bool ok = false;
    const QString password = mainWindow().askPassword(path, again, &ok);
    return ok ? password.toUtf8() : QByteArray();
}

// Inserting pages.

CommandOutcome PageCommands::insertBlankPage(int at)
{
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    const QSizeF size = PageLists::neighbourSize(tab->doc.pageSizes, at);
    // A position from 0, before the first page, to the page count, behind the last one. In a
    // document of 10 pages, 12 becomes 10.
    at = std::clamp(at, 0, pagesCount(tab));
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // Shared by the steps below: undo deletes the new page and leaves its token in the cell, redo
    // restores the page from that token, and the release function drops what is still kept.
    const PageSteps::TokenCell token = PageSteps::newCell();
    const CommandOutcome outcome = pageEdit(
        tab, GateCategory::organize, QStringLiteral("Insert blank page"),
        [e, docId, at, size] { return e->insertBlankPage(docId, at, size); },
        PageSteps::deletePages(e, docId, {at}, token), PageSteps::restorePages(e, docId, token),
        PageSteps::releaseTokens(e, docId, {token}));
    if (outcome) {
        selectInOrganizer(tab, {at});
    }
    return outcome;
}

// Reads the clipboard once, here. The do step holds its own copy of the picture or text, and redo
// restores the page that undo deleted, so a later change of the clipboard has no effect on this
// edit.
CommandOutcome PageCommands::insertFromClipboard(int at)
{
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    at = std::clamp(at, 0, pagesCount(tab));
    const QSizeF size = PageLists::neighbourSize(tab->doc.pageSizes, at);
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;

    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    QString label;
    EditFn doFn;
    if (data && data->hasImage()) {
        // A picture wins over text that comes with it.
        const QImage picture = clipboard->image(QClipboard::Clipboard);
        label = QStringLiteral("Insert picture from clipboard");
        doFn = [e, docId, at, picture] { return e->insertImagePage(docId, at, picture); };
    } else if (data && data->hasText() && !data->text().trimmed().isEmpty()) {
        // Trimming only decides whether there is any text; what is inserted keeps its spaces and
        // line breaks. The page takes the size of a neighbour, whereas a picture is passed on
        // without a size.
        const QString text = data->text();
        label = QStringLiteral("Insert text from clipboard");
        doFn = [e, docId, at, text, size] { return e->insertTextPage(docId, at, text, size); };
    } else {
        const QString empty = QStringLiteral("The clipboard holds no picture or text.");
        mainWindow().showNote(empty, 2500);
        return CommandOutcome::refusal(empty);
    }
    const PageSteps::TokenCell token = PageSteps::newCell();
    const CommandOutcome outcome =
        pageEdit(tab, GateCategory::organize, label, std::move(doFn), PageSteps::deletePages(e, docId, {at}, token),
                 PageSteps::restorePages(e, docId, token), PageSteps::releaseTokens(e, docId, {token}));
    if (outcome) {
        selectInOrganizer(tab, {at});
    }
    return outcome;
}

// Asks for the file, then for its password if needed, and imports only after that. The gate is
// asked first so that no question is put for a change that can't be made.
CommandOutcome PageCommands::insertPagesFromFile(int at)
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (refusesPageEdit(tab, GateCategory::organize)) {
        return CommandOutcome::refusal();
    }
    const QStringList chosen = window.chooseOpenFiles(QStringLiteral("Insert pages from file"), false);
    // Cancelling the file question is neither a refusal nor a failure, so it returns the default
    // outcome without a message.
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return {};
    }
    const auto [path, range] = fileAndRange(chosen.first());
    const QString name = SafeWrite::shownName(path);
    QByteArray password;
    // Without the file's password nothing is inserted, as its note says.
    if (!unlockPageSource(path, &password, QStringLiteral("%1 needs its password, so no pages were inserted.").arg(name),
                          false)) {
        return CommandOutcome::refusal();
    }
    // The import happens before the runner, once every question is answered:
    // a refused command imports nothing.
    if (refusesPageEdit(tab, GateCategory::organize)) {
        return CommandOutcome::refusal();
    }
    // Clamped after the questions, against the page count as it stands right before the import.
    at = std::clamp(at, 0, pagesCount(tab));
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    PdfEngine::EditResult read;
    // The tab may be closed while the file is being read, so after the read it must not be touched
    // until the guard has been tested.
    const QPointer<DocumentTab> guard(tab);
    readPageSources(readingText(path),
                    [&](const JobWatch& watch) { read = e->importPages(docId, path, password, range, at, watch); });
    // A stopped read ends here. Any other failed read goes on to pageEdit, which reports it like a
    // failed edit and pushes no command.
    if (!read.ok && sourceReadStopped(read.message, QStringLiteral("no pages were inserted"))) {
        return CommandOutcome::refusal();
    }
    if (!guard) {
        return {}; // the document went with its tab
    }
    const PdfEngine::EditResult imported = withSourceSentence(read, path);
    const int added = imported.ok ? imported.added : 0;
    const QString label =
        QStringLiteral("Insert %1 page%2 from %3").arg(added).arg(PageLists::pluralSuffix(added), name);
    const PageSteps::TokenCell token = PageSteps::newCell();
    // The page numbers the import now takes up: 3 pages at 4 give 4, 5 and 6. Undo deletes exactly
    // these, and they are selected afterwards.
    const QList<int> inserted = PageLists::run(at, added);
    const CommandOutcome outcome = pageEdit(
        tab, GateCategory::organize, label, [imported] { return imported; },
        PageSteps::deletePages(e, docId, inserted, token), PageSteps::restorePages(e, docId, token),
        PageSteps::releaseTokens(e, docId, {token}));
    if (outcome) {
        selectInOrganizer(tab, inserted);
    }
    return outcome;
}

// Deleting, rotating and moving pages.

CommandOutcome PageCommands::deletePages(QList<int> pages)
{
    // Taken from the current tab at the time of the call; the question below then names the pages
    // and the edit works on the same list.
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (pages.isEmpty()) {
        return CommandOutcome::refusal(QStringLiteral("No pages are selected."));
    }
    if (refusesPageEdit(tab, GateCategory::organize)) {
        return CommandOutcome::refusal();
    }
    if (!App::testMode()) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Delete pages"),
                             QStringLiteral("Delete page%1 %2? You can undo this with Ctrl+Z.")
                                 .arg(PageLists::pluralSuffix(pages.size()), pageListText(pages)),
                             QMessageBox::Yes | QMessageBox::No, &window);
        // Neither answer is the default: Enter alone deletes nothing.
        const QList<QAbstractButton*> buttons = question.buttons();
        for (QAbstractButton* button : buttons) {
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                push->setAutoDefault(false);
                push->setDefault(false);
            }
        }
        if (question.exec() != QMessageBox::Yes) {
            return {};
        }
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // Each delete, the first one or a redo, puts a new token in this cell, and the next undo
    // restores from it. That is why do and redo can be the same step.
    const PageSteps::TokenCell token = PageSteps::newCell();
    return pageEdit(tab, GateCategory::organize, pagesLabel("Delete", pages.size()),
             PageSteps::deletePages(e, docId, pages, token), PageSteps::restorePages(e, docId, token),
             PageSteps::deletePages(e, docId, pages, token), PageSteps::releaseTokens(e, docId, {token}));
}

// Undo turns the same pages the other way, so 1 quarter turn is undone by -1. The pages stay in
// the document, so no token is needed.
CommandOutcome PageCommands::rotatePages(QList<int> pages, int quarterTurns)
{
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (pages.isEmpty()) {
        return CommandOutcome::refusal(QStringLiteral("No pages are selected."));
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const auto rotate = [e, docId, pages](int turns) -> EditFn {
        return [e, docId, pages, turns] { return e->rotatePages(docId, pages, turns); };
    };
    return pageEdit(tab, GateCategory::organize, pagesLabel("Rotate", pages.size()), rotate(quarterTurns),
                    rotate(-quarterTurns), rotate(quarterTurns));
}

// The order has to name each page of the document once, or it has no inverse to undo it with. For
// example, [2,0,1] turns A B C into C A B, and its inverse [1,2,0] brings back A B C.
CommandOutcome PageCommands::reorderPages(QList<int> order, QList<int> selectAfter)
{
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const auto reorder = [e, docId](const QList<int>& pages) -> EditFn {
        return [e, docId, pages] { return e->reorderPages(docId, pages); };
    };
    // The label counts the pages that were moved, taken from selectAfter; order is longer, as it
    // also lists the pages that only made way.
    const CommandOutcome outcome = pageEdit(tab, GateCategory::organize, pagesLabel("Move", selectAfter.size()),
                                            reorder(order), reorder(PageLists::inverseOrder(order)), reorder(order));
    if (outcome) {
        selectInOrganizer(tab, selectAfter);
    }
    return outcome;
}

// Replacing pages.

CommandOutcome PageCommands::replacePages(QList<int> pages)
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    // Taken and cleared before the first check, so a fault set for one call can't reach a later
    // one, even when this call returns early.
    const QString fault = std::exchange(replaceDeletionFault, {});
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (pages.isEmpty()) {
        return CommandOutcome::refusal(QStringLiteral("No pages are selected."));
    }
    if (refusesPageEdit(tab, GateCategory::organize)) {
        return CommandOutcome::refusal();
    }
    const QStringList chosen =
        window.chooseOpenFiles(QStringLiteral("Replace pages with pages from file"), false);
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return {};
    }
    auto [path, range] = fileAndRange(chosen.first());
    if (!App::testMode()) {
        bool ok = false;
        // The typed range takes the place of the one from fileAndRange, which is empty outside
        // test mode. Cancelling leaves the document as it is.
        range = QInputDialog::getText(
            &window, QStringLiteral("Replace pages"),
            QStringLiteral("Pages of %1 to use (for example 1-3; empty = all):").arg(SafeWrite::shownName(path)),
            QLineEdit::Normal, QString(), &ok);
        if (!ok) {
            return {};
        }
    }

    QByteArray password;
    if (!unlockPageSource(
            path, &password,
            QStringLiteral("%1 needs its password, so no pages were replaced.").arg(SafeWrite::shownName(path)),
            false)) {
        return CommandOutcome::refusal();
    }
    // The import happens before the runner, as for Insert pages from file,
    // once every question is answered: a refused command imports nothing.
    if (refusesPageEdit(tab, GateCategory::organize)) {
        return CommandOutcome::refusal();
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The new pages go in front of the first replaced one. The list is known not to be empty here,
    // so there is a smallest element to read.
    const int at = *std::min_element(pages.cbegin(), pages.cend());
    PdfEngine::EditResult read;
    const QPointer<DocumentTab> guard(tab);
    readPageSources(readingText(path),
                    [&](const JobWatch& watch) { read = e->importPages(docId, path, password, range, at, watch); });
    if (!read.ok && sourceReadStopped(read.message, QStringLiteral("no pages were replaced"))) {
        return CommandOutcome::refusal();
    }
    if (!guard) {
        return {}; // the document went with its tab
    }
    const PdfEngine::EditResult importedNow = withSourceSentence(read, path);
    // Held by a shared pointer because the undo and redo steps read the count after this method
    // has returned. A failed import counts as 0.
    const auto added = std::make_shared<int>(importedNow.ok ? importedNow.added : 0);
    const PageSteps::TokenCell replaced = PageSteps::newCell();
    const PageSteps::TokenCell imported = PageSteps::newCell();
    // Where the pages stand once the import is in front of them, and where the
    // imported ones stand; read when the steps run, after the import counted.
    const auto replacedPages = [pages, added] { return PageLists::shifted(pages, *added); };
    // Replacing pages 2 and 3 (zero-based) with 3 pages: the import stands at 2, 3 and 4 and the
    // old pages move to 5 and 6. Deleting 5 and 6 completes the replacement. Pages 2 and 5 would
    // move to 5 and 8, as both lie at or behind the place of the import.
    const auto importedPages = [at, added] { return PageLists::run(at, *added); };
    // Works out the page numbers when the step runs, and leaves the token of the deleted pages in
    // the given cell for a later restore.
    const auto deleteInto = [e, docId](std::function<QList<int>()> which, PageSteps::TokenCell cell) -> EditFn {
        return [e, docId, which, cell] { return PageSteps::deletePages(e, docId, which(), cell)(); };
    };

    const EditFn import = [importedNow] { return importedNow; };
    EditFn deleteReplaced = deleteInto(replacedPages, replaced);
    // With a fault set, the delete step touches no page and only returns a result with that
    // message, which sends the replacement down its way back.
    if (!fault.isEmpty()) {
        deleteReplaced = [fault] {
            PdfEngine::EditResult failed;
            failed.message = fault;
            return failed;
        };
    }
    // Nothing will restore the imported pages that a failed replacement takes
    // out again: they are let go at once.
    const EditFn takeImportBack = [e, docId, importedPages] {
        PdfEngine::EditResult result = e->deletePages(docId, importedPages());
        if (result.ok) {
            e->dropDeletedPages(docId, result.undoToken);
        }
        return result;
    };
    // Import first, then delete the old pages. The third step takes the import out again if the
    // second one fails, so that a half-done replacement doesn't stay in the document.
    const EditFn doFn = [import, deleteReplaced, takeImportBack] {
        return PageSteps::twoSteps(import, deleteReplaced, takeImportBack);
    };
    // The old pages were deleted while the imported ones stood in front of them, so they have to
    // be restored in that same state, at 5 and 6 in the example above. Only then are the imported
    // pages at 2 to 4 deleted, which moves the old ones back to 2 and 3.
    const EditFn undoFn = [e, docId, replaced, imported, deleteInto, importedPages, replacedPages] {
        return PageSteps::twoSteps(PageSteps::restorePages(e, docId, replaced), deleteInto(importedPages, imported),
                                   deleteInto(replacedPages, replaced));
    };
    // The mirror image of undo: the imported pages return to the front first, then the old ones
    // are deleted from their shifted places. Each delete refills its cell, so undo and redo can
    // take turns any number of times.
    const EditFn redoFn = [e, docId, replaced, imported, deleteInto, importedPages, replacedPages] {
        return PageSteps::twoSteps(PageSteps::restorePages(e, docId, imported), deleteInto(replacedPages, replaced),
                                   deleteInto(importedPages, imported));
    };
    const CommandOutcome outcome = pageEdit(tab, GateCategory::organize, pagesLabel("Replace", pages.size()), doFn,
                                            undoFn, redoFn, PageSteps::releaseTokens(e, docId, {replaced, imported}));
    if (outcome) {
        // Follows the shorter label that pageEdit has just shown, and stays longer.
        window.showNote(replacedNote(pages, *added), 4000);
    }
    return outcome;
}

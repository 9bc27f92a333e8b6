// CommentCommands: the comment edit runner, its result step, the generic comment commands and the eraser.
#include "CommentCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "EditResults.h"
#include "annotations/Eraser.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "OrganizeView.h"
#include "PdfEngine.h"
#include "ThumbnailPanel.h"
#include "program/App.h"

#include <QPointer>
#include <QUndoStack>

#include <algorithm>
#include <utility>

namespace {

// Takes back the annotations a failed change made before it failed, last
// first, so that the document is as it was; the pages this touches join the
// failed result.
void commentsTakeBack(PdfEngine* engine, int docId, const QList<AnnotSpec>& made, EditResult* failed)
{
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        const EditResult back = engine->removeAnnot(docId, it->page, it->name);
        failed->changedPages += back.changedPages;
        if (back.info.docId != 0) {
            failed->info = back.info;
        }
    }
}

// Adds back the annotations a failed removal took out before it failed.
void commentsPutBack(PdfEngine* engine, int docId, const QList<AnnotSpec>& removed, EditResult* failed)
{
    for (const AnnotSpec& spec : removed) {
        const EditResult back = engine->addAnnot(docId, spec);
        failed->changedPages += back.changedPages;
        if (back.info.docId != 0) {
            failed->info = back.info;
        }
    }
}

// The merge of steps that were all tried, failures or not: the first
// failure's sentence, and the pages every step touched, so that those after a
// failure are refreshed too.
EditResult commentsMergeAll(const QList<EditResult>& parts)
{
    EditResult merged = EditResults::mergeEditResults(parts);
    if (!merged.ok) {
        merged.changedPages.clear();
        for (const EditResult& part : parts) {
            merged.changedPages += part.changedPages;
        }
    }
    return merged;
}

// Removes the annotation named as gone and adds added in its place. When the
// removal worked and the addition did not, what was removed goes back.
EditResult commentsReplace(PdfEngine* engine, int docId, const AnnotSpec& gone, const AnnotSpec& added)
{
    const EditResult removal = engine->removeAnnot(docId, gone.page, gone.name);
    const EditResult addition = engine->addAnnot(docId, added);
    EditResult merged = EditResults::mergeEditResults({removal, addition});
    if (removal.ok && !addition.ok) {
        commentsPutBack(engine, docId, removal.removed.isEmpty() ? QList<AnnotSpec>{gone} : removal.removed,
                        &merged);
        merged.removed.clear();
    }
    return merged;
}

// What the closures of one erase share: the pencil marks as they were and
// what was added in their place, filled by the change.
struct CommentsErase
{
    QStringList names;
    int page = 0;
    QPolygonF path;
    double reach = 0;
    QList<AnnotSpec> removed;
    QList<AnnotSpec> added;
};

// Removes each touched mark and adds back what the eraser left of it, under
// its name. A step that fails takes back the steps before it, so that no
// half erase is left; the lists are then empty.
EditResult commentsEraseChange(PdfEngine* engine, int docId, CommentsErase* erase)
{
    erase->removed.clear();
    erase->added.clear();
    QList<EditResult> parts;
    for (const QString& name : std::as_const(erase->names)) {
        const EditResult removal = engine->removeAnnot(docId, erase->page, name);
        parts.append(removal);
        if (!removal.ok) {
            break;
        }
        if (removal.removed.isEmpty()) {
            continue;
        }
        AnnotSpec before = removal.removed.first();
        before.page = erase->page;
        if (before.name.isEmpty()) {
            before.name = name;
        }
        erase->removed.append(before);
        if (auto rest = Eraser::remainder(before, erase->path, erase->reach)) {
            const EditResult addition = engine->addAnnot(docId, *rest);
            parts.append(addition);
            if (!addition.ok) {
                break;
            }
            // Found again by the key it was made under.
            rest->name = addition.names.value(0, rest->name);
            erase->added.append(*rest);
        }
    }
    EditResult merged = EditResults::mergeEditResults(parts);
    if (!merged.ok) {
        commentsTakeBack(engine, docId, erase->added, &merged);
        commentsPutBack(engine, docId, erase->removed, &merged);
        merged.removed.clear();
        erase->removed.clear();
        erase->added.clear();
    }
    return merged;
}

// Takes out the marks of gone by key and adds those of back, going on past
// failures; each mark added takes the key it was made under, for the next
// swap to find it by.
EditResult commentsSwapMarks(PdfEngine* engine, int docId, const QList<AnnotSpec>& gone, QList<AnnotSpec>& back)
{
    QList<EditResult> parts;
    for (const AnnotSpec& spec : gone) {
        parts.append(engine->removeAnnot(docId, spec.page, spec.name));
    }
    for (AnnotSpec& spec : back) {
        parts.append(engine->addAnnot(docId, spec));
        if (parts.constLast().ok) {
            spec.name = parts.constLast().names.value(0, spec.name);
        }
    }
    return commentsMergeAll(parts);
}

} // namespace

MainWindow& CommentCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

const MainWindow& CommentCommands::window() const
{
    return static_cast<const MainWindow&>(*this);
}

PdfEngine& CommentCommands::engine()
{
    return *window().m_engine;
}

// The runner and its result step.

bool CommentCommands::refusesEdit(DocumentTab* tab, const QString& category)
{
    // Whatever the command that asked, a scripted step that met a refusal
    // fails with the note that said why.
    const bool refused = gateRefuses(tab, category);
    if (refused) {
        window().reportOutcome(CommandOutcome::refusal());
    }
    return refused;
}

bool CommentCommands::gateRefuses(DocumentTab* tab, const QString& category)
{
    MainWindow& w = window();
    if (w.ocrBusy(tab, true)) {
        return true;
    }
    if (tab->isProtected) {
        w.showNote(QStringLiteral("This file is in Protected View. Choose Enable editing first."), 4000);
        return true;
    }
    if (!w.securityAllows(tab, category)) {
        return true;
    }
    if (GateCategory::changesPageContent(category) && !w.signaturesAllowPageChange(tab)) {
        return true;
    }
    // A field being typed in is addressed by its place among the page's
    // annotations, which a comment change can move: its text goes in first.
    return !w.commitFieldEditsOrSay(tab, QStringLiteral("Nothing was changed"), QStringLiteral("Comments"));
}

bool CommentCommands::refusesMarkEdit(DocumentTab* tab, const QString& category)
{
    if (refusesEdit(tab, category)) {
        return true;
    }
    return category == GateCategory::fillSign && !window().certificationAllows(tab, GateCategory::comment);
}

void CommentCommands::reportEditFailure(const EditResult& result, const QString& label)
{
    const QString text = QStringLiteral("%1 didn't work: %2")
                             .arg(label, result.message.isEmpty() ? QStringLiteral("unknown error") : result.message);
    if (App::testMode()) {
        window().showNote(text, 2500);
    } else {
        window().showWarning(QStringLiteral("Quorvale"), text);
    }
}

bool CommentCommands::annotEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn change,
                                EditFn undo, EditFn redo, std::function<void()> release)
{
    if (!tab) {
        if (release) {
            release();
        }
        return false;
    }
    if (refusesEdit(tab, category)) {
        if (release) {
            release();
        }
        return false;
    }
    // The window goes on answering while the engine makes the change.
    const EditResult result = EditCommand::runBesideWindow(change);
    applyEditResult(tab, result, label);
    if (!result.ok) {
        if (release) {
            release();
        }
        return false;
    }
    MainWindow* w = &window();
    // Undo and redo may come after the tab went (a completion under way while
    // it closes): the guard then reads null and the result is dropped.
    auto* command = new EditCommand(label, std::move(undo), std::move(redo),
                                    [w, guard = QPointer<DocumentTab>(tab)](const EditResult& later,
                                                                           const QString& text) {
                                        if (guard) {
                                            w->applyEditResult(guard, later, text);
                                        }
                                    });
    command->skipFirstRedo = true;
    if (release) {
        command->setRelease(std::move(release));
    }
    // The change is made: the push's redo only clears the skip flag.
    tab->undoStack->push(command);
    w->showNote(label, 2500);
    return true;
}

void CommentCommands::applyEditResult(DocumentTab* tab, const EditResult& result, const QString& label)
{
    MainWindow& w = window();
    if (!result.ok) {
        reportEditFailure(result, label);
    } else {
        w.syncOutline(tab, result.info);
    }
    if (!tab || result.changedPages.isEmpty()) {
        return;
    }
    QList<int> pages = result.changedPages;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (DocumentView* view : tab->views()) {
        view->pagesChanged(pages);
    }
    w.refreshCommentPages(tab, pages);
    if (w.currentTab() == tab) {
        w.thumbnailPanel->refreshPages(pages);
    }
    // An organiser on screen is rebuilt from the tab's state.
    if (result.ok && tab->isOrganizing()) {
        tab->organizer->setDocInfo(tab->doc);
    }
    if (w.currentTab() == tab) {
        w.updateUndoActions();
    }
    w.updateTabTitle(tab);
}

// The generic commands.

bool CommentCommands::addMarks(DocumentTab* tab, const QString& category, const QList<AnnotSpec>& specs,
                               const QString& label)
{
    if (!tab || specs.isEmpty() || refusesMarkEdit(tab, category)) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    auto shared = std::make_shared<QList<AnnotSpec>>(specs);
    EditFn add = [e, docId, shared] {
        QList<EditResult> parts;
        QList<AnnotSpec> made;
        for (AnnotSpec& spec : *shared) {
            const EditResult part = e->addAnnot(docId, spec);
            if (part.ok && !part.names.isEmpty()) {
                spec.name = part.names.first();
            }
            parts.append(part);
            if (!part.ok) {
                break;
            }
            made.append(spec);
        }
        EditResult merged = EditResults::mergeEditResults(parts);
        if (!merged.ok) {
            commentsTakeBack(e, docId, made, &merged);
        }
        return merged;
    };
    EditFn undo = [e, docId, shared] {
        QList<EditResult> parts;
        for (auto it = shared->crbegin(); it != shared->crend(); ++it) {
            parts.append(e->removeAnnot(docId, it->page, it->name));
        }
        return commentsMergeAll(parts);
    };
    return annotEdit(tab, category, label, add, undo, add);
}

bool CommentCommands::removeMarks(DocumentTab* tab, const QString& category, const QList<MarkRef>& marks,
                                  const QString& label)
{
    if (!tab || marks.isEmpty() || refusesMarkEdit(tab, category)) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const QList<QPair<int, QString>> removed(marks.cbegin(), marks.cend());
    return snapshotEdit(tab, category, label, [e, docId, removed] { return e->deleteAnnots(docId, removed); });
}

bool CommentCommands::snapshotEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn change)
{
    if (!tab) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The copy from before the change that an undo goes back to; 0 when there
    // is none (undone already, or the change failed).
    auto snapshot = std::make_shared<int>(0);
    EditFn apply = [e, docId, change = std::move(change), snapshot] {
        EditResult result = change();
        if (*snapshot != 0) {
            e->dropSnapshot(docId, std::exchange(*snapshot, 0));
        }
        if (result.ok) {
            *snapshot = result.undoToken;
        } else if (result.undoToken != 0) {
            e->dropSnapshot(docId, result.undoToken);
        }
        return result;
    };
    EditFn undo = [e, docId, snapshot] {
        const EditResult result = e->restoreSnapshot(docId, *snapshot);
        if (result.ok) {
            // Used up by the restore.
            *snapshot = 0;
        }
        return result;
    };
    // When the command goes, or nothing was pushed.
    std::function<void()> release = [e, docId, snapshot] {
        if (*snapshot != 0) {
            e->dropSnapshot(docId, std::exchange(*snapshot, 0));
        }
    };
    return annotEdit(tab, category, label, apply, undo, apply, release);
}

std::pair<CommentCommands::EditFn, CommentCommands::EditFn>
CommentCommands::replaceClosures(int docId, std::shared_ptr<Replacement> shared)
{
    PdfEngine* e = &engine();
    EditFn undo = [e, docId, shared] { return commentsReplace(e, docId, shared->after, shared->before); };
    EditFn redo = [e, docId, shared] { return commentsReplace(e, docId, shared->before, shared->after); };
    return {undo, redo};
}

// The pencil eraser.

bool CommentCommands::erasePencil(DocumentTab* tab, int page, const QPolygonF& path, double width)
{
    if (!tab) {
        return false;
    }
    auto erase = std::make_shared<CommentsErase>();
    erase->page = page;
    erase->path = Eraser::densified(path);
    erase->reach = width;
    erase->names = engine().inkTouching(tab->doc.docId, page, erase->path, width);
    if (erase->names.isEmpty()) {
        window().showNote(QStringLiteral("The eraser only erases pencil marks; none were touched."), 2500);
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    EditFn change = [e, docId, erase] { return commentsEraseChange(e, docId, erase.get()); };
    EditFn undo = [e, docId, erase] { return commentsSwapMarks(e, docId, erase->added, erase->removed); };
    EditFn redo = [e, docId, erase] { return commentsSwapMarks(e, docId, erase->removed, erase->added); };
    return annotEdit(tab, GateCategory::comment, QStringLiteral("Erase"), change, undo, redo);
}

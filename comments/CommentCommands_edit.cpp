// CommentCommands: editing a comment's text, and moving and resizing comments with the view's handles.
#include "CommentCommands.h"

#include "AttachmentInfo.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "StaticTables.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Sizes that differ by no more than this are a move.
constexpr double editResizeTolerance = 0.05;

// The font size of a Fill & Sign text in a box height points high, in half
// points: the text's line height is 1.33 of its size, with a point of margin
// above and below.
double editFillFontSize(double height)
{
    return std::max(6.0, std::round(2 * (height - 2) / 1.33) / 2);
}

// A text box drawn as paths laid out again with text inside its border, in
// the old colour and border width.
AnnotSpec editTextBox(const AnnotSpec& before, const QRectF& outer, const QString& text, MarkStyle style)
{
    style.color = before.color;
    style.width = before.borderWidth;
    const double inset = before.borderWidth;
    AnnotSpec box = Marks::textBox(before.page, outer.adjusted(inset, inset, -inset, -inset), text, style);
    box.name = before.name;
    box.author = before.author;
    return box;
}

bool editIsTextBoxOfPaths(const AnnotSpec& spec)
{
    return spec.subject == QLatin1String("Text Box") && !spec.paths.isEmpty();
}

} // namespace

void CommentCommands::editMark(int page, const QString& name)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    const QList<AnnotInfo> list = engine().annotations(tab->doc.docId, page);
    const AnnotInfo* found = firstNamed(list, name);
    if (!found) {
        return;
    }
    const AnnotInfo annot = *found;
    if (annot.subject == fillSignSubject) {
        DocumentView* view = w.currentView();
        if (annot.subtype == AnnotSubtype::FreeText && view) {
            view->editFillText(page, annot.rect.topLeft() + QPointF(1, 1), editFillFontSize(annot.rect.height()),
                               annot.contents, annot.name);
        }
        return;
    }
    if (annot.subtype == AnnotSubtype::FileAttachment) {
        QString fileName;
        const QByteArray data = engine().annotFile(tab->doc.docId, page, name, &fileName);
        AttachmentInfo info;
        info.name = fileName;
        info.size = data.size();
        w.openAttachedFile(info, [data] { return data; });
        return;
    }
    bool ok = false;
    const QString text = askText(QStringLiteral("Edit comment"), QStringLiteral("Comment:"), annot.contents, &ok);
    if (!ok || text == annot.contents) {
        return;
    }
    const MarkStyle style = markStyle(DocumentView::textBox);
    auto shared = std::make_shared<Replacement>();
    const int docId = tab->doc.docId;
    EditFn change = replaceChange(docId, page, name, shared, [text, style](const AnnotSpec& before) {
        if (editIsTextBoxOfPaths(before)) {
            // Changed now, but made when it was made.
            AnnotSpec box = editTextBox(before, before.rect, text, style);
            box.creationDate = before.creationDate;
            return box;
        }
        AnnotSpec after = before;
        after.contents = text;
        return after;
    });
    const auto [undo, redo] = replaceClosures(docId, shared);
    annotEdit(tab, QStringLiteral("Edit comment"), change, undo, redo);
}

void CommentCommands::transformMark(DocumentView* view, int page, const QString& name, QRectF from, QRectF to)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    const bool resize = std::abs(from.width() - to.width()) > editResizeTolerance ||
                        std::abs(from.height() - to.height()) > editResizeTolerance;
    const QString label = resize ? QStringLiteral("Resize comment") : QStringLiteral("Move comment");
    const QList<AnnotInfo> list = engine().annotations(tab->doc.docId, page);
    const AnnotInfo* found = firstNamed(list, name);
    const int subtype = found ? found->subtype : 0;
    const bool replaced = subtype == 0 || subtype == AnnotSubtype::Text || subtype == AnnotSubtype::Square ||
                          subtype == AnnotSubtype::Circle || subtype == AnnotSubtype::Ink ||
                          name.startsWith(QLatin1String("quorvale-"));
    if (!replaced) {
        moveMarkInPlace(tab, view, page, name, from, to, label);
        return;
    }
    auto shared = std::make_shared<Replacement>();
    const int docId = tab->doc.docId;
    EditFn change = replaceChange(docId, page, name, shared, [from, to, resize](const AnnotSpec& before) {
        if (resize && editIsTextBoxOfPaths(before)) {
            AnnotSpec box = editTextBox(before, to, before.contents, MarkStyle());
            box.modified = before.modified;
            box.creationDate = before.creationDate;
            return box;
        }
        return Marks::transformed(before, from, to);
    });
    const auto [undo, redo] = replaceClosures(docId, shared);
    if (annotEdit(tab, label, change, undo, redo) && view && !shared->after.name.isEmpty()) {
        view->selectAnnot(page, shared->after.name);
    }
}

void CommentCommands::moveMarkInPlace(DocumentTab* tab, DocumentView* view, int page, const QString& name,
                                      QRectF from, QRectF to, const QString& label)
{
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The snapshot from before the move that an undo goes back to; 0 when
    // there is none (undone already, or the move failed).
    auto snapshot = std::make_shared<int>(0);
    EditFn move = [e, docId, page, name, from, to, snapshot] {
        EditResult result = e->moveAnnotInPlace(docId, page, name, from, to);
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
    const QPointer<DocumentView> guard(view);
    if (annotEdit(tab, label, move, undo, move, release) && guard) {
        guard->selectAnnot(page, name);
    }
}

// CommentCommands: editing a comment's text, and moving and resizing comments with the view's handles.
#include "CommentCommands.h"

#include "AttachmentInfo.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "StaticTables.h"
#include "annotations/AnnotFormat.h"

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

// A text box laid out again with text inside outer, less its border, in the
// old colour and border width; only its drawing and its rectangle are used.
AnnotSpec editTextBox(const AnnotSpec& before, const QRectF& outer, const QString& text, MarkStyle style)
{
    style.color = before.color;
    style.width = before.borderWidth;
    const double inset = before.borderWidth;
    return Marks::textBox(before.page, outer.adjusted(inset, inset, -inset, -inset), text, style);
}

// A text box this program made: its text is drawn as paths, which a new text
// or size lays out again. Those of other programs keep their drawing.
bool editIsOwnTextBox(const AnnotSpec& spec)
{
    return spec.subtype == AnnotSubtype::FreeText && spec.subject == QLatin1String("Text Box") &&
           spec.name.startsWith(QLatin1String("quorvale-"));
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
    const AnnotInfo* found = keyed(list, name);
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
        // The name is checked first; the file itself may inflate to hundreds
        // of MiB and is read beside the window.
        AttachmentInfo info;
        const int docId = tab->doc.docId;
        info.name = engine().annotFileName(docId, page, name);
        w.openAttachedFile(info, [e = &engine(), docId, page, name](bool* tooLarge, const std::atomic<bool>& stop) {
            return e->annotFile(docId, page, name, nullptr, tooLarge, JobWatch{&stop, {}});
        });
        return;
    }
    if (refusesEdit(tab, GateCategory::comment)) {
        return;
    }
    bool ok = false;
    const QString text = askText(QStringLiteral("Edit comment"), QStringLiteral("Comment:"), annot.contents, &ok);
    if (!ok || text == annot.contents) {
        return;
    }
    AnnotChange change;
    change.setsContents = true;
    change.contents = text;
    change.modified = AnnotFormat::pdfDateNow();
    if (annot.subtype == AnnotSubtype::FreeText) {
        const AnnotSpec before = engine().annotSpec(tab->doc.docId, page, name);
        if (editIsOwnTextBox(before)) {
            change.redrawn = editTextBox(before, before.rect, text, markStyle(DocumentView::textBox));
        }
    }
    changeMarkInPlace(tab, nullptr, page, name, change, QStringLiteral("Edit comment"), GateCategory::comment);
}

bool CommentCommands::transformMark(DocumentView* view, int page, const QString& name, QRectF from, QRectF to)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return false;
    }
    const bool resize = std::abs(from.width() - to.width()) > editResizeTolerance ||
                        std::abs(from.height() - to.height()) > editResizeTolerance;
    AnnotChange change;
    change.from = from;
    change.to = to;
    change.modified = AnnotFormat::pdfDateNow();
    const QList<AnnotInfo> list = engine().annotations(tab->doc.docId, page);
    const AnnotInfo* found = keyed(list, name);
    // A Fill & Sign mark moves as Fill & Sign, every other mark as a comment.
    const QString& category =
        found && found->subject == fillSignSubject ? GateCategory::fillSign : GateCategory::comment;
    if (resize) {
        if (found && found->subtype == AnnotSubtype::FreeText) {
            const AnnotSpec before = engine().annotSpec(tab->doc.docId, page, name);
            if (editIsOwnTextBox(before)) {
                change.redrawn = editTextBox(before, to, before.contents, MarkStyle());
            }
        }
    }
    return changeMarkInPlace(tab, view, page, name, change,
                             resize ? QStringLiteral("Resize comment") : QStringLiteral("Move comment"), category);
}

bool CommentCommands::changeMarkInPlace(DocumentTab* tab, DocumentView* view, int page, const QString& name,
                                        const AnnotChange& change, const QString& label, const QString& category)
{
    if (refusesMarkEdit(tab, category)) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The change made again by a redo is the one made first, its date
    // included, so that the annotation comes out the same.
    EditFn apply = [e, docId, page, name, change] { return e->changeAnnotInPlace(docId, page, name, change); };
    const QPointer<DocumentView> guard(view);
    if (!snapshotEdit(tab, category, label, apply)) {
        return false;
    }
    if (guard) {
        guard->selectAnnot(page, name);
    }
    return true;
}

// CommentCommands: the comment tools: the view's gestures turned into marks, the text prompt and the quick actions.
#include "CommentCommands.h"

#include "CommentInputs.h"
#include "save/SafeWrite.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "annotations/Eraser.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "Marks.h"
#include "Prefs.h"
#include "QuickBar.h"
#include "BackgroundJob.h"
#include "program/App.h"

#include <QDateTime>
#include <QFileInfo>
#include <QInputDialog>
#include <QTabWidget>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

// Colour of a tool without an entry in toolColors, for the view in connectComments and for the
// mark in markStyle. importStyle in CommentImport.cpp spells out the same red: change the two
// together.
const QColor commentToolsRed(217, 48, 37);

// What reading a file to attach gave: whether it was read (else why not),
// and its mark.
struct CommentsAttachRead
{
    bool read = false;
    SafeWrite::Outcome refusal;
    // Empty when the read failed, and also when Stop came between the read and the making of the
    // mark: read is then true without a mark, so the finishing handler asks about a stop first.
    QList<AnnotSpec> marks;
};

} // namespace

// Routes the view's signals to the window, whose connections end when the view or the window goes.
// Call it once for a view: Qt can't recognise equal lambdas as duplicates, so a second call would
// run the handlers twice and place two marks for one gesture.
void CommentCommands::connectComments(DocumentView* view)
{
    MainWindow* w = &window();
    // The handlers are members of this slice, not of a QObject: lambdas
    // with the window as context.
    QObject::connect(view, &DocumentView::pointMarked, w,
                     [w](DocumentView::Tool tool, int page, QPointF at, double lineHeight) {
                         w->placePointMark(tool, page, at, lineHeight);
                     });
    QObject::connect(view, &DocumentView::textMarked, w,
                     [w](DocumentView::Tool tool, const QMap<int, QList<QRectF>>& lines) {
                         w->markText(tool, lines, QString());
                     });
    QObject::connect(view, &DocumentView::rectMarked, w,
                     [w](DocumentView::Tool tool, int page, QRectF rect) { w->placeBoxMark(tool, page, rect); });
    QObject::connect(view, &DocumentView::lineMarked, w,
                     [w](DocumentView::Tool tool, int page, QPointF from, QPointF to) {
                         w->placeLineMark(tool, page, from, to);
                     });
    QObject::connect(view, &DocumentView::pointsMarked, w, [w](DocumentView::Tool tool, int page, QPolygonF points) {
        w->placePathMark(tool, page, points);
    });
    // This handler captures the slice itself, but its connection lasts as long as the window and
    // the view, so the slice must still exist while the view can send signals.
    QObject::connect(view, &DocumentView::annotClicked, w, [this](int page, const QString& name) {
        if (commentsPanelShown()) {
            commentsPanel->selectComment(page, name);
        }
    });
    QObject::connect(view, &DocumentView::annotActivated, w,
                     [w](int page, const QString& name) { w->editMark(page, name); });
    QObject::connect(view, &DocumentView::annotTransformRequested, w,
                     [w, view](int page, const QString& name, QRectF from, QRectF to) {
                         w->transformMark(view, page, name, from, to);
                     });
    QObject::connect(view, &DocumentView::annotDeleteRequested, w, [w](int page, const QString& name) {
        if (DocumentTab* tab = w->currentTab()) {
            w->reportOutcome(w->deleteComment(tab, page, name));
        }
    });
    // The point comes in viewport coordinates and showAt is given those of the tab widget. mapTo
    // needs its target to be an ancestor of the viewport, so the view must sit inside m_tabs.
    QObject::connect(view, &DocumentView::textSelectedAt, w, [w, view](QPoint at) {
        if (w->quickBar && w->m_tabs) {
            w->quickBar->showAt(view->viewport()->mapTo(w->m_tabs, at));
        }
    });
    QObject::connect(view, &DocumentView::selectionChanged, w, [w](bool hasSelection) {
        if (!hasSelection && w->quickBar) {
            w->quickBar->hide();
        }
    });
    view->setMarkColor(toolColors.value(w->currentTool, commentToolsRed));
}

// Collects the settings into a style at the moment of the call, so later changes leave that style
// alone. Fields not set here keep MarkStyle's own defaults.
MarkStyle CommentCommands::markStyle(int tool)
{
    MarkStyle style;
    style.color = toolColors.value(tool, commentToolsRed);
    // Alpha goes in after the colour, since assigning the colour would replace it. The clamp keeps
    // a mark from vanishing: an opacity of 0 becomes 0.05, and 1.7 becomes 1.
    style.color.setAlphaF(float(std::clamp(commentOpacity, 0.05, 1.0)));
    style.width = lineWidth;
    style.author = Prefs::value(Prefs::commenting::author).toString();
    if (style.author.isEmpty()) {
        style.author = Prefs::defaultAuthor();
    }
    return style;
}

// *ok tells whether the user accepted. In test mode no dialog opens and *ok is set to true without
// a null check, so ok must point somewhere and a cancel can't occur there.
QString CommentCommands::askText(const QString& title, const QString& label, const QString& initial, bool* ok)
{
    if (App::testMode()) {
        *ok = true;
        // Taking the prepared answer also empties it, so it serves one question: with nextText
        // "abc" the first call returns "abc" and the next returns initial.
        const QString answer = std::exchange(window().nextText, QString());
        return answer.isEmpty() ? initial : answer;
    }
    return QInputDialog::getMultiLineText(&window(), title, label, initial, ok);
}

// The note, inserted text and attachment need something from the user, so they pass the gate
// before the question; the stamp asks nothing and goes straight to addMarks.
void CommentCommands::placePointMark(DocumentView::Tool tool, int page, QPointF at, double lineHeight)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    bool ok = false;
    switch (tool) {
    case DocumentView::note: {
        if (refusesEdit(tab, GateCategory::comment)) {
            return; // nothing is asked for a change that can't be made
        }
        const QString text = askText(QStringLiteral("Sticky note"), QStringLiteral("Comment:"), QString(), &ok);
        // An accepted but empty text still makes a note, unlike the inserted text below, where no
        // caret is placed without text.
        if (ok) {
            addMarks(tab, GateCategory::comment, {Marks::stickyNote(page, at, text, markStyle(tool))},
                     QStringLiteral("Add sticky note"));
        }
        return;
    }
    case DocumentView::insertText: {
        if (refusesEdit(tab, GateCategory::comment)) {
            return; // nothing is asked for a change that can't be made
        }
        const QString text =
            askText(QStringLiteral("Insert text"), QStringLiteral("Text to insert here:"), QString(), &ok);
        if (ok && !text.isEmpty()) {
            addMarks(tab, GateCategory::comment, {Marks::caret(page, at, lineHeight, text, markStyle(tool))},
                     QStringLiteral("Insert text"));
        }
        return;
    }
    case DocumentView::stamp:
        addMarks(tab, GateCategory::comment,
                 {Marks::stamp(page, at, currentStamp, markStyle(tool), QDateTime::currentDateTime())},
                 QStringLiteral("Add stamp %1").arg(currentStamp.label));
        return;
    case DocumentView::attachFile: {
        if (refusesEdit(tab, GateCategory::comment)) {
            return; // nothing is asked for a change that can't be made
        }
        // One member holds the read for the whole slice, so a second attachment is turned away
        // even from another tab. Testing it before the file dialog avoids a choice that would then
        // be refused.
        if (m_attachRead) {
            window().showNote(QStringLiteral("A file is being attached already: wait for it or stop it first."),
                              4000);
            return;
        }
        const QString path = window().chooseOpenFiles(QStringLiteral("Attach a file"), false).value(0);
        if (path.isEmpty()) {
            return;
        }
        // The file may be hundreds of MiB: it is read, and its mark made,
        // beside the window with a row and Stop in the status bar; the mark
        // then goes in through the runner, the window still answering.
        const QString name = SafeWrite::shownName(path);
        // The first lambda runs beside the window, so it touches no widget and works on copies,
        // the style included, taken when the job starts. The second takes over the result and may
        // use the window and addMarks.
        window().runTabJob(
            &m_attachRead, tab, QStringLiteral("Reading \u201c%1\u201d to attach it…").arg(name),
            QStringLiteral("attachRead"),
            [path, page, at, name, style = markStyle(tool)](const std::atomic<bool>& stop,
                                                            const BackgroundJob::Progress&) {
                CommentsAttachRead read;
                QByteArray data;
                read.read = CommentInputs::readAttachment(path, &data, &read.refusal);
                // Stop may have been pressed during a long read; the mark is then not built from
                // the file's bytes.
                if (read.read && !stop.load()) {
                    read.marks = {Marks::fileAttachment(page, at, name, data, style)};
                }
                return std::any(read);
            },
            [this, tab, path, name](const BackgroundJob& job) {
                // The type must be the one the job stored. The pointer form of any_cast gives null
                // instead of throwing when there is no such result, and that case is reported
                // below as a failed read with a default Outcome.
                const auto* read = std::any_cast<CommentsAttachRead>(&job.outcome());
                // Comes first because a stopped job can hold a successful read without marks. A
                // Stop that arrives after the mark was built discards it too.
                if (job.isStopping()) {
                    window().showNote(QStringLiteral("Stopped: %1 wasn't attached.").arg(name), 4000);
                } else if (!read || !read->read) {
                    // A pipe, device, folder or a file over the limit is said to
                    // be one, in the reader's words.
                    window().showNote(SafeWrite::readFailedText(read ? read->refusal : SafeWrite::Outcome{}, path,
                                                                CommentInputs::attachmentLimit),
                                      2500);
                } else {
                    addMarks(tab, GateCategory::comment, read->marks, QStringLiteral("Attach %1").arg(name));
                }
            });
        return;
    }
    default:
        return;
    }
}

// The text box passes the gate and asks before it adds; the rectangle and oval add at once. Other
// tools are ignored.
void CommentCommands::placeBoxMark(DocumentView::Tool tool, int page, QRectF rect)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    switch (tool) {
    case DocumentView::textBox: {
        if (refusesEdit(tab, GateCategory::comment)) {
            return; // nothing is asked for a change that can't be made
        }
        bool ok = false;
        const QString text = askText(QStringLiteral("Text box"), QStringLiteral("Text:"), QString(), &ok);
        // Kept as typed; only a text that is nothing but blanks is refused.
        if (ok && !text.trimmed().isEmpty()) {
            addMarks(tab, GateCategory::comment, {Marks::textBox(page, rect, text, markStyle(tool))},
                     QStringLiteral("Add text box"));
        }
        return;
    }
    case DocumentView::rectangle:
        addMarks(tab, GateCategory::comment, {Marks::rectangle(page, rect, markStyle(tool))},
                 QStringLiteral("Add rectangle"));
        return;
    case DocumentView::oval:
        addMarks(tab, GateCategory::comment, {Marks::oval(page, rect, markStyle(tool))}, QStringLiteral("Add oval"));
        return;
    default:
        return;
    }
}

void CommentCommands::placeLineMark(DocumentView::Tool tool, int page, QPointF from, QPointF to)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    switch (tool) {
    case DocumentView::callout: {
        if (refusesEdit(tab, GateCategory::comment)) {
            return; // nothing is asked for a change that can't be made
        }
        bool ok = false;
        const QString text = askText(QStringLiteral("Callout"), QStringLiteral("Text:"), QString(), &ok);
        if (!ok || text.trimmed().isEmpty()) {
            return;
        }
        const QSizeF pageSize = tab->doc.pageSizes.value(page);
        addMarks(tab, GateCategory::comment, {Marks::callout(page, from, to, text, markStyle(tool), pageSize)},
                 QStringLiteral("Add callout"));
        return;
    }
    case DocumentView::arrow:
        // Arrow and line share Marks::line and differ in its flag, true for the arrow. importBuilt
        // sets the same flag from the comment's subject.
        addMarks(tab, GateCategory::comment, {Marks::line(page, from, to, true, markStyle(tool))},
                 QStringLiteral("Add arrow"));
        return;
    case DocumentView::line:
        addMarks(tab, GateCategory::comment, {Marks::line(page, from, to, false, markStyle(tool))},
                 QStringLiteral("Add line"));
        return;
    default:
        // The distance measurement reports its line here too; its own
        // handler takes it.
        return;
    }
}

// Handles tools that report a series of points. Polygon and cloud share one builder and differ in
// its flag; the eraser builds no mark and hands its points to erasePencil with its reach.
void CommentCommands::placePathMark(DocumentView::Tool tool, int page, QPolygonF points)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    switch (tool) {
    case DocumentView::polygon:
        addMarks(tab, GateCategory::comment, {Marks::polygon(page, points, false, markStyle(tool))},
                 QStringLiteral("Add polygon"));
        return;
    case DocumentView::cloud:
        addMarks(tab, GateCategory::comment, {Marks::polygon(page, points, true, markStyle(tool))},
                 QStringLiteral("Add cloud"));
        return;
    case DocumentView::pencil:
        addMarks(tab, GateCategory::comment, {Marks::pencil(page, points, markStyle(tool))},
                 QStringLiteral("Draw with pencil"));
        return;
    case DocumentView::eraser:
        erasePencil(tab, page, points, Eraser::toolReach);
        return;
    default:
        return;
    }
}

// Makes one markup per page and adds them in a single addMarks call: a selection over pages 2 and
// 3 gives two highlights under one description. The guard against an empty map also makes lastKey
// and last valid in the replace branch, which asks for its own text and doesn't use note.
void CommentCommands::markText(DocumentView::Tool tool, const QMap<int, QList<QRectF>>& lines, const QString& note)
{
    DocumentTab* tab = window().currentTab();
    if (!tab || lines.isEmpty()) {
        return;
    }
    // QMap walks its pages in ascending order.
    const auto markEach = [&](int subtype, const QString& subject, const QString& contents, const QString& group) {
        QList<AnnotSpec> specs;
        const MarkStyle style = markStyle(tool);
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            AnnotSpec spec = Marks::textMarkup(subtype, it.key(), it.value(), style, subject, contents);
            // The replace branch is the one that passes a group. Its markups then name the caret
            // as their target, with "Group" marking them as parts of one comment and not as
            // written replies.
            if (!group.isEmpty()) {
                spec.inReplyTo = group;
                spec.replyType = QStringLiteral("Group");
            }
            specs.append(spec);
        }
        return specs;
    };
    switch (tool) {
    case DocumentView::highlight:
        addMarks(tab, GateCategory::comment, markEach(9, QStringLiteral("Highlight"), note, {}),
                 note.isEmpty() ? QStringLiteral("Highlight text") : QStringLiteral("Highlight text with a note"));
        return;
    case DocumentView::underline:
        addMarks(tab, GateCategory::comment, markEach(10, QStringLiteral("Underline"), note, {}),
                 QStringLiteral("Underline text"));
        return;
    case DocumentView::strikeout:
        addMarks(tab, GateCategory::comment, markEach(12, QStringLiteral("Strikethrough"), note, {}),
                 QStringLiteral("Strike through text"));
        return;
    case DocumentView::replaceText: {
        if (refusesEdit(tab, GateCategory::comment)) {
            return; // nothing is asked for a change that can't be made
        }
        bool ok = false;
        const QString replacement =
            askText(QStringLiteral("Replace text"), QStringLiteral("Replace with:"), QString(), &ok);
        // Cancel ends here, but an accepted empty text goes on: the result is strike-outs with a
        // caret whose text is empty.
        if (!ok) {
            return;
        }
        // The caret stands at the right end of the last line and names the
        // group that the strike-outs join.
        const int lastPage = lines.lastKey();
        const QList<QRectF>& lastBoxes = lines.last();
        // The last box counts as the end of the selection, so the order of a page's boxes matters.
        // A page without boxes gives an empty rectangle instead of a read outside the list.
        const QRectF box = lastBoxes.isEmpty() ? QRectF() : lastBoxes.last();
        AnnotSpec caret = Marks::caret(lastPage, box.bottomRight(), box.height(), replacement, markStyle(tool));
        // The name is chosen before anything is added, because the strike-outs have to refer to
        // it; the UUID keeps it distinct from other names.
        caret.name = QStringLiteral("quorvale-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        caret.subject = QStringLiteral("Replace Text");
        QList<AnnotSpec> specs{caret};
        specs += markEach(12, QStringLiteral("Replace Text"), replacement, caret.name);
        addMarks(tab, GateCategory::comment, specs, QStringLiteral("Replace text"));
        return;
    }
    default:
        return;
    }
}

// Copying is checked against the copy category; the other actions become a text tool and go
// through markText, as a gesture on the page does.
void CommentCommands::runQuickAction(const QString& action)
{
    DocumentView* view = window().currentView();
    if (!view) {
        return;
    }
    if (action == QLatin1String("copy")) {
        if (window().securityAllows(GateCategory::copy)) {
            view->copySelection();
        }
        return;
    }
    // "note" and "highlight" share a tool and differ in the text asked for later. An action not
    // named here ends up as replaceText, so a new one needs its own branch.
    const DocumentView::Tool tool = action == QLatin1String("note") || action == QLatin1String("highlight")
                                        ? DocumentView::highlight
                                    : action == QLatin1String("underline") ? DocumentView::underline
                                    : action == QLatin1String("strikeout") ? DocumentView::strikeout
                                                                           : DocumentView::replaceText;
    // A long selection's text is read in the background first.
    view->withSelectionLines([this, view, action, tool](const QMap<int, QList<QRectF>>& lines) {
        // The lines may arrive after runQuickAction has returned, so the lambda holds action and
        // tool by value. Without lines there is nothing to mark.
        if (lines.isEmpty()) {
            return;
        }
        QString note;
        if (action == QLatin1String("note")) {
            bool ok = false;
            note = askText(QStringLiteral("Note"), QStringLiteral("Comment on the selected text:"), QString(), &ok);
            if (!ok) {
                return; // the selection stays
            }
        }
        view->clearSelection();
        markText(tool, lines, note);
    });
}

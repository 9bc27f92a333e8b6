// CommentCommands: the Comments panel's requests: replies, review statuses, marks and deleting with replies.
#include "CommentCommands.h"

#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "WindowWait.h"

#include <QStringList>

namespace {

// The yellow of a reply to a comment without a colour.
const QColor repliesDefaultColor(255, 211, 61);
// Hidden, Print, NoZoom and NoRotate: a reply shows in the panel, not on the page.
constexpr int repliesFlags = 30;

} // namespace

// Gives the first entry whose name equals the key, or null when there is none. The pointer leads
// into the caller's list, so it holds only while that list lives and stays unchanged.
const AnnotInfo* CommentCommands::keyed(const QList<AnnotInfo>& list, const QString& key)
{
    for (const AnnotInfo& annot : list) {
        if (annot.name == key) {
            return &annot;
        }
    }
    return nullptr;
}

// Replies and statuses share replyToComment: a reply leaves the state empty, a status leaves the
// text empty. The window is the context object of each connection, so Qt drops them when it is
// destroyed and no lambda runs with a dangling w.
void CommentCommands::connectCommentRequests()
{
    MainWindow* w = &window();
    QObject::connect(commentsPanel, &CommentsPanel::replyRequested, w,
                     [w](int page, const QString& parent, const QString& text) {
                         w->replyToComment(page, parent, text, QString(), QString());
                     });
    QObject::connect(commentsPanel, &CommentsPanel::statusRequested, w,
                     [w](int page, const QString& parent, const QString& state, const QString& model) {
                         w->replyToComment(page, parent, QString(), state, model);
                     });
    QObject::connect(commentsPanel, &CommentsPanel::deleteRequested, w, [w](int page, const QString& name) {
        if (DocumentTab* tab = w->currentTab()) {
            w->deleteComment(tab, page, name);
        }
    });
    QObject::connect(commentsPanel, &CommentsPanel::editRequested, w,
                     [w](int page, const QString& name) { w->editMark(page, name); });
    QObject::connect(commentsPanel, &CommentsPanel::importRequested, w, [w] { w->importComments(); });
    QObject::connect(commentsPanel, &CommentsPanel::exportRequested, w,
                     [w](bool xfdf, bool selectedOnly) { w->exportComments(xfdf, selectedOnly); });
}

// Builds one Text annotation tied to its parent by name and hands it to addMarks, which does the
// permission checks and the undo step. Without a tab, or when the parent is no longer on the page,
// nothing happens and no note is shown.
void CommentCommands::replyToComment(int page, const QString& name, const QString& text, const QString& state,
                                     const QString& stateModel)
{
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        return;
    }
    // Kept in a local because parent points into it until the reply is filled in.
    const QList<AnnotInfo> list = engine().annotations(tab->doc.docId, page);
    const AnnotInfo* parent = keyed(list, name);
    if (!parent) {
        return;
    }
    AnnotSpec reply;
    reply.subtype = AnnotSubtype::Text;
    reply.page = page;
    reply.rect = QRectF(parent->rect.topLeft(), QSizeF(18, 18));
    reply.color = parent->color.isValid() ? parent->color : repliesDefaultColor;
    reply.author = markStyle(DocumentView::note).author;
    reply.flags = repliesFlags;
    reply.inReplyTo = parent->name;
    QString label;
    // An empty state alone makes this a plain reply; text is not used for a status.
    if (state.isEmpty()) {
        reply.contents = text;
        label = QStringLiteral("Reply to comment");
    } else {
        reply.state = state;
        reply.stateModel = stateModel;
        // Both values go into one arg call, so a percent sign in the state is not taken for a
        // placeholder. State "Accepted" and author "Ann" give "Accepted set by Ann".
        reply.contents = QStringLiteral("%1 set by %2").arg(state, reply.author);
        // Under the Marked model, any state but "Marked" is labelled as unmarking.
        if (stateModel == QLatin1String("Marked")) {
            label = state == QLatin1String("Marked") ? QStringLiteral("Mark comment") : QStringLiteral("Unmark comment");
        } else {
            label = QStringLiteral("Set status: %1").arg(state);
        }
    }
    addMarks(tab, GateCategory::comment, {reply}, label);
}

// Deletes the whole thread through one removeMarks call, so a single undo brings back the comment
// and its replies together.
CommandOutcome CommentCommands::deleteComment(DocumentTab* tab, int page, const QString& name)
{
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    // The comment with its replies, and their replies, on whatever page each
    // is: the engine looks through every page, with the window answering
    // meanwhile.
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    QList<QPair<int, QString>> thread =
        WindowWait::value([e, docId, page, &name] { return e->commentThread(docId, page, name); });
    if (thread.isEmpty()) {
        thread.append({page, name}); // not there: the runner says so
    }
    // The thread counts the comment itself and holds at least one entry by now, so this can't go
    // below zero. Three entries give "Delete comment and 2 replies", two give "1 reply", one gives
    // the plain label.
    const qsizetype replies = thread.size() - 1;
    const QString label = replies == 0 ? QStringLiteral("Delete comment")
                                       : QStringLiteral("Delete comment and %1 repl%2")
                                             .arg(replies)
                                             .arg(replies == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
    QList<MarkRef> marks;
    for (const QPair<int, QString>& each : std::as_const(thread)) {
        marks.append({each.first, each.second});
    }
    // Refused or failed, the runner said why in its note.
    return CommandOutcome::doneUnless(removeMarks(tab, GateCategory::comment, marks, label));
}

#pragma once

#include "CommandOutcome.h"
#include "CommentSummary.h"
#include "DocumentView.h"
#include "EditResult.h"
#include "MarkStyle.h"
#include "StampEntry.h"
#include "annotations/AnnotChange.h"
#include "annotations/AnnotInfo.h"
#include "annotations/AnnotSpec.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class BackgroundJob;
class CommentsPanel;
class DocumentTab;
class DocumentView;
class MainWindow;
class PdfEngine;
class QMenu;
class QToolBar;
class QToolButton;
class QuickBar;

// The main window's comment commands and the edit runner they share.
//
// Every comment change runs through annotEdit: it refuses tabs that can't be
// edited now, runs the change at once, reports the result and keeps the undo
// and redo closures in an EditCommand on the tab's undo stack. The closures
// call blocking engine methods, capture the window and the document id (never
// the tab) and share what they must see together through shared pointers.
// The form runners end here too, and so do the comment commands of the
// panel, the tools and the Fill & Sign marks.
//
// A change that fails part way takes back the steps it made before it
// reports, so nothing is pushed and the document is as it was; the result
// still lists the pages it touched, and those are refreshed.
//
// The comment tools sit on top of it: the handlers of the view's gestures
// build one mark each with the Marks builders in the style of the current
// tool and add it through addMarks; the Comment bar edits that style.
//
// Implemented in CommentCommands_runner.cpp (the runner, the generic commands
// and the eraser), CommentCommands_tools.cpp (the gesture handlers) and
// CommentCommands_bar.cpp (the Comment bar, stamps and colours),
// CommentCommands_panel.cpp (the Comments panel), CommentCommands_edit.cpp
// (editing, moving and resizing a comment), CommentCommands_replies.cpp
// (replies, statuses, marks and deleting with replies) and
// CommentCommands_files.cpp (export and import). GUI thread only.
class CommentCommands
{
public:
    using EditFn = std::function<EditResult()>;
    using MarkRef = std::pair<int, QString>; // page (0-based), annotation key

    // What the two closures of a replaced comment share: the description the
    // engine returned when it removed the old annotation, and the one added
    // in its place. Both empty until the command's first closure fills them.
    struct Replacement
    {
        AnnotSpec before;
        AnnotSpec after;
    };

    // Runs a change on tab: false without a tab, while text is recognised in
    // it, in Protected View or when the permission gate refuses category
    // (GateCategory: the category of the tool the change belongs to; a note
    // says why), or when change failed; nothing is pushed then. Otherwise pushes the command, whose
    // first redo does nothing, shows label as a note and returns true. undo
    // and redo report under "Undo " or "Redo " and label. release, when
    // given, gives back what the closures hold in the engine: at once when
    // nothing was pushed, else when the command goes.
    bool annotEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn change, EditFn undo,
                   EditFn redo, std::function<void()> release = {});
    // Adds the annotations as one command, under the gate's category. The
    // engine's names are written back into the specs, so a redo makes them
    // again under the same names. False without any action without a tab or
    // specs.
    bool addMarks(DocumentTab* tab, const QString& category, const QList<AnnotSpec>& specs, const QString& label);
    // Removes the annotations (by page and key), each with its pop-up, as one
    // command under the gate's category; undo puts the document back as it was before, every
    // dictionary whole where it stood. False without any action without a tab
    // or marks.
    bool removeMarks(DocumentTab* tab, const QString& category, const QList<MarkRef>& marks,
                     const QString& label);
    // Runs change, whose result's undoToken names a copy of the document from
    // before it, as one command: undo puts that copy back, redo runs change
    // again (keeping the copy it makes). A copy no undo can use any more goes
    // at once: when nothing is pushed, when a redo replaces it, and when the
    // command goes. category as for annotEdit.
    bool snapshotEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn change);
    // Reports and spreads one result: a failure as "<label> didn't work:
    // <sentence>"; on success the outline of its info is taken over; then,
    // failed or not, the views, the comments panel, the undo actions and the
    // tab title for its changed pages (nothing when it lists none). A null
    // tab only reports.
    void applyEditResult(DocumentTab* tab, const EditResult& result, const QString& label);
    // The undo and redo closures of a replaced comment: undo removes "after"
    // by name and adds "before", redo the other way round. The addition is
    // made also when the removal failed; when the removal worked and the
    // addition failed, the removed annotation is added back.
    std::pair<EditFn, EditFn> replaceClosures(int docId, std::shared_ptr<Replacement> shared);

    // The refusals every edit runner shares, in order: text recognition in the
    // tab, Protected View, then the permission gate for the command's
    // category (GateCategory), each with its note. True when refused.
    bool refusesEdit(DocumentTab* tab, const QString& category);
    // refusesEdit without reporting the refusal to the step under way.
    bool gateRefuses(DocumentTab* tab, const QString& category);
    // refusesEdit for a change of the page's annotations. Fill & Sign's marks
    // are annotations too: to a certification they are comments, which one
    // that allows filling in forms and signing doesn't allow.
    bool refusesMarkEdit(DocumentTab* tab, const QString& category);
    // "<label> didn't work: <sentence>" ("unknown error" without one): a note
    // for 2500 ms in test mode, else a warning box.
    void reportEditFailure(const EditResult& result, const QString& label);

    // The Comments panel (CommentCommands_panel.cpp).

    // Wires the panel's requests to the window; once, by the constructor.
    void connectCommentsPanel();
    // The annotations of every page of the tab's document, the Fill & Sign
    // marks left out; pages left without any are not in the map. Empty for a
    // null tab. One blocking engine call.
    QMap<int, QList<AnnotInfo>> commentsByPage(DocumentTab* tab);
    // Installs the current document's comments in the panel when the panel
    // is shown and holds another document (with force: always). While it is
    // hidden only commentsDocId is forgotten, so that showing it reloads.
    // The comments are listed beside the window (listComments): the panel
    // shows another document's never, and none until they are in.
    void refreshComments(bool force);
    // Installs again the given pages of the tab's comments (each once,
    // ascending) when the panel shows that tab's document; a current tab
    // whose pages cannot be installed so is reloaded whole next time. While
    // the whole document is listed, that listing is done again instead.
    void refreshCommentPages(DocumentTab* tab, const QList<int>& pages);
    // Lists the comments of tab's document into the panel beside the window:
    // reading a damaged file of gigabytes that qpdf rebuilds by reading it
    // end to end (for the colours PDFium doesn't hand out) leaves the window
    // answering. A listing of another document is stopped; one of the same
    // document is done again once it ends, as is one a change overtook.
    // Closing the tab stops it.
    void listComments(DocumentTab* tab);
    // Waits, the window answering, until the listing under way is in the
    // panel (or a limit passes): a scripted step that goes on with the
    // comments.
    void waitForComments();
    // The panel is the side panels' current page, and they are shown.
    bool commentsPanelShown() const;
    // The comment, Layers panel and page label steps of screenshot runs;
    // *handled false for other steps.
    bool runCommentTestStep(const QString& step, bool* handled);

    // The comment summary (CommentCommands_summary.cpp): a new unsaved tab with
    // the current document's comments, made through a temporary file that
    // never outlives the command; printed after when thenPrint is set (never
    // in test mode, which also asks for no options). True when the summary
    // was opened.
    bool summarizeComments(bool thenPrint);
    // The options last accepted; never stored in the settings.
    CommentSummary::Options summaryOptions;

    // Made with the side panels; lives as long as the window.
    CommentsPanel* commentsPanel = nullptr;
    // The document whose comments the panel holds; 0 reloads on the next
    // refresh.
    int commentsDocId = 0;
    // The document whose comments the panel shows (0: none).
    int commentsShownDocId = 0;
    // The listing under way (listComments), owned by the window; null when
    // none runs. commentsListAgain: a change came while it ran.
    BackgroundJob* commentsListing = nullptr;
    int commentsListingDocId = 0;
    bool commentsListAgain = false;

    // Replies, statuses and deletion (CommentCommands_replies.cpp).

    // Adds a reply to the comment name of page in the current document: a
    // plain one with text when state is empty, else a state reply of that
    // model ("Review", or "Marked" for the check mark). Nothing without a
    // current tab or when the comment is not on the page.
    void replyToComment(int page, const QString& name, const QString& text, const QString& state,
                        const QString& stateModel);
    // Deletes the comment with its replies, their replies and so on (those on
    // the same page) as one command.
    CommandOutcome deleteComment(DocumentTab* tab, int page, const QString& name);

    // Editing and moving (CommentCommands_edit.cpp).

    // Edits the comment of page with the key as a double-click asks: the
    // inline editor for a Fill & Sign text, the attached file opened for an
    // attachment, else a new text for the comment as one command ("Edit
    // comment"), written into it where it is (a text box of this program laid
    // out again).
    void editMark(int page, const QString& name);
    // Moves (sizes equal within 0.05 pt) or resizes the comment of page with
    // the key from from to to (view points) as one command, and selects it in
    // view when that is given. Every kind changes where it is, in its own
    // dictionary (a text box of this program laid out again in its new size);
    // undo goes back to the copy of the document from before. True when the
    // command was made.
    bool transformMark(DocumentView* view, int page, const QString& name, QRectF from, QRectF to);

    // Comment files (CommentCommands_files.cpp).

    // Writes the current document's comments, or with selectedOnly those
    // selected in the panel, to an XFDF (xfdf) or FDF file the user names.
    // They are read and written beside the window (MainWindow::runTabJob),
    // one export at a time; a stop before the write writes nothing. Done
    // once the export is under way (test runs: once it is written).
    CommandOutcome exportComments(bool xfdf, bool selectedOnly);
    // Whether an export runs.
    bool commentExportRuns() const { return m_commentExport != nullptr; }
    // Adds the comments of a comment file the user chooses as one command,
    // leaving out those already here. True when comments were added.
    bool importComments();
    // The comments read from a comment file as this program makes them (the
    // same builders as the tools), in input order; see CommentImport.
    static QList<AnnotSpec> rebuildImportedMarks(const QList<AnnotSpec>& imported);

    // The comment tools.

    // Wires a new view's gestures to the handlers below, which each act on
    // their own tools only, and its annotation clicks to the Comments panel;
    // gives the view the current tool's colour.
    void connectComments(DocumentView* view);
    // The style of a new mark of tool: the tool's colour (red without one)
    // at commentOpacity (kept within 0.05 to 1) as its alpha, lineWidth, and
    // "commenting/author" as the author, or the environment's user name when
    // that is empty.
    MarkStyle markStyle(int tool);
    // The text prompt of the note tools. Test mode asks nobody: it takes (and
    // empties) nextText, an empty one standing for initial, and accepts.
    QString askText(const QString& title, const QString& label, const QString& initial, bool* ok);
    // The gesture handlers, in view points of page. Nothing without a
    // current tab or for a tool that is not theirs.
    void placePointMark(DocumentView::Tool tool, int page, QPointF at, double lineHeight);
    void placeBoxMark(DocumentView::Tool tool, int page, QRectF rect);
    void placeLineMark(DocumentView::Tool tool, int page, QPointF from, QPointF to);
    void placePathMark(DocumentView::Tool tool, int page, QPolygonF points);
    // Marks the text lines (line boxes by page) with a text tool as one
    // command, pages in ascending order; note becomes the highlight's text.
    void markText(DocumentView::Tool tool, const QMap<int, QList<QRectF>>& lines, const QString& note);
    // Carries out a quick-bar action on the current view's selection.
    void runQuickAction(const QString& action);
    // Cuts the pencil ink of page that lies within width of path out of the
    // tab's document as one command, "Erase"; a note when the path touches no
    // pencil mark. Each touched mark is replaced by what is left of it, under
    // its name; a mark with nothing left goes. True when the command ran.
    bool erasePencil(DocumentTab* tab, int page, const QPolygonF& path, double width);

    // The Comment bar.

    // Builds the bar hidden, its stamp and colour menus and the quick bar,
    // and installs the initial colours and stamp. Once, by the constructor.
    void buildCommentBar();
    // Shows or hides the bar. Showing closes the other feature bars and the
    // organiser and shows the Comments panel (not when the bar comes back
    // with its tab); hiding leaves a comment tool for select.
    void showCommentBar(bool on);
    // Makes entry the stamp to place and selects the stamp tool.
    void armStamp(const StampEntry& entry);
    void rebuildStampMenu();
    // Asks for a picture and arms it as a custom stamp, listed newest first;
    // a picture that does not load changes nothing.
    void createCustomStamp();
    // The colour as a 16 x 16 rounded swatch.
    static QIcon colorSwatch(const QColor& colour);
    // Gives the current tool the colour: the colour button and every view's
    // drawing preview take it.
    void setToolColor(const QColor& colour);
    // The comment tool steps of screenshot runs among the dispatcher's own:
    // "color:", "stamp:", "quick:" and "quickshown". *handled false for any
    // other step.
    bool runCommentToolStep(const QString& step, bool* handled);

    // The style of new marks. Not stored in the settings.

    // Colour of new marks by DocumentView::Tool; a tool without one marks in red.
    QHash<int, QColor> toolColors;
    double lineWidth = 2.0;
    // 0 to 1; markStyle keeps it to at least 0.05.
    double commentOpacity = 1.0;
    StampEntry currentStamp;

    QToolBar* commentBar = nullptr;
    QMenu* stampMenu = nullptr;
    QToolButton* colorButton = nullptr;
    // A child of the tab widget; shown over a fresh text selection.
    QuickBar* quickBar = nullptr;

protected:
    // The export under way; null when none runs. The window deletes it
    // before the engine.
    BackgroundJob* m_commentExport = nullptr;
    // A file being read to attach it as a comment, and a summary being drawn;
    // null when none runs. The window deletes them before the engine.
    BackgroundJob* m_attachRead = nullptr;
    BackgroundJob* m_summaryRun = nullptr;

    CommentCommands() = default;
    ~CommentCommands() = default;
    CommentCommands(const CommentCommands&) = delete;
    CommentCommands& operator=(const CommentCommands&) = delete;

private:
    // The panel's requests for replies, statuses, deletion, edits and comment
    // files; part of connectCommentsPanel.
    void connectCommentRequests();
    // The change of editMark and transformMark as one command (snapshotEdit)
    // under the gate's category, the comment selected in view afterwards
    // when that is given.
    bool changeMarkInPlace(DocumentTab* tab, DocumentView* view, int page, const QString& name,
                           const AnnotChange& change, const QString& label, const QString& category);
    // The notice of an import: a note in test mode, else an information box.
    void importNotice(const QString& text);
    // The rest of exportComments, once the target is checked.
    void startCommentExport(DocumentTab* tab, bool xfdf, const QStringList& names, const QString& target);
    // Why an export failed: a note in test mode, else a warning box.
    void exportFailed(const QString& failure);
    // Why the last comment export that ended failed; empty when it didn't.
    QString m_commentExportFailure;
    // The comment of list with the key; null for none. Points into list.
    static const AnnotInfo* keyed(const QList<AnnotInfo>& list, const QString& key);
    // The annotations of pages without the Fill & Sign marks, by page; pages
    // left without any are not in the map. One blocking engine call.
    QMap<int, QList<AnnotInfo>> commentsOfPages(DocumentTab* tab, const QList<int>& pages);
    // The same for any thread.
    static QMap<int, QList<AnnotInfo>> commentsOfPages(PdfEngine& engine, int docId, const QList<int>& pages);
    // Lets the listing under way go (stopped).
    void stopListingComments();

    MainWindow& window();
    const MainWindow& window() const;
    PdfEngine& engine();
};

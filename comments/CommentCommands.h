#pragma once

#include "EditResult.h"
#include "annotations/AnnotSpec.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class DocumentTab;
class MainWindow;
class PdfEngine;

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
// Implemented in MainWindow_comments.cpp. GUI thread only.
class CommentCommands
{
public:
    using EditFn = std::function<EditResult()>;
    using MarkRef = std::pair<int, QString>; // page (0-based), annotation name

    // What the two closures of a replaced comment share: the description the
    // engine returned when it removed the old annotation, and the one added
    // in its place. Both empty until the command's first closure fills them.
    struct Replacement
    {
        AnnotSpec before;
        AnnotSpec after;
    };

    // Runs a comment change on tab: false without a tab, while text is
    // recognised in it or in Protected View (a note says why), or when change
    // failed; nothing is pushed then. Otherwise pushes the command, whose
    // first redo does nothing, shows label as a note and returns true. undo
    // and redo report under "Undo " or "Redo " and label. release, when
    // given, gives back what the closures hold in the engine: at once when
    // nothing was pushed, else when the command goes.
    bool annotEdit(DocumentTab* tab, const QString& label, EditFn change, EditFn undo, EditFn redo,
                   std::function<void()> release = {});
    // Adds the annotations as one command. The engine's names are written
    // back into the specs, so a redo makes them again under the same names.
    // False without any action without a tab or specs.
    bool addMarks(DocumentTab* tab, const QList<AnnotSpec>& specs, const QString& label);
    // Removes the named annotations as one command; undo adds back what the
    // engine returned for each, in removal order. False without any action
    // without a tab or marks.
    bool removeMarks(DocumentTab* tab, const QList<MarkRef>& marks, const QString& label);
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
    // tab, then Protected View, each with its note. True when refused.
    bool refusesEdit(DocumentTab* tab);
    // "<label> didn't work: <sentence>" ("unknown error" without one): a note
    // for 2500 ms in test mode, else a warning box.
    void reportEditFailure(const EditResult& result, const QString& label);

protected:
    CommentCommands() = default;
    ~CommentCommands() = default;
    CommentCommands(const CommentCommands&) = delete;
    CommentCommands& operator=(const CommentCommands&) = delete;

private:
    MainWindow& window();
    PdfEngine& engine();
};

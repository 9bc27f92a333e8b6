#pragma once

#include "DocInfo.h"

#include <QList>
#include <QPoint>
#include <qnamespace.h>
#include <QString>

class DocumentTab;
class MainWindow;

// A text that tells outlines apart by their titles, pages and nesting only:
// per item its title, U+001F, its page, "{", its children's key, "}".
QString outlineKey(const QList<OutlineItem>& items);

// The editing area's part of MainWindow: links, bookmarks, text blocks, page
// marks, page objects and cropping. MainWindow derives from this class, so the
// window's callers reach these members directly. GUI thread only.
class EditingCommands
{
public:
    // The area's steps of screenshot runs: "textruns:" PAGE prints one RUN line
    // per text object of the page, "textblocks:" PAGE one BLOCK line per text
    // block (PAGE 1-based; text that is no number counts as 0). *handled is
    // false only for a step the area does not know; a step without a current
    // document tab fails.
    // "linkdrag:" PAGE|INDEX|HANDLE|dx,dy drags a link's handle in five
    // moves; "textshow:" PAGE|TEXT opens the inline editor on the first block
    // holding TEXT; "typetext:" PAGE|CONTAINS|NEWTEXT types over such a block
    // and commits it with Ctrl+Return.
    bool runEditTestStep(const QString& step, bool* handled);
    // The object steps: "objects:" PAGE prints one OBJ line per item,
    // "objselect:" PAGE|i,j,... selects items by position, "objdrag:"
    // H|dx,dy|shift|hold drags a selection handle in six moves (with "hold"
    // it stops before the release and prints OBJDRAG), "objrelease" ends a
    // held drag, "objkey:" KEY presses a key in the view. Same contract as
    // runEditTestStep.
    bool runObjectTestStep(const QString& step, bool* handled);
    // A step argument: the trimmed UTF-8 content of the file named after a
    // leading "@" (empty when it cannot be read), else the argument itself.
    static QString argumentText(const QString& arg);

    // Where a held "objdrag:" left the pointer (viewport pixels), and with
    // which modifiers; "objrelease" releases there.
    QPoint heldDragPos;
    Qt::KeyboardModifiers heldDragModifiers;

    // Takes the outline of a refreshed state into the tab when it differs
    // from the tab's by outlineKey; nothing else of the tab's state changes.
    // The bookmark panel then shows it when the tab is current. Nothing for a
    // null tab or a state without a document.
    void syncOutline(DocumentTab* tab, const DocInfo& info);

protected:
    EditingCommands() = default;
    ~EditingCommands() = default;
    EditingCommands(const EditingCommands&) = delete;
    EditingCommands& operator=(const EditingCommands&) = delete;

private:
    MainWindow& window();
};

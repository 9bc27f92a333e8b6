#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>

class QKeyEvent;
class QMouseEvent;

// An editing area of the page view that sees pointer and key input before the
// tools do: prepare-form mode, form filling, the text-block editor, page
// objects, the crop box and the link editor.
//
// The view offers each event to the installed areas in a fixed order per kind
// of event (DocumentView::EditorPlace lists the places); an area takes the
// event by answering true, and nothing after it sees the event. Positions are
// viewport pixels, already rounded to whole pixels. Every default lets the
// event pass, so an area overrides only what it handles. GUI thread only.
class InPageEditor
{
public:
    virtual ~InPageEditor() = default;

    // Whether the area's mode is on (prepare-form mode, say): a mode that is
    // on keeps the form-field clicks of the select and hand tools away.
    virtual bool isActive() const { return true; }
    // Before any left press: an open editor commits and the keyboard focus
    // mark goes. False when the editor refuses (an invalid entry): it stays
    // open and the press ends there.
    virtual bool yieldPress() { return true; }
    // Left and, for the object editor's context menu, right presses.
    virtual bool mousePress(QMouseEvent* /*event*/, QPoint /*pos*/) { return false; }
    virtual bool mouseMove(QMouseEvent* /*event*/, QPoint /*pos*/) { return false; }
    virtual bool mouseRelease(QMouseEvent* /*event*/, QPoint /*pos*/) { return false; }
    virtual bool mouseDoubleClick(QMouseEvent* /*event*/, QPoint /*pos*/) { return false; }
    virtual bool keyPress(QKeyEvent* /*event*/) { return false; }
    // Sets the hover cursor (and tooltip) when pos lies on what the area owns.
    virtual bool hoverCursor(QPoint /*pos*/) { return false; }
    // Form filling: opens the in-place editor for a Fill & Sign text at the
    // page point topLeft; fontSize 0 is the editor's default size.
    virtual void editFillText(int /*page*/, QPointF /*topLeft*/, double /*fontSize*/, const QString& /*text*/,
                              const QString& /*annotName*/)
    {
    }
};

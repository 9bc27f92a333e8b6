#pragma once

#include "InPageEditor.h"
#include "links/LinkInfo.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>

class DocumentView;
class QPainter;

// The page view's link area: follows links clicked with the select and hand
// tools, shows where a link leads as a tooltip, and with the linkEdit tool
// selects, moves, resizes, nudges, deletes and opens links. It changes
// nothing itself: every gesture ends in one of the view's link signals.
//
// The links of a page come from DocumentView::linksOn; the selection lives on
// the view (selectedLinkPage, selectedLinkKey), the drag and the pending
// follow here. GUI thread only.
class LinkEditor : public InPageEditor
{
public:
    // none; pending: pressed on a link, not yet moved 3 pixels.
    enum Mode { none, pending, moving, resizing };

    explicit LinkEditor(DocumentView& view);

    bool mousePress(QMouseEvent* event, QPoint pos) override;
    bool mouseMove(QMouseEvent* event, QPoint pos) override;
    bool mouseRelease(QMouseEvent* event, QPoint pos) override;
    bool mouseDoubleClick(QMouseEvent* event, QPoint pos) override;
    bool keyPress(QKeyEvent* event) override;
    bool hoverCursor(QPoint pos) override;

    // The link under a viewport position: the last of its page's links whose
    // rectangle holds the point, no margin. False when there is none.
    bool linkAt(QPoint pos, LinkInfo* link) const;
    // Ends a drag and a pending follow without a signal.
    void reset();
    Mode mode() const { return m_mode; }
    // The rectangles, with the linkEdit tool, in content pixels.
    void paint(QPainter& painter) const;

    // The tooltip of a link: where following it leads.
    static QString tooltipFor(const LinkInfo& link);

private:
    bool editPress(QPoint pos);
    bool nudge(QKeyEvent* event);
    // The linkEdit hover cursor over a handle or a link; false elsewhere.
    bool pointerCursor(QPoint pos);

    DocumentView& m_view;
    Mode m_mode = none;
    int m_handle = 0;
    QPoint m_pressPos;
    QPointF m_pressPoint;
    QRectF m_from;
    QRectF m_to;
    bool m_followPending = false;
    LinkInfo m_follow;
    QPoint m_followPos;
};

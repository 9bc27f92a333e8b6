#pragma once

#include "InPageEditor.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <array>

class DocumentView;
class QPainter;

// The page view's object area: with the editObjects tool it selects the
// pictures, drawings, form groups and paragraphs of a page (by click, Ctrl+
// click, box or Ctrl+A) and moves, resizes and turns them with a live preview
// drawn from the cached page picture, nudges them with the arrow keys and asks
// for their deletion or context menu. Every change ends in one of the view's
// object signals; nothing is written here.
//
// The items of a page come from DocumentView::objectsOn and the selection
// lives on the view (objectSelectionPage, objectSelection); the drag lives
// here. Positions are viewport pixels, geometry page points. GUI thread only.
class ObjectEditor : public InPageEditor
{
public:
    // pressed: on a selected item, not yet moved 4 pixels; box: a selection box.
    enum Mode { none, pressed, moving, resizing, rotating, box };
    // Handle 9 turns the selection; 0-7 resize it, clockwise from the top left.
    static constexpr int rotationHandle = 9;

    explicit ObjectEditor(DocumentView& view);

    bool mousePress(QMouseEvent* event, QPoint pos) override;
    bool mouseMove(QMouseEvent* event, QPoint pos) override;
    bool mouseRelease(QMouseEvent* event, QPoint pos) override;
    bool keyPress(QKeyEvent* event) override;

    // The index in objectsOn(page) of the topmost item under a viewport
    // position, and its page; -1 for none.
    int itemAt(QPoint pos, int* page) const;
    // The selection's handle under a viewport position (9, then 0-7); -1 for none.
    int handleAt(QPoint pos) const;
    // Whether a viewport position lies inside the box around the selection
    // (the dashed one of a selection of several items).
    bool selectionBoxContains(QPoint pos) const;
    // Handle 0-7, 8 (centre) or 9 of the selection bounds, in viewport pixels.
    QPointF handlePos(int handle) const;
    // Ends any drag without a signal.
    void reset();
    Mode mode() const { return m_mode; }
    int handle() const { return m_handle; }
    const QTransform& liveTransform() const { return m_live; }
    // The items' outlines, the selection, its handles and the drag preview,
    // with the editObjects tool, in content pixels.
    void paint(QPainter& painter) const;

    // The transform a drag reaches with the pointer at page point p: a move,
    // a turn about the bounds' centre (15-degree steps with Shift) or a resize
    // by a handle (proportional with Shift), all in page points.
    static QTransform dragTransform(Mode mode, int handle, const QRectF& bounds, QPointF pressPoint, QPointF p,
                                    bool shift);

private:
    bool boxRelease(QMouseEvent* event, QPoint pos);
    void hover(QPoint pos);
    void startDrag(QPoint pos);
    void paintItems(QPainter& painter) const;
    void paintDrag(QPainter& painter) const;
    void paintSelection(QPainter& painter) const;

    DocumentView& m_view;
    Mode m_mode = none;
    int m_handle = 0;
    QPoint m_pressPos;
    QPoint m_boxCorner;
    int m_boxPage = -1;
    QPointF m_pressPoint;
    QRectF m_startBounds;
    QTransform m_live;
};

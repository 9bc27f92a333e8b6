#pragma once

#include "DocumentView.h"
#include "InPageEditor.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

class QPainter;

// The page view's prepare-form mode: every widget of the visible pages shows
// as a labelled box that can be selected (click, Ctrl+click, rubber band,
// Ctrl+A), moved by the pointer or the arrow keys, resized by eight handles,
// deleted and opened in the properties dialog. It changes nothing itself: the
// view's prepare signals carry what the user asked for.
//
// The widgets come from the view's field cache and the selection lives on the
// view (fieldSelection); the gesture in progress lives here. GUI thread only.
class PrepareOverlay : public InPageEditor
{
public:
    // The gesture in progress.
    enum Drag { idle, pressed, moving, resizing, band };

    explicit PrepareOverlay(DocumentView& view);

    bool isActive() const override;
    bool mousePress(QMouseEvent* event, QPoint pos) override;
    bool mouseMove(QMouseEvent* event, QPoint pos) override;
    bool mouseRelease(QMouseEvent* event, QPoint pos) override;
    bool mouseDoubleClick(QMouseEvent* event, QPoint pos) override;
    bool keyPress(QKeyEvent* event) override;

    // The topmost widget whose rectangle, grown by 2 points, holds the
    // position; hidden and read-only ones count too.
    bool preparedFieldAt(QPoint viewportPos, int* page, int* index);
    // The handle (0-7, clockwise from the top left) of the one selected
    // widget within 6 pixels across and down; -1 for none.
    int fieldHandleAt(QPoint viewportPos);
    // The widget's rectangle as shown now: moved or resized while a gesture
    // runs; empty when the widget is not cached.
    QRectF liveFieldRect(int page, int index);
    void paintPrepareOverlay(QPainter& painter);
    // Forgets the gesture in progress.
    void reset() { fieldDrag = idle; }

    Drag fieldDrag = idle;
    int fieldHandle = -1;
    QPointF dragOrigin; // page points of the gesture's page
    QPointF dragDelta;  // page points
    QRectF liveRect;    // page points, while resizing
    QPoint pressPos;    // viewport pixels
    QPoint bandEnd;     // viewport pixels

private:
    std::optional<QRectF> cachedRect(int page, int index);
    // The selected widgets still cached, each moved by offset.
    QList<DocumentView::FieldPlace> movedSelection(QPointF offset);
    void setSelection(QList<std::pair<int, int>> widgets);
    void bandRelease(QMouseEvent* event, QPoint pos);
    void resizeTo(QPointF point);

    DocumentView& m_view;
};

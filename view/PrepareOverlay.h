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
// The widgets come from the view's field cache; the selection and the gesture
// in progress live here. GUI thread only.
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

    // Replaces the selection with the widgets now at those (page, index)
    // places, held by their keys (a place with no widget is left out); the
    // view's fieldSelectionChanged always.
    void selectFields(QList<std::pair<int, int>> widgets);
    // The selected widgets as (page, index) where they stand now, in
    // selection order; a widget that went is not among them.
    QList<std::pair<int, int>> selectedFields();
    bool hasSelection() const { return !m_selection.isEmpty(); }
    // Empties the selection without a signal.
    void clearSelection() { m_selection.clear(); }
    // Deselects the widgets of pages that are gone from their page (the
    // view's fieldSelectionChanged when any went).
    void checkSelectedFields(const QList<int>& pages);
    // The key of the page's widget at index; empty for none.
    QString fieldKeyAt(int page, int index);
    // The index of the page's widget with that key; -1 for none.
    int fieldIndexOf(int page, const QString& key);
    // The centre (viewport pixels) of the page's first widget with that
    // index, scrolled into view; (-1, -1) for none.
    QPoint fieldCenterAt(int page, int index);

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
    // (page, widget key), in selection order: a widget keeps its key while
    // other annotations of its page come and go, its index does not.
    QList<std::pair<int, QString>> m_selection;
};

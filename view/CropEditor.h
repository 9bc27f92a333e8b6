#pragma once

#include "InPageEditor.h"

#include <QPointF>

class DocumentView;
class QPainter;

// The page view's crop area: with the editCrop tool a drag on a page draws a
// crop rectangle, kept on the page, and its release asks for the crop with
// DocumentView::cropRequested when it is at least 4 x 4 points. GUI thread only.
class CropEditor : public InPageEditor
{
public:
    explicit CropEditor(DocumentView& view);

    bool mousePress(QMouseEvent* event, QPoint pos) override;
    bool mouseMove(QMouseEvent* event, QPoint pos) override;
    bool mouseRelease(QMouseEvent* event, QPoint pos) override;

    bool isCropping() const { return m_page >= 0; }
    void reset() { m_page = -1; }
    // The page outside the rectangle darkened and the rectangle outlined, in
    // content pixels.
    void paint(QPainter& painter) const;

private:
    void follow(QPoint pos);

    DocumentView& m_view;
    int m_page = -1;
    QPointF m_start;
    QPointF m_current;
};

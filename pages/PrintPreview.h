#pragma once

#include <QMarginsF>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QPainter;

// One sheet of paper as it will print: the paper, scaled to fit the widget
// and centred on the canvas, with a shadow; the drawer paints the sheet's
// pages into the printable rectangle.
class PrintPreview : public QWidget
{
    Q_OBJECT

public:
    // painter, the sheet rectangle and the printable rectangle, in pixels.
    using Drawer = std::function<void(QPainter&, const QRectF&, const QRectF&)>;

    explicit PrintPreview(QWidget* parent = nullptr);
    ~PrintPreview() override;

    Drawer drawer;
    QSizeF paperSize{612, 792};              // points
    const QMarginsF margins{18, 18, 18, 18}; // points

    // Where the sheet and its printable area lie in the widget now.
    QRectF sheetRect() const;
    QRectF printableRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QWidget>

// A pad to sign on with the mouse, a pen or a finger. Each press starts a
// stroke; moves with the left button held extend it; a stroke of one point is
// a dot. render makes the strokes into a picture for a saved signature.
class InkPad : public QWidget
{
public:
    explicit InkPad(QWidget* parent = nullptr);

    // The strokes drawn, in widget pixels.
    QList<QPolygonF> strokes;

    // The strokes in black at four times their size on transparency, within
    // their bounds grown by 4 on each side; null without strokes.
    QImage render() const;
    void clear();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

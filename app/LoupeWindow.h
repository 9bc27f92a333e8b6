#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class PdfEngine;
class QLabel;
class QSlider;

// The magnifier: a small tool window that shows the region of one page around
// a point picked with the loupe tool, at 100 to 3200 %.
//
// It asks the engine for exactly the pixels it shows, at the screen's device
// pixel ratio, as an asynchronous region request, and reports the part of the
// page it shows (areaChanged, in view points of the displayed page: origin
// top left, y down) so that the view can outline it. Only the answer to its
// last request, for its current document and page, is shown. Closing it drops
// its queued requests and unties it from the page; it is only hidden, and
// tied again by the next setTarget.
//
// GUI thread only; the engine must outlive the window.
class LoupeWindow : public QWidget
{
    Q_OBJECT

public:
    LoupeWindow(PdfEngine* engine, QWidget* parent);

    // Ties the loupe to a page: pageSize is the page's size in view points as
    // displayed (after rotation, quarter turns), center the point to show.
    void setTarget(int docId, int page, const QSizeF& pageSize, int rotation, const QPointF& center);
    // Shows the percentage; while tied and visible, works out the area shown
    // and asks for its picture.
    void refresh();
    void onRegion(int docId, int page, quintptr owner, qulonglong ticket, QImage image);

    int page() const { return m_page; }
    QPointF center() const { return m_center; }
    quint64 ticket() const { return m_ticket; }
    QLabel* pictureLabel() const { return m_picture; }
    QSlider* slider() const { return m_slider; }

    // The magnification is kept within these percentages.
    static constexpr int minPercent = 100;
    static constexpr int maxPercent = 3200;

signals:
    void areaChanged(int page, QRectF area);
    void closed();

protected:
    // "+" or "=" magnify by 1.25, "-" reduce by it, Escape closes.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PdfEngine* m_engine;
    QLabel* m_picture;
    QSlider* m_slider;
    QLabel* m_percent;
    int m_docId = 0;
    int m_page = -1;
    QSizeF m_pageSize;
    int m_rotation = 0;
    QPointF m_center;
    quint64 m_ticket = 0;
};

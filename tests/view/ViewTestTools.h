#pragma once

#include "DocumentView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSize>

#include <memory>

// Pages of a document the engine does not have open: the view lays them out
// and asks for them, and only searches ever answer (with nothing).
inline DocInfo viewTestPages(int count)
{
    DocInfo doc;
    doc.docId = 999;
    doc.pageSizes = QList<QSizeF>(count, QSizeF(612, 792));
    return doc;
}

// A shown view at one point a pixel (zoom 0.75) without scroll bars, so that
// page points and viewport pixels differ by whole pixels.
inline std::unique_ptr<DocumentView> viewAtPointScale(PdfEngine* engine, const DocInfo& doc,
                                                      QSize size = {700, 900})
{
    auto view = std::make_unique<DocumentView>(engine, doc);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(size);
    view->setZoom(0.75);
    view->show();
    return view;
}

// A page's text: one character per code, each box 6 x 12 points, side by side
// on a line from (left, top); a line feed starts the next line 14 points lower
// at the same left, and gets an empty box like a generated character.
inline PageTextPtr viewTestText(const QString& text, QPointF origin = {72, 72})
{
    auto page = std::make_shared<PageText>();
    QPointF at = origin;
    for (const uint code : text.toUcs4()) {
        page->codes.append(code);
        if (code == '\n') {
            page->boxes.append(QRectF());
            at = QPointF(origin.x(), at.y() + 14);
            continue;
        }
        page->boxes.append(QRectF(at, QSizeF(6, 12)));
        at.rx() += 6;
    }
    return page;
}

// The viewport position of a page point.
inline QPoint viewTestPos(const DocumentView& view, int page, QPointF point)
{
    return DocumentView::roundedPos(view.pageTransform(page).map(point) + view.contentOrigin());
}

// One mouse event of the left button delivered to the view's viewport, as the
// window system would: buttons held after the event.
inline void viewTestMouse(DocumentView& view, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = view.viewport();
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons, modifiers,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &event);
}

// A left-button drag from one viewport position to another: press, a move at
// every step of the way (at least the end), release.
inline void viewTestDrag(DocumentView& view, QPoint from, QPoint to, int steps = 1,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    viewTestMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    for (int k = 1; k <= steps; ++k) {
        viewTestMouse(view, QEvent::MouseMove, from + (to - from) * k / steps, Qt::LeftButton, modifiers);
    }
    viewTestMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

inline void viewTestClick(DocumentView& view, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    viewTestMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    viewTestMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
}

// A double-click as the window system sends it: press, release, double-click, release.
inline void viewTestDoubleClick(DocumentView& view, QPoint at)
{
    viewTestClick(view, at);
    viewTestMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    viewTestMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

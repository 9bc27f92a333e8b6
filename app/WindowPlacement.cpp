#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

namespace {

// Where a span of `length` starts on an area's span from `start` of
// `room`: centred when it fits, else at the start.
int placedStart(int length, int start, int room)
{
    return length <= room ? start + (room - length) / 2 : start;
}

} // namespace

QRect firstFrame(QSize wanted, QSize minimum, const QRect& available)
{
    if (available.isEmpty()) {
        return {available.topLeft(), wanted};
    }
    const QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    return {placedStart(size.width(), available.x(), available.width()),
            placedStart(size.height(), available.y(), available.height()), size.width(), size.height()};
}

void fitToScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect frame = firstFrame(window.size(), window.minimumSizeHint(), screen->availableGeometry());
    window.resize(frame.size());
    window.move(frame.topLeft());
}

} // namespace WindowPlacement

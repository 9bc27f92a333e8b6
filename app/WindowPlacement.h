#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where the main window first appears on the desktop.
namespace WindowPlacement {

// The window's first frame on a screen whose free area (without panels and
// docks) is `available`: the size the window asks for, made smaller where it
// would not fit but never under `minimum`, and centred on that area. A
// window larger than the screen would leave its right-hand tools and edge
// beyond reach with no window manager to move it; one that can't be made
// small enough starts at the area's top left, where its title and first
// tools are. An empty area (no screen known) keeps the wanted size at the
// area's origin.
QRect firstFrame(QSize wanted, QSize minimum, const QRect& available);

// Gives `window` its first frame on the screen it is to be shown on.
void fitToScreen(QWidget& window);

} // namespace WindowPlacement

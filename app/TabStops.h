#pragma once

#include <QList>

class QWidget;

// The keyboard's way through a window: every control that Tab can reach, in
// reading order, and Return or Enter on a tool button Tab went to.
//
// Reading order: siblings are put in rows from the top (a sibling whose middle
// lies above the bottom of the row so far joins that row), each row from left
// to right, and each sibling's own controls come before the next sibling's.
// A tool bar's controls are its buttons and widgets in the bar's order, then
// the button that shows what does not fit the bar; its
// buttons count although a bar makes them refuse Tab of their own accord, so
// that tool bars and rails are reachable. Elsewhere a control is a visible,
// enabled widget that accepts Tab focus and hands it to no proxy; a control's
// own children (a combo box's line, a page's in-place editors) are its
// business.
//
// GUI thread only.
namespace TabStops {

// The controls below root in reading order.
QList<QWidget*> inReadingOrder(QWidget* root);

// Moves the focus to the control after (next) or before the one that holds it,
// wrapping at the ends. From a widget that is no control (one being hidden),
// to the control that follows it in the toolkit's focus chain; without a focus
// in root, to the first or the last.
// A tool button reached so answers Return and Enter as well as Space: it opens
// its menu when it has one that opens at once, else it is pressed. False when
// root holds no control.
bool moveFocus(QWidget* root, bool next);

} // namespace TabStops

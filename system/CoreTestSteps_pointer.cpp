// CoreTestSteps: the pointer and the keys.
#include "CoreTestSteps.h"

#include "DocumentView.h"
#include "MainWindow.h"
#include "StepArguments.h"
#include "StepSentences.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

// Plays pointer and keyboard input into the window as a script spells it out. The pointer steps
// turn their text into points and pass a press, moves and a release to sendMouse(), whose last
// argument is the buttons held after the event: left for a press or move, none for a release. A
// press that sendMouse() refuses is reported as a missing document. Click and double click share
// pressAtStepPoint(), which leaves the button down for its caller to release. Keys go to a
// matching window action first, and otherwise to a widget as plain key events.
bool CoreTestSteps::coreWait(const QString& milliseconds)
{
    // Text that isn't a whole number counts as 0 milliseconds.
    waitEvents(milliseconds.trimmed().toInt());
    return true;
}

bool CoreTestSteps::coreDrag(const QString& points)
{
    MainWindow& w = window();
    QList<int> n;
    if (const QString refusal = StepArguments::wholeListRefusal(points, 4, QStringLiteral("x1,y1,x2,y2"), &n);
        !refusal.isEmpty()) {
        return w.failStep(refusal);
    }
    const QPoint from(n[0], n[1]);
    const QPoint to(n[2], n[3]);
    if (!w.sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton)) {
        return w.failStep(StepSentences::noDocument());
    }
    // Seven moves at eighths of the way: from x 0 to 100 they fall on 12, 25, 37, 50, 62, 75 and
    // 87. The move after the loop then lands exactly on the end point.
    for (int k = 1; k <= 7; ++k) {
        // Integer steps, truncated towards zero.
        const QPoint at(from.x() + (to.x() - from.x()) * k / 8, from.y() + (to.y() - from.y()) * k / 8);
        w.sendMouse(QEvent::MouseMove, at, Qt::LeftButton);
    }
    w.sendMouse(QEvent::MouseMove, to, Qt::LeftButton);
    return w.sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

bool CoreTestSteps::coreDoubleClick(const QString& point)
{
    QPoint at;
    if (!pressAtStepPoint(point, &at)) {
        return false;
    }
    MainWindow& w = window();
    w.sendMouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    // In Qt the double-click event stands in for the second press, so a full press and release
    // have to come before it.
    return w.sendMouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
}

bool CoreTestSteps::coreHandle(const QString& move)
{
    MainWindow& w = window();
    const QList<int> n = MainWindow::parseIntList(move);
    DocumentView* view = w.currentView();
    // The count is checked before n is indexed below.
    if (n.size() != 3) {
        return w.failStep(StepSentences::numbers(3, QStringLiteral("handle,dx,dy"), n.size()));
    }
    if (!view) {
        return w.failStep(StepSentences::noDocument());
    }
    // Nothing is sent without a selected annotation.
    const QPoint from = view->selectedHandlePos(n[0]);
    // A negative coordinate means that there is no such handle to take hold of.
    if (from.x() < 0 || from.y() < 0) {
        return w.failStep(QStringLiteral("No comment with a handle %1 is selected.").arg(n[0]));
    }
    const QPoint to = from + QPoint(n[1], n[2]);
    w.sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int k = 1; k <= 8; ++k) {
        // 0.125 is exact in floating point, so the eighth step covers the whole of to - from and
        // no extra move is needed before the release.
        const QPointF travel = QPointF(to - from) * (k * 0.125);
        w.sendMouse(QEvent::MouseMove, from + DocumentView::roundedPos(travel), Qt::LeftButton);
    }
    return w.sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Reads "x,y" and presses the left button there. Failures are reported here, so a caller just
// returns false; on success it owes the release at the same point.
bool CoreTestSteps::pressAtStepPoint(const QString& point, QPoint* at)
{
    MainWindow& w = window();
    QList<int> n;
    if (const QString refusal = StepArguments::wholeListRefusal(point, 2, QStringLiteral("x,y"), &n);
        !refusal.isEmpty()) {
        return w.failStep(refusal);
    }
    *at = QPoint(n[0], n[1]);
    if (!w.sendMouse(QEvent::MouseButtonPress, *at, Qt::LeftButton)) {
        return w.failStep(StepSentences::noDocument());
    }
    return true;
}

bool CoreTestSteps::coreClick(const QString& point)
{
    QPoint at;
    if (!pressAtStepPoint(point, &at)) {
        return false;
    }
    return window().sendMouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
}

bool CoreTestSteps::coreStroke(const QString& points)
{
    MainWindow& w = window();
    // Empty parts are dropped, so a trailing ';' does no harm and doesn't count as a point.
    const QStringList parts = points.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return w.failStep(QStringLiteral("A stroke takes at least 2 points (x,y;x,y), not %1.").arg(parts.size()));
    }
    QPoint last;
    for (int i = 0; i < parts.size(); ++i) {
        const QList<int> n = MainWindow::parseIntList(parts.at(i));
        if (n.size() != 2) {
            return w.failStep(QStringLiteral("Point %1 of the stroke takes 2 numbers (x,y), not %2.")
                                  .arg(i + 1)
                                  .arg(n.size()));
        }
        // Kept outside the loop because the release goes to the last point. "10,10;20,15;30,10"
        // gives a press, two moves and a release at 30,10.
        last = QPoint(n[0], n[1]);
        if (i == 0) {
            if (!w.sendMouse(QEvent::MouseButtonPress, last, Qt::LeftButton)) {
                return w.failStep(StepSentences::noDocument());
            }
        } else {
            w.sendMouse(QEvent::MouseMove, last, Qt::LeftButton);
        }
    }
    w.sendMouse(QEvent::MouseButtonRelease, last, Qt::NoButton);
    return true;
}

bool CoreTestSteps::coreKey(const QString& keys)
{
    MainWindow& w = window();
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::NativeText);
    if (sequence.isEmpty()) {
        return w.failStep(QStringLiteral("\u201C%1\u201D isn't a key sequence.").arg(keys));
    }
    const QList<QAction*> windowActions = w.actions();
    for (QAction* a : windowActions) {
        // A key event sent straight to a widget doesn't set off an action's shortcut, so the
        // action is run directly. The whole sequence has to match, and a disabled action is passed
        // over.
        if (a->isEnabled() && a->shortcuts().contains(sequence)) {
            return w.stepOutcome(w.runAction(a));
        }
    }
    // The widget with the focus gets the key; the document view stands in when there is none.
    QWidget* target = w.focusWidget();
    if (!target) {
        target = w.currentView();
    }
    if (!target) {
        return w.failStep(QStringLiteral("No action has the shortcut %1, and nothing has the keyboard focus.")
                              .arg(sequence.toString(QKeySequence::NativeText)));
    }
    // Index 0 is valid because an empty sequence was refused above.
    const QKeyCombination combination = sequence[0];
    // The event carries the key and its modifiers but no text, so a widget that inserts the
    // event's text gets nothing to insert.
    QKeyEvent press(QEvent::KeyPress, int(combination.key()), combination.keyboardModifiers(), QString(), false, 1);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, int(combination.key()), combination.keyboardModifiers(), QString(), false,
                      1);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

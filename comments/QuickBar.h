#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>

class QLabel;

// The small floating bar of quick text marks over a fresh text selection:
// highlight, underline, strike out, replace, highlight with a note, copy. It
// only says which button was pressed (chosen) and hides; the main window
// acts on the selection. Its grip drags it within its parent. GUI thread.
class QuickBar : public QFrame
{
    Q_OBJECT

public:
    // Built hidden, at its preferred size.
    explicit QuickBar(QWidget* parent);

    // Places the bar centred 14 pixels above point (its parent's
    // coordinates), or 18 below when above would leave less than 4 pixels at
    // the top, kept 4 pixels inside the parent; then shows and raises it.
    void showAt(QPoint point);
    // Where showAt puts a bar of size barSize in a parent of size parentSize.
    static QPoint placement(QSize barSize, QSize parentSize, QPoint point);

signals:
    // "highlight", "underline", "strikeout", "replace", "note" or "copy".
    void chosen(QString action);

protected:
    // The grip's pointer events drag the bar.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* grip = nullptr;
    QPoint dragOffset;
    bool dragging = false;
};

#pragma once

#include <QObject>

class QPlainTextEdit;

// Makes Tab and Shift+Tab leave a multi-line text box of a dialog, as they
// leave every other control, so that a keyboard user is never held in it;
// Ctrl+Tab puts a tab character into the text instead.
//
// GUI thread only.
class TextBoxTabs : public QObject
{
    Q_OBJECT

public:
    // Sets box up so; the filter is a child of box and goes with it.
    static void install(QPlainTextEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TextBoxTabs(QPlainTextEdit* box);
};

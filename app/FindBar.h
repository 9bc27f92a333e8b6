#pragma once

#include <QFrame>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QTimer;

// The small floating bar in which the user types the text to find.
//
// It owns no search: typing becomes a debounced searchChanged (250 ms after
// the last key), Enter and Shift+Enter become next and previous (a pending
// search is sent first), Escape and the close button become closed. The three
// find options are the window's actions, offered in the bar's menu; toggling
// match case or whole words searches again at once, highlight-all is the
// window's alone. The bar shows the state of the search that the window feeds
// back through setStatus. It never hides itself: the receiver of closed does.
//
// GUI thread only.
class FindBar : public QFrame
{
    Q_OBJECT

public:
    FindBar(QAction* matchCase, QAction* wholeWords, QAction* highlightAll, QWidget* parent);

    // Shown, raised above its siblings, the field focused with its whole
    // text selected.
    void activate();
    // Stops a pending search and sends searchChanged with the field's text,
    // even when nothing was pending.
    void searchNow();
    // Puts text into the field without starting a debounced search; an empty
    // text on a non-empty field sends searchChanged("") at once.
    void setQuery(const QString& text);
    QString query() const;
    // "Searching…", "No matches", "5 found…", "5 found", "2 of 5+", "2 of 5";
    // nothing while the field is empty.
    void setStatus(int current, int total, bool finished);

    QLineEdit* field() const { return m_field; }
    QLabel* statusLabel() const { return m_status; }
    // Whether a typed search waits for its 250 ms.
    bool isSearchPending() const;

signals:
    // The query to search for now; empty: clear the search.
    void searchChanged(QString query);
    void next();
    void previous();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QLabel* m_status;
    QTimer* m_debounce;
};

#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The note in the window's status bar for documents printed to "Quorvale
// PDF": it names the latest one, counts those waiting with it and offers to
// open them. A printed document never opens, raises or focuses the window by
// itself: the user chooses Open, or Dismiss (the files stay in the Printed
// folder).
class PrintedNote : public QWidget
{
    Q_OBJECT

public:
    struct Printed
    {
        QString path;
        QString title;
    };

    explicit PrintedNote(QWidget* parent = nullptr);

    // One more printed document; the note shows itself.
    void add(const Printed& printed);
    // The documents waiting, oldest first.
    const QList<Printed>& waiting() const { return m_waiting; }
    QString text() const;

    // "Open": the waiting documents are handed over and the note hides.
    void open();
    // "Dismiss": the waiting documents are forgotten and the note hides.
    void dismiss();

signals:
    void openRequested(const QList<PrintedNote::Printed>& printed);

private:
    QLabel* m_text;
    QPushButton* m_open;
    QPushButton* m_dismiss;
    QList<Printed> m_waiting;
};

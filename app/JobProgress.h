#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The status bar's row for a job running beside the window: what it does, a
// bar, and Stop. Stop only asks (stopRequested); the label then says
// "Stopping…" until the job's owner takes the row away. The bar runs without
// an end until the first progress with a total. GUI thread only.
class JobProgress : public QWidget
{
    Q_OBJECT

public:
    // name, when not empty, is the row's object name; its Stop button's is
    // name followed by "Stop".
    JobProgress(const QString& text, const QString& name, QWidget* parent = nullptr);

    // done of total steps, with text (when not empty) in the label; nothing
    // changes in the label once Stop was pressed.
    void setProgress(int done, int total, const QString& text = {});
    bool isStopping() const { return m_stopping; }
    QPushButton* stopButton() const { return m_stop; }

signals:
    void stopRequested();

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_stop = nullptr;
    bool m_stopping = false;
};

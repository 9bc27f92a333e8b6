#pragma once

#include <QWidget>

class BackgroundJob;
class QLabel;
class QStatusBar;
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

    // A row for job, added to bar: Stop stops the job and its progress fills
    // the bar; with label not empty the label then reads "label: n%". The
    // owner removes the row when the job has finished.
    static JobProgress* showFor(BackgroundJob* job, QStatusBar* bar, const QString& text, const QString& name,
                                const QString& label = {});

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

/*
 * Joins a label, a bar and a Stop button in one row and ties it to a job by signals running both
 * ways. A press of Stop leaves as stopRequested and reaches the job's stop(); the job's progress
 * comes back through setProgress. m_stopping is set at the first press and not cleared again,
 * which locks the label while the bar may still move.
 */
#include "JobProgress.h"

#include "BackgroundJob.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

namespace {

constexpr int jobProgressBarWidth = 160;

} // namespace

JobProgress::JobProgress(const QString& text, const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
    , m_bar(new QProgressBar(this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    if (!name.isEmpty()) {
        setObjectName(name);
        m_stop->setObjectName(name + QStringLiteral("Stop"));
    }
    // As wide as its parts: a wide window's spare room in the status bar
    // stays beside the row and never stretches Stop across it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_stop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    m_bar->setRange(0, 0);
    m_bar->setFixedWidth(jobProgressBarWidth);
    row->addWidget(m_label);
    row->addWidget(m_bar);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_stopping) {
            return;
        }
        // Set before the signal goes out, so a slot that asks isStopping() already gets true.
        m_stopping = true;
        m_stop->setEnabled(false);
        m_label->setText(QStringLiteral("Stopping…"));
        emit stopRequested();
    });
}

void JobProgress::setProgress(int done, int total, const QString& text)
{
    if (total > 0) {
        m_bar->setRange(0, total);
        // QProgressBar ignores a value outside its range, so 12 of 10 is clamped and drawn as 10.
        m_bar->setValue(std::clamp(done, 0, total));
    }
    if (!text.isEmpty() && !m_stopping) {
        m_label->setText(text);
    }
}

JobProgress* JobProgress::showFor(BackgroundJob* job, QStatusBar* bar, const QString& text, const QString& name,
                                  const QString& label)
{
    // Made without a parent: the status bar adopts the row when it is added.
    auto* row = new JobProgress(text, name);
    bar->addPermanentWidget(row, 0);
    connect(row, &JobProgress::stopRequested, job, [job] { job->stop(); });
    connect(job, &BackgroundJob::progress, row, [row, label](int done, int total) {
        // The product is taken in 64 bits, as a large done times 100 would overflow an int. 3 of 8
        // gives 37, rounded down; a total of 0 divides by 1 instead.
        row->setProgress(done, total,
                         label.isEmpty() ? QString()
                                         : QStringLiteral("%1: %2%").arg(label).arg(qint64(done) * 100 / std::max(total, 1)));
    });
    return row;
}

// Opening a file PDFium must read end to end to repair: a one-page document
// with one attached file, followed by zeros up to 3 GiB (sparse, so it takes
// no room on the disk; the first argument gives another size in MiB). In the
// main window: the time until its tab is there, until its attached files are
// listed, the window's longest wait meanwhile (a timer posted every 5 ms, as
// a click would be), and how long a second open takes to end after Stop;
// beside "qpdf --show-npages" of the same file.

#include "BenchTools.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int benchTickMs = 5;

// The longest gap between the ticks of a timer of the window thread while
// it lives, in nanoseconds.
class BenchGaps
{
public:
    BenchGaps()
    {
        m_clock.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_tick.start(benchTickMs);
    }
    double longestSeconds() const { return m_longest / 1e9; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

QString benchPaddedFile(const QString& path, qint64 mib)
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    document.attachments = {TestPdf::Attachment{QStringLiteral("notes.txt"), {}, QByteArray("hello")}};
    TestPdf::write(path, TestPdf::build(document));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(mib << 20)) {
        return {};
    }
    return path;
}

// Seconds "qpdf --show-npages" takes on path; its exit code in *exitCode.
double benchQpdfPages(const QString& path, int* exitCode, QByteArray* said)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
    qpdf.waitForFinished(BenchTools::peerWaitMs);
    *exitCode = qpdf.exitCode();
    *said = qpdf.readAllStandardOutput().trimmed();
    return timer.nsecsElapsed() / 1e9;
}

// Opens path to the end: the seconds to its tab and to its listed
// attachments, and the window's longest wait; false when it didn't open.
bool benchOpen(MainWindow& window, const QString& path)
{
    QAction* rail = window.railActions.at(2);
    BenchGaps gaps;
    QElapsedTimer clock;
    clock.start();
    if (!window.openFile(path)) {
        std::fprintf(stderr, "the file did not open\n");
        return false;
    }
    const double tab = clock.nsecsElapsed() / 1e9;
    BenchTools::waitFor([rail] { return rail->text() == QStringLiteral("Attachments (1)"); });
    const double listed = clock.nsecsElapsed() / 1e9;
    std::printf("open to the tab:            %7.3f s\n", tab);
    std::printf("open to the attachments:    %7.3f s\n", listed);
    std::printf("window's longest wait:      %7.3f s\n", gaps.longestSeconds());
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    window.closeTab(tabs->count() - 1);
    return true;
}

// Opens path and presses Stop once the open shows progress: the seconds from
// Stop to the open's end; false when the open wasn't stopped.
bool benchStop(MainWindow& window, const QString& path)
{
    QElapsedTimer sinceStop;
    QTimer watch;
    watch.setInterval(benchTickMs);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* row = window.findChild<JobProgress*>(QStringLiteral("openProgress"));
        auto* bar = row && !row->isHidden() ? row->findChild<QProgressBar*>() : nullptr;
        if (sinceStop.isValid() || !bar || bar->value() <= 0) {
            return;
        }
        sinceStop.start();
        row->stopButton()->click();
    });
    watch.start();
    BenchGaps gaps;
    const bool opened = window.openFile(path);
    const double afterStop = sinceStop.isValid() ? sinceStop.nsecsElapsed() / 1e9 : -1;
    std::printf("Stop to the open's end:     %7.3f s (window's longest wait %.3f s)%s\n", afterStop,
                gaps.longestSeconds(), opened || afterStop < 0 ? " NOT STOPPED" : "");
    return !opened && afterStop >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    // The window as a user has it: nothing of a scripted run waits.
    App::setTestMode(false);
    bool sized = false;
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong(&sized) : 3072;
    const QString path = benchPaddedFile(dir.filePath(QStringLiteral("padded.pdf")), argc > 1 && !sized ? 0 : mib);
    if (path.isEmpty() || mib <= 0) {
        std::fprintf(stderr, "the padded file could not be made\n");
        return 1;
    }
    std::printf("padded file: %lld MiB\n", static_cast<long long>(mib));
    MainWindow window;
    window.resize(1200, 900);
    window.show();
    window.openProgressDelayMs = 0;
    const bool ok = benchOpen(window, path) && benchStop(window, path);
    int exitCode = 0;
    QByteArray said;
    const double qpdf = benchQpdfPages(path, &exitCode, &said);
    std::printf("qpdf --show-npages:         %7.3f s (exit %d, says %s)\n", qpdf, exitCode, said.constData());
    return ok ? 0 : 1;
}

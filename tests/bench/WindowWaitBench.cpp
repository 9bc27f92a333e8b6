// How long the window stops answering on a large document: the longest time
// the window thread takes to handle a timer posted to it every 5 ms while a
// sticky note is added and while the document is saved, on a 40-page
// document whose pages each draw a 3 MB picture stored without compression
// (120 MB) and on a one-page document, beside the qpdf program rewriting the
// large file. A window that answers stays near the cost of the step on the
// small file; one that waits on the whole document grows with it.

#include "BenchPaintWatch.h"
#include "BenchTools.h"
#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int benchLargePages = 40;
constexpr qint64 benchPictureBytes = 3 * 1024 * 1024;
constexpr int benchTickMs = 5;

// The longest gap between the ticks of a timer while step runs (posted to
// the window thread, as a click would be) and a moment after, in seconds;
// the step's own time in *taken.
double benchLongestWait(const std::function<bool()>& step, double* taken, bool* ok)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(benchTickMs);
    bool done = false;
    QTimer::singleShot(0, [&] {
        QElapsedTimer own;
        own.start();
        *ok = step();
        *taken = own.nsecsElapsed() / 1e9;
        done = true;
    });
    BenchTools::waitFor([&] { return done; });
    const qint64 end = clock.nsecsElapsed();
    BenchTools::waitFor([&] { return clock.nsecsElapsed() - end > 50'000'000; });
    return longest / 1e9;
}

QByteArray benchLargeDocument()
{
    TestPdf::Document document;
    document.compressStreams = false;
    document.pages = TestPdf::noisePages(benchLargePages, benchPictureBytes);
    return TestPdf::build(document);
}

// Adds a note and saves the document at path in window, printing the longest
// waits; false when a step failed.
bool benchDocument(MainWindow& window, const QString& path, const char* kind)
{
    if (!window.openFile(path)) {
        std::fprintf(stderr, "%s did not open\n", qPrintable(path));
        return false;
    }
    DocumentTab* tab = window.currentTab();
    // The first page shown, as a user sees it before adding a note.
    BenchPaintWatch shown(*window.currentView());
    BenchTools::waitFor([&shown] { return shown.painted; });
    bool ok = false;
    double taken = 0;
    const double note = benchLongestWait(
        [&] {
            CapturedOutput notes(stdout);
            window.nextText = QStringLiteral("hello");
            window.placePointMark(DocumentView::note, 0, QPointF(300, 300), 12);
            return tab->isModified();
        },
        &taken, &ok);
    std::printf("%-12s sticky note: longest wait %6.3f s (step %6.3f s)%s\n", kind, note, taken,
                ok ? "" : " FAILED");
    if (!ok) {
        return false;
    }
    const double save = benchLongestWait(
        [&] {
            CapturedOutput notes(stdout);
            return window.saveTab(tab, false);
        },
        &taken, &ok);
    std::printf("%-12s save:        longest wait %6.3f s (step %6.3f s)%s\n", kind, save, taken, ok ? "" : " FAILED");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    MainWindow window;
    window.resize(1200, 900);
    window.show();

    const QString large = TestPdf::write(dir.filePath(QStringLiteral("large.pdf")), benchLargeDocument());
    const QString small = TestPdf::write(dir.filePath(QStringLiteral("small.pdf")), TestPdf::pages(1));
    std::printf("large: %d pages, %.1f MB\n", benchLargePages, QFileInfo(large).size() / 1e6);
    int exitCode = 0;
    const double qpdfMs = BenchTools::qpdfRewriteMs(large, dir.filePath(QStringLiteral("qpdf.pdf")), &exitCode);
    const bool ok = benchDocument(window, small, "small") && benchDocument(window, large, "large");
    std::printf("qpdf program, rewrite of the large file: %.3f s (exit %d)\n", qpdfMs / 1e3, exitCode);
    return ok ? 0 : 1;
}

// A long document in the main window: a generated 50,000-page document (each
// page its own content stream with one line of Helvetica) opened as Open does,
// in an off-screen window of 1600 × 1000 with the Pages panel shown. Each run
// is a process of its own, started in turn with the program's render test of
// the same file ("--render-test FILE out.ppm"), so that every peak is that
// run's alone. Figures are medians of the runs:
// - the window: from the open to the first page painted from its picture, and
//   from the process's start to the same; the peak resident memory after the
//   open, after going to the last page (the view and the Pages panel showing
//   their pictures) and after one Apply of Preferences that switches the
//   theme, and the time the Apply took;
// - the render test: its whole time and peak resident memory.
// The window run reads its own peaks; the render test's is the kernel's
// account of the process.
//
//   bench_long_document [program [folder]]
// The first argument names another build of the program for the render test,
// the second a folder to keep the generated document in (one already there is
// used again).

#include "BuildTree.h"
#include "BenchChild.h"
#include "BenchLists.h"
#include "BenchPaintWatch.h"
#include "BenchTools.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PeakMemory.h"
#include "Prefs.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "ThumbnailPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int benchPages = 50000;
constexpr int benchRuns = 5;
const char benchWindowMode[] = "--window";
const char benchGenerateMode[] = "--generate";

// The figures one window run writes, in this order.
enum BenchFigure {
    openToPage,
    startToPage,
    peakAfterOpen,
    peakAfterLast,
    applyTime,
    peakAfterApply,
    figureCount
};

// The window run, in a process of its own: opens path, goes to the last page
// and applies preferences, and writes its figures to out. startedNs is when
// the parent started this process.
int benchWindow(int argc, char** argv)
{
    const QString path = QFile::decodeName(argv[2]);
    const QString out = QFile::decodeName(argv[3]);
    const qint64 startedNs = QByteArray(argv[4]).toLongLong();
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    double figures[figureCount] = {};

    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    window.showPanel(0);
    QSet<int> thumbnails;
    BenchTools::trackRendered(*window.findChild<PdfEngine*>(), window.thumbnailPanel, thumbnails);

    QElapsedTimer clock;
    clock.start();
    if (!window.openFile(path)) {
        return 1;
    }
    DocumentView* view = window.currentView();
    BenchPaintWatch watch(*view);
    BenchTools::waitFor([&] { return watch.painted; });
    figures[openToPage] = clock.nsecsElapsed() / 1e6;
    figures[startToPage] = (BenchChild::nowNs() - startedNs) / 1e6;
    figures[peakAfterOpen] = double(PeakMemory::peakKiB());

    watch.painted = false;
    view->goToPage(view->pageCount() - 1);
    // A paint even where nothing moved (a document of one page).
    view->viewport()->update();
    BenchTools::waitFor([&] {
        return watch.painted && window.thumbnailPanel->currentIndex().row() == view->pageCount() - 1 &&
               BenchTools::shownItemsArrived(*window.thumbnailPanel, thumbnails);
    });
    figures[peakAfterLast] = double(PeakMemory::peakKiB());

    Prefs::setValue(Prefs::general::theme, QStringLiteral("light"));
    clock.restart();
    window.applyPreferences();
    figures[applyTime] = clock.nsecsElapsed() / 1e6;
    BenchTools::waitFor([&] { return BenchTools::shownItemsArrived(*window.thumbnailPanel, thumbnails); });
    figures[peakAfterApply] = double(PeakMemory::peakKiB());

    QFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    for (double figure : figures) {
        file.write(QByteArray::number(figure, 'f', 3) + '\n');
    }
    return 0;
}

void benchPrint(const char* label, const QList<double>& values, const char* unit)
{
    QList<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-44s %9.1f %s median (min %.1f, max %.1f)\n", label, BenchTools::median(values), unit,
                sorted.first(), sorted.last());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], benchWindowMode) == 0) {
        return benchWindow(argc, argv);
    }
    if (argc == 3 && std::strcmp(argv[1], benchGenerateMode) == 0) {
        TestPdf::write(QFile::decodeName(argv[2]), TestPdf::pages(benchPages));
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString program = BenchTools::argumentOr(BuildTree::program());
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("tmp"));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.filePath("data")));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    const QStringList arguments = QCoreApplication::arguments();
    const QString pdf = QDir(arguments.value(2, dir.path())).filePath(QStringLiteral("long-document.pdf"));
    QElapsedTimer clock;
    clock.start();
    if (!QFileInfo::exists(pdf) &&
        BenchChild::run({QCoreApplication::applicationFilePath(), benchGenerateMode, pdf}).seconds < 0) {
        return 1;
    }
    std::printf("document: %d pages, %.1f MB, ready in %.1f s\n", benchPages, QFileInfo(pdf).size() / 1e6,
                clock.nsecsElapsed() / 1e9);

    std::printf("this process: %.1f MiB resident\n", PeakMemory::residentKiB() / 1024.0);
    QList<double> figures[figureCount];
    QList<double> peerSeconds;
    QList<double> peerPeaks;
    const QString figuresFile = dir.filePath("figures.txt");
    for (int run = 0; run < benchRuns; ++run) {
        const BenchChild::Run peer = BenchChild::run({program, "--render-test", pdf, dir.filePath("page.ppm")});
        QFile::remove(figuresFile);
        const BenchChild::Run ours = BenchChild::run({QCoreApplication::applicationFilePath(), benchWindowMode, pdf,
                                          figuresFile, QString::number(BenchChild::nowNs())});
        const QList<double> values = BenchChild::figures(figuresFile, figureCount);
        if (peer.seconds < 0 || ours.seconds < 0 || values.isEmpty()) {
            return 1;
        }
        for (int i = 0; i < figureCount; ++i) {
            figures[i].append(values.at(i));
        }
        peerSeconds.append(peer.seconds * 1000);
        peerPeaks.append(peer.peakKiB / 1024.0);
    }
    const auto mib = [](QList<double> kib) {
        for (double& value : kib) {
            value /= 1024;
        }
        return kib;
    };
    std::printf("\nwindow, %d runs:\n", benchRuns);
    benchPrint("open to the first page painted", figures[openToPage], "ms");
    benchPrint("process start to the first page painted", figures[startToPage], "ms");
    benchPrint("peak memory after the open", mib(figures[peakAfterOpen]), "MiB");
    benchPrint("peak memory after the last page", mib(figures[peakAfterLast]), "MiB");
    benchPrint("Apply of Preferences (theme)", figures[applyTime], "ms");
    benchPrint("peak memory after the Apply", mib(figures[peakAfterApply]), "MiB");
    std::printf("render test, %d runs in turn with the window's:\n", benchRuns);
    benchPrint("render test, whole process", peerSeconds, "ms");
    benchPrint("render test, peak memory", peerPeaks, "MiB");
    return 0;
}

// What the main window holds for each page of a document beyond what it
// shows: the same off-screen window of 1600 × 1000 with the Pages panel
// shown opens generated documents of 1, 2,000, 20,000 and 50,000 pages (one
// line of text a page). Once the first page and the thumbnails in view are
// painted and every page's size is known its resident memory is read, then
// again after going to the last
// page (still one page and the thumbnails around it in view). Each run is a
// process of its own, the page counts in turn, and each figure is the median
// of the runs. Bytes per page are the growth over the one-page document
// divided by the pages added: what grows with the page count while what is
// shown stays the same; the slopes are the same against the document of the
// row before, which leaves out what is fixed (at the last page, its picture
// is held beside the first page's).
//
//   bench_window_memory [folder]
// The folder keeps the generated documents (ones already there are used
// again). The longest document is also opened with bookmarks to its first
// and last pages, whose pages are found as it opens.

#include "BenchChild.h"
#include "BenchLists.h"
#include "BenchPaintWatch.h"
#include "BenchTools.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PeakMemory.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "ThumbnailPanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr int benchRuns = 3;
const QList<int> benchPageCounts{1, 2000, 20000, 50000};
const char benchWindowMode[] = "--window";
const char benchGenerateMode[] = "--generate";
const char benchOutlineMode[] = "--generate-outline";

// The figures one window run writes, in this order (KiB).
enum BenchFigure { residentAfterOpen, residentAtLast, peakAtLast, figureCount };

// Waits until the view has painted its pages from their pictures, knows
// every page's size and the Pages panel shows every thumbnail in view.
void benchSettle(MainWindow& window, DocumentView& view, BenchPaintWatch& watch, const QSet<int>& thumbnails)
{
    BenchTools::waitFor([&] {
        return watch.painted && !view.doc.pageSizesPending &&
               BenchTools::shownItemsArrived(*window.thumbnailPanel, thumbnails);
    });
}

// The window run, in a process of its own: opens path, reads its memory,
// goes to the last page, reads it again, and writes the figures to out.
int benchWindow(int argc, char** argv)
{
    const QString path = QFile::decodeName(argv[2]);
    const QString out = QFile::decodeName(argv[3]);
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    qint64 figures[figureCount] = {};

    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    window.showPanel(0);
    QSet<int> thumbnails;
    BenchTools::trackRendered(*window.findChild<PdfEngine*>(), window.thumbnailPanel, thumbnails);
    if (!window.openFile(path)) {
        return 1;
    }
    DocumentView* view = window.currentView();
    BenchPaintWatch watch(*view);
    benchSettle(window, *view, watch, thumbnails);
    figures[residentAfterOpen] = PeakMemory::statusKiB("VmRSS:");

    watch.painted = false;
    view->goToPage(view->pageCount() - 1);
    // A paint even where nothing moved (a document of one page).
    view->viewport()->update();
    BenchTools::waitFor([&] {
        return watch.painted && window.thumbnailPanel->currentIndex().row() == view->pageCount() - 1 &&
               BenchTools::shownItemsArrived(*window.thumbnailPanel, thumbnails);
    });
    figures[residentAtLast] = PeakMemory::statusKiB("VmRSS:");
    figures[peakAtLast] = PeakMemory::peakKiB();

    QFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    for (qint64 figure : figures) {
        file.write(QByteArray::number(figure) + '\n');
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], benchWindowMode) == 0) {
        return benchWindow(argc, argv);
    }
    if (argc == 4 && std::strcmp(argv[1], benchGenerateMode) == 0) {
        TestPdf::write(QFile::decodeName(argv[3]), TestPdf::pages(QByteArray(argv[2]).toInt()));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], benchOutlineMode) == 0) {
        TestPdf::Document document;
        document.pages.resize(QByteArray(argv[2]).toInt());
        document.outline = {TestPdf::Bookmark{QStringLiteral("First"), 0},
                            TestPdf::Bookmark{QStringLiteral("Last"), int(document.pages.size()) - 1}};
        TestPdf::write(QFile::decodeName(argv[3]), TestPdf::build(document));
        return 0;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("tmp"));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.filePath("data")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QCoreApplication::applicationFilePath();
    const QDir keep(BenchTools::argumentOr(dir.path()));

    QList<QString> documents;
    for (int pages : benchPageCounts) {
        const QString pdf = keep.filePath(QStringLiteral("window-memory-%1.pdf").arg(pages));
        if (!QFileInfo::exists(pdf) && BenchChild::run({self, benchGenerateMode, QString::number(pages), pdf}).seconds < 0) {
            return 1;
        }
        documents.append(pdf);
    }
    // The longest document once more with bookmarks to its first and last
    // pages: the bookmarks' pages are found as the document opens.
    const int outlinePages = benchPageCounts.last();
    const QString outlined = keep.filePath(QStringLiteral("window-memory-%1-outline.pdf").arg(outlinePages));
    if (!QFileInfo::exists(outlined) &&
        BenchChild::run({self, benchOutlineMode, QString::number(outlinePages), outlined}).seconds < 0) {
        return 1;
    }
    documents.append(outlined);

    // figures[count][figure]: the KiB of every run.
    QList<QList<QList<double>>> figures(documents.size(), QList<QList<double>>(figureCount));
    const QString figuresFile = dir.filePath("figures.txt");
    for (int run = 0; run < benchRuns; ++run) {
        for (qsizetype i = 0; i < documents.size(); ++i) {
            QFile::remove(figuresFile);
            const BenchChild::Run window = BenchChild::run({self, benchWindowMode, documents.at(i), figuresFile});
            const QList<double> values = BenchChild::figures(figuresFile, figureCount);
            if (window.seconds < 0 || values.isEmpty()) {
                return 1;
            }
            for (int f = 0; f < figureCount; ++f) {
                figures[i][f].append(values.at(f));
            }
        }
    }

    std::printf("window 1600x1000, Pages panel shown, median of %d runs each\n", benchRuns);
    std::printf("%8s %10s %10s %10s %14s %14s %14s %14s\n", "pages", "open MiB", "last MiB", "peak MiB",
                "B/page open", "B/page last", "slope open", "slope last");
    const double baseOpen = BenchTools::median(figures[0][residentAfterOpen]);
    for (qsizetype i = 0; i < benchPageCounts.size(); ++i) {
        const int pages = benchPageCounts.at(i);
        const double open = BenchTools::median(figures[i][residentAfterOpen]);
        const double last = BenchTools::median(figures[i][residentAtLast]);
        const double peak = BenchTools::median(figures[i][peakAtLast]);
        const auto perPage = [pages](double kib, double base) {
            return pages > 1 ? (kib - base) * 1024 / (pages - 1) : 0.0;
        };
        // Against the row before: the fixed costs (the last page's own
        // picture beside the first's) cancel out.
        const int before = i > 0 ? benchPageCounts.at(i - 1) : pages;
        const auto slope = [&](int figure) {
            return i > 0 ? (BenchTools::median(figures[i][figure]) - BenchTools::median(figures[i - 1][figure])) *
                               1024 / (pages - before)
                         : 0.0;
        };
        std::printf("%8d %10.1f %10.1f %10.1f %14.0f %14.0f %14.0f %14.0f\n", pages, open / 1024, last / 1024,
                    peak / 1024, perPage(open, baseOpen), perPage(last, baseOpen), slope(residentAfterOpen),
                    slope(residentAtLast));
    }
    const qsizetype last = benchPageCounts.size() - 1;
    std::printf("%d pages with bookmarks to the first and last page: open %.1f MiB, last %.1f MiB "
                "(without: %.1f, %.1f)\n",
                outlinePages, BenchTools::median(figures[last + 1][residentAfterOpen]) / 1024,
                BenchTools::median(figures[last + 1][residentAtLast]) / 1024,
                BenchTools::median(figures[last][residentAfterOpen]) / 1024,
                BenchTools::median(figures[last][residentAtLast]) / 1024);
    return 0;
}

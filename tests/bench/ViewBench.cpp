// The page view against a long document: the time from handing a view a
// generated 2,000-page document (setDocInfo) until the first visible page has
// been painted from its picture, and the time to scroll through 200 pages at
// 150 % zoom, one page at a time, each shown with its picture before the next.
// Every page carries 45 lines of text and a coloured bar.

#include "BenchPaintWatch.h"
#include "BenchTools.h"
#include "DocumentView.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 2000;
constexpr int benchScrolledPages = 200;

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    const QString path = TestPdf::write(dir.filePath("bench.pdf"), TestPdf::textPages(benchPages));
    std::printf("generated %d pages in %.2f s\n", benchPages, clock.nsecsElapsed() / 1e9);
    TestEngine engine;
    DocInfo doc = engine.open(path, {});
    if (doc.docId == 0) {
        std::fprintf(stderr, "the generated document did not open\n");
        return 1;
    }

    DocumentView view(&engine, DocInfo{});
    view.resize(1000, 800);
    view.show();
    BenchPaintWatch watch(view);

    clock.restart();
    view.setDocInfo(doc);
    BenchTools::waitFor([&] { return watch.painted; });
    const double firstPage = clock.nsecsElapsed() / 1e6;
    std::printf("setDocInfo to the first visible page painted: %.1f ms (zoom %.0f %%, %d pages)\n", firstPage,
                view.zoom * 100, view.pageCount());

    view.setZoom(1.5);
    watch.painted = false;
    BenchTools::waitFor([&] { return watch.painted; });
    clock.restart();
    for (int page = 1; page <= benchScrolledPages; ++page) {
        watch.painted = false;
        view.goToPage(page);
        BenchTools::waitFor([&] { return watch.painted; });
    }
    const double scrolled = clock.nsecsElapsed() / 1e9;
    std::printf(
        "scroll through %d pages at 150 %% zoom, each painted with its picture: %.2f s, %.1f ms a page\n",
        benchScrolledPages, scrolled, scrolled * 1000 / benchScrolledPages);
    std::printf(
        "picture cache: %lld pages, %lld of %lld KiB\n", qlonglong(view.scheduler().pageImages.size()),
        qlonglong(view.scheduler().pageImages.totalCost()), qlonglong(view.scheduler().pageImages.maxCost()));
    return 0;
}

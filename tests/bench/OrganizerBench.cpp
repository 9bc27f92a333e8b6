// The page organiser on a 2,000-page document: the rebuild of its grid (the
// placeholders of every page, median of five), then a scroll from the first
// row to the last one viewport at a time, each step waiting until every
// thumbnail in view has arrived, and the process's memory. Its peer is
// pdftoppm -scale-to 160 making the same thumbnails, timed beside this
// program as a whole process (a child started from here would count this
// process's memory as its own).
//
//   bench_organizer [document.pdf]
// A path that does not exist yet gets the generated document written there
// (so that whole-process timings can reuse it); without one it lives in a
// temporary folder.

#include "BenchLists.h"
#include "BenchTools.h"
#include "OrganizeGrid.h"
#include "OrganizeView.h"
#include "PdfEngine.h"
#include "PeakMemory.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 2000;
constexpr int benchRebuilds = 5;

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString path = BenchTools::argumentOr(dir.filePath(QStringLiteral("organizer.pdf")));
    if (!QFileInfo::exists(path)) {
        TestPdf::write(path, TestPdf::pages(benchPages));
    }
    PdfEngine engine;
    DocInfo doc = engine.open(path, {});
    if (doc.docId == 0) {
        std::fprintf(stderr, "the document did not open: %s\n", qPrintable(doc.error));
        return 1;
    }

    OrganizeView organizer(&engine);
    organizer.resize(1200, 900);
    organizer.show();
    QSet<int> rendered;
    BenchTools::trackRendered(engine, &organizer, rendered);

    PeakMemory::reset();
    // The grid lays its items out when first asked where one is.
    BenchTools::measure("rebuild and layout, 2,000 pages", benchRebuilds, [&] {
        organizer.setDocInfo(doc);
        const OrganizeGrid* grid = organizer.grid();
        return grid->count() == int(doc.pageSizes.size()) &&
               grid->visualItemRect(grid->item(grid->count() - 1)).isValid();
    });
    std::printf("%-34s %7lld MiB\n", "memory with placeholders", PeakMemory::statusKiB("VmRSS:") / 1024);

    // The last rebuild's thumbnails from the top, then one viewport at a time.
    rendered.clear();
    OrganizeGrid* grid = organizer.grid();
    QScrollBar* bar = grid->verticalScrollBar();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        BenchTools::waitFor([&] { return BenchTools::shownItemsArrived(*grid, rendered); });
        if (bar->value() >= bar->maximum()) {
            break;
        }
        bar->setValue(bar->value() + bar->pageStep());
    }
    const double scrolled = clock.nsecsElapsed() / 1e9;
    std::printf("%-34s %7.3f s (%lld thumbnails)\n", "scroll end to end", scrolled,
                qlonglong(rendered.size()));
    std::printf("%-34s %7lld MiB\n", "peak memory", PeakMemory::statusKiB("VmHWM:") / 1024);

    engine.close(doc.docId);
    return 0;
}

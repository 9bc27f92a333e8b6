// The Pages side panel on a 2,000-page document: setting the document (its
// rows and their layout, median of five), then a
// scroll from the first row to the last one viewport at a time, each step
// waiting until every thumbnail in view has arrived, and the process's
// memory. Its peer is pdftoppm -scale-to 116 making the same thumbnails,
// timed beside this program as a whole process.
//
//   bench_thumbnails [document.pdf]
// A path that does not exist yet gets the generated document written there
// (so that whole-process timings can reuse it); without one it lives in a
// temporary folder.

#include "BenchLists.h"
#include "BenchTools.h"
#include "PdfEngine.h"
#include "PeakMemory.h"
#include "TestPdf.h"
#include "ThumbnailPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 2000;
constexpr int benchSets = 5;

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = BenchTools::argumentOr(dir.filePath(QStringLiteral("thumbnails.pdf")));
    if (!QFileInfo::exists(path)) {
        TestPdf::write(path, TestPdf::pages(benchPages));
    }
    PdfEngine engine;
    DocInfo doc = engine.open(path, {});
    if (doc.docId == 0) {
        std::fprintf(stderr, "the document did not open: %s\n", qPrintable(doc.error));
        return 1;
    }

    ThumbnailPanel panel(&engine);
    panel.resize(220, 900);
    panel.show();
    QSet<int> rendered;
    BenchTools::trackRendered(engine, &panel, rendered);

    PeakMemory::reset();
    // The list lays its items out when first asked where one is.
    BenchTools::measure("set and layout, 2,000 pages", benchSets, [&] {
        panel.setDocInfo(&doc);
        return panel.count() == int(doc.pageSizes.size()) &&
               panel.visualRect(panel.model()->index(panel.count() - 1, 0)).isValid();
    });
    std::printf("%-34s %7lld MiB\n", "memory after the set", PeakMemory::statusKiB("VmRSS:") / 1024);

    // The last set's thumbnails from the top, then one viewport at a time.
    rendered.clear();
    QScrollBar* bar = panel.verticalScrollBar();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        BenchTools::waitFor([&] { return BenchTools::shownItemsArrived(panel, rendered); });
        if (bar->value() >= bar->maximum()) {
            break;
        }
        bar->setValue(bar->value() + bar->pageStep());
    }
    const double scrolled = clock.nsecsElapsed() / 1e9;
    std::printf("%-34s %7.3f s (%lld thumbnails)\n", "scroll end to end", scrolled,
                qlonglong(rendered.size()));
    std::printf("%-34s %7lld MiB\n", "peak memory", PeakMemory::statusKiB("VmHWM:") / 1024);

    panel.setDocInfo(nullptr);
    engine.close(doc.docId);
    return 0;
}

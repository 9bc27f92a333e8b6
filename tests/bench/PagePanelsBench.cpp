// How long the window waits while the page panels handle a long document:
// the Pages side panel and the page organiser, each shown with documents of
// 2,000, 20,000 and 50,000 letter pages. For each step the longest time an
// event posted to the window thread waited (WindowAnswerProbe), the step and
// the layout it leaves queued included: showing the document, selecting a
// page in the middle, scrolling to the end, selecting the last page, and in
// the organiser a drag moving over the grid and the rebuild after an edit
// (the selection kept). Then the same in the main window with a generated
// 50,000-page document: the Pages panel shown as it opens, going to the
// middle and the last page, the organiser opened and a page rotated in it. A
// panel that lays out only what it shows keeps every figure the same at any
// page count.
//
//   bench_page_panels [window]
// With "window", only the main window's part runs.

#include "BenchTools.h"
#include "DocInfo.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "OrganizeGrid.h"
#include "OrganizeView.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "ThumbnailPanel.h"
#include "WindowAnswerProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

const QList<int> benchPageCounts{2000, 20000, 50000};

// A document the engine does not have open: its renders come back as
// failures, so only the panels' own work is timed.
DocInfo benchDoc(int pages)
{
    DocInfo doc;
    doc.docId = 999;
    doc.pageSizes = QList<QSizeF>(pages, QSizeF(612, 792));
    return doc;
}

// The longest wait in milliseconds while step runs and the events it leaves
// queued are handled.
double benchLongestWait(const std::function<void()>& step)
{
    WindowAnswerProbe probe;
    probe.start();
    step();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 150) {
        QCoreApplication::processEvents();
    }
    probe.stop();
    return probe.longestMs();
}

void benchPrint(const char* panel, const char* step, int pages, double ms)
{
    std::printf("%-10s %-34s %6d pages  longest wait %8.1f ms\n", panel, step, pages, ms);
}

void benchThumbnails(PdfEngine& engine, int pages)
{
    const DocInfo doc = benchDoc(pages);
    ThumbnailPanel panel(&engine);
    panel.resize(220, 900);
    panel.show();
    benchPrint("Pages", "shown", pages, benchLongestWait([&] { panel.setDocInfo(&doc); }));
    benchPrint("Pages", "a page in the middle selected", pages,
               benchLongestWait([&] { panel.setCurrentPage(pages / 2); }));
    benchPrint("Pages", "scrolled to the end", pages, benchLongestWait([&] {
                   panel.verticalScrollBar()->setValue(panel.verticalScrollBar()->maximum());
               }));
    benchPrint("Pages", "the first page selected", pages, benchLongestWait([&] { panel.setCurrentPage(0); }));
    panel.setDocInfo(nullptr);
}

void benchOrganizer(PdfEngine& engine, int pages)
{
    const DocInfo doc = benchDoc(pages);
    OrganizeView organizer(&engine);
    organizer.resize(1200, 900);
    organizer.show();
    OrganizeGrid* grid = organizer.grid();
    benchPrint("Organizer", "shown", pages, benchLongestWait([&] { organizer.setDocInfo(doc); }));
    benchPrint("Organizer", "a page in the middle selected", pages,
               benchLongestWait([&] { organizer.selectPages({pages / 2}); }));
    benchPrint("Organizer", "scrolled to the end", pages, benchLongestWait([&] {
                   grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
               }));
    benchPrint("Organizer", "a drag over the grid", pages, benchLongestWait([&] {
                   grid->showDropMarker(grid->viewport()->rect().center());
                   grid->hideDropMarker();
               }));
    benchPrint("Organizer", "rebuilt after an edit", pages, benchLongestWait([&] {
                   const QList<int> kept = organizer.selectedPages();
                   organizer.setDocInfo(doc);
                   organizer.selectPages(kept);
               }));
}

// The window with the Pages panel shown; false when a step failed.
bool benchWindow(int pages)
{
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    const QString path =
        TestPdf::write(dir.filePath(QStringLiteral("pages.pdf")), TestPdf::pages(pages));
    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    window.showPanel(0);
    bool ok = true;
    benchPrint("Window", "opened, Pages shown", pages, benchLongestWait([&] { ok = window.openFile(path); }));
    DocumentView* view = ok ? window.currentView() : nullptr;
    if (!view) {
        return false;
    }
    BenchTools::waitFor([&] { return !view->doc.pageSizesPending; });
    benchPrint("Window", "the middle page", pages, benchLongestWait([&] { view->goToPage(pages / 2); }));
    benchPrint("Window", "the last page", pages, benchLongestWait([&] { view->goToPage(pages - 1); }));
    benchPrint("Window", "organizer opened", pages, benchLongestWait([&] { window.setOrganizeMode(true); }));
    benchPrint("Window", "a page rotated in the organizer", pages,
               benchLongestWait([&] { ok = window.runTestStep(QStringLiteral("pages.rotateCw")); }));
    return ok && window.currentTab()->isOrganizing();
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    if (BenchTools::argumentOr(QString()) != QLatin1String("window")) {
        PdfEngine engine;
        for (int pages : benchPageCounts) {
            benchThumbnails(engine, pages);
        }
        for (int pages : benchPageCounts) {
            benchOrganizer(engine, pages);
        }
    }
    return benchWindow(benchPageCounts.last()) ? 0 : 1;
}

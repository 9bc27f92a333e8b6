// What the comment runner adds to the engine's own work: 500 rectangles on a
// 200-page document, added one command each through the window and undone
// one by one, beside the bare engine calls that add and remove the same
// rectangles. Prints the median of several runs of each.

#include "BenchTools.h"
#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cstdio>

namespace {

constexpr int toolsPages = 200;
constexpr int toolsMarks = 500;
constexpr int toolsRuns = 5;

AnnotSpec toolsRectangle(MainWindow& window, int i)
{
    const QRectF rect(20 + (i % 10) * 50, 40 + (i / 10 % 10) * 60, 40, 30);
    return Marks::rectangle((i * 7) % toolsPages, rect, window.markStyle(DocumentView::rectangle));
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    const QString path = TestPdf::write(dir.filePath("pages.pdf"), TestPdf::pages(toolsPages));
    MainWindow window;
    if (!window.openFile(path)) {
        std::fprintf(stderr, "the generated document did not open\n");
        return 1;
    }
    DocumentTab* tab = window.currentTab();
    PdfEngine* engine = tab->engine;
    const int docId = tab->doc.docId;

    BenchTools::measure("500 commands added and undone", toolsRuns, [&] {
        // The runner's notes would flood the figures.
        CapturedOutput notes(stdout);
        for (int i = 0; i < toolsMarks; ++i) {
            if (!window.addMarks(tab, "comment", {toolsRectangle(window, i)}, QStringLiteral("Add rectangle"))) {
                return false;
            }
        }
        for (int i = 0; i < toolsMarks; ++i) {
            tab->undoStack->undo();
        }
        const bool none = tab->undoStack->index() == 0;
        tab->undoStack->clear();
        return none;
    });
    BenchTools::measure("500 bare engine adds and removals", toolsRuns, [&] {
        QList<AnnotSpec> added;
        for (int i = 0; i < toolsMarks; ++i) {
            AnnotSpec spec = toolsRectangle(window, i);
            const EditResult result = engine->addAnnot(docId, spec);
            if (!result.ok) {
                return false;
            }
            spec.name = result.names.value(0);
            added.append(spec);
        }
        for (auto it = added.crbegin(); it != added.crend(); ++it) {
            if (!engine->removeAnnot(docId, it->page, it->name).ok) {
                return false;
            }
        }
        return true;
    });
    return 0;
}

// The page view's object editor on a busy page: reading the selectable items
// of a page holding 2,000 filled paths and 200 paragraphs (objectsOn, which
// asks the engine for its page objects and text blocks and sorts them), and
// one paint of the viewport with the editObjects tool, which outlines them.

#include "BenchTools.h"
#include "DocumentView.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPaths = 2000;
constexpr int benchParagraphs = 200;
constexpr int benchRuns = 7;

QByteArray benchBusyPage()
{
    TestPdf::Page page;
    page.size = QSizeF(612, 792);
    QByteArray content = "0.2 0.4 0.8 rg\n";
    for (int i = 0; i < benchPaths; ++i) {
        content += QByteArray::number(10 + (i % 50) * 11) + ' ' + QByteArray::number(400 + (i / 50) * 9) +
                   " 8 6 re f\n";
    }
    content += "0 g\n";
    for (int i = 0; i < benchParagraphs; ++i) {
        // Four columns of short paragraphs, far enough apart and in two
        // sizes by turns, so that no two join.
        const int x = 20 + (i % 4) * 145;
        const int y = 385 - (i / 4) * 7;
        const QByteArray size = (i / 4) % 2 ? "3" : "2";
        content += "BT /F1 " + size + " Tf " + QByteArray::number(x) + ' ' + QByteArray::number(y) +
                   " Td (Paragraph " + QByteArray::number(i) + ") Tj ET\n";
    }
    page.content = content;
    return TestPdf::build(QList<TestPdf::Page>{page});
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestEngine engine;
    const DocInfo doc = BenchTools::openGenerated(engine, dir.filePath("busy.pdf"), benchBusyPage());
    if (doc.docId == 0) {
        return 1;
    }
    DocumentView view(&engine, doc);
    view.resize(900, 1100);
    view.show();
    view.setTool(DocumentView::editObjects);

    QList<double> reads;
    int items = 0;
    for (int run = 0; run < benchRuns; ++run) {
        view.pagesChanged({0});
        QElapsedTimer clock;
        clock.start();
        items = int(view.objectsOn(0).size());
        reads.append(clock.nsecsElapsed() / 1e6);
    }
    QList<double> paints;
    for (int run = 0; run < benchRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QPixmap frame = view.viewport()->grab();
        paints.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(reads.begin(), reads.end());
    std::sort(paints.begin(), paints.end());
    std::printf("items on the page: %d\n", items);
    std::printf("objectsOn: median %.1f ms (min %.1f, max %.1f)\n", reads.at(benchRuns / 2), reads.first(),
                reads.last());
    std::printf("paint with editObjects: median %.1f ms (min %.1f, max %.1f)\n", paints.at(benchRuns / 2),
                paints.first(), paints.last());
    return 0;
}

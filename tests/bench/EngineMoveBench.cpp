// Moving a comment inside a generated 500-page document: each move saves the
// document to memory, rewrites it through qpdf and loads it again, in
// milliseconds per move, beside the qpdf program rewriting the same file once.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 500;
constexpr int benchMoves = 20;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path =
        TestPdf::write(dir.filePath(QStringLiteral("long.pdf")), TestPdf::textPages(benchPages));
    std::printf("document: %d pages, %.1f MB\n", benchPages, QFileInfo(path).size() / 1e6);

    QList<double> times;
    {
        PdfEngine engine;
        const int docId = engine.open(path, {}).docId;
        AnnotSpec square;
        square.subtype = 5;
        square.page = benchPages / 2;
        square.rect = QRectF(100, 100, 80, 50);
        square.color = QColor(0, 0, 200);
        const PdfEngine::EditResult added = docId ? engine.addAnnot(docId, square) : PdfEngine::EditResult();
        if (!added.ok) {
            std::fprintf(stderr, "the document did not open or the comment was not added\n");
            return 1;
        }
        QRectF at = square.rect;
        for (int i = 0; i < benchMoves; ++i) {
            const QRectF to = at.translated(i % 2 ? -5 : 5, 3);
            QElapsedTimer timer;
            timer.start();
            const PdfEngine::EditResult moved =
                engine.moveAnnotInPlace(docId, square.page, added.names.first(), at, to);
            times.append(timer.nsecsElapsed() / 1e6);
            if (!moved.ok) {
                std::fprintf(stderr, "move %d failed: %s\n", i, qPrintable(moved.message));
            }
            // Each move keeps a snapshot for its undo; a long run drops them.
            engine.dropSnapshot(docId, moved.undoToken);
            at = to;
        }
    }
    std::printf("%-24s median %8.2f ms, first %8.2f ms, last %8.2f ms (%d moves)\n", "move in place",
                BenchTools::median(times), times.front(), times.back(), benchMoves);

    int qpdfExit = 0;
    const double qpdfMs = BenchTools::qpdfRewriteMs(path, dir.filePath(QStringLiteral("qpdf.pdf")), &qpdfExit);
    std::printf("%-24s %8.2f ms  exit %d\n", "qpdf program, rewrite", qpdfMs, qpdfExit);
    std::printf("\nper move %.2f ms; qpdf rewrite %.2f ms; ratio %.2f\n", BenchTools::median(times), qpdfMs,
                qpdfMs > 0 ? BenchTools::median(times) / qpdfMs : 0.0);
    return 0;
}

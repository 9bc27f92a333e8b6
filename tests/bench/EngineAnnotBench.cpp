// Adding annotations to a generated 500-page document: 100 rectangles drawn
// from paths at alpha 128 (each one also passes the whole document through
// qpdf for its opacity and is loaded again) and 100 at alpha 255 (PDFium
// alone), in milliseconds per addition, beside the qpdf program rewriting the
// same file once.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainterPath>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Prime to the step of 7 in benchRectangle, so the hundred marks of one run land on a hundred
// different pages.
constexpr int benchPages = 500;
constexpr int benchMarks = 100;

// Ten marks to a row, 40 units apart, with integer division picking the row: i = 37 gives column
// 7, row 3, so the rectangle starts at (352, 192), on page 259.
AnnotSpec benchRectangle(int i, int alpha)
{
    const QRectF rect(72 + (i % 10) * 40, 72 + (i / 10) * 40, 30, 30);
    QPainterPath path;
    path.addRect(rect);
    AnnotSpec spec;
    spec.subtype = 5;
    spec.page = (i * 7) % benchPages;
    spec.rect = rect;
    spec.color = QColor(200, 30, 30, alpha);
    // The path's own colours stay opaque; only spec.color carries the alpha being compared.
    spec.paths = {{path, QColor(255, 220, 220), QColor(200, 30, 30), 2}};
    return spec;
}

// Milliseconds of each addition, in order.
QList<double> benchAdd(PdfEngine& engine, int docId, int alpha)
{
    QList<double> times;
    for (int i = 0; i < benchMarks; ++i) {
        QElapsedTimer timer;
        timer.start();
        const PdfEngine::EditResult result = engine.addAnnot(docId, benchRectangle(i, alpha));
        // Taken before the result is checked, so a failed addition still counts and the list has
        // benchMarks entries.
        times.append(timer.nsecsElapsed() / 1e6);
        if (!result.ok) {
            std::fprintf(stderr, "addition %d failed: %s\n", i, qPrintable(result.message));
        }
    }
    return times;
}

// Needs at least one time: the mean divides by the count, and front and back read the ends of the
// list.
void benchReport(const char* label, const QList<double>& times)
{
    double total = 0;
    for (double t : times) {
        total += t;
    }
    std::printf("%-28s median %8.2f ms, mean %8.2f ms, first %8.2f ms, last %8.2f ms\n", label,
                BenchTools::median(times), total / double(times.size()), times.front(), times.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("long.pdf")), TestPdf::textPages(benchPages));
    std::printf("document: %d pages, %.1f MB\n", benchPages, QFileInfo(path).size() / 1e6);

    QList<double> translucent;
    QList<double> opaque;
    {
        // The inner scope destroys the engine before qpdf is timed.
        PdfEngine engine;
        const int docId = engine.open(path, {}).docId;
        if (docId == 0) {
            std::fprintf(stderr, "the document did not open\n");
            return 1;
        }
        // The opaque run goes first; the translucent run then starts with those marks already in
        // the document, on the same pages and places.
        opaque = benchAdd(engine, docId, 255);
        translucent = benchAdd(engine, docId, 128);
    }
    benchReport("rectangle, alpha 255", opaque);
    benchReport("rectangle, alpha 128", translucent);

    int qpdfExit = 0;
    // Reads the generated file from disk, as the additions are not saved back to it here.
    const double qpdfMs = BenchTools::qpdfRewriteMs(path, dir.filePath(QStringLiteral("qpdf.pdf")), &qpdfExit);
    std::printf("%-28s %8.2f ms  exit %d\n", "qpdf program, rewrite", qpdfMs, qpdfExit);
    std::printf("\nper addition: alpha 255 %.2f ms, alpha 128 %.2f ms; qpdf rewrite %.2f ms\n",
                BenchTools::median(opaque), BenchTools::median(translucent), qpdfMs);
    return 0;
}

// Page rendering through the engine against the bare library, in one run:
// every page once as asynchronous render requests answered through the
// engine's signal, once as the plain PDFium calls (load, bitmap, fill,
// render, close) inside one engine job. The ratio is the engine's overhead:
// queueing, the picture it renders into, the form layer and the queued
// answer.
//
//   bench_engine_render             a generated 100-page document at 150 dpi
//   bench_engine_render FILE DPI    every page of FILE at DPI (e.g. 144)
//
// Prints pages per second for both and their ratio, the best of three passes
// each after a warm-up pass.

#include "TestEngine.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <future>

namespace {

constexpr int benchGeneratedPages = 100;
constexpr double benchGeneratedDpi = 150.0;
// The sentinel request after every pass: it runs after all renders and always
// answers, so a page that fails to render cannot stall the pass.
constexpr quintptr benchSentinel = 2;

// Seconds for one pass through the engine's render requests; *answered gets
// the number of pages that came back.
double enginePass(TestEngine& engine, int docId, int pages, double scale, quint64 ticket, int* answered)
{
    *answered = 0;
    QEventLoop loop;
    QObject context;
    QObject::connect(&engine, &PdfEngine::rendered, &context,
                     [&](int, int, double, int, quintptr, qulonglong answerTicket, QImage) {
                         if (answerTicket == ticket) {
                             ++*answered;
                         }
                     });
    QObject::connect(&engine, &PdfEngine::findDone, &context,
                     [&](int, int, quintptr owner, qulonglong answerTicket, QList<FindMatch>) {
                         if (owner == benchSentinel && answerTicket == ticket) {
                             loop.quit();
                         }
                     });
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < pages; ++p) {
        engine.requestRender(docId, p, scale, p, 1, ticket, 0);
    }
    engine.requestFind(docId, 0, QString(), false, false, INT_MAX, benchSentinel, ticket);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

// Seconds for one pass of the bare library calls, on the engine thread. The
// call is made from a thread of its own: the GUI thread's calls have a limit.
double rawPass(TestEngine& engine, int docId, int pages, double scale)
{
    return std::async(std::launch::async, [&] {
               return engine.onEngine<double>([&] {
                   QElapsedTimer timer;
                   timer.start();
                   FPDF_DOCUMENT doc = engine.documentHandle(docId);
                   for (int p = 0; p < pages; ++p) {
                       PdfiumPage page(FPDF_LoadPage(doc, p));
                       if (!page) {
                           continue;
                       }
                       const int w = int(FPDF_GetPageWidthF(page.get()) * scale + 0.5);
                       const int h = int(FPDF_GetPageHeightF(page.get()) * scale + 0.5);
                       PdfiumBitmap bitmap(FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRx, nullptr, 0));
                       FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, 0xFFFFFFFF);
                       FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, w, h, 0, FPDF_ANNOT | FPDF_LCD_TEXT);
                   }
                   return timer.nsecsElapsed() / 1e9;
               });
           })
        .get();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [FILE DPI]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    QString path;
    double dpi = benchGeneratedDpi;
    if (argc == 3) {
        path = QString::fromLocal8Bit(argv[1]);
        dpi = QString::fromLocal8Bit(argv[2]).toDouble();
        if (!(dpi > 0 && dpi <= 2400)) {
            std::fprintf(stderr, "the resolution must be a number of dots per inch up to 2400\n");
            return 2;
        }
    } else {
        path = TestPdf::write(dir.filePath("bench.pdf"), TestPdf::textPages(benchGeneratedPages));
    }
    TestEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "%s did not open: %s\n", qPrintable(path), qPrintable(info.error));
        return 1;
    }
    const int pages = int(info.pageSizes.size());
    const double scale = dpi / 72.0;

    // A warm-up pass of each, then the best of three, alternating.
    int answered = 0;
    enginePass(engine, info.docId, pages, scale, 1, &answered);
    rawPass(engine, info.docId, pages, scale);
    double bestEngine = 1e9;
    double bestRaw = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestEngine = std::min(bestEngine, enginePass(engine, info.docId, pages, scale, quint64(round + 2), &answered));
        bestRaw = std::min(bestRaw, rawPass(engine, info.docId, pages, scale));
    }
    std::printf("render %d pages of %s at %g dpi (%d answered)\n", pages, qPrintable(path), dpi, answered);
    std::printf("  engine requests: %.3f s, %.1f pages/s\n", bestEngine, pages / bestEngine);
    std::printf("  bare library:    %.3f s, %.1f pages/s\n", bestRaw, pages / bestRaw);
    std::printf("  overhead ratio:  %.3f\n", bestEngine / bestRaw);
    return 0;
}

// Page rendering through the engine against the bare library: every page of a
// generated 100-page document at 150 dpi, once as asynchronous render
// requests answered through the engine's signal, once as the plain PDFium
// calls (load, bitmap, fill, render, close) inside one engine job. The ratio
// is the engine's overhead: queueing, the picture it renders into, the form
// layer and the queued answer.

#include "TestEngine.h"
#include "PdfiumHandle.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 100;
constexpr double benchScale = 150.0 / 72.0;

// Seconds for one pass through the engine's render requests.
double enginePass(TestEngine& engine, int docId, quint64 ticket)
{
    int answered = 0;
    QEventLoop loop;
    QObject context;
    QObject::connect(&engine, &PdfEngine::rendered, &context,
                     [&](int, int, double, int, quintptr, qulonglong answerTicket, QImage) {
                         if (answerTicket == ticket && ++answered == benchPages) {
                             loop.quit();
                         }
                     });
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < benchPages; ++p) {
        engine.requestRender(docId, p, benchScale, p, 1, ticket, 0);
    }
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

// Seconds for one pass of the bare library calls, on the engine thread.
double rawPass(TestEngine& engine, int docId)
{
    return engine.call<double>([&] {
        QElapsedTimer timer;
        timer.start();
        FPDF_DOCUMENT doc = engine.documentHandle(docId);
        for (int p = 0; p < benchPages; ++p) {
            PdfiumPage page(FPDF_LoadPage(doc, p));
            const int w = int(FPDF_GetPageWidthF(page.get()) * benchScale + 0.5);
            const int h = int(FPDF_GetPageHeightF(page.get()) * benchScale + 0.5);
            PdfiumBitmap bitmap(FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRx, nullptr, 0));
            FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, 0xFFFFFFFF);
            FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, w, h, 0, FPDF_ANNOT | FPDF_LCD_TEXT);
        }
        return timer.nsecsElapsed() / 1e9;
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath("bench.pdf"), TestPdf::textPages(benchPages));
    TestEngine engine;
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        std::fprintf(stderr, "the generated document did not open\n");
        return 1;
    }

    // A warm-up pass of each, then the best of three, alternating.
    enginePass(engine, docId, 1);
    rawPass(engine, docId);
    double bestEngine = 1e9;
    double bestRaw = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestEngine = std::min(bestEngine, enginePass(engine, docId, quint64(round + 2)));
        bestRaw = std::min(bestRaw, rawPass(engine, docId));
    }
    std::printf("render %d pages at 150 dpi (1275 x 1650 pixels)\n", benchPages);
    std::printf("  engine requests: %.3f s, %.1f pages/s\n", bestEngine, benchPages / bestEngine);
    std::printf("  bare library:    %.3f s, %.1f pages/s\n", bestRaw, benchPages / bestRaw);
    std::printf("  overhead ratio:  %.3f\n", bestEngine / bestRaw);
    return 0;
}

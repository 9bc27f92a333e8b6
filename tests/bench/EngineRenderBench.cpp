// Page rendering through the engine against the bare library, in one run:
// every page once as asynchronous render requests answered through the
// engine's signal, once as the plain PDFium calls (load, bitmap, fill,
// render, close) inside one engine job. The ratio is the engine's overhead:
// queueing, the picture it renders into, the form layer and the queued
// answer.
//
//   bench_engine_render             a generated 100-page text document at
//                                   150 dpi, then a generated 300-page book
//                                   at 144 dpi
//   bench_engine_render FILE DPI    every page of FILE at DPI (e.g. 144)
//
// The book is a page of text set in two embedded faces (a heading in a sans,
// some thirty lines of body in a serif) and a photograph-like picture of its
// own on every page, as a book printed to PDF has.
//
// Prints pages per second for both and their ratio, the best of three passes
// each after a warm-up pass.

#include "TestEngine.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>

namespace {

constexpr int benchGeneratedPages = 100;
constexpr double benchGeneratedDpi = 150.0;
constexpr int benchBookPages = 300;
constexpr double benchBookDpi = 144.0;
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

// A photograph-like picture of w x h: soft colour fields that differ from
// page to page, with grain, so that it compresses as a photograph does.
QImage bookPicture(int w, int h, int page)
{
    QImage picture(w, h, QImage::Format_RGB32);
    quint32 grain = 2463534242u + quint32(page) * 7919u;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            const int noise = int(grain % 24) - 12;
            const double u = x / double(w) * 6.0 + page * 0.37;
            const double v = y / double(h) * 4.0 - page * 0.21;
            const int r = int(128 + 90 * std::sin(u) * std::cos(v)) + noise;
            const int g = int(128 + 90 * std::sin(u * 0.7 + v)) + noise;
            const int b = int(128 + 90 * std::cos(v * 1.3 - u * 0.4)) + noise;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return picture;
}

// Writes the book of pages pages to path (see the top of the file).
QString writeBook(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    QPainter painter(&writer);
    const QRect area = painter.viewport();
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(56);
    heading.setBold(true);
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(38);
    const QString words = QStringLiteral(
        "The river turned north below the mill, and the road went with it as far as the old bridge, where "
        "carts waited in the morning for the ferry that no longer ran. ");
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        painter.setFont(heading);
        painter.drawText(QRect(0, 0, area.width(), 90), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Chapter %1, page %2").arg(page / 12 + 1).arg(page + 1));
        const QRect pictureArea(0, 110, area.width(), area.width() * 2 / 3);
        painter.drawImage(pictureArea, bookPicture(900, 600, page));
        painter.setFont(body);
        const QRect text(0, pictureArea.bottom() + 40, area.width(), area.height() - pictureArea.bottom() - 40);
        painter.drawText(text, Qt::TextWordWrap | Qt::AlignJustify, words.repeated(12));
    }
    return painter.end() ? path : QString();
}

// Renders every page of path at dpi both ways and prints the figures; false
// when the document did not open.
bool benchDocument(const QString& path, double dpi)
{
    TestEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "%s did not open: %s\n", qPrintable(path), qPrintable(info.error));
        return false;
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
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [FILE DPI]\n", argv[0]);
        return 2;
    }
    if (argc == 3) {
        const double dpi = QString::fromLocal8Bit(argv[2]).toDouble();
        if (!(dpi > 0 && dpi <= 2400)) {
            std::fprintf(stderr, "the resolution must be a number of dots per inch up to 2400\n");
            return 2;
        }
        return benchDocument(QString::fromLocal8Bit(argv[1]), dpi) ? 0 : 1;
    }
    QTemporaryDir dir;
    const QString text = TestPdf::write(dir.filePath("text.pdf"), TestPdf::textPages(benchGeneratedPages));
    const QString book = writeBook(dir.filePath("book.pdf"), benchBookPages);
    if (book.isEmpty()) {
        std::fprintf(stderr, "the book could not be written\n");
        return 1;
    }
    return benchDocument(text, benchGeneratedDpi) && benchDocument(book, benchBookDpi) ? 0 : 1;
}

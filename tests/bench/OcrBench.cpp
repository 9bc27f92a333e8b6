// Text recognition of 20 generated text pages rendered at 300 dpi: the
// recogniser binding (WinOcr::recognize) on the pictures in this process,
// beside the tesseract program reading the same PNG files, one whole process
// per page. Both run Tesseract on one thread. Prints the median of three
// passes of each, in pages per second.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "WinOcr.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 20;
constexpr int benchPasses = 3;
constexpr double benchDpi = 300;

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.pdf"));
    // The PNG paths in page order. Both contenders work from these files, so they read the same
    // pixels.
    QStringList pngs;
    {
        PdfEngine engine;
        const DocInfo info = BenchTools::openGenerated(engine, path, TestPdf::textPages(benchPages));
        if (info.docId == 0) {
            return 1;
        }
        for (int page = 0; page < benchPages; ++page) {
            // Page sizes count 72 points to the inch, so the scale is 300 / 72, about 4.17 pixels
            // a point.
            QImage picture =
                engine.renderForPrint(info.docId, page, benchDpi / 72.0, false, false, false, false);
            // 300 / 0.0254 is about 11811.02; adding 0.5 before the cut to int rounds it to 11811.
            // The PNG then carries its resolution to whoever reads it.
            const int dotsPerMeter = int(benchDpi / 0.0254 + 0.5);
            picture.setDotsPerMeterX(dotsPerMeter);
            picture.setDotsPerMeterY(dotsPerMeter);
            pngs.append(dir.filePath(QStringLiteral("page-%1.png").arg(page + 1)));
            if (!picture.save(pngs.last())) {
                std::fprintf(stderr, "the page pictures could not be written\n");
                return 1;
            }
        }
    }
    // Loaded before the clock starts, so the binding's time leaves out PNG decoding, while the
    // program's time includes it.
    QList<QImage> pictures;
    for (const QString& png : pngs) {
        pictures.append(QImage(png));
    }

    int words = 0;
    const double ours = BenchTools::measure("WinOcr::recognize, 20 pages", benchPasses, [&] {
        // Starts over with each pass, so the printed count is that of one pass and not the sum of
        // three.
        words = 0;
        for (const QImage& picture : pictures) {
            WinOcr::Result result;
            if (!WinOcr::recognize(picture, QStringLiteral("en"), &result, nullptr)) {
                return false;
            }
            for (const QList<OcrWordBox>& line : result.lines) {
                words += int(line.size());
            }
        }
        return true;
    });
    // A negative time means failure and must not reach the divisions below.
    if (ours < 0) {
        return 1;
    }
    std::printf("binding: %.2f pages/s (%d words a pass)\n", benchPages / ours, words);

    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    // A missing program only drops the comparison: the binding's figure stands and the exit code
    // stays 0.
    if (tesseract.isEmpty()) {
        std::printf("the tesseract program is not installed; nothing to compare with\n");
        return 0;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Holds OpenMP to one thread in the child processes only; this process keeps its own
    // environment.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    const double program = BenchTools::measure("tesseract program, 20 pages", benchPasses, [&] {
        for (const QString& png : pngs) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(tesseract,
                          {png, png + QStringLiteral(".out"), QStringLiteral("-l"), QStringLiteral("eng")});
            // Up to five minutes for each page; a timeout or a nonzero exit code ends the pass as
            // failed.
            if (!process.waitForFinished(300000) || process.exitCode() != 0) {
                return false;
            }
        }
        return true;
    });
    if (program < 0) {
        return 1;
    }
    // The ratio is above 1 when the binding is faster: 10 s against 8 s gives 1.25.
    std::printf("tesseract program (a whole process per page): %.2f pages/s; ratio %.2f\n",
                benchPages / program, program / ours);
    return 0;
}

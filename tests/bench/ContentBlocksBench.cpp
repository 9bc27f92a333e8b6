// The page text model over a generated 500-page text document: textBlocks on
// every page through the engine's blocking calls, as the text tools read pages,
// and textBlocksOfPages over every page in the calls the office export makes
// (with the page-text children beside the engine, BenchTools::setUpTextChildren),
// beside pdftotext reading the same file as a whole process. Prints the median
// of three passes of each, wall and processor time (children's included), per
// page. An argument names a file to keep the document in.

#include "BenchChild.h"
#include "BenchTools.h"
#include "OfficeJob.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int benchPages = 500;
constexpr int benchPasses = 3;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchTools::setUpTextChildren();
    QTemporaryDir dir;
    const QString path = BenchTools::argumentOr(dir.filePath("blocks.pdf"));
    PdfEngine engine;
    const int docId = BenchTools::openGenerated(engine, path, TestPdf::textPages(benchPages)).docId;
    if (docId == 0) {
        return 1;
    }

    QList<int> every;
    for (int p = 0; p < benchPages; ++p) {
        every.append(p);
    }
    // Each way of reading: the blocks it read, and the median wall and
    // processor milliseconds of its passes.
    const auto timed = [](const std::function<qint64()>& read, double* wall, double* cpu) {
        QList<double> passes;
        QList<double> passesCpu;
        qint64 blocks = 0;
        for (int pass = 0; pass < benchPasses; ++pass) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = BenchTools::processorSeconds();
            blocks = read();
            passesCpu.append((BenchTools::processorSeconds() - cpuStart) * 1e3);
            passes.append(timer.nsecsElapsed() / 1e6);
        }
        *wall = BenchTools::median(passes);
        *cpu = BenchTools::median(passesCpu);
        return blocks;
    };
    double median = 0;
    double medianCpu = 0;
    qint64 blocks = timed(
        [&] {
            qint64 count = 0;
            for (int p = 0; p < benchPages; ++p) {
                count += engine.textBlocks(docId, p).size();
            }
            return count;
        },
        &median, &medianCpu);
    std::printf("textBlocks over %d pages: %.1f ms (processor %.1f ms), %.3f ms per page, %lld blocks\n",
                benchPages, median, medianCpu, median / benchPages, static_cast<long long>(blocks));
    double whole = 0;
    double wholeCpu = 0;
    blocks = timed(
        [&] {
            qint64 count = 0;
            for (int from = 0; from < benchPages; from += OfficeJob::pagesAhead) {
                const QList<int> ahead = every.mid(from, OfficeJob::pagesAhead);
                for (const QList<TextBlock>& page : engine.textBlocksOfPages(docId, ahead)) {
                    count += page.size();
                }
            }
            return count;
        },
        &whole, &wholeCpu);
    std::printf("textBlocksOfPages over %d pages, %d at a time (office export): %.1f ms (processor %.1f ms), "
                "%lld blocks\n",
                benchPages, int(OfficeJob::pagesAhead), whole, wholeCpu, static_cast<long long>(blocks));

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        std::printf("pdftotext is not installed; nothing to compare with\n");
        return 0;
    }
    const BenchChild::Run peer =
        BenchChild::medianRun({pdftotext, path, dir.filePath(QStringLiteral("blocks.txt"))}, benchPasses);
    if (peer.seconds < 0) {
        return 1;
    }
    const double other = peer.seconds * 1e3;
    const double otherCpu = peer.cpuSeconds * 1e3;
    std::printf("pdftotext over %d pages (whole process): %.1f ms (processor %.1f ms), %.3f ms per page; "
                "ratio %.2f wall, %.2f processor; all at once %.2f wall, %.2f processor\n",
                benchPages, other, otherCpu, other / benchPages, median / other, medianCpu / otherCpu,
                whole / other, wholeCpu / otherCpu);
    return 0;
}

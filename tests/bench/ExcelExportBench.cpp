// Excel export of a generated 500-page text document: the Office export job
// from a freshly opened document (the engine keeps page text once read) to
// the finished workbook, a sheet a page, beside pdftotext reading the same
// file as a whole process. The page-text children follow the program's rule
// unless QUORVALE_BENCH_TEXT_CHILDREN says otherwise (BenchTools::
// setUpTextChildren). Prints the median of three passes of each, wall and
// processor time (children's included). An argument names a file to keep the
// document in.

#include "BenchChild.h"
#include "BenchTools.h"
#include "OfficeJob.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 500;
constexpr int benchPasses = 3;

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    BenchTools::setUpTextChildren();
    QTemporaryDir dir;
    const QString path = BenchTools::argumentOr(dir.filePath("export.pdf"));
    PdfEngine engine;
    const DocInfo info = BenchTools::openGenerated(engine, path, TestPdf::textPages(benchPages));
    if (info.docId == 0) {
        return 1;
    }
    engine.close(info.docId);

    QList<double> walls;
    QList<double> cpus;
    OfficeJob::Summary last;
    for (int pass = 0; pass < benchPasses; ++pass) {
        const int docId = engine.open(path, {}).docId;
        OfficeJob job;
        job.engine = &engine;
        job.docId = docId;
        for (int p = 0; p < benchPages; ++p) {
            job.pages.append(p);
        }
        job.pageSizes = info.pageSizes;
        job.options.kind = 1;
        job.path = dir.filePath(QStringLiteral("export.xlsx"));
        job.title = QStringLiteral("Benchmark");
        QObject::connect(&job, &OfficeJob::finished, [&last](const OfficeJob::Summary& s) { last = s; });
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = BenchTools::processorSeconds();
        job.run();
        engine.close(docId);
        cpus.append((BenchTools::processorSeconds() - cpuStart) * 1e3);
        walls.append(timer.nsecsElapsed() / 1e6);
        if (!last.ok || last.pages != benchPages) {
            std::fprintf(stderr, "the export failed: %s\n", qPrintable(last.error));
            return 1;
        }
    }
    const double wall = BenchTools::median(walls);
    const double cpu = BenchTools::median(cpus);
    std::printf("Excel export of %d pages: %.1f ms (processor %.1f ms), %d cells, %lld pages made by children\n",
                benchPages, wall, cpu, last.cells, static_cast<long long>(engine.textChildStats().pagesTaken));

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        std::printf("pdftotext is not installed; nothing to compare with\n");
        return 0;
    }
    const BenchChild::Run peer =
        BenchChild::medianRun({pdftotext, path, dir.filePath(QStringLiteral("export.txt"))}, benchPasses);
    if (peer.seconds < 0) {
        return 1;
    }
    const double other = peer.seconds * 1e3;
    const double otherCpu = peer.cpuSeconds * 1e3;
    std::printf("pdftotext over %d pages (whole process): %.1f ms (processor %.1f ms); ratio %.2f wall, "
                "%.2f processor\n",
                benchPages, other, otherCpu, wall / other, cpu / otherCpu);
    return 0;
}

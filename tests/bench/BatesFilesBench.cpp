// Bates numbers over 20 files of 100 pages each, read, numbered and written
// beside their sources in one run, beside the qpdf program rewriting the same
// 20 files. Each figure is the median of several runs; the processor time
// (every thread, and qpdf's children) is given beside the wall clock, which a
// busy machine stretches.

#include "BatesFiles.h"
#include "BenchTools.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Builds the sources once in a temporary folder, then times two jobs over the same list of paths,
// first the numbering and then qpdf. Each timed lambda returns its own seconds, or -1 to make
// measureTimed stop and return -1. Processor time goes by a side route: the lambdas append it to
// lists in main, whose medians are taken after both jobs.
constexpr int benchFiles = 20;
constexpr int benchPages = 100;
// Odd, so the median is a measured run: index 5 / 2 = 2, the third of five sorted times.
constexpr int benchRuns = 5;

QByteArray benchDocument(int file)
{
    TestPdf::Document document;
    for (int p = 0; p < benchPages; ++p) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("File %1, page %2").arg(file + 1).arg(p + 1),
                      QStringLiteral("Some text of the page, long enough to be a line of a real document.")};
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

// Clears what the previous run wrote. A missing output is no failure, so the first run passes; the
// suffix must match the one given to numberFiles.
bool benchRemoveOutputs(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QString output = BatesFiles::outputPath(path, QStringLiteral("_Bates"));
        if (QFile::exists(output) && !QFile::remove(output)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, since Qt picks its platform plugin while
    // constructing it.
    BenchTools::preferOffscreen();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList paths;
    qint64 bytes = 0;
    for (int i = 0; i < benchFiles; ++i) {
        const QByteArray pdf = benchDocument(i);
        bytes += pdf.size();
        // Numbers are padded to two digits, from file01.pdf to file20.pdf.
        paths.append(TestPdf::write(dir.filePath(QStringLiteral("file%1.pdf").arg(i + 1, 2, 10, QLatin1Char('0'))),
                                    pdf));
    }
    std::printf("%d files of %d pages, %.1f MB in all\n", benchFiles, benchPages, bytes / 1e6);

    PageMarks::Options options;
    options.kind = PageMarks::Bates;
    options.batesPrefix = QStringLiteral("ABC");
    options.size = 9.0;
    QList<double> batesProcessor;
    const double bates = BenchTools::measureTimed("Bates numbers, 20 files", benchRuns, [&] {
        // Done before the clock starts, so deleting is not part of the figure.
        if (!benchRemoveOutputs(paths)) {
            return -1.0;
        }
        QElapsedTimer timer;
        timer.start();
        const double before = BenchTools::processorSeconds();
        const BatesFiles::Outcome outcome = BatesFiles::numberFiles(paths, options, QStringLiteral("_Bates"), {});
        const double seconds = timer.nsecsElapsed() / 1e9;
        batesProcessor.append(BenchTools::processorSeconds() - before);
        // A partly numbered batch counts as failed, as its shorter time would flatter the median.
        return outcome.numbered.size() == benchFiles && outcome.problems.isEmpty() ? seconds : -1.0;
    });

    QList<double> qpdfProcessor;
    const double qpdf = BenchTools::measureTimed("qpdf program, 20 rewrites", benchRuns, [&] {
        double ms = 0;
        const double before = BenchTools::processorSeconds();
        for (const QString& path : paths) {
            int exitCode = 0;
            // Every rewrite goes to the same qpdf.pdf, one after another. Each call waits for its
            // process, which is what lets processorSeconds count that child below.
            ms += BenchTools::qpdfRewriteMs(path, dir.filePath(QStringLiteral("qpdf.pdf")), &exitCode);
            if (exitCode != 0) {
                return -1.0;
            }
        }
        qpdfProcessor.append(BenchTools::processorSeconds() - before);
        return ms / 1000.0;
    });
    const double batesCpu = BenchTools::median(batesProcessor);
    const double qpdfCpu = BenchTools::median(qpdfProcessor);
    std::printf("\nBates numbers %.3f s (%.2f × qpdf); qpdf %.3f s\n", bates, bates / qpdf, qpdf);
    std::printf("processor time: Bates numbers %.3f s (%.2f × qpdf); qpdf %.3f s\n", batesCpu, batesCpu / qpdfCpu,
                qpdfCpu);
    return bates < 0 || qpdf < 0 ? 1 : 0;
}

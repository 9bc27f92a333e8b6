// Applying redactions to a 500-page document with one mark per page, through
// the engine's whole edit (save to memory, the words under the marks, the
// rewrite of every page, the check and the reload): once on a freshly opened
// document, and once after find-and-redact has read the text of every page;
// then the same pages with a mark on one page in fifty, where the pages
// without marks show what applying costs beyond the marked ones.
// Beside them, the qpdf program writing the same file in its QDF form (every
// content stream normalised and written plainly) and normalising its content.
// Each figure is the median of several runs, all taken in the same run, as
// wall-clock time and as processor time (this process's and its page-text
// children's for the engine, the child's for qpdf), which a busy machine does
// not stretch. The engine reads the marked pages' text in children of the
// program as the program does; with QUORVALE_BENCH_TEXT_CHILDREN=0 it reads
// all of it on its own thread, with a count in as many children whatever the
// load (BenchTools::setUpTextChildren).

#include "BenchTools.h"
#include "CpuClock.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "security/RedactorFind.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

constexpr int benchPages = 500;
constexpr int benchRuns = 5;
constexpr int sparseEvery = 50;

// markEvery: one page in so many carries a mark.
QByteArray benchDocument(int markEvery)
{
    TestPdf::Document document;
    for (int p = 0; p < benchPages; ++p) {
        TestPdf::Page page;
        for (int line = 0; line < 40; ++line) {
            page.lines.append(QStringLiteral("Page %1, line %2: account 4000-%3 of client number %4")
                                  .arg(p + 1)
                                  .arg(line + 1)
                                  .arg(p * 100 + line)
                                  .arg(line * 7 + p));
        }
        page.content = "0 0 1 rg 400 100 100 50 re f\n";
        // The third line, from its left margin to the middle of the page.
        if (p % markEvery == 0) {
            page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [70 688 300 704] >>")};
        }
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

// Seconds of wall-clock and processor time.
struct Timing
{
    double wall = -1;
    double cpu = -1;
};

// Runs fn benchRuns times and prints the medians; a run that fails gives -1.
Timing measure(const char* label, const std::function<Timing()>& fn)
{
    QList<double> walls;
    QList<double> cpus;
    for (int run = 0; run < benchRuns; ++run) {
        const Timing taken = fn();
        if (taken.wall < 0) {
            std::fprintf(stderr, "%s failed\n", label);
            return {};
        }
        walls.append(taken.wall);
        cpus.append(taken.cpu);
    }
    const Timing result{BenchTools::median(walls), BenchTools::median(cpus)};
    std::printf("%-34s %7.3f s, processor %7.3f s (medians of %d)\n", label, result.wall, result.cpu,
                benchRuns);
    return result;
}

double childSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Opens path, lets before run on the open document, then times applying every
// mark.
Timing timedApply(PdfEngine& engine, const QString& path, int marks, const std::function<bool(int)>& before)
{
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0 || !before(info.docId)) {
        return {};
    }
    Redactor::Report report;
    QElapsedTimer timer;
    timer.start();
    const CpuClock cpu;
    const double children = childSeconds();
    const PdfEngine::EditResult result = engine.applyRedactions(info.docId, {}, &report);
    const Timing taken{timer.nsecsElapsed() / 1e9, cpu.elapsed() / 1e3 + (childSeconds() - children)};
    engine.close(info.docId);
    return result.ok && report.marks == marks ? taken : Timing{};
}

Timing timedQpdf(const QStringList& arguments)
{
    const double cpu = childSeconds();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("qpdf"), arguments);
    const bool ok = process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    return ok ? Timing{timer.nsecsElapsed() / 1e9, childSeconds() - cpu} : Timing{};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("marked.pdf")), benchDocument(1));
    std::printf("document: %d pages, one mark each, %.1f MB\n", benchPages, QFileInfo(path).size() / 1e6);
    // The same pages with a mark on one page in fifty: what applying costs
    // beyond the marked pages.
    const QString sparse = TestPdf::write(dir.filePath(QStringLiteral("sparse.pdf")), benchDocument(sparseEvery));

    BenchTools::setUpTextChildren();
    PdfEngine engine;
    const Timing cold = measure("engine, apply every mark",
                                [&] { return timedApply(engine, path, benchPages, [](int) { return true; }); });

    // Find-and-redact reads every page's text from the engine and searches it.
    Redactor::FindOptions options;
    options.patterns = {0, 1, 2, 3, 4};
    const Timing afterFind = measure("engine, apply after find", [&] {
        return timedApply(engine, path, benchPages, [&](int docId) {
            for (int page = 0; page < benchPages; ++page) {
                const PageTextPtr text = engine.pageText(docId, page);
                if (!text) {
                    return false;
                }
                Redactor::findMatches(*text, page, options);
            }
            return true;
        });
    });

    const Timing sparseApply = measure("engine, apply one page in 50", [&] {
        return timedApply(engine, sparse, benchPages / sparseEvery, [](int) { return true; });
    });

    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    const Timing qdf = measure("qpdf program, --qdf", [&] {
        return timedQpdf({QStringLiteral("--qdf"), path, out});
    });
    const Timing normalise = measure("qpdf program, normalise content", [&] {
        return timedQpdf({QStringLiteral("--normalize-content=y"), path, out});
    });
    const Timing sparseQdf = measure("qpdf program, --qdf, one in 50", [&] {
        return timedQpdf({QStringLiteral("--qdf"), sparse, out});
    });
    std::printf("\napply %.3f s (%.2f x qpdf --qdf), after find %.3f s (%.2f x), qpdf --qdf %.3f s, "
                "normalise %.3f s\n",
                cold.wall, cold.wall / qdf.wall, afterFind.wall, afterFind.wall / qdf.wall, qdf.wall,
                normalise.wall);
    std::printf(
        "processor: apply %.3f s (%.2f x qpdf --qdf), after find %.3f s (%.2f x), qpdf --qdf %.3f s\n",
        cold.cpu, cold.cpu / qdf.cpu, afterFind.cpu, afterFind.cpu / qdf.cpu, qdf.cpu);
    std::printf("one page in %d marked: apply %.3f s (%.2f x qpdf --qdf %.3f s), processor %.3f s (%.2f x %.3f s)\n",
                sparseEvery, sparseApply.wall, sparseApply.wall / sparseQdf.wall, sparseQdf.wall, sparseApply.cpu,
                sparseApply.cpu / sparseQdf.cpu, sparseQdf.cpu);
    return 0;
}

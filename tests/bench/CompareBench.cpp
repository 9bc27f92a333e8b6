// Document comparison over two generated 300-page text documents, the second
// with 1 % of its words changed: the whole comparison with its report, words
// only and with pictures and drawings, beside pdftotext reading both files
// (two whole processes, one after the other). Prints medians of three runs.
// An argument names a folder to keep the two documents in. Then the memory a
// comparison takes above what the process held before it (peak resident size
// less the resident size at its start), words only and with graphics, for
// 100 + 100 and 600 + 600 pages: with graphics it should not grow with the
// page count more than the words do.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "PeakMemory.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 300;
constexpr int benchLines = 45;
constexpr int benchWordsPerLine = 10;
constexpr int benchRuns = 3;

// The pages' lines; with changed set, about one word in a hundred differs.
QList<TestPdf::Page> benchDocument(bool changed, int pageCount = benchPages)
{
    QRandomGenerator words(7);
    QRandomGenerator edits(11);
    QList<TestPdf::Page> pages;
    for (int p = 0; p < pageCount; ++p) {
        TestPdf::Page page;
        for (int l = 0; l < benchLines; ++l) {
            QStringList line;
            for (int w = 0; w < benchWordsPerLine; ++w) {
                QString word = QStringLiteral("w%1").arg(words.bounded(5000));
                if (edits.bounded(100) == 0 && changed) {
                    word = QStringLiteral("changed");
                }
                line.append(word);
            }
            page.lines.append(line.join(QLatin1Char(' ')));
        }
        pages.append(page);
    }
    return pages;
}

// KiB a comparison of the two documents took above what the process held
// when it started; -1 when it failed or the peak can't be read.
qint64 benchCompareKiB(PdfEngine& engine, int oldId, int newId, bool graphics)
{
    const qint64 before = PeakMemory::residentKiB();
    if (!PeakMemory::reset() || before < 0) {
        return -1;
    }
    const int report = engine.compareDocuments(oldId, newId, graphics, nullptr, nullptr, nullptr);
    const qint64 peak = PeakMemory::peakKiB();
    engine.close(report);
    return report != 0 && peak >= 0 ? std::max<qint64>(peak - before, 0) : -1;
}

// The memory figures for pageCount + pageCount pages.
bool benchMemory(const QDir& folder, int pageCount)
{
    const QString oldPath = TestPdf::write(folder.filePath(QStringLiteral("old-%1.pdf").arg(pageCount)),
                                           TestPdf::build(benchDocument(false, pageCount)));
    const QString newPath = TestPdf::write(folder.filePath(QStringLiteral("new-%1.pdf").arg(pageCount)),
                                           TestPdf::build(benchDocument(true, pageCount)));
    PdfEngine engine;
    const int oldId = engine.open(oldPath, {}).docId;
    const int newId = engine.open(newPath, {}).docId;
    if (oldId == 0 || newId == 0) {
        return false;
    }
    const qint64 words = benchCompareKiB(engine, oldId, newId, false);
    const qint64 graphics = benchCompareKiB(engine, oldId, newId, true);
    std::printf("memory of %d + %d pages: words only %.1f MB, with graphics %.1f MB\n", pageCount, pageCount,
                words / 1024.0, graphics / 1024.0);
    return words >= 0 && graphics >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QDir folder(BenchTools::argumentOr(dir.path()));
    const QString oldPath = TestPdf::write(folder.filePath("old.pdf"), TestPdf::build(benchDocument(false)));
    const QString newPath = TestPdf::write(folder.filePath("new.pdf"), TestPdf::build(benchDocument(true)));
    PdfEngine engine;
    const int oldId = engine.open(oldPath, {}).docId;
    const int newId = engine.open(newPath, {}).docId;
    if (oldId == 0 || newId == 0) {
        std::fprintf(stderr, "the generated documents did not open\n");
        return 1;
    }

    for (const bool graphics : {false, true}) {
        Compare::Result result;
        const double seconds =
            BenchTools::measure(graphics ? "compare with graphics" : "compare words only", benchRuns, [&] {
                const int report = engine.compareDocuments(oldId, newId, graphics, &result, nullptr, nullptr);
                engine.close(report);
                return report != 0;
            });
        if (seconds < 0) {
            return 1;
        }
        std::printf("  %lld pairs, %lld changes (%d replaced, %d inserted, %d deleted, %d graphics)\n",
                    static_cast<long long>(result.pages.size()), static_cast<long long>(result.changes.size()),
                    result.replaced, result.insertedWords, result.deletedWords, result.imageChanges);
    }

    for (const int pageCount : {100, 600}) {
        if (!benchMemory(folder, pageCount)) {
            std::fprintf(stderr, "the memory of %d pages could not be measured\n", pageCount);
            return 1;
        }
    }

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) {
        std::printf("pdftotext is not installed; nothing to compare with\n");
        return 0;
    }
    const auto extract = [&](const QString& path) {
        QProcess process;
        process.start(pdftotext, {path, dir.filePath(QStringLiteral("out.txt"))});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    };
    return BenchTools::measure("pdftotext of both files", benchRuns,
                               [&] { return extract(oldPath) && extract(newPath); }) < 0
               ? 1
               : 0;
}

// Page pictures: the export command writing every page of a generated 50-page
// text document as a 150 dpi PNG, beside "pdftoppm -r 150 -png" of the same
// file as a whole process. Prints the median of three passes of each, in pages
// per second. An argument names a file to keep the document in.
//
// Stored pictures: the export command writing the pictures a generated
// 500-page text document stores (one on every 50th page), beside
// "pdfimages -all" of the same file as a whole process, wall and processor
// time.

#include "BenchTools.h"
#include "MainWindow.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int benchPages = 50;
constexpr int benchPasses = 3;
constexpr int storedPages = 500;
constexpr int storedEvery = 50;
constexpr int storedPasses = 5;

QByteArray storedDocument()
{
    QList<TestPdf::Page> pages = TestPdf::textPageList(storedPages);
    for (int p = 0; p < storedPages; p += storedEvery) {
        pages[p].noiseBytes = 64 * 1024;
    }
    return TestPdf::build(pages);
}

// Wall and processor seconds of each pass of fn, which returns false when it
// failed; their medians are printed, and false comes back on a failure.
bool storedMeasure(const char* label, const std::function<bool()>& fn, double* wall, double* processor)
{
    QList<double> walls;
    QList<double> processors;
    for (int pass = 0; pass < storedPasses; ++pass) {
        const double before = BenchTools::processorSeconds();
        QElapsedTimer timer;
        timer.start();
        if (!fn()) {
            std::fprintf(stderr, "%s failed\n", label);
            return false;
        }
        walls.append(timer.nsecsElapsed() / 1e9);
        processors.append(BenchTools::processorSeconds() - before);
    }
    *wall = BenchTools::median(walls);
    *processor = BenchTools::median(processors);
    std::printf("%-34s %7.3f s wall, %7.3f s processor (medians of %d)\n", label, *wall, *processor, storedPasses);
    return true;
}

// The stored-pictures export against pdfimages; false when a run failed.
bool storedPictures(MainWindow& window, const QTemporaryDir& dir)
{
    const QString path = TestPdf::write(dir.filePath("stored.pdf"), storedDocument());
    if (path.isEmpty() || !window.openFile(path)) {
        return false;
    }
    const QString out = dir.filePath(QStringLiteral("stored-ours"));
    const int expected = storedPages / storedEvery;
    double wall = 0;
    double processor = 0;
    if (!storedMeasure("stored pictures, export command", [&] {
            QDir(out).removeRecursively();
            window.runTestStep(QStringLiteral("nextexport:pictures|png|150||||1|32|") + out);
            window.runTestStep(QStringLiteral("file.export"));
            return QDir(out).entryList(QDir::Files).size() == expected;
        }, &wall, &processor)) {
        return false;
    }
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    if (pdfimages.isEmpty()) {
        std::printf("pdfimages is not installed; nothing to compare with\n");
        return true;
    }
    const QString theirs = dir.filePath(QStringLiteral("stored-theirs"));
    double peerWall = 0;
    double peerProcessor = 0;
    if (!storedMeasure("pdfimages -all", [&] {
            QDir(theirs).removeRecursively();
            QDir().mkpath(theirs);
            QProcess process;
            process.start(pdfimages, {QStringLiteral("-all"), path, theirs + QStringLiteral("/picture")});
            return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0 &&
                   QDir(theirs).entryList(QDir::Files).size() == expected;
        }, &peerWall, &peerProcessor)) {
        return false;
    }
    std::printf("stored pictures, %d pages, %d pictures: ratio %.2f wall, %.2f processor\n", storedPages, expected,
                wall / peerWall, processor / peerProcessor);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    App::setTestMode(true);
    const QString path = BenchTools::argumentOr(dir.filePath("pictures.pdf"));
    if (TestPdf::write(path, TestPdf::textPages(benchPages)).isEmpty()) {
        return 1;
    }

    int written = 0;
    {
        MainWindow window;
        if (!window.openFile(path)) {
            return 1;
        }
        const QString out = dir.filePath(QStringLiteral("ours"));
        const double ours = BenchTools::measure("PNG pages through the export command", benchPasses, [&] {
            QDir(out).removeRecursively();
            window.runTestStep(QStringLiteral("nextexport:|png|150||||1||") + out);
            window.runTestStep(QStringLiteral("file.export"));
            written = int(QDir(out).entryList(QDir::Files).size());
            return written == benchPages;
        });
        if (ours < 0) {
            return 1;
        }
        std::printf("PNG pages at 150 dpi, %d pages: %.3f s, %.1f pages/s\n", benchPages, ours, benchPages / ours);

        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty()) {
            std::printf("pdftoppm is not installed; nothing to compare with\n");
            return 0;
        }
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QDir().mkpath(theirs);
        const double other = BenchTools::measure("pdftoppm -r 150 -png", benchPasses, [&] {
            QProcess process;
            process.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), path,
                                     theirs + QStringLiteral("/page")});
            return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
        });
        if (other < 0) {
            return 1;
        }
        std::printf("pdftoppm -r 150 -png, %d pages (whole process): %.3f s, %.1f pages/s; ratio %.2f\n",
                    benchPages, other, benchPages / other, other / ours);
        if (!storedPictures(window, dir)) {
            return 1;
        }
    }
    return 0;
}

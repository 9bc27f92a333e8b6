// Page pictures: the export command writing every page of a generated 50-page
// text document as a 150 dpi PNG, beside "pdftoppm -r 150 -png" of the same
// file as a whole process. Prints the median of three passes of each, in pages
// per second. An argument names a file to keep the document in.

#include "BenchTools.h"
#include "MainWindow.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 50;
constexpr int benchPasses = 3;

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
    }
    return 0;
}

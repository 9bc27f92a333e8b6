// Renaming one of 3,000 bookmarks of a 2,000-page document without fields in
// the main window and saving it, beside the qpdf program rewriting the same
// file: the rename as the Bookmarks panel makes it (its undo step with the
// form passes that follow every outline edit), then the save. Each figure is
// the median of several runs, the ratio to qpdf's in the same run.

#include "BenchTools.h"
#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int renamePages = 2000;
constexpr int renameBookmarks = 3000;
constexpr int renameRuns = 5;

QByteArray renameDocument()
{
    TestPdf::Document document;
    for (int page = 0; page < renamePages; ++page) {
        TestPdf::Page sheet;
        sheet.lines = {QStringLiteral("Page %1").arg(page + 1)};
        document.pages.append(sheet);
    }
    for (int b = 0; b < renameBookmarks; ++b) {
        TestPdf::Bookmark bookmark;
        bookmark.title = QStringLiteral("Section %1").arg(b + 1);
        bookmark.page = b % renamePages;
        document.outline.append(bookmark);
    }
    return TestPdf::build(document);
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    const QByteArray pdf = renameDocument();
    const QString source = TestPdf::write(dir.filePath(QStringLiteral("source.pdf")), pdf);

    // Wall seconds, and processor seconds of this process's threads and its
    // waited-for children (the qpdf program), for each run.
    QList<double> qpdf;
    QList<double> qpdfProcessor;
    int exitCode = 0;
    for (int run = 0; run < renameRuns; ++run) {
        const double processor = BenchTools::processorSeconds();
        qpdf.append(BenchTools::qpdfRewriteMs(source, dir.filePath(QStringLiteral("qpdf.pdf")), &exitCode) / 1e3);
        qpdfProcessor.append(BenchTools::processorSeconds() - processor);
    }

    MainWindow window;
    window.resize(1200, 900);
    window.show();
    QList<double> renames;
    QList<double> saves;
    QList<double> renamesProcessor;
    QList<double> savesProcessor;
    bool ok = true;
    for (int run = 0; run < renameRuns && ok; ++run) {
        const QString path = dir.filePath(QStringLiteral("run%1.pdf").arg(run));
        ok = QFile::copy(source, path) && window.openFile(path);
        CapturedOutput notes(stdout);
        QElapsedTimer clock;
        clock.start();
        double processor = BenchTools::processorSeconds();
        ok = ok && window.runTestStep(QStringLiteral("bmselect:Section 1500")) &&
             window.runTestStep(QStringLiteral("bmrename:Renamed %1").arg(run));
        renames.append(clock.nsecsElapsed() / 1e9);
        renamesProcessor.append(BenchTools::processorSeconds() - processor);
        clock.restart();
        processor = BenchTools::processorSeconds();
        ok = ok && window.saveTab(window.currentTab(), false);
        saves.append(clock.nsecsElapsed() / 1e9);
        savesProcessor.append(BenchTools::processorSeconds() - processor);
        window.runTestStep(QStringLiteral("file.close"));
    }
    if (!ok) {
        std::printf("bookmark rename: a step FAILED\n");
        return 1;
    }
    const double peer = BenchTools::median(qpdf);
    const double rename = BenchTools::median(renames);
    const double save = BenchTools::median(saves);
    std::printf("%d pages, %d bookmarks, %.1f MB\n", renamePages, renameBookmarks, pdf.size() / 1e6);
    std::printf("qpdf program, rewrite:  %7.3f s (exit %d)\n", peer, exitCode);
    std::printf("window, rename:         %7.3f s (%.2fx qpdf)\n", rename, rename / peer);
    std::printf("window, save:           %7.3f s (%.2fx qpdf)\n", save, save / peer);
    std::printf("window, rename + save:  %7.3f s (%.2fx qpdf)\n", rename + save, (rename + save) / peer);
    const double peerProcessor = BenchTools::median(qpdfProcessor);
    const double renameProcessor = BenchTools::median(renamesProcessor);
    const double saveProcessor = BenchTools::median(savesProcessor);
    std::printf("processor time: qpdf %.3f s, rename %.3f s (%.2fx), save %.3f s (%.2fx), both %.3f s (%.2fx)\n",
                peerProcessor, renameProcessor, renameProcessor / peerProcessor, saveProcessor,
                saveProcessor / peerProcessor, renameProcessor + saveProcessor,
                (renameProcessor + saveProcessor) / peerProcessor);
    return 0;
}

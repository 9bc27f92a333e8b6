// Word export of a generated 50-page text document: the Office export job from
// the open document to the finished package, beside LibreOffice's own PDF
// import writing a Word file of the same document as a whole process. Prints
// the median of three passes of each, in pages per second. An argument names a
// file to keep the document in.

#include "BenchTools.h"
#include "OfficeJob.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int benchPages = 50;
constexpr int benchPasses = 3;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = app.arguments().size() > 1 ? app.arguments().at(1) : dir.filePath("export.pdf");
    TestPdf::write(path, TestPdf::textPages(benchPages));
    PdfEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "the generated document did not open\n");
        return 1;
    }

    QList<double> passes;
    OfficeJob::Summary last;
    for (int pass = 0; pass < benchPasses; ++pass) {
        OfficeJob job;
        job.engine = &engine;
        job.docId = info.docId;
        for (int p = 0; p < benchPages; ++p) {
            job.pages.append(p);
        }
        job.pageSizes = info.pageSizes;
        job.path = dir.filePath(QStringLiteral("export.docx"));
        job.title = QStringLiteral("Benchmark");
        QObject::connect(&job, &OfficeJob::finished, [&last](const OfficeJob::Summary& s) { last = s; });
        QElapsedTimer timer;
        timer.start();
        job.run();
        passes.append(timer.nsecsElapsed() / 1e9);
        if (!last.ok) {
            std::fprintf(stderr, "the export failed: %s\n", qPrintable(last.error));
            return 1;
        }
    }
    const double ours = BenchTools::median(passes);
    std::printf(
        "Word export of %d pages: %.3f s, %.1f pages/s (%d paragraphs, %d framed pages, %lld bytes)\n",
        benchPages, ours, benchPages / ours, last.paragraphs, last.exactPages,
        static_cast<long long>(QFileInfo(last.path).size()));

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        std::printf("LibreOffice is not installed; nothing to compare with\n");
        return 0;
    }
    // One profile for all runs, made by a first run that is not counted.
    const QStringList arguments = {QStringLiteral("-env:UserInstallation=") +
                                       QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                                   QStringLiteral("--headless"),
                                   QStringLiteral("--norestore"),
                                   QStringLiteral("--infilter=writer_pdf_import"),
                                   QStringLiteral("--convert-to"),
                                   QStringLiteral("docx"),
                                   QStringLiteral("--outdir"),
                                   dir.filePath("lo"),
                                   path};
    QList<double> runs;
    for (int pass = 0; pass <= benchPasses; ++pass) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(soffice, arguments);
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "LibreOffice failed\n");
            return 1;
        }
        if (pass > 0) {
            runs.append(timer.nsecsElapsed() / 1e9);
        }
    }
    const double other = BenchTools::median(runs);
    std::printf(
        "LibreOffice PDF import to Word of %d pages (whole process): %.3f s, %.1f pages/s; ratio %.1f\n",
        benchPages, other, benchPages / other, other / ours);
    return 0;
}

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
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = BenchTools::argumentOr(dir.filePath("export.pdf"));
    PdfEngine engine;
    const DocInfo info = BenchTools::openGenerated(engine, path, TestPdf::textPages(benchPages));
    if (info.docId == 0) {
        return 1;
    }

    OfficeJob::Summary last;
    const double ours = BenchTools::measure("Office export job", benchPasses, [&] {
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
        job.run();
        if (!last.ok) {
            std::fprintf(stderr, "the export failed: %s\n", qPrintable(last.error));
        }
        return last.ok;
    });
    if (ours < 0) {
        return 1;
    }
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
    const auto convert = [&] {
        QProcess process;
        process.start(soffice, arguments);
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    };
    if (!convert()) {
        std::fprintf(stderr, "LibreOffice failed\n");
        return 1;
    }
    const double other = BenchTools::measure("LibreOffice PDF import to Word", benchPasses, convert);
    if (other < 0) {
        return 1;
    }
    std::printf(
        "LibreOffice PDF import to Word of %d pages (whole process): %.3f s, %.1f pages/s; ratio %.1f\n",
        benchPages, other, benchPages / other, other / ours);
    return 0;
}

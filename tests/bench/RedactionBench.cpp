// Applying redactions to a 500-page document with one mark per page, through
// the engine's whole edit (save to memory, the words under the marks, the
// rewrite of every page, the check and the reload), beside the qpdf program
// normalising the content of every page of the same file. Each figure is the
// median of several runs.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int benchPages = 500;
constexpr int benchRuns = 5;

QByteArray benchDocument()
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
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [70 688 300 704] >>")};
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

// Runs fn benchRuns times; fn returns the seconds of the part it measured.
double measure(const char* label, const std::function<double()>& fn)
{
    return BenchTools::measureTimed(label, benchRuns, fn);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("marked.pdf")), benchDocument());
    std::printf("document: %d pages, one mark each, %.1f MB\n", benchPages, QFileInfo(path).size() / 1e6);

    PdfEngine engine;
    const double apply = measure("engine, apply every mark", [&] {
        const DocInfo info = engine.open(path, {});
        if (info.docId == 0) {
            return -1.0;
        }
        Redactor::Report report;
        QElapsedTimer timer;
        timer.start();
        const PdfEngine::EditResult result = engine.applyRedactions(info.docId, {}, &report);
        const double taken = timer.nsecsElapsed() / 1e9;
        engine.close(info.docId);
        return result.ok && report.marks == benchPages ? taken : -1.0;
    });

    const double qpdf = measure("qpdf program, normalise content", [&] {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(QStringLiteral("qpdf"), {QStringLiteral("--normalize-content=y"), path,
                                               dir.filePath(QStringLiteral("normalised.pdf"))});
        const bool ok = process.waitForFinished(-1) && process.exitCode() == 0;
        return ok ? timer.nsecsElapsed() / 1e9 : -1.0;
    });
    std::printf("\napply %.3f s (%.2f × qpdf), qpdf %.3f s\n", apply, apply / qpdf, qpdf);
    return 0;
}

// Printing into a PDF file at the printer's high resolution (pictures at
// 300 dpi), as the print command does: a generated 200-page text document two
// pages to a sheet, and one Letter page with a line of text as posters of
// 400 % and 2000 %. Prints per row the time of the print run, the sheets, the
// size written and the process's peak memory during that row. An argument
// names a folder to keep the documents and the printed files in.

#include "BenchTools.h"
#include "PeakMemory.h"
#include "PrintDialog.h"
#include "TestPdf.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 200;

// Prints the document with the options into path and says how it went, after
// label; false when the print run failed.
bool benchPrint(PdfEngine& engine, const DocInfo& info, const char* label, const QString& options,
                const QString& path)
{
    PrintDialog dialog(&engine, info, 0);
    dialog.setOptions(PrintDialog::parseOptions(options));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    PeakMemory::reset();
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!dialog.print(&printer, &error)) {
        std::fprintf(stderr, "%s: printing failed: %s\n", label, qPrintable(error));
        return false;
    }
    std::printf("%s, %d sheets at %d dpi: %.2f s, %.1f MiB written, peak %.0f MiB\n", label, dialog.sheetCount(),
                printer.resolution(), timer.nsecsElapsed() / 1e9, QFileInfo(path).size() / 1048576.0,
                PeakMemory::peakKiB() / 1024.0);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QDir folder(BenchTools::argumentOr(dir.path()));
    PdfEngine engine;
    const DocInfo pages = BenchTools::openGenerated(engine, folder.filePath("print-source.pdf"),
                                                    TestPdf::textPages(benchPages));
    TestPdf::Page line;
    line.lines = {QStringLiteral("A poster of one line of text")};
    const DocInfo poster =
        BenchTools::openGenerated(engine, folder.filePath("poster-source.pdf"), TestPdf::build({line}));
    if (pages.docId == 0 || poster.docId == 0) {
        return 1;
    }
    const bool printed =
        benchPrint(engine, pages, "200 pages two-up", QStringLiteral("sizing=multiple&per=2"),
                   folder.filePath("printed.pdf")) &&
        benchPrint(engine, poster, "one Letter page as a 400 % poster",
                   QStringLiteral("sizing=poster&poster=400&pages=current"), folder.filePath("poster-400.pdf")) &&
        benchPrint(engine, poster, "one Letter page as a 2000 % poster",
                   QStringLiteral("sizing=poster&poster=2000&pages=current"), folder.filePath("poster-2000.pdf"));
    return printed ? 0 : 1;
}

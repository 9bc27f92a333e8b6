// Printing: a generated 200-page text document two pages to a sheet into a
// PDF file at the printer's high resolution (pictures at 300 dpi). Prints the
// time of the print run, the sheets and the process's peak memory. An
// argument names a folder to keep the document and the printed file in.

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
}

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QDir folder(BenchTools::argumentOr(dir.path()));
    PdfEngine engine;
    const DocInfo info = BenchTools::openGenerated(engine, folder.filePath("print-source.pdf"),
                                                   TestPdf::textPages(benchPages));
    if (info.docId == 0) {
        return 1;
    }
    PrintDialog dialog(&engine, info, 0);
    dialog.setOptions(PrintDialog::parseOptions(QStringLiteral("sizing=multiple&per=2")));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath("printed.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!dialog.print(&printer, &error)) {
        std::fprintf(stderr, "printing failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d pages two-up, %d sheets at %d dpi: %.2f s, %.1f MiB written, peak %.0f MiB\n", benchPages,
                dialog.sheetCount(), printer.resolution(), timer.nsecsElapsed() / 1e9,
                QFileInfo(printer.outputFileName()).size() / 1048576.0, PeakMemory::peakKiB() / 1024.0);
    return 0;
}

// The compressed copy of a 100-page scanned document: PdfEngine::compressCopy
// with the default options (300 ppi grey scans brought down to 150 ppi and
// stored as JPEG, object streams, Flate level 9), beside
// "qpdf --recompress-flate --compression-level=9 --object-streams=generate"
// of the same file as a whole process (median of three runs each), with the
// sizes of both copies. An argument names a folder to keep the files in.

#include "BenchTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "content/CompressOptions.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 100;
constexpr int benchRuns = 3;
// A 4 x 5.5 inch page scanned in grey at 300 ppi.
constexpr int benchScanWidth = 1200;
constexpr int benchScanHeight = 1650;

// Paper with a little grain and dark lines of "text" with ragged ends.
QByteArray benchScan(int page)
{
    QRandomGenerator generator(quint32(page + 1));
    QByteArray samples(qsizetype(benchScanWidth) * benchScanHeight, Qt::Uninitialized);
    for (int y = 0; y < benchScanHeight; ++y) {
        const bool textRow = y > 120 && y < benchScanHeight - 120 && (y / 12) % 4 != 3;
        const int lineEnd = benchScanWidth - 100 - int(generator.bounded(400));
        char* row = samples.data() + qsizetype(y) * benchScanWidth;
        for (int x = 0; x < benchScanWidth; ++x) {
            const bool ink = textRow && x > 100 && x < lineEnd && generator.bounded(3) == 0;
            row[x] = char(ink ? 20 + generator.bounded(60) : 235 + generator.bounded(20));
        }
    }
    return samples;
}

QByteArray benchScannedDocument()
{
    TestPdf::Document document;
    for (int p = 0; p < benchPages; ++p) {
        document.objects.append(QStringLiteral("<< /Type /XObject /Subtype /Image /Width %1 /Height %2 "
                                               "/ColorSpace /DeviceGray /BitsPerComponent 8 >>")
                                    .arg(benchScanWidth)
                                    .arg(benchScanHeight));
        document.streamData.insert(p, benchScan(p));
        TestPdf::Page page;
        page.size = {288, 396};
        page.content = "q 288 0 0 396 0 0 cm /Scan Do Q\n";
        page.resources = QStringLiteral("<< /XObject << /Scan @%1 >> >>").arg(p);
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QGuiApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = BenchTools::argumentOr(temporary.path());
    const QString input = folder + QStringLiteral("/scanned.pdf");
    TestEngine engine;
    const int docId = BenchTools::openGenerated(engine, input, benchScannedDocument()).docId;
    if (docId == 0) {
        return 1;
    }

    const QString ours = folder + QStringLiteral("/compressed.pdf");
    CompressReport report;
    const double oursSeconds = BenchTools::measure("compressCopy, 100 scanned pages", benchRuns, [&] {
        const PdfEngine::EditResult result = engine.compressCopy(docId, CompressOptions(), ours, &report);
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.message));
        }
        return result.ok;
    });
    std::printf("%-34s %lld -> %lld bytes, %d pictures shrunk\n", "compressCopy",
                static_cast<long long>(QFileInfo(input).size()), static_cast<long long>(QFileInfo(ours).size()),
                report.picturesShrunk);

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty()) {
        std::printf("qpdf is not installed; nothing to compare with\n");
        return oursSeconds < 0 ? 1 : 0;
    }
    const QString theirs = folder + QStringLiteral("/qpdf.pdf");
    const double theirsSeconds = BenchTools::measure("qpdf level 9 (whole process)", benchRuns, [&] {
        QProcess process;
        process.start(qpdf, {QStringLiteral("--recompress-flate"), QStringLiteral("--compression-level=9"),
                             QStringLiteral("--object-streams=generate"), input, theirs});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    });
    std::printf("%-34s %lld -> %lld bytes\n", "qpdf level 9", static_cast<long long>(QFileInfo(input).size()),
                static_cast<long long>(QFileInfo(theirs).size()));
    if (oursSeconds < 0 || theirsSeconds < 0) {
        return 1;
    }
    std::printf("compressCopy / qpdf: time %.2f, size %.3f\n", oursSeconds / theirsSeconds,
                double(QFileInfo(ours).size()) / double(QFileInfo(theirs).size()));
    return 0;
}

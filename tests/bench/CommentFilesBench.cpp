// Writing and reading 20,000 comments as XFDF and as FDF: notes with a reply,
// highlights, ink marks of two 20-point strokes and rectangles with an
// appearance stream, in equal parts. Medians of five runs, in milliseconds.

#include "Pdfium.h"
#include "annotations/CommentFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace CommentFiles;

namespace {

constexpr int benchComments = 20000;
constexpr int benchRuns = 5;

ExportRecord benchRecord(int i)
{
    ExportRecord record;
    AnnotSpec& spec = record.spec;
    spec.page = i % 50;
    spec.name = QStringLiteral("quorvale-bench-%1").arg(i);
    spec.author = QStringLiteral("Reviewer %1").arg(i % 7);
    spec.modified = QStringLiteral("D:20240521101500+02'00'");
    spec.color = QColor(200, 30, 30);
    const double x = 72 + (i % 10) * 40;
    const double y = 100 + (i / 10 % 60) * 10;
    record.pageRect = {x, y, x + 30, y + 12};
    switch (i % 4) {
    case 0:
        spec.subtype = FPDF_ANNOT_TEXT;
        spec.contents = QStringLiteral("Please check the figure against the table on the next page (%1).").arg(i);
        if (i % 8 == 4) {
            spec.inReplyTo = QStringLiteral("quorvale-bench-%1").arg(i - 4);
        }
        break;
    case 1:
        spec.subtype = FPDF_ANNOT_HIGHLIGHT;
        record.quadPoints = {x, y + 12, x + 30, y + 12, x, y, x + 30, y};
        break;
    case 2:
        spec.subtype = FPDF_ANNOT_INK;
        for (int stroke = 0; stroke < 2; ++stroke) {
            QList<double> points;
            for (int p = 0; p < 20; ++p) {
                points << x + p * 1.5 << y + stroke * 6 + (p % 3) * 0.75;
            }
            record.inkList.append(points);
        }
        break;
    default:
        spec.subtype = FPDF_ANNOT_SQUARE;
        spec.interiorColor = QColor(255, 230, 230);
        record.appearance = QStringLiteral("q 1 J 1 j\n0.7843 0.1176 0.1176 RG 1 w\n%1 %2 30 12 re\nS\nQ\n")
                                .arg(x)
                                .arg(y);
        break;
    }
    return record;
}

double benchMedianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < benchRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<ExportRecord> records;
    for (int i = 0; i < benchComments; ++i) {
        records.append(benchRecord(i));
    }
    const QByteArray xfdf = writeXfdf(records, QStringLiteral("bench.pdf"));
    const QByteArray fdf = writeFdf(records, QStringLiteral("bench.pdf"));
    qsizetype readCount[2] = {};
    const double xfdfWrite = benchMedianMs([&] { writeXfdf(records, QStringLiteral("bench.pdf")); });
    const double xfdfRead = benchMedianMs([&] { readCount[0] = readXfdf(xfdf, nullptr).size(); });
    const double fdfWrite = benchMedianMs([&] { writeFdf(records, QStringLiteral("bench.pdf")); });
    const double fdfRead = benchMedianMs([&] { readCount[1] = readFdf(fdf, nullptr).size(); });
    std::printf("%d comments, median of %d runs\n", benchComments, benchRuns);
    std::printf("XFDF %6.2f MB  write %8.1f ms  read %8.1f ms  (%lld read back)\n", xfdf.size() / 1e6, xfdfWrite,
                xfdfRead, qlonglong(readCount[0]));
    std::printf("FDF  %6.2f MB  write %8.1f ms  read %8.1f ms  (%lld read back)\n", fdf.size() / 1e6, fdfWrite,
                fdfRead, qlonglong(readCount[1]));
    return readCount[0] == benchComments && readCount[1] == benchComments ? 0 : 1;
}

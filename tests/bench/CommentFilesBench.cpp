// Writing and reading 20,000 comments as XFDF and as FDF: notes with a reply,
// highlights, ink marks of two 20-point strokes and rectangles with an
// appearance stream, in equal parts. Medians of five runs, in milliseconds.
//
// Then hostile comment files, each read once: its peak memory beside the
// budget of four times its size and 64 MiB, and for XFDF the time and peak of
// xmllint --noout over the same file. The files go to the folder named by the
// first argument (a temporary folder by default).

#include "BenchTools.h"
#include "PeakMemory.h"
#include "annotations/CommentFiles.h"
#include "pdfium/Pdfium.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

// One hostile file: what it is and how to make its bytes.
struct BenchHostile
{
    const char* what;
    bool xfdf;
    std::function<QByteArray()> make;
};

// FDF whose objects are arrays of "/k 0", half a million entries each.
QByteArray benchFdfOfTinyValues(int objects)
{
    QByteArray data = "%FDF-1.2\n1 0 obj <</FDF<</Annots[";
    for (int i = 0; i < objects; ++i) {
        data += QByteArray::number(i + 2) + " 0 R ";
    }
    data += "]>>>> endobj\n";
    const QByteArray values = QByteArray("/k 0 ").repeated(500000);
    for (int i = 0; i < objects; ++i) {
        data += QByteArray::number(i + 2) + " 0 obj [" + values + "] endobj\n";
    }
    return data + "trailer <</Root 1 0 R>>\n%%EOF\n";
}

QByteArray benchXfdf(const QByteArray& annots)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" +
           annots + "</annots></xfdf>\n";
}

// One ink comment whose one gesture has points points.
QByteArray benchLongGesture(int points)
{
    return benchXfdf("<ink page=\"0\" rect=\"0,0,100,100\"><inklist><gesture>" +
                     QByteArray("12.5,30.25;").repeated(points) + "</gesture></inklist></ink>");
}

// One file attachment whose data is bytes of hexadecimal text.
QByteArray benchHexData(qint64 bytes)
{
    return benchXfdf("<fileattachment page=\"0\" rect=\"0,0,10,10\" file=\"a.bin\"><data MODE=\"raw\" "
                     "encoding=\"hex\" length=\"" +
                     QByteArray::number(bytes / 2) + "\">" + QByteArray("0a").repeated(bytes / 2) +
                     "</data></fileattachment>");
}

// Seconds and peak resident MiB of xmllint --noout over path, as the time
// program reports them; negative when either could not run.
std::pair<double, double> benchXmllint(const QString& path)
{
    QProcess time;
    time.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("%e %M"),
                                                 QStringLiteral("xmllint"), QStringLiteral("--noout"),
                                                 QStringLiteral("--huge"), path});
    if (!time.waitForFinished(BenchTools::peerWaitMs)) {
        return {-1, -1};
    }
    const QList<QByteArray> figures = time.readAllStandardError().trimmed().split('\n').last().split(' ');
    if (figures.size() != 2) {
        return {-1, -1};
    }
    return {figures.at(0).toDouble(), figures.at(1).toDouble() / 1024};
}

// Reads each hostile file once and prints what the reading took at its peak
// (the process's peak over what it held before, and the file itself) against
// the budget; false when one passed it.
bool benchHostileFiles(const QString& folder)
{
    const QList<BenchHostile> files = {
        {"FDF of 10 million tiny values", false, [] { return benchFdfOfTinyValues(20); }},
        {"XFDF with a 3-million-point gesture", true, [] { return benchLongGesture(3000000); }},
        {"XFDF with a 15-million-point gesture", true, [] { return benchLongGesture(15000000); }},
        {"XFDF with 100 MB of hexadecimal data", true, [] { return benchHexData(100000000); }},
    };
    bool within = true;
    std::printf("\nhostile files, read once; peak: the reading's own, the file included\n");
    for (const BenchHostile& hostile : files) {
        QByteArray data = hostile.make();
        const QString path = QDir(folder).filePath(QString::fromLatin1(hostile.what).replace(' ', '-') +
                                                   (hostile.xfdf ? ".xfdf" : ".fdf"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return false;
        }
        out.close();
        const double sizeMiB = data.size() / 1048576.0;
        const double bound = 4 * sizeMiB + 64;
        const double before = PeakMemory::residentKiB() / 1024.0 - sizeMiB;
        if (!PeakMemory::reset()) {
            std::fprintf(stderr, "this system does not let a process reset its peak memory\n");
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        const qsizetype records = hostile.xfdf ? readXfdf(data, nullptr).size() : readFdf(data, nullptr).size();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double peak = PeakMemory::peakKiB() / 1024.0 - before;
        data.clear();
        data.squeeze();
        std::printf("%-38s %6.1f MiB  read    %6.2f s  peak %6.1f MiB  bound %6.1f MiB  (%lld records)\n",
                    hostile.what, sizeMiB, seconds, peak, bound, qlonglong(records));
        within = within && peak < bound;
        if (hostile.xfdf) {
            const auto [lintSeconds, lintPeak] = benchXmllint(path);
            std::printf("%-38s %10s  xmllint %6.2f s  peak %6.1f MiB\n", "", "", lintSeconds, lintPeak);
        }
        QFile::remove(path);
    }
    return within;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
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
    const bool within = benchHostileFiles(folder);
    return readCount[0] == benchComments && readCount[1] == benchComments && within ? 0 : 1;
}

// The window's page commands on large inputs, each run five times in a test
// run of the window (scripted answers, no dialogs), beside the qpdf program
// doing the same work as a whole process:
//   split a 2,000-page document into files of 10 pages
//       (the command, against qpdf --split-pages=10);
//   the same with every page named and linked by name to the next page;
//   combine 20 files of 100 pages into one new document
//       (the command, against qpdf --empty --pages <files> --).
// The command's times cover writing and checking every file (split) or
// importing every file (combine); qpdf's cover its start, reading and writing.
// Medians are printed with their ratio.

#include "BenchTools.h"
#include "MainWindow.h"
#include "TestPdf.h"
#include "program/App.h"
#include "qpdf/QpdfTools.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int benchRuns = 5;
constexpr int benchSplitPages = 2000;
constexpr int benchCombineFiles = 20;
constexpr int benchCombinePages = 100;

// Seconds of each of the runs of work, by the wall clock and in processor
// time (the process's own threads and the children it waited for).
struct BenchRuns
{
    QList<double> wall;
    QList<double> processor;
};

// The runs of work; before prepares each run.
BenchRuns benchTimes(const std::function<void(int)>& before, const std::function<void()>& work)
{
    BenchRuns runs;
    for (int run = 0; run < benchRuns; ++run) {
        before(run);
        const double processor = BenchTools::processorSeconds();
        QElapsedTimer clock;
        clock.start();
        work();
        runs.wall.append(clock.nsecsElapsed() / 1e9);
        runs.processor.append(BenchTools::processorSeconds() - processor);
    }
    return runs;
}

bool benchQpdf(const QStringList& arguments)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    return qpdf.waitForFinished(BenchTools::peerWaitMs) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

// count pages, each named in the document's name tree ("page.0001" for the
// first) and with a link leading by that name to the next page (the last to
// the first), as typesetting programs write them.
QByteArray benchLinkedPages(int count)
{
    const QByteArray plain = TestPdf::pages(count);
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, plain, {});
    const std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
    const auto name = [](size_t page) {
        return QStringLiteral("page.%1").arg(page + 1, 4, 10, QLatin1Char('0')).toStdString();
    };
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    for (size_t i = 0; i < pages.size(); ++i) {
        names.appendItem(QPDFObjectHandle::newString(name(i)));
        names.appendItem(QPDFObjectHandle::newArray({pages.at(i), QPDFObjectHandle::newName("/Fit")}));
        QPDFObjectHandle link = qpdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] >>"));
        link.replaceKey("/Dest", QPDFObjectHandle::newString(name((i + 1) % pages.size())));
        QPDFObjectHandle page = pages.at(i);
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({link}));
    }
    QPDFObjectHandle tree = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    tree.replaceKey("/Names", names);
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/Dests", tree);
    qpdf.getRoot().replaceKey("/Names", dictionary);
    return QpdfTools::writePdf(qpdf);
}

void benchReport(const char* what, const BenchRuns& ours, const BenchRuns& qpdf)
{
    const auto line = [what](const char* clock, const QList<double>& a, const QList<double>& b) {
        const double x = BenchTools::median(a);
        const double y = BenchTools::median(b);
        std::printf("%-40s %-9s command %7.3f s   qpdf %7.3f s   ratio %.2f\n", what, clock, x, y, y > 0 ? x / y : 0.0);
    };
    line("wall", ours.wall, qpdf.wall);
    line("processor", ours.processor, qpdf.processor);
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    App::setTestMode(true);
    QTemporaryDir dir;
    const QString big = TestPdf::write(dir.filePath(QStringLiteral("big.pdf")), TestPdf::pages(benchSplitPages));
    QStringList parts;
    for (int i = 0; i < benchCombineFiles; ++i) {
        parts.append(TestPdf::write(dir.filePath(QStringLiteral("part%1.pdf").arg(i)),
                                    TestPdf::pages(benchCombinePages)));
    }
    const auto folder = [&dir](const QString& kind, int run) {
        const QString path = dir.filePath(kind + QString::number(run));
        QDir().mkpath(path);
        return path;
    };

    const QString linked =
        TestPdf::write(dir.filePath(QStringLiteral("linked.pdf")), benchLinkedPages(benchSplitPages));

    MainWindow window;
    QString target;
    // file opened in the window and split by the command, then by qpdf, into
    // folders named after kind; false when it didn't open.
    const auto splits = [&](const QString& file, const QString& kind, BenchRuns* ours, BenchRuns* theirs) {
        if (!window.openFile(file)) {
            std::fprintf(stderr, "%s did not open\n", qPrintable(file));
            return false;
        }
        *ours = benchTimes([&](int run) { window.nextPath = QStringLiteral("10|") + folder(kind, run); },
                           [&] { window.splitDocument(); });
        const QString theirKind = QStringLiteral("qpdf") + kind;
        *theirs = benchTimes([&](int run) { target = folder(theirKind, run) + QStringLiteral("/part.pdf"); },
                             [&] { benchQpdf({QStringLiteral("--split-pages=10"), file, target}); });
        return true;
    };
    BenchRuns split;
    BenchRuns qpdfSplit;
    BenchRuns linkedSplit;
    BenchRuns qpdfLinkedSplit;
    if (!splits(big, QStringLiteral("split"), &split, &qpdfSplit) ||
        !splits(linked, QStringLiteral("linkedsplit"), &linkedSplit, &qpdfLinkedSplit)) {
        return 1;
    }
    const auto filesIn = [&dir](const char* name) {
        return QDir(dir.filePath(QLatin1String(name))).entryList(QDir::Files).size();
    };
    const qsizetype written = filesIn("split0");
    const qsizetype qpdfWritten = filesIn("qpdfsplit0");

    const BenchRuns combine = benchTimes([&](int) { window.nextPaths = parts; }, [&] { window.combineFiles(); });
    const BenchRuns qpdfCombine = benchTimes(
        [&](int run) { target = folder(QStringLiteral("qpdfcombine"), run) + QStringLiteral("/all.pdf"); },
        [&] {
            benchQpdf(QStringList{QStringLiteral("--empty"), QStringLiteral("--pages")} + parts +
                      QStringList{QStringLiteral("--"), target});
        });

    std::printf("\nmedians of %d runs (split files: %lld by the command, %lld by qpdf)\n", benchRuns,
                static_cast<long long>(written), static_cast<long long>(qpdfWritten));
    benchReport(qPrintable(QStringLiteral("split %1 pages into %2 files").arg(benchSplitPages).arg(written)), split,
                qpdfSplit);
    benchReport(qPrintable(QStringLiteral("split %1 linked pages into %2 files")
                               .arg(benchSplitPages)
                               .arg(filesIn("linkedsplit0"))),
                linkedSplit, qpdfLinkedSplit);
    benchReport(qPrintable(QStringLiteral("combine %1 files of %2 pages").arg(benchCombineFiles).arg(benchCombinePages)),
                combine, qpdfCombine);
    return 0;
}

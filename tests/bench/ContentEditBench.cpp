// In-place text editing and font subsetting on generated documents:
//  - editTextBlock on a page of 300 text objects, through the engine's blocking
//    call, editing a heading back and forth (median of the edits);
//  - QpdfTools::subsetFonts over 500 pages that share one whole embedded font
//    (open, subset, write), beside "qpdf in out" rewriting the same file as a
//    whole process (median of five runs each);
//  - saving, after a text edit, a page that draws 30 forms sharing one resource
//    dictionary that lists all 30 (the save subsets the edit's font and looks
//    through those resources for other users of it), beside "qpdf in out" of
//    the same file (median of five runs each), by the wall clock and by
//    processor time (every thread of this process; the child's own).
// An argument names a folder to keep the generated files in.

#include "BenchTools.h"
#include "ContentFixtures.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "content/QpdfToolsContent.h"
#include "qpdf/QpdfTools.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace {

constexpr int benchColumns = 3;
constexpr int benchLinesPerColumn = 100;
constexpr int benchEdits = 15;
constexpr int benchSubsetPages = 500;
constexpr int benchRuns = 5;
constexpr int benchFanOutForms = 30;

// A heading over three columns of a hundred lines each: 301 text objects.
QByteArray benchBusyPage()
{
    QByteArray content = "BT /F1 14 Tf 72 760 Td (Heading A) Tj ET\n";
    for (int column = 0; column < benchColumns; ++column) {
        for (int line = 0; line < benchLinesPerColumn; ++line) {
            content += "BT /F1 6 Tf " + QByteArray::number(40 + 180 * column) + " " +
                       QByteArray::number(730 - 7 * line) + " Td (Line " + QByteArray::number(line) +
                       " of the column's running text) Tj ET\n";
        }
    }
    TestPdf::Page page;
    page.content = content;
    return TestPdf::build({page});
}

// Pages that all use the first page's whole embedded font, each showing the
// font's glyphs for "Hello" and for its own number.
QByteArray benchSharedFontPages(const QByteArray& onePage)
{
    QPDF pdf;
    QpdfTools::openPdf(pdf, onePage, {});
    QPDFPageDocumentHelper pages(pdf);
    QPDFPageObjectHelper first = pages.getAllPages().front();
    QPDFObjectHandle fonts = first.getObjectHandle().getKey("/Resources").getKey("/Font");
    const std::string name = *fonts.getKeys().begin();
    for (int p = 1; p < benchSubsetPages; ++p) {
        QPDFObjectHandle page = pdf.makeIndirectObject(first.getObjectHandle().shallowCopy());
        std::string digits;
        for (char c : std::to_string(p)) {
            // Liberation Sans keeps the digits at glyphs 19 to 28.
            char hex[5];
            std::snprintf(hex, sizeof hex, "%04x", 19 + (c - '0'));
            digits += hex;
        }
        page.replaceKey("/Contents",
                        QPDFObjectHandle::newStream(&pdf, "BT " + name + " 12 Tf 72 700 Td <002b0048004f004f0052" +
                                                              digits + "> Tj ET"));
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    return QpdfTools::writePdf(pdf);
}

// A page that shows "Edit me" and draws forms that all share one resource
// dictionary listing every one of them.
QByteArray benchFanOutPage()
{
    TestPdf::Page page;
    page.content = "BT /F1 12 Tf 72 700 Td (Edit me) Tj ET\n";
    // qpdf reads the bytes in place: they live as long as it does.
    const QByteArray bytes = TestPdf::build({page});
    QPDF pdf;
    QpdfTools::openPdf(pdf, bytes, {});
    QPDFPageObjectHelper first = QPDFPageDocumentHelper(pdf).getAllPages().front();
    QPDFObjectHandle shared = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle list = QPDFObjectHandle::newDictionary();
    shared.replaceKey("/XObject", list);
    QPDFObjectHandle resources = first.getObjectHandle().getKey("/Resources");
    resources.replaceKey("/XObject", list);
    std::string draws;
    for (int i = 0; i < benchFanOutForms; ++i) {
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, "0 0 1 1 re f");
        form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"));
        form.getDict().replaceKey("/Resources", shared);
        const std::string name = "/X" + std::to_string(i);
        list.replaceKey(name, form);
        draws += "q 1 0 0 1 " + std::to_string(20 * i) + " 100 cm " + name + " Do Q ";
    }
    first.addPageContents(QPDFObjectHandle::newStream(&pdf, draws), false);
    return QpdfTools::writePdf(pdf);
}

// Seconds of processor time this process has used.
double benchProcessorSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + time.tv_nsec / 1e9;
}

// Seconds of processor time the finished child processes have used.
double benchChildSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One run: opens the fan-out file, puts a letter its font lacks into the
// text (so that a whole font is embedded and the save subsets it) and saves;
// the seconds of the save, or -1. Its processor seconds (every thread of the
// process) are added to *processor.
double benchFanOutSave(TestEngine& engine, const QString& input, const QString& output,
                       QList<double>* processor)
{
    const int docId = engine.open(input, {}).docId;
    const QList<TextBlock> blocks = docId != 0 ? engine.textBlocks(docId, 0) : QList<TextBlock>();
    if (blocks.isEmpty() || !engine
                                 .editTextBlock(docId, 0, blocks.first().objects, blocks.first().text,
                                                QStringLiteral("Edit \u03a9"), nullptr)
                                 .ok) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    const double cpu = benchProcessorSeconds();
    const bool saved = engine.save(docId, output, false).ok;
    const double seconds = timer.nsecsElapsed() / 1e9;
    processor->append(benchProcessorSeconds() - cpu);
    engine.close(docId);
    return saved ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QGuiApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = BenchTools::argumentOr(temporary.path());
    TestEngine engine;

    // Editing.
    const int docId = BenchTools::openGenerated(engine, folder + QStringLiteral("/busy.pdf"), benchBusyPage()).docId;
    if (docId == 0) {
        return 1;
    }
    std::printf("text objects on the page: %lld\n", static_cast<long long>(engine.textRuns(docId, 0).size()));
    // Only the edit is timed: the heading's block is read again before each.
    QList<double> edits;
    for (int edit = 0; edit < benchEdits; ++edit) {
        const TextBlock heading = engine.textBlocks(docId, 0).first();
        const QString next = edit % 2 == 0 ? QStringLiteral("Heading B") : QStringLiteral("Heading A");
        QElapsedTimer timer;
        timer.start();
        if (!engine.editTextBlock(docId, 0, heading.objects, heading.text, next, nullptr).ok) {
            std::fprintf(stderr, "an edit failed\n");
            return 1;
        }
        edits.append(timer.nsecsElapsed() / 1e9);
    }
    std::printf("%-34s %7.3f s (median of %d)\n", "editTextBlock, 300-run page", BenchTools::median(edits),
                benchEdits);

    // Subsetting.
    const QByteArray onePage = ContentFixtures::withWholeFont(engine, TestPdf::build({TestPdf::Page{}}),
                                                              {{0, QPointF(72, 700), 12, QStringLiteral("Hello")}});
    const QString input = TestPdf::write(folder + QStringLiteral("/shared-font.pdf"), benchSharedFontPages(onePage));
    const QString output = folder + QStringLiteral("/subset.pdf");
    int subset = 0;
    const double ours = BenchTools::measure("subsetFonts, 500 pages", benchRuns, [&] {
        QPDF pdf;
        QpdfTools::openPdfFile(pdf, input, {});
        subset = QpdfTools::subsetFonts(pdf, {QStringLiteral("*")}, nullptr);
        const QByteArray outputName = QFile::encodeName(output); // the writer keeps its pointer
        QPDFWriter writer(pdf, outputName.constData());
        writer.write();
        return subset == 1;
    });
    std::printf("%s: %lld bytes -> %lld bytes\n", qPrintable(input), static_cast<long long>(QFileInfo(input).size()),
                static_cast<long long>(QFileInfo(output).size()));

    // Saving the fan-out page after an edit.
    const QString fanOut = TestPdf::write(folder + QStringLiteral("/fan-out.pdf"), benchFanOutPage());
    std::printf("%s: %lld bytes, %d forms sharing one resource dictionary\n", qPrintable(fanOut),
                static_cast<long long>(QFileInfo(fanOut).size()), benchFanOutForms);
    QList<double> fanOutProcessor;
    const double fanOutSave = BenchTools::measureTimed("save after an edit, fan-out page", benchRuns, [&] {
        const QString saved = folder + QStringLiteral("/fan-out-saved.pdf");
        return benchFanOutSave(engine, fanOut, saved, &fanOutProcessor);
    });
    std::printf("%-34s %7.3f s (median of %d)\n", "  its processor time", BenchTools::median(fanOutProcessor),
                benchRuns);

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty()) {
        std::printf("qpdf is not installed; nothing to compare with\n");
        return ours < 0 || fanOutSave < 0 ? 1 : 0;
    }
    const auto rewrite = [&](const QString& file) {
        QProcess process;
        process.start(qpdf, {file, folder + QStringLiteral("/rewritten.pdf")});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    };
    const double theirs =
        BenchTools::measure("qpdf rewrite (whole process)", benchRuns, [&] { return rewrite(input); });
    QList<double> theirsProcessor;
    const double theirsFanOut = BenchTools::measure("qpdf rewrite, fan-out page", benchRuns, [&] {
        const double before = benchChildSeconds();
        const bool done = rewrite(fanOut);
        theirsProcessor.append(benchChildSeconds() - before);
        return done;
    });
    std::printf("%-34s %7.3f s (median of %d)\n", "  its processor time", BenchTools::median(theirsProcessor),
                benchRuns);
    if (ours < 0 || theirs < 0 || fanOutSave < 0 || theirsFanOut < 0) {
        return 1;
    }
    std::printf("subsetFonts / qpdf rewrite: %.2f\n", ours / theirs);
    std::printf("fan-out save / qpdf rewrite: %.2f (processor time %.2f)\n", fanOutSave / theirsFanOut,
                BenchTools::median(fanOutProcessor) / BenchTools::median(theirsProcessor));
    return 0;
}

// Page marks on a 1,000-page document: a watermark made of a 6000 × 4000
// picture and a header with page numbers, each drawn over the document's bytes
// and through the engine's whole edit (save to memory, marks, reload), beside
// the qpdf program laying one page over every page of the same file. Each
// figure is the median of several runs. A picture once read is kept for the
// next runs, so the first run of each picture watermark, which reads a
// picture never read before, is also given on its own. The engine's header
// is timed twice: over the watermarked document, and from the file as opened
// (as the bytes' runs start). The processor time of the first runs, the
// headers and qpdf (every thread, and the child) is given beside the wall
// clock, which a busy machine stretches.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "marks/PageMarks.h"
#include "qpdf/QpdfTools.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <functional>

namespace {

constexpr int benchPages = 1000;
constexpr int benchRuns = 5;

QByteArray benchDocument()
{
    TestPdf::Document document;
    document.compressStreams = false;
    for (int p = 0; p < benchPages; ++p) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Page %1").arg(p + 1), QStringLiteral("Some text of the page.")};
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

// A photograph-like picture: smooth colour with some shapes on it; shade
// makes pictures that differ.
QString benchPicture(const QString& path, int shade = 0)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(230, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(200, 40, shade % 256));
    for (int i = 0; i < 40; ++i) {
        painter.drawEllipse(QPoint(150 * i, 100 * i), 300, 200);
    }
    painter.end();
    image.save(path, "JPG", 90);
    return path;
}

// Runs fn benchRuns times and prints and returns the median in seconds.
double measure(const char* label, const std::function<bool()>& fn)
{
    return BenchTools::measure(label, benchRuns, fn);
}

// How many image objects the document holds.
int pictureObjects(const QByteArray& pdf)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    int count = 0;
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
        count += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image") ? 1 : 0;
    }
    return count;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray pdf = benchDocument();
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("pages.pdf")), pdf);
    std::printf("document: %d pages, %.1f MB\n", benchPages, pdf.size() / 1e6);

    PageMarks::Options watermark;
    watermark.kind = PageMarks::Watermark;
    watermark.useImage = true;
    watermark.pictureFile = benchPicture(dir.filePath(QStringLiteral("picture.jpg")));
    watermark.opacity = 0.35;
    PageMarks::Options header;
    header.headers[1] = QStringLiteral("Quarterly report");
    header.footers[1] = QStringLiteral("Page <<page>> of <<pages>>");

    // Each first run reads a picture file of its own, never read before.
    QElapsedTimer first;
    PageMarks::Options fresh = watermark;
    fresh.pictureFile = benchPicture(dir.filePath(QStringLiteral("first.jpg")), 1);
    first.start();
    double processor = BenchTools::processorSeconds();
    const bool firstDone = !PageMarks::apply(pdf, {}, fresh, {}).pdf.isEmpty();
    const double pictureFirst = firstDone ? first.nsecsElapsed() / 1e9 : -1;
    const double pictureFirstProcessor = BenchTools::processorSeconds() - processor;
    std::printf("%-36s %.3f s (processor %.3f s)\n", "bytes, picture watermark, first run", pictureFirst,
                pictureFirstProcessor);

    QByteArray marked;
    const double picture = measure("bytes, picture watermark", [&] {
        marked = PageMarks::apply(pdf, {}, watermark, {}).pdf;
        return !marked.isEmpty();
    });
    std::printf("  %.1f MB written, %d picture object(s)\n", marked.size() / 1e6, pictureObjects(marked));
    QList<double> textProcessor;
    const double text = measure("bytes, header and footer", [&] {
        const double before = BenchTools::processorSeconds();
        const bool done = !PageMarks::apply(pdf, {}, header, QStringLiteral("pages.pdf")).pdf.isEmpty();
        textProcessor.append(BenchTools::processorSeconds() - before);
        return done;
    });

    PdfEngine engine;
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        std::fprintf(stderr, "the document did not open\n");
        return 1;
    }
    fresh.pictureFile = benchPicture(dir.filePath(QStringLiteral("first-engine.jpg")), 2);
    first.start();
    processor = BenchTools::processorSeconds();
    const bool engineFirstDone = engine.applyPageMarks(docId, fresh, {}).ok;
    const double enginePictureFirst = engineFirstDone ? first.nsecsElapsed() / 1e9 : -1;
    const double enginePictureFirstProcessor = BenchTools::processorSeconds() - processor;
    std::printf("%-36s %.3f s (processor %.3f s)\n", "engine, picture watermark, first run", enginePictureFirst,
                enginePictureFirstProcessor);
    const double enginePicture =
        measure("engine, picture watermark", [&] { return engine.applyPageMarks(docId, watermark, {}).ok; });
    const double engineText =
        measure("engine, header and footer", [&] { return engine.applyPageMarks(docId, header, {}).ok; });
    engine.close(docId);
    // The runs above mark a document that already carries the watermark and
    // the header of the run before; these start each from the file, as the
    // bytes' runs do.
    QList<double> engineTextProcessor;
    const auto headerOnFile = [&] {
        const int opened = engine.open(path, {}).docId;
        QElapsedTimer timer;
        timer.start();
        const double before = BenchTools::processorSeconds();
        const bool done = opened != 0 && engine.applyPageMarks(opened, header, {}).ok;
        const double seconds = timer.nsecsElapsed() / 1e9;
        engineTextProcessor.append(BenchTools::processorSeconds() - before);
        engine.close(opened);
        return done ? seconds : -1.0;
    };
    const double engineTextFresh =
        BenchTools::measureTimed("engine, header and footer, file as opened", benchRuns, headerOnFile);

    // The same picture watermark on one page, laid over every page by qpdf.
    const QString overlay = dir.filePath(QStringLiteral("overlay.pdf"));
    TestPdf::Page blank;
    if (!writeFile(overlay, PageMarks::apply(TestPdf::build({blank}), {}, watermark, {}).pdf)) {
        std::fprintf(stderr, "the overlay was not written\n");
        return 1;
    }
    QList<double> qpdfProcessor;
    const double qpdf = measure("qpdf program, --overlay", [&] {
        const double before = BenchTools::processorSeconds();
        QProcess process;
        process.start(QStringLiteral("qpdf"),
                      {path, QStringLiteral("--overlay"), overlay, QStringLiteral("--repeat=1"),
                       QStringLiteral("--"), dir.filePath(QStringLiteral("qpdf.pdf"))});
        const bool done = process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
        qpdfProcessor.append(BenchTools::processorSeconds() - before);
        return done;
    });
    std::printf("\nwatermark %.3f s (%.2f × qpdf), engine %.3f s (%.2f × qpdf); header %.3f s (%.2f × qpdf), "
                "engine %.3f s (%.2f × qpdf); qpdf %.3f s\n",
                picture, picture / qpdf, enginePicture, enginePicture / qpdf, text, text / qpdf, engineText,
                engineText / qpdf, qpdf);
    std::printf("header on the file as opened: engine %.3f s (%.2f × qpdf, %.2f × the bytes' run)\n",
                engineTextFresh, engineTextFresh / qpdf, engineTextFresh / text);
    std::printf("first run with a new picture: watermark %.3f s (%.2f × qpdf), engine %.3f s (%.2f × qpdf)\n",
                pictureFirst, pictureFirst / qpdf, enginePictureFirst, enginePictureFirst / qpdf);
    const double qpdfCpu = BenchTools::median(qpdfProcessor);
    const double engineTextCpu = BenchTools::median(engineTextProcessor);
    const double textCpu = BenchTools::median(textProcessor);
    std::printf("processor time: qpdf %.3f s; first run with a new picture: watermark %.3f s (%.2f × qpdf), engine "
                "%.3f s (%.2f × qpdf); header on the file as opened: engine %.3f s (%.2f × qpdf, %.2f × the "
                "bytes' %.3f s)\n",
                qpdfCpu, pictureFirstProcessor, pictureFirstProcessor / qpdfCpu, enginePictureFirstProcessor,
                enginePictureFirstProcessor / qpdfCpu, engineTextCpu, engineTextCpu / qpdfCpu, engineTextCpu / textCpu,
                textCpu);
    return 0;
}

// Saving a 100 MB document after a change on one page: once incrementally
// over its own file, once written whole, each through the engine's whole
// save (write, flush to disk, read back, fix-up, replace, reopen), beside the
// qpdf program rewriting the same file. The time of each step of the engine's
// saves is shown too, from the save's step hook.

#include "BenchTools.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

class BenchEngine : public PdfEngine
{
public:
    using PdfEngine::callWithDocument;
};

constexpr int benchPages = 100;
constexpr qint64 benchNoisePerPage = 1024 * 1024;

QElapsedTimer benchClock;
std::mutex benchStepsLock;
QList<QPair<QByteArray, qint64>> benchSteps; // step name, nanoseconds since the save began
int benchBlocks = 0;

void benchStep(const char* step, const QString&)
{
    if (std::strcmp(step, "block") == 0) {
        ++benchBlocks;
        return;
    }
    std::scoped_lock lock(benchStepsLock);
    benchSteps.append({QByteArray(step), benchClock.nsecsElapsed()});
}

// The pictures are stored compressed, as in real documents (noise does not
// shrink, so the file stays near 100 MB): PDFium copies compressed streams
// as they are, but tries to compress every uncompressed one when it writes a
// document whole.
QByteArray benchDocument()
{
    TestPdf::Document document;
    document.pages = TestPdf::noisePages(benchPages, benchNoisePerPage);
    document.pages[0].annots.append(TestPdf::Annot{QStringLiteral("Square"), QRectF(100, 100, 50, 50)});
    return TestPdf::build(document);
}

// The change on one page: the flags of its annotation.
bool benchChangeOnePage(BenchEngine& engine, int docId, int flags)
{
    return engine.callWithDocument(
        [](PdfEngine&, OpenDocument& doc, int flags) {
            PdfiumPage page = loadPdfiumPage(doc.doc, 0);
            PdfiumAnnotation annot(page ? FPDFPage_GetAnnot(page.get(), 0) : nullptr);
            return annot && FPDFAnnot_SetFlags(annot.get(), flags);
        },
        docId, flags);
}

double benchSave(BenchEngine& engine, int docId, const QString& path, bool incremental, const char* label)
{
    {
        std::scoped_lock lock(benchStepsLock);
        benchSteps.clear();
        benchBlocks = 0;
    }
    benchClock.start();
    const PdfEngine::EditResult result = engine.save(docId, path, incremental);
    const double seconds = benchClock.nsecsElapsed() / 1e9;
    std::scoped_lock lock(benchStepsLock);
    std::printf("%-24s %7.3f s  %s, file %.1f MB in %d blocks\n", label, seconds,
                result.ok ? "saved" : qPrintable(result.message), QFileInfo(path).size() / 1e6, benchBlocks);
    qint64 previous = 0;
    for (const auto& [step, at] : std::as_const(benchSteps)) {
        std::printf("    %-12s +%7.3f s\n", step.constData(), (at - previous) / 1e9);
        previous = at;
    }
    return seconds;
}

// Saves one changed page of the file at path incrementally and whole (each
// read back by PDFium and by qpdf without repairs), then times the qpdf
// program rewriting the same file.
bool benchFile(const QString& path, const QString& qpdfOut, const char* kind)
{
    std::printf("\n%s: %d pages, %.1f MB\n", kind, benchPages, QFileInfo(path).size() / 1e6);
    double incremental = 0;
    double whole = 0;
    {
        BenchEngine engine;
        const int docId = engine.open(path, {}).docId;
        if (docId == 0 || !benchChangeOnePage(engine, docId, 6)) {
            std::fprintf(stderr, "the document did not open or change\n");
            return false;
        }
        incremental = benchSave(engine, docId, path, true, "engine, incremental");
        benchChangeOnePage(engine, docId, 4);
        whole = benchSave(engine, docId, path, false, "engine, whole");
    }
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {path, qpdfOut});
    qpdf.waitForFinished(BenchTools::peerWaitMs);
    const double qpdfSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-24s %7.3f s  exit %d\n", "qpdf program, rewrite", qpdfSeconds, qpdf.exitCode());
    std::printf("%s: incremental %.3f s, whole %.3f s, qpdf %.3f s\n", kind, incremental, whole, qpdfSeconds);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray document = benchDocument();
    const QString plain = TestPdf::write(dir.filePath(QStringLiteral("big.pdf")), document);
    // The same document ending in a cross-reference stream, whose updates
    // the save completes and rewrites.
    const QString streams =
        TestPdf::write(dir.filePath(QStringLiteral("big-streams.pdf")), TestPdf::withObjectStreams(document));

    PdfEngine::setSaveStepHook(&benchStep);
    const bool ok = benchFile(plain, dir.filePath(QStringLiteral("qpdf.pdf")), "cross-reference table") &&
                    benchFile(streams, dir.filePath(QStringLiteral("qpdf-streams.pdf")), "cross-reference stream");
    PdfEngine::setSaveStepHook(nullptr);
    return ok ? 0 : 1;
}

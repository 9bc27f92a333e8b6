// Link and bookmark edits on a 2,000-page document with 20,000 bookmarks:
// one bookmark renamed, a bulk edit (every chapter opened or closed and 1,000
// sections renamed at once) and one link added, each through the engine's
// whole edit (save to memory, qpdf transform, reload), beside the qpdf program
// rewriting the same file. Each figure is the median of several runs.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int benchPages = 2000;
constexpr int benchTopLevel = 2000;
constexpr int benchChildren = 9; // 2,000 × (1 + 9) = 20,000 bookmarks
constexpr int benchRuns = 5;

QByteArray benchDocument()
{
    TestPdf::Document document;
    document.compressStreams = false;
    for (int p = 0; p < benchPages; ++p) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Page %1").arg(p + 1)};
        document.pages.append(page);
    }
    for (int i = 0; i < benchTopLevel; ++i) {
        TestPdf::Bookmark chapter{QStringLiteral("Chapter %1").arg(i + 1), i % benchPages};
        for (int c = 0; c < benchChildren; ++c) {
            chapter.children.append(TestPdf::Bookmark{QStringLiteral("Section %1.%2").arg(i + 1).arg(c + 1),
                                                      (i + c) % benchPages});
        }
        document.outline.append(chapter);
    }
    return TestPdf::build(document);
}

// Runs fn benchRuns times and prints and returns the median in seconds.
double measure(const char* label, const std::function<bool()>& fn)
{
    return BenchTools::measure(label, benchRuns, fn);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("bookmarks.pdf")), benchDocument());
    std::printf("document: %d pages, %d bookmarks, %.1f MB\n", benchPages,
                benchTopLevel * (1 + benchChildren), QFileInfo(path).size() / 1e6);

    PdfEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "the document did not open\n");
        return 1;
    }
    QList<OutlineItem> outline = info.outline;
    int renamed = 0;
    const double rewrite = measure("engine, rewrite the outline", [&] {
        outline[0].title = QStringLiteral("Chapter one, take %1").arg(++renamed);
        const PdfEngine::EditResult result = engine.setOutline(info.docId, outline);
        if (result.ok) {
            outline = result.info.outline;
        }
        return result.ok;
    });
    int bulk = 0;
    const double bulkEdit = measure("engine, bulk outline edit", [&] {
        ++bulk;
        for (qsizetype i = 0; i < outline.size(); ++i) {
            outline[i].open = bulk % 2 == 1;
            if (i % 2 == 0) {
                outline[i].children[0].title = QStringLiteral("Section %1.1, take %2").arg(i + 1).arg(bulk);
            }
        }
        const PdfEngine::EditResult result = engine.setOutline(info.docId, outline);
        if (result.ok) {
            outline = result.info.outline;
        }
        return result.ok;
    });
    LinkInfo link;
    link.page = 0;
    link.rect = QRectF(72, 72, 144, 20);
    link.action = 1;
    link.targetPage = benchPages - 1;
    const double add = measure("engine, add one link", [&] { return engine.addLink(info.docId, link).ok; });
    engine.close(info.docId);

    const double qpdf = measure("qpdf program, rewrite", [&] {
        QProcess process;
        process.start(QStringLiteral("qpdf"), {path, dir.filePath(QStringLiteral("qpdf.pdf"))});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    });
    std::printf("\noutline %.3f s (%.2f × qpdf), bulk %.3f s (%.2f × qpdf), link %.3f s (%.2f × qpdf), "
                "qpdf %.3f s\n",
                rewrite, rewrite / qpdf, bulkEdit, bulkEdit / qpdf, add, add / qpdf, qpdf);
    return 0;
}

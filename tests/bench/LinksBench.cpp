// Link and bookmark edits on a 2,000-page document with 20,000 bookmarks:
// one bookmark renamed, a bulk edit (every chapter opened or closed and 1,000
// sections renamed at once) and one link added, each through the engine's
// whole edit (save to memory, qpdf transform, reload), beside the qpdf program
// rewriting the same file; and each of the three again after a page was
// turned (the turn not timed). Each figure is the median of several runs. After
// each kind of edit the document is saved and the file must pass qpdf's
// check (the program's) and read back with the edit made (the last renamed
// title, the added link's target page) by qpdf's library.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <exception>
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

// Saves the document to path, then has the qpdf program check the file and
// read asks qpdf's library what the edit should have left; prints and
// answers whether all held.
bool savedAndRead(PdfEngine& engine, int docId, const QString& path, const char* what,
                  const std::function<bool(QPDF&)>& read)
{
    const PdfEngine::EditResult saved = engine.save(docId, path, true);
    if (!saved.ok) {
        std::printf("%s: the save failed: %s\n", what, qPrintable(saved.message));
        return false;
    }
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    const bool checked = check.waitForFinished(BenchTools::peerWaitMs) && check.exitCode() == 0;
    bool readBack = false;
    try {
        QPDF qpdf;
        QpdfTools::openPdfFile(qpdf, path, {});
        readBack = read(qpdf);
    } catch (const std::exception& e) {
        std::printf("%s: qpdf could not read the file: %s\n", what, e.what());
    }
    std::printf("%s: qpdf --check %s, read back %s\n", what, checked ? "passed" : "FAILED",
                readBack ? "as edited" : "WRONG");
    return checked && readBack;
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
    const auto rename = [&] {
        outline[0].title = QStringLiteral("Chapter one, take %1").arg(++renamed);
        const PdfEngine::EditResult result = engine.setOutline(info.docId, outline);
        if (result.ok) {
            outline = result.info.outline;
        }
        return result.ok;
    };
    int bulk = 0;
    const auto bulkEdit = [&] {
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
    };
    // An edit of another kind first (a page turned, not timed): the edit
    // then starts from a save of the changed document.
    int turned = 0;
    const auto afterATurn = [&](const char* label, const std::function<bool()>& edit) {
        return BenchTools::measureTimed(label, benchRuns, [&] {
            if (!engine.rotatePages(info.docId, {1 + turned++ % (benchPages - 1)}, 1).ok) {
                return -1.0;
            }
            QElapsedTimer timer;
            timer.start();
            return edit() ? timer.nsecsElapsed() / 1e9 : -1.0;
        });
    };
    const double rewrite = measure("engine, rewrite the outline", rename);
    const double bulkTimed = measure("engine, bulk outline edit", bulkEdit);
    const double renameAfter = afterATurn("engine, rename after a turn", rename);
    const double bulkAfter = afterATurn("engine, bulk edit after a turn", bulkEdit);
    const QString savedPath = dir.filePath(QStringLiteral("saved.pdf"));
    bool sound = savedAndRead(engine, info.docId, savedPath, "renamed and bulk-edited", [&](QPDF& qpdf) {
        QPDFObjectHandle first = qpdf.getRoot().getKey("/Outlines").getKey("/First");
        QPDFObjectHandle section = first.getKey("/First");
        return first.getKey("/Title").getUTF8Value() == outline[0].title.toStdString() &&
               section.getKey("/Title").getUTF8Value() == outline[0].children[0].title.toStdString();
    });
    LinkInfo link;
    link.page = 0;
    link.rect = QRectF(72, 72, 144, 20);
    link.action = 1;
    link.targetPage = benchPages - 1;
    const double add = measure("engine, add one link", [&] { return engine.addLink(info.docId, link).ok; });
    const double addAfter =
        afterATurn("engine, add one link after a turn", [&] { return engine.addLink(info.docId, link).ok; });
    sound = savedAndRead(engine, info.docId, savedPath, "links added", [&](QPDF& qpdf) {
                std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
                QPDFObjectHandle annots = pages.front().getKey("/Annots");
                if (!annots.isArray() || annots.getArrayNItems() < 2 * benchRuns) {
                    return false;
                }
                QPDFObjectHandle action = annots.getArrayItem(annots.getArrayNItems() - 1).getKey("/A");
                QPDFObjectHandle dest = action.isDictionary() ? action.getKey("/D") : QPDFObjectHandle::newNull();
                return dest.isArray() && dest.getArrayItem(0).getObjGen() == pages.back().getObjGen();
            }) && sound;
    engine.close(info.docId);

    const double qpdf = measure("qpdf program, rewrite", [&] {
        QProcess process;
        process.start(QStringLiteral("qpdf"), {path, dir.filePath(QStringLiteral("qpdf.pdf"))});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitCode() == 0;
    });
    const auto ratio = [qpdf](const char* label, double seconds) {
        std::printf("%s %.3f s (%.2f × qpdf), ", label, seconds, seconds / qpdf);
    };
    std::printf("\n");
    ratio("outline", rewrite);
    ratio("bulk", bulkTimed);
    ratio("link", add);
    ratio("outline after a turn", renameAfter);
    ratio("bulk after a turn", bulkAfter);
    ratio("link after a turn", addAfter);
    std::printf("qpdf %.3f s\n", qpdf);
    return sound ? 0 : 1;
}

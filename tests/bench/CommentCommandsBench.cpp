// The comment commands on long documents: a full reload of the Comments panel
// over 1,000 pages of 5 comments each, beside the bare engine listing of the
// same pages; and an import of 20,000 comments from an XFDF file as one
// command (undone after each run), beside the bare engine reading the file and
// adding the same comments. Medians of several runs, in seconds. A first
// argument gives another number of imported comments per page (20 by
// default).

#include "BenchTools.h"
#include "CapturedOutput.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int benchPages = 1000;
constexpr int benchRefreshRuns = 5;
constexpr int benchImportRuns = 3;
constexpr int benchImportPerPage = 20;

// pages pages with perPage squares each, named "c<page>-<n>", without
// appearance streams.
QByteArray benchCommentedPdf(int pages, int perPage)
{
    TestPdf::Document document;
    document.compressStreams = false;
    for (int page = 0; page < pages; ++page) {
        TestPdf::Page one;
        for (int n = 0; n < perPage; ++n) {
            const int top = 740 - n * 36;
            one.rawAnnots.append(QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [40 %1 140 %2] /NM (c%3-%4) "
                                                "/T (Reviewer %5) /C [1 0 0] /Contents (Check this figure) "
                                                "/M (D:20240301100000Z) >>")
                                     .arg(top - 30)
                                     .arg(top)
                                     .arg(page)
                                     .arg(n)
                                     .arg(n % 3));
        }
        document.pages.append(one);
    }
    return TestPdf::build(document);
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    MainWindow window;
    window.resize(1200, 900);
    window.show();

    const QString five = TestPdf::write(dir.filePath("five.pdf"), benchCommentedPdf(benchPages, 5));
    if (!window.openFile(five)) {
        std::fprintf(stderr, "the generated document did not open\n");
        return 1;
    }
    DocumentTab* tab = window.currentTab();
    PdfEngine* engine = tab->engine;
    window.showPanel(3);
    const double refresh = BenchTools::measure("panel reload, 5,000 comments", benchRefreshRuns, [&] {
        window.refreshComments(true);
        return window.commentsPanel->threads().size() == 5 * benchPages;
    });
    const double listing = BenchTools::measure("engine listing of the pages", benchRefreshRuns, [&] {
        qsizetype listed = 0;
        for (int page = 0; page < benchPages; ++page) {
            listed += engine->annotations(tab->doc.docId, page).size();
        }
        return listed == 5 * benchPages;
    });

    // The file: 20,000 comments exported from a document that has them.
    const int perPage = std::max(1, BenchTools::argumentOr(QString::number(benchImportPerPage)).toInt());
    const QString twenty = TestPdf::write(dir.filePath("twenty.pdf"), benchCommentedPdf(benchPages, perPage));
    const DocInfo source = engine->open(twenty, {});
    const QByteArray xfdf = engine->exportComments(source.docId, true, {}, QStringLiteral("twenty.pdf"));
    engine->close(source.docId);
    const QString file = dir.filePath("twenty.xfdf");
    QFile out(file);
    if (xfdf.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(xfdf) != xfdf.size()) {
        std::fprintf(stderr, "the comment file was not written\n");
        return 1;
    }
    out.close();

    const QString blank = TestPdf::write(dir.filePath("blank.pdf"), TestPdf::pages(benchPages));
    if (!window.openFile(blank)) {
        std::fprintf(stderr, "the blank document did not open\n");
        return 1;
    }
    tab = window.currentTab();
    const int blankId = tab->doc.docId;
    const double import = BenchTools::measure("import of the file", benchImportRuns, [&] {
        // The notes of the runner and the import would flood the figures.
        CapturedOutput notes(stdout);
        window.nextPath = file;
        window.importComments();
        const bool added = tab->undoStack->count() == 1;
        tab->undoStack->undo();
        tab->undoStack->clear();
        return added;
    });
    const double bare = BenchTools::measure("engine read and adds", benchImportRuns, [&] {
        QList<AnnotSpec> specs = engine->readCommentFile(blankId, xfdf);
        QList<std::pair<int, QString>> made;
        for (const AnnotSpec& spec : std::as_const(specs)) {
            const EditResult result = engine->addAnnot(blankId, spec);
            if (!result.ok) {
                return false;
            }
            made.append({spec.page, result.names.value(0)});
        }
        for (auto it = made.crbegin(); it != made.crend(); ++it) {
            engine->removeAnnot(blankId, it->first, it->second);
        }
        return specs.size() == perPage * benchPages;
    });
    std::printf("reload %.3f s (engine %.3f s), import %.3f s (engine %.3f s)\n", refresh, listing, import, bare);
    return refresh < 0 || listing < 0 || import < 0 || bare < 0 ? 1 : 0;
}

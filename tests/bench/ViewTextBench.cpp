// The page view's text over a generated 1,000-page document (45 lines a
// page): copying all of it (select all, then copy, which goes through the
// engine's queue in the background) until the clipboard has it, and a find
// until findProgress reports the search finished; beside "pdftotext FILE - |
// grep -c WORD" over the same file, timed as whole processes. Each figure is
// the median of three runs, each in a fresh view (no text cached). An
// argument names a file to keep the document in.

#include "BenchTools.h"
#include "DocumentView.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 1000;
constexpr int benchRuns = 3;
// Once on every page: "Page N, line 45: ...".
const QString benchWord = QStringLiteral("line 45:");

std::unique_ptr<DocumentView> benchView(TestEngine& engine, const DocInfo& doc)
{
    auto view = std::make_unique<DocumentView>(&engine, doc);
    view->resize(1000, 800);
    view->show();
    return view;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = BenchTools::argumentOr(dir.filePath("text.pdf"));
    TestEngine engine;
    const DocInfo doc = BenchTools::openGenerated(engine, path, TestPdf::textPages(benchPages));
    if (doc.docId == 0) {
        return 1;
    }

    qsizetype copied = 0;
    const double copy = BenchTools::measure("copy all pages", benchRuns, [&] {
        auto view = benchView(engine, doc);
        QGuiApplication::clipboard()->clear();
        view->selectAll();
        if (!view->copySelection()) {
            return false;
        }
        BenchTools::waitFor([&] { return !view->copyState.active; });
        copied = QGuiApplication::clipboard()->text().size();
        return copied > 0;
    });

    int matches = 0;
    const double find = BenchTools::measure("find until finished", benchRuns, [&] {
        auto view = benchView(engine, doc);
        bool finished = false;
        QObject::connect(view.get(), &DocumentView::findProgress, view.get(),
                         [&](int, int total, bool done) {
                             finished = done;
                             matches = total;
                         });
        view->startFind(benchWord, false, false);
        BenchTools::waitFor([&] { return finished; });
        return true;
    });
    std::printf("%d pages: %lld characters copied, %d matches of \"%s\"\n", benchPages,
                static_cast<long long>(copied), matches, qPrintable(benchWord));

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString grep = QStandardPaths::findExecutable(QStringLiteral("grep"));
    if (pdftotext.isEmpty() || grep.isEmpty()) {
        std::printf("pdftotext or grep is not installed; nothing to compare with\n");
        return 0;
    }
    QByteArray counted;
    const double other = BenchTools::measure("pdftotext | grep -c", benchRuns, [&] {
        QProcess text;
        QProcess search;
        text.setStandardOutputProcess(&search);
        text.start(pdftotext, {path, QStringLiteral("-")});
        search.start(grep, {QStringLiteral("-c"), benchWord});
        const bool ok = text.waitForFinished(BenchTools::peerWaitMs) && search.waitForFinished(BenchTools::peerWaitMs) && text.exitCode() == 0;
        counted = search.readAllStandardOutput().trimmed();
        return ok;
    });
    std::printf("pdftotext | grep counted %s lines; copy / pipeline %.2f, find / pipeline %.2f\n",
                counted.constData(), copy / other, find / other);
    return 0;
}

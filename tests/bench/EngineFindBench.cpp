// Find on every page of a document through the engine's asynchronous find
// requests, as the find bar searches; prints the time per page and the hits.
// Each word is searched twice in a row (the second search reads the page text
// the first one kept), beside "mutool draw -F txt -o - FILE | grep -c WORD"
// run on the same file, the same number of times, medians of three.
//
//   bench_engine_find              a generated 1,000-page document, the words
//                                  "lighthouse" and "tide"
//   bench_engine_find FILE WORD    every page of FILE, the word WORD
//
// Each word is searched as it stands and as a whole word. The engine makes
// page text in children of the program as the program does; with
// QUORVALE_BENCH_TEXT_CHILDREN=0 it makes all of it on its own thread, with a
// count in as many children whatever the load (BenchTools::setUpTextChildren).

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 1000;

QByteArray benchDocument()
{
    QList<TestPdf::Page> pages;
    for (int p = 0; p < benchPages; ++p) {
        TestPdf::Page page;
        for (int line = 0; line < 45; ++line) {
            page.lines.append(
                QStringLiteral("Line %1 of page %2: a report on the harbour, the tide and the %3.")
                    .arg(line + 1)
                    .arg(p + 1)
                    .arg(line % 9 == 0 ? QStringLiteral("lighthouse") : QStringLiteral("boats")));
        }
        pages.append(page);
    }
    return TestPdf::build(pages);
}

// Seconds of mutool's text extraction of path piped to a count of lines
// holding word; negative when either program failed.
double benchPeerSeconds(const QString& path, const QString& word)
{
    QProcess mutool;
    QProcess grep;
    mutool.setStandardOutputProcess(&grep);
    QElapsedTimer timer;
    timer.start();
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("txt"),
                                            QStringLiteral("-o"), QStringLiteral("-"), path});
    grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), word});
    mutool.waitForFinished(BenchTools::peerWaitMs);
    grep.waitForFinished(BenchTools::peerWaitMs);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return mutool.exitStatus() == QProcess::NormalExit && mutool.exitCode() == 0 ? seconds : -1;
}

// Seconds to search every page for word once, the hits in *hits.
double benchSearchSeconds(PdfEngine& engine, int docId, int pages, const QString& word, bool wholeWord,
                          qint64* hits)
{
    int answered = 0;
    *hits = 0;
    QEventLoop loop;
    QObject context;
    QObject::connect(&engine, &PdfEngine::findDone, &context,
                     [&](int, int, quintptr, qulonglong, QList<FindMatch> matches) {
                         *hits += matches.size();
                         if (++answered == pages) {
                             loop.quit();
                         }
                     });
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < pages; ++p) {
        engine.requestFind(docId, p, word, false, wholeWord, 900000 + p, 1, 1);
    }
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [FILE WORD]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    QString path;
    QStringList words{QStringLiteral("lighthouse"), QStringLiteral("tide")};
    if (argc == 3) {
        path = QString::fromLocal8Bit(argv[1]);
        words = QStringList{QString::fromLocal8Bit(argv[2])};
    } else {
        path = TestPdf::write(dir.filePath("find.pdf"), benchDocument());
    }
    BenchTools::setUpTextChildren();
    PdfEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "%s did not open: %s\n", qPrintable(path), qPrintable(info.error));
        return 1;
    }
    const int docId = info.docId;
    const int pages = int(info.pageSizes.size());
    if (pages == 0) {
        std::fprintf(stderr, "%s has no pages\n", qPrintable(path));
        return 1;
    }

    for (const QString& word : std::as_const(words)) {
        const double peer = BenchTools::measureTimed("mutool text | grep -c", 3,
                                                     [&] { return benchPeerSeconds(path, word); });
        for (bool wholeWord : {false, true}) {
            qint64 hits = 0;
            const double first = benchSearchSeconds(engine, docId, pages, word, wholeWord, &hits);
            QList<double> again;
            for (int run = 0; run < 3; ++run) {
                again.append(benchSearchSeconds(engine, docId, pages, word, wholeWord, &hits));
            }
            const double second = BenchTools::median(again);
            std::printf("find \"%s\"%s over %d pages, %lld hits: first %.3f s (%.2f x the peer %.3f s), "
                        "again %.3f s (%.3f x the first)\n",
                        qPrintable(word), wholeWord ? " (whole word)" : "", pages, static_cast<long long>(hits),
                        first, peer > 0 ? first / peer : 0.0, peer, second, first > 0 ? second / first : 0.0);
        }
    }
    return 0;
}

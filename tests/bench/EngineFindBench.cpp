// Find on every page of a generated 1,000-page document through the engine's
// asynchronous find requests, as the find bar searches; prints the time per
// page.

#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath("find.pdf"), benchDocument());
    PdfEngine engine;
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        std::fprintf(stderr, "the generated document did not open\n");
        return 1;
    }

    for (const QString& word : {QStringLiteral("lighthouse"), QStringLiteral("tide")}) {
        for (bool wholeWord : {false, true}) {
            int answered = 0;
            qint64 hits = 0;
            QEventLoop loop;
            QObject context;
            QObject::connect(&engine, &PdfEngine::findDone, &context,
                             [&](int, int, quintptr, qulonglong, QList<FindMatch> matches) {
                                 hits += matches.size();
                                 if (++answered == benchPages) {
                                     loop.quit();
                                 }
                             });
            QElapsedTimer timer;
            timer.start();
            for (int p = 0; p < benchPages; ++p) {
                engine.requestFind(docId, p, word, false, wholeWord, 900000 + p, 1, 1);
            }
            loop.exec();
            const double seconds = timer.nsecsElapsed() / 1e9;
            std::printf("find \"%s\"%s over %d pages: %.3f s, %.3f ms per page, %lld hits\n",
                        qPrintable(word), wholeWord ? " (whole word)" : "", benchPages, seconds,
                        seconds * 1000 / benchPages, static_cast<long long>(hits));
        }
    }
    return 0;
}

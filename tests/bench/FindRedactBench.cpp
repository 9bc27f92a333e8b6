// Find-and-redact over a 1,000-page document: the page text of every page
// from the engine as the dialog reads it (pages handed over as they come,
// made by the program's page-text children beside the engine; with
// QUORVALE_BENCH_TEXT_CHILDREN=0 all on the engine's thread; with a count, as
// many children whatever the load: BenchTools::setUpTextChildren), all five
// pattern categories searched on each page as it comes,
// beside "pdftotext FILE - | grep -E -o EXPRESSION" over the same file with
// one extended expression per category. Each figure is the median of several
// runs.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "security/RedactorFind.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 1000;
constexpr int benchRuns = 5;

// 40 lines a page; one line in four carries personal data of one kind.
QByteArray benchDocument()
{
    QList<TestPdf::Page> pages;
    for (int p = 0; p < benchPages; ++p) {
        TestPdf::Page page;
        for (int line = 0; line < 40; ++line) {
            QString data;
            switch (line % 20) {
            case 0:
                data = QStringLiteral("call 555-%1-%2")
                           .arg(100 + p % 900)
                           .arg(1000 + line, 4, 10, QLatin1Char('0'));
                break;
            case 4:
                data = QStringLiteral("write to client%1@mail.example.org").arg(p);
                break;
            case 8:
                data = QStringLiteral("SSN 123-45-%1").arg(1000 + p % 9000);
                break;
            case 12:
                data = QStringLiteral("card 4111 1111 1111 1111");
                break;
            case 16:
                data =
                    QStringLiteral("signed %1/%2/2024 or March 3rd, 2024").arg(1 + p % 12).arg(1 + line % 28);
                break;
            default:
                data = QStringLiteral("nothing personal here");
            }
            page.lines.append(
                QStringLiteral("Page %1, line %2: the report says %3.").arg(p + 1).arg(line + 1).arg(data));
        }
        pages.append(page);
    }
    return TestPdf::build(pages);
}

// The categories as extended expressions grep understands: no look-arounds,
// so the refusals of the engine's expressions are left out.
const char* const benchGrepExpression =
    "(\\+?1[ .-]?)?(\\([0-9]{3}\\) ?|[0-9]{3}[ .-])[0-9]{3}[ .-][0-9]{4}"
    "|[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"
    "|[0-9]{3}[- ][0-9]{2}[- ][0-9]{4}"
    "|[0-9]([ -]?[0-9]){12,18}"
    "|[0-9]{1,2}[/.-][0-9]{1,2}[/.-]([0-9]{4}|[0-9]{2})"
    "|(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\\.? +[0-9]{1,2}(st|nd|rd|th)?,? +[0-9]{4}";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("personal.pdf")), benchDocument());
    std::printf("document: %d pages, %.1f MB\n", benchPages, QFileInfo(path).size() / 1e6);

    BenchTools::setUpTextChildren();
    PdfEngine engine;
    const DocInfo info = engine.open(path, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "the document did not open\n");
        return 1;
    }
    Redactor::FindOptions options;
    options.patterns = {0, 1, 2, 3, 4};
    QList<PageTextPtr> texts;
    qsizetype hits = 0;
    // The engine keeps page text once read: each run reads a freshly opened
    // document's.
    const double withText = BenchTools::measureTimed("page text and five categories", benchRuns, [&] {
        const int docId = engine.open(path, {}).docId;
        QElapsedTimer timer;
        timer.start();
        texts.clear();
        hits = 0;
        const std::atomic<bool> stop{false};
        bool allRead = true;
        const int read = engine.readPageTexts(docId, 0, benchPages, stop, [&](int page, PageTextPtr text) {
            if (!text) {
                allRead = false;
                return false;
            }
            hits += Redactor::findMatches(*text, page, options).size();
            texts.append(text);
            return true;
        });
        if (!allRead || read != benchPages) {
            return -1.0;
        }
        const double taken = timer.nsecsElapsed() / 1e9;
        engine.close(docId);
        return taken;
    });
    const double findOnly = BenchTools::measure("five categories on page text", benchRuns, [&] {
        qsizetype found = 0;
        for (int page = 0; page < benchPages; ++page) {
            found += Redactor::findMatches(*texts.at(page), page, options).size();
        }
        return found == hits;
    });

    const QString matches = dir.filePath(QStringLiteral("matches.txt"));
    const double grep = BenchTools::measure("pdftotext | grep -E -o", benchRuns, [&] {
        QProcess text;
        QProcess grep;
        text.setStandardOutputProcess(&grep);
        grep.setStandardOutputFile(matches);
        text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        grep.start(QStringLiteral("grep"),
                   {QStringLiteral("-E"), QStringLiteral("-o"), QString::fromLatin1(benchGrepExpression)});
        return text.waitForFinished(BenchTools::peerWaitMs) && text.exitCode() == 0 && grep.waitForFinished(BenchTools::peerWaitMs);
    });
    QFile found(matches);
    const qsizetype lines = found.open(QIODevice::ReadOnly) ? found.readAll().count('\n') : -1;
    std::printf("\nhits: engine %lld, grep %lld\n", static_cast<long long>(hits),
                static_cast<long long>(lines));
    std::printf(
        "page text and find %.3f s (%.2f x pdftotext | grep), find alone %.3f s, pdftotext | grep %.3f s\n",
        withText, withText / grep, findOnly, grep);
    return 0;
}

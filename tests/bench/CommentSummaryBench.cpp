// The comment summary: connector lines over a generated 300-page text
// document with 600 comments (two notes a page, every other one answered and
// given a review state), written once. Prints the time the writer took, the
// summary's size and the process's peak memory. An argument names a folder
// to keep the document and the summary in.

#include "BenchTools.h"
#include "CommentSummary.h"
#include "PeakMemory.h"
#include "TestPdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Both constants size the source document and the comment map alike, so each comment lands on a
// page that exists. Their product, 600, counts root comments only; the map also holds 300 replies
// and 300 states.
constexpr int benchPages = 300;
constexpr int benchCommentsPerPage = 2;

QMap<int, QList<AnnotInfo>> benchComments()
{
    QMap<int, QList<AnnotInfo>> byPage;
    for (int page = 0; page < benchPages; ++page) {
        for (int i = 0; i < benchCommentsPerPage; ++i) {
            // Numbers the roots across the whole document, which keeps the names unique: page 3
            // with i = 1 gives 7.
            const int n = page * benchCommentsPerPage + i;
            AnnotInfo root;
            root.name = QStringLiteral("root-%1").arg(n);
            root.subtype = i == 0 ? AnnotSubtype::Text : AnnotSubtype::Highlight;
            root.page = page;
            root.rect = QRectF(72 + 200 * i, 100 + 300 * i, 120, 14);
            root.author = QStringLiteral("Reviewer %1").arg(n % 7);
            // Eight hues in steps of 45 degrees; the highest is 7 * 45 = 315, within the 0 to 359
            // that QColor accepts.
            root.color = QColor::fromHsv((n % 8) * 45, 200, 230);
            root.contents =
                QStringLiteral("Please check figure %1 against the table on the next page; the totals "
                               "there do not add up.")
                    .arg(n);
            root.modified = QStringLiteral("D:20240301101500Z");
            byPage[page] << root;
            // With two comments a page, n is even exactly when i is 0, so only the Text notes are
            // answered: page 3 holds 6 and 7, and 6 gets the reply. An odd count per page would
            // break this pairing.
            if (n % 2 == 0) {
                AnnotInfo reply = root;
                reply.name = QStringLiteral("reply-%1").arg(n);
                reply.inReplyTo = root.name;
                reply.contents = QStringLiteral("Done in the next version.");
                reply.modified = QStringLiteral("D:20240302101500Z");
                // Copied after inReplyTo is set, so the state refers to the root, not to the
                // reply.
                AnnotInfo state = reply;
                state.name = QStringLiteral("state-%1").arg(n);
                state.state = QStringLiteral("Accepted");
                state.stateModel = QStringLiteral("Review");
                byPage[page] << reply << state;
            }
        }
    }
    return byPage;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before the application object, because Qt chooses its platform plugin while
    // constructing it.
    BenchTools::preferOffscreen();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QDir folder(BenchTools::argumentOr(dir.path()));
    PdfEngine engine;
    const DocInfo info = BenchTools::openGenerated(engine, folder.filePath("summary-source.pdf"),
                                                   TestPdf::textPages(benchPages));
    if (info.docId == 0) {
        return 1;
    }
    // Built before the timer starts, so generating the comments doesn't count as writing time.
    const QMap<int, QList<AnnotInfo>> comments = benchComments();
    const QString out = folder.filePath("summary.pdf");
    CommentSummary::Options options; // connector lines, page order
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!CommentSummary::write(engine, info, "summary-source.pdf", comments, options, out, &error)) {
        std::fprintf(stderr, "the summary was not written: %s\n", qPrintable(error));
        return 1;
    }
    // The peak isn't reset before the write, so it also covers opening the source and building the
    // comments.
    std::printf("connector-lines summary, %d pages, %d comments: %.2f s, %.1f MiB written, peak %.0f MiB\n",
                benchPages, benchPages * benchCommentsPerPage, timer.nsecsElapsed() / 1e9,
                QFileInfo(out).size() / 1048576.0, PeakMemory::peakKiB() / 1024.0);
    return 0;
}

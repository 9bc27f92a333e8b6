// The Comments panel over 5,000 threads with 5,000 replies on 100 pages: a
// rebuild (installing every page) and an opening of the filter menu, each the
// median of five runs, in milliseconds.

#include "BenchTools.h"
#include "CommentsPanel.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <cstdio>

namespace {

constexpr int benchThreads = 5000;
constexpr int benchPages = 100;
constexpr int benchRuns = 5;

// Per page 50 notes by ten authors in eight colours, each answered once, a
// third of them with a review state as well.
QMap<int, QList<AnnotInfo>> benchComments()
{
    QMap<int, QList<AnnotInfo>> byPage;
    for (int i = 0; i < benchThreads; ++i) {
        const int page = i % benchPages;
        AnnotInfo root;
        root.name = QStringLiteral("root-%1").arg(i);
        root.subtype = i % 3 == 0 ? AnnotSubtype::Highlight : AnnotSubtype::Text;
        root.page = page;
        root.rect = QRectF(40, 10 + (i / benchPages) * 14, 18, 18);
        root.author = QStringLiteral("Reviewer %1").arg(i % 10);
        root.color = QColor::fromHsv((i % 8) * 45, 200, 230);
        root.contents = QStringLiteral("Please check figure %1 against the table on the next page.").arg(i);
        root.modified = QStringLiteral("D:2024%1%2101500Z").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        AnnotInfo reply = root;
        reply.name = QStringLiteral("reply-%1").arg(i);
        reply.subtype = AnnotSubtype::Text;
        reply.inReplyTo = root.name;
        reply.flags = 30;
        reply.contents = QStringLiteral("Done in the next version.");
        byPage[page] << root << reply;
        if (i % 3 == 0) {
            AnnotInfo state = reply;
            state.name = QStringLiteral("state-%1").arg(i);
            state.state = QStringLiteral("Accepted");
            state.stateModel = QStringLiteral("Review");
            byPage[page] << state;
        }
    }
    return byPage;
}

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    const QMap<int, QList<AnnotInfo>> comments = benchComments();
    CommentsPanel panel;
    panel.resize(360, 900);
    panel.show();
    panel.setDocumentOpen(true);

    const double rebuild = BenchTools::measure("rebuild (5,000 threads)", benchRuns, [&panel, &comments] {
        panel.setComments(comments);
        return true;
    });
    if (panel.lines().size() != benchPages + 2 * benchThreads) {
        std::fprintf(stderr, "the panel did not list every thread\n");
        return 1;
    }
    QMenu* filterMenu = panel.findChild<QToolButton*>(QStringLiteral("commentFilter"))->menu();
    const double menu = BenchTools::measure("filter menu opening", benchRuns, [filterMenu] {
        emit filterMenu->aboutToShow();
        return filterMenu->actions().size() == 6;
    });
    std::printf("rebuild %.0f ms, filter menu %.0f ms\n", rebuild * 1000, menu * 1000);
    return rebuild < 0 || menu < 0 ? 1 : 0;
}

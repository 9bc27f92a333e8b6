// The Comments panel over 5,000 threads with 5,000 replies on 100 pages: a
// rebuild (installing every page) and an opening of the filter menu, each the
// median of five runs, in milliseconds. Then what the user does in the shown
// panel, each step timed until the tree is laid out and painted again: an
// edit of one page (a note added, and taken away again), sort, filter,
// search and select, over 3,000 and 30,000 comments (one and ten on each of
// 3,000 pages), with the larger's time over the smaller's beside each (10
// when the cost follows the comments).

#include "BenchTools.h"
#include "CommentsPanel.h"
#include "ManyComments.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <cstdio>

namespace {

constexpr int benchThreads = 5000;
constexpr int benchPages = 100;
constexpr int benchRuns = 5;
constexpr int benchStepPages = 3000;

// Per page 50 notes by ten authors in eight colours, each answered once, a
// third of them with a review state as well.
QMap<int, QList<AnnotInfo>> benchComments()
{
    QMap<int, QList<AnnotInfo>> byPage;
    for (int i = 0; i < benchThreads; ++i) {
        const int page = i % benchPages;
        const AnnotInfo root = ManyComments::note(i, page);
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

// Milliseconds of step, the tree laid out and painted after it.
double benchShownStep(CommentsPanel& panel, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    // The tree lays itself out on a zero timer, then paints.
    QCoreApplication::processEvents();
    panel.repaint();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// The steps over perPage notes a page, each the median of benchRuns; the
// medians in the order of the labels.
QList<double> benchSteps(int perPage)
{
    CommentsPanel panel;
    panel.resize(360, 900);
    panel.show();
    panel.setDocumentOpen(true);
    QList<double> out;
    const QMap<int, QList<AnnotInfo>> comments = ManyComments::spread(perPage * benchStepPages, benchStepPages);
    auto* search = panel.findChild<QLineEdit*>(QStringLiteral("commentSearch"));
    // One note more on a page, as an edit installs it, and taken away again.
    QList<AnnotInfo> edited = comments.value(7);
    edited.append(ManyComments::note(perPage * benchStepPages, 7));
    const QList<std::function<void(int)>> steps = {
        [&](int) { panel.setComments(comments); },
        [&](int run) { panel.setPageComments(7, run % 2 == 0 ? edited : comments.value(7)); },
        [&](int run) { panel.setSortOrder(run % 2 == 0 ? CommentsPanel::Author : CommentsPanel::Page); },
        [&](int run) { panel.setFilter(QStringLiteral("author"), QStringLiteral("Reviewer 3"), run % 2 != 0); },
        [&](int run) { search->setText(run % 2 == 0 ? QStringLiteral("figure 1") : QString()); },
        [&](int run) { panel.selectCommentAt(1 + run * 97); },
    };
    for (const auto& step : steps) {
        QList<double> ms;
        for (int run = 0; run < benchRuns; ++run) {
            ms.append(benchShownStep(panel, [&step, run] { step(run); }));
        }
        out.append(BenchTools::median(ms));
    }
    return out;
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

    const QList<double> few = benchSteps(1);
    const QList<double> many = benchSteps(10);
    const char* labels[] = {"install", "edit", "sort", "filter", "search", "select"};
    std::printf("%-8s %12s %12s %7s\n", "shown", "3,000 ms", "30,000 ms", "ratio");
    for (qsizetype i = 0; i < few.size(); ++i) {
        std::printf("%-8s %12.1f %12.1f %7.1f\n", labels[i], few.at(i), many.at(i), many.at(i) / few.at(i));
    }
    return rebuild < 0 || menu < 0 ? 1 : 0;
}

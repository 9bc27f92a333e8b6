/*
 * Drives the document search of a page view and checks its requests, current match, selection and
 * progress. One test lets the engine search a real PDF; the others hold the engine back with a
 * gate and mostly feed answers in by hand, so their order and match counts are exact. An answer is
 * tied to a search by document, owner and ticket, and is stored per page in findState. Steps walk
 * those stored pages from the current match, or from the page shown when there is none, and wait
 * as a pending step when they reach a page not answered yet.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "EngineAnswers.h"
#include "EngineGate.h"
#include "EngineQueueLog.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// count matches of three characters, match i at character 10 i, on a line of
// its own.
QList<FindMatch> findMatches(int count)
{
    QList<FindMatch> matches;
    for (int i = 0; i < count; ++i) {
        // findMatches(2) gives characters 0 to 2 and 10 to 12. The gaps keep the matches apart, so
        // a selection's character index tells which match it is.
        matches.append(FindMatch{10 * i, 3, {QRectF(72, 72 + 20 * i, 18, 12)}});
    }
    return matches;
}

// The current match as "page:index", "-" for none.
QString findCurrent(const DocumentView& view)
{
    // A negative page marks that there is no current match; the index is then left out.
    if (view.findState.currentPage < 0) {
        return QStringLiteral("-");
    }
    return QStringLiteral("%1:%2").arg(view.findState.currentPage).arg(view.findState.currentIndex);
}

} // namespace

// The document search of the page view: the requests, the answers it takes,
// stepping through the matches in document order and what it reports.
class DocumentViewFindTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestEngine> m_engine;

    std::unique_ptr<DocumentView> view(const DocInfo& doc) { return viewAtPointScale(m_engine.get(), doc); }

    // The engine's answer for a page of the view's current search.
    void answer(DocumentView& v, int page, int count)
    {
        // The owner is the address of the view's findState and the ticket is that of its latest
        // startFind(), so the view takes this as its own. The tests look at the result straight
        // after the call, without waiting for events.
        emit m_engine->findDone(v.docId(), page, quintptr(&v.findState), v.findState.ticket, findMatches(count));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
    }
    void cleanupTestCase() { m_engine.reset(); }

    void aSearchAsksFromTheCurrentPageOnAndSelectsTheFirstMatchThere()
    {
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(10));
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        auto v = view(doc);
        v->goToPage(7);
        // Going to a page can set off engine work, and handling events can set off more, so the
        // engine is settled on both sides of processEvents() before the log starts.
        QVERIFY(EngineAnswers(*m_engine).settle());
        QCoreApplication::processEvents();
        QVERIFY(EngineAnswers(*m_engine).settle());
        QSignalSpy progress(v.get(), &DocumentView::findProgress);
        // Entries are filtered by owner, which leaves the search requests and keeps the view's
        // other work out of the comparison.
        EngineQueueLog log(*m_engine, {quintptr(&v->findState)});
        QStringList order;
        {
            // With the engine held, all ten requests are queued before one runs, so their order
            // can be pinned. The end of this block lifts the gate and lets them run.
            EngineGate gate(*m_engine);
            v->startFind(QStringLiteral("Page"), false, false);
            QList<EngineQueueLog::Expected> expected;
            for (int i = 0; i < 10; ++i) {
                // The search starts at the current page and wraps round: 7, 8, 9, then 0 to 6. The
                // number rises with the distance, so page 0, at i = 3, has 900003.
                expected.append({QStringLiteral("find %1").arg((7 + i) % 10), 900000 + i});
            }
            order = log.pin(expected);
        }
        QTRY_COMPARE(v->findState.pagesDone, 10);
        QCOMPARE(log.entries(), order);
        QCOMPARE(v->findState.totalMatches, 10);
        QCOMPARE(findCurrent(*v), QStringLiteral("7:0"));
        QCOMPARE(v->selAnchor.page, 7);
        // The end index is one past the last character: "Page" has four.
        QCOMPARE(v->selEnd.charIndex - v->selAnchor.charIndex, 4);
        QCOMPARE(v->currentPage, 7);
        // Pages 0 to 6 have one match each before the current one, so it is number 8 of 10, and
        // the last value says that the search is finished.
        QCOMPARE(progress.last(), (QList<QVariant>{8, 10, true}));
        v.reset();
        m_engine->close(docId);
    }

    void stepsGoThroughTheMatchesInDocumentOrder_data()
    {
        QTest::addColumn<QList<int>>("counts"); // matches per page
        QTest::addColumn<int>("page");           // the page shown
        QTest::addColumn<QString>("steps");      // n next, p previous
        QTest::addColumn<QStringList>("visited"); // the current match after each step
        // The page shown is the starting point, and its own matches come first: page 2 has three,
        // so going back takes index 2 there, not page 0's match.
        QTest::newRow("previous without a current match takes the page's last")
            << QList<int>{1, 0, 3, 0} << 2 << "p" << QStringList{"2:2"};
        QTest::newRow("next without a current match takes the page's first")
            << QList<int>{1, 0, 3, 0} << 2 << "n" << QStringList{"2:0"};
        // The page shown, 2, has no match and neither has page 3, so the first step lands on page
        // 4.
        QTest::newRow("pages without matches are passed over")
            << QList<int>{0, 1, 0, 0, 2} << 2 << "nn" << QStringList{"4:0", "4:1"};
        QTest::newRow("next after the last match wraps to page 0's first")
            << QList<int>{2, 0, 1, 0} << 2 << "nn" << QStringList{"2:0", "0:0"};
        // From 1:0 the way back leads over the empty page 0 and round to page 3, whose last match
        // has index 2.
        QTest::newRow("previous before the first match wraps to the last page's last")
            << QList<int>{0, 2, 0, 3} << 1 << "np" << QStringList{"1:0", "3:2"};
        // The last step starts at 1:0, passes the empty page 0 and comes back to page 1 from its
        // end, giving 1:2.
        QTest::newRow("back and forth, round to the same page's last")
            << QList<int>{0, 3} << 1 << "nnpp" << QStringList{"1:0", "1:1", "1:0", "1:2"};
        QTest::newRow("a document with one match stays on it")
            << QList<int>{0, 0, 1, 0} << 0 << "nnp" << QStringList{"2:0", "2:0", "2:0"};
        QTest::newRow("no match anywhere selects nothing")
            << QList<int>{0, 0, 0} << 1 << "np" << QStringList{"-", "-"};
    }
    void stepsGoThroughTheMatchesInDocumentOrder()
    {
        QFETCH(QList<int>, counts);
        QFETCH(int, page);
        QFETCH(QString, steps);
        QFETCH(QStringList, visited);
        auto v = view(viewTestPages(int(counts.size())));
        v->goToPage(page);
        QCOMPARE(v->currentPage, page);
        // The engine's own answers must not arrive between the ones given by hand.
        EngineGate gate(*m_engine);
        v->startFind(QStringLiteral("x"), false, false);
        // The first step of a new search is taken here, not on the first answer.
        v->findState.pendingStep = 0;
        for (int p = 0; p < counts.size(); ++p) {
            answer(*v, p, counts.at(p));
        }
        QCOMPARE(findCurrent(*v), QStringLiteral("-"));
        QSignalSpy selection(v.get(), &DocumentView::selectionChanged);
        // All pages have answered by now, so a step finds its target at once and never has to
        // wait.
        for (int i = 0; i < steps.size(); ++i) {
            if (steps.at(i) == QLatin1Char('n')) {
                v->findNext();
            } else {
                v->findPrevious();
            }
            QCOMPARE(findCurrent(*v), visited.at(i));
        }
        if (visited.last() == QLatin1String("-")) {
            QVERIFY(!v->hasTextSelection());
            QCOMPARE(selection.count(), 0);
            return;
        }
        // The match is the selection.
        const FindMatch& match = v->findState.matches.at(v->findState.currentPage).at(v->findState.currentIndex);
        // The selection runs from the match's first character to one past its last: match 2:2
        // starts at 20 and ends at 23.
        QCOMPARE(v->selAnchor.page, v->findState.currentPage);
        QCOMPARE(v->selAnchor.charIndex, match.firstChar);
        QCOMPARE(v->selEnd.page, v->findState.currentPage);
        QCOMPARE(v->selEnd.charIndex, match.firstChar + 3);
        // A step signals the selection once even when it lands on the match it started from, as in
        // the row with a single match.
        QCOMPARE(selection.count(), int(steps.size()));
        // The view goes while the gate is still held. Left to the end of the function, the gate,
        // declared later, would be lifted first and the queued searches could run for a view still
        // there.
        v.reset();
    }

    void aStepWaitsForAPageNotSearchedYet()
    {
        auto v = view(viewTestPages(4));
        v->goToPage(1);
        EngineGate gate(*m_engine);
        v->startFind(QStringLiteral("x"), false, false);
        // A new search begins with a step forward pending, which is what selects the first match
        // when it arrives.
        QCOMPARE(v->findState.pendingStep, 1);
        // The shown page has nothing; the next one has not answered yet.
        answer(*v, 1, 0);
        QCOMPARE(findCurrent(*v), QStringLiteral("-"));
        QCOMPARE(v->findState.pendingStep, 1);
        // Page 3 has matches, but page 2 comes before it and is still unknown. Taking page 3 now
        // would skip a match, so the step goes on waiting.
        answer(*v, 3, 2);
        QCOMPARE(findCurrent(*v), QStringLiteral("-"));
        answer(*v, 2, 1);
        QCOMPARE(findCurrent(*v), QStringLiteral("2:0"));
        QCOMPARE(v->findState.pendingStep, 0);
        QVERIFY(v->hasTextSelection());

        // Past the last page, page 0 has not answered: the step waits again.
        v->findNext();
        QCOMPARE(findCurrent(*v), QStringLiteral("3:0"));
        // The first call moves to 3:1, the last match of the last page. The second needs page 0,
        // so the current match stays and the step is left pending.
        v->findNext();
        v->findNext();
        QCOMPARE(findCurrent(*v), QStringLiteral("3:1"));
        QCOMPARE(v->findState.pendingStep, 1);
        answer(*v, 0, 1);
        QCOMPARE(findCurrent(*v), QStringLiteral("0:0"));
        v.reset();
    }

    void answersCountOnlyForTheCurrentSearch_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("another owner") << "owner";
        QTest::newRow("another document") << "document";
        QTest::newRow("an older search") << "older";
        QTest::newRow("a newer ticket") << "newer";
        QTest::newRow("a page beyond the document") << "page";
        QTest::newRow("a page already searched") << "again";
    }
    void answersCountOnlyForTheCurrentSearch()
    {
        QFETCH(QString, what);
        auto v = view(viewTestPages(3));
        EngineGate gate(*m_engine);
        v->startFind(QStringLiteral("x"), false, false);
        v->findState.pendingStep = 0;
        // One accepted answer sets the baseline: one page done and one match. Each row then sends
        // two more matches, which must change nothing.
        answer(*v, 0, 1);
        QCOMPARE(v->findState.pagesDone, 1);
        const quint64 ticket = v->findState.ticket;
        // The address of another member of the same view: belonging to the view is not enough, the
        // answer has to be for its search.
        const quintptr owner = what == QLatin1String("owner") ? quintptr(&v->pageTexts) : quintptr(&v->findState);
        const int docId = v->docId() + (what == QLatin1String("document") ? 1 : 0);
        quint64 sent = ticket;
        if (what == QLatin1String("older")) {
            // Tickets must be equal. One below and one above are both refused, so a mere "not
            // older" test would not do.
            sent = ticket - 1;
        } else if (what == QLatin1String("newer")) {
            sent = ticket + 1;
        }
        // Rows about owner, document or ticket use page 1, which is valid and not searched yet, so
        // the altered value alone can be the reason for refusing. Page 3 is one past the end, and
        // page 0 has already answered.
        const int page = what == QLatin1String("page") ? 3 : what == QLatin1String("again") ? 0 : 1;
        emit m_engine->findDone(docId, page, owner, sent, findMatches(2));
        QCOMPARE(v->findState.pagesDone, 1);
        QCOMPARE(v->findState.totalMatches, 1);
        QCOMPARE(v->findState.matches.at(0).size(), 1);
        QVERIFY(v->findState.matches.at(1).isEmpty());
        v.reset();
    }

    void progressCountsTheMatchesBeforeTheCurrentOne()
    {
        auto v = view(viewTestPages(3));
        EngineGate gate(*m_engine);
        QSignalSpy progress(v.get(), &DocumentView::findProgress);
        v->startFind(QStringLiteral("x"), false, false);
        // Progress carries the current match's number, the matches known so far and whether all
        // pages have answered. Starting a search reports it at once, with 0 for no current match.
        QCOMPARE(progress.last(), (QList<QVariant>{0, 0, false}));
        v->findState.pendingStep = 0;
        answer(*v, 2, 3);
        QCOMPARE(progress.last(), (QList<QVariant>{0, 3, false}));
        answer(*v, 0, 2);
        // With no current match the first step takes the page shown, so the two steps reach 2:0
        // and 2:1.
        v->goToPage(2);
        v->findNext();
        v->findNext();
        // Two matches on page 0 (known), none known on page 1, the second on page 2.
        QCOMPARE(progress.last(), (QList<QVariant>{4, 5, false}));
        answer(*v, 1, 1);
        // The late match on page 1 lies before the current one, so the number moves from 4 to 2 +
        // 1 + 2 = 5 although the current match is the same. It was also the last answer
        // outstanding.
        QCOMPARE(progress.last(), (QList<QVariant>{5, 6, true}));
        v->clearFind();
        QCOMPARE(progress.last(), (QList<QVariant>{0, 0, true}));
        QCOMPARE(findCurrent(*v), QStringLiteral("-"));
        QVERIFY(v->findState.matches.isEmpty());
        v.reset();
    }

    void anEmptyQueryAsksNothingAndIsFinished()
    {
        auto v = view(viewTestPages(3));
        EngineGate gate(*m_engine);
        QSignalSpy progress(v.get(), &DocumentView::findProgress);
        const int queued = m_engine->queuedJobCount();
        v->startFind(QString(), true, true);
        QCOMPARE(m_engine->queuedJobCount(), queued);
        QCOMPARE(progress.last(), (QList<QVariant>{0, 0, true}));
        // All pages count as done without a request, so progress reads finished and a step has
        // nothing to wait for.
        QCOMPARE(v->findState.pagesDone, 3);
        v->findNext();
        QCOMPARE(findCurrent(*v), QStringLiteral("-"));
        v.reset();
    }

    void aNewSearchOrClearingDropsTheQueuedSearches()
    {
        auto v = view(viewTestPages(5));
        EngineGate gate(*m_engine);
        // Counts are taken relative to this one, since the view may have other jobs in the queue.
        const int queued = m_engine->queuedJobCount();
        v->startFind(QStringLiteral("x"), true, false);
        QCOMPARE(m_engine->queuedJobCount(), queued + 5);
        QVERIFY(v->findState.matchCase);
        v->startFind(QStringLiteral("y"), false, true);
        // Still five more and not ten: the second search took the first one's waiting requests out
        // before adding its own.
        QCOMPARE(m_engine->queuedJobCount(), queued + 5);
        QCOMPARE(v->findState.query, QStringLiteral("y"));
        QVERIFY(v->findState.wholeWords);
        v->clearFind();
        // Clearing takes out the search requests and leaves the rest of the queue as it was.
        QCOMPARE(m_engine->queuedJobCount(), queued);
        QVERIFY(v->findState.query.isEmpty());
        v.reset();
    }
};

QUORVALE_TEST(DocumentViewFindTest)
#include "DocumentViewFindTest.moc"

// DocumentView: the document search, its matches and stepping through them.

#include "DocumentView.h"

#include "PdfEngine.h"

#include <QScrollBar>

#include <climits>
#include <cmath>

namespace {

// Priority of the first page searched: after every render and text request,
// so that a search never delays painting.
constexpr int findPriority = 900000;

// How far (pixels) a match stays from the bar floating over the view.
constexpr int findCoverGap = 12;

// Scrolls the view on when the match (content pixels) lies under the bar
// that floats over it, so that the match shows below the bar.
void findClearOfCover(DocumentView& view, const QRectF& match)
{
    // The bar may be absent or hidden, and then nothing covers the match.
    const QWidget* cover = view.findState.cover;
    if (!cover || !cover->isVisible()) {
        return;
    }
    QScrollBar* vertical = view.verticalScrollBar();
    QScrollBar* horizontal = view.horizontalScrollBar();
    const QRectF shown = match.translated(-horizontal->value(), -vertical->value());
    // Mapped through global coordinates, so the bar need not be a child of the viewport.
    const QRect covered(view.viewport()->mapFromGlobal(cover->mapToGlobal(QPoint(0, 0))), cover->size());
    if (!shown.intersects(QRectF(covered).adjusted(0, 0, 0, findCoverGap))) {
        return;
    }
    // With the bar's bottom at 39 and the match's top at 20, the scroll value drops by 39 + 12 -
    // 20 = 31 and the match lands at 51. The scroll bar stops at its minimum, so a match at the
    // very top may move less.
    vertical->setValue(vertical->value() - int(std::ceil(covered.bottom() + findCoverGap - shown.top())));
}

} // namespace

void DocumentView::startFind(QString query, bool matchCase, bool wholeWords)
{
    resetFind();
    findState.query = std::move(query);
    findState.matchCase = matchCase;
    findState.wholeWords = wholeWords;
    const int n = pageCount();
    findState.matches = QList<QList<FindMatch>>(n);
    findState.pageDone = QList<bool>(n, false);
    viewport()->update();

    // Nothing is requested for an empty query; marking all pages done lets the progress report a
    // finished search.
    if (findState.query.isEmpty()) {
        findState.pageDone.fill(true);
        findState.pagesDone = n;
    } else {
        // From the current page on, so that the matches near the reader come first.
        const int start = std::max(currentPage, 0);
        // With 5 pages and the reader on page index 3, the order is 3, 4, 0, 1, 2.
        for (int i = 0; i < n; ++i) {
            engine->requestFind(doc.docId, (start + i) % n, findState.query, matchCase, wholeWords,
                                findPriority + i, quintptr(&findState), findState.ticket);
        }
        // Makes onFindDone step to the first match as soon as results allow.
        findState.pendingStep = 1;
    }
    emitFindProgress();
}

void DocumentView::onFindDone(int docId, int page, quintptr owner, qulonglong ticket, QList<FindMatch> matches)
{
    // Drops results of another owner, document or earlier search, and a second answer for the same
    // page, which would count its matches twice.
    if (owner != quintptr(&findState) || docId != doc.docId || ticket != findState.ticket || page < 0 ||
        page >= findState.matches.size() || page >= findState.pageDone.size() || findState.pageDone.at(page)) {
        return;
    }
    findState.totalMatches += int(matches.size());
    findState.matches[page] = std::move(matches);
    findState.pageDone[page] = true;
    ++findState.pagesDone;
    if (findState.pendingStep != 0) {
        const int direction = findState.pendingStep;
        // Cleared before the call, because findStep sets it again when it meets a page still being
        // searched.
        findState.pendingStep = 0;
        findStep(direction);
    }
    viewport()->update();
    emitFindProgress();
}

// Steps from the current match, or from the page in view if there is none. Returns true once a
// match is selected; false can also mean that the step is waiting for a page.
bool DocumentView::findStep(int direction)
{
    const int n = pageCount();
    if (findState.query.isEmpty() || n == 0 || findState.pageDone.size() != n || findState.matches.size() != n) {
        return false;
    }
    // Stands for "before the first" or "after the last" match: going forward, -1 becomes 0; going
    // back, INT_MAX becomes the last index, which is -1 on a page without matches and fails the
    // range test.
    const int restart = direction > 0 ? -1 : INT_MAX;
    int page = std::clamp(currentPage, 0, n - 1);
    int index = restart;
    if (findState.currentPage >= 0 && findState.currentPage < n) {
        page = findState.currentPage;
        index = findState.currentIndex;
    }
    int looked = 0;
    for (;;) {
        if (!findState.pageDone.at(page)) {
            // Goes on when that page's matches arrive.
            findState.pendingStep = direction;
            return false;
        }
        const int k = int(findState.matches.at(page).size());
        if (direction > 0) {
            index = index + 1;
        } else {
            index = index == INT_MAX ? k - 1 : index - 1;
        }
        if (index >= 0 && index < k) {
            break;
        }
        // Allows n + 1 visits, so the starting page is seen again from its other end. A document's
        // single match is thus found again after a full round.
        if (++looked > n) {
            return false;
        }
        index = restart;
        // Adding n keeps the value from going negative: back from page 0 of 3 gives (0 - 1 + 3) %
        // 3 = 2.
        page = (page + direction + n) % n;
    }

    findState.currentPage = page;
    findState.currentIndex = index;
    const FindMatch& match = findState.matches.at(page).at(index);
    // The match becomes the text selection. The end lies one past its last character: 4 characters
    // from 10 give 10 to 14.
    selAnchor = TextPos{page, match.firstChar};
    selEnd = TextPos{page, match.firstChar + match.charCount};
    QRectF shown;
    for (const QRectF& box : match.boxes) {
        shown = shown.united(box);
    }
    ensureVisible(page, shown);
    // Has to follow ensureVisible, since it reads the scroll position that call leaves.
    findClearOfCover(*this, pageTransform(page).mapRect(shown));
    viewport()->update();
    emit selectionChanged(true);
    return true;
}

void DocumentView::findNext()
{
    findStep(1);
    emitFindProgress();
}

void DocumentView::findPrevious()
{
    findStep(-1);
    emitFindProgress();
}

// The position is counted from 1 over the whole document: with 2, 0 and 3 matches on the pages,
// index 1 on the third gives 2 + 0 + 2 = 4. It can grow while earlier pages are still arriving; 0
// means no current match.
void DocumentView::emitFindProgress()
{
    int current = 0;
    if (findState.currentPage >= 0 && findState.currentPage < findState.matches.size()) {
        for (int page = 0; page < findState.currentPage; ++page) {
            current += int(findState.matches.at(page).size());
        }
        current += findState.currentIndex + 1;
    }
    emit findProgress(current, findState.totalMatches, findState.pagesDone >= pageCount());
}

void DocumentView::resetFind()
{
    // The ticket and the bar outlive the reset. The raised ticket makes onFindDone turn away
    // results of the previous search that still arrive.
    const quint64 ticket = findState.ticket + 1;
    engine->cancelRequests(quintptr(&findState), ticket);
    const QPointer<QWidget> cover = findState.cover;
    findState = FindState{};
    findState.ticket = ticket;
    findState.cover = cover;
}

void DocumentView::clearFind()
{
    resetFind();
    viewport()->update();
    emit findProgress(0, 0, true);
}

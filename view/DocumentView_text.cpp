// DocumentView: the page-text cache, the text selection's state and the line boxes of characters.

#include "DocumentView.h"

#include "PdfEngine.h"

#include <algorithm>
#include <limits>

namespace {

// Pages of text kept; the cache starts afresh past it.
constexpr int textCacheLimit = 400;
// How far (points) a box may start left of its line and still join it.
constexpr double textLineStepBack = 2.0;

} // namespace

void DocumentView::onTextReady(int docId, int page, quintptr owner, qulonglong ticket, PageTextPtr text)
{
    if (docId != doc.docId || ticket < textTicket) {
        return;
    }
    if (owner == quintptr(&pageTexts) && text) {
        if (pageTexts.size() > textCacheLimit) {
            pageTexts.clear();
            textRequested.clear();
        }
        pageTexts.insert(page, std::move(text));
    }
}

bool DocumentView::hasTextSelection() const
{
    return selAnchor.page >= 0 && selEnd.page >= 0 &&
           (selAnchor.page != selEnd.page || selAnchor.charIndex != selEnd.charIndex);
}

std::pair<DocumentView::TextPos, DocumentView::TextPos> DocumentView::normalisedSelection() const
{
    const bool anchorFirst = selAnchor.page < selEnd.page ||
                             (selAnchor.page == selEnd.page && selAnchor.charIndex <= selEnd.charIndex);
    return anchorFirst ? std::pair{selAnchor, selEnd} : std::pair{selEnd, selAnchor};
}

void DocumentView::clearSelection()
{
    const bool had = hasTextSelection();
    selAnchor = TextPos{};
    selEnd = TextPos{};
    viewport()->update();
    if (had) {
        emit selectionChanged(false);
    }
}

void DocumentView::cancelCopy()
{
    if (!copyState.active) {
        return;
    }
    engine->cancelRequests(quintptr(&copyState), std::numeric_limits<quint64>::max());
    copyState = CopyState{};
    showNote(QStringLiteral("Copy canceled"), 1500);
}

QList<QRectF> DocumentView::lineBoxes(const PageText& text, int from, int to)
{
    QList<QRectF> lines;
    const int end = std::min<qsizetype>(to, text.boxes.size());
    QRectF current;
    bool open = false;
    for (int i = std::max(from, 0); i < end; ++i) {
        const QRectF& box = text.boxes.at(i);
        if (box.isEmpty()) {
            continue;
        }
        if (!open) {
            current = box;
            open = true;
            continue;
        }
        const double overlap = std::min(current.bottom(), box.bottom()) - std::max(current.top(), box.top());
        const double smaller = std::min(current.height(), box.height());
        if (overlap > smaller / 2 && box.left() >= current.left() - textLineStepBack) {
            current = current.united(box);
        } else {
            lines.append(current);
            current = box;
        }
    }
    if (open) {
        lines.append(current);
    }
    return lines;
}

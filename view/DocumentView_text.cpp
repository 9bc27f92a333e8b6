// DocumentView: the page-text cache, text positions, the text selection and copying it.

#include "DocumentView.h"

#include "PdfEngine.h"
#include "ViewReads.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Pages of text kept; the cache starts afresh past it.
constexpr int textCacheLimit = 400;
// How far (points) a box may start left of its line and still join it.
constexpr double textLineStepBack = 2.0;
// A copy fetches at most this many uncached pages at once; more go through
// the engine's queue while the user may go on working.
constexpr int textBlockingCopyPages = 32;
// Priority of the first page of a background copy: after the visible pages,
// before their background text.
constexpr int textCopyPriority = 300000;
// How near (points) the pointer must be to a character's box to be on text.
constexpr double textNearAcross = 12.0;
constexpr double textNearDown = 6.0;

// Code points that never reach the user's text: control characters other
// than tab, line feed and carriage return, and the byte-order marks.
bool textDropped(uint code)
{
    return (code < 32 && code != '\t' && code != '\n' && code != '\r') || code == 0xFEFF || code == 0xFFFE;
}

void textAppendCode(QString& text, uint code)
{
    if (QChar::requiresSurrogates(code)) {
        text.append(QChar(QChar::highSurrogate(code)));
        text.append(QChar(QChar::lowSurrogate(code)));
    } else if (code <= 0xFFFF) {
        text.append(QChar(char16_t(code)));
    } else {
        text.append(QChar(QChar::ReplacementCharacter));
    }
}

QString textProgressNote(const QString& doing, int received, int total)
{
    return QStringLiteral("%1\u2026 %2%   (Esc to cancel)")
        .arg(doing)
        .arg(received * 100 / std::max(total, 1));
}

// A page's text for a walk over the selection; nullopt stops the walk.
using SelectionPageText = std::function<std::optional<PageTextPtr>(int page)>;

// A walk's page texts out of texts.
SelectionPageText textsIn(const QHash<int, PageTextPtr>& texts)
{
    return [&texts](int page) -> std::optional<PageTextPtr> { return texts.value(page); };
}

// The selected text of from..to (normalised ends) from each page's textOf, as
// selectedText gives it, ending after the page that brings it to `enough`
// characters other than white space. Nullopt when textOf stopped the walk.
std::optional<QString> textBetween(DocumentView::TextPos from, DocumentView::TextPos to,
                                   const SelectionPageText& textOf, qsizetype enough)
{
    QString selected;
    qsizetype solid = 0;
    for (int page = from.page; page <= to.page && solid < enough; ++page) {
        const std::optional<PageTextPtr> read = textOf(page);
        if (!read) {
            return std::nullopt;
        }
        // A page without characters (a picture, say) adds no line break either.
        const PageTextPtr& text = *read;
        if (!text || text->codes.isEmpty()) {
            continue;
        }
        const qsizetype count = text->codes.size();
        const qsizetype first = page == from.page ? std::max(from.charIndex, 0) : 0;
        const qsizetype last = page == to.page ? std::min<qsizetype>(count, to.charIndex) : count;
        for (qsizetype i = first; i < last; ++i) {
            const uint code = text->codes.at(i);
            if (code == '\r' && i + 1 < count && text->codes.at(i + 1) == '\n') {
                // The clipboard takes the platform's line end: a CR LF pair of
                // the page text is one LF, also when only its CR is selected.
                if (i + 1 == last) {
                    selected.append(QLatin1Char('\n'));
                }
                continue;
            }
            if (!textDropped(code)) {
                textAppendCode(selected, code);
                solid += QChar::isSpace(code) ? 0 : 1;
            }
        }
        if (page < to.page && !selected.endsWith(QLatin1Char('\n'))) {
            selected.append(QLatin1Char('\n'));
        }
    }
    return selected;
}

// The line boxes of one page of from..to (normalised ends).
QList<QRectF> pageLinesBetween(TextPos from, TextPos to, int page, const PageText& text)
{
    return DocumentView::lineBoxes(text, page == from.page ? from.charIndex : 0,
                                   page == to.page ? to.charIndex : INT_MAX);
}

// Adds the page's line boxes of from..to to lines, when it has any.
void addPageLines(QMap<int, QList<QRectF>>& lines, TextPos from, TextPos to, int page, const PageTextPtr& text)
{
    if (!text) {
        return;
    }
    const QList<QRectF> boxes = pageLinesBetween(from, to, page, *text);
    if (!boxes.isEmpty()) {
        lines.insert(page, boxes);
    }
}

} // namespace

PageTextPtr DocumentView::pageTextData(int page, bool fetch)
{
    if (const auto cached = pageTexts.constFind(page); cached != pageTexts.cend()) {
        return *cached;
    }
    if (const auto copied = copyState.texts.constFind(page); copied != copyState.texts.cend()) {
        return *copied;
    }
    if (!fetch || page < 0 || page >= pageCount()) {
        return nullptr;
    }
    PageTextPtr text;
    const auto ticket = textTicket;
    ViewReads::wait([&text, engine = engine, docId = doc.docId, page] { text = engine->pageText(docId, page); });
    // The view let go of its texts meanwhile: what was read is of an older
    // state.
    if (ticket != textTicket) {
        return nullptr;
    }
    if (const auto kept = pageTexts.constFind(page); kept != pageTexts.cend()) {
        return *kept; // the same text, come meanwhile
    }
    if (text) {
        pageTexts.insert(page, text);
    }
    return text;
}

void DocumentView::onTextReady(int docId, int page, quintptr owner, qulonglong ticket, PageTextPtr text)
{
    if (docId != doc.docId || ticket < textTicket || !text) {
        return;
    }
    if (owner == quintptr(&copyState)) {
        if (!copyState.active || copyState.texts.contains(page)) {
            return;
        }
        if (copyState.take) {
            copyState.take(page, text);
        }
        copyState.texts.insert(page, std::move(text));
        ++copyState.received;
        if (copyState.received < copyState.total) {
            showNote(textProgressNote(copyState.doing, copyState.received, copyState.total), 0);
        } else {
            finishCopy();
        }
        return;
    }
    if (owner == quintptr(&pageTexts)) {
        // A text fetched meanwhile is the same page's text: it stays.
        if (pageTexts.contains(page)) {
            return;
        }
        if (pageTexts.size() > textCacheLimit) {
            pageTexts.clear();
            textRequested.clear();
        }
        pageTexts.insert(page, std::move(text));
        // A text drag over the page follows the pointer into it now; a
        // pointer resting on it shows what its text makes of it.
        if (selecting && m_pointer.in) {
            selectionEndAt(m_pointer.pos, false);
            viewport()->update();
        } else {
            listAnswered(page);
        }
    }
}

QString DocumentView::pageText(int page)
{
    const PageTextPtr text = pageTextData(page, true);
    QString folded;
    if (!text) {
        return folded;
    }
    for (uint code : text->codes) {
        if (code == ' ' || code == '\t' || code == '\n' || code == '\r') {
            if (!folded.endsWith(QLatin1Char(' '))) {
                folded.append(QLatin1Char(' '));
            }
        } else if (!textDropped(code)) {
            textAppendCode(folded, code);
        }
    }
    return folded;
}

DocumentView::TextPos DocumentView::charAt(QPoint viewportPos, bool* nearText, bool fetch)
{
    if (nearText) {
        *nearText = false;
    }
    const int page = pageAt(QPointF(viewportPos) - contentOrigin(), true);
    if (page < 0) {
        return TextPos{};
    }
    const PageTextPtr text = pageTextData(page, fetch);
    if (!text || text->boxes.isEmpty()) {
        return TextPos{page, 0};
    }
    const QPointF q = viewportToPage(page, viewportPos);
    int best = -1;
    double bestScore = 0;
    double bestDx = 0;
    double bestDy = 0;
    for (int i = 0; i < text->boxes.size(); ++i) {
        const QRectF& box = text->boxes.at(i);
        if (box.isEmpty()) {
            continue;
        }
        const double dx = std::max({box.left() - q.x(), 0.0, q.x() - box.right()});
        const double dy = std::max({box.top() - q.y(), 0.0, q.y() - box.bottom()});
        if (dx == 0 && dy == 0) {
            // The first box holding the point wins outright.
            best = i;
            bestDx = 0;
            bestDy = 0;
            break;
        }
        const double score = dx + 4 * dy;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
            bestDx = dx;
            bestDy = dy;
        }
    }
    if (best < 0) {
        return TextPos{page, 0};
    }
    if (nearText) {
        *nearText = bestDx <= textNearAcross && bestDy <= textNearDown;
    }
    const QRectF& box = text->boxes.at(best);
    return TextPos{page, q.x() > box.center().x() ? best + 1 : best};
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

void DocumentView::selectAll()
{
    if (pageCount() == 0) {
        return;
    }
    selAnchor = TextPos{0, 0};
    selEnd = TextPos{pageCount() - 1, INT_MAX};
    viewport()->update();
    emit selectionChanged(true);
}

QMap<int, QList<QRectF>> DocumentView::selectionLines()
{
    QMap<int, QList<QRectF>> lines;
    if (!hasTextSelection()) {
        return lines;
    }
    const auto [from, to] = normalisedSelection();
    for (int page = from.page; page <= to.page; ++page) {
        addPageLines(lines, from, to, page, pageTextData(page, true));
    }
    return lines;
}

bool DocumentView::withSelectionLines(std::function<void(const QMap<int, QList<QRectF>>& lines)> use)
{
    if (!hasTextSelection()) {
        return false;
    }
    const auto [first, last] = normalisedSelection();
    const TextPos from = first;
    const TextPos to = last;
    // Each page's lines are made as its text comes, not all at the end.
    auto lines = std::make_shared<QMap<int, QList<QRectF>>>();
    const auto take = [from, to, lines](int page, const PageTextPtr& text) {
        addPageLines(*lines, from, to, page, text);
    };
    const auto ready = [lines, use](const QHash<int, PageTextPtr>&) { use(*lines); };
    CopyState marking;
    marking.doing = QStringLiteral("Reading the selected text");
    marking.canceled = QStringLiteral("Marking the text canceled");
    marking.whileShown = true;
    marking.take = take;
    marking.ready = ready;
    const auto texts = gatherSelection(from, to, std::move(marking));
    if (texts) {
        for (auto text = texts->cbegin(); text != texts->cend(); ++text) {
            take(text.key(), text.value());
        }
        use(*lines);
    }
    return true;
}

QString DocumentView::selectedText()
{
    if (!hasTextSelection()) {
        return {};
    }
    const auto [from, to] = normalisedSelection();
    return textBetween(
               from, to, [this](int page) { return pageTextData(page, true); },
               std::numeric_limits<qsizetype>::max())
        .value_or(QString());
}

std::optional<QString> DocumentView::selectedTextStart(int characters)
{
    if (!hasTextSelection()) {
        return QString();
    }
    const auto [from, to] = normalisedSelection();
    int fetched = 0;
    const auto textOf = [this, &fetched](int page) -> std::optional<PageTextPtr> {
        if (PageTextPtr text = pageTextData(page, false)) {
            return text;
        }
        if (fetched == textBlockingCopyPages) {
            return std::nullopt;
        }
        ++fetched;
        return pageTextData(page, true);
    };
    return textBetween(from, to, textOf, characters);
}

std::optional<QHash<int, PageTextPtr>> DocumentView::gatherSelection(TextPos from, TextPos to, CopyState use)
{
    cancelCopy();
    QHash<int, PageTextPtr> texts;
    QList<int> missing;
    for (int page = from.page; page <= to.page; ++page) {
        if (const PageTextPtr text = pageTexts.value(page)) {
            texts.insert(page, text);
        } else {
            missing.append(page);
        }
    }
    if (missing.size() <= textBlockingCopyPages) {
        for (int page : std::as_const(missing)) {
            if (const PageTextPtr text = pageTextData(page, true)) {
                texts.insert(page, text);
            }
        }
        return texts;
    }
    // The pages at hand are kept too: the cache may start afresh meanwhile.
    copyState = std::move(use);
    copyState.active = true;
    copyState.total = int(missing.size());
    copyState.received = 0;
    copyState.texts = std::move(texts);
    if (copyState.take) {
        for (auto text = copyState.texts.cbegin(); text != copyState.texts.cend(); ++text) {
            copyState.take(text.key(), text.value());
        }
    }
    for (int i = 0; i < missing.size(); ++i) {
        engine->requestText(doc.docId, missing.at(i), textCopyPriority + i, quintptr(&copyState), textTicket);
    }
    showNote(textProgressNote(copyState.doing, 0, copyState.total), 0);
    return std::nullopt;
}

bool DocumentView::copySelection()
{
    if (!hasTextSelection()) {
        return false;
    }
    const auto [first, last] = normalisedSelection();
    const TextPos from = first;
    const TextPos to = last;
    const auto textOf = [from, to](const QHash<int, PageTextPtr>& texts) {
        return textBetween(from, to, textsIn(texts), std::numeric_limits<qsizetype>::max()).value_or(QString());
    };
    const auto copied = [this, textOf](const QHash<int, PageTextPtr>& texts) {
        const QString text = textOf(texts);
        // Even empty: the user asked for this copy and waited for it.
        QGuiApplication::clipboard()->setText(text);
        showNote(text.size() == 1
                     ? QStringLiteral("Copied 1 character")
                     : QStringLiteral("Copied %1 characters").arg(QLocale().toString(qlonglong(text.size()))),
                 2000);
    };
    CopyState copying;
    copying.doing = QStringLiteral("Copying text");
    copying.canceled = QStringLiteral("Copy canceled");
    copying.ready = copied;
    const auto texts = gatherSelection(from, to, std::move(copying));
    if (!texts) {
        return true;
    }
    const QString text = textOf(*texts);
    if (text.isEmpty()) {
        return false;
    }
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void DocumentView::finishCopy()
{
    // The use runs after the state is reset: it may start another.
    const CopyState done = std::exchange(copyState, CopyState{});
    done.ready(done.texts);
}

void DocumentView::cancelCopy()
{
    if (!copyState.active) {
        return;
    }
    engine->cancelRequests(quintptr(&copyState), std::numeric_limits<quint64>::max());
    const QString canceled = copyState.canceled;
    copyState = CopyState{};
    showNote(canceled, 1500);
}

void DocumentView::hideEvent(QHideEvent* event)
{
    if (copyState.active && copyState.whileShown) {
        cancelCopy();
    }
    QAbstractScrollArea::hideEvent(event);
}

QList<QRectF> DocumentView::lineBoxes(const PageText& text, int from, int to)
{
    QList<QRectF> lines;
    const int end = int(std::min<qsizetype>(to, text.boxes.size()));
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

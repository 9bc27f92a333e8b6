/*
 * Turns page-label ranges into label text and keeps the ranges correct while pages are relabelled,
 * removed, inserted or reordered. Relabelling and reordering go through a second form:
 * expandToPages gives each page its own entry, the entries are changed, and rangesFromPages folds
 * them back into ranges. Removal and insertion only move the ranges' first pages. expandToPages
 * needs sorted ranges with distinct first pages, so its callers here run normalize first. Sums of
 * page indexes and start numbers are formed in 64 bits, because a start may lie near the 32-bit
 * limit.
 */
#include "labels/PageLabels.h"

#include <algorithm>
#include <limits>

namespace {

// A sum past either 32-bit limit sticks at that limit instead of wrapping to the other sign.
qint32 pageLabelsClamp32(qint64 value)
{
    return qint32(
        std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

struct PageLabelsRoman
{
    int value;
    const char* text;
};

// Values must stay in descending order with the subtractive pairs in their places, since roman()
// takes the largest fitting entry each time. 1994 gives m (994 left), cm (94), xc (4), iv.
constexpr PageLabelsRoman pageLabelsRomanTable[] = {
    {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
    {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
};

// Only ranges at the last page or earlier matter, and at least page 0 exists.
int pageLabelsLimit(int pageCount)
{
    // A count of 0 gives a limit of 1, so a range at page 0 outlives normalisation even then.
    return std::max(pageCount, 1);
}

} // namespace

QString PageLabels::roman(qint64 number)
{
    qint64 rest = std::clamp<qint64>(number, 1, 100000);
    QString text;
    for (const PageLabelsRoman& entry : pageLabelsRomanTable) {
        while (rest >= entry.value) {
            text += QLatin1String(entry.text);
            rest -= entry.value;
        }
    }
    return text;
}

QString PageLabels::letters(qint64 number)
{
    // k counts from zero: its remainder by 26 picks the letter and its quotient the repeats. 28
    // gives k = 27, so two letters, each 'b': "bb".
    const qint64 k = number < 2 ? 0 : number - 1;
    const qint64 count = std::min<qint64>(k / 26 + 1, maxLabelLength);
    return QString(qsizetype(count), QChar(char16_t(u'a' + k % 26)));
}

QString PageLabels::formatNumber(char style, qint64 number)
{
    switch (style) {
    case 'D':
        return QString::number(number);
    case 'r':
        return roman(number);
    case 'R':
        return roman(number).toUpper();
    case 'a':
        return letters(number);
    case 'A':
        return letters(number).toUpper();
    default:
        return {};
    }
}

QList<QString> PageLabels::labelsForPages(QList<LabelRange> ranges, int pageCount)
{
    if (ranges.isEmpty()) {
        return {};
    }
    ranges = normalize(std::move(ranges), pageCount);
    QList<QString> labels;
    labels.reserve(std::max(pageCount, 0));
    // The ranges are sorted, so one walk finds the range of every page.
    qsizetype current = -1;
    for (int page = 0; page < pageCount; ++page) {
        // Also skips ahead when several ranges begin at or before this page, leaving current on
        // the last of them; it stays -1 until the first range is reached.
        while (current + 1 < ranges.size() && ranges.at(current + 1).firstPage <= page) {
            ++current;
        }
        if (current < 0) {
            labels.append(QString::number(page + 1));
            continue;
        }
        const LabelRange& range = ranges.at(current);
        // Cutting the prefix first avoids copying a huge one for every page. The number can still
        // push the label over the cap, hence the second cut below.
        QString label = range.prefix.left(maxLabelLength);
        // A range at page 4 with start 10 gives page 6 the number 10 + 6 - 4 = 12.
        label += formatNumber(range.style, qint64(range.start) + page - range.firstPage);
        label.truncate(maxLabelLength);
        labels.append(label);
    }
    return labels;
}

QList<LabelRange> PageLabels::normalize(QList<LabelRange> ranges, int pageCount)
{
    // Stability matters: ranges sharing a first page keep their given order, so the overwrite
    // below leaves the one given last.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const LabelRange& a, const LabelRange& b) { return a.firstPage < b.firstPage; });
    const int limit = pageLabelsLimit(pageCount);
    QList<LabelRange> normal;
    for (const LabelRange& range : std::as_const(ranges)) {
        if (range.firstPage < 0 || range.firstPage >= limit) {
            continue;
        }
        if (!normal.isEmpty() && normal.last().firstPage == range.firstPage) {
            normal.last() = range;
        } else {
            normal.append(range);
        }
    }
    return normal;
}

QList<PageLabels::PageEntry> PageLabels::expandToPages(const QList<LabelRange>& ranges, int pageCount)
{
    QList<PageEntry> entries;
    entries.reserve(std::max(pageCount, 0));
    for (int page = 0; page < pageCount; ++page) {
        entries.append(PageEntry{'D', QString(), page + 1});
    }
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const LabelRange& range = ranges.at(i);
        // A range ends where the next one begins: with ranges at 0 and 4 in 10 pages, the first
        // fills 0..3 and the second 4..9.
        const int end = i + 1 < ranges.size() ? std::min(pageCount, ranges.at(i + 1).firstPage) : pageCount;
        for (int page = std::max(range.firstPage, 0); page < end; ++page) {
            entries[page] = PageEntry{range.style, range.prefix,
                                      pageLabelsClamp32(qint64(range.start) + page - range.firstPage)};
        }
    }
    return entries;
}

QList<LabelRange> PageLabels::rangesFromPages(const QList<PageEntry>& entries)
{
    QList<LabelRange> ranges;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PageEntry& entry = entries.at(i);
        if (i > 0) {
            const PageEntry& before = entries.at(i - 1);
            // Style 0 shows no number, so differing numbers do not split such a run. The 64-bit
            // sum keeps a number at the 32-bit maximum from overflowing.
            const bool continues = entry.style == before.style && entry.prefix == before.prefix &&
                                   (entry.style == 0 || qint64(entry.number) == qint64(before.number) + 1);
            if (continues) {
                continue;
            }
        }
        ranges.append(LabelRange{qint32(i), entry.style, entry.prefix, std::max(entry.number, 1)});
    }
    return ranges;
}

QList<LabelRange> PageLabels::applyRange(QList<LabelRange> ranges, int first, int last,
                                         const LabelRange& range, int pageCount)
{
    if (pageCount < 1) {
        return normalize(std::move(ranges), pageCount);
    }
    QList<PageEntry> entries = expandToPages(normalize(std::move(ranges), pageCount), pageCount);
    const int c = std::clamp(first, 0, pageCount - 1);
    // A last page before the first is raised to it, so first 5 and last 2 label page 5 alone.
    const int e = std::clamp(last, c, pageCount - 1);
    for (int page = c; page <= e; ++page) {
        // Numbering counts from the clamped first page; range.firstPage is not used. Pages after e
        // keep their old entries, so the interrupted range resumes: roman on pages 2..4 of a
        // decimal document gives ranges at 0 (start 1), 2 (roman, start 1) and 5 (start 6).
        entries[page] =
            PageEntry{range.style, range.prefix, pageLabelsClamp32(qint64(range.start) + (page - c))};
    }
    return rangesFromPages(entries);
}

QList<LabelRange> PageLabels::afterRemoval(QList<LabelRange> ranges, QList<int> removed, int pageCount)
{
    ranges = normalize(std::move(ranges), pageCount);
    // Callers hand an ascending list of distinct pages below the count; made so
    // here all the same, since a stray entry would shift every later range.
    removed.erase(std::remove_if(removed.begin(), removed.end(),
                                 [pageCount](int page) { return page < 0 || page >= pageCount; }),
                  removed.end());
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());

    QList<LabelRange> moved;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        LabelRange range = ranges.at(i);
        const int end = i + 1 < ranges.size() ? ranges.at(i + 1).firstPage : pageCount;
        int survivor = range.firstPage;
        auto below = std::lower_bound(removed.cbegin(), removed.cend(), survivor);
        // Steps over removed pages at the head of the range. below moves along, so it ends up just
        // past the removed pages that lie before survivor.
        while (survivor < end && below != removed.cend() && *below == survivor) {
            ++survivor;
            ++below;
        }
        if (survivor >= end) {
            continue;
        }
        // With pages 1, 4 and 5 removed, a range at 4 has its survivor at 6 with three removed
        // pages below it, so it now begins at 3.
        range.firstPage = survivor - int(below - removed.cbegin());
        moved.append(range);
    }
    return normalize(std::move(moved), pageCount - int(removed.size()));
}

QList<LabelRange> PageLabels::afterInsertion(QList<LabelRange> ranges, int at, int count)
{
    if (count <= 0) {
        return ranges;
    }
    at = std::max(at, 0);
    for (LabelRange& range : ranges) {
        // Inserting 2 pages at 4 moves a range at 4 to 6, and the new pages 4 and 5 fall to the
        // range before. A range at 0 stays for an insertion at 0, or the new pages would have no
        // range.
        if (range.firstPage >= at && !(at == 0 && range.firstPage == 0)) {
            range.firstPage = pageLabelsClamp32(qint64(range.firstPage) + count);
        }
    }
    return ranges;
}

QList<LabelRange> PageLabels::afterReorder(QList<LabelRange> ranges, const QList<int>& order)
{
    const int pageCount = int(order.size());
    const QList<PageEntry> old = expandToPages(normalize(std::move(ranges), pageCount), pageCount);
    QList<PageEntry> entries;
    entries.reserve(pageCount);
    for (int page = 0; page < pageCount; ++page) {
        const int from = order.at(page);
        // Entries carry their numbers with them, so reversing three decimal pages gives 3, 2, 1,
        // which becomes three ranges.
        entries.append(from >= 0 && from < pageCount ? old.at(from) : PageEntry{'D', QString(), 1});
    }
    return rangesFromPages(entries);
}

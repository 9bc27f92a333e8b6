#pragma once

#include <QList>
#include <QString>

// One page-label range: the pages from firstPage up to the next range's first
// page (or the last page) are numbered in style, after prefix, from start.
struct LabelRange
{
    qint32 firstPage = 0;
    char style = 'D'; // 'D', 'R', 'r', 'A', 'a', or 0 for the prefix alone
    QString prefix;
    qint32 start = 1;

    bool operator==(const LabelRange&) const = default;
};

// The system's model of page labels: pure functions over lists of ranges. They
// take lists by value, return new lists and keep no state, so any thread may
// call them.
//
// A list is in normal form when it is sorted by first page, no two ranges share
// a first page, and every first page lies in 0..N-1 (N the page count taken as
// at least 1). Pages before the first range are labelled page index + 1. Every
// operation normalises its input first unless its note says otherwise.
namespace PageLabels {

// The label of one page, used to merge and move labels page by page.
struct PageEntry
{
    char style = 'D';
    QString prefix;
    qint32 number = 1;
};

// The longest label made, in characters. A normal label is far shorter (the
// longest roman numeral made, for 100,000, is 100 characters); the cap keeps a
// hostile start number or prefix from building huge labels for every page
// (2,000,000,000 in letters would be some 77 million letters).
inline constexpr int maxLabelLength = 256;

// The number's text in style: 'D' decimal, 'r'/'R' roman, 'a'/'A' letters; any
// other style, 0 included, gives empty text. Letter labels stop at
// maxLabelLength characters.
QString formatNumber(char style, qint64 number);

// Lower-case roman numeral of number clamped to 1..100,000; from 4000 on the
// thousands repeat "m".
QString roman(qint64 number);

// Lower-case letter label: 1..26 give a..z, 27 gives aa, 53 aaa; numbers below 2
// give a. At most maxLabelLength letters.
QString letters(qint64 number);

// One label per page, or an empty list when there are no ranges. Each label is
// at most maxLabelLength characters.
QList<QString> labelsForPages(QList<LabelRange> ranges, int pageCount);

// The normal form: sorted stably by first page, ranges outside 0..max(N,1)-1
// dropped, and of ranges with one first page the later one kept. Not merged,
// not extended to page 0.
QList<LabelRange> normalize(QList<LabelRange> ranges, int pageCount);

// One entry per page from normal ranges; pages no range covers get 'D' and
// page index + 1.
QList<PageEntry> expandToPages(const QList<LabelRange>& ranges, int pageCount);

// Ranges from page entries, one per run of labels that continue each other
// (same style and prefix, and a number one higher or no number); starts below 1
// are raised to 1.
QList<LabelRange> rangesFromPages(const QList<PageEntry>& entries);

// Labels pages first..last (0-based, inclusive, clamped to the document) with
// range's style and prefix, numbered from range.start, and joins runs that
// continue each other. The result starts at page 0. pageCount must be at least
// 1; with none the normalised input comes back.
QList<LabelRange> applyRange(QList<LabelRange> ranges, int first, int last, const LabelRange& range,
                             int pageCount);

// The ranges after removing the pages in removed (0-based indexes below
// pageCount, the count before the removal). A range loses its removed pages; its
// first surviving page takes its start number; a range whose pages all went is
// dropped.
QList<LabelRange> afterRemoval(QList<LabelRange> ranges, QList<int> removed, int pageCount);

// The ranges after inserting count pages at index at: ranges from at on move up,
// except a range at page 0 when inserting at 0, so the new pages continue the
// range before them. Not normalised.
QList<LabelRange> afterInsertion(QList<LabelRange> ranges, int at, int count);

// The ranges after reordering pages: order[i] is the old index of the page now at
// i. Every page keeps its label; an entry outside the old pages gives 'D' 1.
QList<LabelRange> afterReorder(QList<LabelRange> ranges, const QList<int>& order);

} // namespace PageLabels

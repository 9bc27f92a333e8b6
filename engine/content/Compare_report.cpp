// Compare: the report's page size, where each page lands on it, and the summary page's lines.
#include "content/Compare.h"
#include "program/Counted.h"

#include <algorithm>
#include <tuple>

namespace {

// The half size used when no page supplies a width.
constexpr double reportDefaultWidth = 612;
constexpr double reportDefaultHeight = 792;
// The summary's left margin, first baseline below the top, and the lowest
// baseline it writes.
constexpr double reportMargin = 54;
constexpr double reportTopOffset = 60;
constexpr double reportBottom = 40;
constexpr double reportLeading = 1.45;
constexpr double reportChangeIndent = 14;
// A replacement quotes two texts, each cut to this length; the other kinds quote one text, cut to
// reportTextChars.
constexpr int reportReplacedChars = 60;
constexpr int reportTextChars = 100;

// Lays lines out from a cursor going down the page.
class ReportWriter
{
public:
    explicit ReportWriter(double top) : m_y(top) {}

    // Puts the text at the cursor and then moves down. A baseline exactly at reportBottom is still
    // written. The cursor isn't moved by a dropped line and never goes back up here, so after the
    // first dropped line the rest are dropped as well and the summary stays on one page.
    void line(const QString& text, double size, bool bold, double indent = 0)
    {
        if (m_y < reportBottom) {
            return;
        }
        m_lines.append({text, size, bold, reportMargin + indent, m_y});
        m_y -= size * reportLeading;
    }
    void skip(double points) { m_y -= points; }
    QList<Compare::SummaryLine> lines() const { return m_lines; }

private:
    double m_y;
    QList<Compare::SummaryLine> m_lines;
};

// Pages count from 0 inside and from 1 in the report; a negative page means that side of the pair
// has none, shown as "-".
QString reportPageNumber(int page)
{
    return page < 0 ? QStringLiteral("-") : QString::number(page + 1);
}

// "Replaced: "old" -> "new"" and the like: what the summary says of one change.
QString reportChangeLine(const Compare::Change& change)
{
    const QString name = Compare::kindName(change.kind);
    switch (change.kind) {
    case Compare::Replaced:
        // All three texts go in with one arg() call. Chained calls would also replace a "%2" or
        // "%3" that happens to stand in the document's own text.
        return QStringLiteral("%1: \"%2\" -> \"%3\"")
            .arg(name, change.oldText.left(reportReplacedChars), change.newText.left(reportReplacedChars));
    case Compare::Inserted:
    case Compare::PageInserted:
        return QStringLiteral("%1: \"%2\"").arg(name, change.newText.left(reportTextChars));
    case Compare::Deleted:
    case Compare::PageDeleted:
        return QStringLiteral("%1: \"%2\"").arg(name, change.oldText.left(reportTextChars));
    default:
        return name;
    }
}

} // namespace

namespace Compare {

// Width and height are maximised separately and may come from different pages: 612 x 792 and 842 x
// 595 give 842 x 792. Every page then fits its half without being scaled down.
QSizeF reportHalfSize(const QList<PageProfile>& oldPages, const QList<PageProfile>& newPages)
{
    double width = 0;
    double height = 0;
    for (const QList<PageProfile>* pages : {&oldPages, &newPages}) {
        for (const PageProfile& page : *pages) {
            width = std::max(width, page.size.width());
            height = std::max(height, page.size.height());
        }
    }
    if (width <= 0) {
        return {reportDefaultWidth, reportDefaultHeight};
    }
    return {width, height};
}

// Scales the page evenly to fit its half, up as well as down, and centres it. A 400 x 400 page in
// a 600 x 800 half gets min(2, 1.5) = 1.5, so it becomes 600 x 600 with dx 0 and dy 100; on the
// new side dx is 600.
QTransform reportPlacement(QSizeF page, QSizeF half, bool newSide)
{
    const double a = page.width();
    const double b = page.height();
    // A page without a positive width and height keeps scale 1, which avoids dividing by zero.
    const double s = a > 0 && b > 0 ? std::min(half.height() / b, half.width() / a) : 1.0;
    const double dx = (half.width() - a * s) / 2 + (newSide ? half.width() : 0);
    const double dy = (half.height() - b * s) / 2;
    return QTransform(s, 0, 0, s, dx, dy);
}

// Baselines count up from the bottom of the page, so the cursor starts near pageHeight and falls.
// With a height of 792 the title stands at 732; 20 * 1.45 = 29 and the skip of 6 put the next line
// at 697.
QList<SummaryLine> summaryLines(const Result& result, const QString& oldName, int oldPageCount,
                                const QString& newName, int newPageCount, double pageHeight)
{
    ReportWriter out(pageHeight - reportTopOffset);
    out.line(QStringLiteral("Compare report"), 20, true);
    out.skip(6);
    for (const auto& [side, name, count] : {std::tuple(QStringLiteral("Old"), oldName, oldPageCount),
                                            std::tuple(QStringLiteral("New"), newName, newPageCount)}) {
        out.line(QStringLiteral("%1 document: %2 (%3)").arg(side, name, Counted::text(count, "page", "pages")), 11,
                 false);
    }
    out.skip(6);
    // Without changes the summary ends here, leaving out the totals, the colour legend and the
    // list of pairs.
    if (result.changes.isEmpty()) {
        out.line(QStringLiteral("No differences were found."), 13, true);
        return out.lines();
    }
    out.line(Counted::text(result.changes.size(), "change", "changes"), 13, true);
    out.line(QStringLiteral("Replaced text: %1   Inserted words: %2   Deleted words: %3")
                 .arg(result.replaced)
                 .arg(result.insertedWords)
                 .arg(result.deletedWords),
             11, false);
    out.line(QStringLiteral("Images and graphics: %1   Pages inserted: %2   Pages deleted: %3")
                 .arg(result.imageChanges)
                 .arg(result.pagesInserted)
                 .arg(result.pagesDeleted),
             11, false);
    out.line(QStringLiteral("Each following page shows the old page (left) and the new page (right). Red: "
                            "deleted, green: inserted, blue: replaced, orange: images and graphics."),
             9, false);
    out.skip(8);
    // Pairs without changes get no lines, but i still counts them, so the page numbers below keep
    // matching the report's pages.
    for (qsizetype i = 0; i < result.pages.size(); ++i) {
        const PagePair& pair = result.pages.at(i);
        if (pair.changes.isEmpty()) {
            continue;
        }
        // One is added for the summary page in front and one because i starts at 0: the first pair
        // is on report page 2.
        out.line(QStringLiteral("Report page %1 (old page %2, new page %3): %4")
                     .arg(QString::number(i + 2), reportPageNumber(pair.oldPage), reportPageNumber(pair.newPage),
                          Counted::text(pair.changes.size(), "change", "changes")),
                 10, true);
        // A pair stores indexes into result.changes, not the changes themselves; each must be
        // valid for that list, as at() requires.
        for (int index : pair.changes) {
            out.line(reportChangeLine(result.changes.at(index)), 9, false, reportChangeIndent);
        }
    }
    return out.lines();
}

} // namespace Compare

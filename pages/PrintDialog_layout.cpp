// PrintDialog: the print options, the page list and the sheet layout.

#include "PrintDialog.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double printGap = 6;     // between the cells of several pages per sheet
constexpr double bookletInset = 4; // around each page of a booklet half
// US Letter in points, used by printPageSize for a page index outside the size list.
constexpr QSizeF printDefaultPage{612, 792};

QSizeF printPageSize(const QList<QSizeF>& pageSizes, int page)
{
    return page >= 0 && page < pageSizes.size() ? pageSizes.at(page) : printDefaultPage;
}

// The page a token names: a page label (ignoring case, first match), else a
// page number from 1; -1 when it names none.
int printLookup(const QString& token, int pageCount, const QList<QString>& pageLabels)
{
    const QString t = token.trimmed();
    // Labels are tried before numbers, so in a document labelled i, ii, 1, 2 the token "1" names
    // the third page, index 2, and not the first.
    for (int i = 0; i < pageLabels.size(); ++i) {
        if (pageLabels.at(i).compare(t, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    // Only plain digits count as a page number; toInt alone would also take a sign, as in "+3".
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(t).hasMatch()) {
        return -1;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    // A number too long for an int leaves ok false and so names no page, just like 0 or one past
    // the last page.
    return ok && n >= 1 && n <= pageCount ? n - 1 : -1;
}

// Columns and rows of several pages per sheet.
std::pair<int, int> printGrid(int perSheet, bool landscapeArea)
{
    // The default takes 16 and every number without a case of its own, so a perSheet of 0 from
    // unreadable text also ends in a 4 by 4 grid.
    switch (perSheet) {
    case 2:
        return landscapeArea ? std::pair(2, 1) : std::pair(1, 2);
    case 4:
        return {2, 2};
    case 6:
        return landscapeArea ? std::pair(3, 2) : std::pair(2, 3);
    case 9:
        return {3, 3};
    default:
        return {4, 4};
    }
}

// The measures shared by posterSheetCount and printPoster, so that the count and the tiles made
// agree. A step is the distance between the same edges of neighbouring tiles: the printable length
// less the overlap.
struct PosterGeometry
{
    double scale;   // percent
    double overlap; // points
    double stepX;
    double stepY;
};

PosterGeometry posterGeometry(const PrintDialog::Options& options, QSizeF printable)
{
    PosterGeometry g;
    g.scale = std::clamp(options.tileScale, 10, 2000);
    // Millimetres to points, 72 to 25.4 mm: an overlap of 10 mm becomes about 28.3 points.
    g.overlap = std::clamp(options.overlapMm, 0.0, 50.0) / 25.4 * 72;
    // An overlap as wide as the printable area would give a step of zero or less; the floor of 1
    // keeps the divisions in posterTiles valid.
    g.stepX = std::max(printable.width() - g.overlap, 1.0);
    g.stepY = std::max(printable.height() - g.overlap, 1.0);
    return g;
}

// Tiles across and down for a poster of size p.
std::pair<double, double> posterTiles(const PosterGeometry& g, QSizeF p)
{
    // The first tile covers a step plus the overlap, each further one a step more. A poster 1224
    // wide on a printable 576 with overlap 36 has a step of 540: 1188 / 540 = 2.2, so 3 columns.
    // The 1e-9 stops a rounding error just above a whole number from adding a tile. The counts
    // stay doubles so that their product can't overflow an int.
    const double columns = std::max(1.0, std::ceil((p.width() - g.overlap) / g.stepX - 1e-9));
    const double rows = std::max(1.0, std::ceil((p.height() - g.overlap) / g.stepY - 1e-9));
    return {columns, rows};
}

QList<PrintDialog::Sheet> printSingles(const PrintDialog::Options& options, const QList<int>& pages,
                                       const QList<QSizeF>& pageSizes, QSizeF printable)
{
    // Sizing 0 scales both ways, 1 keeps the actual size and 2 only shrinks. At actual size a page
    // larger than the printable area hangs over it evenly on opposite sides, because placePage
    // centres it.
    const bool enlarge = options.sizing == 0;
    const bool shrink = options.sizing != 1;
    QList<PrintDialog::Sheet> sheets;
    for (int i = 0; i < pages.size(); ++i) {
        const int page = pages.at(i);
        const QRectF rect = PrintDialog::placePage(printPageSize(pageSizes, page),
                                                   QRectF(QPointF(), printable), enlarge, shrink);
        sheets.append({{{page, rect}}, QStringLiteral("Sheet %1").arg(i + 1)});
    }
    return sheets;
}

QList<PrintDialog::Sheet> printMultiple(const PrintDialog::Options& options, const QList<int>& pages,
                                        const QList<QSizeF>& pageSizes, QSizeF printable)
{
    const auto [columns, rows] = printGrid(options.perSheet, printable.width() > printable.height());
    // The gaps lie only between cells, one fewer than there are columns: a printable width of 576
    // in two columns gives (576 - 6) / 2 = 285 for each cell.
    const double cellWidth = (printable.width() - (columns - 1) * printGap) / columns;
    const double cellHeight = (printable.height() - (rows - 1) * printGap) / rows;
    const int perSheet = columns * rows;
    QList<PrintDialog::Sheet> sheets;
    for (int first = 0; first < pages.size(); first += perSheet) {
        PrintDialog::Sheet sheet;
        sheet.label = QStringLiteral("Sheet %1").arg(first / perSheet + 1);
        // The last sheet may stay partly filled: 7 pages at 4 per sheet make one sheet of 4 and
        // one of 3.
        for (int i = 0; i < perSheet && first + i < pages.size(); ++i) {
            const int page = pages.at(first + i);
            // Cells fill row by row: with 3 columns, i = 4 lands in column 1 of row 1.
            const QRectF cell((cellWidth + printGap) * (i % columns), (cellHeight + printGap) * (i / columns),
                              cellWidth, cellHeight);
            sheet.placements.append(
                {page, PrintDialog::placePage(printPageSize(pageSizes, page), cell, true, true)});
        }
        sheets.append(sheet);
    }
    return sheets;
}

QList<PrintDialog::Sheet> printBooklet(const QList<int>& pages, const QList<QSizeF>& pageSizes,
                                       QSizeF printable)
{
    const int n = int(pages.size());
    // Each paper carries four pages, two on either side, so the count rounds up: 5 pages need 2
    // papers, and slots 5 to 7 stay blank.
    const int papers = (n + 3) / 4;
    const QRectF left(0, 0, printable.width() / 2, printable.height());
    const QRectF right(printable.width() / 2, 0, printable.width() / 2, printable.height());
    const auto place = [&](int slot, const QRectF& half) -> PrintDialog::Placement {
        // Page -1 marks a blank half. It must keep its place in the sheet, and whoever uses the
        // placements has to check for it before looking up a page.
        if (slot >= n) {
            return {-1, half};
        }
        const int page = pages.at(slot);
        const QRectF cell = half.adjusted(bookletInset, bookletInset, -bookletInset, -bookletInset);
        return {page, PrintDialog::placePage(printPageSize(pageSizes, page), cell, true, true)};
    };
    QList<PrintDialog::Sheet> sheets;
    for (int k = 0; k < papers; ++k) {
        // Slots pair up from the outside in, so that the papers, stacked and folded, read in
        // order; the two slots of a side add up to 4 * papers - 1. With 8 pages, by page number:
        // Front 1 holds 8 and 1, Back 1 holds 2 and 7, Front 2 holds 6 and 3, Back 2 holds 4 and
        // 5. Each back follows its front in the list, as two-sided printing needs.
        sheets.append({{place(4 * papers - 1 - 2 * k, left), place(2 * k, right)},
                       QStringLiteral("Front %1").arg(k + 1)});
        sheets.append({{place(2 * k + 1, left), place(4 * papers - 2 - 2 * k, right)},
                       QStringLiteral("Back %1").arg(k + 1)});
    }
    return sheets;
}

// Makes as many sheets as the tiles come to, with no limit of its own; layoutSheets checks
// posterSheetCount before calling it, which also keeps the casts to int below in range.
QList<PrintDialog::Sheet> printPoster(const PrintDialog::Options& options, const QList<int>& pages,
                                      const QList<QSizeF>& pageSizes, QSizeF printable)
{
    const PosterGeometry g = posterGeometry(options, printable);
    QList<PrintDialog::Sheet> sheets;
    for (int page : pages) {
        const QSizeF p = printPageSize(pageSizes, page) * (g.scale / 100);
        const auto [columnsD, rowsD] = posterTiles(g, p);
        const int columns = int(columnsD);
        const int rows = int(rowsD);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // The rectangle is the whole scaled page, not just the tile's part, shifted so
                // that the part falls on the printable area. With a step of 540, column 1 starts
                // at -540, and its left edge repeats the overlap from column 0.
                const QRectF rect(-c * g.stepX, -r * g.stepY, p.width(), p.height());
                sheets.append({{{page, rect}},
                               QStringLiteral("Page %1, tile %2 of %3")
                                   .arg(page + 1)
                                   .arg(r * columns + c + 1)
                                   .arg(columns * rows)});
            }
        }
    }
    return sheets;
}

// The sizing modes of the option text, in the order of the dialog's list.
QStringList printSizingModes()
{
    // A mode's position here is the number kept in Options::sizing, which layoutSheets switches
    // on, so the order must match its cases.
    return {QStringLiteral("fit"),      QStringLiteral("actual"),  QStringLiteral("shrink"),
            QStringLiteral("multiple"), QStringLiteral("booklet"), QStringLiteral("poster")};
}

} // namespace

// Each number needs its grid in printGrid, where 16 is served by the default; a new one without a
// case would also be laid out 4 by 4.
QStringList PrintDialog::perSheetChoices()
{
    return {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("9"), QStringLiteral("16")};
}

// Returns the refusal for the first part that fails, or an empty text when the options can be
// used. parseOptions takes the same parts without complaint, so a bad value shows up only here.
// The value of pages isn't checked: ranges can be judged only against the page count and labels,
// which pagesToPrint has.
QString PrintDialog::optionsRefusal(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? part : part.left(equals);
        const QString value = equals < 0 ? QString() : part.mid(equals + 1);
        const auto oneOf = [&key, &value](const QStringList& offered) {
            // The three texts are filled in by a single arg call, so a value that itself contains
            // "%3" is shown as typed.
            return offered.contains(value) ? QString()
                                           : QStringLiteral("There's no %1 \u201C%2\u201D: the dialog offers %3.")
                                                 .arg(key, value, offered.join(QLatin1String(", ")));
        };
        QString refusal;
        if (equals < 0) {
            refusal = QStringLiteral("The print options are key=value parts joined by &, not \u201C%1\u201D.").arg(part);
        } else if (key == QLatin1String("sizing")) {
            refusal = oneOf(printSizingModes());
        } else if (key == QLatin1String("per")) {
            refusal = oneOf(perSheetChoices());
        } else if (key == QLatin1String("poster")) {
            bool ok = false;
            const int scale = value.trimmed().toInt(&ok);
            if (!ok || scale < tileScaleLeast || scale > tileScaleMost) {
                refusal = QStringLiteral("The tile scale must be a whole number from %1 to %2.")
                              .arg(tileScaleLeast)
                              .arg(tileScaleMost);
            }
        } else if (key == QLatin1String("orient")) {
            refusal = oneOf({QStringLiteral("auto"), QStringLiteral("portrait"), QStringLiteral("landscape")});
        } else if (key == QLatin1String("comments")) {
            refusal = oneOf({QStringLiteral("all"), QStringLiteral("0"), QStringLiteral("stamps"), QStringLiteral("fields")});
        } else if (key != QLatin1String("pages")) {
            refusal = QStringLiteral("There's no print option \u201C%1\u201D: the options are sizing, pages, per, "
                                     "poster, orient and comments.")
                          .arg(key);
        }
        if (!refusal.isEmpty()) {
            return refusal;
        }
    }
    return {};
}

// Never fails: keys it doesn't know are passed over and bad values fall back. For example
// "sizing=multiple&per=4&pages=1-3;7" gives sizing 3, perSheet 4, pages 2 and the ranges "1-3,7".
PrintDialog::Options PrintDialog::parseOptions(const QString& text)
{
    Options options;
    const QStringList parts = text.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? part : part.left(equals);
        const QString value = equals < 0 ? QString() : part.mid(equals + 1);
        if (key == QLatin1String("sizing")) {
            // An unknown mode has index -1, which becomes 0, "fit".
            options.sizing = std::max(int(printSizingModes().indexOf(value)), 0);
        } else if (key == QLatin1String("pages")) {
            // The value "all" sets nothing and relies on the default of Options. Anything else but
            // "current" is kept as range text and read later by pagesToPrint.
            if (value == QLatin1String("current")) {
                options.pages = 1;
            } else if (value != QLatin1String("all")) {
                options.pages = 2;
                options.ranges = QString(value).replace(QLatin1Char(';'), QLatin1Char(','));
            }
        } else if (key == QLatin1String("per")) {
            options.perSheet = value.toInt();
        } else if (key == QLatin1String("poster")) {
            options.tileScale = value.toInt();
        } else if (key == QLatin1String("orient")) {
            options.orientation = value == QLatin1String("portrait")    ? 1
                                  : value == QLatin1String("landscape") ? 2
                                                                        : 0;
        } else if (key == QLatin1String("comments")) {
            // "stamps" turns on both markups and stampsOnly, while "fields" turns markups off and
            // sets only fieldsOnly.
            options.markups = value != QLatin1String("0") && value != QLatin1String("fields");
            options.stampsOnly = value == QLatin1String("stamps");
            options.fieldsOnly = value == QLatin1String("fields");
        }
    }
    return options;
}

// Gives page indexes from 0 in the order asked for, repeats included: "3,1,3" gives 2, 0, 2 when
// no label matches. One part that names no page empties the whole result, so a mistyped range
// prints nothing rather than a part of what was meant.
QList<int> PrintDialog::pagesToPrint(const Options& options, int pageCount, int currentPage,
                                     const QList<QString>& pageLabels)
{
    if (pageCount <= 0) {
        return {};
    }
    if (options.pages == 1) {
        return {std::clamp(currentPage, 0, pageCount - 1)};
    }
    QList<int> pages;
    if (options.pages == 0) {
        for (int page = 0; page < pageCount; ++page) {
            pages.append(page);
        }
        return pages;
    }
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    const QStringList parts = options.ranges.split(separators, Qt::SkipEmptyParts);
    for (const QString& untrimmed : parts) {
        const QString part = untrimmed.trimmed();
        // The search starts at 1 so that a leading dash isn't taken for a range. The whole part is
        // looked up first, so a page labelled "A-1" is found as that page and not split at its
        // dash.
        const qsizetype dash = part.indexOf(QLatin1Char('-'), 1);
        int single = printLookup(part, pageCount, pageLabels);
        if (dash > 0 && single < 0) {
            const int from = printLookup(part.left(dash), pageCount, pageLabels);
            const QString rightText = part.mid(dash + 1).trimmed();
            // An open end runs to the last page: "5-" of 10 pages gives indexes 4 to 9.
            const int to =
                rightText.isEmpty() ? pageCount - 1 : printLookup(rightText, pageCount, pageLabels);
            if (from < 0 || to < 0) {
                return {};
            }
            // A range may run backwards: "5-3" gives 4, 3, 2. The end is tested after appending,
            // so "4-4" still gives its one page.
            const int step = to < from ? -1 : 1;
            for (int page = from;; page += step) {
                pages.append(page);
                if (page == to) {
                    break;
                }
            }
            continue;
        }
        if (single < 0) {
            return {};
        }
        pages.append(single);
    }
    return pages;
}

// Scales by the smaller of the two ratios, which keeps the page's proportions, and centres the
// result. A 612 by 792 page in a 576 by 756 cell gets min(0.955, 0.941) = 0.941 and is about 576
// by 745.
QRectF PrintDialog::placePage(QSizeF page, QRectF cell, bool enlarge, bool shrink)
{
    double s = 1;
    // A page without width or height keeps scale 1, which avoids dividing by zero.
    if (page.width() > 0 && page.height() > 0) {
        s = std::min(cell.height() / page.height(), cell.width() / page.width());
    }
    // The two limits combine: with neither enlarge nor shrink, the scale is held at exactly 1.
    if (!enlarge) {
        s = std::min(s, 1.0);
    }
    if (!shrink) {
        s = std::max(s, 1.0);
    }
    QRectF placed(QPointF(), page * s);
    placed.moveCenter(cell.center());
    return placed;
}

// Works out the number of sheets without building them; 0 for every sizing but poster.
qint64 PrintDialog::posterSheetCount(const Options& options, const QList<int>& pages,
                                     const QList<QSizeF>& pageSizes, QSizeF printable)
{
    if (options.sizing != 5) {
        return 0;
    }
    const PosterGeometry g = posterGeometry(options, printable);
    double total = 0;
    for (int page : pages) {
        const auto [columns, rows] = posterTiles(g, printPageSize(pageSizes, page) * (g.scale / 100));
        total += columns * rows;
        if (total > double(std::numeric_limits<int>::max())) {
            break; // far beyond any limit; the count stays a number
        }
    }
    return qint64(total);
}

QList<PrintDialog::Sheet> PrintDialog::layoutSheets(const Options& options, const QList<int>& pages,
                                                    const QList<QSizeF>& pageSizes, QSizeF printable)
{
    if (pages.isEmpty()) {
        return {};
    }
    switch (options.sizing) {
    case 0:
    case 1:
    case 2:
        return printSingles(options, pages, pageSizes, printable);
    case 3:
        return printMultiple(options, pages, pageSizes, printable);
    case 4:
        return printBooklet(pages, pageSizes, printable);
    case 5:
        // Counted first: a large page at a large scale would otherwise make
        // hundreds of thousands of tiles on every preview refresh.
        if (posterSheetCount(options, pages, pageSizes, printable) > maxPosterSheets) {
            // An empty list also stands for no pages or an unknown sizing; posterSheetCount can
            // tell a caller that the poster was too large.
            return {};
        }
        return printPoster(options, pages, pageSizes, printable);
    default:
        return {};
    }
}

bool PrintDialog::landscapeSheets(const Options& options, const QList<int>& pages,
                                  const QList<QSizeF>& pageSizes)
{
    if (options.orientation == 1 || options.orientation == 2) {
        return options.orientation == 2;
    }
    if (options.sizing == 3) {
        // These are the two grids that printGrid turns with the paper: 2 upright pages fit best
        // side by side and 6 as 3 by 2. The others are square and stay portrait.
        return options.perSheet == 2 || options.perSheet == 6;
    }
    if (options.sizing == 4) {
        return true;
    }
    if (pages.isEmpty()) {
        return false;
    }
    // The first page decides for the whole print, whatever the later ones measure; a square page
    // counts as portrait.
    const QSizeF first = printPageSize(pageSizes, pages.first());
    return first.width() > first.height();
}

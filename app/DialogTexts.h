#pragma once

#include <QSizeF>
#include <QString>

// Texts of the About, document-properties and legal dialogs, as pure
// functions. Any thread.

namespace DialogTexts {

// The HTML of a legal text in our small markdown subset, line by line: "# "
// and "## " headings become h2 and h3, "- " lines items of a list, every other
// non-empty line a paragraph of its own; all text is HTML-escaped and nothing
// else is understood.
QString markdownToHtml(const QString& text);

// A PDF date ("D:YYYYMMDDHHmmSS" and a time-zone offset, which is ignored) in
// the locale's long date-and-time form, read as local time; missing parts of
// the time count as 0. Anything shorter than a day, or that is no date, is
// given back as it came.
QString pdfDateText(const QString& date);

// The text, or an em dash when it is empty after trimming.
QString textOrDash(const QString& text);

// "8.50 × 11.00 in  (216 × 279 mm)" for a page size in points.
QString pageSizeText(const QSizeF& points);

// The hint of a page-range field for a document of pageCount pages: "All 12
// pages, or for example 1-3, 6"; "The only page" for one; without a number
// when the count is not known (0 or less, or anyPageCount: several files).
QString pageRangeHint(int pageCount);
// A page count that stands for "not known": every range passes against it.
inline constexpr int anyPageCount = 1000000;

} // namespace DialogTexts

#pragma once

#include <QSizeF>
#include <QString>

// Texts of the About, document-properties and legal dialogs, as pure
// functions. Any thread.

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

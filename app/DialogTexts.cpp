/*
 * Turns plain values into the strings dialogs show, each function working from its arguments
 * alone. Input that can't be put into the wanted form is passed through or replaced by a neutral
 * text, so callers have no error to handle. Only the date follows the user's locale; the page
 * sizes are written with a decimal point everywhere.
 */
#include "DialogTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

QString DialogTexts::markdownToHtml(const QString& text)
{
    QString html;
    bool inList = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        const QString escaped = trimmed.toHtmlEscaped();
        if (trimmed.startsWith(QLatin1String("- "))) {
            if (!inList) {
                html += QLatin1String("<ul>");
                inList = true;
            }
            html += QLatin1String("<li>") + escaped.mid(2) + QLatin1String("</li>");
            continue;
        }
        // Any line that is not an item closes the list, a blank one included, so items with a
        // blank line between them end up in two lists.
        if (inList) {
            html += QLatin1String("</ul>");
            inList = false;
        }
        // Escaping leaves the leading "#" signs and blanks where they were.
        if (trimmed.isEmpty()) {
            continue;
        }
        if (trimmed.startsWith(QLatin1String("## "))) {
            html += QLatin1String("<h3>") + escaped.mid(3) + QLatin1String("</h3>");
        } else if (trimmed.startsWith(QLatin1String("# "))) {
            html += QLatin1String("<h2>") + escaped.mid(2) + QLatin1String("</h2>");
        } else {
            html += QLatin1String("<p>") + escaped + QLatin1String("</p>");
        }
    }
    // A list that runs to the last line has no later line to close it.
    if (inList) {
        html += QLatin1String("</ul>");
    }
    return html;
}

QString DialogTexts::pdfDateText(const QString& date)
{
    QString digits = date;
    if (digits.startsWith(QLatin1String("D:"))) {
        digits.remove(0, 2);
    }
    if (digits.size() < 8) {
        return date;
    }
    // Cutting at 14 drops the offset and padding fills in the time: "20240315" becomes
    // "20240315000000", midnight of that day.
    const QString stamp = digits.left(14).leftJustified(14, QLatin1Char('0'));
    const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    if (!when.isValid()) {
        return date;
    }
    return QLocale().toString(when, QLocale::LongFormat);
}

QString DialogTexts::textOrDash(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("\u2014") : text;
}

QString DialogTexts::pageSizeText(const QSizeF& points)
{
    // A point is 1/72 inch: 612 by 792 points give 8.50 by 11.00 inches, and 8.5 * 25.4 = 215.9 is
    // shown as 216 mm.
    const double inchesWide = points.width() / 72.0;
    const double inchesHigh = points.height() / 72.0;
    return QStringLiteral("%1 \u00D7 %2 in  (%3 \u00D7 %4 mm)")
        .arg(QString::number(inchesWide, 'f', 2), QString::number(inchesHigh, 'f', 2),
             QString::number(inchesWide * 25.4, 'f', 0), QString::number(inchesHigh * 25.4, 'f', 0));
}

QString DialogTexts::pageRangeHint(int pageCount)
{
    if (pageCount == 1) {
        return QStringLiteral("The only page");
    }
    if (pageCount <= 0 || pageCount >= DialogTexts::anyPageCount) {
        return QStringLiteral("All pages, or for example 1-3, 6");
    }
    return QStringLiteral("All %1 pages, or for example 1-3, 6").arg(pageCount);
}

// Type names, colour and status texts, and the reading and showing of comment dates.

#include "CommentDisplay.h"

#include "syntax/PdfSyntax.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace {

struct DisplayTypeName
{
    int subtype;
    const char* name;
};

constexpr DisplayTypeName displayTypeNames[] = {
    {AnnotSubtype::Text, "Sticky Note"},
    {AnnotSubtype::FreeText, "Text Box"},
    {AnnotSubtype::Line, "Line"},
    {AnnotSubtype::Square, "Rectangle"},
    {AnnotSubtype::Circle, "Oval"},
    {AnnotSubtype::Polygon, "Polygon"},
    {AnnotSubtype::PolyLine, "Polygonal Line"},
    {AnnotSubtype::Highlight, "Highlight"},
    {AnnotSubtype::Underline, "Underline"},
    {AnnotSubtype::Squiggly, "Squiggly"},
    {AnnotSubtype::StrikeOut, "Strikethrough"},
    {AnnotSubtype::Stamp, "Stamp"},
    {AnnotSubtype::Caret, "Inserted Text"},
    {AnnotSubtype::Ink, "Pencil"},
    {AnnotSubtype::FileAttachment, "File Attachment"},
};

// Whether the characters of the date's part at position, as far as the text
// has them, are digits.
bool displayDigits(const QString& text, qsizetype position, qsizetype width)
{
    for (qsizetype i = position; i < std::min(text.size(), position + width); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

QString commentTypeName(const AnnotInfo& comment)
{
    if (!comment.subject.isEmpty()) {
        return comment.subject;
    }
    for (const DisplayTypeName& entry : displayTypeNames) {
        if (entry.subtype == comment.subtype) {
            return QLatin1String(entry.name);
        }
    }
    return QStringLiteral("Comment");
}

QString commentColorName(const QColor& color)
{
    return color.isValid() ? color.name(QColor::HexRgb).toUpper() : QStringLiteral("No color");
}

QString commentStatusText(const QString& status)
{
    return status.isEmpty() ? QStringLiteral("None") : status;
}

QDateTime parsePdfDate(const QString& text)
{
    QString s = text.trimmed();
    if (s.startsWith(QLatin1String("D:"))) {
        s.remove(0, 2);
    }
    // A year of four digits, then month, day, hours, minutes and seconds of
    // two digits each as far as the text goes: anything else is no date.
    if (s.size() < 4) {
        return {};
    }
    for (const qsizetype position : {0, 4, 6, 8, 10, 12}) {
        if (!displayDigits(s, position, position == 0 ? 4 : 2)) {
            return {};
        }
    }
    const QDate date(pdfDatePart(s, 0, 4, 1970), pdfDatePart(s, 4, 2, 1), pdfDatePart(s, 6, 2, 1));
    const QTime time(pdfDatePart(s, 8, 2, 0), pdfDatePart(s, 10, 2, 0), pdfDatePart(s, 12, 2, 0));
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    const QChar zone = s.size() > 14 ? s.at(14) : QChar();
    if (zone == QLatin1Char('Z')) {
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    }
    if (zone == QLatin1Char('+') || zone == QLatin1Char('-')) {
        const int east = pdfDatePart(s, 15, 2, 0) * 3600 + pdfDatePart(s, 18, 2, 0) * 60;
        // An offset beyond what any zone has gives an invalid zone, and so
        // an invalid date.
        return QDateTime(date, time, QTimeZone(zone == QLatin1Char('+') ? east : -east)).toLocalTime();
    }
    return QDateTime(date, time);
}

QString commentDateText(const QDateTime& when)
{
    if (!when.isValid()) {
        return {};
    }
    const QDateTime local = when.toLocalTime();
    const QLocale english = QLocale::c();
    if (local.date() == QDate::currentDate()) {
        return english.toString(local.time(), QStringLiteral("h:mm AP"));
    }
    return english.toString(local.date(), QStringLiteral("MMM d"));
}

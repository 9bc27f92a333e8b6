// Type names, colour and status texts, and the reading and showing of comment dates.

#include "CommentDisplay.h"

#include <QLocale>
#include <QTimeZone>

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

// The decimal number of text's characters from..from+count-1, or fallback
// when the text ends before them or they are not all digits.
int displayDatePart(const QString& text, int from, int count, int fallback)
{
    if (text.size() < from + count) {
        return fallback;
    }
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return fallback;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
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
    if (s.size() < 4) {
        return {};
    }
    const QDate date(displayDatePart(s, 0, 4, 1970), displayDatePart(s, 4, 2, 1), displayDatePart(s, 6, 2, 1));
    const QTime time(displayDatePart(s, 8, 2, 0), displayDatePart(s, 10, 2, 0), displayDatePart(s, 12, 2, 0));
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    const QChar zone = s.size() > 14 ? s.at(14) : QChar();
    if (zone == QLatin1Char('Z')) {
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    }
    if (zone == QLatin1Char('+') || zone == QLatin1Char('-')) {
        const int east = displayDatePart(s, 15, 2, 0) * 3600 + displayDatePart(s, 18, 2, 0) * 60;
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

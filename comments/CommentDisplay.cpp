// Type names, colour and status texts, and the showing of comment dates.

#include "CommentDisplay.h"

#include <QLocale>

namespace {

struct DisplayTypeName
{
    int subtype;
    const char* name;
};

// The names are returned through QLatin1String, so they must stay within Latin-1.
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

} // namespace

QString CommentDisplay::commentTypeName(const AnnotInfo& comment)
{
    // The subject comes before the table, so a strike-out made by the replace tool reads "Replace
    // Text" and not "Strikethrough".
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

QString CommentDisplay::commentColorName(const QColor& color)
{
    // HexRgb leaves the alpha out: QColor(217, 48, 37) reads "#D93025" at any opacity.
    return color.isValid() ? color.name(QColor::HexRgb).toUpper() : QStringLiteral("No color");
}

QString CommentDisplay::commentStatusText(const QString& status)
{
    return status.isEmpty() ? QStringLiteral("None") : status;
}

QString CommentDisplay::commentDateText(const QDateTime& when)
{
    if (!when.isValid()) {
        return {};
    }
    // Converted before the comparison, so "today" means the user's day even for a date stored in
    // UTC.
    const QDateTime local = when.toLocalTime();
    // The C locale keeps month names and AM/PM in English whatever the system's language: 14:05
    // today reads "2:05 PM".
    const QLocale english = QLocale::c();
    if (local.date() == QDate::currentDate()) {
        return english.toString(local.time(), QStringLiteral("h:mm AP"));
    }
    return english.toString(local.date(), QStringLiteral("MMM d"));
}

// PdfDate: reading the dates a PDF stores.
#include "syntax/PdfDate.h"

#include "syntax/PdfSyntax.h"

#include <QTimeZone>

#include <algorithm>

namespace {

// Whether the characters of the date's part at position, as far as the text
// has them, are digits.
bool dateDigits(const QString& text, qsizetype position, qsizetype width)
{
    for (qsizetype i = position; i < std::min(text.size(), position + width); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace PdfDate {

QDateTime parse(const QString& text)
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
        if (!dateDigits(s, position, position == 0 ? 4 : 2)) {
            return {};
        }
    }
    const QDate date(PdfSyntax::pdfDatePart(s, 0, 4, 1970), PdfSyntax::pdfDatePart(s, 4, 2, 1),
                     PdfSyntax::pdfDatePart(s, 6, 2, 1));
    const QTime time(PdfSyntax::pdfDatePart(s, 8, 2, 0), PdfSyntax::pdfDatePart(s, 10, 2, 0),
                     PdfSyntax::pdfDatePart(s, 12, 2, 0));
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    const QChar zone = s.size() > 14 ? s.at(14) : QChar();
    if (zone == QLatin1Char('Z')) {
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    }
    if (zone == QLatin1Char('+') || zone == QLatin1Char('-')) {
        const int hours = PdfSyntax::pdfDatePart(s, 15, 2, 0);
        const int minutes = PdfSyntax::pdfDatePart(s, 18, 2, 0);
        // An offset no clock shows is no date.
        if (hours > 23 || minutes > 59) {
            return {};
        }
        const int east = hours * 3600 + minutes * 60;
        return QDateTime(date, time, QTimeZone(zone == QLatin1Char('+') ? east : -east)).toLocalTime();
    }
    return QDateTime(date, time);
}

} // namespace PdfDate

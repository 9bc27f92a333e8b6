/*
 * Finds the date pattern a form field's script asks for and turns typed text into a date. The
 * script is only searched with regular expressions; a matched pattern, quoted or looked up by
 * number, is converted to Qt notation. That result can then be handed to the parser as the
 * preferred pattern, which is tried before a built-in list. Failure at either stage comes back as
 * an empty string or an invalid date.
 */
#include "FieldDates.h"

#include "forms/FormField.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The patterns a numbered date call names, by number.
const QStringList& datesNumbered()
{
    static const QStringList patterns{
        QStringLiteral("m/d"),           QStringLiteral("m/d/yy"),         QStringLiteral("mm/dd/yy"),
        QStringLiteral("mm/yy"),         QStringLiteral("d-mmm"),          QStringLiteral("d-mmm-yy"),
        QStringLiteral("dd-mmm-yy"),     QStringLiteral("yy-mm-dd"),       QStringLiteral("mmm-yy"),
        QStringLiteral("mmmm-yy"),       QStringLiteral("mmm d, yyyy"),    QStringLiteral("mmmm d, yyyy"),
        QStringLiteral("m/d/yy h:MM tt"), QStringLiteral("m/d/yy HH:MM"),
    };
    return patterns;
}

// What a typed date is read in after the field's own pattern.
const QStringList& datesFallbacks()
{
    // Order matters because the first pattern that reads the text wins: 3/4/2024 is March 4, not
    // April 3. The two locale formats are fixed at first use, so a later change of default locale
    // has no effect here.
    static const QStringList patterns{
        QStringLiteral("M/d/yyyy"),     QStringLiteral("M/d/yy"),      QStringLiteral("yyyy-MM-dd"),
        QStringLiteral("d.M.yyyy"),     QStringLiteral("MMMM d, yyyy"), QStringLiteral("MMM d, yyyy"),
        QStringLiteral("d MMMM yyyy"),  QStringLiteral("d MMM yyyy"),
        QLocale().dateFormat(QLocale::ShortFormat), QLocale().dateFormat(QLocale::LongFormat),
    };
    return patterns;
}

const QRegularExpression& datesExplicitCall()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(AFDate_(?:Format|Keystroke)Ex\s*\(\s*["']([^"']*)["'])"));
    return expression;
}

const QRegularExpression& datesNumberedCall()
{
    static const QRegularExpression expression(QStringLiteral(R"(AFDate_(?:Format|Keystroke)\s*\(\s*(\d+))"));
    return expression;
}

// Years a two-digit year reads as 1900-1949 mean 2000-2049.
constexpr int datesLastCenturyPivot = 1949;

} // namespace

QString FieldDates::displayFormat(const FormField& field)
{
    // The keystroke script counts only when the format script is empty; a format script without a
    // date call yields no pattern.
    const QString script = field.formatScript.isEmpty() ? field.keystrokeScript : field.formatScript;
    if (script.isEmpty()) {
        return {};
    }
    if (const QRegularExpressionMatch match = datesExplicitCall().match(script); match.hasMatch()) {
        return toQtFormat(match.captured(1));
    }
    if (const QRegularExpressionMatch match = datesNumberedCall().match(script); match.hasMatch()) {
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        // The number is a zero-based index, so 0 gives m/d and 13 the last entry. Digits too large
        // for an int clear ok and end in the empty result.
        if (ok && number >= 0 && number < datesNumbered().size()) {
            return toQtFormat(datesNumbered().at(number));
        }
    }
    return {};
}

QString FieldDates::toQtFormat(const QString& pattern)
{
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype k = 1;
        // Whole runs of one letter are converted together, since their length carries meaning:
        // "mmm d, h:MM tt" becomes "MMM d, h:mm AP".
        while (i + k < pattern.size() && pattern.at(i + k) == c) {
            ++k;
        }
        const QString run = pattern.mid(i, k);
        i += k;
        switch (c.unicode()) {
        case 'm':
            out += QString(k, QLatin1Char('M'));
            break;
        case 'M':
            out += QString(k, QLatin1Char('m'));
            break;
        case 't':
            out += k == 1 ? QStringLiteral("A") : QStringLiteral("AP");
            break;
        case 'y':
            out += k == 2 || k == 4 ? run : QStringLiteral("yyyy");
            break;
        case 'd':
        case 'H':
        case 'h':
        case 's':
            out += run;
            break;
        default:
            // Quotes keep Qt from reading a stray letter as a format code; punctuation and spaces
            // pass through bare.
            out += c.isLetter() ? QLatin1Char('\'') + run + QLatin1Char('\'') : run;
            break;
        }
    }
    return out;
}

QDate FieldDates::parse(const QString& text, const QString& preferred)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        return {};
    }
    QStringList candidates;
    if (!preferred.isEmpty()) {
        candidates.append(preferred);
    }
    candidates += datesFallbacks();
    for (const QString& pattern : std::as_const(candidates)) {
        QDate date = QDate::fromString(typed, pattern);
        if (!date.isValid()) {
            continue;
        }
        // Qt reads yy as 19yy, so 49 arrives as 1949 and becomes 2049, while 50 stays 1950.
        // Counting the y letters leaves a year typed in full, such as 1920, untouched.
        if (pattern.count(QLatin1Char('y')) == 2 && date.year() <= datesLastCenturyPivot) {
            date = date.addYears(100);
        }
        return date;
    }
    return {};
}

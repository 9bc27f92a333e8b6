// StepSentences: the failure sentences that scripted steps of several areas share.
#include "StepSentences.h"

#include <QDir>

namespace StepSentences {

QString noDocument()
{
    return QStringLiteral("No document is open.");
}

// A 0-based page 5 reads as "Page 6"; the -1 that StepPages::refusal gets from a field "0" counted
// from one reads as "Page 0".
QString missingPage(int page, int pageCount)
{
    // Widened before adding 1, since INT_MAX + 1 would overflow an int.
    return missingPage(QString::number(qint64(page) + 1), pageCount);
}

QString missingPage(const QString& page, int pageCount)
{
    // The page text goes in unshifted, so callers pass it already as the user counts.
    return QStringLiteral("Page %1 isn't in this document (it has %2).").arg(page).arg(pageCount);
}

QString numbers(int wanted, const QString& form, qsizetype given)
{
    return QStringLiteral("The step takes %1 numbers (%2), not %3.").arg(wanted).arg(form).arg(given);
}

QString fields(int wanted, const QString& form, qsizetype given)
{
    return QStringLiteral("The step takes %1 fields (%2), not %3.").arg(wanted).arg(form).arg(given);
}

QString picture(const QString& path)
{
    // Only the separators change for display; on Linux the path stays as given.
    return QStringLiteral("Couldn't save the picture %1.").arg(QDir::toNativeSeparators(path));
}

QString keyValue()
{
    return QStringLiteral("The step takes key=value.");
}

} // namespace StepSentences

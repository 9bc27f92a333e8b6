// StepPages: the check of the page numbers that scripted steps take.
#include "StepPages.h"

#include "MainWindow.h"
#include "StepSentences.h"

#include <QStringList>

#include <climits>

namespace StepPages {

QString refusal(const QString& field, int pageCount, Base base, int* page)
{
    const QString given = field.trimmed();
    bool ok = false;
    const qlonglong number = given.toLongLong(&ok);
    if (!ok) {
        return StepSentences::missingPage(QStringLiteral("\u201C%1\u201D").arg(given), pageCount);
    }
    // Far beyond any page, a number is said as it was given rather than
    // counted on in a narrower type.
    if (number <= INT_MIN / 2 || number >= INT_MAX / 2) {
        return StepSentences::missingPage(given, pageCount);
    }
    const int index = int(number) - int(base);
    if (index < 0 || index >= pageCount) {
        return StepSentences::missingPage(index, pageCount);
    }
    *page = index;
    return {};
}

QString listRefusal(const QString& fields, int pageCount, Base base, QList<int>* pages)
{
    QList<int> read;
    const QStringList parts = fields.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        int page = 0;
        if (QString why = refusal(part, pageCount, base, &page); !why.isEmpty()) {
            return why;
        }
        read.append(page);
    }
    *pages = read;
    return {};
}

bool take(MainWindow& window, const QString& field, int pageCount, Base base, int* page)
{
    const QString why = refusal(field, pageCount, base, page);
    return why.isEmpty() || window.failStep(why);
}

} // namespace StepPages

/*
 * text() takes its noun from noun(), so both agree; the nouns are read as UTF-8.
 */
#include "Counted.h"

namespace Counted {

QString noun(qint64 count, const char* one, const char* many)
{
    return QString::fromUtf8(count == 1 ? one : many);
}

QString text(qint64 count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + noun(count, one, many);
}

} // namespace Counted

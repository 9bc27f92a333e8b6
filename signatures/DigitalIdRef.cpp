/*
 * Compares two digital-ID references, ignoring case only when both begin with the same thumbprint
 * prefix.
 */
#include "DigitalIdRef.h"

#include <QLatin1String>

bool DigitalIdRef::isSame(const QString& a, const QString& b)
{
    for (const QLatin1String prefix : {QLatin1String("store:"), QLatin1String("cert:")}) {
        if (a.startsWith(prefix) && b.startsWith(prefix)) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        }
    }
    return a == b;
}

// CupsLibrary: the print server's client library, opened on first use.
#include "CupsLibrary.h"

#include "program/FeatureLibrary.h"

// Builds one table of libcups function pointers from the header's macro list and shares it between
// callers, who may keep the returned pointer while the program runs.
const CupsLibrary::Calls* CupsLibrary::calls(QString* error)
{
    static const FeatureCalls<Calls> cups(QStringLiteral("Printing"), "libcups.so.2", QStringLiteral("libcups2"),
                                          [](FeatureLibrary& library, Calls& bound) {
// One spelling gives both member and symbol: cupsUser expands to library.bind(&bound.cupsUser,
// "cupsUser");
#define QUORVALE_CUPS_BIND(name) library.bind(&bound.name, #name);
                                              QUORVALE_CUPS_CALLS(QUORVALE_CUPS_BIND)
#undef QUORVALE_CUPS_BIND
                                          });
    return cups.isReady(error) ? &cups.calls() : nullptr;
}

#pragma once

#include <QString>

#include <cups/cups.h>

// The print server's client library (libcups), opened when printing first
// needs it instead of at every start: it brings the Kerberos, Avahi and TLS
// libraries along. The calls are typed from CUPS's own header; any thread.
namespace CupsLibrary {

#define QUORVALE_CUPS_CALLS(X)                                                                                     \
    X(cupsAddOption)                                                                                               \
    X(cupsDoFileRequest)                                                                                           \
    X(cupsDoRequest)                                                                                               \
    X(cupsEncryption)                                                                                              \
    X(cupsFreeOptions)                                                                                             \
    X(cupsLastError)                                                                                               \
    X(cupsLastErrorString)                                                                                         \
    X(cupsPrintFile2)                                                                                              \
    X(cupsServer)                                                                                                  \
    X(cupsSetServer)                                                                                               \
    X(cupsUser)                                                                                                    \
    X(httpAssembleURIf)                                                                                            \
    X(httpClose)                                                                                                   \
    X(httpConnect2)                                                                                                \
    X(httpSetTimeout)                                                                                              \
    X(ippAddBoolean)                                                                                               \
    X(ippAddInteger)                                                                                               \
    X(ippAddString)                                                                                                \
    X(ippAddStrings)                                                                                               \
    X(ippDelete)                                                                                                   \
    X(ippFindAttribute)                                                                                            \
    X(ippGetString)                                                                                                \
    X(ippNewRequest)                                                                                               \
    X(ippPort)

struct Calls
{
#define QUORVALE_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    QUORVALE_CUPS_CALLS(QUORVALE_CUPS_POINTER)
#undef QUORVALE_CUPS_POINTER
};

// The library's functions; null with the sentence in *error (when error is
// not null) when the library or one of its functions is missing. Opened on
// the first call.
const Calls* calls(QString* error);

} // namespace CupsLibrary

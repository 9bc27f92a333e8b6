// The picture links of an Office file's XML parts, as a conversion reads them
// to name what it left out, and where each leads from a document's folder: a
// link found inside the folder never leaves it.
// Covers: convert/OfficeLinks.cpp
#include "FuzzSupport.h"

#include "convert/OfficeLinks.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QString folder = QStringLiteral("/nonexistent-fuzz-folder/documents");
    for (const bool relationships : {false, true}) {
        for (const QString& link : OfficeLinks::pictureLinks(bytes, relationships)) {
            for (const bool packaged : {false, true}) {
                const QString outside = OfficeLinks::outsideTarget(link, folder, packaged);
                if (outside.startsWith(folder + QLatin1Char('/'))) {
                    std::fprintf(stderr, "a link inside the folder was named as outside: %s\n", qPrintable(outside));
                    std::abort();
                }
            }
        }
    }
    return 0;
}

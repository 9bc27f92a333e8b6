// QpdfTools: the minimal incremental update that keeps a signed file's bytes.
#include "QpdfTools.h"

// Not made yet: the save then keeps the file PDFium wrote, which is correct but
// may rewrite objects a signature covers; the save logs why it was not used.
bool QpdfTools::minimalUpdate(const QByteArray&, const QByteArray&, const QByteArray&, QByteArray* out,
                              QString* error)
{
    if (out) {
        out->clear();
    }
    if (error) {
        *error = QStringLiteral("minimal updates aren't available yet");
    }
    return false;
}

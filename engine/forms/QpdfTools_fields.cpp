// QpdfTools: normalising formatted form field values when a document is saved.
#include "QpdfTools.h"

// No value is rewritten yet: fields keep the values PDFium stored, and the
// save's fix-up sees no change from this step.
bool QpdfTools::normalizeFieldValues(QPDF&)
{
    return false;
}

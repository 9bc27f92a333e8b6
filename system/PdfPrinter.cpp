#include "PdfPrinter.h"

bool PdfPrinter::run(int /*argc*/, char** /*argv*/, int* /*exitCode*/)
{
    // No printer mode is available on this system yet: every argument counts
    // as unrecognised, and the program starts normally.
    return false;
}

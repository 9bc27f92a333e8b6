// The engine's page text and find; the jobs themselves are in PdfEngine_text.cpp.
#include "text/TextJobs.h"

#include "PdfEngine.h"

PdfEngine& TextJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

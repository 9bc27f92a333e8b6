// NewTextFont: releasing the font new text was written in.
#include "NewTextFont.h"

void NewTextFont::reset()
{
    if (loadedHere && font) {
        FPDFFont_Close(font);
    }
    if (extraPage) {
        FPDF_ClosePage(extraPage);
    }
    font = nullptr;
    loadedHere = false;
    extraPage = nullptr;
    name.clear();
    postScriptName.clear();
    addedBytes = 0;
    reused = false;
}

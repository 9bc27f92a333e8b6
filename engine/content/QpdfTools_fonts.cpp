// QpdfTools: subsetting the fonts that text edits embedded whole.
#include "QpdfTools.h"

// Nothing is subset yet: the fonts stay whole, which is larger but correct, and
// the save's fix-up sees no change from this step.
int QpdfTools::subsetFonts(QPDF&, const QStringList&, QString* report)
{
    if (report) {
        report->clear();
    }
    return 0;
}

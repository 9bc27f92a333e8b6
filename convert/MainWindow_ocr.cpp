// MainWindow: the text recognition area's scripted steps.
#include "ConvertCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"

// The cast is not checked at run time: it holds only while the object is the ConvertCommands part
// of a MainWindow.
MainWindow& ConvertCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

// *handled says whether the step belongs here, the return value whether it worked. False with
// *handled true is therefore a failed step, false with *handled false one for another handler.
bool ConvertCommands::runOcrTestStep(const QString& step, bool* handled)
{
    *handled = true;
    if (step.startsWith(QLatin1String("pageinfo:"))) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return false;
        }
        // The prefix is nine characters long, and pages count from 1 in the step but from 0 in the
        // engine: "pageinfo:3" asks for page 2.
        const int page = step.mid(9).toInt() - 1;
        const PdfEngine::PageTextInfo info = tab->engine->pageTextInfo(tab->doc.docId, page);
        MainWindow::printTestLine(
            QStringLiteral("PAGEINFO<<visible=%1|invisible=%2|pictures=%3|scandpi=%4|bits=%5>>")
                .arg(info.visibleChars)
                .arg(info.invisibleChars)
                .arg(info.pictures)
                .arg(QString::number(info.scanDpi, 'f', 1))
                .arg(info.bitsPerPixel)
                .toUtf8());
        return true;
    }
    *handled = false;
    return false;
}

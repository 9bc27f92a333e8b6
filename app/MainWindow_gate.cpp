// MainWindow: the permission gate in front of commands, and the All tools dispatcher that goes through it.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "PdfEngine.h"

#include <QAction>


namespace {

// The permission bits of the PDF permission word that the gate tests.
constexpr unsigned gatePrint = 0x4;
constexpr unsigned gateModify = 0x8;
constexpr unsigned gateCopy = 0x10;
constexpr unsigned gateAnnotate = 0x20;
constexpr unsigned gateFillForms = 0x100;
constexpr unsigned gateAssemble = 0x400;

struct GateRow
{
    const char* category;
    unsigned bits; // any one of them suffices
    const char* wording;
};

// Tested in this order; the first row of the category decides.
constexpr GateRow gateRows[] = {
    {"organize", gateModify | gateAssemble, "organizing pages"},
    {"comment", gateAnnotate, "commenting"},
    {"stamp", gateAnnotate, "commenting"},
    {"fillsign", gateAnnotate | gateFillForms, "filling in and signing"},
    {"sign", gateAnnotate | gateFillForms, "signing"},
    {"export", gateCopy, "copying its content"},
    {"print", gatePrint, "printing"},
    {"copy", gateCopy, "copying its content"},
    {"prepareform", gateModify, "changing it"},
    {"edit", gateModify, "changing it"},
    {"editobjects", gateModify, "changing it"},
    {"crop", gateModify, "changing it"},
    {"headerfooter", gateModify, "changing it"},
    {"watermark", gateModify, "changing it"},
    {"bates", gateModify, "changing it"},
    {"compress", gateModify, "changing it"},
    {"scan", gateModify, "changing it"},
    {"redact", gateModify, "changing it"},
};

struct ToolRow
{
    const char* id;
    bool needsTab; // does nothing on the Home tab
    void (*open)(MainWindow& window);
};

// The All tools entries, compared in this order.
constexpr ToolRow toolRows[] = {
    {"protect", true, [](MainWindow& w) { w.showProtectBar(true); }},
    {"redact", true, [](MainWindow& w) { w.showRedactBar(true); }},
    {"compare", false, [](MainWindow& w) { w.compareFiles(); }},
    {"measure", true, [](MainWindow& w) { w.showMeasureBar(true); }},
    {"organize", true, [](MainWindow& w) { w.setOrganizeMode(true); }},
    {"comment", true, [](MainWindow& w) { w.showCommentBar(true); }},
    {"stamp", true,
     [](MainWindow& w) {
         w.showCommentBar(true);
         if (QAction* stamp = w.action(QStringLiteral("mark.stamp"))) {
             stamp->trigger();
         }
     }},
    {"fillsign", true, [](MainWindow& w) { w.showFillSignBar(true); }},
    {"prepareform", true, [](MainWindow& w) { w.showPrepareBar(true); }},
    {"sign", true, [](MainWindow& w) { w.showSignBar(true); }},
    {"edit", true, [](MainWindow& w) { w.showEditBar(true); }},
    {"editobjects", true,
     [](MainWindow& w) {
         w.showEditBar(true);
         w.setTool(DocumentView::editObjects);
     }},
    {"crop", true,
     [](MainWindow& w) {
         w.showEditBar(true);
         w.showCropDialog(-1, QRectF());
     }},
    {"headerfooter", true,
     [](MainWindow& w) {
         w.showEditBar(true);
         w.showPageMarkDialog(PageMarks::Header, false);
     }},
    {"watermark", true,
     [](MainWindow& w) {
         w.showEditBar(true);
         w.showPageMarkDialog(PageMarks::Watermark, false);
     }},
    {"bates", true,
     [](MainWindow& w) {
         w.showEditBar(true);
         w.showPageMarkDialog(PageMarks::Bates, false);
     }},
    {"combine", false, [](MainWindow& w) { w.combineFiles(); }},
    {"create", false, [](MainWindow& w) { w.createPdf({}, QString()); }},
    {"compress", true, [](MainWindow& w) { w.compressDocument(); }},
    {"export", true, [](MainWindow& w) { w.exportToOffice(); }},
    {"scan", true, [](MainWindow& w) { w.recognizeText(); }},
};

} // namespace

bool MainWindow::securityAllows(const QString& category)
{
    return securityAllows(currentTab(), category);
}

bool MainWindow::securityAllows(DocumentTab* tab, const QString& category)
{
    if (!tab) {
        return true;
    }
    // Whole words, case-sensitively.
    const QByteArray word = category.toUtf8();
    for (const GateRow& row : gateRows) {
        if (word != row.category) {
            continue;
        }
        if (word == "sign" && !m_engine->certificateOpenedWith(tab->doc.docId).isEmpty()) {
            showNote(QStringLiteral("Signing a certificate-encrypted document isn't supported yet."), 5000);
            return false;
        }
        return showSecurityRefusal(tab, row.bits, QString::fromLatin1(row.wording));
    }
    return true;
}

bool MainWindow::showSecurityRefusal(DocumentTab* tab, unsigned bits, const QString& wording)
{
    if (!tab || (m_engine->effectivePermissions(tab->doc.docId) & bits) != 0) {
        return true;
    }
    showNote(QStringLiteral("This document's security doesn't allow %1. Choose Protect a PDF > Enter permissions "
                            "password to unlock it.")
                 .arg(wording),
             6000);
    return false;
}

void MainWindow::openTool(const QString& toolId)
{
    // A tool refused, or one that only opens a dialog, leaves the list
    // showing the tool whose bar is open.
    if (!securityAllows(toolId)) {
        showActiveToolInPanel();
        return;
    }
    const QByteArray id = toolId.toUtf8();
    for (const ToolRow& row : toolRows) {
        if (id == row.id) {
            if (!row.needsTab || currentTab()) {
                row.open(*this);
            }
            break;
        }
    }
    showActiveToolInPanel();
}

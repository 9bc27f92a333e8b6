// MainWindow: the permission gate in front of commands, and the All tools dispatcher that goes through it.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "PdfEngine.h"
#include "WindowWait.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <optional>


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

// What a certification lets change without making it invalid: the changes
// of a category are allowed from this certification level on (1 allows no
// changes, 2 filling in forms and signing, 3 also comments). Categories not
// listed change nothing in the document (printing, copying, exporting, a
// compressed copy) or are refused by their own command when the
// certification forbids them (signing).
struct CertifiedRow
{
    const char* category;
    int allowedFrom; // 4: no certification level allows it
};

constexpr CertifiedRow certifiedRows[] = {
    {"comment", 3},     {"stamp", 3},       {"fillsign", 2},     {"organize", 4},  {"prepareform", 4},
    {"edit", 4},        {"editobjects", 4}, {"crop", 4},         {"headerfooter", 4}, {"watermark", 4},
    {"bates", 4},       {"scan", 4},        {"redact", 4},       {"protect", 4},
};

QString certifiedQuestion(int level)
{
    const QString allowed = level == 1   ? QStringLiteral("no changes")
                            : level == 2 ? QStringLiteral("only filling in forms and signing")
                                         : QStringLiteral("only filling in forms, signing and commenting");
    return QStringLiteral("This document is certified to allow %1. Changing it makes the certification invalid. "
                          "Change it anyway?")
        .arg(allowed);
}

// Whether a change that breaks what the tab's document carries (its
// certification, its signatures) goes on: Yes/No, No the default; false too
// when the tab went while the box was open. Asked like every other
// question: a test answers the box, and a scripted run dismisses it, which
// changes nothing.
bool askChangeAnyway(QWidget* parent, DocumentTab* tab, const QString& title, const QString& text)
{
    QMessageBox question(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    const QPointer<DocumentTab> guard(tab);
    return question.exec() == QMessageBox::Yes && guard;
}

struct GateToolRow
{
    const char* id;
    bool needsTab; // does nothing on the Home tab
    void (*open)(MainWindow& window);
};

// The All tools entries, compared in this order.
constexpr GateToolRow gateToolRows[] = {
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

// The engine's answer about the tab's document, asked beside the window
// (WindowWait::value): a job holding the engine meanwhile, such as reading
// every page's size of a long document just opened, leaves the window
// answering. None when the tab went meanwhile: its change is refused.
template <typename Ask>
auto gateAnswer(PdfEngine* engine, DocumentTab* tab, Ask ask) -> std::optional<decltype(ask(engine, 0))>
{
    const int docId = tab->doc.docId;
    const QPointer<DocumentTab> guard(tab);
    auto answer = WindowWait::value([engine, docId, &ask] { return ask(engine, docId); });
    if (!guard) {
        return std::nullopt;
    }
    return answer;
}

} // namespace

bool MainWindow::securityAllows(const QString& category)
{
    return securityAllows(currentTab(), category);
}

// The gate's questions to the engine go through gateAnswer.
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
        if (word == "sign") {
            const auto certificate = gateAnswer(m_engine, tab, [](PdfEngine* engine, int docId) {
                return engine->certificateOpenedWith(docId);
            });
            if (!certificate) {
                return false;
            }
            if (!certificate->isEmpty()) {
                showNote(QStringLiteral("Signing a certificate-encrypted document isn't supported yet."),
                         5000);
                return false;
            }
        }
        if (!showSecurityRefusal(tab, row.bits, QString::fromLatin1(row.wording))) {
            return false;
        }
        break;
    }
    return certificationAllows(tab, category);
}

bool MainWindow::certificationAllows(DocumentTab* tab, const QString& category)
{
    if (!tab || tab->certificationOverridden) {
        return true;
    }
    const QByteArray word = category.toUtf8();
    const auto* row = std::find_if(std::begin(certifiedRows), std::end(certifiedRows),
                                   [&word](const CertifiedRow& r) { return word == r.category; });
    if (row == std::end(certifiedRows)) {
        return true;
    }
    const std::optional<int> level = gateAnswer(m_engine, tab, [](PdfEngine* engine, int docId) {
        return engine->certificationLevel(docId);
    });
    if (!level) {
        return false;
    }
    if (*level == 0 || *level >= row->allowedFrom) {
        return true;
    }
    if (!askChangeAnyway(this, tab, QStringLiteral("Certified document"), certifiedQuestion(*level))) {
        return false;
    }
    tab->certificationOverridden = true;
    return true;
}

bool MainWindow::signaturesAllowPageChange(DocumentTab* tab)
{
    if (!tab || tab->signaturesOverridden) {
        return true;
    }
    const std::optional<bool> signedOnly = gateAnswer(m_engine, tab, [](PdfEngine* engine, int docId) {
        return engine->isSigned(docId) && engine->certificationLevel(docId) == 0;
    });
    if (!signedOnly) {
        return false;
    }
    if (!*signedOnly) {
        return true;
    }
    if (!askChangeAnyway(this, tab, QStringLiteral("Signed document"),
                         QStringLiteral("This document is signed. Changing its pages makes the signatures invalid. "
                                        "Change it anyway?"))) {
        return false;
    }
    tab->signaturesOverridden = true;
    return true;
}

bool MainWindow::showSecurityRefusal(DocumentTab* tab, unsigned bits, const QString& wording)
{
    if (!tab) {
        return true;
    }
    const std::optional<unsigned> permissions = gateAnswer(m_engine, tab, [](PdfEngine* engine, int docId) {
        return engine->effectivePermissions(docId);
    });
    if (!permissions) {
        return false;
    }
    if ((*permissions & bits) != 0) {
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
    // The Protect bar offers reading the security and unlocking as well: its
    // changes ask when they are chosen.
    if (toolId != GateCategory::protect && !securityAllows(toolId)) {
        showActiveToolInPanel();
        return;
    }
    const QByteArray id = toolId.toUtf8();
    for (const GateToolRow& row : gateToolRows) {
        if (id == row.id) {
            if (!row.needsTab || currentTab()) {
                row.open(*this);
            }
            break;
        }
    }
    showActiveToolInPanel();
}

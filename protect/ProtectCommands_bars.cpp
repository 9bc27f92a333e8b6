// ProtectCommands: the bars slice (the protect and redact actions, the Protect
// and Redact bars and how they exclude each other).
#include "ProtectCommands.h"

#include "DocumentView.h"
#include "MainWindow.h"
#include "RedactPropertiesDialog.h"

#include <QAction>
#include <QToolBar>

#include <initializer_list>

namespace {

// A bar's entries: action ids, "-" for a separator.
using ProtectBarItems = std::initializer_list<const char*>;

} // namespace

// Each entry's handler captures this and looks at the bar when it is triggered, so the actions can
// exist before the bars do. The ids given here are the strings that buildProtectBars lists for its
// bars and that the show methods look up, so an id has to be changed in all those places together.
void ProtectCommands::registerProtectActions()
{
    MainWindow& w = window();
    // A doubled ampersand in a label shows as one: Qt reads a single one as the marker of a
    // keyboard mnemonic.
    w.addToolActions({
        {"protect.toolbar", QStringLiteral("Protect a PDF"), QString(),
         [this] { showProtectBar(!m_protectBar || m_protectBar->isHidden()); }, true},
        {"protect.password", QStringLiteral("Encrypt with password…"),
         QStringLiteral("A password to open the document, and/or one that restricts printing, changes and copying"),
         [this] { protectWithPassword(); }},
        {"protect.certificate", QStringLiteral("Encrypt with certificate…"),
         QStringLiteral("Only the people whose certificates you add can open it, with their digital ID"),
         [this] { protectWithCertificate(); }},
        {"protect.remove", QStringLiteral("Remove security"), QString(), [this] { removeSecurityUi(); }},
        {"protect.unlock", QStringLiteral("Enter permissions password…"),
         QStringLiteral("Unlock a restricted document for this session"), [this] { unlockDocument(); }},
        {"protect.properties", QStringLiteral("Security properties"), QString(),
         [this] { showSecurityProperties(); }},
        {"protect.sanitize", QStringLiteral("Sanitize document…"),
         QStringLiteral("Remove all hidden information: metadata, attachments, comments, scripts, hidden content"),
         [this] { removeHiddenInformation(true); }},
        {"protect.hidden", QStringLiteral("Remove hidden information…"), QString(),
         [this] { removeHiddenInformation(false); }},
        {"redact.toolbar", QStringLiteral("Redact a PDF"), QString(),
         [this] { showRedactBar(!m_redactBar || m_redactBar->isHidden()); }, true},
        {"redact.mark", QStringLiteral("Redact text && images"), QStringLiteral("Mark text, pictures or areas to remove"),
         [this, &w] {
             // An open bar is left alone, so the other feature bars aren't closed again for
             // nothing.
             if (!m_redactBar || m_redactBar->isHidden()) {
                 showRedactBar(true);
             }
             // Needed even with the bar already open, since its own Select and Hand entries may
             // have made another tool current.
             w.setTool(DocumentView::redact);
             w.showNote(QStringLiteral("Drag over text to mark it, or drag a box over anything (pictures too)."),
                        5000);
         }},
        {"redact.pages", QStringLiteral("Redact pages…"), QString(), [this] { redactPagesUi(); }},
        {"redact.find", QStringLiteral("Find text && redact…"),
         QStringLiteral("Words, phrases or patterns (phone numbers, email addresses, credit cards...)"),
         [this] { findAndRedact(); }},
        {"redact.properties", QStringLiteral("Properties…"),
         QStringLiteral("How applied redactions look: fill color, overlay text, redaction codes"),
         [this, &w] {
             // Going through redactLook() makes sure the settings have been read before the dialog
             // shows them. A cancelled dialog leaves both the kept look and the settings
             // untouched.
             RedactPropertiesDialog dialog(redactLook(), &w);
             if (dialog.exec() != QDialog::Accepted) {
                 return;
             }
             // This changes only the look kept in memory; the save after it is what carries the
             // choice over to the settings.
             setRedactLook(dialog.look());
             m_redactLook.save();
         }},
        {"redact.apply", QStringLiteral("Apply"), QStringLiteral("Remove everything under the marks, for good"),
         [this] { applyRedactionsUi(); }},
    });
}

void ProtectCommands::buildProtectBars()
{
    MainWindow& w = window();
    // Both bars go through this one builder. toggleId is kept as a bare pointer by the connection
    // below, which outlives this call, so it must be a string literal or something else that lasts
    // as long.
    const auto build = [&w](const QString& title, const char* objectName, const char* toggleId,
                            ProtectBarItems items, std::function<void()> close) {
        QToolBar* bar = w.makeFeatureBar(title, objectName, items, std::move(close));
        // The bar's action follows the bar however it was shown or hidden
        // (its context menu too).
        QObject::connect(bar, &QToolBar::visibilityChanged, &w, [&w, toggleId](bool shown) {
            // The action is looked up by id at each change, and a missing one is passed over.
            if (QAction* toggle = w.action(QLatin1String(toggleId))) {
                toggle->setChecked(shown);
            }
        });
        // The break comes before the bar is added, so that each bar starts a row of its own in the
        // top area.
        w.addToolBarBreak(Qt::TopToolBarArea);
        w.addToolBar(Qt::TopToolBarArea, bar);
        bar->hide();
        return bar;
    };
    m_protectBar = build(QStringLiteral("Protect a PDF"), "ProtectBar", "protect.toolbar",
                         {"protect.password", "protect.certificate", "protect.remove", "protect.unlock", "-",
                          "redact.toolbar", "protect.sanitize", "protect.hidden", "-", "protect.properties"},
                         [this] { showProtectBar(false); });
    m_redactBar = build(QStringLiteral("Redact a PDF"), "RedactBar", "redact.toolbar",
                        {"tool.select", "tool.hand", "-", "redact.mark", "redact.pages", "redact.find", "-",
                         "redact.properties", "redact.apply", "-", "protect.hidden"},
                        [this] { showRedactBar(false); });
    // Hidden some other way, the bar gives up its tool as its Close does.
    QObject::connect(m_redactBar, &QToolBar::visibilityChanged, &w, [&w](bool shown) {
        // The tool is given up only if it is still the redaction tool: a user who has since picked
        // the hand tool keeps it when the bar goes.
        if (!shown && w.currentTool == DocumentView::redact) {
            w.setTool(DocumentView::select);
        }
    });
}

void ProtectCommands::showProtectBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        // The name must be the object name given to the bar in buildProtectBars, as it tells which
        // bar stays open.
        w.closeOtherFeatureBars("ProtectBar");
    }
    if (m_protectBar) {
        m_protectBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("protect.toolbar"))) {
        // Set here as well as by the visibility signal, because a bar in a window that isn't on
        // screen yet gets no show event and so sends no signal.
        toggle->setChecked(on);
    }
}

void ProtectCommands::showRedactBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        w.closeOtherFeatureBars("RedactBar");
    }
    if (m_redactBar) {
        m_redactBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("redact.toolbar"))) {
        toggle->setChecked(on);
    }
    if (on) {
        // The tool is set last: closing another feature bar can itself return the tool to select,
        // as hiding the Measure bar does with a measuring tool, and that would undo an earlier
        // choice.
        w.setTool(DocumentView::redact);
    } else if (w.currentTool == DocumentView::redact) {
        // When the visibility signal has already returned the tool to select, the test above fails
        // and nothing happens twice.
        w.setTool(DocumentView::select);
    }
}

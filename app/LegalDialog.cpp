/*
 * Builds the whole dialog in its constructor: an introduction in accept mode, the two tabs, then
 * the buttons the mode calls for. Each tab's Markdown is read from its resource, turned into HTML
 * by DialogTexts and put into a browser of its own. Nothing is stored here: the user's answer is
 * only the dialog's result, which the caller has to act on.
 */
#include "LegalDialog.h"

#include "DialogTexts.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A compiled-in text as UTF-8; empty when it cannot be opened.
QString legalResourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The browser is returned without a parent; addTab hands it to the tab widget. A text that cannot
// be read reaches the converter as an empty string, with no error shown.
QTextBrowser* legalBrowser(const QString& path, const QString& objectName)
{
    auto* browser = new QTextBrowser;
    browser->setObjectName(objectName);
    // A click on a web link is not passed on to the desktop's browser.
    browser->setOpenExternalLinks(false);
    browser->setHtml(DialogTexts::markdownToHtml(legalResourceText(path)));
    return browser;
}

} // namespace

LegalDialog::LegalDialog(bool acceptMode, int tab, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(acceptMode ? QStringLiteral("Welcome to Quorvale") : QStringLiteral("Terms and Privacy"));
    resize(680, 620);

    auto* layout = new QVBoxLayout(this);
    if (acceptMode) {
        auto* intro = new QLabel(QStringLiteral(
            "<b>Before you start:</b> please read Quorvale's Terms of Use and Privacy Policy. In short: "
            "Quorvale is free, your documents never leave your computer, and the only thing it does online "
            "is check for updates."));
        intro->setObjectName(QStringLiteral("intro"));
        intro->setWordWrap(true);
        layout->addWidget(intro);
    }

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("legalTabs"));
    // The order of these two calls gives the constructor's tab argument its meaning.
    tabs->addTab(legalBrowser(QStringLiteral(":/legal/TERMS.md"), QStringLiteral("terms")),
                 QStringLiteral("Terms of Use"));
    tabs->addTab(legalBrowser(QStringLiteral(":/legal/PRIVACY.md"), QStringLiteral("privacy")),
                 QStringLiteral("Privacy Policy"));
    // Chosen only after both tabs are in, since index 1 does not exist before that.
    tabs->setCurrentIndex(tab);
    layout->addWidget(tabs, 1);

    auto* buttons = new QDialogButtonBox;
    if (acceptMode) {
        QPushButton* agree = buttons->addButton(QStringLiteral("I agree"), QDialogButtonBox::AcceptRole);
        agree->setObjectName(QStringLiteral("Primary"));
        // Return presses this button unless another push button has the focus.
        agree->setDefault(true);
        buttons->addButton(QStringLiteral("Quit"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("quit"));
    } else {
        buttons->setStandardButtons(QDialogButtonBox::Close);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Close has the reject role too, so this connection ends the dialog in both modes; accepted
    // can only come from the agree button.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

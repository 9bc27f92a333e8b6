#include "TextBoxTabs.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

TextBoxTabs::TextBoxTabs(QPlainTextEdit* box) : QObject(box) {}

void TextBoxTabs::install(QPlainTextEdit* box)
{
    box->setTabChangesFocus(true);
    box->installEventFilter(new TextBoxTabs(box));
}

bool TextBoxTabs::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Tab would otherwise move the focus too (or switch tabs of the
    // window behind): it is claimed first, then typed as a tab.
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (shortcut || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            if (shortcut) {
                event->accept();
            } else {
                static_cast<QPlainTextEdit*>(watched)->insertPlainText(QStringLiteral("\t"));
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

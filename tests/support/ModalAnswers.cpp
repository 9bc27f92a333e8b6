/*
 * Polls for a visible modal dialog, records its text in seen and hands it to the next queued
 * answer. The factories only build functions, which poll calls later from inside the dialog's
 * event loop. The object must therefore exist before the code that opens the dialog blocks.
 */
#include "ModalAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

ModalAnswers::ModalAnswers(QList<Answer> answers) : m_answers(std::move(answers))
{
    // Dialogs run their own event loops; a short timer looks in on them there.
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::poll);
    m_timer.start();
}

ModalAnswers::Answer ModalAnswers::type(const QString& text)
{
    return [text](QWidget* dialog) {
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            input->setTextValue(text);
            input->accept();
        }
    };
}

ModalAnswers::Answer ModalAnswers::cancel()
{
    return [](QWidget* dialog) {
        if (auto* box = qobject_cast<QDialog*>(dialog)) {
            box->reject();
        }
    };
}

ModalAnswers::Answer ModalAnswers::press(const QString& buttonText)
{
    return [buttonText](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            const QList<QAbstractButton*> buttons = box->buttons();
            for (QAbstractButton* button : buttons) {
                // The mnemonic mark is dropped from a copy of the text, so "&Save" matches "Save".
                if (button->text().remove(QLatin1Char('&')) == buttonText) {
                    button->click();
                    return;
                }
            }
        }
    };
}

void ModalAnswers::poll()
{
    QWidget* dialog = QApplication::activeModalWidget();
    // The timer keeps firing while a dialog is open; without the check against m_current, one
    // dialog would be recorded repeatedly and use up several answers.
    if (!dialog || dialog == m_current || !dialog->isVisible()) {
        return;
    }
    m_current = dialog;
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
        seen.append(input->windowTitle() + QLatin1Char('|') + input->labelText());
    } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
    } else {
        seen.append(dialog->windowTitle());
    }
    if (m_answers.isEmpty()) {
        cancel()(dialog);
        return;
    }
    // The answer leaves the list before it runs, so a dialog opened meanwhile gets the next one.
    m_answers.takeFirst()(dialog);
}

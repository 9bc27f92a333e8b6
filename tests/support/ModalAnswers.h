#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers, in order, the modal dialogs that the code under test opens while
// the object lives, and records what each one said. A dialog that finds no
// answer left is rejected, so a test fails on its records rather than hangs.
//
// Records: "title|label" for a text input, "title|text" for a message box,
// the window title for anything else.
class ModalAnswers : public QObject
{
public:
    using Answer = std::function<void(QWidget* dialog)>;

    explicit ModalAnswers(QList<Answer> answers);

    // A text input accepted with this text.
    static Answer type(const QString& text);
    // Any dialog rejected: Cancel, or Escape for a message box.
    static Answer cancel();
    // A message box answered with the button of this text.
    static Answer press(const QString& buttonText);

    QStringList seen;

private:
    void poll();

    QList<Answer> m_answers;
    QPointer<QWidget> m_current;
    QTimer m_timer;
};

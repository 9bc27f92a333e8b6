#pragma once

#include <QString>

// What one command of the window came to: done (it did what it names, or
// the user chose not to go on in its own dialog), refused (the document, its
// state or its permissions don't allow it; nothing changed) or failed (it was
// tried and didn't work; nothing changed). A menu or a button that runs the
// command ignores it; a scripted step reports it, and fails unless done.
//
// The sentence says why a command was refused or failed. It may be empty
// when the command already said why in the window's note or warning, which
// a scripted step then reports.
class CommandOutcome
{
public:
    enum Kind
    {
        done,
        refused,
        failed,
    };

    // Done.
    CommandOutcome() = default;
    static CommandOutcome refusal(const QString& sentence = {});
    static CommandOutcome failure(const QString& sentence = {});
    // done when ok, else a failure with the sentence.
    static CommandOutcome doneUnless(bool ok, const QString& sentence = {});

    Kind kind() const { return m_kind; }
    const QString& sentence() const { return m_sentence; }
    bool isDone() const { return m_kind == done; }
    // True when done, so that a command can be tested as it was before it
    // said why.
    explicit operator bool() const { return isDone(); }

private:
    CommandOutcome(Kind kind, const QString& sentence);

    Kind m_kind = done;
    QString m_sentence;
};

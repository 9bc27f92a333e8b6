/*
 * Named functions build the outcomes that carry a sentence, since the constructor taking a kind is
 * private.
 */
#include "CommandOutcome.h"

CommandOutcome::CommandOutcome(Kind kind, const QString& sentence)
    : m_kind(kind)
    , m_sentence(sentence)
{
}

CommandOutcome CommandOutcome::refusal(const QString& sentence)
{
    return CommandOutcome(refused, sentence);
}

CommandOutcome CommandOutcome::failure(const QString& sentence)
{
    return CommandOutcome(failed, sentence);
}

CommandOutcome CommandOutcome::doneUnless(bool ok, const QString& sentence)
{
    // The sentence is dropped when ok is true.
    return ok ? CommandOutcome() : failure(sentence);
}

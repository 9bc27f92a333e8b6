#pragma once

#include "ReadAloud.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <optional>

// What a question for the voices (ReadAloud::askVoiceNames) brought: the
// voices, how long the call itself held the caller and how long the answer
// took. No answer within waitMs leaves voices empty (std::nullopt) and
// answeredMs -1.
struct VoiceAnswer
{
    std::optional<QStringList> voices;
    qint64 heldMs = 0;
    qint64 answeredMs = 0;

    static VoiceAnswer ask(const ReadAloud& reader, int waitMs = 10000)
    {
        VoiceAnswer answer;
        QObject asker;
        QElapsedTimer clock;
        clock.start();
        reader.askVoiceNames(&asker, [&answer](const QStringList& voices) { answer.voices = voices; });
        answer.heldMs = clock.elapsed();
        const bool answered = QTest::qWaitFor([&answer] { return answer.voices.has_value(); }, waitMs);
        answer.answeredMs = answered ? clock.elapsed() : -1;
        return answer;
    }
};

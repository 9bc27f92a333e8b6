#pragma once

#include "SpeechEngine.h"

#include <QStringList>

// A speech engine that speaks nothing: it records what it is asked and reports
// a state change only when the test says so, as the speech service does some
// time after the call.
class FakeSpeechEngine : public SpeechEngine
{
public:
    using SpeechEngine::SpeechEngine;

    State state() const override { return m_state; }
    QString errorText() const override { return error; }
    QStringList voiceNames() const override { return voices; }
    void setVoice(int index) override { voice = index; }
    void setRate(double value) override { rate = value; }
    void setVolume(double value) override { volume = value; }
    void say(const QString& text) override
    {
        said.append(text);
        m_state = Speaking;
    }
    void pause() override { m_state = Paused; }
    void resume() override { m_state = Speaking; }
    void stop() override
    {
        if (m_state != Error) {
            m_state = Ready;
        }
    }

    // The service reports that it is ready: the speech ended, or speech that
    // was stopped earlier reports its end only now.
    void reportReady()
    {
        m_state = Ready;
        emit stateChanged();
    }
    void breakDown(const QString& text)
    {
        m_state = Error;
        error = text;
    }

    QStringList voices{QStringLiteral("Anna"), QStringLiteral("Bert")};
    QStringList said;
    QString error;
    int voice = -1;
    double rate = -99;
    double volume = -99;

private:
    State m_state = Ready;
};

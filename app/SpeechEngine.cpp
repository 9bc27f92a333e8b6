#include "SpeechEngine.h"

#include "SpeechThread.h"

#include "modules/SpeechModule.h"

namespace {

// How long making the speech service's connection, and each question to it,
// may take before Read Aloud gives up on an answer.
constexpr int speechAnswerSeconds = 5;

// The platform's default speech engine, from the speech module. It lives on
// the speech thread, which makes it, and is never destroyed: destroying the
// speech-dispatcher engine closes its connection with spd_close, and the
// libspeechd of Debian 12 (0.11.4) can hang there for good (it cancels its
// event thread while that thread holds the connection's stream lock, then
// waits for the lock). So the connection is made once per process and closed
// by the end of the process.
//
// Without the module the engine stays in the Error state, its error text
// naming what is missing.
class ModuleSpeechEngine : public SpeechEngine
{
public:
    explicit ModuleSpeechEngine(QObject* parent) : SpeechEngine(parent)
    {
        if (SpeechModule::Module* speech = SpeechModule::module(&m_missing)) {
            m_voice = speech->voice([this] { emit stateChanged(); });
        }
    }

    State state() const override
    {
        if (!m_voice) {
            return Error;
        }
        switch (m_voice->state()) {
        case SpeechModule::Voice::Ready:
            return Ready;
        case SpeechModule::Voice::Speaking:
            return Speaking;
        case SpeechModule::Voice::Paused:
            return Paused;
        case SpeechModule::Voice::Error:
            break;
        }
        return Error;
    }
    QString errorText() const override { return m_voice ? m_voice->errorText() : m_missing; }
    QStringList voiceNames() const override { return m_voice ? m_voice->voiceNames() : QStringList(); }
    void setVoice(int index) override
    {
        if (m_voice) {
            m_voice->setVoice(index);
        }
    }
    void setRate(double rate) override
    {
        if (m_voice) {
            m_voice->setRate(rate);
        }
    }
    void setVolume(double volume) override
    {
        if (m_voice) {
            m_voice->setVolume(volume);
        }
    }
    void say(const QString& text) override
    {
        if (m_voice) {
            m_voice->say(text);
        }
    }
    void pause() override
    {
        if (m_voice) {
            m_voice->pause();
        }
    }
    void resume() override
    {
        if (m_voice) {
            m_voice->resume();
        }
    }
    void stop() override
    {
        if (m_voice) {
            m_voice->stop();
        }
    }

private:
    QString m_missing;
    std::unique_ptr<SpeechModule::Voice> m_voice;
};

} // namespace

SpeechEngine* SpeechEngine::createSystem(QObject* parent)
{
    // One speech thread for the process, never ended (see QtSpeechEngine).
    static SpeechThread* const thread =
        new SpeechThread([](QObject* owner) -> SpeechEngine* { return new ModuleSpeechEngine(owner); },
                         speechAnswerSeconds);
    return thread->engine(parent);
}

void SpeechEngine::askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer) const
{
    QMetaObject::invokeMethod(
        context, [answer = std::move(answer), voices = voiceNames()] { answer(voices); }, Qt::QueuedConnection);
}

void SpeechEngine::setVoiceByName(const QString& name)
{
    const QStringList names = voiceNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i) == name) {
            setVoice(i);
        }
    }
}

#include "SpeechEngine.h"

#include "SpeechThread.h"

#include <QTextToSpeech>
#include <QVoice>

namespace {

// How long making the speech service's connection, and each question to it,
// may take before Read Aloud gives up on an answer.
constexpr int speechAnswerSeconds = 5;

// The toolkit's default text-to-speech engine of the platform. It lives on the
// speech thread, which makes it, and is never destroyed: destroying the
// speech-dispatcher engine closes its connection with spd_close, and the
// libspeechd of Debian 12 (0.11.4) can hang there for good (it cancels its
// event thread while that thread holds the connection's stream lock, then
// waits for the lock). So the connection is made once per process and closed
// by the end of the process.
class QtSpeechEngine : public SpeechEngine
{
public:
    explicit QtSpeechEngine(QObject* parent) : SpeechEngine(parent), m_speech(new QTextToSpeech(this))
    {
        connect(m_speech, &QTextToSpeech::stateChanged, this, &SpeechEngine::stateChanged);
    }

    State state() const override
    {
        switch (m_speech->state()) {
        case QTextToSpeech::Ready:
            return Ready;
        case QTextToSpeech::Speaking:
            return Speaking;
        case QTextToSpeech::Paused:
            return Paused;
        default:
            return Error;
        }
    }
    QString errorText() const override { return m_speech->errorString(); }
    QStringList voiceNames() const override
    {
        QStringList names;
        const QList<QVoice> voices = m_speech->availableVoices();
        for (const QVoice& voice : voices) {
            names.append(voice.name());
        }
        return names;
    }
    void setVoice(int index) override
    {
        const QList<QVoice> voices = m_speech->availableVoices();
        if (index >= 0 && index < voices.size()) {
            m_speech->setVoice(voices.at(index));
        }
    }
    void setRate(double rate) override { m_speech->setRate(rate); }
    void setVolume(double volume) override { m_speech->setVolume(volume); }
    void say(const QString& text) override { m_speech->say(text); }
    void pause() override { m_speech->pause(); }
    void resume() override { m_speech->resume(); }
    void stop() override { m_speech->stop(); }

private:
    QTextToSpeech* m_speech;
};

} // namespace

SpeechEngine* SpeechEngine::createSystem(QObject* parent)
{
    // One speech thread for the process, never ended (see QtSpeechEngine).
    static SpeechThread* const thread =
        new SpeechThread([](QObject* owner) -> SpeechEngine* { return new QtSpeechEngine(owner); },
                         speechAnswerSeconds);
    return thread->engine(parent);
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

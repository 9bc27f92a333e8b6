// The speech module: SpeechModule's voice on the toolkit's text-to-speech
// engine. Built as a module of its own, opened by the program on first use.
#include "SpeechModule.h"

#include <QTextToSpeech>
#include <QVoice>

namespace {

class TextToSpeechVoice : public SpeechModule::Voice
{
public:
    // The engine is also the connection's context object, so stateChanged runs on the engine's
    // thread and is no longer called once the engine is gone.
    explicit TextToSpeechVoice(std::function<void()> stateChanged) : m_speech(new QTextToSpeech)
    {
        QObject::connect(m_speech.get(), &QTextToSpeech::stateChanged, m_speech.get(), std::move(stateChanged));
    }

    State state() const override
    {
        // A caller sees only the four states of Voice: whatever else the engine reports counts as
        // Error.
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
    // The index is a place in the list voiceNames gives. Both methods ask the engine afresh, so an
    // index holds only while the engine lists the same voices in the same order. One outside the
    // list, such as -1, leaves the voice as it is.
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
    std::unique_ptr<QTextToSpeech> m_speech;
};

class TextToSpeech : public SpeechModule::Module
{
public:
    std::unique_ptr<SpeechModule::Voice> voice(std::function<void()> stateChanged) override
    {
        return std::make_unique<TextToSpeechVoice>(std::move(stateChanged));
    }
};

} // namespace

// The object is made on the first call and the same pointer is given each time; it is not the
// caller's to delete.
extern "C" Q_DECL_EXPORT SpeechModule::Module* quorvale_speech_module()
{
    static TextToSpeech speech;
    return &speech;
}

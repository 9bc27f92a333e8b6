#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// A voice that speaks text: what Read Aloud needs of the desktop's speech
// service. The system engine (createSystem) speaks through the program's
// speech module (the toolkit's text-to-speech module, opened on first use),
// which on Linux talks to speech-dispatcher; tests give Read Aloud an engine
// of their own, so that nothing needs a sound card.
//
// The system engines of one process share one connection to the speech
// service, made and driven on a speech thread of its own (SpeechThread): a
// service that stops answering never holds the window. A new system engine
// starts in the state the last one left.
//
// An engine reports every change of its state through stateChanged, possibly
// some time after the call that caused it (the system engine hears from the
// speech service asynchronously). An engine is used on the thread that made
// it.
class SpeechEngine : public QObject
{
    Q_OBJECT

public:
    enum State { Ready, Speaking, Paused, Error };

    // Makes an engine owned by parent.
    using Factory = std::function<SpeechEngine*(QObject* parent)>;

    // The desktop's default speech engine. It is in the Error state when the
    // platform has no working speech service.
    static SpeechEngine* createSystem(QObject* parent);

    using QObject::QObject;

    virtual State state() const = 0;
    // What the service said about its error; may be empty.
    virtual QString errorText() const = 0;
    // The names of the voices offered, in the service's order.
    virtual QStringList voiceNames() const = 0;
    // Asks for voiceNames without waiting: answer gets them on context's
    // thread, later, unless context went meanwhile. By default from
    // voiceNames at the call.
    virtual void askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer) const;
    // Makes voice index (of voiceNames) the one that speaks; nothing for an
    // index outside the list.
    virtual void setVoice(int index) = 0;
    // Makes the voice of that name the one that speaks (the last of that name
    // when several have it); a name not offered changes nothing. By default
    // through voiceNames and setVoice.
    virtual void setVoiceByName(const QString& name);
    // -1.0 (slowest) to 1.0 (fastest), 0 normal.
    virtual void setRate(double rate) = 0;
    // 0.0 to 1.0.
    virtual void setVolume(double volume) = 0;
    virtual void say(const QString& text) = 0;
    // Pausing, stopping and resuming at the service's default boundary.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;

signals:
    void stateChanged();
};

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Read Aloud's voice, from the program's speech module
// (libquorvale-speech.so), which holds the toolkit's text-to-speech module:
// the program opens it when Read Aloud is first switched on instead of at
// every start. A voice is made, used and destroyed on one thread.
namespace SpeechModule {

class Voice
{
public:
    enum State { Ready, Speaking, Paused, Error };

    virtual ~Voice() = default;
    virtual State state() const = 0;
    virtual QString errorText() const = 0;
    virtual QStringList voiceNames() const = 0;
    virtual void setVoice(int index) = 0;
    virtual void setRate(double rate) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void say(const QString& text) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

class Module
{
public:
    virtual ~Module() = default;
    // The platform's default speech engine; stateChanged is called on this
    // thread whenever its state changes.
    virtual std::unique_ptr<Voice> voice(std::function<void()> stateChanged) = 0;
};

// The module's object; null with the sentence in *error when the module, or
// the speech library it needs, can't be loaded. Opened on the first call.
Module* module(QString* error);

} // namespace SpeechModule

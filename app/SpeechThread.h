#pragma once

#include "SpeechEngine.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <functional>

class QThread;

// One speech engine made and driven on a thread of its own, so that a speech
// service that stops answering (a speech-dispatcher that hangs, a socket that
// takes connections and never replies) never holds the GUI thread.
//
// The factory makes the engine on the speech thread as soon as this object is
// made; every command then goes there, in order, and runs once the engine
// exists. The engine's state and error text come back from the thread as they
// change. engine() hands out GUI-side engines that all drive the one engine of
// the thread.
//
// Making the engine, and each question (voiceNames), has a time limit. When
// the engine is not made within it, the state turns to Error with the error
// text "it did not answer within N seconds", until the thread makes the engine
// after all. A question not answered within the limit gets the voices known
// so far, and so does every question after it, at once, until the thread
// answers again: the window waits for a service that does not answer once, not
// at every question.
//
// Made, used and destroyed on the GUI thread.
class SpeechThread : public QObject
{
    Q_OBJECT

public:
    SpeechThread(SpeechEngine::Factory factory, int limitSeconds);
    // Destroys the engine on its thread and waits for the thread to end: only
    // for a thread whose engine returns from what it was asked.
    ~SpeechThread() override;

    // A GUI-side engine owned by parent that drives this thread's engine.
    SpeechEngine* engine(QObject* parent);

    SpeechEngine::State state() const;
    QString errorText() const;
    // The engine's voices, asked on the speech thread; at most the time limit
    // passes before it returns.
    QStringList voiceNames();
    // The same question without waiting: answer gets the voices on the GUI
    // thread once the speech thread answers, or the voices known so far once
    // the time limit passed (at once while the thread is stuck), unless
    // context went meanwhile.
    void askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer);
    // Runs command with the engine on the speech thread, after the commands
    // posted before it; returns at once.
    void post(std::function<void(SpeechEngine&)> command);

    int limitSeconds() const { return m_limitSeconds; }

signals:
    // The state or the error text changed (or the making timed out).
    void stateChanged();
    // The speech thread answered a question for the voices (GUI thread).
    void voicesAnswered(const QStringList& voices);

private:
    // Runs job on the speech thread.
    void run(std::function<void()> job);
    // Asks the engine for its voices on the speech thread, after the
    // commands before; the answer is kept, wakes the waiting voiceNames and
    // goes out as voicesAnswered. The question's ticket.
    quint64 askThread();
    // Speech thread: takes the engine's state and error text and tells the
    // GUI thread.
    void takeState(SpeechEngine* engine);
    void makingTimedOut();

    const int m_limitSeconds;
    QThread* m_thread;
    // Lives on the speech thread: the context of the jobs run there.
    QObject* m_worker;
    // Speech thread only.
    SpeechEngine* m_engine = nullptr;

    mutable QMutex m_mutex;
    QWaitCondition m_answered;
    // Guarded by m_mutex.
    bool m_made = false;
    bool m_timedOut = false;
    // A question went unanswered and the thread has not answered since.
    bool m_stuck = false;
    SpeechEngine::State m_state = SpeechEngine::Ready;
    QString m_error;
    QStringList m_voices;
    quint64 m_asked = 0;
    quint64 m_answeredTicket = 0;
};

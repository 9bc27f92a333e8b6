/*
 * Keeps a speech engine on a thread of its own, so that the GUI waits for it no longer than a
 * limit. Calls become jobs in the worker's event queue and run in order, the making of the engine
 * first. State, error text and voices come back as copies under m_mutex, and signals are queued to
 * this object's thread. Voice questions carry rising tickets; m_stuck marks one that outlived the
 * limit, and until it clears the last known voices are given at once.
 */
#include "SpeechThread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// What Read Aloud and the preferences hold: a GUI-side engine that forwards
// every call to the engine of a speech thread.
class SpeechThreadEngine : public SpeechEngine
{
public:
    SpeechThreadEngine(SpeechThread* thread, QObject* parent) : SpeechEngine(parent), m_thread(thread)
    {
        // Every engine of one SpeechThread hears the same signal, so speech started through one
        // changes the state of all.
        connect(thread, &SpeechThread::stateChanged, this, &SpeechEngine::stateChanged);
    }

    State state() const override { return m_thread->state(); }
    QString errorText() const override { return m_thread->errorText(); }
    QStringList voiceNames() const override { return m_thread->voiceNames(); }
    void askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer) const override
    {
        m_thread->askVoiceNames(context, std::move(answer));
    }
    void setVoice(int index) override
    {
        m_thread->post([index](SpeechEngine& engine) { engine.setVoice(index); });
    }
    void setVoiceByName(const QString& name) override
    {
        // The name is looked up on the speech thread, so the window doesn't wait for the voice
        // list.
        m_thread->post([name](SpeechEngine& engine) { engine.setVoiceByName(name); });
    }
    void setRate(double rate) override
    {
        m_thread->post([rate](SpeechEngine& engine) { engine.setRate(rate); });
    }
    void setVolume(double volume) override
    {
        m_thread->post([volume](SpeechEngine& engine) { engine.setVolume(volume); });
    }
    void say(const QString& text) override
    {
        m_thread->post([text](SpeechEngine& engine) { engine.say(text); });
    }
    void pause() override
    {
        m_thread->post([](SpeechEngine& engine) { engine.pause(); });
    }
    void resume() override
    {
        m_thread->post([](SpeechEngine& engine) { engine.resume(); });
    }
    void stop() override
    {
        m_thread->post([](SpeechEngine& engine) { engine.stop(); });
    }

private:
    // Not owned; it must outlive this engine.
    SpeechThread* m_thread;
};

} // namespace

SpeechThread::SpeechThread(SpeechEngine::Factory factory, int limitSeconds)
    : m_limitSeconds(limitSeconds), m_thread(new QThread), m_worker(new QObject)
{
    m_thread->setObjectName(QStringLiteral("speech"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
    run([this, factory = std::move(factory)] {
        // No parent: the engine is made on the speech thread, and a QObject's parent must live on
        // the same thread.
        SpeechEngine* engine = factory(nullptr);
        // m_worker as the context makes takeState run on the speech thread, where the engine may
        // be called.
        connect(engine, &SpeechEngine::stateChanged, m_worker, [this, engine] { takeState(engine); });
        const QStringList voices = engine->voiceNames();
        m_engine = engine;
        {
            QMutexLocker lock(&m_mutex);
            m_made = true;
            m_stuck = false;
            m_voices = voices;
        }
        m_answered.wakeAll();
        takeState(engine);
    });
    QTimer::singleShot(limitSeconds * 1000, this, &SpeechThread::makingTimedOut);
}

SpeechThread::~SpeechThread()
{
    // The thread ends after the engine went, from its own queue: a quit from
    // here could end the thread's loop with the deletion still waiting.
    run([this] {
        delete m_engine;
        m_engine = nullptr;
        m_thread->quit();
    });
    m_thread->wait();
    // Allowed from here because the worker's thread has ended.
    delete m_worker;
    delete m_thread;
}

SpeechEngine* SpeechThread::engine(QObject* parent)
{
    return new SpeechThreadEngine(this, parent);
}

SpeechEngine::State SpeechThread::state() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_made) {
        // Ready while the engine is still being made: commands given now wait in the queue behind
        // the making.
        return m_timedOut ? SpeechEngine::Error : SpeechEngine::Ready;
    }
    return m_state;
}

QString SpeechThread::errorText() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_made && m_timedOut) {
        return QStringLiteral("it did not answer within %1 seconds").arg(m_limitSeconds);
    }
    return m_error;
}

QStringList SpeechThread::voiceNames()
{
    QMutexLocker lock(&m_mutex);
    if (m_stuck) {
        return m_voices;
    }
    lock.unlock();
    const quint64 ticket = askThread();
    lock.relock();
    // One deadline for the whole loop: a waiter for ticket 8 woken by the answer to 7 waits on
    // only for the time left.
    const QDeadlineTimer deadline(m_limitSeconds * 1000);
    while (m_answeredTicket < ticket) {
        if (!m_answered.wait(&m_mutex, deadline)) {
            m_stuck = true;
            break;
        }
    }
    return m_voices;
}

void SpeechThread::askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer)
{
    // GUI thread only: the first of the thread's answer and the limit answers.
    auto waiting = std::make_shared<std::function<void(const QStringList&)>>(std::move(answer));
    const QPointer<QObject> asker(context);
    const auto give = [waiting, asker](const QStringList& voices) {
        // Emptied before the call, so a second give finds nothing, even one made from within the
        // answer.
        if (auto waited = std::exchange(*waiting, nullptr); waited && asker) {
            waited(voices);
        }
    };
    QMutexLocker lock(&m_mutex);
    if (m_stuck) {
        // Through the event loop, so that here too the answer comes after this call has returned.
        QTimer::singleShot(0, this, [give, voices = m_voices] { give(voices); });
        return;
    }
    lock.unlock();
    // The speech thread hands back only the voices: what waits stays here.
    const quint64 ticket = askThread();
    // Context of both the connection and the timer, so whichever comes first removes the other.
    // The answer to an earlier ticket serves as well.
    auto* const heard = new QObject(this);
    connect(this, &SpeechThread::voicesAnswered, heard, [give, heard](const QStringList& voices) {
        give(voices);
        heard->deleteLater();
    });
    QTimer::singleShot(m_limitSeconds * 1000, heard, [this, ticket, give, heard] {
        QMutexLocker late(&m_mutex);
        if (m_answeredTicket < ticket) {
            m_stuck = true;
        }
        const QStringList voices = m_voices;
        late.unlock();
        give(voices);
        heard->deleteLater();
    });
}

quint64 SpeechThread::askThread()
{
    QMutexLocker lock(&m_mutex);
    const quint64 ticket = ++m_asked;
    lock.unlock();
    post([this, ticket](SpeechEngine& engine) {
        const QStringList voices = engine.voiceNames();
        {
            QMutexLocker answer(&m_mutex);
            m_voices = voices;
            m_answeredTicket = std::max(m_answeredTicket, ticket);
            // A late answer still counts: with a limit of 5 seconds and an answer after 8, calls
            // in between get the old list at once and later ones ask again.
            m_stuck = false;
        }
        m_answered.wakeAll();
        QMetaObject::invokeMethod(this, [this, voices] { emit voicesAnswered(voices); }, Qt::QueuedConnection);
    });
    return ticket;
}

void SpeechThread::post(std::function<void(SpeechEngine&)> command)
{
    run([this, command = std::move(command)] {
        // Null once the destructor's job has deleted the engine.
        if (m_engine) {
            command(*m_engine);
        }
    });
}

void SpeechThread::run(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

void SpeechThread::takeState(SpeechEngine* engine)
{
    // Asked before locking, so that a slow engine can't hold up state() on the GUI thread.
    const SpeechEngine::State state = engine->state();
    const QString error = engine->errorText();
    {
        QMutexLocker lock(&m_mutex);
        m_state = state;
        m_error = error;
    }
    QMetaObject::invokeMethod(this, &SpeechThread::stateChanged, Qt::QueuedConnection);
}

void SpeechThread::makingTimedOut()
{
    {
        QMutexLocker lock(&m_mutex);
        // An engine made in time needs nothing here; one made later clears m_stuck, and state()
        // then reports the engine's own state.
        if (m_made) {
            return;
        }
        m_timedOut = true;
        m_stuck = true;
    }
    emit stateChanged();
}

#include "TestRegistry.h"

#include "FakeSpeechEngine.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "SpeechThread.h"
#include "VoiceAnswer.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

constexpr int speechTestLimitSeconds = 1;

const QString speechTestIsOn =
    QStringLiteral("Read Aloud is on: Ctrl+Shift+V reads this page, Ctrl+Shift+B to the end");

} // namespace

// Speech made and driven on a thread of its own: a service that never
// answers holds the GUI thread no longer than the time limit, and a working
// one gets every command, in order.
class SpeechThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void aServiceThatNeverAnswersHoldsNothing()
    {
        // Making the engine blocks until the test ends, as speech-dispatcher's
        // connection does on a socket that never replies.
        QSemaphore release;
        auto thread = std::make_unique<SpeechThread>(
            [&release](QObject*) -> SpeechEngine* {
                release.acquire();
                return new FakeSpeechEngine(nullptr);
            },
            speechTestLimitSeconds);
        ReadAloud reader(nullptr);
        reader.setEngineFactory([&thread](QObject* parent) { return thread->engine(parent); });
        QStringList statuses;
        connect(&reader, &ReadAloud::status, this, [&statuses](const QString& text) { statuses.append(text); });

        QElapsedTimer clock;
        clock.start();
        reader.setActive(true);
        QVERIFY(clock.elapsed() < 500);
        QCOMPARE(statuses, QStringList{speechTestIsOn});

        // The first question holds nothing; its answer comes at the limit,
        // without voices.
        const VoiceAnswer first = VoiceAnswer::ask(reader);
        QVERIFY(first.heldMs < 100);
        QCOMPARE(first.voices, QStringList());
        QVERIFY(first.answeredMs >= speechTestLimitSeconds * 1000 - 50);
        QVERIFY(first.answeredMs < speechTestLimitSeconds * 1000 + 1000);

        const QString cantStart = QStringLiteral("Read Aloud can't start: speech-dispatcher reported no working "
                                                 "voice (it did not answer within %1 seconds)")
                                      .arg(speechTestLimitSeconds);
        QTRY_COMPARE(statuses, (QStringList{speechTestIsOn, cantStart}));
        QCOMPARE(reader.engine()->state(), SpeechEngine::Error);

        // Once a question went unanswered, the next ones answer at once.
        const VoiceAnswer next = VoiceAnswer::ask(reader);
        QCOMPARE(next.voices, QStringList());
        QVERIFY(next.answeredMs < 500);

        // An answer for an asker gone meanwhile is dropped.
        bool answeredGone = false;
        {
            QObject gone;
            reader.askVoiceNames(&gone, [&answeredGone](const QStringList&) { answeredGone = true; });
        }

        // The engine made after all: the voices come, and so does the state.
        release.release();
        QTRY_COMPARE(reader.engine()->state(), SpeechEngine::Ready);
        QCOMPARE(VoiceAnswer::ask(reader).voices, (QStringList{"Anna", "Bert"}));
        QVERIFY(!answeredGone);
    }

    void theEngineGoesOnItsThreadWithTheSpeechThread()
    {
        QThread* madeOn = nullptr;
        QThread* destroyedOn = nullptr;
        {
            SpeechThread thread(
                [&madeOn, &destroyedOn](QObject*) -> SpeechEngine* {
                    auto* made = new FakeSpeechEngine(nullptr);
                    madeOn = QThread::currentThread();
                    QObject::connect(made, &QObject::destroyed,
                                     [&destroyedOn] { destroyedOn = QThread::currentThread(); });
                    return made;
                },
                speechTestLimitSeconds);
            std::unique_ptr<SpeechEngine> engine(thread.engine(nullptr));
            QCOMPARE(engine->voiceNames(), (QStringList{"Anna", "Bert"}));
        }
        QVERIFY(madeOn);
        QCOMPARE(destroyedOn, madeOn);
    }

    void commandsReachTheEngineOnItsThreadInOrder()
    {
        FakeSpeechEngine* made = nullptr;
        QThread* madeOn = nullptr;
        SpeechThread thread(
            [&made, &madeOn](QObject*) -> SpeechEngine* {
                made = new FakeSpeechEngine(nullptr);
                madeOn = QThread::currentThread();
                return made;
            },
            speechTestLimitSeconds);
        std::unique_ptr<SpeechEngine> engine(thread.engine(nullptr));
        QCOMPARE(engine->voiceNames(), (QStringList{"Anna", "Bert"}));
        QVERIFY(madeOn && madeOn != QThread::currentThread());

        engine->setVoiceByName("Bert");
        engine->setRate(0.5);
        engine->setVolume(0.25);
        engine->say("One");
        engine->say("Two");
        // A question goes after the commands before it: once it is answered,
        // they have run.
        engine->voiceNames();
        QCOMPARE(made->said, (QStringList{"One", "Two"}));
        QCOMPARE(made->voice, 1);
        QCOMPARE(made->rate, 0.5);
        QCOMPARE(made->volume, 0.25);

        // What the engine reports on its thread comes back to this one.
        QSignalSpy changed(engine.get(), &SpeechEngine::stateChanged);
        QMetaObject::invokeMethod(
            made,
            [made] {
                made->breakDown("no voice");
                emit made->stateChanged();
            },
            Qt::BlockingQueuedConnection);
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(engine->state(), SpeechEngine::Error);
        QCOMPARE(engine->errorText(), QStringLiteral("no voice"));
    }
};

QUORVALE_TEST(SpeechThreadTest)
#include "SpeechThreadTest.moc"

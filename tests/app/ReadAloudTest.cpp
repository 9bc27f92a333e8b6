/*
 * Drives a page reader with real PDF text but a fake speech engine, then compares the statuses it
 * says, the strings it hands to speech and the page it is on. The document is opened once for all
 * tests, while the view, the reader and the settings start afresh for each. The fake is made by a
 * factory when the reader first needs an engine; from then on a test calls its reportReady() to
 * end a page or breakDown() to make it fail. Statuses pile up in one list that takeStatuses()
 * empties, so where a test calls it decides which steps a comparison covers.
 */
#include "TestRegistry.h"

#include "../view/ViewTestTools.h"
#include "FakeSpeechEngine.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "SoundOutput.h"
#include "TestPdf.h"
#include "VoiceAnswer.h"
#include "program/App.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Ends the status said when a page begins. The status after resuming from a pause comes without
// it.
const QString readingHint = QStringLiteral("   \u00B7   Ctrl+Shift+C pause, Ctrl+Shift+E stop");
// Said first when read() has to switch the feature on, which puts the page's own status at index 1
// of a fresh list.
const QString isOn =
    QStringLiteral("Read Aloud is on: Ctrl+Shift+V reads this page, Ctrl+Shift+B to the end");

} // namespace

// Reading pages aloud, page by page, against a speech engine that speaks
// nothing and reports its state only when the test says so.
class ReadAloudTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The view is built on a raw pointer to this engine, so the engine has to outlive every view
    // made in init().
    std::unique_ptr<PdfEngine> m_engine;
    DocInfo m_doc;
    std::unique_ptr<DocumentView> m_view;
    std::unique_ptr<ReadAloud> m_reader;
    // Null until the factory in init() runs, so a test must call read() or setActive(true) before
    // using it. The test doesn't own it.
    FakeSpeechEngine* m_speech = nullptr;
    QStringList m_statuses;

    // The statuses said since the last call.
    QStringList takeStatuses() { return std::exchange(m_statuses, {}); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<PdfEngine>();
        // Text on the first and last page; the middle one has none.
        QList<TestPdf::Page> pages(3);
        pages[0].lines = QStringList{"One"};
        pages[2].lines = QStringList{"Three"};
        m_doc = m_engine->open(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::build(pages)), {});
        QVERIFY(m_doc.docId != 0);
    }
    void cleanupTestCase()
    {
        // The document is closed while its engine still exists; docId means nothing without it.
        m_engine->close(m_doc.docId);
        m_engine.reset();
    }
    void init()
    {
        // Some tests store a rate, a volume or a voice; without this those values would reach the
        // tests after them.
        QSettings().clear();
        m_view = viewAtPointScale(m_engine.get(), m_doc);
        m_view->setLayout(DocumentView::singlePage);
        m_reader = std::make_unique<ReadAloud>(nullptr);
        m_speech = nullptr;
        // Has to be set before anything switches the reader on. The lambda keeps the pointer so
        // that tests can steer the same engine the reader uses.
        m_reader->setEngineFactory([this](QObject* parent) {
            m_speech = new FakeSpeechEngine(parent);
            return m_speech;
        });
        // Makes the outcome independent of whether the machine running the tests has sound.
        m_reader->setSoundCheck([] { return true; });
        connect(m_reader.get(), &ReadAloud::status, this,
                [this](const QString& text) { m_statuses.append(text); });
        // Several tests end without taking their last statuses, and these would otherwise show up
        // in the next test's first comparison.
        m_statuses.clear();
    }
    void cleanup()
    {
        m_reader.reset();
        m_view.reset();
    }

    void readingAPageWhileOffSwitchesOnFirst()
    {
        m_reader->read(m_view.get(), false);
        QVERIFY(m_reader->isActive());
        QCOMPARE(takeStatuses(), QStringList({isOn, "Reading page 1 of 3" + readingHint}));
        QCOMPARE(m_speech->said, QStringList{"One"});
        // page() counts from 0 while the statuses count from 1; -1 means nothing is being read.
        QCOMPARE(m_reader->page(), 0);
        // The end of the page ends the reading with an empty status.
        m_speech->reportReady();
        QCOMPARE(m_reader->page(), -1);
        // A list holding one empty string, not an empty list: the reader must say an empty status,
        // which differs from saying nothing.
        QCOMPARE(takeStatuses(), QStringList{QString()});
    }

    void readingToTheEndSkipsPagesWithoutTextSilently()
    {
        m_reader->read(m_view.get(), true);
        takeStatuses();
        // One report yields two page statuses. It ends page 1; page 2 has no text, so nothing is
        // spoken whose end could be awaited, and the reader goes straight on to page 3.
        m_speech->reportReady();
        const QString toEnd = QStringLiteral(" to the end") + readingHint;
        QCOMPARE(takeStatuses(), QStringList({"Reading page 2 of 3" + toEnd, "Reading page 3 of 3" + toEnd}));
        QCOMPARE(m_speech->said, QStringList({"One", "Three"}));
        QCOMPARE(m_view->currentPage, 2);
        // After the last page the reading ends quietly.
        m_speech->reportReady();
        QCOMPARE(takeStatuses(), QStringList{QString()});
        QCOMPARE(m_reader->page(), -1);
    }

    // A page is counted as the page field counts it: by its label with its
    // place beside it while labels name pages, else by its number.
    void pagesAreCountedAsThePageFieldCountsThem_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("logical");
        QTest::addColumn<QString>("status");
        // Page index 1 carries the label "5" and is second of three, hence "5 (2 of 3)".
        QTest::newRow("labels naming pages") << QStringList{"i", "5", "6"} << true << "Reading page 5 (2 of 3)";
        QTest::newRow("labels not used") << QStringList{"i", "5", "6"} << false << "Reading page 2 of 3";
        QTest::newRow("no labels") << QStringList() << true << "Reading page 2 of 3";
    }
    void pagesAreCountedAsThePageFieldCountsThem()
    {
        QFETCH(QStringList, labels);
        QFETCH(bool, logical);
        QFETCH(QString, status);
        // A copy, so the labels don't stay in the document the other tests share.
        DocInfo labelled = m_doc;
        labelled.pageLabels = labels;
        m_view->setDocInfo(labelled);
        App::useLogicalPageNumbers = logical;
        // The setting is global and a failing QCOMPARE returns early, so a guard puts it back on
        // every way out.
        const auto restore = qScopeGuard([] { App::useLogicalPageNumbers = true; });
        m_view->goToPage(1);
        m_reader->read(m_view.get(), false);
        // Index 1 skips the switching-on status. value() gives an empty string if the list is too
        // short, so the test fails instead of crashing.
        QCOMPARE(takeStatuses().value(1), status + readingHint);
    }

    // A single page without text is not passed over as it is when reading to the end: the reader
    // names the lack and page() stays on it.
    void onePageWithoutTextSaysSo()
    {
        m_view->goToPage(1);
        m_reader->read(m_view.get(), false);
        QCOMPARE(takeStatuses(),
                 QStringList({isOn, "Reading page 2 of 3" + readingHint, "Page 2 has no text to read"}));
        QVERIFY(m_speech->said.isEmpty());
        // Still under way until stopped.
        QCOMPARE(m_reader->page(), 1);
        m_reader->stop();
        QCOMPARE(takeStatuses(), QStringList{"Read Aloud stopped"});
    }

    // Starting anew while a page is spoken: the stopped speech reports its
    // end only after the new page began, and that report is not the new
    // page's end.
    void theLateEndOfStoppedSpeechDoesNotAdvance()
    {
        m_reader->read(m_view.get(), false);
        m_reader->read(m_view.get(), true);
        // The first read() said two statuses, switching on and page 1, so the second one's begin
        // at index 2.
        QCOMPARE(takeStatuses().mid(2),
                 QStringList({"Read Aloud stopped", "Reading page 1 of 3 to the end" + readingHint}));
        m_speech->reportReady();
        QCOMPARE(m_reader->page(), 0);
        QVERIFY(takeStatuses().isEmpty());
        // This second report is the new page's own end. Page 2 has no text, so the reading lands
        // on index 2.
        m_speech->reportReady();
        QCOMPARE(m_reader->page(), 2);
    }

    // Stopped speech that reports its end before the next reading starts
    // leaves nothing behind that could swallow the next page's end.
    void anEndReportedWhileIdleIsNotCarriedOver()
    {
        m_reader->read(m_view.get(), false);
        m_reader->stop();
        m_speech->reportReady();
        m_reader->read(m_view.get(), true);
        // Must count as the end of "One". Had the stop left a pending end behind, this report
        // would be used up by it and page() would still be 0.
        m_speech->reportReady();
        QCOMPARE(m_reader->page(), 2);
        QCOMPARE(m_speech->said, QStringList({"One", "One", "Three"}));
    }

    void pausingAndResumingSayWhereTheReadingIs()
    {
        m_reader->read(m_view.get(), false);
        takeStatuses();
        m_reader->togglePause();
        QVERIFY(m_reader->isPaused());
        QCOMPARE(m_speech->state(), SpeechEngine::Paused);
        m_reader->togglePause();
        QCOMPARE(m_speech->state(), SpeechEngine::Speaking);
        QCOMPARE(takeStatuses(),
                 QStringList({"Read Aloud paused   \u00B7   Ctrl+Shift+C resume", "Reading page 1 of 3"}));
    }

    void pauseAndStopWithNothingReadSayNothing()
    {
        QSignalSpy changed(m_reader.get(), &ReadAloud::stateChanged);
        // Before the feature was ever on there is no engine to stop.
        m_reader->stop();
        m_reader->togglePause();
        QCOMPARE(changed.count(), 0);
        m_reader->setActive(true);
        takeStatuses();
        // Switching on emits the signal too; only what follows is to be counted.
        changed.clear();
        m_reader->togglePause();
        m_reader->stop();
        QVERIFY(takeStatuses().isEmpty());
        // Pausing and stopping while on but idle emit the signal once between them, though no
        // status is said.
        QCOMPARE(changed.count(), 1);
    }

    void switchingOffStopsAndTheEngineStays()
    {
        m_reader->read(m_view.get(), false);
        SpeechEngine* engine = m_reader->engine();
        takeStatuses();
        m_reader->setActive(false);
        QCOMPARE(takeStatuses(), QStringList({"Read Aloud stopped", "Read Aloud is off"}));
        QCOMPARE(m_reader->page(), -1);
        m_reader->setActive(true);
        // The same pointer shows that switching on again reuses the engine instead of asking the
        // factory for another.
        QCOMPARE(m_reader->engine(), engine);
    }

    void anEngineWithoutAVoiceReadsNothing_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("with the service's text") << "no voices installed"
                                                 << "no voices installed";
        QTest::newRow("without one") << "" << "no error text from the speech engine";
    }
    void anEngineWithoutAVoiceReadsNothing()
    {
        QFETCH(QString, error);
        QFETCH(QString, reason);
        m_reader->setActive(true);
        m_speech->breakDown(error);
        // Drops whatever the breakdown itself said, so the comparison below sees only the refusal
        // from read().
        takeStatuses();
        m_reader->read(m_view.get(), true);
        QCOMPARE(takeStatuses(),
                 QStringList{"Read Aloud can't start: speech-dispatcher reported no working voice (" +
                             reason + ")"});
        QVERIFY(m_reader->isActive());
        QCOMPARE(m_reader->page(), -1);
    }

    // Without a sound output the speech service would report the text as
    // spoken while nothing is heard.
    void withoutSoundOutputNothingIsRead()
    {
        m_reader->setSoundCheck([] { return false; });
        m_reader->read(m_view.get(), true);
        QCOMPARE(takeStatuses(), QStringList({isOn, "No sound output is available."}));
        QVERIFY(m_speech->said.isEmpty());
        QCOMPARE(m_reader->page(), -1);
    }

    void soundOutputIsFoundWhereTheDesktopKeepsIt_data()
    {
        QTest::addColumn<QString>("cards");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("available");
        QTest::newRow("nothing at all") << "" << "" << "" << false;
        // The file has content here although there is no card, so its mere presence must not count
        // as sound.
        QTest::newRow("a kernel without cards") << "--- no soundcards ---\n" << "" << "" << false;
        QTest::newRow("a card") << " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n" << "" << "" << true;
        QTest::newRow("a PulseAudio socket") << "" << "pulse/native" << "" << true;
        QTest::newRow("a PipeWire socket") << "" << "pipewire-0" << "" << true;
        QTest::newRow("a named server") << "" << "" << "tcp:sound.example:4713" << true;
    }
    void soundOutputIsFoundWhereTheDesktopKeepsIt()
    {
        QFETCH(QString, cards);
        QFETCH(QString, socket);
        QFETCH(QString, server);
        QFETCH(bool, available);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString cardsFile = dir.filePath("cards");
        // With no cards text the file isn't created at all, which covers a missing file.
        if (!cards.isEmpty()) {
            QFile file(cardsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(cards.toUtf8());
        }
        const QString runtime = dir.filePath("run");
        // Made in every row, so "nothing at all" also shows that an empty pulse folder is not
        // taken for a server.
        QVERIFY(QDir().mkpath(runtime + "/pulse"));
        if (!socket.isEmpty()) {
            QFile entry(runtime + '/' + socket);
            QVERIFY(entry.open(QIODevice::WriteOnly));
        }
        QCOMPARE(SoundOutput::availableIn(cardsFile, runtime, server), available);
    }

    // A service that breaks down (or never answers) while the feature is on
    // says so as it happens, once, and ends the reading.
    void anEngineThatBreaksDownWhileOnSaysSoOnce()
    {
        m_reader->read(m_view.get(), true);
        takeStatuses();
        m_speech->breakDown("the service went away");
        // Further state changes while the engine is still broken must add no second message.
        emit m_speech->stateChanged();
        emit m_speech->stateChanged();
        QCOMPARE(takeStatuses(), QStringList{"Read Aloud can't start: speech-dispatcher reported no working voice "
                                             "(the service went away)"});
        QCOMPARE(m_reader->page(), -1);
        // Working again, and broken again: said again.
        m_speech->reportReady();
        m_speech->breakDown("gone again");
        emit m_speech->stateChanged();
        QCOMPARE(takeStatuses(), QStringList{"Read Aloud can't start: speech-dispatcher reported no working voice "
                                             "(gone again)"});
    }

    void settingsAreClampedOnTheWayToTheEngine_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("volume");
        QTest::addColumn<double>("engineRate");
        QTest::addColumn<double>("engineVolume");
        // Rate is divided by 10 and volume by 100: 5 becomes 0.5 and 80 becomes 0.8. Beyond the
        // range the engine gets the nearest end, so 15 gives 1.0 and -5 gives 0.0.
        QTest::newRow("in range") << 5 << 80 << 0.5 << 0.8;
        QTest::newRow("too fast, too quiet") << 15 << -5 << 1.0 << 0.0;
        QTest::newRow("too slow, too loud") << -15 << 150 << -1.0 << 1.0;
    }
    void settingsAreClampedOnTheWayToTheEngine()
    {
        QFETCH(int, rate);
        QFETCH(int, volume);
        Prefs::setValue(Prefs::readAloud::rate, rate);
        Prefs::setValue(Prefs::readAloud::volume, volume);
        m_reader->setActive(true);
        QTEST(m_speech->rate, "engineRate");
        QTEST(m_speech->volume, "engineVolume");
    }

    void theVoiceIsChosenByItsExactName_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("chosen");
        // The result is the index in the engine's list, Anna then Bert, so Bert is 1. Without an
        // exact match it is -1.
        QTest::newRow("offered") << "Bert" << 1;
        QTest::newRow("case differs") << "bert" << -1;
        QTest::newRow("no longer installed") << "Carl" << -1;
        QTest::newRow("the default voice") << "" << -1;
    }
    void theVoiceIsChosenByItsExactName()
    {
        QFETCH(QString, voice);
        Prefs::setValue(Prefs::readAloud::voice, voice);
        m_reader->setActive(true);
        QTEST(m_speech->voice, "chosen");
    }

    void voiceNamesNeedNoReadingEngine()
    {
        QCOMPARE(VoiceAnswer::ask(*m_reader).voices, QStringList({"Anna", "Bert"}));
        // Asking for the names must leave the reader without an engine of its own.
        QCOMPARE(m_reader->engine(), nullptr);
    }

    void aClosedViewEndsTheReadingAtTheNextPage()
    {
        m_reader->read(m_view.get(), true);
        // The reader was given a raw pointer to this view, so it has to notice that the view is
        // gone before it turns to the next page.
        m_view.reset();
        takeStatuses();
        m_speech->reportReady();
        QCOMPARE(m_reader->page(), -1);
        QCOMPARE(takeStatuses(), QStringList{QString()});
    }

    // Every page passes through the loop, none through a nested call.
    void tenThousandPagesWithoutTextEndTheReading()
    {
        m_view = viewAtPointScale(m_engine.get(), viewTestPages(10000));
        m_reader->read(m_view.get(), true);
        QCOMPARE(m_reader->page(), -1);
        // One status for switching on, 10000 for the pages and the empty one at the end. All are
        // said within read(), as no speech report is ever sent.
        QCOMPARE(m_statuses.size(), 10002);
        QCOMPARE(m_statuses.last(), QString());
        QVERIFY(m_speech->said.isEmpty());
    }
};

QUORVALE_TEST(ReadAloudTest)
#include "ReadAloudTest.moc"

#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "Prefs.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "Update.h"
#include "UpdateChecker.h"
#include "UpdateFixtures.h"
#include "program/App.h"
#include "program/AppVersion.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QByteArray promptsSeed(32, 'q');
const QString promptsSaveRefused = "The update couldn't be saved on this computer.";

Update::Release promptsRelease(const QString& version, const QString& notes = {})
{
    Update::Release release;
    release.version = version;
    release.notes = notes;
    return release;
}

QString promptsHoursAgo(double hours)
{
    return QDateTime::currentDateTimeUtc().addSecs(qint64(-hours * 3600)).toString(Qt::ISODate);
}

QByteArray promptsNotes(const QStringList& notes)
{
    QByteArray lines;
    for (const QString& note : notes) {
        lines += "NOTE<<" + note.toUtf8() + ">>\n";
    }
    return lines;
}

// The notes among what was written (the test framework's own warnings left out).
QByteArray promptsNotesIn(const QByteArray& output)
{
    QByteArray notes;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("NOTE<<")) {
            notes += line + '\n';
        }
    }
    return notes;
}

bool promptsWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// What the window does with the answers of the update checker: notes and
// questions, declines, retries, the time of the last check, and the start-up
// check.
class UpdatePromptsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    // A local feed that offers release 9.9.9, signed with the test key.
    QString m_feed;
    QByteArray m_oldTmp;

    void useFeed(bool signedFeed)
    {
        if (signedFeed) {
            Update::setFeedOverride(QUrl::fromLocalFile(m_feed + '/'),
                                    UpdateFixtures::publicKey(promptsSeed).toBase64());
        } else {
            // Nothing there: nothing published.
            Update::setFeedOverride(QUrl::fromLocalFile(m_dir.filePath("no-update-feed") + '/'), {});
        }
    }

    // A receiver for one check of the window, as checkForUpdates makes one.
    MainWindow::UpdateCheck check(bool quiet, int attempt = 0)
    {
        return {quiet, attempt, new QObject(m_window.get())};
    }

    static void deleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Downloads go to the private temp folder: ours.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        m_feed = m_dir.filePath("feed");
        QVERIFY(QDir().mkpath(m_feed));
        const QString archive = m_feed + "/Quorvale-9.9.9.zip";
        QVERIFY(UpdateFixtures::writeZip(archive, {{"Quorvale-Setup-9.9.9.deb", QByteArray(1000, 'p')}}));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray list =
            UpdateFixtures::manifest("9.9.9", "Quorvale-9.9.9.zip", bytes.size(), UpdateFixtures::sha256Hex(bytes));
        QVERIFY(promptsWrite(m_feed + "/manifest.json", list));
        QVERIFY(promptsWrite(m_feed + "/manifest.sig", UpdateFixtures::signatureFile(promptsSeed, list)));
    }
    void cleanupTestCase()
    {
        Update::setFeedOverride(QUrl(), {});
        qputenv("TMPDIR", m_oldTmp);
    }
    void init()
    {
        useFeed(false);
        m_window = std::make_unique<MainWindow>();
        for (const Prefs::Key* key : {&Prefs::general::checkUpdates, &Prefs::general::lastUpdateCheck,
                                      &Prefs::general::declinedUpdate}) {
            Prefs::setValue(*key, key->defaultValue);
        }
    }
    void cleanup() { m_window.reset(); }

    void answersInTestRuns_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("declined"); // "version|UTC time" as stored
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("notes");
        const QStringList downloading = {"Update check: signed list OK, 2.0 is newer; downloading",
                                         "Update download refused: " + promptsSaveRefused};
        const QStringList held = {"Update check: 2.0 is newer, declined earlier today, not asked again"};
        QTest::newRow("quiet, declined 2 hours ago") << true << "2.0|" + promptsHoursAgo(2) << true << "2.0" << held;
        QTest::newRow("quiet, declined 25 hours ago")
            << true << "2.0|" + promptsHoursAgo(25) << true << "2.0" << downloading;
        QTest::newRow("asked, declined 2 hours ago")
            << false << "2.0|" + promptsHoursAgo(2) << true << "2.0" << downloading;
        QTest::newRow("quiet, another version declined")
            << true << "1.5|" + promptsHoursAgo(2) << true << "2.0" << downloading;
        QTest::newRow("quiet, declined at an unreadable time") << true << "2.0|soon" << true << "2.0" << downloading;
        QTest::newRow("quiet, declined in the future (clock set back)")
            << true << "2.0|" + promptsHoursAgo(-2) << true << "2.0" << downloading;
        QTest::newRow("quiet, never declined") << true << "" << true << "2.0" << downloading;
        QTest::newRow("nothing published") << true << "" << false << ""
                                           << QStringList{"Update check: nothing published yet, up to date"};
        QTest::newRow("the same version") << false << "" << false << "0.9.10"
                                          << QStringList{"Update check: signed list OK, 0.9.10 is not newer"};
    }
    void answersInTestRuns()
    {
        QFETCH(bool, quiet);
        QFETCH(QString, declined);
        QFETCH(bool, newer);
        QFETCH(QString, version);
        QFETCH(QStringList, notes);
        TestModeScope testMode(m_dir);
        Prefs::setValue(Prefs::general::declinedUpdate, declined);
        const MainWindow::UpdateCheck asked = check(quiet);
        QPointer<QObject> receiver = asked.receiver;
        CapturedOutput out(stdout);
        m_window->onUpdateChecked(asked, newer, promptsRelease(version));
        QCOMPARE(promptsNotesIn(out.text()), promptsNotes(notes));
        // Every completed check is recorded, and its receiver goes.
        const QDateTime last =
            QDateTime::fromString(Prefs::value(Prefs::general::lastUpdateCheck).toString(), Qt::ISODate);
        QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        deleteLaterNow();
        QVERIFY(!receiver);
        // Test runs never decline.
        QCOMPARE(Prefs::value(Prefs::general::declinedUpdate).toString(), declined);
    }

    void failedQuietChecksAreRetried_data()
    {
        QTest::addColumn<bool>("testRun");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delay"); // of the retry; 0: none
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("first failure") << false << true << 0 << 60000 << QStringList{} << QByteArray();
        QTest::newRow("second failure") << false << true << 1 << 300000 << QStringList{} << QByteArray();
        QTest::newRow("third failure") << false << true << 2 << 1800000 << QStringList{} << QByteArray();
        QTest::newRow("fourth failure") << false << true << 3 << 0 << QStringList{} << QByteArray();
        QTest::newRow("an asked check says so once")
            << false << false << 0 << 0 << QStringList{"Check for updates|No feed."} << QByteArray();
        QTest::newRow("a test run, quiet") << true << true << 0 << 0 << QStringList{}
                                           << QByteArray("NOTE<<Update check failed (quiet): No feed.>>\n");
        QTest::newRow("a test run, asked") << true << false << 0 << 0 << QStringList{}
                                           << QByteArray("NOTE<<Update check failed (asked): No feed.>>\n");
    }
    void failedQuietChecksAreRetried()
    {
        QFETCH(bool, testRun);
        QFETCH(bool, quiet);
        QFETCH(int, attempt);
        QFETCH(int, delay);
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, output);
        std::unique_ptr<TestModeScope> testMode(testRun ? new TestModeScope(m_dir) : nullptr);
        ModalAnswers answers({ModalAnswers::press("OK")});
        const MainWindow::UpdateCheck failed = check(quiet, attempt);
        QPointer<QObject> receiver = failed.receiver;
        CapturedOutput out(stdout);
        m_window->onUpdateFailed(failed, "No feed.");
        QCOMPARE(promptsNotesIn(out.text()), output);
        QCOMPARE(answers.seen, boxes);
        const QList<QTimer*> retries = m_window->findChildren<QTimer*>("updateRetry");
        QCOMPARE(retries.size(), delay > 0 ? 1 : 0);
        if (delay > 0) {
            QVERIFY(retries.first()->isSingleShot());
            QVERIFY(retries.first()->isActive());
            QCOMPARE(retries.first()->interval(), delay);
        }
        // Nothing is recorded for a failed check.
        QVERIFY(Prefs::value(Prefs::general::lastUpdateCheck).toString().isEmpty());
        deleteLaterNow();
        QVERIFY(!receiver);
    }

    void theRetryDelaysGrow()
    {
        QCOMPARE(MainWindow::updateRetryDelay(0), 60000);
        QCOMPARE(MainWindow::updateRetryDelay(1), 300000);
        QCOMPARE(MainWindow::updateRetryDelay(2), 1800000);
        QCOMPARE(MainWindow::updateRetryDelay(3), 0);
        QCOMPARE(MainWindow::updateRetryDelay(-1), 0);
    }

    void aNewerReleaseIsOfferedWithItsNotes()
    {
        const QString notes = QString(599, 'n') + "XYZ";
        QString defaultButton;
        ModalAnswers answers({[&defaultButton](QWidget* dialog) {
                                  auto* box = qobject_cast<QMessageBox*>(dialog);
                                  defaultButton = box->defaultButton()->text().remove('&');
                                  QCOMPARE(box->textFormat(), Qt::PlainText);
                                  ModalAnswers::press("No")(dialog);
                              },
                              ModalAnswers::press("No")});
        m_window->onUpdateChecked(check(true), true, promptsRelease("2.0", notes));
        QCOMPARE(answers.seen,
                 QStringList{"Update available|Quorvale 2.0 is available (you have " +
                             AppVersion::appVersionText() + ").\n\n" + notes.left(600) +
                             "\n\nDownload it now? Quorvale checks it and tells you how to install it."});
        QCOMPARE(defaultButton, QStringLiteral("Yes"));
        // Declined: the version and when, in UTC.
        const QStringList declined = Prefs::value(Prefs::general::declinedUpdate).toString().split('|');
        QCOMPARE(declined.size(), 2);
        QCOMPARE(declined.at(0), QStringLiteral("2.0"));
        QVERIFY(qAbs(QDateTime::fromString(declined.at(1), Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc())) <
                60);
        // The next quiet check does not ask again; an asked one does.
        m_window->onUpdateChecked(check(true), true, promptsRelease("2.0", notes));
        QCOMPARE(answers.seen.size(), 1);
        m_window->onUpdateChecked(check(false), true, promptsRelease("2.0", notes));
        QCOMPARE(answers.seen.size(), 2);
    }

    void upToDateIsSaidOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("asked") << false
                               << QStringList{"Check for updates|You're up to date. Quorvale " +
                                              AppVersion::appVersionText() + " is the newest version."};
        QTest::newRow("quiet") << true << QStringList{};
    }
    void upToDateIsSaidOnlyWhenAsked()
    {
        QFETCH(bool, quiet);
        QFETCH(QStringList, boxes);
        ModalAnswers answers({ModalAnswers::press("OK")});
        m_window->onUpdateChecked(check(quiet), false, promptsRelease("0.9.10"));
        QCOMPARE(answers.seen, boxes);
    }

    void aTestRunDownloadsAndVerifiesWithoutStarting()
    {
        TestModeScope testMode(m_dir);
        useFeed(true);
        CapturedOutput out(stdout);
        m_window->checkForUpdates(true, 0);
        // The download is checked on a worker; its note comes through the event loop.
        const auto* checker = m_window->findChild<Update::Checker*>();
        QVERIFY(checker && checker->isDownloading());
        QTRY_VERIFY(!checker->isDownloading());
        QCOMPARE(promptsNotesIn(out.text()), promptsNotes({"Update check: signed list OK, 9.9.9 is newer; downloading",
                                                           "Update verified, setup ready: Quorvale-Setup-9.9.9.deb"}));
    }

    void aNormalRunSaysHowToInstallTheDownload()
    {
        useFeed(true);
        ModalAnswers answers({ModalAnswers::press("Yes"), ModalAnswers::press("OK")});
        m_window->checkForUpdates(false, 0);
        QTRY_COMPARE(answers.seen.size(), 2);
        const QString installed = answers.seen.at(1);
        const QString path = installed.section('\n', 1, 1);
        QVERIFY2(path.endsWith("/Quorvale-Setup-9.9.9.deb") && QFile::exists(path), qPrintable(installed));
        QCOMPARE(installed, "Update|Quorvale has downloaded and checked the update:\n" + path +
                                "\n\nInstall it with your package manager, for example: sudo apt install " + path +
                                "\nThen start Quorvale again.");
        // The program goes on: nothing asked it to quit.
        QVERIFY(m_window->isEnabled());
    }

    void eachCheckHearsOneAnswer()
    {
        TestModeScope testMode(m_dir);
        auto* checker = m_window->findChild<Update::Checker*>();
        CapturedOutput out(stdout);
        m_window->checkForUpdates(false, 0);
        emit checker->checked(false, promptsRelease("1.0"));
        emit checker->failed("Late.");
        deleteLaterNow();
        QCOMPARE(promptsNotesIn(out.text()), promptsNotes({"Update check: nothing published yet, up to date"}));
    }

    // A check that fails while a release trickles in says so and leaves the
    // download alone, which ends with its setup ready; a timed check does not
    // start meanwhile.
    void aCheckDuringADownloadLeavesTheDownloadAlone()
    {
        TestModeScope testMode(m_dir);
        QFile archiveFile(m_feed + "/Quorvale-9.9.9.zip");
        QFile listFile(m_feed + "/manifest.json");
        QFile signatureFile(m_feed + "/manifest.sig");
        QVERIFY(archiveFile.open(QIODevice::ReadOnly) && listFile.open(QIODevice::ReadOnly) &&
                signatureFile.open(QIODevice::ReadOnly));
        TestHttpServer server;
        QVERIFY(server.start());
        // The list once, then the server breaks down.
        TestHttpServer::Answer list;
        list.body = listFile.readAll();
        TestHttpServer::Answer busy;
        busy.status = 500;
        busy.body = "busy";
        server.answerInTurn("/manifest.json", {list, busy});
        server.answer("/manifest.sig", 200, signatureFile.readAll());
        TestHttpServer::Answer archive;
        archive.body = archiveFile.readAll();
        archive.trickleSlices = 10;
        archive.trickleMs = 50;
        server.answer("/Quorvale-9.9.9.zip", archive);
        Update::setFeedOverride(server.base(), UpdateFixtures::publicKey(promptsSeed).toBase64());

        CapturedOutput out(stdout);
        m_window->checkForUpdates(false, 0);
        m_window->checkForUpdates(false, 0);
        QVERIFY(m_window->runTestStep("startupcheck:never"));
        auto* checker = m_window->findChild<Update::Checker*>();
        QVERIFY(checker->isDownloading());
        QTRY_VERIFY(!checker->isDownloading());
        QCOMPARE(promptsNotesIn(out.text()),
                 promptsNotes({"Update check: signed list OK, 9.9.9 is newer; downloading",
                               "Update check failed (asked): The update server isn't answering properly right "
                               "now. Please try again later.",
                               "Update check at start: checking",
                               "Update verified, setup ready: Quorvale-Setup-9.9.9.deb"}));
    }

    void theStartUpCheck_data()
    {
        QTest::addColumn<bool>("signedFeed");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("notes");
        const QString checking = "Update check at start: checking";
        const QString nothing = "Update check: nothing published yet, up to date";
        QTest::newRow("checked 59 minutes ago")
            << false << QStringList{"startupcheck:59"}
            << QStringList{"Update check at start: skipped (checked 59 minutes ago)"};
        QTest::newRow("checked 60 minutes ago") << false << QStringList{"startupcheck:60"}
                                                << QStringList{checking, nothing};
        QTest::newRow("never checked") << false << QStringList{"startupcheck:never"} << QStringList{checking, nothing};
        QTest::newRow("checked in the future") << false << QStringList{"startupcheck:-5"}
                                               << QStringList{checking, nothing};
        QTest::newRow("checks turned off")
            << false << QStringList{"set:general/checkUpdates=false", "startupcheck:60"} << QStringList{};
        QTest::newRow("a release declined 10 minutes ago")
            << true << QStringList{"startupcheck:60|declined:9.9.9"}
            << QStringList{checking, "Update check: 9.9.9 is newer, declined earlier today, not asked again"};
        QTest::newRow("another release declined")
            << true << QStringList{"startupcheck:60|declined:9.9.8"}
            << QStringList{checking, "Update check: signed list OK, 9.9.9 is newer; downloading",
                           "Update verified, setup ready: Quorvale-Setup-9.9.9.deb"};
    }
    void theStartUpCheck()
    {
        QFETCH(bool, signedFeed);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, notes);
        TestModeScope testMode(m_dir);
        useFeed(signedFeed);
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            QVERIFY(m_window->runTestStep(step));
        }
        QCOMPARE(promptsNotesIn(out.text()), promptsNotes(notes));
    }

    void theDailyCheckRunsWhereChecksAreAllowed_data()
    {
        QTest::addColumn<bool>("testRun");
        QTest::addColumn<bool>("allowedInTest");
        QTest::addColumn<bool>("checkUpdates");
        QTest::addColumn<bool>("daily");
        QTest::newRow("a normal run") << false << false << true << true;
        QTest::newRow("checks turned off") << false << false << false << false;
        QTest::newRow("a test run") << true << false << true << false;
        QTest::newRow("a test run that asked for it") << true << true << true << true;
    }
    void theDailyCheckRunsWhereChecksAreAllowed()
    {
        QFETCH(bool, testRun);
        QFETCH(bool, allowedInTest);
        QFETCH(bool, checkUpdates);
        QFETCH(bool, daily);
        std::unique_ptr<TestModeScope> testMode(testRun ? new TestModeScope(m_dir) : nullptr);
        Prefs::setValue(Prefs::general::checkUpdates, checkUpdates);
        // Checked a minute ago: nothing runs at once.
        Prefs::setValue(Prefs::general::lastUpdateCheck, promptsHoursAgo(1.0 / 60));
        m_window->startupCheckInTest = allowedInTest;
        CapturedOutput out(stdout);
        m_window->startUpdateChecks();
        m_window->startUpdateChecks();
        const QList<QTimer*> timers = m_window->findChildren<QTimer*>("dailyUpdateCheck");
        QCOMPARE(timers.size(), daily ? 1 : 0);
        if (daily) {
            QCOMPARE(timers.first()->interval(), 86400000);
            QVERIFY(timers.first()->isActive());
        }
        QCOMPARE(promptsNotesIn(out.text()), testRun && daily ? promptsNotes({"Update check at start: skipped (checked 1 minutes ago)",
                                                              "Update check at start: skipped (checked 1 minutes ago)"})
                                              : QByteArray());
    }
};

QUORVALE_TEST(UpdatePromptsTest)
#include "UpdatePromptsTest.moc"

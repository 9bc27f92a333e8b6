/*
 * Runs Update::Checker against a local HTTP server or a feed folder on disk and checks its
 * signals, its log lines and the files it leaves. A check reads manifest.json and manifest.sig and
 * answers before it returns; a download returns at once and answers later through the event loop.
 * For every test and data row, init starts a new server, points the feed override at it with the
 * test key and removes the log. The work folders are not cleared in between, so the tests also
 * rely on each download removing those of earlier ones.
 */
#include "TestRegistry.h"

#include "UpdateChecker.h"
#include "UpdateFixtures.h"
#include "program/AppData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <memory>

namespace {

// An Ed25519 seed is 32 bytes. Signing and the public key given to the override both derive from
// this one, so lists signed here verify.
const QByteArray checkerSeed(32, 'k');
// These texts are compared word for word with what the signals carry, so a change of wording in
// the checker has to be made here too.
const QString checkerUnverified = "The update information couldn't be verified, so nothing was installed.";
const QString checkerUnanswered = "The update server isn't answering properly right now. Please try again later.";
const QString checkerUnreachable = "Couldn't reach the update server. Check your internet connection and try again.";
const QString checkerMismatch =
    "The downloaded update didn't match the signed release, so it was deleted and nothing was installed.";
const QString checkerNetworkDownload =
    "The update couldn't be downloaded. Check your internet connection and try again.";

QByteArray checkerSigned(const QByteArray& list)
{
    return UpdateFixtures::signatureFile(checkerSeed, list);
}

// Gives back the bytes of the archive it wrote, so that a test can serve, hash or alter them. An
// empty result means that writing or reading failed, and the callers check for it.
QByteArray checkerZip(const QString& path, const QList<UpdateFixtures::ZipEntry>& entries)
{
    if (!UpdateFixtures::writeZip(path, entries)) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Describes an archive as a verified list would, with its true size and hash, so that download can
// be tested without a check before it. A test may then serve other bytes than the ones described.
Update::Release checkerRelease(const QByteArray& archive, const QString& file = "Quorvale-1.2.0.zip")
{
    Update::Release release;
    release.version = "1.2.0";
    release.file = file;
    release.size = archive.size();
    release.sha256 = UpdateFixtures::sha256Hex(archive);
    return release;
}

} // namespace

class UpdateCheckerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The variable belongs to the whole process, so its value is kept here for cleanupTestCase to
    // put back.
    QByteArray m_oldTmp;
    std::unique_ptr<TestHttpServer> m_server;
    QByteArray m_release; // a good archive
    QByteArray m_escaping; // an archive with "../x"
    QByteArray m_nested;  // its setup package in a sub-folder

    QString logPath() const { return AppData::subfolder("logs") + "/update.log"; }
    QString workRoot() const { return AppData::tempFolder(); }

    // The update log's lines since the test began, without their time stamps;
    // each must end in CR LF.
    QStringList logLines() const
    {
        // Without a log file the list is empty, which is also what a test compares with when
        // nothing should have been logged.
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines;
        const QByteArray all = file.readAll();
        // The last line feed leaves an empty part behind it, which is skipped.
        for (const QByteArray& line : all.split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            // The complaint takes the place of the whole list, so comparing counts or texts fails
            // and can show the bad line. For a good line the CR goes, and then all up to the first
            // space: the stamp has no space in it, so the text keeps its own.
            if (!line.endsWith('\r')) {
                return {"a line without CR LF: " + QString::fromUtf8(line)};
            }
            // "yyyy-MM-ddTHH:mm:ss text"
            lines.append(QString::fromUtf8(line.chopped(1)).section(' ', 1));
        }
        return lines;
    }

    void serveFeed(const QByteArray& list)
    {
        m_server->answer("/manifest.json", 200, list);
        m_server->answer("/manifest.sig", 200, checkerSigned(list));
    }

    // The name's ending differs from one work folder to the next, so they are found by their
    // common start.
    QStringList workFolders() const
    {
        return QDir(workRoot()).entryList({"quorvale-update*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        QDir().mkpath(m_dir.filePath("tmp"));
        // Qt takes its temporary folder from TMPDIR, so this has to be set before the first
        // checker runs. The folder must exist by then, hence the mkpath above.
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath("tmp")));
        // The archives are built once and shared by all tests, so a test that wants other bytes
        // has to change a copy.
        m_release = checkerZip(m_dir.filePath("release.zip"),
                               {{"Quorvale-Setup-1.2.0.deb", QByteArray(300000, 'p')}, {"README.txt", "hello"}});
        m_escaping = checkerZip(m_dir.filePath("escaping.zip"),
                                {{"Quorvale-Setup-1.2.0.deb", "p"}, {"../x", "outside"}});
        m_nested = checkerZip(m_dir.filePath("nested.zip"), {{"setup/Quorvale-Setup-1.2.0.deb", "p"}});
        QVERIFY(!m_release.isEmpty() && !m_escaping.isEmpty() && !m_nested.isEmpty());
    }
    void cleanupTestCase()
    {
        Update::setFeedOverride(QUrl(), {});
        qputenv("TMPDIR", m_oldTmp);
    }
    void init()
    {
        // A new server has none of the answers set up by the test before it.
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->start());
        // The override needs the address of the running server, so it follows start. It also
        // replaces what tests with a local feed have set.
        Update::setFeedOverride(m_server->base(), UpdateFixtures::publicKey(checkerSeed).toBase64());
        // Tests count log lines from zero, so those of earlier tests have to go.
        QFile::remove(logPath());
    }
    void cleanup() { m_server.reset(); }

    void checkAnswersOnceWithItsLogLine_data()
    {
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("sigStatus");
        QTest::addColumn<QByteArray>("sig");
        QTest::addColumn<QString>("failure"); // empty: checked
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("log"); // a pattern for the one log line

        // These are parts of a regular expression: the dots are escaped, and the port is left open
        // because it differs from server to server.
        const QString listUrl = R"(http://127\.0\.0\.1:\d+/manifest\.json)";
        const QString sigUrl = R"(http://127\.0\.0\.1:\d+/manifest\.sig)";
        // No archive is served in this test, so the size 10 and the made-up hash are never
        // compared with anything.
        const QByteArray newer = UpdateFixtures::manifest("1.2.0", "Quorvale-1.2.0.zip", 10, QByteArray(64, 'a'));
        const QByteArray same = UpdateFixtures::manifest("0.9.10", "Quorvale-0.9.10.zip", 10, QByteArray(64, 'a'));
        // With its quotes and small letters the text occurs only as the value of "app", so title
        // and file name stay as they are. The copy is needed because replace changes the array it
        // is called on.
        const QByteArray other = QByteArray(newer).replace("\"quorvale\"", "\"otherapp\"");
        // Valid JSON past 1 MiB: what arrives is cut and fails the signature.
        const QByteArray huge = QByteArray(newer).replace("Fixes.", QByteArray(1100000, 'n'));

        // Nothing published yet counts as a finished check, not as a failure: checked is emitted
        // with no newer release and an empty version. 203 is Qt's ContentNotFoundError.
        QTest::newRow("no list published: HTTP 404")
            << 404 << QByteArray() << 404 << QByteArray() << QString() << false << QString()
            << "no release published yet \\(" + listUrl + ": HTTP 404, network error 203 \\(.+\\)\\)";
        QTest::newRow("no list published: HTTP 410")
            << 410 << QByteArray() << 404 << QByteArray() << QString() << false << QString()
            << "no release published yet \\(" + listUrl + ": HTTP 410, network error \\d+ \\(.+\\)\\)";
        // The signature served here is good, so the failure can come only from the list's own
        // status.
        QTest::newRow("server error on the list")
            << 500 << QByteArray("oops") << 200 << checkerSigned(newer) << checkerUnanswered << false << QString()
            << "check failed: " + listUrl + ": HTTP 500, network error \\d+ \\(.+\\)";
        QTest::newRow("an empty list") << 200 << QByteArray() << 200 << checkerSigned(newer) << checkerUnanswered
                                       << false << QString() << "check failed: empty manifest";
        // Once the list has arrived, a missing signature is no longer "nothing published": the
        // same 404 that is harmless for the list is a failure here.
        QTest::newRow("a list without its signature")
            << 200 << newer << 404 << QByteArray() << checkerUnverified << false << QString()
            << "signature fetch failed: " + sigUrl + ": HTTP 404, network error 203 \\(.+\\)";
        QTest::newRow("server error on the signature")
            << 200 << newer << 500 << QByteArray() << checkerUnverified << false << QString()
            << "signature fetch failed: " + sigUrl + ": HTTP 500, network error \\d+ \\(.+\\)";
        QTest::newRow("an empty signature") << 200 << newer << 200 << QByteArray() << checkerUnverified << false
                                            << QString() << "signature fetch failed: empty";
        QTest::newRow("a list over 1 MiB is cut, then refused")
            << 200 << huge << 200 << checkerSigned(huge) << checkerUnverified << false << QString()
            << "manifest rejected: the update is not signed by a trusted key";
        // The list is signed after the change, so its signature holds and it is refused for its
        // content alone.
        QTest::newRow("a signed list of another product")
            << 200 << other << 200 << checkerSigned(other) << checkerUnverified << false << QString()
            << "manifest rejected: the signed update list is not for Quorvale";
        QTest::newRow("a newer release") << 200 << newer << 200 << checkerSigned(newer) << QString() << true
                                         << "1.2.0" << "checked: latest 1\\.2\\.0, this is 0\\.9\\.10";
        QTest::newRow("the running release") << 200 << same << 200 << checkerSigned(same) << QString() << false
                                             << "0.9.10" << "checked: latest 0\\.9\\.10, this is 0\\.9\\.10";
    }
    void checkAnswersOnceWithItsLogLine()
    {
        QFETCH(int, listStatus);
        QFETCH(QByteArray, list);
        QFETCH(int, sigStatus);
        QFETCH(QByteArray, sig);
        QFETCH(QString, failure);
        QFETCH(QString, log);
        m_server->answer("/manifest.json", listStatus, list);
        m_server->answer("/manifest.sig", sigStatus, sig);

        Update::Checker checker(nullptr);
        // The spies must be connected before check is called, since its signals come before it
        // returns.
        QSignalSpy checkedSpy(&checker, &Update::Checker::checked);
        QSignalSpy failedSpy(&checker, &Update::Checker::failed);
        checker.check();

        // Answered before check returns, exactly once.
        QCOMPARE(checkedSpy.size() + failedSpy.size(), 1);
        // An empty failure text in the row means that checked is expected; its arguments are then
        // compared with the row's other columns.
        if (failure.isEmpty()) {
            QCOMPARE(checkedSpy.size(), 1);
            QTEST(checkedSpy.at(0).at(0).toBool(), "newer");
            QTEST(checkedSpy.at(0).at(1).value<Update::Release>().version, "version");
        } else {
            QCOMPARE(failedSpy.at(0).at(0).toString(), failure);
        }
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        // The anchors make the pattern cover the whole line, so extra text before or after it
        // fails too.
        QVERIFY2(QRegularExpression("^" + log + "$").match(lines.first()).hasMatch(), qPrintable(lines.first()));
        QCOMPARE(m_server->lastUserAgent, QByteArray("Quorvale/0.9.10 (Linux)"));
    }

    void aClosedPortIsAConnectionFailure()
    {
        QTcpServer closed;
        // Listening for a moment yields a port number that was free; once closed, a connection to
        // it is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        // The key can be empty, because the check ends at the list and never gets to a signature.
        Update::setFeedOverride(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), {});

        Update::Checker checker(nullptr);
        // No status is negative, so the comparison below also proves that fetch has set it.
        int status = -1;
        QString error;
        QVERIFY(checker.fetch(Update::feedUrl().resolved(QUrl("manifest.json")), &status, &error).isEmpty());
        QCOMPARE(status, 2);

        QSignalSpy failedSpy(&checker, &Update::Checker::failed);
        checker.check();
        QCOMPARE(failedSpy.size(), 1);
        // No connection at all has its own message, apart from the one for a server that answers
        // with an error.
        QCOMPARE(failedSpy.at(0).at(0).toString(), checkerUnreachable);
        QVERIFY(logLines().value(0).startsWith("check failed: http://127.0.0.1:"));
        // HTTP 0 stands for no HTTP answer, and 1 is Qt's ConnectionRefusedError.
        QVERIFY(logLines().value(0).contains("HTTP 0, network error 1 ("));
    }

    // The statuses seen in these tests: 0 is read, 1 is not there, 2 is unreachable or unreadable,
    // and 3 is an error answer from the server.
    void fetchStatusesOverHttp_data()
    {
        QTest::addColumn<int>("http");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("200 with a body") << 200 << QByteArray("{}") << 0;
        // An empty body is no error to fetch; it is check that refuses an empty list or signature.
        QTest::newRow("200 without a body") << 200 << QByteArray() << 0;
        QTest::newRow("404 is not there") << 404 << QByteArray("no") << 1;
        QTest::newRow("410 is not there") << 410 << QByteArray("gone") << 1;
        QTest::newRow("500 is an error answer") << 500 << QByteArray("oops") << 3;
        QTest::newRow("403 is an error answer") << 403 << QByteArray("no") << 3;
        // 204 is a success code in HTTP, but it is not taken as a file that was read.
        QTest::newRow("204 is unreadable") << 204 << QByteArray() << 2;
    }
    void fetchStatusesOverHttp()
    {
        QFETCH(int, http);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        m_server->answer("/file", http, body);
        Update::Checker checker(nullptr);
        int got = -1;
        QString error;
        const QByteArray bytes = checker.fetch(m_server->base().resolved(QUrl("file")), &got, &error);
        QCOMPARE(got, status);
        // The body of an error answer is dropped, so "oops" can't be mistaken for the file.
        QCOMPARE(bytes, status == 0 ? body : QByteArray());
        // The error text is empty exactly when the status is 0. The variable starts out empty, so
        // fetch must fill it on every other status.
        QCOMPARE(error.isEmpty(), status == 0);
        if (status != 0) {
            QVERIFY2(error.contains(QStringLiteral(": HTTP %1, network error ").arg(http)), qPrintable(error));
        }
    }

    void fetchReadsLocalFilesWhole()
    {
        Update::Checker checker(nullptr);
        int status = -1;
        QString error;

        const QString missing = m_dir.filePath("no-feed/manifest.json");
        // A missing local file has the same status as a 404, so a feed folder without a list is
        // treated like a server without one.
        QVERIFY(checker.fetch(QUrl::fromLocalFile(missing), &status, &error).isEmpty());
        QCOMPARE(status, 1);
        QCOMPARE(error, "not found: " + missing);

        // A local file over the cap is refused, not cut.
        const QString large = m_dir.filePath("large.json");
        QFile file(large);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the cap is the smallest size that has to be refused.
        file.write(QByteArray(Update::maxFeedFileBytes + 1, ' '));
        file.close();
        QVERIFY(checker.fetch(QUrl::fromLocalFile(large), &status, &error).isEmpty());
        QCOMPARE(status, 2);
        QCOMPARE(error, "could not read " + large);

        // Over HTTP the same body is cut at the cap.
        m_server->answer("/large", 200, QByteArray(Update::maxFeedFileBytes + 5000, 'x'));
        QCOMPARE(checker.fetch(m_server->base().resolved(QUrl("large")), &status, &error).size(),
                 Update::maxFeedFileBytes);
        // The status doesn't tell that the body was cut. For the list, it is the signature over
        // the full text that no longer fits.
        QCOMPARE(status, 0);
    }

    void downloadKeepsOnlyTheSignedArchive_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("signedArchive");
        QTest::addColumn<QString>("failure"); // empty: downloaded
        QTest::addColumn<bool>("archiveKept");

        QByteArray changed = m_release;
        // Flipping one bit in the middle leaves the length as signed, so only the hash can tell
        // the difference.
        changed[changed.size() / 2] = char(changed.at(changed.size() / 2) ^ 0x40);
        QTest::newRow("the signed archive") << m_release << m_release << QString() << true;
        QTest::newRow("one byte changed") << changed << m_release << checkerMismatch << false;
        // Too few bytes count as a mismatch, not as a network failure, and the archive is deleted.
        QTest::newRow("fewer bytes than signed") << m_release.left(m_release.size() - 10) << m_release
                                                 << checkerMismatch << false;
        // Too many bytes end the transfer early and count as a network failure; what had arrived
        // by then stays in the work folder.
        QTest::newRow("more bytes than signed") << m_release + QByteArray(4 * 1024 * 1024, 'z') << m_release
                                                << checkerNetworkDownload << true;
        // This archive is the signed one, so it passes size and hash and fails only on unpacking.
        // The archive file is then kept.
        QTest::newRow("an entry that leaves its folder")
            << m_escaping << m_escaping << "The update couldn't be unpacked. Please try again." << true;
        // The setup package is looked for only at the top of the unpacked folder.
        QTest::newRow("the setup package in a sub-folder")
            << m_nested << m_nested << "The update doesn't contain a setup program, so nothing was installed."
            << true;
    }
    void downloadKeepsOnlyTheSignedArchive()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signedArchive);
        QFETCH(QString, failure);
        QFETCH(bool, archiveKept);
        m_server->answer("/Quorvale-1.2.0.zip", 200, served);

        Update::Checker checker(nullptr);
        QSignalSpy downloadedSpy(&checker, &Update::Checker::downloaded);
        QSignalSpy failedSpy(&checker, &Update::Checker::downloadFailed);
        QSignalSpy progressSpy(&checker, &Update::Checker::progress);
        checker.download(checkerRelease(signedArchive));
        // Download has returned with the work still going on; the answer needs the event loop,
        // which the next line runs until one of the two signals is there.
        QVERIFY(checker.isDownloading());
        QTRY_COMPARE(downloadedSpy.size() + failedSpy.size(), 1);
        QVERIFY(!checker.isDownloading());

        const QStringList folders = workFolders();
        // All rows share one temporary folder, so finding a single work folder also shows that
        // those of earlier rows were removed.
        QCOMPARE(folders.size(), 1);
        const QString folder = workRoot() + '/' + folders.first();
        // Only the group's and the others' read bits are kept by the mask, and neither may be set.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
        QCOMPARE(QFileInfo::exists(folder + "/Quorvale-1.2.0.zip"), archiveKept);
        // The entry "../x" would land here, right beside the work folder.
        QVERIFY(!QFileInfo::exists(workRoot() + "/x"));
        QVERIFY(!progressSpy.isEmpty());
        if (failure.isEmpty()) {
            QCOMPARE(downloadedSpy.at(0).at(0).toString(), folder + "/Quorvale-Setup-1.2.0.deb");
            QCOMPARE(QFileInfo(folder + "/Quorvale-Setup-1.2.0.deb").size(), 300000);
            // A successful download writes nothing to the log.
            QCOMPARE(logLines(), QStringList());
        } else {
            QCOMPARE(failedSpy.at(0).at(0).toString(), failure);
        }
        if (failure == checkerNetworkDownload) {
            // Stopped at the signed size, not at the end of what was sent.
            QVERIFY(QFileInfo(folder + "/Quorvale-1.2.0.zip").size() < served.size());
            QCOMPARE(logLines().size(), 1);
            QVERIFY2(QRegularExpression(R"(^download failed: http://127\.0\.0\.1:\d+/Quorvale-1\.2\.0\.zip \(.+\)$)")
                         .match(logLines().value(0))
                         .hasMatch(),
                     qPrintable(logLines().value(0)));
        }
    }

    // A check that fails while a download trickles in is the check's alone:
    // the download goes on to its end.
    void aCheckDuringADownloadAnswersOnlyItself()
    {
        TestHttpServer::Answer archive;
        archive.body = m_release;
        // Eight slices at 25 ms make about 200 ms, enough for the check to fail while the archive
        // is still on its way.
        archive.trickleSlices = 8;
        archive.trickleMs = 25;
        m_server->answer("/Quorvale-1.2.0.zip", archive);
        // The check ends at this status, so no signature has to be served.
        m_server->answer("/manifest.json", 500, "busy");

        Update::Checker checker(nullptr);
        QSignalSpy failedSpy(&checker, &Update::Checker::failed);
        QSignalSpy downloadFailedSpy(&checker, &Update::Checker::downloadFailed);
        QSignalSpy downloadedSpy(&checker, &Update::Checker::downloaded);
        checker.download(checkerRelease(m_release));
        checker.check();
        QCOMPARE(failedSpy.size(), 1);
        // The check has given its answer by now, and the download must not have been stopped by
        // it.
        QVERIFY(checker.isDownloading());
        QTRY_COMPARE(downloadedSpy.size(), 1);
        // Counted again after the download's end, because a late second answer would show only
        // now.
        QCOMPARE(failedSpy.size(), 1);
        QCOMPARE(downloadFailedSpy.size(), 0);
    }

    void aMissingArchiveIsADownloadFailure()
    {
        Update::Checker checker(nullptr);
        QSignalSpy failedSpy(&checker, &Update::Checker::downloadFailed);
        // No answer is set up for this name. Size and hash describe a real archive, so only
        // fetching it can fail.
        checker.download(checkerRelease(m_release, "Quorvale-9.zip"));
        QTRY_COMPARE(failedSpy.size(), 1);
        QCOMPARE(failedSpy.at(0).at(0).toString(), checkerNetworkDownload);
        QVERIFY(logLines().value(0).startsWith("download failed: http://127.0.0.1:"));
    }

    void aLocalFeedIsCopiedCheckedAndUnpacked()
    {
        const QString feed = m_dir.filePath("local-feed");
        QDir().mkpath(feed);
        QFile archive(feed + "/Quorvale-1.2.0.zip");
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write(m_release);
        // Closing writes out what is still buffered, so the checker reads the whole archive later.
        archive.close();
        const QByteArray list =
            UpdateFixtures::manifest("1.2.0", "Quorvale-1.2.0.zip", m_release.size(), UpdateFixtures::sha256Hex(m_release));
        for (const auto& [name, bytes] : {std::pair{QString("manifest.json"), list},
                                          std::pair{QString("manifest.sig"), checkerSigned(list)}}) {
            QFile file(feed + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // The closing slash matters: file names are resolved against this address, and without it
        // "local-feed" would be replaced by the file's name.
        Update::setFeedOverride(QUrl::fromLocalFile(feed + '/'), UpdateFixtures::publicKey(checkerSeed).toBase64());

        Update::Checker checker(nullptr);
        QSignalSpy checkedSpy(&checker, &Update::Checker::checked);
        QSignalSpy downloadedSpy(&checker, &Update::Checker::downloaded);
        QSignalSpy progressSpy(&checker, &Update::Checker::progress);
        checker.check();
        QCOMPARE(checkedSpy.size(), 1);
        // The release is passed on just as checked delivered it, so size and hash come from the
        // signed list and not from the test.
        const auto release = checkedSpy.at(0).at(1).value<Update::Release>();
        checker.download(release);
        QTRY_COMPARE(downloadedSpy.size(), 1);
        // A local archive is copied without any progress signal, unlike one fetched over HTTP.
        QVERIFY(progressSpy.isEmpty());
        QVERIFY(downloadedSpy.at(0).at(0).toString().endsWith("/Quorvale-Setup-1.2.0.deb"));

        // A new download clears the work folders of earlier ones.
        QCOMPARE(workFolders().size(), 1);
        // The marker tells the first work folder from the second: one folder would be counted in
        // either case, but the file is gone only if the old content was cleared.
        const QString marker = workRoot() + '/' + workFolders().first() + "/from-the-first-download";
        QVERIFY(QFile(marker).open(QIODevice::WriteOnly));
        checker.download(release);
        QTRY_COMPARE(downloadedSpy.size(), 2);
        QCOMPARE(workFolders().size(), 1);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // A local archive's copy, SHA-256 and unpacking never hold the event
    // loop: download returns first, a 10 ms timer keeps firing until the
    // answer comes, and a checker deleted meanwhile stops at once.
    void aDownloadKeepsTheEventLoopRunning()
    {
        const QString feed = m_dir.filePath("busy-feed");
        QDir().mkpath(feed);
        // 64 << 20 is 67108864 bytes when unpacked, enough work to notice if it ran on the event
        // loop's thread. The zip is written straight into the feed, which needs no list because
        // check isn't called.
        const QByteArray archive = checkerZip(feed + "/Quorvale-1.2.0.zip",
                                              {{"Quorvale-Setup-1.2.0.deb", QByteArray(64 << 20, 'p')}});
        QVERIFY(!archive.isEmpty());
        Update::setFeedOverride(QUrl::fromLocalFile(feed + '/'), UpdateFixtures::publicKey(checkerSeed).toBase64());
        const Update::Release release = checkerRelease(archive);

        // Held by pointer so that it can be deleted in the middle of a download.
        auto checker = std::make_unique<Update::Checker>(nullptr);
        QSignalSpy downloadedSpy(checker.get(), &Update::Checker::downloaded);
        QElapsedTimer clock;
        QList<qint64> ticks;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&] { ticks.append(clock.elapsed()); });
        clock.start();
        timer.start();
        checker->download(release);
        // No events have run since the call, so an answer here would mean that download did the
        // work before returning.
        QVERIFY(downloadedSpy.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(downloadedSpy.size(), 1, 20000);
        const qint64 done = clock.elapsed();
        timer.stop();
        // The start and the end are added so that the waits before the first tick and after the
        // last one count too. Ticks at 10, 20 and 700 with the end at 710 give gaps of 10, 10, 680
        // and 10, and 680 fails. With no tick at all the gap is the whole time.
        ticks.prepend(0);
        ticks.append(done);
        qint64 longest = 0;
        for (qsizetype i = 1; i < ticks.size(); ++i) {
            longest = std::max(longest, ticks.at(i) - ticks.at(i - 1));
        }
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("the event loop stood still for %1 ms of %2 ms")
                                               .arg(longest)
                                               .arg(done)));

        // Quitting while a download is checked stops it within a second.
        checker->download(release);
        // Restarted right before the deletion, so the time measured is what the destructor takes,
        // including any wait for work still going on.
        clock.restart();
        checker.reset();
        QVERIFY(clock.elapsed() < 1000);
    }

    void leftoversAreRemovedWithoutFollowingLinks()
    {
        const QString outside = m_dir.filePath("keep-me");
        QDir().mkpath(outside);
        QFile precious(outside + "/precious.txt");
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep");
        precious.close();
        QDir().mkpath(workRoot() + "/quorvale-update-1");
        // A removal that went through this link would delete precious.txt in the folder outside.
        QVERIFY(QFile::link(outside, workRoot() + "/quorvale-update-1/inside"));
        // Here the leftover itself is a link, named like a work folder, so the link has to be
        // removed and not what it points to.
        QVERIFY(QFile::link(outside, workRoot() + "/quorvale-update-2"));

        m_server->answer("/Quorvale-1.2.0.zip", 200, m_release);
        Update::Checker checker(nullptr);
        QSignalSpy downloadedSpy(&checker, &Update::Checker::downloaded);
        checker.download(checkerRelease(m_release));
        QTRY_COMPARE(downloadedSpy.size(), 1);
        QVERIFY(!QFileInfo::exists(workRoot() + "/quorvale-update-1"));
        // isSymLink looks at the entry itself, not at its target, which must still be there.
        QVERIFY(!QFileInfo(workRoot() + "/quorvale-update-2").isSymLink());
        QVERIFY(QFileInfo::exists(outside + "/precious.txt"));
    }
};

QUORVALE_TEST(UpdateCheckerTest)
#include "UpdateCheckerTest.moc"

/*
 * Tests the program's files on disk: the log, the data folder, the temporary folder and the
 * permissions they get. Folders are steered through environment variables (LOCALAPPDATA,
 * XDG_DATA_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME, TMPDIR), which belong to the whole process; the
 * tests that set them point them into a QTemporaryDir. The first three log tests write into
 * whichever data folder is current, under file names of their own. Results are read back with
 * lstat or as raw bytes.
 */
#include "EnvironmentScope.h"
#include "TestRegistry.h"

#include "TestFiles.h"
#include "program/App.h"
#include "program/AppData.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class AppDataTest : public QObject
{
    Q_OBJECT

    QString logPath(const QString& name) { return AppData::subfolder(QStringLiteral("logs")) + "/" + name; }

    // Reads the permission bits with lstat, so a link is not followed. The -1 on failure equals no
    // real mode, so a missing file fails the comparison.
    static int modeOf(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    // The mode is set by chmod after creation, because the umask would trim it otherwise. It
    // applies to the last folder only; parents made on the way keep their default modes. A folder
    // that exists already is accepted and gets the mode.
    static bool makeFolder(const QString& path, int mode)
    {
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
    }

    static bool writeFile(const QString& path, int mode)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1 &&
               ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
    }

private slots:
    void logLineHasLocalTimeTextAndCrLf()
    {
        const QString path = logPath("line.log");
        // appendLog adds to what an earlier run left, so the file has to go first.
        QFile::remove(path);
        AppData::appendLog("line.log", "first\nsecond");
        const QByteArray bytes = TestFiles::bytes(path);
        // The time is written once for a message, not for each of its lines, and the inner \n
        // becomes \r\n like the end.
        static const QRegularExpression line(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d first\r\nsecond\r\n$)");
        QVERIFY2(line.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());
    }

    void logCapCutsByBytes_data()
    {
        QTest::addColumn<qint64>("initialSize");
        QTest::addColumn<bool>("cut");
        // The cap itself is still allowed, and the size is judged before the new line is added: a
        // file at the cap grows past it uncut.
        QTest::newRow("at the cap") << AppData::logCapBytes << false;
        QTest::newRow("one byte over") << AppData::logCapBytes + 1 << true;
        QTest::newRow("well under") << qint64(1000) << false;
    }

    void logCapCutsByBytes()
    {
        QFETCH(qint64, initialSize);
        QFETCH(bool, cut);
        const QString path = logPath("cap.log");
        QByteArray initial(initialSize, 'a');
        // Every 97th byte becomes a digit: 0 at 0, 7 at 97, 4 at 194. The digits repeat after 970
        // bytes, so a kept part shifted by less than that is noticed.
        for (qint64 i = 0; i < initialSize; i += 97) {
            initial[i] = char('0' + (i % 10));  // no line structure at all: the cut must not look for one
        }
        {
            // The block closes the file, so its full size is on disk when appendLog looks at it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(initial);
        }
        AppData::appendLog("cap.log", "x");
        const QByteArray after = TestFiles::bytes(path);
        const QByteArray kept = cut ? initial.right(AppData::logKeptBytes) : initial;
        QCOMPARE(after.left(kept.size()), kept);
        const QByteArray added = after.mid(kept.size());
        // 19 characters of time (yyyy-MM-ddTHH:mm:ss), a space, the x, and CR LF: 23 bytes.
        QCOMPARE(added.size(), qsizetype(19 + 1 + 1 + 2));
        QVERIFY(added.endsWith(" x\r\n"));
    }

    void concurrentWritersWriteWholeLines()
    {
        const QString path = logPath("threads.log");
        QFile::remove(path);
        constexpr int threads = 8;
        constexpr int linesEach = 400;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < linesEach; ++i) {
                    AppData::appendLog("threads.log", QStringLiteral("writer %1 line %2 %3")
                                                          .arg(t)
                                                          .arg(i)
                                                          .arg(QString(60, QLatin1Char('z'))));
                }
            });
        }
        for (auto& w : writers) {
            w.join();
        }
        const QList<QByteArray> lines = TestFiles::bytes(path).split('\n');
        // 8 * 400 = 3200 lines, and split gives one empty piece more after the last \n. Lines are
        // at most 100 bytes, so the log must be allowed to reach about 320,000 bytes without a
        // cut.
        QCOMPARE(lines.size(), threads * linesEach + 1);
        QVERIFY(lines.last().isEmpty());
        static const QRegularExpression whole(R"(^\S+ writer \d line \d+ z{60}\r$)");
        QSet<QString> seen;
        for (int i = 0; i < lines.size() - 1; ++i) {
            const QString text = QString::fromUtf8(lines.at(i));
            QVERIFY2(whole.match(text).hasMatch(), qPrintable(text));
            // Without the time in front, writer and line number make a text unique, so 3200
            // different texts mean none was lost or written twice.
            seen.insert(text.section(' ', 1));
        }
        QCOMPARE(seen.size(), threads * linesEach);
    }

    void dataFolderFollowsEnvironment()
    {
        const QByteArray oldLocal = qgetenv("LOCALAPPDATA");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        QTemporaryDir local;
        QTemporaryDir xdg;
        qputenv("LOCALAPPDATA", QFile::encodeName(local.path()));
        QCOMPARE(AppData::subfolder("logs"), local.path() + "/Quorvale/logs");
        QVERIFY(QDir(local.path() + "/Quorvale/logs").exists());
        QCOMPARE(AppData::subfolder("logs"), local.path() + "/Quorvale/logs");

        // Removed so that XDG_DATA_HOME decides the next answer.
        qunsetenv("LOCALAPPDATA");
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.path()));
        QCOMPARE(AppData::subfolder("crashes"), xdg.path() + "/Quorvale/crashes");

        qputenv("LOCALAPPDATA", oldLocal);
        if (oldXdg.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", oldXdg);
        }
    }

    void testModeKeepsDataInPrivateRuntimeFolder()
    {
        QTemporaryDir tmp;
        const QString runtime = tmp.filePath("run");
        // A runtime folder open to others would be passed over for the cache folder, so it has to
        // be 0700.
        QVERIFY(makeFolder(runtime, 0700));
        const EnvironmentScope runtimeScope("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        App::setTestMode(true);
        const QString crashes = AppData::subfolder("crashes");
        // Switched off before the comparisons, since a failing QCOMPARE returns at once and would
        // leave test mode on for later tests.
        App::setTestMode(false);

        QCOMPARE(crashes, runtime + "/quorvale/quorvale-test-logs/crashes");
        for (const QString& folder : {runtime + "/quorvale", runtime + "/quorvale/quorvale-test-logs", crashes}) {
            QCOMPARE(modeOf(folder), 0700);
        }
    }

    // Where the runtime folder goes, by what the runtime, cache and temp
    // folders hold. "other user": a folder of another user (root only).
    void runtimeFolderFallsBackToAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtimeDir");  // "private", "open", "unset"
        QTest::addColumn<bool>("cacheUsable");
        QTest::addColumn<QString>("tmpName");     // what <tmp>/quorvale-<uid> is beforehand
        // Tried in this order: the runtime folder, the cache folder, quorvale- with the user's id
        // in the temp folder, and last a new folder there with six more characters after that
        // name.
        QTest::addColumn<QString>("expected");    // "runtime", "cache", "named", "own"

        QTest::newRow("a private XDG_RUNTIME_DIR") << "private" << true << "" << "runtime";
        QTest::newRow("XDG_RUNTIME_DIR open to others") << "open" << true << "" << "cache";
        QTest::newRow("no XDG_RUNTIME_DIR") << "unset" << true << "" << "cache";
        QTest::newRow("no cache folder either") << "unset" << false << "" << "named";
        // An open folder of this user's own is closed to 0700 and used, unlike an open
        // XDG_RUNTIME_DIR, which is passed over.
        QTest::newRow("the temp name is an open folder") << "unset" << false << "open" << "named";
        QTest::newRow("the temp name is a link") << "unset" << false << "link" << "own";
        QTest::newRow("the temp name is a file") << "unset" << false << "file" << "own";
        QTest::newRow("the temp name is another user's") << "unset" << false << "other user" << "own";
    }

    void runtimeFolderFallsBackToAPrivateFolder()
    {
        QFETCH(QString, runtimeDir);
        QFETCH(bool, cacheUsable);
        QFETCH(QString, tmpName);
        QFETCH(QString, expected);
        if (tmpName == "other user" && ::geteuid() != 0) {
            QSKIP("a folder of another user needs root");
        }
        QTemporaryDir tmp;
        const QString runtime = tmp.filePath("run");
        const QString temp = tmp.filePath("tmp");
        QVERIFY(makeFolder(runtime, runtimeDir == "open" ? 0755 : 0700));
        // 01777 is the usual mode of a shared temp folder: anyone may write, and the sticky bit
        // keeps users from removing each other's entries.
        QVERIFY(makeFolder(temp, 01777));
        // A cache home below a plain file can't be made.
        QFile blocker(tmp.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        const QString cache = cacheUsable ? tmp.filePath("cache") : tmp.filePath("file/cache");
        const QString named = temp + QStringLiteral("/quorvale-%1").arg(::getuid());
        if (tmpName == "open" || tmpName == "other user") {
            QVERIFY(makeFolder(named, tmpName == "open" ? 0755 : 0700));
            if (tmpName == "other user") {
                QCOMPARE(::chown(QFile::encodeName(named).constData(), 65534, 65534), 0);
            }
        } else if (tmpName == "link") {
            // The target is a private folder of this user, so being a link is the one reason to
            // refuse it.
            QVERIFY(makeFolder(tmp.filePath("elsewhere"), 0700));
            QVERIFY(QFile::link(tmp.filePath("elsewhere"), named));
        } else if (tmpName == "file") {
            QFile f(named);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A private folder of this user whose name only contains the
        // program's: never taken for one an earlier run left.
        QVERIFY(makeFolder(temp + QStringLiteral("/old-quorvale-%1-abcdef").arg(::getuid()), 0700));
        const EnvironmentScope runtimeScope("XDG_RUNTIME_DIR",
                                            runtimeDir == "unset" ? QByteArray() : QFile::encodeName(runtime));
        const EnvironmentScope cacheScope("XDG_CACHE_HOME", QFile::encodeName(cache));
        const EnvironmentScope tmpScope("TMPDIR", QFile::encodeName(temp));

        QString error;
        const QString folder = AppData::tempFolder(&error);
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        if (expected == "runtime") {
            QCOMPARE(folder, runtime + "/quorvale");
        } else if (expected == "cache") {
            QCOMPARE(folder, cache + "/quorvale");
        } else if (expected == "named") {
            QCOMPARE(folder, named);
        } else {
            // Three rows end here, each with a temp folder of its own, so a folder remembered from
            // an earlier row must not be returned.
            QVERIFY2(QRegularExpression(QStringLiteral("^%1/quorvale-%2-\\w{6}$")
                                            .arg(QRegularExpression::escape(temp))
                                            .arg(::getuid()))
                         .match(folder)
                         .hasMatch(),
                     qPrintable(folder));
            // The same folder for the rest of the process.
            QCOMPARE(AppData::tempFolder(), folder);
        }
        // lstat sees the entry itself, so a link to a good folder would fail S_ISDIR.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // What someone else made stays theirs.
        if (tmpName == "other user") {
            QCOMPARE(::lstat(QFile::encodeName(named).constData(), &st), 0);
            QCOMPARE(st.st_uid, uid_t(65534));
        }
    }

    // Folders and files of earlier runs, open to every user, are closed at
    // start; links are not followed and other users' entries stay as they are.
    void startTightensTheDataFolderAndSettings()
    {
        QTemporaryDir tmp;
        const QString data = tmp.filePath("data");
        const EnvironmentScope dataScope("LOCALAPPDATA", QFile::encodeName(data));
        const QString root = data + "/Quorvale";
        QVERIFY(makeFolder(root + "/Printed", 0755));
        QVERIFY(makeFolder(root + "/logs", 0755));
        QVERIFY(writeFile(root + "/logs/update.log", 0644));
        QVERIFY(writeFile(root + "/Printed/Payroll 2024-01-01.pdf", 0644));
        QVERIFY(writeFile(tmp.filePath("outside.txt"), 0644));
        QVERIFY(QFile::link(tmp.filePath("outside.txt"), root + "/logs/link.log"));
        QVERIFY(makeFolder(tmp.filePath("config/Tollervane"), 0755));
        QVERIFY(writeFile(tmp.filePath("config/Tollervane/Quorvale.conf"), 0644));
        ::chmod(QFile::encodeName(root).constData(), 0755);
        ::chmod(QFile::encodeName(data).constData(), 0755);

        // Given the settings file, it closes that file and the folder around it as well as the
        // data folder's contents.
        AppData::tightenFolders(tmp.filePath("config/Tollervane/Quorvale.conf"));

        for (const QString& folder : {root, root + "/Printed", root + "/logs", tmp.filePath("config/Tollervane")}) {
            QCOMPARE(modeOf(folder), 0700);
        }
        for (const QString& file : {root + "/logs/update.log", root + "/Printed/Payroll 2024-01-01.pdf",
                                    tmp.filePath("config/Tollervane/Quorvale.conf")}) {
            QCOMPARE(modeOf(file), 0600);
        }
        // chmod follows links, so treating link.log like the other entries would have changed this
        // file to 0600.
        QCOMPARE(modeOf(tmp.filePath("outside.txt")), 0644);
        // Above the data folder the user's own folders keep their modes.
        QCOMPARE(modeOf(data), 0755);
    }

    void newFoldersAndLogsArePrivate()
    {
        QTemporaryDir tmp;
        const EnvironmentScope dataScope("LOCALAPPDATA", QFile::encodeName(tmp.filePath("data")));
        // The data folder does not exist yet, so subfolder and appendLog create each level checked
        // below.
        const QString folder = AppData::subfolder("DigitalIDs");
        AppData::appendLog("private.log", "recent: /home/someone/secret.pdf");
        // The parent folder made on the way has to be private too, not just the one asked for.
        QCOMPARE(modeOf(tmp.filePath("data/Quorvale")), 0700);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(tmp.filePath("data/Quorvale/logs")), 0700);
        QCOMPARE(modeOf(tmp.filePath("data/Quorvale/logs/private.log")), 0600);
    }
};

QUORVALE_TEST(AppDataTest)
#include "AppDataTest.moc"

#include "TestRegistry.h"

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

    QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void logLineHasLocalTimeTextAndCrLf()
    {
        const QString path = logPath("line.log");
        QFile::remove(path);
        AppData::appendLog("line.log", "first\nsecond");
        const QByteArray bytes = readAll(path);
        static const QRegularExpression line(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d first\r\nsecond\r\n$)");
        QVERIFY2(line.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());
    }

    void logCapCutsByBytes_data()
    {
        QTest::addColumn<qint64>("initialSize");
        QTest::addColumn<bool>("cut");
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
        for (qint64 i = 0; i < initialSize; i += 97) {
            initial[i] = char('0' + (i % 10));  // no line structure at all: the cut must not look for one
        }
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(initial);
        }
        AppData::appendLog("cap.log", "x");
        const QByteArray after = readAll(path);
        const QByteArray kept = cut ? initial.right(AppData::logKeptBytes) : initial;
        QCOMPARE(after.left(kept.size()), kept);
        const QByteArray added = after.mid(kept.size());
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
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), threads * linesEach + 1);
        QVERIFY(lines.last().isEmpty());
        static const QRegularExpression whole(R"(^\S+ writer \d line \d+ z{60}\r$)");
        QSet<QString> seen;
        for (int i = 0; i < lines.size() - 1; ++i) {
            const QString text = QString::fromUtf8(lines.at(i));
            QVERIFY2(whole.match(text).hasMatch(), qPrintable(text));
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

    void testModeKeepsDataInPrivateTempFolder()
    {
        QTemporaryDir tmp;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        App::setTestMode(true);
        const QString crashes = AppData::subfolder("crashes");
        App::setTestMode(false);
        qputenv("TMPDIR", oldTmp);

        const QString expected = QStringLiteral("%1/quorvale-%2/quorvale-test-logs/crashes").arg(tmp.path()).arg(getuid());
        QCOMPARE(crashes, expected);
        QVERIFY(QDir(crashes).exists());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(tmp.path() + QStringLiteral("/quorvale-%1").arg(getuid())), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void tempFolderRefusesForeignOrOpenFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("readable by others") << "open";
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("plain file") << "file";
    }

    void tempFolderRefusesForeignOrOpenFolders()
    {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QString folder = tmp.path() + QStringLiteral("/quorvale-%1").arg(getuid());
        if (kind == "open") {
            QVERIFY(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder), 0755);
        } else if (kind == "link") {
            QVERIFY(QDir().mkpath(tmp.path() + "/elsewhere"));
            QVERIFY(QFile::link(tmp.path() + "/elsewhere", folder));
        } else {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QString error;
        const QString path = AppData::tempFolder(&error);
        qputenv("TMPDIR", oldTmp);
        QVERIFY(path.isEmpty());
        QVERIFY(!error.isEmpty());
    }
};

QUORVALE_TEST(AppDataTest)
#include "AppDataTest.moc"

/*
 * Tries the file-writing helpers on real files in a temporary folder that each test makes for
 * itself. They cover the life of a replacement file: choosing its permission bits, creating it
 * under a name nobody holds, syncing and closing it, and rewriting its end. Symbolic links get
 * special care, since a helper that followed one would change a file the caller never named.
 */
#include "TestRegistry.h"

#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link is described itself and not its target. The mask keeps the permission,
// set-id and sticky bits and drops the file type; -1 equals no mode and so fails a comparison.
int safeTestMode(const QString& path)
{
    // A zeroed variable, not a new type; the word struct is needed because a function is called
    // stat too.
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// An unreadable file looks like an empty one here, so the tests compare with contents that are
// never empty.
QByteArray safeTestContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SafeWriteTest : public QObject
{
    Q_OBJECT

private slots:
    void createExclusiveNeverTakesOverAName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("existing file") << "file";
        QTest::newRow("link to a file") << "link";
        // The target is never made. An ordinary creating open would follow the link and create the
        // target.
        QTest::newRow("dangling link") << "dangling";
    }

    void createExclusiveNeverTakesOverAName()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("name.tmp"));
        const QString other = dir.filePath(QStringLiteral("other.pdf"));
        if (kind == QLatin1String("file")) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
        } else {
            if (kind == QLatin1String("link")) {
                QFile file(other);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
            }
            // Makes name a link that points to other, whether or not other exists.
            QVERIFY(QFile::link(other, name));
        }

        int error = 0;
        QCOMPARE(SafeWrite::createExclusive(name, 0600, &error), -1);
        QCOMPARE(error, EEXIST);
        if (kind == QLatin1String("file")) {
            QCOMPARE(safeTestContents(name), QByteArray("keep"));
        } else {
            QCOMPARE(QFile::symLinkTarget(name), other);
            // exists() follows paths to real files, so in the dangling case this shows that no
            // target was created through the link.
            QCOMPARE(QFile::exists(other), kind == QLatin1String("link"));
            if (kind == QLatin1String("link")) {
                QCOMPARE(safeTestContents(other), QByteArray("keep"));
            }
        }
    }

    void createdFileHasExactlyTheGivenMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << 0600;
        QTest::newRow("group and others may read") << 0644;
        QTest::newRow("group may write") << 0660;
    }

    void createdFileHasExactlyTheGivenMode()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.tmp"));
        // This mask would turn both 0660 and 0644 into 0640, so the test fails if the mask is left
        // to act on the mode. The mask belongs to the whole process and is put back before the
        // first check, because a failing check returns from the test at once.
        const mode_t oldMask = ::umask(027);
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, mode_t(mode), &error);
        ::umask(oldMask);
        QVERIFY2(fd >= 0, qPrintable(SafeWrite::errorText(error)));
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        QCOMPARE(safeTestMode(path), mode);
    }

    void replacementTakesTheTargetsPermissionBits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("targetMode");
        QTest::addColumn<int>("expected");

        QTest::newRow("plain file") << "file" << 0640 << 0640;
        // 06755 is 0755 with the set-user-ID and set-group-ID bits; a replacement must not inherit
        // those two.
        QTest::newRow("set-id bits dropped") << "file" << 06755 << 0755;
        // Without a regular file to take bits from, the result is private to the owner. The 0 here
        // is not used, as the chmod is skipped.
        QTest::newRow("no target") << "missing" << 0 << 0600;
        QTest::newRow("a folder") << "folder" << 0755 << 0600;
    }

    void replacementTakesTheTargetsPermissionBits()
    {
        QFETCH(QString, kind);
        QFETCH(int, targetMode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.pdf"));
        if (kind == QLatin1String("file")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target.pdf")));
        }
        if (kind != QLatin1String("missing")) {
            // chmod sets the bits exactly, whatever the umask made of them when the file was
            // created.
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(targetMode)), 0);
        }
        QCOMPARE(int(SafeWrite::modeForReplacing(target)), expected);
    }

    void tailIsReplacedInPlace_data()
    {
        QTest::addColumn<qint64>("keep");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("result");
        // Keeping 4 bytes and adding 2 leaves 6 of the former 13, so the file has to be cut as
        // well as overwritten.
        QTest::newRow("shorter tail") << qint64(4) << QByteArray("XY") << QByteArray("headXY");
        QTest::newRow("longer tail") << qint64(4) << QByteArray("0123456789") << QByteArray("head0123456789");
        QTest::newRow("no tail") << qint64(4) << QByteArray() << QByteArray("head");
    }

    void tailIsReplacedInPlace()
    {
        QFETCH(qint64, keep);
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, result);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.tmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("head-old-tail") == 13);
        // Flushes the buffered bytes to the file before replaceTail opens it by its path.
        file.close();
        int error = 0;
        QVERIFY(SafeWrite::replaceTail(path, keep, tail, &error));
        QCOMPARE(safeTestContents(path), result);

        // Never through a link.
        const QString link = dir.filePath(QStringLiteral("link.tmp"));
        QVERIFY(QFile::link(path, link));
        // Keeping 0 bytes would replace the whole file if the link were followed. ELOOP is what
        // open reports for a link under O_NOFOLLOW.
        QVERIFY(!SafeWrite::replaceTail(link, 0, "x", &error));
        QCOMPARE(error, ELOOP);
        QCOMPARE(safeTestContents(path), result);
    }
};

QUORVALE_TEST(SafeWriteTest)
#include "SafeWriteTest.moc"

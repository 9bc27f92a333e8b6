#include "TestRegistry.h"

#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int safeTestMode(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray safeTestContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes target as kind says ("file", "folder" or "missing") with the
// permission bits mode; false when that fails.
bool safeTestMakeTarget(const QString& target, const QString& kind, int mode)
{
    if (kind == QLatin1String("missing")) {
        return true;
    }
    if (kind == QLatin1String("file")) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
    } else if (!QDir().mkdir(target)) {
        return false;
    }
    return ::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0;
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
            QVERIFY(QFile::link(other, name));
        }

        int error = 0;
        QCOMPARE(SafeWrite::createExclusive(name, SafeWrite::Attributes{}, &error), -1);
        QCOMPARE(error, EEXIST);
        if (kind == QLatin1String("file")) {
            QCOMPARE(safeTestContents(name), QByteArray("keep"));
        } else {
            QCOMPARE(QFile::symLinkTarget(name), other);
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
        const mode_t oldMask = ::umask(027);
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, SafeWrite::Attributes{.mode = mode_t(mode)}, &error);
        ::umask(oldMask);
        QVERIFY2(fd >= 0, qPrintable(SafeWrite::errorText(error)));
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        QCOMPARE(safeTestMode(path), mode);
    }

    void replacementTakesTheTargetsAttributes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("targetMode");
        QTest::addColumn<int>("expected");

        QTest::newRow("plain file") << "file" << 0640 << 0640;
        QTest::newRow("set-id bits dropped") << "file" << 06755 << 0755;
        // A new file: 0666 less the umask of 027 the test sets.
        QTest::newRow("no target") << "missing" << 0 << 0640;
        QTest::newRow("a folder") << "folder" << 0755 << 0640;
    }

    void replacementTakesTheTargetsAttributes()
    {
        QFETCH(QString, kind);
        QFETCH(int, targetMode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.pdf"));
        QVERIFY(safeTestMakeTarget(target, kind, targetMode));
        const mode_t oldMask = ::umask(027);
        const SafeWrite::Attributes attributes = SafeWrite::attributesForReplacing(target);
        ::umask(oldMask);
        QCOMPARE(int(attributes.mode), expected);
        const bool file = kind == QLatin1String("file");
        QCOMPARE(attributes.owner, file ? ::getuid() : uid_t(-1));
        QCOMPARE(attributes.group, file ? ::getgid() : gid_t(-1));
    }

    // Root may give a file any owner; others keep their own, which is no error.
    void createdFileTakesTheOwnerWhereItMay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.tmp"));
        SafeWrite::Attributes attributes;
        attributes.mode = 0640;
        attributes.owner = 4321;
        attributes.group = 4321;
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, attributes, &error);
        QVERIFY2(fd >= 0, qPrintable(SafeWrite::errorText(error)));
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(st.st_uid, ::geteuid() == 0 ? uid_t(4321) : ::geteuid());
    }

    void targetsFollowLinksToTheirFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // relative to the folder; empty: refused
        QTest::addColumn<int>("error");
        QTest::newRow("plain file") << "real.pdf" << "real.pdf" << 0;
        QTest::newRow("new file") << "new.pdf" << "new.pdf" << 0;
        QTest::newRow("link into another folder") << "link.pdf" << "other/real.pdf" << 0;
        QTest::newRow("link to a link") << "chain.pdf" << "other/real.pdf" << 0;
        QTest::newRow("dangling link") << "dangling.pdf" << "" << ENOENT;
    }

    void targetsFollowLinksToTheirFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
        QFile real(dir.filePath(QStringLiteral("other/real.pdf")));
        QVERIFY(real.open(QIODevice::WriteOnly));
        QFile plain(dir.filePath(QStringLiteral("real.pdf")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(QStringLiteral("other/real.pdf"), dir.filePath(QStringLiteral("link.pdf"))));
        QVERIFY(QFile::link(QStringLiteral("link.pdf"), dir.filePath(QStringLiteral("chain.pdf"))));
        QVERIFY(QFile::link(QStringLiteral("other/gone.pdf"), dir.filePath(QStringLiteral("dangling.pdf"))));

        QString target;
        int error = 0;
        const bool resolved = SafeWrite::resolveTarget(dir.filePath(name), &target, &error);
        QCOMPARE(resolved, !expected.isEmpty());
        if (resolved) {
            QCOMPARE(target, QFileInfo(dir.filePath(expected)).absoluteFilePath());
        } else {
            QTEST(error, "error");
        }
    }

    void readOnlyTargetsAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no file yet") << "missing" << 0 << true;
        QTest::newRow("writable file") << "file" << 0644 << true;
        QTest::newRow("owner may write, others not") << "file" << 0600 << true;
        // Root could write it, but the user marked it read-only.
        QTest::newRow("marked read-only") << "file" << 0444 << false;
        QTest::newRow("no bits at all") << "file" << 0 << false;
        QTest::newRow("a folder is refused") << "folder" << 0555 << false;
    }

    void readOnlyTargetsAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.pdf"));
        QVERIFY(safeTestMakeTarget(target, kind, mode));
        int error = 0;
        QTEST(SafeWrite::mayReplace(target, &error), "allowed");
        if (error != 0) {
            QVERIFY(SafeWrite::isBusyOrReadOnly(error) || (kind == QLatin1String("folder") && error == EINVAL));
        }
        ::chmod(QFile::encodeName(target).constData(), 0700);
    }

    void tailIsReplacedInPlace_data()
    {
        QTest::addColumn<qint64>("keep");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("result");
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
        file.close();
        int error = 0;
        QVERIFY(SafeWrite::replaceTail(path, keep, tail, &error));
        QCOMPARE(safeTestContents(path), result);

        // Never through a link.
        const QString link = dir.filePath(QStringLiteral("link.tmp"));
        QVERIFY(QFile::link(path, link));
        QVERIFY(!SafeWrite::replaceTail(link, 0, "x", &error));
        QCOMPARE(error, ELOOP);
        QCOMPARE(safeTestContents(path), result);
    }

    // The old bytes of an incremental save: copied from the start of the
    // source to where the new file stands, the source's own position left
    // alone; a source shorter than asked for is a failure.
    void prefixIsCopiedFromTheStart_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("ok");
        QTest::newRow("nothing") << qint64(0) << true;
        QTest::newRow("a part") << qint64(5) << true;
        QTest::newRow("all of it") << qint64(10) << true;
        QTest::newRow("more than there is") << qint64(11) << false;
    }

    void prefixIsCopiedFromTheStart()
    {
        QFETCH(qint64, length);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QByteArray source = "0123456789";
        QFile from(dir.filePath(QStringLiteral("from.pdf")));
        QVERIFY(from.open(QIODevice::ReadWrite) && from.write(source) == source.size() && from.seek(7));
        const QString path = dir.filePath(QStringLiteral("to.tmp"));
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, {}, &error);
        QVERIFY(fd >= 0);
        QVERIFY(SafeWrite::writeAll(fd, "head:", 5, &error));
        QCOMPARE(SafeWrite::copyPrefix(from.handle(), fd, length, &error), ok);
        QVERIFY(SafeWrite::writeAll(fd, ":tail", 5, &error));
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        if (ok) {
            QCOMPARE(safeTestContents(path), "head:" + source.left(length) + ":tail");
        } else {
            QCOMPARE(error, EIO);
        }
        QCOMPARE(from.pos(), qint64(7));
    }

    // Handed to the disk as it goes, a copy longer than one piece for the
    // disk still copies every byte, and still finds a source that ends early.
    void prefixIsCopiedWhileWrittenBack_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("ok");
        constexpr qint64 size = qint64(17) << 20;
        QTest::newRow("all of it, in pieces") << size << true;
        QTest::newRow("the source ends in the last piece") << size + 1 << false;
    }

    void prefixIsCopiedWhileWrittenBack()
    {
        QFETCH(qint64, length);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QByteArray source(qsizetype(17) << 20, '\0');
        for (qsizetype i = 0; i < source.size(); ++i) {
            source[i] = char(i / 4093);
        }
        QFile from(dir.filePath(QStringLiteral("from.pdf")));
        QVERIFY(from.open(QIODevice::ReadWrite) && from.write(source) == source.size() && from.seek(3));
        const QString path = dir.filePath(QStringLiteral("to.tmp"));
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, {}, &error);
        QVERIFY(fd >= 0);
        QCOMPARE(SafeWrite::copyPrefix(from.handle(), fd, length, &error, true), ok);
        const int copyError = error;
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        if (ok) {
            QVERIFY(safeTestContents(path) == source);
        } else {
            QCOMPARE(copyError, EIO);
        }
        QCOMPARE(from.pos(), qint64(3));
    }

    // Where the kernel cannot copy (into a pipe) the bytes go through the
    // process, with the same result.
    void prefixIsCopiedWhereTheKernelCannot()
    {
        QTemporaryDir dir;
        QByteArray source(300000, '\0');
        for (qsizetype i = 0; i < source.size(); ++i) {
            source[i] = char(i * 7);
        }
        QFile from(dir.filePath(QStringLiteral("from.pdf")));
        QVERIFY(from.open(QIODevice::ReadWrite) && from.write(source) == source.size());
        QFile sink(dir.filePath(QStringLiteral("sink.bin")));
        QVERIFY(sink.open(QIODevice::WriteOnly));
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        // A reader drains the pipe into the sink while the copy writes it.
        std::thread drain([&] {
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
                sink.write(buffer, got);
            }
        });
        int error = 0;
        const bool copied = SafeWrite::copyPrefix(from.handle(), pipeEnds[1], source.size(), &error);
        ::close(pipeEnds[1]);
        drain.join();
        ::close(pipeEnds[0]);
        sink.close();
        QVERIFY(copied);
        QCOMPARE(safeTestContents(sink.fileName()), source);
    }
};

QUORVALE_TEST(SafeWriteTest)
#include "SafeWriteTest.moc"

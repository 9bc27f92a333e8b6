/*
 * Runs the SafeWrite functions against real files, folders, links, pipes, sockets and devices, and
 * checks what they return and what is on disk afterwards. Data rows describe a starting state in
 * short strings such as "file:9" or "link:gone"; the helpers in the unnamed namespace turn such a
 * string into something on disk, and the test body then calls SafeWrite and compares the refusal,
 * error number, bytes and mode. Tests that make files do so in a temporary folder of their own.
 * The umask is the one process-wide setting changed here, and it is put back right after the call
 * under test, before a check can leave the function.
 */
#include "TestRegistry.h"

#include "TestFiles.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <cerrno>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The permission bits of what is at path itself, or -1 when nothing is there. It uses lstat, so a
// link is not followed, and the mask 07777 keeps the set-id and sticky bits, which lets a test
// notice them if they were left on.
int safeTestMode(const QString& path)
{
    // The word struct is required because stat is also the name of a function; the empty braces
    // zero the fields.
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Makes target as kind says ("file", "folder" or "missing") with the
// permission bits mode; false when that fails.
bool safeTestMakeTarget(const QString& target, const QString& kind, int mode)
{
    // Nothing is made and mode is ignored; success here means that the name stays free.
    if (kind == QLatin1String("missing")) {
        return true;
    }
    // The file object lives only inside this branch, so it is closed before the chmod below.
    if (kind == QLatin1String("file")) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
    } else if (!QDir().mkdir(target)) {
        return false;
    }
    // Setting the bits afterwards makes them exact: the umask limits what open and mkdir give, but
    // not chmod. That is how a row can ask for 06755 or for 0.
    return ::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0;
}

// Makes at path what kind names, for the reader and the writer: "file:N" (N
// bytes), "folder", "pipe", "socket", "link:T" (a symbolic link to T, a name
// in the folder or an absolute path) or "missing". False when that fails.
bool safeTestMake(const QString& path, const QString& kind)
{
    const QByteArray native = QFile::encodeName(path);
    if (kind.startsWith(QLatin1String("file:"))) {
        QFile file(path);
        // The count follows the five characters of "file:", so "file:9" gives nine bytes of 'x'.
        // For "file:0" the write returns 0, which is why 0 counts as success.
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(kind.mid(5).toInt(), 'x')) >= 0;
    }
    if (kind == QLatin1String("folder")) {
        return QDir().mkdir(path);
    }
    if (kind == QLatin1String("pipe")) {
        return ::mkfifo(native.constData(), 0600) == 0;
    }
    if (kind == QLatin1String("socket")) {
        // Binding a Unix socket to a path creates an entry in the folder, and that entry outlives
        // the descriptor, so the socket can be closed at once and the name still leads to a
        // socket.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path as long as sun_path is turned down too, because one zero byte of the cleared
        // struct has to remain after the copied name to end it.
        if (fd < 0 || size_t(native.size()) >= sizeof address.sun_path) {
            return false;
        }
        std::copy(native.cbegin(), native.cend(), address.sun_path);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    if (kind.startsWith(QLatin1String("link:"))) {
        // The text after "link:" is stored as it stands, so a bare name such as "other" is looked
        // up in the link's own folder and need not exist, as with "link:gone".
        return QFile::link(kind.mid(5), path);
    }
    // A kind that none of the branches knows gives false, so a mistyped row fails in its QVERIFY
    // instead of passing as an empty place.
    return kind == QLatin1String("missing");
}

// What is at path, to see that a refused write left it alone: the kind and,
// for a link, where it leads, for a file its mode and contents.
QString safeTestState(const QString& path)
{
    struct stat st
    {
    };
    // With lstat a link is described as a link. Following it would report the file behind it and
    // hide that the link had been replaced by a plain file.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return QStringLiteral("missing");
    }
    if (S_ISLNK(st.st_mode)) {
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    }
    if (S_ISREG(st.st_mode)) {
        // The mode is written in octal, for example "file 640 new bytes". The contents go in last,
        // so a percent sign in them is not taken for a place marker.
        return QStringLiteral("file %1 %2").arg(st.st_mode & 07777, 0, 8).arg(QString::fromLatin1(TestFiles::bytes(path)));
    }
    // Only the type bits are shown: a folder gives "special 40000" and a pipe "special 10000". A
    // change of their permissions, or of what a folder holds, would not show here.
    return QStringLiteral("special %1").arg(st.st_mode & S_IFMT, 0, 8);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs first and fills the table,
// and the slot of the same name without the ending then runs once per row, fetching the columns by
// name. QVERIFY and QCOMPARE return from the function when they fail, so anything that must be
// undone has to be undone before the next check.
class SafeWriteTest : public QObject
{
    Q_OBJECT

private slots:
    // Only a regular file is read, never past the limit, whatever it
    // reports; everything else is refused without waiting.
    void readerTakesRegularFilesWithinTheLimit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("refusal");
        // Refused rows have 0 here, because the buffer is expected to come back empty and not to
        // keep a part of the file.
        QTest::addColumn<int>("bytes"); // read on success
        const int none = int(SafeWrite::Refusal::none);
        const int special = int(SafeWrite::Refusal::notRegular);
        const int large = int(SafeWrite::Refusal::tooLarge);
        const int missing = int(SafeWrite::Refusal::missing);
        // The body reads with a limit of 10, so 9 and 10 bytes pass and 11 is the first size
        // refused.
        QTest::newRow("under the limit") << "file:9" << none << 9;
        QTest::newRow("at the limit") << "file:10" << none << 10;
        QTest::newRow("empty") << "file:0" << none << 0;
        QTest::newRow("over the limit") << "file:11" << large << 0;
        // The 7 bytes are those of "other", which the body makes for each row, so a link is judged
        // by the file it leads to.
        QTest::newRow("a link to a file") << "link:other" << none << 7;
        QTest::newRow("a link to a device that never ends") << "link:/dev/zero" << special << 0;
        // This device reads as empty, so without a check of its type it would pass for an ordinary
        // file of 0 bytes.
        QTest::newRow("a device that reports nothing") << "link:/dev/null" << special << 0;
        // Opening a pipe for reading normally blocks until a writer comes, and none ever does
        // here.
        QTest::newRow("a pipe without a writer") << "pipe" << special << 0;
        QTest::newRow("a socket") << "socket" << special << 0;
        QTest::newRow("a folder") << "folder" << special << 0;
        QTest::newRow("nothing there") << "missing" << missing << 0;
        QTest::newRow("a dangling link") << "link:gone" << missing << 0;
    }
    void readerTakesRegularFilesWithinTheLimit()
    {
        QFETCH(QString, kind);
        QFETCH(int, refusal);
        QFETCH(int, bytes);
        QTemporaryDir dir;
        QVERIFY(safeTestMake(dir.filePath(QStringLiteral("other")), QStringLiteral("file:7")));
        const QString path = dir.filePath(QStringLiteral("source"));
        QVERIFY(safeTestMake(path, kind));
        // Filled beforehand so that the comparison below also shows that old contents are cleared,
        // on a refusal as well as for an empty file.
        QByteArray data("left over");
        QElapsedTimer clock;
        clock.start();
        const SafeWrite::Outcome outcome = SafeWrite::readFile(path, 10, &data);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(int(outcome.refusal), refusal);
        QCOMPARE(data, QByteArray(bytes, 'x'));
        const QString sentence = SafeWrite::readRefusedText(outcome, path);
        // Of the refusals in the table, only notRegular has a sentence from readRefusedText;
        // success, a missing file and one over the limit give an empty text.
        QCOMPARE(sentence.isEmpty(), refusal != int(SafeWrite::Refusal::notRegular));
        if (!sentence.isEmpty()) {
            QCOMPARE(sentence, QStringLiteral("source isn't a regular file, so Quorvale won't read it."));
        }
        // Looking alone refuses the same things, without opening them.
        const SafeWrite::Outcome looked = SafeWrite::checkRegularFile(path);
        // checkRegularFile is given no limit, so the row with 11 bytes, refused by readFile, is
        // expected to pass here. The other rows must agree with the read.
        QCOMPARE(int(looked.refusal), refusal == int(SafeWrite::Refusal::tooLarge) ? 0 : refusal);
    }

    // The size a file reports is not trusted: a regular file that reports 0
    // bytes and holds more is read to one byte past the limit and refused.
    void readerDoesNotTrustTheReportedSize()
    {
        const QString status = QStringLiteral("/proc/self/status");
        // Files under /proc make their text when they are read and report a size of 0, which gives
        // a regular file whose size is wrong without any set-up.
        QCOMPARE(QFileInfo(status).size(), qint64(0));
        QByteArray data;
        QCOMPARE(int(SafeWrite::readFile(status, 16, &data).refusal), int(SafeWrite::Refusal::tooLarge));
        QVERIFY(data.isEmpty());
        // The same file is accepted once the limit, here 1 MiB, is above its real length, so the
        // refusal before came from the bytes read and not from the kind of file.
        QCOMPARE(int(SafeWrite::readFile(status, 1 << 20, &data).refusal), int(SafeWrite::Refusal::none));
        QVERIFY(data.startsWith("Name:"));
    }

    // The writer replaces regular files only, as saves do, and leaves every
    // target it refuses exactly as it was.
    void writerReplacesOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");     // of a file made first; 0: left as made
        QTest::addColumn<QString>("name"); // written; "{target}" the made target
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("sentence");
        const int none = int(SafeWrite::Refusal::none);
        const int special = int(SafeWrite::Refusal::notRegular);
        QTest::newRow("a new file") << "missing" << 0 << "{target}" << none << "";
        QTest::newRow("a file keeps its mode") << "file:3" << 0640 << "{target}" << none << "";
        QTest::newRow("a link keeps leading to its file")
            << "link:other" << 0 << "{target}" << none << "";
        // Root passes the kernel's permission checks, so this row needs the mode bits themselves
        // to be looked at and holds whoever runs the test.
        QTest::newRow("a read-only file, also for root")
            << "file:3" << 0444 << "{target}" << int(SafeWrite::Refusal::readOnly)
            << "Another program is using target, or it is read-only.";
        // A link that leads nowhere is not treated as a new file: the write is refused, and
        // neither the link nor the name "gone" is touched.
        QTest::newRow("a dangling link") << "link:gone" << 0 << "{target}" << int(SafeWrite::Refusal::missing)
                                         << "Couldn't write in {dir} (No such file or directory).";
        QTest::newRow("a pipe") << "pipe" << 0 << "{target}" << special
                                << "target isn't a regular file, so Quorvale won't replace it.";
        QTest::newRow("a socket") << "socket" << 0 << "{target}" << special
                                  << "target isn't a regular file, so Quorvale won't replace it.";
        QTest::newRow("a device") << "link:/dev/null" << 0 << "{target}" << special
                                  << "target isn't a regular file, so Quorvale won't replace it.";
        QTest::newRow("a folder") << "folder" << 0 << "{target}" << special
                                  << "target isn't a regular file, so Quorvale won't replace it.";
        // What is made is the folder "target"; the slash is only in the name handed to the writer,
        // and it must show up in the sentence as well.
        QTest::newRow("a name ending in a slash")
            << "folder" << 0 << "{target}/" << special
            << "target/ isn't a regular file, so Quorvale won't replace it.";
    }
    void writerReplacesOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(int, refusal);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(safeTestMake(other, QStringLiteral("file:5")));
        // The unusual mode 0604 is there to be recognised: when a write goes through the link,
        // finding 604 afterwards shows that the mode came from this file and not from the defaults
        // for a new one.
        QVERIFY(::chmod(QFile::encodeName(other).constData(), 0604) == 0);
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(safeTestMake(target, kind));
        if (mode != 0) {
            QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
        }
        const int none = int(SafeWrite::Refusal::none);
        // Both states are taken before the write, since a refusal may change neither the target
        // nor the file that a link leads to.
        const QString before = safeTestState(target);
        const QString otherBefore = safeTestState(other);
        name.replace(QStringLiteral("{target}"), target);
        const SafeWrite::Outcome outcome = SafeWrite::writeWhole(name, "new bytes");
        QCOMPARE(int(outcome.refusal), refusal);
        // The folder's path is only known at run time, so the row carries a marker for it.
        sentence.replace(QStringLiteral("{target}"), target).replace(QStringLiteral("{dir}"), dir.path());
        QCOMPARE(SafeWrite::targetRefusedText(outcome, name), sentence);
        // Nothing is left beside the target, whatever happened.
        const QStringList left =
            kind == QLatin1String("missing") && refusal != none ? QStringList{"other"} : QStringList{"other", "target"};
        // The Hidden flag brings in names that start with a dot, as the writer's temporary files
        // do. Without the System flag Qt leaves out pipes, sockets and dangling links, and those
        // rows would miss their own target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 left);
        if (refusal != none) {
            QCOMPARE(safeTestState(target), before);
            QCOMPARE(safeTestState(other), otherBefore);
        } else if (kind.startsWith(QLatin1String("link:"))) {
            // A write through a link must leave the link as it was and put the new bytes into the
            // file behind it, still with mode 604.
            QCOMPARE(safeTestState(target), before);
            QCOMPARE(safeTestState(other), QStringLiteral("file 604 new bytes"));
        } else {
            // A new file gets the mode that newFileMode reports, while a replaced one keeps its
            // own, so the 0640 row must end as "file 640 new bytes".
            const int kept = kind == QLatin1String("missing") ? int(SafeWrite::newFileMode()) : mode;
            QCOMPARE(safeTestState(target), QStringLiteral("file %1 new bytes").arg(kept, 0, 8));
        }
    }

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
            // Both link kinds come through here; for "dangling" the file "other" was never made,
            // so the link leads nowhere.
            QVERIFY(QFile::link(other, name));
        }

        int error = 0;
        QCOMPARE(SafeWrite::createExclusive(name, SafeWrite::Attributes{}, &error), -1);
        // Even the dangling link counts as a name that is taken. An open that followed it would
        // succeed and create the file at the far end.
        QCOMPARE(error, EEXIST);
        if (kind == QLatin1String("file")) {
            QCOMPARE(TestFiles::bytes(name), QByteArray("keep"));
        } else {
            QCOMPARE(QFile::symLinkTarget(name), other);
            // For the dangling link this means that "other" must still not exist, so nothing was
            // created through the link.
            QCOMPARE(QFile::exists(other), kind == QLatin1String("link"));
            if (kind == QLatin1String("link")) {
                QCOMPARE(TestFiles::bytes(other), QByteArray("keep"));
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
        // This umask would turn both 0644 and 0660 into 0640 if the mode were only passed to open,
        // so those two rows fail unless the mode is also set on the finished file. The 0600 row is
        // not affected by it.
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
        // 06755 is set-user-ID and set-group-ID on top of 0755; only the nine ordinary permission
        // bits are to be carried over.
        QTest::newRow("set-id bits dropped") << "file" << 06755 << 0755;
        // A new file: 0666 less the umask of 027 the test sets.
        QTest::newRow("no target") << "missing" << 0 << 0640;
        // A folder's attributes are not copied: the result is that of a new file, 0640, and not
        // the folder's 0755.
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
        // The test made the target itself, so its owner and group are those of this process.
        // Without a file to copy from, both are -1, the value with which chown leaves an id
        // unchanged.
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
        // An id other than the process's own, so that a change of owner can be told from none.
        // Without the right to make it the call must still return a descriptor, and the file keeps
        // the effective user.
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
        // These links hold relative paths, which count from the folder the link is in. The chain
        // goes from chain.pdf to link.pdf and on to other/real.pdf.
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
            // QTEST reads the expected value straight from the column, because QFETCH would
            // declare a second variable with the name error.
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
            // When an error is set it has to be one that callers can report as busy or read-only;
            // EINVAL is accepted for the folder row alone.
            QVERIFY(SafeWrite::isBusyOrReadOnly(error) || (kind == QLatin1String("folder") && error == EINVAL));
        }
        ::chmod(QFile::encodeName(target).constData(), 0700);
    }

    void tailIsReplacedInPlace_data()
    {
        QTest::addColumn<qint64>("keep");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("result");
        // The file holds the 13 bytes "head-old-tail" and the first 4 are kept. Two new bytes end
        // it at 6, so the rest of the old tail must be cut off; the next row makes it grow to 14,
        // and the last one leaves only "head".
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
        QCOMPARE(TestFiles::bytes(path), result);

        // Never through a link.
        const QString link = dir.filePath(QStringLiteral("link.tmp"));
        QVERIFY(QFile::link(path, link));
        // With 0 bytes kept, a call that followed the link would overwrite the whole file, so the
        // unchanged contents below show that it did not. ELOOP is what open gives when told not to
        // follow a link.
        QVERIFY(!SafeWrite::replaceTail(link, 0, "x", &error));
        QCOMPARE(error, ELOOP);
        QCOMPARE(TestFiles::bytes(path), result);
    }

    // Many files forced at once: the count reaches the first file in the
    // order given that wasn't forced, whichever thread got to it, with that
    // file's own error; the files are left as they were.
    void severalFilesAreForcedInTheirOrder_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("missing");
        // The index at which a link stands in place of a file; -1 for none.
        QTest::addColumn<int>("linkAt");
        QTest::addColumn<int>("forced");
        QTest::addColumn<int>("code");
        QTest::newRow("none") << 0 << QList<int>{} << -1 << 0 << 0;
        QTest::newRow("one") << 1 << QList<int>{} << -1 << 1 << 0;
        QTest::newRow("more files than threads") << 30 << QList<int>{} << -1 << 30 << 0;
        QTest::newRow("the first missing") << 30 << QList<int>{0} << -1 << 0 << ENOENT;
        QTest::newRow("the last missing") << 30 << QList<int>{29} << -1 << 29 << ENOENT;
        // The indexes are listed out of order on purpose: the result must be 13, the lower one,
        // not the one listed or met first.
        QTest::newRow("the earlier of two missing") << 30 << QList<int>{21, 13} << -1 << 13 << ENOENT;
        // Two different errors in one run: the link at 9 comes before the missing file at 20, so
        // the count is 9 and the error ELOOP. The next row turns the order round and expects
        // ENOENT.
        QTest::newRow("a link before a missing file") << 30 << QList<int>{20} << 9 << 9 << ELOOP;
        QTest::newRow("a missing file before a link") << 30 << QList<int>{4} << 25 << 4 << ENOENT;
    }

    void severalFilesAreForcedInTheirOrder()
    {
        QFETCH(int, files);
        QFETCH(QList<int>, missing);
        QFETCH(int, linkAt);
        QFETCH(int, forced);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.pdf"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("target") == 6);
        file.close();
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            const QString path = dir.filePath(QStringLiteral("part%1.tmp").arg(i));
            paths.append(path);
            if (i == linkAt) {
                QVERIFY(QFile::link(target, path));
            } else if (!missing.contains(i)) {
                // Each file holds its own index as text, so a file that was emptied or mixed up
                // with another shows in the last loop.
                QFile part(path);
                QVERIFY(part.open(QIODevice::WriteOnly) && part.write(QByteArray::number(i)) > 0);
            }
        }
        int error = 0;
        // The count is also the index of the first path that failed, so a caller can name the file
        // that the error belongs to.
        QCOMPARE(SafeWrite::syncFiles(paths, &error), qsizetype(forced));
        QCOMPARE(error, code);
        for (int i = 0; i < files; ++i) {
            if (i != linkAt && !missing.contains(i)) {
                QCOMPARE(TestFiles::bytes(paths.at(i)), QByteArray::number(i));
            }
        }
        QCOMPARE(TestFiles::bytes(target), QByteArray("target"));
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
        // The seek puts the source at 7, where a copy from the current position would find only
        // "789". For a length of 5 the result has to be "01234".
        QVERIFY(from.open(QIODevice::ReadWrite) && from.write(source) == source.size() && from.seek(7));
        const QString path = dir.filePath(QStringLiteral("to.tmp"));
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, {}, &error);
        QVERIFY(fd >= 0);
        // Five bytes are written first, so the copy must go on from where the new file stands;
        // starting at offset 0 would overwrite "head:".
        QVERIFY(SafeWrite::writeAll(fd, "head:", 5, &error));
        QCOMPARE(SafeWrite::copyPrefix(from.handle(), fd, length, &error), ok);
        QVERIFY(SafeWrite::writeAll(fd, ":tail", 5, &error));
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        if (ok) {
            QCOMPARE(TestFiles::bytes(path), "head:" + source.left(length) + ":tail");
        } else {
            // The error is still the one copyPrefix set: the write and the sync after it
            // succeeded, and on success they must leave it alone.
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
        // 17 MiB, or 17825792 bytes, the same size as the source built in the body.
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
            // The value changes every 4093 bytes and repeats after 256 steps, which is 1047808
            // bytes, 768 short of a MiB. A block copied from the wrong place by a whole number of
            // MiB therefore doesn't match.
            source[i] = char(i / 4093);
        }
        QFile from(dir.filePath(QStringLiteral("from.pdf")));
        QVERIFY(from.open(QIODevice::ReadWrite) && from.write(source) == source.size() && from.seek(3));
        const QString path = dir.filePath(QStringLiteral("to.tmp"));
        int error = 0;
        const int fd = SafeWrite::createExclusive(path, {}, &error);
        QVERIFY(fd >= 0);
        QCOMPARE(SafeWrite::copyPrefix(from.handle(), fd, length, &error, true), ok);
        // Kept apart because the sync below is given the same variable.
        const int copyError = error;
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        if (ok) {
            QVERIFY(TestFiles::bytes(path) == source);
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
        // More than a Linux pipe holds by default, so the copy has to wait for the reader again
        // and again and cannot finish in one write.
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
            // The loop ends when read returns 0, which happens only once the write end is closed
            // and the pipe is empty.
            while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
                sink.write(buffer, got);
            }
        });
        int error = 0;
        // The result is only stored here. A failing QVERIFY would return while the thread is still
        // running, and destroying a std::thread that was not joined ends the whole program.
        const bool copied = SafeWrite::copyPrefix(from.handle(), pipeEnds[1], source.size(), &error);
        ::close(pipeEnds[1]);
        // The write end has to be closed before this, or the reader would wait for more bytes and
        // the join would never return. After it, sink belongs to this thread alone again.
        drain.join();
        ::close(pipeEnds[0]);
        // Closing writes out what QFile still has buffered; the comparison below reads the file
        // afresh by its name.
        sink.close();
        QVERIFY(copied);
        QCOMPARE(TestFiles::bytes(sink.fileName()), source);
    }

    // The extension goes on a bare new name only: whatever is already at the
    // name the user gave is checked as it is, never written beside.
    void extensionIsAddedOnlyToANewBareName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // what is at the name (see safeTestMake)
        QTest::addColumn<QString>("expected");
        QTest::newRow("a new bare name") << "notes" << "missing" << "notes.xfdf";
        QTest::newRow("a name with its own suffix") << "notes.txt" << "missing" << "notes.txt";
        QTest::newRow("an existing file") << "notes" << "file:3" << "notes";
        QTest::newRow("a folder") << "notes" << "folder" << "notes";
        QTest::newRow("a pipe") << "notes" << "pipe" << "notes";
        // A plain test for existence follows the link and says that nothing is there, yet the name
        // is taken, so it must come back without the extension.
        QTest::newRow("a link that leads nowhere") << "notes" << "link:gone" << "notes";
        // Nothing exists here either, but with an extension the name would become "notes/.xfdf", a
        // hidden file inside a folder.
        QTest::newRow("a name ending in /") << "notes/" << "missing" << "notes/";
    }
    void extensionIsAddedOnlyToANewBareName()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(safeTestMake(path, kind));
        QCOMPARE(SafeWrite::withExtension(path, QStringLiteral("xfdf")), dir.filePath(expected));
    }
};

QUORVALE_TEST(SafeWriteTest)
#include "SafeWriteTest.moc"

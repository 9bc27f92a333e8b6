#include "TestRegistry.h"

#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// What a killed save leaves beside its target is removed by the next cleaner
// of that folder; what a living writer holds, and anything not of the
// writer's naming, stays.
class SafeWriteTempsTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheWritersOwnNamesAreTemporary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("temporary");
        QTest::newRow("a replacement") << ".~big.quorvale-0a1b2c3d.tmp" << true;
        QTest::newRow("its side file") << ".~big.quorvale-0a1b2c3d.tmp.qpdf" << true;
        QTest::newRow("a name with dots and spaces") << ".~my file.v2.quorvale-00000000.tmp" << true;
        QTest::newRow("a user's part file") << "big.pdf.part" << false;
        QTest::newRow("capital digits") << ".~big.quorvale-0A1B2C3D.tmp" << false;
        QTest::newRow("seven digits") << ".~big.quorvale-0a1b2c3.tmp" << false;
        QTest::newRow("not hidden") << "~big.quorvale-0a1b2c3d.tmp" << false;
        QTest::newRow("something after it") << ".~big.quorvale-0a1b2c3d.tmp.bak" << false;
    }
    void onlyTheWritersOwnNamesAreTemporary()
    {
        QFETCH(QString, name);
        QFETCH(bool, temporary);
        QCOMPARE(SafeWrite::isTempFileName(name), temporary);
        QCOMPARE(SafeWrite::isTempFileName(QFileInfo(SafeWrite::tempFileFor(QStringLiteral("/x/") + name)).fileName()),
                 true);
    }

    void aKilledSavesFileIsRemovedAndNothingElse()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("big.pdf"));
        QFile original(target);
        QVERIFY(original.open(QIODevice::WriteOnly) && original.write("the document") == 12);
        original.close();
        // A replacement under way in this process.
        QString held;
        QString heldTarget;
        int fd = -1;
        QVERIFY(SafeWrite::beginReplacement(dir.filePath(QStringLiteral("other.pdf")), &heldTarget, &held, &fd).ok());
        // The writer closes its own descriptor before the rename; the file
        // stays held all the same.
        int error = 0;
        QVERIFY(SafeWrite::syncAndClose(fd, &error));
        // A file of the writer's naming that nobody holds: its save was killed.
        const QString abandoned = SafeWrite::tempFileFor(target);
        QFile left(abandoned);
        QVERIFY(left.open(QIODevice::WriteOnly) && left.write("half a save") == 11);
        left.close();
        // Of the naming, but a link; and a user's own file.
        const QString link = dir.filePath(QStringLiteral(".~link.quorvale-0a1b2c3d.tmp"));
        QCOMPARE(::symlink("big.pdf", QFile::encodeName(link).constData()), 0);
        const QString part = dir.filePath(QStringLiteral("big.pdf.part"));
        QFile user(part);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.close();

        QCOMPARE(SafeWrite::removeAbandonedTemps(dir.path()), 1);
        QVERIFY(!QFileInfo::exists(abandoned));
        QVERIFY(QFileInfo::exists(held));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(part));
        QVERIFY(QFileInfo::exists(target));

        // Once put in place, the replacement is the writer's no longer.
        QVERIFY(SafeWrite::replace(held, heldTarget, &error));
        QCOMPARE(SafeWrite::removeAbandonedTemps(dir.path()), 0);
        QVERIFY(QFileInfo::exists(heldTarget));
    }

    void theNextReplacementInTheFolderClearsWhatWasLeft()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("big.pdf"));
        const QString abandoned = SafeWrite::tempFileFor(target);
        QFile left(abandoned);
        QVERIFY(left.open(QIODevice::WriteOnly) && left.write("half a save") == 11);
        left.close();
        QVERIFY(SafeWrite::writeWhole(target, "whole").ok());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.pdf"});
    }

    // Hundreds of files made at once (a split) all stay held; once they go
    // without a word, they and every file made and removed after them are
    // let go, so that held descriptors never pile up.
    void manyHeldFilesStayHeldAndGoneOnesAreLetGo()
    {
        QTemporaryDir dir;
        const auto descriptors = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
        };
        const qsizetype before = descriptors();
        const auto make = [&dir](int i) {
            const QString temp = SafeWrite::tempFileFor(dir.filePath(QStringLiteral("part%1.pdf").arg(i)));
            int error = 0;
            const bool written =
                SafeWrite::writeNewFileParts(temp, {QByteArrayLiteral("part")}, {}, false, &error);
            return written ? temp : QString();
        };
        QStringList made;
        for (int i = 0; i < 300; ++i) {
            made.append(make(i));
            QVERIFY(!made.last().isEmpty());
        }
        QCOMPARE(SafeWrite::removeAbandonedTemps(dir.path()), 0);
        for (const QString& temp : std::as_const(made)) {
            QVERIFY(QFile::remove(temp));
        }
        for (int i = 0; i < 1000; ++i) {
            const QString temp = make(i);
            QVERIFY(!temp.isEmpty() && QFile::remove(temp));
        }
        QVERIFY2(descriptors() - before <= 2, qPrintable(QString::number(descriptors() - before)));
    }
};

QUORVALE_TEST(SafeWriteTempsTest)
#include "SafeWriteTempsTest.moc"

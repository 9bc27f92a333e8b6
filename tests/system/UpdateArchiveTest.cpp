/*
 * Packs small zip files with UpdateFixtures::writeZip, runs UpdateArchive::extract on them and
 * checks both its result and what is then on disk. Each case unpacks into a folder of its own and
 * keeps the archive one level above it, where an entry that climbed out would show. The cases go
 * from a plain archive through refused names, existing names and the size limit to files that are
 * no archive.
 */
#include "TestRegistry.h"

#include "UpdateArchive.h"
#include "UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using UpdateFixtures::ZipEntry;

// The entry list is the type of a data column, and QTest stores and fetches column values by their
// meta type.
Q_DECLARE_METATYPE(QList<UpdateFixtures::ZipEntry>)

class UpdateArchiveTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One object runs all the test functions, so the count goes on across tests and data rows and
    // no folder is used twice. It is raised before use: the first folder is "run1/into".
    int m_run = 0;

    // A fresh folder "run<N>/into" with the archive next to it, in "run<N>".
    QString unpackFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("run%1/into").arg(++m_run));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void unpacksFilesAndFolders()
    {
        const QString folder = unpackFolder();
        const QString archive = folder + "/../update.zip";
        QVERIFY(UpdateFixtures::writeZip(archive, {{"Quorvale-Setup-1.0.deb", "package"},
                                                   {"docs/", {}},
                                                   {"docs/readme.txt", "read me"},
                                                   {"lib/deep/part.bin", QByteArray(100000, 'x')}}));
        QVERIFY(UpdateArchive::extract(archive, folder));

        QFile setup(folder + "/Quorvale-Setup-1.0.deb");
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(setup.readAll(), QByteArray("package"));
        // Qt reports the current user's rights next to the owner's, so those are masked out. Owner
        // read and write must be all that is left: the fixture stores mode 0644, and keeping it
        // would leave group and other read bits here.
        QCOMPARE(setup.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // The archive has no entry for "lib/" or "lib/deep/", so extract has to make the parent
        // folders itself.
        QCOMPARE(QFileInfo(folder + "/lib/deep/part.bin").size(), 100000);
        QCOMPARE(QFileInfo(folder + "/docs/readme.txt").size(), 7);
    }

    void refusesEntriesThatLeaveTheFolder_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        // The harmless entry comes first, so an extractor that checked names one by one while
        // writing would leave ok.txt behind.
        QTest::newRow("a parent part") << QList<ZipEntry>{{"ok.txt", "fine"}, {"../x", "escaped"}};
        // The first ".." only undoes "a"; the second one leaves the folder.
        QTest::newRow("a parent part further in") << QList<ZipEntry>{{"a/../../x", "escaped"}};
        QTest::newRow("backslashes as separators") << QList<ZipEntry>{{"..\\x", "escaped"}};
        QTest::newRow("an absolute name") << QList<ZipEntry>{{"/tmp/x", "escaped"}};
        // The first entry would make "link" point at /etc, and the second would then write through
        // it under a name that looks harmless.
        QTest::newRow("a symbolic link") << QList<ZipEntry>{{"link", "/etc", true}, {"link/x", "through"}};
    }
    void refusesEntriesThatLeaveTheFolder()
    {
        QFETCH(QList<ZipEntry>, entries);
        const QString folder = unpackFolder();
        const QString archive = folder + "/../update.zip";
        QVERIFY(UpdateFixtures::writeZip(archive, entries));

        QVERIFY(!UpdateArchive::extract(archive, folder));
        // The whole archive is refused before anything is written.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        QCOMPARE(QDir(folder + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"into", "update.zip"}));
    }

    void neverWritesOverOrThroughExistingNames()
    {
        const QString folder = unpackFolder();
        const QString archive = folder + "/../update.zip";
        const QString outside = folder + "/../outside.txt";
        // The link's target doesn't exist, so a plain existence check on setup.deb says no, while
        // opening it for writing would create outside.txt.
        QFile::link(outside, folder + "/setup.deb");
        QVERIFY(UpdateFixtures::writeZip(archive, {{"setup.deb", "payload"}}));
        QVERIFY(!UpdateArchive::extract(archive, folder));
        QVERIFY(!QFileInfo::exists(outside));

        const QString twice = unpackFolder();
        QVERIFY(UpdateFixtures::writeZip(twice + "/../update.zip", {{"a.txt", "first"}, {"a.txt", "second"}}));
        QVERIFY(!UpdateArchive::extract(twice + "/../update.zip", twice));
        QFile first(twice + "/a.txt");
        QVERIFY(first.open(QIODevice::ReadOnly));
        // A repeated name fails only when its turn comes, so the first file is already written and
        // must keep its content.
        QCOMPARE(first.readAll(), QByteArray("first"));
    }

    void stopsPastTheUnpackedLimit()
    {
        const QString folder = unpackFolder();
        const QString archive = folder + "/../update.zip";
        // Zeros pack small and unpack large.
        QVERIFY(UpdateFixtures::writeZip(archive, {{"a.bin", QByteArray(600000, '\0')},
                                                   {"b.bin", QByteArray(600000, '\0')}}));
        // Each file is below the limit alone; only the sum, 1200000, passes it. The count
        // therefore has to run over the whole archive.
        QVERIFY(!UpdateArchive::extract(archive, folder, 1000000));
        // A total equal to the limit is still allowed. This needs a new folder, because names left
        // by the refused run would count as existing.
        QVERIFY(UpdateArchive::extract(archive, unpackFolder(), 1200000));
    }

    void refusesWhatIsNoArchive()
    {
        const QString folder = unpackFolder();
        QFile junk(folder + "/../update.zip");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // These are the first four bytes of a zip entry header, so a check of the file's start
        // alone would accept it.
        junk.write("PK\x03\x04 but nothing more");
        junk.close();
        QVERIFY(!UpdateArchive::extract(junk.fileName(), folder));
        QVERIFY(!UpdateArchive::extract(folder + "/../missing.zip", folder));
    }
};

QUORVALE_TEST(UpdateArchiveTest)
#include "UpdateArchiveTest.moc"

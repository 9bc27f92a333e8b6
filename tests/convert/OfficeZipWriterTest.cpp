/*
 * Writes small archives with ZipWriter and reads them back with OfficePackageReader or minizip, to
 * check the order, data, compression and date of the entries. The rest covers the writer's states:
 * entries are accepted only between open() and close(), a failure leaves its sentence in error,
 * and the destructor finishes an archive left open.
 */
#include "TestRegistry.h"

#include "OfficeFixtures.h"

#include "OfficePackageReader.h"
#include "OfficeZipWriter.h"

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unzip.h>

using OfficeExport::ZipWriter;

class OfficeZipWriterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void entriesKeepTheirOrderDataAndCompression()
    {
        const QString path = m_dir.filePath("order.zip");
        ZipWriter zip;
        QVERIFY(zip.open(OfficeFixtures::FileForWriting(path).fd(), path));
        // Equal bytes shrink to almost nothing, which the size check at the end relies on.
        const QByteArray xml(5000, 'x');
        // The length is given because the data is binary: 4 bytes and 18 characters make 22.
        const QByteArray picture("\xFF\xD8\xFF\xE0 not really a JPEG", 22);
        QVERIFY(zip.add(QStringLiteral("word/media/image1.jpeg"), picture, false));
        QVERIFY(zip.add(QStringLiteral("[Content_Types].xml"), xml, true));
        // An entry without data and with a name beyond ASCII, which must come back unchanged.
        QVERIFY(zip.add(QStringLiteral("Grüße/ä.xml"), QByteArray(), true));
        QVERIFY(zip.close());
        QVERIFY(zip.error.isEmpty());

        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(path);
        QCOMPARE(OfficePackageReader::names(entries),
                 QStringList({"word/media/image1.jpeg", "[Content_Types].xml", "Grüße/ä.xml"}));
        // Method 0 is stored and 8 is deflated, following the last argument of add().
        QCOMPARE(entries.at(0).method, 0);
        QCOMPARE(entries.at(0).data, picture);
        QCOMPARE(entries.at(1).method, 8);
        // For deflate, bits 1 and 2 of the flags tell the level; both are clear for the normal
        // one.
        QCOMPARE(entries.at(1).flags & 0x6, 0); // normal deflate level
        QCOMPARE(entries.at(1).data, xml);
        QVERIFY(QFileInfo(path).size() < xml.size());
    }

    void entriesCarryTheLocalTimeOfNow()
    {
        const QString path = m_dir.filePath("time.zip");
        ZipWriter zip;
        QVERIFY(zip.open(OfficeFixtures::FileForWriting(path).fd(), path));
        // Taken before the entry is added. If midnight passes in between, the stamp is a day
        // later, hence the tolerance of one day below.
        const QDate today = QDate::currentDate();
        QVERIFY(zip.add(QStringLiteral("a.xml"), "<a/>", true));
        QVERIFY(zip.close());
        unzFile reader = unzOpen64(QFile::encodeName(path).constData());
        QVERIFY(reader);
        unz_file_info64 info{};
        QCOMPARE(unzGoToFirstFile(reader), UNZ_OK);
        QCOMPARE(unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        unzClose(reader);
        // minizip counts months from 0 but gives the full year, so only the month is adjusted.
        const QDate stamped(int(info.tmu_date.tm_year), int(info.tmu_date.tm_mon) + 1,
                            int(info.tmu_date.tm_mday));
        QVERIFY2(qAbs(stamped.daysTo(today)) <= 1, qPrintable(stamped.toString(Qt::ISODate)));
    }

    void zip64FromFourGigabytes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("zip64");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte short") << qint64(0xFFFFFFFE) << false;
        // A size field of 0xFFFFFFFF in a zip header means that the real size is in the ZIP64
        // record, so this size can't be written plainly, though it would fit into 32 bits.
        QTest::newRow("exactly 0xFFFFFFFF") << qint64(0xFFFFFFFF) << true;
        // The cast comes first so that the product is made in 64 bits; 5368709120 would overflow
        // an int.
        QTest::newRow("five gigabytes") << qint64(5) * 1024 * 1024 * 1024 << true;
    }
    void zip64FromFourGigabytes()
    {
        QFETCH(qint64, size);
        QTEST(ZipWriter::needsZip64(size), "zip64");
    }

    void withoutAnOpenArchiveNothingChanges()
    {
        ZipWriter zip;
        QVERIFY(!zip.add(QStringLiteral("a.xml"), "<a/>", true));
        QVERIFY(!zip.close());
        // Using a writer that was never opened returns false without a sentence in error.
        QVERIFY(zip.error.isEmpty());

        QVERIFY(zip.open(OfficeFixtures::FileForWriting(m_dir.filePath("closed.zip")).fd(), m_dir.filePath("closed.zip")));
        QVERIFY(zip.close());
        // Set by hand, so that the refused calls below would show if they cleared or replaced it.
        zip.error = QStringLiteral("earlier failure");
        QVERIFY(!zip.add(QStringLiteral("late.xml"), "<a/>", true));
        QVERIFY(!zip.close());
        QCOMPARE(zip.error, QStringLiteral("earlier failure"));
        QCOMPARE(OfficePackageReader::read(m_dir.filePath("closed.zip")).size(), 0);
    }

    void aFolderThatDoesNotExistCannotTakeTheFile()
    {
        const QString path = m_dir.filePath("missing/folder/out.docx");
        ZipWriter zip;
        QVERIFY(!zip.open(OfficeFixtures::FileForWriting(path).fd(), path));
        QCOMPARE(zip.error, QStringLiteral("The file %1 couldn't be created.").arg(path));
        QVERIFY(!zip.isOpen());
    }

    void aFullDiskFailsTheEntryAndThenTheArchive()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QSKIP("this system has no /dev/full");
        }
        ZipWriter zip;
        // /dev/full opens like any file, but each write to it fails as on a full disk.
        QVERIFY(zip.open(OfficeFixtures::FileForWriting(QStringLiteral("/dev/full")).fd(), QStringLiteral("/dev/full")));
        // Stored, not deflated: a megabyte of equal bytes would shrink so far that the device
        // might not be written to within add().
        QVERIFY(!zip.add(QStringLiteral("word/media/image1.png"), QByteArray(1 << 20, 'p'), false));
        // The sentences name the cause.
        QCOMPARE(zip.error,
                 QStringLiteral("Writing word/media/image1.png into the file failed (No space left on device)."));
        // A failed entry doesn't close the archive; the caller still has to. close() then fails
        // too, puts its own sentence in place of the entry's, and leaves the writer closed all the
        // same.
        QVERIFY(zip.isOpen());
        QVERIFY(!zip.close());
        QCOMPARE(zip.error, QStringLiteral("The file couldn't be finished (No space left on device)."));
        QVERIFY(!zip.isOpen());
    }

    void anArchiveLeftOpenIsClosedWithItsOwner()
    {
        const QString path = m_dir.filePath("left-open.zip");
        {
            // The block ends the writer's life without close(). Reading the entry back afterwards
            // needs the archive's directory, so the destructor must have written it.
            ZipWriter zip;
            QVERIFY(zip.open(OfficeFixtures::FileForWriting(path).fd(), path));
            QVERIFY(zip.add(QStringLiteral("a.xml"), "<a/>", true));
        }
        QCOMPARE(OfficePackageReader::names(OfficePackageReader::read(path)), QStringList({"a.xml"}));
    }
};

QUORVALE_TEST(OfficeZipWriterTest)
#include "OfficeZipWriterTest.moc"

/*
 * Writes tiny TIFFs with TiffWriter and inspects the finished bytes, the error texts and what is
 * left in the folder. The layout tests open, add pages and finish, then follow the offset at byte
 * 4 to a directory and look up its entries by tag. The other tests stop that sequence early or aim
 * it at awkward targets, comparing folder listings that include hidden files so a leftover
 * temporary file would show.
 */
#include "TestRegistry.h"

#include "TiffWriter.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QtEndian>

#include <sys/stat.h>

namespace {

// Offsets count from the start of the file and aren't checked, so the caller must keep both bytes
// inside the array.
quint16 tiff16(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 tiff32(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The value field of the directory entry with the tag, in the directory at d.
quint32 tiffValue(const QByteArray& bytes, quint32 d, quint16 tag)
{
    // A directory is a 16-bit count followed by 12-byte entries, each with its value 8 bytes in.
    // Entry 2 thus starts at d + 26 and its value at d + 34.
    for (int i = 0; i < tiff16(bytes, d); ++i) {
        const quint32 entry = d + 2 + 12 * quint32(i);
        if (tiff16(bytes, entry) == tag) {
            return tiff32(bytes, entry + 8);
        }
    }
    // Marks an absent tag with a number the comparisons below don't expect, so a missing entry
    // shows up as a mismatch.
    return 0xFFFFFFFF;
}

QImage tiffWhite(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

} // namespace

class TiffWriterTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with onePageLayout by the _data suffix and runs that test once per row.
    void onePageLayout_data()
    {
        QTest::addColumn<double>("dpi");
        // Resolution is stored as a whole numerator over 1, which is why a fractional dpi has to
        // be rounded: 299.5 becomes 300/1.
        QTest::addColumn<quint32>("stored");
        QTest::newRow("300 dpi") << 300.0 << quint32(300);
        QTest::newRow("half rounds away from zero") << 299.5 << quint32(300);
        QTest::newRow("none gives 72") << 0.0 << quint32(72);
        QTest::newRow("negative gives 72") << -5.0 << quint32(72);
    }

    void onePageLayout()
    {
        QFETCH(double, dpi);
        QFETCH(quint32, stored);
        QTemporaryDir dir;
        const QString path = dir.filePath("one.tif");
        TiffWriter writer;
        QString error;
        QVERIFY(writer.open(path, &error));
        QVERIFY(writer.addPage(tiffWhite({1, 1}), dpi, false, &error));
        QVERIFY(writer.finish(&error));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The explicit length 4 keeps the zero byte, at which a plain literal would be cut off.
        QCOMPARE(bytes.left(4), QByteArray("II\x2A\x00", 4));
        const quint32 d = tiff32(bytes, 4);
        const quint32 n = tiffValue(bytes, d, 279);
        QCOMPARE(tiffValue(bytes, d, 273), quint32(8));
        // The directory follows the strip at an even offset, with one filler byte after an odd
        // length: strips of 11 and 12 bytes both put it at 20.
        QCOMPARE(d, 8 + n + (n % 2));
        // The 186 bytes are 2 for the count, 13 * 12 = 156 for the entries and 4 for the next
        // offset, making 162, then 8 up to d + 170 and two resolutions of 8 bytes each. Adding or
        // dropping an entry shifts every offset used below.
        QCOMPARE(bytes.size(), qsizetype(d) + 186);
        QCOMPARE(tiff16(bytes, d), quint16(13));
        QCOMPARE(tiffValue(bytes, d, 254), quint32(0));
        // A SHORT is left-justified: Deflate is 8 in the field's first two bytes.
        QCOMPARE(tiffValue(bytes, d, 259), quint32(8));
        QCOMPARE(tiffValue(bytes, d, 258), d + 162);
        // The offset of the next directory sits right after the entries, at 2 + 156; 0 ends the
        // chain.
        QCOMPARE(tiff32(bytes, d + 158), quint32(0));
        for (const quint32 at : {d + 170, d + 178}) {
            QCOMPARE(tiff32(bytes, at), stored);
            QCOMPARE(tiff32(bytes, at + 4), quint32(1));
        }
        // The strip is a bare zlib stream of the one white pixel.
        const QByteArray strip = bytes.mid(8, n);
        QCOMPARE(strip.at(0), char(0x78));
        // qUncompress wants the unpacked size as four big-endian bytes before the zlib data. The
        // strip has no such prefix, so it is added here: 3, for one pixel of three bytes.
        QCOMPARE(qUncompress(QByteArray("\x00\x00\x00\x03", 4) + strip), QByteArray("\xFF\xFF\xFF"));
    }

    void threePagesAreChainedAndTiffinfoReadsThem()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("three.tif");
        TiffWriter writer;
        QVERIFY(writer.open(path, nullptr));
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (const QColor& colour : colours) {
            QImage page(7, 5, QImage::Format_RGB32);
            page.fill(colour);
            QVERIFY(writer.addPage(page, 300, true, nullptr));
        }
        QVERIFY(writer.finish(nullptr));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        quint32 d = tiff32(bytes, 4);
        // Each round reads the next directory's offset from d + 158, which holds only while a
        // directory has 13 entries. After the third page that offset must be 0.
        for (int page = 0; page < 3; ++page) {
            QVERIFY(d % 2 == 0);
            // The true passed to addPage shows up as 2 here; the one-page test passes false and
            // finds 0.
            QCOMPARE(tiffValue(bytes, d, 254), quint32(2));
            QCOMPARE(tiffValue(bytes, d, 256), quint32(7));
            // Equal to the page height of 5, so the whole page lies in one strip.
            QCOMPARE(tiffValue(bytes, d, 278), quint32(5));
            d = tiff32(bytes, d + 158);
        }
        QCOMPARE(d, quint32(0));

        const QString tiffinfo = QStandardPaths::findExecutable("tiffinfo");
        // The byte checks above have already run by now, so a machine without the tool loses only
        // the cross-check by libtiff.
        if (tiffinfo.isEmpty()) {
            QSKIP("tiffinfo (libtiff-tools) is not installed");
        }
        QProcess info;
        info.start(tiffinfo, {path});
        QVERIFY(info.waitForFinished(10000));
        // Both streams are joined so that complaints on standard error reach the last check too.
        const QString out = QString::fromUtf8(info.readAllStandardOutput() + info.readAllStandardError());
        QCOMPARE(out.count("TIFF Directory"), 3);
        QCOMPARE(out.count("Deflate"), 3);
        QCOMPARE(out.count("300, 300 pixels/inch"), 3);
        QCOMPARE(out.count("multi-page document"), 3);
        QVERIFY2(!out.contains("Error", Qt::CaseInsensitive) && !out.contains("Warning"), qPrintable(out));
    }

    void failures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("none.tif");
        TiffWriter empty;
        QString error;
        QVERIFY(empty.open(path, &error));
        QVERIFY(!empty.finish(&error));
        QCOMPARE(error, QStringLiteral("No pages were written."));
        QVERIFY(!QFile::exists(path));
        // Finishing without pages must also remove whatever open put in the folder, hidden files
        // included.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

        const QString unwritable = dir.filePath("missing/folder.tif");
        TiffWriter broken;
        QVERIFY(!broken.open(unwritable, &error));
        QVERIFY2(error.startsWith(QStringLiteral("Couldn't write in ")), qPrintable(error));
        // The message from open also begins with "Couldn't write", so without clearing it the last
        // check would pass even if addPage set no error.
        error.clear();
        QVERIFY(!broken.addPage(tiffWhite({2, 2}), 72, false, &error));
        QVERIFY(error.startsWith(QStringLiteral("Couldn't write")));
    }

    // The target as the checked writer takes it: a link leads to the file
    // that gets the pages (the link stays a link), a pipe or a folder is
    // refused before anything is written, and until finish the old file
    // stands as it was, with nothing left beside it when the writer goes.
    void targets_data()
    {
        QTest::addColumn<QString>("kind");
        // Tells whether old.tif holds the new pages at the end, not whether open succeeded: the
        // unfinished writer opens well and still leaves the older bytes.
        QTest::addColumn<bool>("written");
        QTest::newRow("an older file") << "file" << true;
        QTest::newRow("a link to an older file") << "link" << true;
        QTest::newRow("a named pipe") << "pipe" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("an unfinished writer") << "unfinished" << false;
    }
    void targets()
    {
        QFETCH(QString, kind);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString old = dir.filePath("old.tif");
        QString path = old;
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("older") == 5);
        file.close();
        if (kind == "link") {
            path = dir.filePath("link.tif");
            QVERIFY(QFile::link(old, path));
        } else if (kind == "pipe") {
            path = dir.filePath("pipe.tif");
            // Opening a named pipe for writing normally blocks until a reader comes, and there is
            // none here, so a writer that tried it would hang rather than fail.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            path = dir.filePath("folder.tif");
            QVERIFY(QDir(dir.path()).mkdir("folder.tif"));
        }
        // Taken after the link, pipe or folder is made, so only what the writer adds or removes
        // can make a difference.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        {
            // The inner block ends the writer's life before the folder is listed again, so
            // cleaning up after an unfinished file is part of what gets checked.
            TiffWriter writer;
            QString error;
            const bool opened = writer.open(path, &error);
            if (kind == "pipe" || kind == "folder") {
                QVERIFY(!opened);
                QCOMPARE(error, QFileInfo(path).fileName() + " isn't a regular file, so Quorvale won't replace it.");
            } else {
                QVERIFY2(opened, qPrintable(error));
                QVERIFY(writer.addPage(tiffWhite({1, 1}), 72, false, &error));
                QCOMPARE(SafeWrite::readWhole(old), QByteArray("older"));
                if (kind != "unfinished") {
                    QVERIFY2(writer.finish(&error), qPrintable(error));
                }
            }
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // Reads old.tif rather than path: for the link this shows the pages reached the file
        // behind it, since replacing the link itself would leave "older" here.
        QCOMPARE(SafeWrite::readWhole(old).startsWith("II"), written);
        if (kind == "link") {
            QVERIFY(QFileInfo(path).isSymLink());
        }
    }
};

QUORVALE_TEST(TiffWriterTest)
#include "TiffWriterTest.moc"

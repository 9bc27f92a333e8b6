/*
 * Checks that OfficeFormat::importFilter picks a filter from a file's bytes and the wanted family,
 * and gives an empty name when the two don't fit. Helpers build the contents in memory: zip
 * packages, minimal compound files and flat XML. The table pairs each with a family number, which
 * the rows use as 0 for documents, 1 for workbooks, 2 for slides and 3 for drawings. The test
 * writes each content under one unchanging name, so the name can't help the choice.
 */
#include "TestRegistry.h"

#include "OfficeFixtures.h"

#include "OfficeFormat.h"
#include "OfficeZipWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A zip package holding the named entries, each with a line of content.
QByteArray formatTestZip(const QTemporaryDir& dir, const QList<QPair<QString, QByteArray>>& entries)
{
    // Each call overwrites the same file; the bytes are read back into memory before the next
    // call, so the packages don't disturb each other.
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    OfficeExport::ZipWriter zip;
    bool written = zip.open(OfficeFixtures::FileForWriting(path).fd(), path);
    for (const auto& [name, content] : entries) {
        // The mimetype entry of an OpenDocument package is stored, as the format asks.
        written = written && zip.add(name, content, name != QLatin1String("mimetype"));
    }
    // Once a step has failed the later ones are skipped and the result is an empty array, which
    // the caller has to check for.
    written = written && zip.close();
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A compound file of one 512-byte FAT sector and one directory sector: the
// root entry and one empty stream named stream.
QByteArray formatTestCompound(const QString& stream)
{
    // Three sectors of 512 bytes: the header at 0, the FAT at 512 and the directory at 1024.
    // Sector numbers leave out the header, so sector n starts at (n + 1) * 512. The zero fill
    // supplies every field not set below.
    QByteArray file(512 * 3, '\0');
    auto* data = reinterpret_cast<uchar*>(file.data());
    const auto put16 = [data](int at, quint16 value) { qToLittleEndian<quint16>(value, data + at); };
    const auto put32 = [data](int at, quint32 value) { qToLittleEndian<quint32>(value, data + at); };
    // Replaces 8 bytes by 8, so the array keeps its size and buffer and the data pointer taken
    // above stays valid.
    file.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put16(0x18, 0x3E);         // minor version
    put16(0x1A, 3);            // major version: 512-byte sectors
    put16(0x1C, 0xFFFE);       // byte order
    // Sizes are stored as powers of two: 9 means 512 bytes, and the 6 below means mini sectors of
    // 64.
    put16(0x1E, 9);            // sector shift
    put16(0x20, 6);            // mini sector shift
    put32(0x2C, 1);            // FAT sectors
    put32(0x30, 1);            // first directory sector
    put32(0x38, 4096);         // mini stream cut-off
    put32(0x3C, 0xFFFFFFFE);   // no mini FAT
    put32(0x44, 0xFFFFFFFE);   // no further DIFAT
    put32(0x4C, 0);            // the FAT is sector 0
    // The other 108 slots of the header's list of FAT sectors are marked unused; left at zero they
    // would name sector 0 again.
    for (int at = 0x50; at < 512; at += 4) {
        put32(at, 0xFFFFFFFF);
    }
    // The FAT: sector 0 is the FAT itself, sector 1 a chain of one.
    put32(512, 0xFFFFFFFD);
    put32(516, 0xFFFFFFFE);
    for (int at = 520; at < 1024; at += 4) {
        put32(at, 0xFFFFFFFF);
    }
    // Writes one directory entry of 128 bytes, four of which fill the sector. The name field ends
    // at 0x40, so a name may have at most 31 characters before its closing zero.
    const auto entry = [&](int index, const QString& name, uchar type, quint32 child) {
        const int at = 1024 + index * 128;
        for (int i = 0; i < name.size(); ++i) {
            put16(at + 2 * i, name.at(i).unicode());
        }
        // The length is in bytes and includes the closing zero: "Root Entry" has 10 characters and
        // gets 22.
        put16(at + 0x40, quint16((name.size() + 1) * 2));
        data[at + 0x42] = type;
        data[at + 0x43] = 1; // black
        // No left or right sibling. The root reaches the stream through its child field alone.
        put32(at + 0x44, 0xFFFFFFFF);
        put32(at + 0x48, 0xFFFFFFFF);
        put32(at + 0x4C, child);
        // The start sector is an end-of-chain mark and the size stays zero, which makes the stream
        // empty.
        put32(at + 0x74, 0xFFFFFFFE);
    };
    // Type 5 is the root, whose child is entry 1; type 2 is a stream, which has no child.
    entry(0, QStringLiteral("Root Entry"), 5, 1);
    entry(1, stream, 2, 0xFFFFFFFF);
    // The two entries left over keep type 0, unused, but their links must say "none", since zero
    // would point at the root.
    for (int index = 2; index < 4; ++index) {
        put32(1024 + index * 128 + 0x44, 0xFFFFFFFF);
        put32(1024 + index * 128 + 0x48, 0xFFFFFFFF);
        put32(1024 + index * 128 + 0x4C, 0xFFFFFFFF);
    }
    return file.left(1024 + 512);
}

// The kind ends the mimetype attribute, the part that tells a text from a spreadsheet here; the
// body is empty in either case.
QByteArray formatTestFlat(const QByteArray& kind)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument." +
           kind + "\"><office:body/></office:document>";
}

} // namespace

// Office files told by their content, whatever their names say.
class OfficeFormatTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void filterFollowsTheContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("filter"); // empty: refused

        const QByteArray docx = formatTestZip(m_dir, {{"[Content_Types].xml", "<Types/>"},
                                                      {"word/document.xml", "<w:document/>"}});
        const QByteArray xlsx = formatTestZip(m_dir, {{"[Content_Types].xml", "<Types/>"},
                                                      {"xl/workbook.xml", "<workbook/>"}});
        const QByteArray pptx = formatTestZip(m_dir, {{"[Content_Types].xml", "<Types/>"},
                                                      {"ppt/presentation.xml", "<p:presentation/>"}});
        const QByteArray odt = formatTestZip(m_dir, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                                     {"content.xml", "<office:document-content/>"}});
        const QByteArray odg = formatTestZip(m_dir, {{"mimetype", "application/vnd.oasis.opendocument.graphics"},
                                                     {"content.xml", "<office:document-content/>"}});
        const QByteArray otherZip = formatTestZip(m_dir, {{"readme.txt", "hello"}});
        // A zip that couldn't be made would be empty, and an empty file is refused too. The row
        // for the other zip expects just that refusal and would pass without testing anything.
        QVERIFY(!docx.isEmpty() && !odt.isEmpty() && !otherZip.isEmpty());

        QTest::newRow("Word package") << docx << 0 << "MS Word 2007 XML";
        QTest::newRow("Word package as a workbook") << docx << 1 << QString();
        QTest::newRow("Excel package") << xlsx << 1 << "Calc MS Excel 2007 XML";
        QTest::newRow("PowerPoint package") << pptx << 2 << "Impress MS PowerPoint 2007 XML";
        QTest::newRow("PowerPoint package as a document") << pptx << 0 << QString();
        QTest::newRow("OpenDocument text") << odt << 0 << "writer8";
        QTest::newRow("OpenDocument text as a spreadsheet") << odt << 1 << QString();
        QTest::newRow("OpenDocument drawing") << odg << 3 << "draw8";
        QTest::newRow("zip of something else") << otherZip << 0 << QString();
        QTest::newRow("Word 97") << formatTestCompound("WordDocument") << 0 << "MS Word 97";
        QTest::newRow("Word 97 as a workbook") << formatTestCompound("WordDocument") << 1 << QString();
        QTest::newRow("Excel 97") << formatTestCompound("Workbook") << 1 << "MS Excel 97";
        QTest::newRow("PowerPoint 97") << formatTestCompound("PowerPoint Document") << 2 << "MS PowerPoint 97";
        QTest::newRow("compound file of something else") << formatTestCompound("Contents") << 0 << QString();
        // The stream's name tells only that a protected package is inside, not of which kind, so
        // the expected filter follows from the family asked for.
        QTest::newRow("protected workbook") << formatTestCompound("EncryptedPackage") << 1
                                            << "Calc MS Excel 2007 XML";
        QTest::newRow("RTF") << QByteArray("{\\rtf1\\ansi Hello}") << 0 << "Rich Text Format";
        QTest::newRow("RTF as a workbook") << QByteArray("{\\rtf1\\ansi Hello}") << 1 << QString();
        QTest::newRow("flat OpenDocument spreadsheet")
            << formatTestFlat("spreadsheet") << 1 << "OpenDocument Spreadsheet Flat XML";
        QTest::newRow("flat OpenDocument text as slides") << formatTestFlat("text") << 2 << QString();
        QTest::newRow("plain text") << QByteArray("Just a line of text.\n") << 0 << QString();
        QTest::newRow("empty file") << QByteArray() << 0 << QString();
        // The content is a good Word package, so only the family number can cause the refusal.
        QTest::newRow("no such family") << docx << 4 << QString();
    }

    void filterFollowsTheContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, family);
        QFETCH(QString, filter);
        // The name claims a Word package for every row, RTF, slides and plain text included, so a
        // choice made by the suffix would fail.
        const QString path = m_dir.filePath(QStringLiteral("source.docx"));
        QFile file(path);
        // Truncating matters because the rows share the file: the end of a longer content would
        // otherwise remain behind a shorter one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
        // Closing writes out what is still buffered, so importFilter, which opens the path itself,
        // sees the whole content.
        file.close();
        QCOMPARE(OfficeFormat::importFilter(path, family), filter);
    }
};

QUORVALE_TEST(OfficeFormatTest)
#include "OfficeFormatTest.moc"

#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "content/FontLookup.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "name|file" pairs, files relative to dir unless absolute.
QList<InstalledFont> lookupList(const QTemporaryDir& dir, const QStringList& entries)
{
    // The list keeps the order of the entries, and several cases below depend on that order.
    QList<InstalledFont> fonts;
    for (const QString& entry : entries) {
        const QString name = entry.section(QLatin1Char('|'), 0, 0);
        // Everything after the first bar is the file, so only the font's name has to be free of
        // bars.
        const QString file = entry.section(QLatin1Char('|'), 1);
        fonts.append({name, QDir::isAbsolutePath(file) ? file : dir.filePath(file)});
    }
    return fonts;
}

// Makes strings in the form a Windows record of a naming table stores them, high byte first: "A"
// becomes 00 41. Characters beyond 16 bits come out as their two surrogate units.
QByteArray utf16be(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

} // namespace

class FontLookupTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The files stay empty because name matching needs them to exist, not to hold a font. The
        // .otf and .ttc files are made too, so their cases fail on the file's ending and not
        // because the file is absent. "missing.ttf" is left out on purpose.
        for (const char* name :
             {"arialbd.ttf", "arial.ttf", "times.ttf", "cambria.ttf", "LiberationSans-Bold.ttf",
              "DejaVuSans-Oblique.ttf", "user-arialbd.ttf", "segoeui.otf", "cambria.ttc", "UPPER.TTF"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void parseFontStyleReadsBaseFontNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        // The seven characters "ABCDEF+" mark a subset and are dropped, the hyphen starts the
        // style, and what is left is the family "Arial".
        QTest::newRow("subset prefix, BoldMT style") << "ABCDEF+Arial-BoldMT" << "Arial" << true << false;
        QTest::newRow("PS ending and spaced words")
            << "TimesNewRomanPS-ItalicMT" << "Times New Roman" << false << true;
        QTest::newRow("style after a comma") << "Arial,BoldItalic" << "Arial" << true << true;
        QTest::newRow("Bold ending is bold and chopped") << "ArialBold" << "Arial" << true << false;
        // "BoldMT" does not end in "Bold" when the style is tested; chopping "MT" afterwards
        // leaves "Bold" as the family, with the bold flag still off. Swapping the two steps would
        // change this result.
        QTest::newRow("bold is tested before endings are chopped") << "BoldMT" << "Bold" << false << false;
        QTest::newRow("MT ending chopped") << "ArialMT" << "Arial" << false << false;
        // Chopping here would leave no family name at all.
        QTest::newRow("MT alone stays") << "MT" << "MT" << false << false;
        QTest::newRow("oblique is italic") << "Helvetica-Oblique" << "Helvetica" << false << true;
        // Six capitals alone are not a subset prefix; the plus sign has to follow them.
        QTest::newRow("seventh character not a plus") << "ABCDEFGArial" << "ABCDEFGArial" << false << false;
        QTest::newRow("Regular ending chopped") << "CalibriRegular" << "Calibri" << false << false;
        QTest::newRow("empty") << "" << "" << false << false;
    }
    void parseFontStyleReadsBaseFontNames()
    {
        QFETCH(QString, name);
        const FontStyle style = parseFontStyle(name);
        QTEST(style.family, "family");
        QTEST(style.bold, "bold");
        QTEST(style.italic, "italic");
    }

    void standardFontForPicksAStandardFace_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QByteArray>("standard");
        QTest::newRow("Georgia bold") << "Georgia" << true << false << QByteArray("Times-Bold");
        // The standard Courier and Helvetica faces call their slanted style Oblique, while Times
        // calls it Italic, so the ending depends on the family chosen first.
        QTest::newRow("Consolas italic") << "Consolas" << false << true << QByteArray("Courier-Oblique");
        QTest::newRow("Verdana") << "Verdana" << false << false << QByteArray("Helvetica");
        QTest::newRow("Courier New bold") << "Courier New" << true << false << QByteArray("Courier-Bold");
        // The name contains both "Sans" and "Serif", and the serif wins, so the result is Times
        // and not Helvetica.
        QTest::newRow("Microsoft Sans Serif names serif")
            << "Microsoft Sans Serif" << false << false << QByteArray("Times-Roman");
        QTest::newRow("Book Antiqua") << "Book Antiqua" << false << false << QByteArray("Times-Roman");
        QTest::newRow("Times bold italic")
            << "Times New Roman" << true << true << QByteArray("Times-BoldItalic");
        QTest::newRow("Arial bold italic") << "Arial" << true << true << QByteArray("Helvetica-BoldOblique");
        // A fixed width counts for more than serifs, because text set for it would lose its
        // columns in a proportional font.
        QTest::newRow("mono wins over serif")
            << "DejaVu Serif Mono" << false << false << QByteArray("Courier");
    }
    void standardFontForPicksAStandardFace()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QTEST(standardFontFor(FontStyle{family, bold, italic}), "standard");
    }

    void findFontInMatchesListedNames_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QStringList>("list");
        // An empty file name means that nothing may be found; the display name is then empty as
        // well.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("Helvetica bold is looked up as Arial Bold")
            << "Helvetica" << true << false
            << QStringList{"Arial (TrueType)|arial.ttf", "Arial Bold (TrueType)|arialbd.ttf"} << "arialbd.ttf"
            << "Arial Bold";
        QTest::newRow("case and spaces are ignored")
            << "arial mt" << true << false << QStringList{"ARIALBOLD (OpenType)|arialbd.ttf"} << "arialbd.ttf"
            << "ARIALBOLD";
        QTest::newRow("Times is Times New Roman")
            << "Times" << false << false << QStringList{"Times New Roman (TrueType)|times.ttf"} << "times.ttf"
            << "Times New Roman";
        QTest::newRow("a plain face may be named Regular")
            << "Cambria" << false << false << QStringList{"Cambria Regular (TrueType)|cambria.ttf"}
            << "cambria.ttf" << "Cambria Regular";
        // Falling back to the regular face would lose the bold without telling the caller, so the
        // result is nothing at all.
        QTest::newRow("a bold face is not found as Regular")
            << "Cambria" << true << false << QStringList{"Cambria Regular (TrueType)|cambria.ttf"} << ""
            << "";
        // The second entry calls itself TrueType but points to a collection, so the file's ending
        // has to be tested and not just the label in the name.
        QTest::newRow("OpenType and collection files are never returned")
            << "Segoe UI" << false << false
            << QStringList{"Segoe UI (OpenType)|segoeui.otf", "Segoe UI (TrueType)|cambria.ttc"} << "" << "";
        // Two entries have the same name. The search goes on after the missing file and does not
        // give up at the first match.
        QTest::newRow("a listed file that does not exist is passed over")
            << "Arial" << true << false
            << QStringList{"Arial Bold (TrueType)|missing.ttf", "Arial Bold (TrueType)|arialbd.ttf"}
            << "arialbd.ttf" << "Arial Bold";
        // The expected path keeps the capitals of the list entry, which matters where file names
        // are case-sensitive.
        QTest::newRow("the suffix is tested ignoring case")
            << "Upper" << false << false << QStringList{"Upper (TrueType)|UPPER.TTF"} << "UPPER.TTF"
            << "Upper";
        // Both files exist and both names match, so the order of the list decides.
        QTest::newRow("the machine's font comes before the user's")
            << "Arial" << true << false
            << QStringList{"Arial Bold (TrueType)|arialbd.ttf", "Arial Bold (TrueType)|user-arialbd.ttf"}
            << "arialbd.ttf" << "Arial Bold";
        QTest::newRow("a Windows family not installed is found as its stand-in")
            << "Arial" << true << false
            << QStringList{"Liberation Sans Bold (TrueType)|LiberationSans-Bold.ttf"}
            << "LiberationSans-Bold.ttf" << "Liberation Sans Bold";
        QTest::newRow("the installed Windows family wins over its stand-in")
            << "Arial" << true << false
            << QStringList{"Liberation Sans Bold (TrueType)|LiberationSans-Bold.ttf",
                           "Arial Bold (TrueType)|arialbd.ttf"}
            << "arialbd.ttf" << "Arial Bold";
        QTest::newRow("a stand-in's slanted face may be oblique")
            << "Segoe UI" << false << true
            << QStringList{"DejaVu Sans Oblique (TrueType)|DejaVuSans-Oblique.ttf"}
            << "DejaVuSans-Oblique.ttf" << "DejaVu Sans Oblique";
        QTest::newRow("a family without stand-in is not found elsewhere")
            << "Futura" << false << false << QStringList{"Liberation Sans (TrueType)|arial.ttf"} << "" << "";
    }
    void findFontInMatchesListedNames()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QStringList, list);
        QFETCH(QString, file);
        QFETCH(QString, displayName);
        // A mark that shows whether the name was written: a failed search has to leave it as it
        // was.
        QString name = QStringLiteral("unchanged");
        const QString path = findFontIn(lookupList(m_dir, list), FontStyle{family, bold, italic}, &name);
        QCOMPARE(path, file.isEmpty() ? QString() : m_dir.filePath(file));
        QCOMPARE(name, displayName.isEmpty() ? QStringLiteral("unchanged") : displayName);
    }

    void relativeFileNamesLieInTheFontsFolder()
    {
        const QString inFolder = QStringLiteral("truetype/liberation2/LiberationSans-Regular.ttf");
        // The test needs a real file in the system's folder, as m_dir plays no part in resolving a
        // relative name. Without the package there is nothing to find, so it is skipped.
        if (!QFile::exists(QDir(InstalledFonts::fontsFolder()).filePath(inFolder))) {
            QSKIP("fonts-liberation2 is not installed (scripts/setup.sh installs it)");
        }
        QString name;
        // The entry is written by hand with a relative file, the form that has to be completed
        // with the fonts folder. Bold and italic are left at false.
        const QString path = findFontIn({{QStringLiteral("Arial (TrueType)"), inFolder}},
                                        FontStyle{QStringLiteral("Arial")}, &name);
        QCOMPARE(path, QDir(InstalledFonts::fontsFolder()).filePath(inFolder));
    }

    void installedFontsStandInForWindowsFamilies_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("Helvetica bold") << "Helvetica" << true << "Liberation Sans Bold";
        QTest::newRow("Times New Roman") << "Times New Roman" << false << "Liberation Serif";
        QTest::newRow("Courier") << "Courier" << false << "Liberation Mono";
        QTest::newRow("Calibri") << "Calibri" << false << "Carlito";
        QTest::newRow("Cambria bold") << "Cambria" << true << "Caladea Bold";
        QTest::newRow("Segoe UI") << "Segoe UI" << false << "DejaVu Sans";
        QTest::newRow("Georgia") << "Georgia" << false << "DejaVu Serif";
        QTest::newRow("Consolas") << "Consolas" << false << "DejaVu Sans Mono";
    }
    void installedFontsStandInForWindowsFamilies()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(QString, displayName);
        QString name;
        const QString path = findInstalledFont(FontStyle{family, bold, false}, &name);
        // A missing font fails the test and does not skip it, since these fonts are part of the
        // setup.
        QVERIFY2(!path.isEmpty(), "the setup installs the stand-in fonts");
        QCOMPARE(name, displayName);
        QVERIFY(path.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive));
    }

    void installedFamilyForMapsWindowsFamilies_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("installed");
        QTest::newRow("Arial") << "Arial" << "Liberation Sans";
        // The spaces around the name and its capitals are ignored, so " CALIBRI " is the same
        // family as "Calibri".
        QTest::newRow("case and outer spaces ignored") << " CALIBRI " << "Carlito";
        QTest::newRow("Tahoma") << "Tahoma" << "DejaVu Sans";
        QTest::newRow("Verdana") << "Verdana" << "DejaVu Sans";
        QTest::newRow("handwriting") << "Segoe Script" << "Z003";
        QTest::newRow("brush handwriting") << "brush script mt" << "TeX Gyre Chorus";
        QTest::newRow("no stand-in") << "Futura" << "";
    }
    void installedFamilyForMapsWindowsFamilies()
    {
        QFETCH(QString, family);
        QTEST(installedFamilyFor(family), "installed");
    }

    // Once the substitutes are in, a window that asks for a Windows family
    // gets the stand-in the documents get, not whatever the font
    // configuration would pick (a proportional face for Consolas, a plain
    // one for Segoe Script).
    void windowsFamiliesDrawInTheirStandIns_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("standIn");
        QTest::newRow("handwriting") << "Segoe Script" << "Z003";
        QTest::newRow("brush handwriting") << "Brush Script MT" << "TeX Gyre Chorus";
        QTest::newRow("fixed width") << "Consolas" << "DejaVu Sans Mono";
        QTest::newRow("the window's own") << "Segoe UI" << "DejaVu Sans";
        QTest::newRow("an installed family is itself") << "DejaVu Serif" << "DejaVu Serif";
        QTest::newRow("no stand-in") << "Futura Condensed" << "Futura Condensed";
    }
    void windowsFamiliesDrawInTheirStandIns()
    {
        QFETCH(QString, family);
        QFETCH(QString, standIn);
        if (QFontDatabase::hasFamily(family) && family != standIn) {
            QSKIP("the Windows family itself is installed here");
        }
        // This has to come before a font is asked for. It runs again for each row, so repeated
        // calls must give the same result.
        installFontSubstitutes();
        QCOMPARE(familyInUse(family), standIn);
        if (QFontDatabase::hasFamily(standIn)) {
            // Several foundries of a family are told apart as "Z003 [urw]".
            QCOMPARE(QFontInfo(QFont(family)).family().section(QStringLiteral(" ["), 0, 0), standIn);
        }
    }

    void fontFileFactsFromTables_data()
    {
        using ContentFixtures::fontFile;
        using ContentFixtures::nameTable;
        using ContentFixtures::os2Table;
        QTest::addColumn<QByteArray>("file");
        // The rows fix the meaning of the codes: 0 for no limit on embedding, 1 for restricted, 2
        // for preview and print, 3 for bitmaps only.
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("postScript");
        QTest::newRow("editable embedding") << fontFile({{"OS/2", os2Table(0x0008)}}) << 0 << "";
        QTest::newRow("preview and print") << fontFile({{"OS/2", os2Table(0x0004)}}) << 2 << "";
        // 0x0204 is the bitmap bit 0x0200 together with the preview bit 0x0004. When several bits
        // are set, the order of the tests decides which code comes out.
        QTest::newRow("bitmap only wins over preview") << fontFile({{"OS/2", os2Table(0x0204)}}) << 3 << "";
        QTest::newRow("restricted") << fontFile({{"OS/2", os2Table(0x0002)}}) << 1 << "";
        QTest::newRow("restricted wins over bitmap only")
            << fontFile({{"OS/2", os2Table(0x0202)}}) << 1 << "";
        // 0x000C is 0x0004 plus 0x0008. The editable bit grants more than preview does, so the
        // wider permission counts.
        QTest::newRow("preview with editable bit is not preview only")
            << fontFile({{"OS/2", os2Table(0x000C)}}) << 0 << "";
        QTest::newRow("no OS/2 table") << fontFile({{"head", QByteArray(54, '\0')}}) << 0 << "";
        // The permission is the two bytes at offset 8, so ten bytes are needed. All nine bytes
        // here are 02, which makes a reader that takes whatever is there return something other
        // than 0.
        QTest::newRow("OS/2 table shorter than ten bytes")
            << fontFile({{"OS/2", QByteArray(9, '\x02')}}) << 0 << "";
        // Each record is a platform number and its text: 1 is Macintosh with single bytes, 3 is
        // Windows with UTF-16. The Windows record comes second, so the choice cannot rest on the
        // order.
        QTest::newRow("Windows name wins over an earlier Macintosh one")
            << fontFile({{"name", nameTable({{1, "MacName"}, {3, utf16be("WinName-Bold")}})}}) << 0
            << "WinName-Bold";
        // Platform 0 lies between the two Macintosh records and is not used; of those two the
        // later one counts.
        QTest::newRow("the last Macintosh name without a Windows one")
            << fontFile({{"name", nameTable({{1, "First"}, {0, "Unicode"}, {1, "Second"}})}}) << 0
            << "Second";
        // The string is 00 41 00 42 78, five bytes. Two whole units give "AB", and the single byte
        // left over is dropped.
        QTest::newRow("odd length reads whole units only")
            << fontFile({{"name", nameTable({{3, utf16be("AB") + "x"}})}}) << 0 << "AB";
    }
    void fontFileFactsFromTables()
    {
        QFETCH(QByteArray, file);
        QTEST(embeddingPermission(file), "permission");
        QTEST(postScriptName(file), "postScript");
    }

    void fontTableReadsOnlyWithinTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("table");
        // The layout is a 12-byte header, two 16-byte directory records and then the data, so the
        // directory ends at byte 44. The offsets in the cases below are built from these numbers.
        const QByteArray good = ContentFixtures::fontFile({{"head", "HEAD"}, {"OS/2", "0123456789"}});
        QTest::newRow("second table") << good << QByteArray("0123456789");
        QByteArray countTooLarge = good;
        // Bytes 4 and 5 hold the number of tables, high byte first, so this changes 2 into 0x7F02.
        countTooLarge[4] = '\x7F'; // 32,000 tables listed, two there: the search ends at the file's end
        QTest::newRow("many tables listed, the file cut after the directory")
            << countTooLarge.left(44) << QByteArray();
        QByteArray pastEnd = good;
        // A record holds tag, checksum, offset and length, four bytes each. Index 12 + 16 + 15 is
        // thus the last byte of the second record's length.
        pastEnd[12 + 16 + 15] = '\x0B'; // OS/2 length 11: one byte beyond the end
        QTest::newRow("table ends one byte beyond the file") << pastEnd << QByteArray();
        QByteArray wraps = good;
        // Overwrites the offset and length of the second record. Added in 32 bits, FFFFFFF0 and 20
        // give 10 in hexadecimal, which looks like a place inside the file, so the bounds test
        // must not let the sum wrap.
        wraps.replace(12 + 16 + 8, 8,
                      QByteArray::fromHex("FFFFFFF0"
                                          "00000020"));
        QTest::newRow("offset plus length wraps in 32 bits") << wraps << QByteArray();
        // One byte less than the header needs.
        QTest::newRow("eleven bytes") << good.left(11) << QByteArray();
        // The cut falls in the middle of the second record's offset field.
        QTest::newRow("record cut short") << good.left(12 + 16 + 10) << QByteArray();
    }
    void fontTableReadsOnlyWithinTheFile()
    {
        QFETCH(QByteArray, file);
        QTEST(fontTable(file, "OS/2"), "table");
    }

    void namingTablesAreReadOnlyWithinThemselves_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("postScript");
        // A naming table has a 6-byte header with the record count at byte 2 and the string offset
        // at byte 4, followed by records of 12 bytes. The cases below change single bytes at these
        // places.
        const QByteArray fine = ContentFixtures::nameTable({{3, utf16be("Fine")}});
        QByteArray countBeyond = fine;
        // Only the count is wrong and the one real record is whole, so its name is still expected.
        countBeyond[3] = '\x50'; // 80 records listed, one there
        QTest::newRow("record count beyond the table reads the records there") << countBeyond << "Fine";
        // Half of the only record is missing, so it has to be ignored even though the header
        // counts it.
        QTest::newRow("record cut short") << fine.left(6 + 6) << "";
        QByteArray stringBeyond = fine;
        stringBeyond[4] = '\x7F'; // string storage far beyond the table
        QTest::newRow("string offset beyond the table") << stringBeyond << "";
        QByteArray lengthBeyond = fine;
        // "Fine" takes 8 bytes. Setting the high byte of its length to 0x10 makes that 0x1008,
        // which is 4,104.
        lengthBeyond[6 + 8] = '\x10'; // 4,104 bytes long
        QTest::newRow("string length beyond the table") << lengthBeyond << "";
        // The length is given because the text starts with zero bytes, which would otherwise end
        // it at once.
        QTest::newRow("three bytes") << QByteArray("\0\0\x01", 3) << "";
        QTest::newRow("empty table") << QByteArray() << "";
    }
    void namingTablesAreReadOnlyWithinThemselves()
    {
        QFETCH(QByteArray, name);
        QTEST(postScriptName(ContentFixtures::fontFile({{"name", name}})), "postScript");
    }

    void realFontFileFacts()
    {
        QString name;
        // Asks for Arial in bold, so one call covers the whole path from a Windows family to a
        // real file, which is then read with the same functions as the made-up ones.
        const QString path = findInstalledFont(FontStyle{QStringLiteral("Arial"), true, false}, &name);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), "the setup installs Liberation Sans");
        const QByteArray bytes = file.readAll();
        QCOMPARE(postScriptName(bytes), QStringLiteral("LiberationSans-Bold"));
        QCOMPARE(embeddingPermission(bytes), 0);
        // Outlines fill the "glyf" table of a TrueType font, so more than 1,000 bytes shows that
        // the directory of a real file was read properly.
        QVERIFY(fontTable(bytes, "glyf").size() > 1000);
    }
};

// Registers the class with the test program, which is how its slots get run.
QUORVALE_TEST(FontLookupTest)
#include "FontLookupTest.moc"

/*
 * Builds pages of positioned words, has XlsxWriter turn them into a workbook and compares the XML
 * inside the package with the expected text. write() stores the finished package in m_package, and
 * part() and sheet() read from the one written last, so a test has to write before it looks at a
 * part. Static functions of the writer are tested directly with tables of values. The last test
 * goes the whole way, from a PDF through OfficeJob to a CSV file made by LibreOffice.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OfficeFixtures.h"
#include "OfficeJob.h"
#include "OfficePackageReader.h"
#include "TestPdf.h"
#include "XlsxWriter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace OfficeExport;
using OfficePackageReader::Entry;

namespace {

// A page of ordinary lines, 20 points apart.
Page xlsxTestLines(int number, const QStringList& lines)
{
    Page page;
    page.number = number;
    page.size = QSizeF(612, 792);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        page.words.append({lines.at(i), QRectF(72, 72 + 20 * i, 6.0 * lines.at(i).size(), 10)});
    }
    return page;
}

// With 0 rows this gives a page that has a number and a size but no words, which the tests use for
// a page without content.
Page xlsxTestRows(int number, int rows)
{
    QStringList lines;
    for (int i = 0; i < rows; ++i) {
        lines.append(QStringLiteral("Line%1").arg(i + 1));
    }
    return xlsxTestLines(number, lines);
}

// The row numbers of a worksheet, in order.
QList<int> xlsxTestRowNumbers(const QString& sheet)
{
    // Matches only a row element whose sole attribute is its number. A row written with more
    // attributes would be missing from the list.
    static const QRegularExpression row(QStringLiteral("<row r=\"(\\d+)\">"));
    QList<int> numbers;
    for (const QRegularExpressionMatch& match : row.globalMatch(sheet)) {
        numbers.append(match.captured(1).toInt());
    }
    return numbers;
}

} // namespace

class XlsxWriterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds the package of the latest write(), so writing again within a test replaces the parts
    // seen before.
    OfficeFixtures::WrittenPackage m_package;

    // Opens, fills and finishes a package in one step. Tests that need to stop in between call the
    // writer themselves.
    bool write(XlsxWriter& writer, const QList<Page>& pages)
    {
        return m_package.write(writer, pages, "xlsx");
    }
    QString part(const QString& name) const { return m_package.part(name); }
    // Sheets are numbered from 1 by their position in the workbook, whatever the page number is.
    QString sheet(int n) const { return part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(n)); }

private slots:
    // Columns count from 0 and rows from 1. One letter covers columns 0 to 25 and two letters the
    // next 26 x 26 = 676, that is 26 to 701, so 702 is the first with three. There is no letter
    // for zero, so Z is followed by AA and not by BA.
    void cellReference_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("reference");
        QTest::newRow("first column") << 0 << 1 << "A1";
        QTest::newRow("second column") << 1 << 7 << "B7";
        QTest::newRow("last single letter") << 25 << 3 << "Z3";
        QTest::newRow("first two letters") << 26 << 12 << "AA12";
        QTest::newRow("last two letters") << 701 << 1 << "ZZ1";
        QTest::newRow("first three letters") << 702 << 1048576 << "AAA1048576";
    }
    void cellReference()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QTEST(XlsxWriter::cellReference(column, row), "reference");
    }

    // The expected values fit points / 5.6 + 2, rounded to one decimal and kept between 6.0 and
    // 80.0. 100 points give 17.857 + 2 = 19.9, and 436.8 points give exactly 78 + 2 = 80. For 0
    // points the sum is 2, so the lower limit applies.
    void columnWidth_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<QString>("width");
        QTest::newRow("the narrowest column found") << 40.0 << "9.1";
        QTest::newRow("in between") << 100.0 << "19.9";
        QTest::newRow("exactly the widest") << 436.8 << "80.0";
        QTest::newRow("wider than the widest") << 2000.0 << "80.0";
        QTest::newRow("narrower than the narrowest") << 0.0 << "6.0";
    }
    void columnWidth()
    {
        QFETCH(double, points);
        QTEST(XlsxWriter::columnWidth(points), "width");
    }

    void everyPageHasASheetOfItsOwn()
    {
        Page second = xlsxTestRows(2, 2);
        // A table on page 5: columns 0 and 1.
        Page fifth;
        fifth.number = 5;
        // Two columns at x = 72 and x = 300, in three rows 20 points apart. The second column
        // mixes a heading, an amount and a code that only looks like a number.
        fifth.words = {{"Name", QRectF(72, 72, 30, 10)},  {"Price", QRectF(300, 72, 30, 10)},
                       {"Tea", QRectF(72, 92, 20, 10)},   {"(1,200)", QRectF(300, 92, 40, 10)},
                       {"Code", QRectF(72, 112, 30, 10)}, {"007", QRectF(300, 112, 20, 10)}};
        XlsxWriter writer(false);
        QVERIFY(write(writer, {second, fifth}));
        QCOMPARE(writer.pages, 2);
        // Two cells from page 2 and six from page 5. Only "(1,200)" counts as a number; "007" is
        // text.
        QCOMPARE(writer.cells, 8);
        QCOMPARE(writer.numbers, 1);
        // The names carry the page numbers of the document, while the files, sheetId and rId count
        // the sheets from 1. Page 5 is therefore sheet2.xml.
        QCOMPARE(writer.sheetNames, QStringList({"Page 2", "Page 5"}));
        QCOMPARE(xlsxTestRowNumbers(sheet(1)), QList<int>({1, 2}));
        QCOMPARE(xlsxTestRowNumbers(sheet(2)), QList<int>({1, 2, 3}));
        // Each sheet's widths come from its own page.
        QVERIFY(sheet(1).contains("<cols><col min=\"1\" max=\"1\" width=\"9.1\" customWidth=\"1\"/></cols>"));
        QCOMPARE(sheet(2).count("<col "), 2);
        // Parentheses mean a negative amount and the comma only groups digits, so "(1,200)" is
        // stored as -1200. A number has no t attribute, while text is written inline.
        QVERIFY2(
            sheet(2).contains("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Tea</t>"
                              "</is></c><c r=\"B2\"><v>-1200</v></c></row>"),
            qPrintable(sheet(2)));
        // As a number this would become 7 and lose its zeros, so it has to stay text.
        QVERIFY(
            sheet(2).contains("<c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">007</t></is></c>"));
        QVERIFY(part("xl/workbook.xml")
                    .endsWith(
                        "<sheets><sheet name=\"Page 2\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Page 5\" "
                        "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"));
        // Ends with the quotation mark that closes the Type attribute, so the pieces joined to it
        // below begin with a space.
        const QString worksheet =
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\"";
        QVERIFY(part("xl/_rels/workbook.xml.rels")
                    .endsWith(
                        "<Relationship Id=\"rId1\" Type=\"" + worksheet +
                        " Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + worksheet +
                        " Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rIdStyles\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                        "Target=\"styles.xml\"/></Relationships>"));
    }

    // Each page after written rows skips one row, even if the page itself has none. With 4, 0 and
    // 3 rows the first page fills 1 to 4, row 5 stays empty for the second page and row 6 for the
    // third, whose rows are 7 to 9. As long as nothing has been written there is nothing to
    // separate, so 0 and 2 rows start at row 1.
    void oneSheetLeavesAnEmptyRowBeforeEveryLaterPage_data()
    {
        QTest::addColumn<QList<int>>("rowsPerPage");
        QTest::addColumn<QList<int>>("rowNumbers");
        QTest::newRow("4, 0 and 3 rows") << QList<int>{4, 0, 3} << QList<int>{1, 2, 3, 4, 7, 8, 9};
        QTest::newRow("a first page without rows") << QList<int>{0, 2} << QList<int>{1, 2};
        QTest::newRow("one page") << QList<int>{2} << QList<int>{1, 2};
        QTest::newRow("no pages") << QList<int>{} << QList<int>{};
    }
    void oneSheetLeavesAnEmptyRowBeforeEveryLaterPage()
    {
        QFETCH(QList<int>, rowsPerPage);
        QList<Page> pages;
        for (qsizetype i = 0; i < rowsPerPage.size(); ++i) {
            pages.append(xlsxTestRows(int(i) + 1, rowsPerPage.at(i)));
        }
        XlsxWriter writer(true);
        QVERIFY(write(writer, pages));
        QCOMPARE(writer.sheetNames, QStringList{"Pages"});
        QTEST(xlsxTestRowNumbers(sheet(1)), "rowNumbers");
        QVERIFY(part("xl/workbook.xml")
                    .contains("<sheets><sheet name=\"Pages\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"));
        // Pages without rows are counted as well, and a document without pages counts 0 although
        // it still gets its one sheet.
        QCOMPARE(writer.pages, int(rowsPerPage.size()));
    }

    // A workbook must contain at least one sheet, so an export without pages still produces a
    // valid file with an empty one.
    void noPagesGiveOneEmptySheet()
    {
        XlsxWriter writer(false);
        QVERIFY(write(writer, {}));
        QCOMPARE(writer.sheetNames, QStringList{"Page 1"});
        QVERIFY(sheet(1).endsWith(
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData></sheetData></worksheet>"));
        // None of the three counters can be negative, so their sum is 0 only if each of them is.
        QCOMPARE(writer.pages + writer.cells + writer.numbers, 0);
    }

    void sheetNamesAreCutTo31Characters()
    {
        XlsxWriter writer(false);
        const QString path = m_dir.filePath(QStringLiteral("names.xlsx"));
        // The FileForWriting object is a temporary that is gone after this statement, so the
        // writer can't rely on it for the sheet and the ending written below.
        QVERIFY(writer.open(OfficeFixtures::FileForWriting(path).fd(), path, QStringLiteral("Names")));
        QVERIFY(writer.writeSheet(QStringLiteral("A name of more than thirty-one characters & more")));
        QVERIFY(writer.finish());
        // The cut falls right after the space that follows "thirty-one", which is character 31,
        // and that space is kept. The ampersand comes later in the name and so doesn't reach the
        // XML.
        QCOMPARE(writer.sheetNames, QStringList{"A name of more than thirty-one "});
        QVERIFY(OfficePackageReader::part(OfficePackageReader::read(path), "xl/workbook.xml")
                    .contains("<sheet name=\"A name of more than thirty-one \" sheetId=\"1\""));
    }

    // XML readers may drop spaces at the ends of a cell's text unless xml:space says to preserve
    // them. The characters &, < and > would break the markup if they were written as they are.
    void textCellsKeepTheirSpacesAndAreEscaped()
    {
        Page page = xlsxTestLines(1, {" <a> & \"b\" "});
        XlsxWriter writer(false);
        QVERIFY(write(writer, {page}));
        QVERIFY2(sheet(1).contains("<t xml:space=\"preserve\"> &lt;a&gt; &amp; &quot;b&quot; </t>"),
                 qPrintable(sheet(1)));
    }

    void thePackageHoldsItsPartsInOrder()
    {
        XlsxWriter writer(false);
        QVERIFY(write(writer, {xlsxTestRows(1, 1), xlsxTestRows(2, 1)}));
        // The sheets come first, in page order, followed by the parts that refer to them by name.
        // This is the order of the entries in the ZIP file, so moving a part when writing changes
        // this list.
        QCOMPARE(OfficePackageReader::names(m_package.entries),
                 QStringList({"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "[Content_Types].xml",
                              "_rels/.rels", "docProps/core.xml", "docProps/app.xml", "xl/workbook.xml",
                              "xl/styles.xml", "xl/_rels/workbook.xml.rels"}));
        for (const Entry& entry : m_package.entries) {
            // Method 8 is deflate in the ZIP format, so no part is stored uncompressed.
            QCOMPARE(entry.method, 8);
            QVERIFY(
                entry.data.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"));
            QVERIFY2(OfficePackageReader::xmlError(entry.data).isEmpty(), qPrintable(entry.name));
        }
        // Ends with the closing of the element, so the two sheet entries below can be joined
        // without anything between them.
        const QString sheetType =
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        QVERIFY(part("[Content_Types].xml")
                    .endsWith("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
                              "PartName=\"/xl/styles.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/><Override "
                              "PartName=\"/xl/worksheets/sheet1.xml\" " +
                              sheetType + "<Override PartName=\"/xl/worksheets/sheet2.xml\" " + sheetType +
                              "</Types>"));
        QVERIFY(part("_rels/.rels").contains("relationships/officeDocument\" Target=\"xl/workbook.xml\""));
        QVERIFY(
            part("xl/styles.xml")
                .endsWith("<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                          "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
                          "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border>"
                          "<left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
                          "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                          "</cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                          "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
                          "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"));
    }

    // Values are written in the short form that C knows as %g: trailing zeros go, and very small
    // numbers get an exponent. Fifteen digits must survive in full, without rounding or an
    // exponent. "(0)" would be -0 if the sign were simply applied, so plain 0 is expected.
    void numbersInTheGeneralFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::newRow("decimal") << "1,234.50" << "1234.5";
        QTest::newRow("fifteen digits") << "123456789012345" << "123456789012345";
        QTest::newRow("a small fraction") << "0.00001234" << "1.234e-05";
        QTest::newRow("a negative zero") << "(0)" << "0";
    }
    void numbersInTheGeneralFormat()
    {
        QFETCH(QString, text);
        XlsxWriter writer(false);
        QVERIFY(write(writer, {xlsxTestLines(1, {text})}));
        QFETCH(QString, value);
        QVERIFY2(sheet(1).contains("<c r=\"A1\"><v>" + value + "</v></c>"), qPrintable(sheet(1)));
    }

    void aFailedSheetEntryFailsThePage()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QSKIP("this system has no /dev/full");
        }
        XlsxWriter writer(false);
        // The device can be opened like a file, but each write to it fails with "No space left on
        // device", which gives a full disk without filling one.
        QVERIFY(writer.open(OfficeFixtures::FileForWriting(QStringLiteral("/dev/full")).fd(), QStringLiteral("/dev/full"), QStringLiteral("Full")));
        QStringList lines;
        for (int i = 0; i < 3000; ++i) {
            lines.append(QStringLiteral("Line%1").arg(i));
        }
        // The failure has to show when the page is added, not only when the package is finished,
        // so that an export can stop early. The message names the part being written and the
        // reason given by the system.
        QVERIFY(!writer.addPage(xlsxTestLines(1, lines)));
        QCOMPARE(writer.zip.error, QStringLiteral("Writing xl/worksheets/sheet1.xml into the file failed (No space left on device)."));
    }

    void libreOfficeReadsAPriceTable()
    {
        if (!OfficePackageReader::hasLibreOffice()) {
            QSKIP("LibreOffice or pdftotext is not installed (scripts/setup.sh installs both)");
        }
        TestPdf::Page page;
        // PDF coordinates count upwards from the bottom of the page, so 720 is the top line and
        // 650 the last. The texts at x = 300 form the second column, and the heading stands alone
        // in the first.
        page.content = OfficeFixtures::text(72, 720, "Price list") + OfficeFixtures::text(72, 690, "Widget") +
                       OfficeFixtures::text(300, 690, "1,234.50") + OfficeFixtures::text(72, 670, "Refund") +
                       OfficeFixtures::text(300, 670, "(12)") + OfficeFixtures::text(72, 650, "Code") +
                       OfficeFixtures::text(300, 650, "007");
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::build({page}));
        QVERIFY(docId);

        OfficeJob job;
        job.engine = &engine;
        job.docId = docId;
        job.pages = {0};
        job.pageSizes = engine.info(docId).pageSizes;
        job.options.kind = 1;
        job.path = m_dir.filePath(QStringLiteral("prices.xlsx"));
        job.title = QStringLiteral("Prices");
        OfficeJob::Summary summary;
        // Connected before run(), because the summary is read as soon as run() returns and a
        // signal sent earlier would be lost.
        connect(&job, &OfficeJob::finished, this, [&summary](const OfficeJob::Summary& s) { summary = s; });
        job.run();
        QVERIFY2(summary.ok, qPrintable(summary.error));
        // The heading and three rows of two make seven cells. 1,234.50 and (12) are numbers, while
        // 007 is text.
        QCOMPARE(summary.cells, 7);
        QCOMPARE(summary.numbers, 2);

        QByteArray output;
        const QString converted =
            OfficePackageReader::convertWithLibreOffice(job.path, "csv", m_dir.path(), &output);
        QVERIFY2(!converted.isEmpty(), output.constData());
        // A file may exist although the conversion reported trouble, so the printed output is
        // checked as well.
        QVERIFY2(!output.contains("Error"), output.constData());
        QFile csv(converted);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(csv.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
        // The heading line ends with a comma because the sheet has two columns and the second cell
        // is empty there. The values show how a spreadsheet program understood the file: -12 for
        // "(12)", and 007 with its zeros.
        QCOMPARE(lines, QStringList({"Price list,", "Widget,1234.5", "Refund,-12", "Code,007"}));
    }
};

QUORVALE_TEST(XlsxWriterTest)
#include "XlsxWriterTest.moc"

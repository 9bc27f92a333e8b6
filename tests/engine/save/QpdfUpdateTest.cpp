/*
 * Checks how a changed PDF is saved as an incremental update, from the low-level pieces (finding
 * the last cross-reference section, writing a new one, reserving object numbers) up to whole
 * updates. Two routes are covered: one compares an original with a saved copy and keeps what
 * differs, the other takes a list of edited objects from an open document. Most of the larger
 * tests build a fixture, change it, and then open the result again with qpdf, where a warning
 * counts as a failure. Fixtures come in two kinds, ending in a classic table or in a
 * cross-reference stream, because an update has to continue the kind it finds.
 */
#include "TestRegistry.h"

#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsAppended.h"
#include "save/QpdfToolsUpdate.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

// The numbers of a one-page fixture's page and its content stream.
struct UpdatePage
{
    int page = 0;
    int contents = 0;
    QByteArray pageText; // the page dictionary as qpdf writes it
};

// The document is opened in a local QPDF that ends with the call, so the result carries plain
// numbers and text instead of handles. The page must have a single indirect /Contents; for a
// direct value such as an array the number would be 0.
UpdatePage updatePageOf(const QByteArray& pdf)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
    // unparseResolved gives the dictionary itself, where unparse would give just the reference, as
    // in "3 0 R". Tests edit this text and write it back as a new body for the page.
    return {page.getObjectID(), page.getKey("/Contents").getObjectID(),
            QByteArray::fromStdString(page.unparseResolved())};
}

// The number after the trailer key in the last trailer or cross-reference
// stream dictionary of pdf.
qint64 updateTrailerNumber(const QByteArray& pdf, const QByteArray& key)
{
    // The pattern asks for exactly one blank between key and digits. Latin-1 maps each byte to one
    // character, so binary stream data in the file can't upset the conversion.
    const QRegularExpression number(QRegularExpression::escape(QString::fromLatin1(key)) + QStringLiteral(" (\\d+)"));
    QRegularExpressionMatch last;
    // An update's trailer lies behind those of the file it extends, so the last match belongs to
    // the newest section.
    for (const QRegularExpressionMatch& match : number.globalMatch(QString::fromLatin1(pdf))) {
        last = match;
    }
    // -1 can't be mistaken for a value found, since the pattern takes digits without a sign.
    return last.hasMatch() ? last.captured(1).toLongLong() : -1;
}


// The text is parsed within an empty document because a reference such as "1 0 R" needs an owner
// to resolve against.
QByteArray updateFingerprint(const QByteArray& text)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    return QpdfTools::objectFingerprint(QPDFObjectHandle::parse(&qpdf, text.toStdString()), 0);
}


// An object's text as another writer would give it: a dictionary's entries
// (a stream's too) in reverse order without blanks beside delimiters, numbers
// as reals where they are whole, strings in hex; a stream's stored bytes
// follow as they are.
QByteArray updateRewritten(QPDFObjectHandle object)
{
    // The object has to be a dictionary or a stream, as its keys are read without a check.
    QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
    const std::set<std::string> sorted = dictionary.getKeys();
    // The set is already in ascending order, so walking it backwards gives an order that differs
    // from the sorted one as soon as there are two keys.
    const std::vector<std::string> keys(sorted.rbegin(), sorted.rend());
    QByteArray text("<<");
    for (const std::string& key : keys) {
        QPDFObjectHandle value = dictionary.getKey(key);
        // The test for a reference comes first: isInteger and isString look through references, so
        // a referenced number would otherwise be copied in place of its reference. Generation 0 is
        // assumed for each reference.
        QByteArray item = value.isIndirect() ? QByteArray::number(value.getObjectID()) + " 0 R"
                          : value.isInteger() ? QByteArray::number(value.getIntValue()) + ".0"
                          : value.isString() ? '<' + QByteArray::fromStdString(value.getStringValue()).toHex() + '>'
                                             : QByteArray::fromStdString(value.unparse());
        text += QByteArray::fromStdString(key) + ' ' + item;
    }
    text += ">>";
    if (object.isStream()) {
        // The loop has turned the length into a real as well, "/Length 44.0" for instance. It is
        // put back to "/Length 44", since a stream's length has to be an integer for a reader to
        // find its end.
        text.replace("/Length " + QByteArray::number(dictionary.getKey("/Length").getIntValue()) + ".0",
                     "/Length " + QByteArray::number(dictionary.getKey("/Length").getIntValue()));
        const std::shared_ptr<Buffer> raw = object.getRawStreamData();
        // The raw bytes are still in their stored encoding, which fits the /Filter entry copied
        // with the dictionary. Decoded bytes would contradict it.
        text += "stream\r\n" + QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize())) +
                "\r\nendstream";
    }
    return text;
}

// The update a save would make, looked for twice: as the save does, with
// the two files' bytes at hand, and by qpdf's reading alone. Both must give
// the same tail.
QByteArray updateTailBothWays(const QByteArray& original, const QByteArray& saved)
{
    QByteArray tail;
    QString error;
    // On failure qFail records the message and the function returns an empty tail. Control goes
    // back to the calling test, to which an empty tail looks like "nothing changed", but the test
    // is already marked as failed.
    if (!QpdfTools::minimalUpdateTail(original, saved, original.size(), {}, &tail, &error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return {};
    }
    const qint64 start = QpdfTools::findStartXref(original);
    // The second form gets functions that open the files, not their bytes, so what it needs to
    // know about the original's end is worked out here: where its last section starts, of which
    // kind that is, how the file's end meets a new line, and its size.
    const QpdfTools::UpdateBase base{start, QpdfTools::isXrefStream(original, start),
                                     QpdfTools::lineEndAfter(original), original.size()};
    QByteArray parsed;
    // Each function fills a QPDF it is handed. The captures are references to this function's
    // parameters, which outlive the call.
    const bool made = QpdfTools::minimalUpdateTail([&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, original, {}); },
                                                   [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, saved, {}); }, base,
                                                   original.size(), &parsed, &error);
    // parsed is compared byte for byte, so a different order of objects or another offset fails as
    // surely as a missing object.
    if (!made || parsed != tail) {
        QTest::qFail("the tail differs from the one found by qpdf's reading alone", __FILE__, __LINE__);
        return {};
    }
    return tail;
}

// The two kinds of cross-reference section a file can end with, as rows.
void updateKindRows()
{
    // Qt adds columns and rows to the table of the test being prepared, so this works from any
    // _data slot that calls it. The column has to exist before the first row.
    QTest::addColumn<bool>("streamKind");
    QTest::newRow("table") << false;
    QTest::newRow("stream") << true;
}

} // namespace

// Qt runs each private slot as a test. A slot ending in _data is no test itself: it runs before
// its namesake and fills the rows, and the namesake then runs once per row. QFETCH looks a column
// up by the variable's name and type, so both must agree with addColumn.
class QpdfUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    // -1 stands for "no usable offset" in these rows, whether the keyword, its number or the
    // number's range is at fault.
    void startxrefIsTheNumberAfterTheLastKeyword_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("offset");

        QTest::newRow("line feed") << QByteArray("x\nstartxref\n4711\n%%EOF\n") << qint64(4711);
        QTest::newRow("CR LF") << QByteArray("x\nstartxref\r\n4711\r\n%%EOF") << qint64(4711);
        // Several blanks may stand before the number, and neither a line end nor an end marker has
        // to follow it.
        QTest::newRow("blanks") << QByteArray("startxref   12") << qint64(12);
        // Blanks and line ends may separate keyword and number, but a tab may not, so this counts
        // as no number at all.
        QTest::newRow("tab before the number") << QByteArray("startxref\t4711\n") << qint64(-1);
        // A file with updates has one keyword for each section appended; here 22 belongs to the
        // newest and 1 to the section it extends.
        QTest::newRow("the last keyword counts") << QByteArray("startxref\n1\n%%EOF\nstartxref\n22\n%%EOF\n")
                                                 << qint64(22);
        QTest::newRow("no keyword") << QByteArray("%PDF-1.7\n") << qint64(-1);
        QTest::newRow("no digits") << QByteArray("startxref\n%%EOF\n") << qint64(-1);
        // The number has twenty digits, while the largest signed 64-bit value is
        // 9223372036854775807. It has to be refused, not wrapped into some other offset.
        QTest::newRow("past 64 bits") << QByteArray("startxref\n99999999999999999999\n") << qint64(-1);
    }

    void startxrefIsTheNumberAfterTheLastKeyword()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, offset);
        QCOMPARE(QpdfTools::findStartXref(bytes), offset);
    }

    // The answer is really "is there no xref keyword here": whatever isn't that keyword counts as
    // a stream, without a look at the object's /Type.
    void sectionKindIsReadAtTheOffset_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("stream");

        // Offset 3 falls on the carriage return, so white space before the keyword has to be
        // skipped.
        QTest::newRow("table") << QByteArray("abc\r\n xref\n0 1\n") << qint64(3) << false;
        QTest::newRow("object header") << QByteArray("abc12 0 obj\n<< /Type /XRef >>") << qint64(3) << true;
        // The offset lies beyond the three bytes there are. The call must answer without reading
        // outside them.
        QTest::newRow("past the end") << QByteArray("abc") << qint64(10) << true;
        // The file ends within the keyword, and three of its four letters are not enough to make
        // it a table.
        QTest::newRow("cut keyword") << QByteArray("abcxre") << qint64(3) << true;
    }

    void sectionKindIsReadAtTheOffset()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, offset);
        QFETCH(bool, stream);
        QCOMPARE(QpdfTools::isXrefStream(bytes, offset), stream);
    }

    // A lone carriage return already ends a line in a PDF, so only the row without any line end
    // gains a byte.
    void updateStartsOnAFreshLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("start");

        // Without the added line feed, the first object header would continue the %%EOF line,
        // which is a comment, and readers would skip it.
        QTest::newRow("no line end") << QByteArray("%%EOF") << QByteArray("%%EOF\n");
        QTest::newRow("carriage return") << QByteArray("%%EOF\r") << QByteArray("%%EOF\r");
        QTest::newRow("line feed") << QByteArray("%%EOF\n") << QByteArray("%%EOF\n");
    }

    void updateStartsOnAFreshLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, start);
        QCOMPARE(QpdfTools::startUpdate(bytes), start);
    }

    void tableGroupsRunsOfNumbersIntoSubsections()
    {
        // Ten bytes stand before the section, which is why the expected text ends with "startxref"
        // and 10.
        QByteArray out("0123456789");
        QpdfTools::XrefTable table;
        // The numbers go in unsorted. They must come out as the run 12 to 14 under the header "12
        // 3" and 20 alone under "20 1".
        for (int number : {20, 12, 14, 13}) {
            // Offset and generation are derived from the number so that each row can be told
            // apart: 13 gives offset 1300 and generation 2, the others generation 0.
            table[number] = QpdfTools::XrefEntry{number * 100, number == 13 ? 2 : 0};
        }
        // With a floor of 0 the size follows the highest number, 20 + 1 = 21. The last argument is
        // the object number for a cross-reference stream, and -1 asks for a table instead.
        QpdfTools::appendXref(out, table, 0, " /Root 1 0 R", -1);
        // Each entry is exactly 20 bytes long: ten digits, a blank, five digits, a blank, the
        // letter and CR LF. Readers rely on this fixed width to jump to an entry.
        QCOMPARE(out,
                 QByteArray("0123456789xref\n12 3\n0000001200 00000 n\r\n0000001300 00002 n\r\n"
                            "0000001400 00000 n\r\n20 1\n0000002000 00000 n\r\ntrailer\n<< /Size 21 /Root 1 0 R >>\n"
                            "startxref\n10\n%%EOF\n"));
    }

    // /Size is one more than the highest object number, but never less than the floor, which is
    // the size the file had before.
    void sizeIsTheLargerOfFloorAndHighestNumber_data()
    {
        QTest::addColumn<int>("floor");
        QTest::addColumn<int>("size");

        // Object 15 is the highest, so the size is 16 although the floor is 12.
        QTest::newRow("objects past the old size") << 12 << 16;
        QTest::newRow("a floor above them") << 30 << 30;
    }

    void sizeIsTheLargerOfFloorAndHighestNumber()
    {
        QFETCH(int, floor);
        QFETCH(int, size);
        QByteArray out;
        // The entry's offset and generation don't matter here, just its number.
        QpdfTools::XrefTable table{{15, {}}};
        QpdfTools::appendXref(out, table, floor, {}, -1);
        // No further keys are passed, so the dictionary closes right after the number. The closing
        // brackets in the pattern also keep 30 from matching a longer number such as 300.
        QVERIFY2(out.contains("<< /Size " + QByteArray::number(size) + " >>"), out.constData());
    }

    // The update's trailer carries the file identifier in hex whatever its
    // bytes: an identifier of mostly printable bytes was written as a literal
    // string, so two writes of one document differed in form as well as in
    // the identifier's fresh half.
    void trailerWritesTheIdentifierInHex_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("bytes qpdf writes in hex") << QByteArray("[<00ff10> <8a9b>]") << QByteArray("[<00ff10> <8a9b>]");
        // The backslash escapes the bracket and isn't part of the string, so the twelve bytes
        // include a plain ")" that shows up as 29 in the hex.
        QTest::newRow("mostly printable bytes") << QByteArray("[(IJ`g 9WR\\)BWk) <31>]")
                                                << QByteArray("[<494a6067203957522942576b> <31>]");
        QTest::newRow("an empty string") << QByteArray("[() <41>]") << QByteArray("[<> <41>]");
        // An identifier's item that isn't a string has no bytes to put into hex and is passed on
        // as it stands.
        QTest::newRow("an item that is no string") << QByteArray("[<41> 7]") << QByteArray("[<41> 7]");
    }

    void trailerWritesTheIdentifierInHex()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, written);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, TestPdf::pages(1), {});
        QPDFObjectHandle trailer = qpdf.getTrailer();
        // The fixture's identifier is replaced in the open document alone, as nothing is written
        // to a file here.
        trailer.replaceKey("/ID", QPDFObjectHandle::parse(id.toStdString()));
        const QByteArray keys = QpdfTools::updateTrailerKeys(trailer, 9);
        // The pattern runs on into /Prev, so it pins the order of the two entries, the closing
        // bracket of the array and the offset 9 that was passed in.
        QVERIFY2(keys.contains(" /ID " + written + " /Prev 9"), keys.constData());
    }

    // An entry takes 1 + 4 + 2 = 7 bytes, as /W says: a type, the offset and the generation, each
    // with the high byte first.
    void streamSectionHasSevenBytesAnObject()
    {
        // Three bytes stand in front, so the stream object begins at offset 3, the value expected
        // in its own entry and after startxref.
        QByteArray out("abc");
        // Offset 258 is 0x0102 and needs two of the four bytes, so a swapped byte order would
        // show.
        QpdfTools::XrefTable table{{12, {3, 0}}, {13, {258, 1}}};
        // The stream is an object of the file too, so the table of two entries gains a third for
        // number 16 itself. That makes /Index [12 2 16 1], /Size 17 and /Length 3 * 7 = 21.
        QpdfTools::appendXref(out, table, 16, " /Root 1 0 R /Prev 9", 16);
        const QByteArray head = "abc16 0 obj\n<< /Type /XRef /Size 17 /Index [12 2 16 1] /W [1 4 2] /Root 1 0 R "
                                "/Prev 9 /Length 21 >>\nstream\n";
        QVERIFY2(out.startsWith(head), out.constData());
        const QByteArray data = out.mid(head.size(), 21);
        // Read entry by entry: object 12 at offset 3, object 13 at 0x102 with generation 1, and
        // the stream itself at 3.
        QCOMPARE(data.toHex(), QByteArray("01000000030000" "01000001020001" "01000000030000"));
        QVERIFY(out.endsWith("\nendstream\nendobj\nstartxref\n3\n%%EOF\n"));
    }

    void reserverSkipsNumbersBelowTheFloor_data()
    {
        QTest::addColumn<int>("floor");
        // The 0 is a mark for the test, which puts a floor a little above the objects in its
        // place. It isn't passed on to the reserver.
        QTest::newRow("a few numbers above the objects") << 0;
        // A trailer may claim far more objects than the file holds.
        QTest::newRow("far beyond the objects") << 2000000000;
    }

    // Two reservers on one document must not hand out the same number, and the first must not have
    // to fill the gap below its floor.
    void reserverSkipsNumbersBelowTheFloor()
    {
        QFETCH(int, floor);
        const QByteArray pdf = TestPdf::pages(1);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, {});
        const int next = int(qpdf.getObjectCount()) + 1;
        // next + 5 leaves five numbers unused between the file's objects and the floor, so a
        // reserver that simply takes the next free number fails.
        const int first = floor > 0 ? floor : next + 5;
        QpdfTools::ObjectReserver reserver(qpdf, first);
        QCOMPARE(reserver.reserve().getObjectID(), first);
        QCOMPARE(reserver.reserve().getObjectID(), first + 1);
        // A floor of 0 sets no limit, but the new reserver still goes on above the two numbers
        // already reserved in this document instead of returning to the gap below them.
        QpdfTools::ObjectReserver low(qpdf, 0);
        QCOMPARE(low.reserve().getObjectID(), first + 2);
    }

    void appendedUpdateReadsBack_data()
    {
        updateKindRows();
    }

    // Goes through the steps of an update by hand in the order they depend on: reserve the
    // numbers, begin on a fresh line, append the objects, and write the section last, since it
    // lists the offsets the objects ended up at.
    void appendedUpdateReadsBack()
    {
        QFETCH(bool, streamKind);
        const QByteArray pdf = streamKind ? TestPdf::withObjectStreams(TestPdf::pages(1)) : TestPdf::pages(1);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, {});
        const qint64 previous = QpdfTools::findStartXref(pdf);
        QCOMPARE(QpdfTools::isXrefStream(pdf, previous), streamKind);
        // /Size is one above the highest number the file accounts for, so numbers from here on are
        // free.
        const int floor = int(qpdf.getTrailer().getKey("/Size").getIntValue());
        QpdfTools::ObjectReserver reserver(qpdf, floor);
        QPDFObjectHandle added = reserver.reserve();
        added.replaceKey("/Note", QPDFObjectHandle::newUnicodeString("appended"));
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, std::string("q Q\n"));
        stream.replaceDict(QPDFObjectHandle::parse("<< /Filter /FlateDecode >>"));
        // replaceStreamData stores the bytes as they are and just notes the filter, so they have
        // to be compressed beforehand.
        stream.replaceStreamData(QpdfTools::flateCompress("q Q\n").toStdString(),
                                 QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        stream = qpdf.makeIndirectObject(stream);

        QByteArray out = QpdfTools::startUpdate(pdf);
        QpdfTools::XrefTable table;
        // The writer works on the same table and buffer that appendXref is given below, which is
        // how the offsets reach the section.
        QpdfTools::UpdateWriter writer(table, out);
        QpdfTools::appendObject(writer, out, added);
        QpdfTools::appendObject(writer, out, stream);
        // Readers start from the newest trailer, so it has to name the root again. /Prev leads
        // them to the older section for the objects the update leaves alone.
        const QByteArray keys = " /Root " + QByteArray::fromStdString(qpdf.getRoot().unparse()) + " /Prev " +
                                QByteArray::number(previous);
        // The stream's own number is reserved after the objects are appended, so it lies above
        // theirs. For a table no number is used up.
        QpdfTools::appendXref(out, table, floor, keys, streamKind ? reserver.reserve().getObjectID() : -1);
        QVERIFY(out.startsWith(pdf));

        QPDF check;
        QpdfTools::openPdf(check, out, {});
        // qpdf repairs many damaged files on opening and merely warns, so a successful opening
        // alone would not show that the offsets are right.
        QVERIFY(!check.anyWarnings());
        QCOMPARE(QpdfTools::isXrefStream(out, QpdfTools::findStartXref(out)), streamKind);
        QCOMPARE(QpdfTools::textValue(check.getObject(added.getObjectID(), 0).getKey("/Note")),
                 QStringLiteral("appended"));
        // The stream is read decoded, which proves the data and the filter named for it fit
        // together.
        QCOMPARE(TestQpdf::streamData(check.getObject(stream.getObjectID(), 0)), QByteArray("q Q\n"));
    }

    // The read-back check of a file with an update appended reads what the
    // update writes; the page tree only when the update may have changed it
    // (then the page count counts), and the whole file as it stands when the
    // update doesn't point back to the file's own section.
    void appendedCheckReadsWhatTheUpdateWrites_data()
    {
        QTest::addColumn<QByteArray>("body"); // of object %1 (the page tree's root when "tree")
        QTest::addColumn<bool>("tree");
        QTest::addColumn<bool>("pointsBack");
        QTest::addColumn<bool>("passes");
        QTest::newRow("new object") << QByteArray("<< /Title (Renamed) >>") << false << true << true;
        // The dictionary lacks one of its closing brackets, so the section and its offsets are
        // sound and just the object itself fails to parse.
        QTest::newRow("object that doesn't parse") << QByteArray("<< /Title (Renamed) /Next >") << false << true
                                                   << false;
        // The tree is consistent in itself, with one kid and a /Count of 1. It fails because the
        // check is told to expect two pages.
        QTest::newRow("page tree with a page less")
            << QByteArray("<< /Type /Pages /Kids [%2] /Count 1 >>") << true << true << false;
        QTest::newRow("page tree as it was") << QByteArray("<< /Type /Pages /Kids [%2 %3] /Count 2 >>") << true
                                             << true << true;
        // The same body as in the first row, so the refusal comes from /Prev alone.
        QTest::newRow("update pointing elsewhere") << QByteArray("<< /Title (Renamed) >>") << false << false << false;
    }

    void appendedCheckReadsWhatTheUpdateWrites()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, tree);
        QFETCH(bool, pointsBack);
        QFETCH(bool, passes);
        const QByteArray pdf = TestPdf::pages(2);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, {});
        const qint64 previous = QpdfTools::findStartXref(pdf);
        const int floor = int(qpdf.getTrailer().getKey("/Size").getIntValue());
        QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
        std::vector<QPDFObjectHandle> kids = pages.getKey("/Kids").getArrayAsVector();
        // For the page tree the update replaces the root object under its own number; otherwise it
        // adds an object at the first free one.
        const int number = tree ? pages.getObjectID() : floor;
        QByteArray text = body;
        // The reference's text goes in, "3 0 R" for example, since a page's number depends on the
        // fixture.
        text.replace("%2", QByteArray::fromStdString(kids.at(0).unparse()));
        text.replace("%3", QByteArray::fromStdString(kids.at(1).unparse()));

        QByteArray out = QpdfTools::startUpdate(pdf);
        QpdfTools::XrefTable table;
        QpdfTools::UpdateWriter writer(table, out);
        // The object is opened through the writer, so its offset gets into the table, but its body
        // is added as bare text. appendObject takes a parsed object and couldn't produce the
        // broken body one row needs.
        writer.beginObject(number, 0);
        out.append(text + "\nendobj\n");
        // An offset of 0 is not where the file's own section starts, which is what the check has
        // to notice.
        const QByteArray keys = " /Root " + QByteArray::fromStdString(qpdf.getRoot().unparse()) + " /Prev " +
                                QByteArray::number(pointsBack ? previous : 0);
        QpdfTools::appendXref(out, table, floor, keys, -1);

        // The check opens both files through functions, and is told where the update begins, which
        // offset it must point back to and how many pages to expect. An empty answer means that no
        // problem was found.
        const QString problem = QpdfTools::appendedReadProblem(
            [&](QPDF& file) { QpdfTools::openPdf(file, out, {}); }, [&](QPDF& before) { QpdfTools::openPdf(before, pdf, {}); },
            pdf.size(), previous, 2);
        QVERIFY2(problem.isEmpty() == passes, qPrintable(problem));
    }

    // Equal fingerprints mean that an object counts as unchanged and stays out of the update. A
    // false "equal" would lose an edit, a false "different" merely makes the update larger.
    void fingerprintsTellChangesApart_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");

        QTest::newRow("integer and real") << QByteArray("<< /N 5 >>") << QByteArray("<< /N 5.0 >>") << true;
        QTest::newRow("eleventh digit") << QByteArray("[1.00000000001]") << QByteArray("[1.00000000002]") << true;
        // Reals compare as the renderer's 32-bit floats hold them.
        QTest::newRow("tenth digit") << QByteArray("[1.000000001]") << QByteArray("[1.000000002]") << true;
        // Near 595 neighbouring 32-bit floats lie about 0.00006 apart, so 595.303937 and 595.30396
        // round to the same one.
        QTest::newRow("a float's rounding")
            << QByteArray("[0 0 595.303937007874 841.889763779528]") << QByteArray("[0 0 595.30396 841.8898]") << true;
        QTest::newRow("a float's rounding of a signature box")
            << QByteArray("[56.7565760732 1]") << QByteArray("[56.756577 1]") << true;
        QTest::newRow("beyond a float's rounding") << QByteArray("[595.3]") << QByteArray("[595.31]") << false;
        // The float after 1 is about 1.00000012, and 1.0000001 rounds to it and not to 1. One step
        // of a float is already a change.
        QTest::newRow("next float") << QByteArray("[1]") << QByteArray("[1.0000001]") << false;
        // 16777217 is 2^24 + 1, the first whole number a 32-bit float can't hold. As floats the
        // two would be equal, so integers have to be compared exactly.
        QTest::newRow("integers past a float's digits") << QByteArray("[16777217]") << QByteArray("[16777216]") << false;
        // In a PDF dictionary an entry whose value is null means the same as no entry.
        QTest::newRow("null value") << QByteArray("<< /A 1 /B null >>") << QByteArray("<< /A 1 >>") << true;
        QTest::newRow("key order") << QByteArray("<< /B 2 /A 1 >>") << QByteArray("<< /A 1 /B 2 >>") << true;
        QTest::newRow("literal and hex string") << QByteArray("(ab)") << QByteArray("<6162>") << true;
        // References are told apart by their numbers, without a look at the objects behind them.
        QTest::newRow("other reference") << QByteArray("[1 0 R]") << QByteArray("[2 0 R]") << false;
        QTest::newRow("array order") << QByteArray("[1 2]") << QByteArray("[2 1]") << false;
        QTest::newRow("name and string") << QByteArray("[/A]") << QByteArray("[(A)]") << false;
    }

    void fingerprintsTellChangesApart()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(updateFingerprint(a) == updateFingerprint(b), equal);
    }

    void fingerprintTextFollowsNoReference()
    {
        // Object 1 is the catalog; object 70 does not exist and reads as null.
        QCOMPARE(updateFingerprint("<< /D 1 0 R /C (ab) /B [1 2.5] /A true /E null /F 70 0 R >>"),
                 QByteArray("<</A true /B [1 2.5 ] /C (6162) /D 1 0 R >>"));
        QByteArray deep;
        // Seventy nested arrays go past the depth the fingerprint follows. It has to cut the rest
        // off with a mark, so the recursion has an end whatever the file holds.
        for (int i = 0; i < 70; ++i) {
            deep += '[';
        }
        deep += "1" + QByteArray(70, ']');
        QVERIFY(updateFingerprint(deep).contains("[... ]"));
    }

    void streamFingerprintsReadTheDecodedData_data()
    {
        QTest::addColumn<QByteArray>("otherData");
        QTest::addColumn<bool>("otherCompressed");
        // Not free text: "/X 1" and "bad" are the two values the test acts on, the first adding a
        // dictionary entry, the second naming a filter the data doesn't match.
        QTest::addColumn<QByteArray>("otherExtra");
        QTest::addColumn<bool>("equal");

        QTest::newRow("compressed the other way") << QByteArray("0 0 m 10 10 l S\n") << false << QByteArray() << true;
        QTest::newRow("other data") << QByteArray("0 0 m 10 20 l S\n") << true << QByteArray() << false;
        QTest::newRow("other dictionary entry") << QByteArray("0 0 m 10 10 l S\n") << true << QByteArray("/X 1")
                                                << false;
        // The data here is a beginning of the first stream's, and in the next row it is the other
        // way round. A comparison that stops at the end of the shorter stream would pass both as
        // equal.
        QTest::newRow("a beginning of it") << QByteArray("0 0 m 10 10") << false << QByteArray() << false;
        QTest::newRow("longer") << QByteArray("0 0 m 10 10 l S\n0 0 m 1 1 l S\n") << true << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << false;
        QTest::newRow("does not decode") << QByteArray("not zlib") << false << QByteArray("bad") << false;
    }

    void streamFingerprintsReadTheDecodedData()
    {
        QFETCH(QByteArray, otherData);
        QFETCH(bool, otherCompressed);
        QFETCH(QByteArray, otherExtra);
        QFETCH(bool, equal);
        QPDF qpdf;
        qpdf.emptyPDF();
        // Makes a stream in one of three forms: data wrongly labelled as compressed, data really
        // compressed, or plain data without a filter.
        auto make = [&qpdf](const QByteArray& data, bool compressed, const QByteArray& extra) {
            QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf);
            if (extra == "bad") {
                // The bytes are stored unchanged under a filter they don't fit, so reading them
                // decoded fails.
                stream.replaceStreamData(data.toStdString(), QPDFObjectHandle::newName("/FlateDecode"),
                                         QPDFObjectHandle::newNull());
            } else if (compressed) {
                stream.replaceStreamData(QpdfTools::flateCompress(data).toStdString(),
                                         QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            } else {
                stream.replaceStreamData(data.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            }
            if (extra == "/X 1") {
                stream.getDict().replaceKey("/X", QPDFObjectHandle::newInteger(1));
            }
            return qpdf.makeIndirectObject(stream);
        };
        const QPDFObjectHandle first = make("0 0 m 10 10 l S\n", true, {});
        const QPDFObjectHandle second = make(otherData, otherCompressed, otherExtra);
        const QByteArray one = QpdfTools::objectFingerprint(first, 0);
        const QByteArray other = QpdfTools::objectFingerprint(second, 0);
        // The first stream is compressed, yet its dictionary part is empty: /Filter and /Length
        // stay out of it. Otherwise the same data stored in two ways could not compare equal.
        QVERIFY(one.startsWith("<<>>stream:"));
        QCOMPARE(one == other, equal);
        // Told without the hashes, either way round, alike.
        QCOMPARE(QpdfTools::sameObject(first, second), equal);
        // The row where one stream is a beginning of the other, and the one where just one of them
        // decodes, could come out differently depending on which side is read first.
        QCOMPARE(QpdfTools::sameObject(second, first), equal);
        // A separate stream made from the same values is the same object, even where the data
        // doesn't decode and the stored bytes have to be compared.
        QVERIFY(QpdfTools::sameObject(second, make(otherData, otherCompressed, otherExtra)));
    }

    void undecodableStreamsCompareTheirRawData()
    {
        QPDF qpdf;
        qpdf.emptyPDF();
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf);
        stream.replaceStreamData(std::string("not zlib at all"), QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        const QByteArray text = QpdfTools::objectFingerprint(qpdf.makeIndirectObject(stream), 0);
        // "raw" keeps such a fingerprint from equalling one of decoded data. The filter and its
        // null parameters are added because stored bytes have a meaning only together with them.
        QVERIFY2(text.startsWith("<<>>stream:raw") && text.endsWith("/FlateDecodenull"), text.constData());
    }

    // What a save appended to the file on disk, by hand; "%PAGE%" and
    // "%CONTENTS%" stand for the page's and its content stream's numbers.
    void unchangedSaveKeepsTheFileByteForByte_data()
    {
        QTest::addColumn<bool>("streamKind");
        // One word that tells the test which update to build: empty for none, "page" or "contents"
        // for that object written again.
        QTest::addColumn<QByteArray>("update");

        for (bool stream : {false, true}) {
            const char* kind = stream ? ", stream" : ", table";
            QTest::addRow("nothing appended%s", kind) << stream << QByteArray();
            QTest::addRow("the page written again%s", kind) << stream << QByteArray("page");
            QTest::addRow("contents stored uncompressed%s", kind) << stream << QByteArray("contents");
        }
    }

    // Differences of form alone must not lead to an update, so the result is the original itself,
    // although the saved file is longer in the rows that append something.
    void unchangedSaveKeepsTheFileByteForByte()
    {
        QFETCH(bool, streamKind);
        QFETCH(QByteArray, update);
        const QByteArray original = streamKind ? TestPdf::withObjectStreams(TestPdf::pages(1)) : TestPdf::pages(1);
        const UpdatePage page = updatePageOf(original);
        QMap<int, QByteArray> objects;
        if (update == "page") {
            // Reals where integers were, and a null entry: still the same page.
            QByteArray text = page.pageText;
            // The replacement depends on qpdf's spacing inside the array brackets.
            text.replace("/MediaBox [ 0 0 612 792 ]", "/MediaBox [ 0.0 0 612.00 792 ]");
            text.replace("/Type /Page", "/Type /Page /Dropped null");
            // If neither replacement matched, the test would compare a page with its own copy and
            // pass without testing anything.
            QVERIFY(text != page.pageText);
            objects.insert(page.page, text);
        } else if (update == "contents") {
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, original, {});
            const QByteArray plain = TestQpdf::streamData(qpdf.getObject(page.contents, 0));
            // The decoded data is stored without a filter, so both the dictionary and the stored
            // bytes differ while the content stays the same.
            objects.insert(page.contents,
                           "<< /Length " + QByteArray::number(plain.size()) + " >>\nstream\n" + plain + "\nendstream");
        }
        const QByteArray saved = objects.isEmpty() ? original : TestPdf::withUpdate(original, objects);
        // Filled beforehand, so the comparison at the end shows that the function replaced the
        // buffer's content and didn't append to it.
        QByteArray out("untouched");
        QString error;
        QVERIFY2(QpdfTools::minimalUpdate(original, saved, {}, &out, &error), qPrintable(error));
        QCOMPARE(out, original);
    }

    void changedObjectsAreAppendedAlone_data()
    {
        updateKindRows();
    }

    void changedObjectsAreAppendedAlone()
    {
        QFETCH(bool, streamKind);
        const QByteArray original = streamKind ? TestPdf::withObjectStreams(TestPdf::pages(1)) : TestPdf::pages(1);
        const UpdatePage page = updatePageOf(original);
        // Three above /Size leaves a gap in the numbering, so the new section must cope with
        // numbers that don't follow on from the old ones.
        const int added = int(updateTrailerNumber(original, " /Size")) + 3;
        QByteArray rotated = page.pageText;
        // The page refers to the added object, as an object nothing leads to would be left out of
        // the update.
        rotated.replace("/Type /Page", "/Type /Page /Rotate 90 /Made " + QByteArray::number(added) + " 0 R");
        const QByteArray saved = TestPdf::withUpdate(
            original, {{page.page, rotated}, {page.contents, "<< /Length 4 >>\nstream\nq Q\n\nendstream"},
                       {added, "<< /Made true >>"}});

        QByteArray out;
        QString error;
        QVERIFY2(QpdfTools::minimalUpdate(original, saved, {}, &out, &error), qPrintable(error));
        QVERIFY(out.startsWith(original));
        QList<int> expected{page.page, page.contents, added};
        std::sort(expected.begin(), expected.end());
        // The cross-reference stream is an object as well and takes the next number after the
        // highest one written.
        if (streamKind) {
            expected.append(added + 1);
        }
        QCOMPARE(TestPdf::objectsAfter(out, original.size()), expected);
        // The update is built on the original, so /Prev must give the original's section and not
        // the one the saved file added.
        QCOMPARE(updateTrailerNumber(out, " /Prev"), QpdfTools::findStartXref(original));
        QCOMPARE(QpdfTools::isXrefStream(out, QpdfTools::findStartXref(out)), streamKind);

        QPDF check;
        QpdfTools::openPdf(check, out, {});
        QVERIFY(!check.anyWarnings());
        QCOMPARE(check.getObject(page.page, 0).getKey("/Rotate").getIntValue(), 90);
        QVERIFY(check.getObject(added, 0).getKey("/Made").getBoolValue());
    }

    void sizeCoversTheHighestSavedObject_data()
    {
        QTest::addColumn<bool>("streamKind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("written");

        // The highest object is 44, so a table gives a size of 45. With a stream, the section
        // itself becomes object 45 and the size 46.
        QTest::newRow("table") << false << qint64(45) << QList<int>{44};
        QTest::newRow("stream") << true << qint64(46) << QList<int>{44, 45};
    }

    void sizeCoversTheHighestSavedObject()
    {
        QFETCH(bool, streamKind);
        QFETCH(qint64, size);
        QFETCH(QList<int>, written);
        const QByteArray original = TestPdf::withUpdate(TestPdf::pages(1), {{39, "<< >>"}}, streamKind);
        // Object 39 gives a size of 40. In the stream kind the fixture's own cross-reference
        // stream takes number 40, which makes it 41.
        QCOMPARE(updateTrailerNumber(original, "/Size"), streamKind ? 41 : 40);
        // The new object is the page's.
        const UpdatePage page = updatePageOf(original);
        QByteArray changed = page.pageText;
        changed.replace("/Type /Page", "/Type /Page /New 44 0 R");
        const QByteArray saved = TestPdf::withUpdate(original, {{44, "<< /New 1 >>"}, {page.page, changed}});
        // The page's number is known only now. It goes in front because objects are written in
        // ascending order and the page comes from the small fixture.
        written.prepend(page.page);
        QByteArray out;
        QString error;
        QVERIFY2(QpdfTools::minimalUpdate(original, saved, {}, &out, &error), qPrintable(error));
        QCOMPARE(TestPdf::objectsAfter(out, original.size()), written);
        QCOMPARE(updateTrailerNumber(out, "/Size"), size);
    }

    void objectsNothingLeadsToAreNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("pageEntry");
        QTest::addColumn<QList<int>>("made");
        // -1 stands for the page, whose number the rows don't know. The test puts it in and sorts
        // again.
        QTest::addColumn<QList<int>>("written");

        // Objects the save made at 50, 51 and 52 (relative numbers below are
        // added to 50); the page is written when pageEntry is not empty.
        QTest::newRow("made, nothing leads to it") << QByteArray() << QList<int>{0} << QList<int>{};
        QTest::newRow("a chain nothing leads to") << QByteArray() << QList<int>{0, 1} << QList<int>{};
        QTest::newRow("led to by the page written") << QByteArray("/Made 50 0 R") << QList<int>{0}
                                                    << QList<int>{-1, 50};
        QTest::newRow("led to through another made object")
            << QByteArray("/Made 50 0 R") << QList<int>{0, 1} << QList<int>{-1, 50, 51};
        // 52 doesn't directly follow 50, so no object refers to it, and it must be left out even
        // though its neighbour is written.
        QTest::newRow("one led to, one beside it")
            << QByteArray("/Made 50 0 R") << QList<int>{0, 2} << QList<int>{-1, 50};
    }

    // What an undone edit made (a comment and its appearance, which no page
    // lists any more) is not part of the document: an update never holds an
    // object that neither the trailer nor an object written leads to.
    void objectsNothingLeadsToAreNeverWritten()
    {
        QFETCH(QByteArray, pageEntry);
        QFETCH(QList<int>, made);
        QFETCH(QList<int>, written);
        const QByteArray original = TestPdf::pages(1);
        const UpdatePage page = updatePageOf(original);
        QMap<int, QByteArray> objects;
        for (int i = 0; i < made.size(); ++i) {
            // Each made object leads to the next one made.
            const QByteArray next = i + 1 < made.size() && made.at(i + 1) == made.at(i) + 1
                                        ? " /Next " + QByteArray::number(51 + made.at(i)) + " 0 R"
                                        : QByteArray();
            // For {0, 1} object 50 gets "/Next 51 0 R" and 51 gets none. For {0, 2} neither object
            // refers to another.
            objects.insert(50 + made.at(i), "<< /Made true" + next + " >>");
        }
        if (!pageEntry.isEmpty()) {
            QByteArray changed = page.pageText;
            changed.replace("/Type /Page", "/Type /Page " + pageEntry);
            objects.insert(page.page, changed);
        }
        const QByteArray saved = TestPdf::withUpdate(original, objects);
        QByteArray out;
        QString error;
        QVERIFY2(QpdfTools::minimalUpdate(original, saved, {}, &out, &error), qPrintable(error));
        for (int& number : written) {
            number = number < 0 ? page.page : number;
        }
        std::sort(written.begin(), written.end());
        QCOMPARE(TestPdf::objectsAfter(out, original.size()), written);
        // With nothing to write there must not even be an empty section at the end.
        if (written.isEmpty()) {
            QCOMPARE(out, original);
        } else {
            QPDF check;
            QpdfTools::openPdf(check, out, {});
            QVERIFY(!check.anyWarnings());
        }
    }

    // Objects that merely hold the file together, object streams and cross-reference streams,
    // belong to one file's layout. Copying them from the saved file would bring in offsets and
    // contents that don't fit the original.
    void structureObjectsAreNeverWritten()
    {
        const QByteArray original = TestPdf::withObjectStreams(TestPdf::pages(1));
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, original, {});
        int objectStream = 0;
        for (const auto& [og, entry] : qpdf.getXRefTable()) {
            // A type 2 entry is an object stored inside an object stream, and the entry names the
            // stream that holds it. Any one of them will do, so the last one found is kept.
            if (entry.getType() == 2) {
                objectStream = entry.getObjStreamNumber();
            }
        }
        QVERIFY(objectStream > 0);
        const UpdatePage page = updatePageOf(original);
        QByteArray rotated = page.pageText;
        rotated.replace("/Type /Page", "/Type /Page /Rotate 180");
        // The save's own cross-reference stream is an object of the saved file
        // too, and it wrote something new under the object stream's number.
        const QByteArray saved = TestPdf::withUpdate(
            original, {{page.page, rotated}, {objectStream, "<< /Replaced true >>"}}, true);
        // Taken from the original, since the saved file's size already counts what the save added.
        const int originalSize = int(updateTrailerNumber(original, "/Size"));

        QByteArray out;
        QString error;
        QVERIFY2(QpdfTools::minimalUpdate(original, saved, {}, &out, &error), qPrintable(error));
        const QList<int> written = TestPdf::objectsAfter(out, original.size());
        // Just the page and the update's own cross-reference stream. Neither the replaced object
        // stream nor the saved file's section may be among them.
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.first(), page.page);
        // The update's own stream takes a number the original never used.
        QVERIFY(written.last() >= originalSize);
        QPDF check;
        QpdfTools::openPdf(check, out, {});
        QVERIFY(!check.anyWarnings());
        QCOMPARE(check.getObject(page.page, 0).getKey("/Rotate").getIntValue(), 180);
    }

    // A save that wrote objects again in another form: only what reads
    // differently goes into the update. "%PAGE%" and "%CONTENTS%" stand for
    // the page's and its content stream's numbers, "%NOTE%" for the note's.
    void objectsWrittenAgainAreComparedByWhatTheyHold_data()
    {
        QTest::addColumn<bool>("objectStreams");
        QTest::addColumn<QByteArrayList>("rewritten"); // written again unchanged, in another form
        QTest::addColumn<QByteArray>("pageChange");     // "from=to" in the page's text, or empty
        QTest::addColumn<bool>("noteDeleted");
        QTest::addColumn<QByteArrayList>("written");

        for (bool streams : {false, true}) {
            const char* kind = streams ? ", object streams" : "";
            QTest::addRow("page in another form%s", kind)
                << streams << QByteArrayList{"page"} << QByteArray() << false << QByteArrayList{};
            QTest::addRow("stream, same bytes, keys in another order%s", kind)
                << streams << QByteArrayList{"contents"} << QByteArray() << false << QByteArrayList{};
            QTest::addRow("page changed, contents again%s", kind)
                << streams << QByteArrayList{"contents"} << QByteArray("/Type /Page=/Type /Page /Rotate 90") << false
                << QByteArrayList{"page"};
            // The saved file holds null under the note's number. With the page's /Annots gone
            // nothing leads to it any more, so the page alone is written.
            QTest::addRow("note deleted%s", kind)
                << streams << QByteArrayList{"contents"} << QByteArray() << true << QByteArrayList{"page"};
        }
    }

    void objectsWrittenAgainAreComparedByWhatTheyHold()
    {
        QFETCH(bool, objectStreams);
        QFETCH(QByteArrayList, rewritten);
        QFETCH(QByteArray, pageChange);
        QFETCH(bool, noteDeleted);
        QFETCH(QByteArrayList, written);
        const QByteArray noted = TestPdf::withBareNote(TestPdf::pages(1));
        const QByteArray original = objectStreams ? TestPdf::withObjectStreams(noted) : noted;
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, original, {});
        QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
        QPDFObjectHandle contents = page.getKey("/Contents");
        QPDFObjectHandle note = page.getKey("/Annots").getArrayItem(0);
        // The rows rewrite the contents as a stream and delete the note by its number, so both
        // must be what the test takes them for.
        QVERIFY(contents.isStream() && note.isIndirect());
        // Ensures that the rows with object streams really have the page inside one, where it has
        // no byte offset of its own.
        QCOMPARE(objectStreams, qpdf.getXRefTable().at(page.getObjGen()).getType() == 2);

        QMap<int, QByteArray> objects;
        for (const QByteArray& what : rewritten) {
            QPDFObjectHandle object = what == "page" ? page : contents;
            objects.insert(object.getObjectID(), updateRewritten(object));
        }
        if (!pageChange.isEmpty() || noteDeleted) {
            QByteArray text = QByteArray::fromStdString(page.unparseResolved());
            // Splitting an empty value gives a list of one empty item, so the size check below
            // also covers rows without a change.
            const QByteArrayList change = pageChange.split('=');
            if (change.size() == 2) {
                text.replace(change.at(0), change.at(1));
            }
            if (noteDeleted) {
                text.replace("/Annots [ " + QByteArray::number(note.getObjectID()) + " 0 R ]", "");
                // The body is the bare word null, which is how the saved file marks the object as
                // gone without a free entry.
                objects.insert(note.getObjectID(), "null");
            }
            // Both edits look for exact text as qpdf writes it. If neither were found, the page
            // would be unchanged and the row would test something else.
            QVERIFY(text != QByteArray::fromStdString(page.unparseResolved()));
            // The insertion comes after the loop, so an edited page would take the place of a
            // merely rewritten one under the same number.
            objects.insert(page.getObjectID(), text);
        }
        const QByteArray saved = TestPdf::withUpdate(original, objects);

        const QByteArray tail = updateTailBothWays(original, saved);
        QList<int> expected;
        for (const QByteArray& what : written) {
            expected.append(what == "page" ? page.getObjectID() : contents.getObjectID());
        }
        if (objectStreams && !expected.isEmpty()) {
            // The number of that stream isn't what is tested here, so -1 stands for it on both
            // sides of the comparison.
            expected.append(-1); // the update's own cross-reference stream
        }
        const QByteArray out = original + tail;
        QList<int> numbers = TestPdf::objectsAfter(out, original.size());
        if (objectStreams && !numbers.isEmpty()) {
            numbers.last() = -1;
        }
        QCOMPARE(numbers, expected);
        // An empty tail leaves the original as it was, so there is no update to read back.
        if (tail.isEmpty()) {
            return;
        }
        QPDF check;
        QpdfTools::openPdf(check, out, {});
        QVERIFY(!check.anyWarnings());
        QPDFObjectHandle now = check.getAllPages().at(0);
        // Both checks work in either direction: the entry must be there in the rows that ask for
        // it and absent in the others.
        QCOMPARE(now.getKey("/Rotate").isInteger(), !pageChange.isEmpty());
        QCOMPARE(now.hasKey("/Annots"), !noteDeleted);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("logged");

        QByteArray noStart = TestPdf::pages(1);
        // The misspelt word is as long as the keyword, so each offset in the file stays right and
        // just the keyword is missing.
        noStart.replace("startxref", "startxrfe");
        // The file opens without a password, having an owner password alone, and is refused all
        // the same: this route, which compares two files, doesn't take encrypted ones.
        QTest::newRow("encrypted") << TestPdf::encrypt(TestPdf::pages(1), "", "owner") << "encrypted" << false;
        QTest::newRow("no startxref") << noStart << "no startxref" << false;
        // An empty expected error means that the exact words are left open. The message still has
        // to be there, and the log must have gained a line.
        QTest::newRow("not a document") << QByteArray("no pdf here") << QString() << true;
    }

    void refusals()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, error);
        QFETCH(bool, logged);
        // The log may already hold lines, so just those after this count are examined.
        const qsizetype before = TestLog::lines(QStringLiteral("signing.log")).size();
        QByteArray out("untouched");
        QString message;
        QVERIFY(!QpdfTools::minimalUpdate(original, TestPdf::pages(1), {}, &out, &message));
        // A refusal must leave the caller's buffer as it was, so that a failed update can't be
        // taken for a result.
        QCOMPARE(out, QByteArray("untouched"));
        if (!error.isEmpty()) {
            QCOMPARE(message, error);
        }
        QVERIFY(!message.isEmpty());
        const QString added = TestLog::lines(QStringLiteral("signing.log")).mid(before).join(QLatin1Char('\n'));
        // A library failure: the user's sentence, qpdf's words only in the log.
        QCOMPARE(added.contains(QStringLiteral("minimal update failed: ")), logged);
        QVERIFY(!added.contains(message));
        if (!logged) {
            QVERIFY(added.isEmpty());
        }
    }

    void editsAreAppendedAsAnUpdate_data()
    {
        updateKindRows();
    }

    void editsAreAppendedAsAnUpdate()
    {
        QFETCH(bool, streamKind);
        const QByteArray base = streamKind ? TestPdf::withObjectStreams(TestPdf::pages(2)) : TestPdf::pages(2);
        // The first number the base doesn't use, so the orphan is added as an object and replaces
        // none.
        const int orphan = int(updateTrailerNumber(base, "/Size"));
        const QByteArray original = TestPdf::withUpdate(base, {{orphan, "<< /Orphan true >>"}}, streamKind);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, original, {});
        // With no changes listed the bytes come back as they are, without an empty update at the
        // end.
        QCOMPARE(QpdfTools::writeUpdate(qpdf, original, {}), original);

        QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().at(1).getObjectHandle();
        QpdfTools::NewObjects made(qpdf);
        // The new object's number has to lie above the orphan, which is the highest object that
        // was in the file before.
        QPDFObjectHandle mark = made.make(QPDFObjectHandle::parse("<< /Made true >>"));
        QVERIFY(mark.getObjectID() > orphan);
        page.replaceKey("/Made", mark);
        // A direct value stands for nothing; a change listed twice is written
        // once; a freed object that something written refers to stays.
        const QByteArray out =
            QpdfTools::writeUpdate(qpdf, original, {page, page.getKey("/MediaBox"), mark, page},
                                   {qpdf.getObject(orphan, 0), page.getKey("/Contents")});

        QVERIFY(out.startsWith(original));
        QList<int> expected{page.getObjectID(), mark.getObjectID()};
        std::sort(expected.begin(), expected.end());
        // The section's stream follows directly after the highest object written, the new mark.
        if (streamKind) {
            expected.append(expected.last() + 1);
        }
        QCOMPARE(TestPdf::objectsAfter(out, original.size()), expected);
        QCOMPARE(updateTrailerNumber(out, " /Prev"), QpdfTools::findStartXref(original));
        QCOMPARE(QpdfTools::isXrefStream(out, QpdfTools::findStartXref(out)), streamKind);

        QPDF check;
        QpdfTools::openPdf(check, out, {});
        QVERIFY(!check.anyWarnings());
        // The orphan was handed over as freed and nothing written refers to it, so the update
        // hides it although its bytes are still in the file.
        QVERIFY(check.getObject(orphan, 0).isNull());
        QPDFObjectHandle written = check.getAllPages().at(1);
        QVERIFY(written.getKey("/Made").getKey("/Made").getBoolValue());
        // The contents were listed as freed as well, but the page still names them. Freeing them
        // would have left the page blank.
        QVERIFY(written.getKey("/Contents").isStream());
    }

    void encryptedFilesTakeAnUpdateUnderTheirKey_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("with a user password") << TestPdf::encrypt(TestPdf::pages(1), "user", "owner")
                                              << QByteArray("user");
        // Such a file opens with an empty password but is encrypted all the same, so what is
        // appended must be encrypted too.
        QTest::newRow("with an owner password only") << TestPdf::encrypt(TestPdf::pages(1), {}, "owner")
                                                     << QByteArray();
    }

    // An edit of an encrypted file is appended, its strings and new streams
    // encrypted with the file's key (one value put into two objects is
    // encrypted for each), and the update names the file's security.
    void encryptedFilesTakeAnUpdateUnderTheirKey()
    {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, password);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, original, password);
        QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
        QpdfTools::NewObjects made(qpdf);
        QPDFObjectHandle note = made.make(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>"));
        // A direct dictionary, held by both objects and not listed as changed itself: it is
        // written as part of each.
        const QPDFObjectHandle shared = QPDFObjectHandle::parse("<< /Said (Kept secret) >>");
        note.replaceKey("/Extra", shared);
        page.replaceKey("/Extra", shared);
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({note}));
        QPDFObjectHandle content =
            made.makeStream(QPDFObjectHandle::newDictionary(), QByteArray("BT /F1 12 Tf (Hidden words) Tj ET"));
        // The old stream stays in front as the array's first item, unchanged and therefore not
        // listed, and the new one follows as item 1.
        page.replaceKey("/Contents", QPDFObjectHandle::newArray({page.getKey("/Contents"), content}));
        const QByteArray out = QpdfTools::writeUpdate(qpdf, original, {page, note, content});

        QVERIFY(out.startsWith(original));
        QVERIFY(!out.mid(original.size()).contains("Kept secret"));
        QVERIFY(!out.mid(original.size()).contains("Hidden words"));
        QPDF check;
        QpdfTools::openPdf(check, out, password);
        // Opened with the original's password, so the update must be readable with the same key as
        // the rest of the file.
        QVERIFY(!check.anyWarnings());
        QVERIFY(check.isEncrypted());
        QPDFObjectHandle written = check.getAllPages().at(0);
        QCOMPARE(written.getKey("/Extra").getKey("/Said").getUTF8Value(), std::string("Kept secret"));
        QPDFObjectHandle annot = written.getKey("/Annots").getArrayItem(0);
        QCOMPARE(annot.getKey("/Extra").getKey("/Said").getUTF8Value(), std::string("Kept secret"));
        const std::shared_ptr<Buffer> data = written.getKey("/Contents").getArrayItem(1).getStreamData();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())),
                 QByteArray("BT /F1 12 Tf (Hidden words) Tj ET"));
    }

    // What an update can't safely be appended to is written whole.
    void editsOfWhatCantTakeAnUpdateAreWrittenWhole_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("password");
        // madeOutside asks for an object made through qpdf itself, madeNew for one made through
        // NewObjects, the way an edit is expected to go.
        QTest::addColumn<bool>("madeOutside");
        QTest::addColumn<bool>("madeNew");

        QByteArray misplaced = TestPdf::pages(1);
        const qint64 start = QpdfTools::findStartXref(misplaced);
        // The offset is moved seven bytes forward in the file, where no section starts, so qpdf
        // has to rebuild the table on opening. An update could not point back to a section like
        // that.
        misplaced.replace("startxref\n" + QByteArray::number(start), "startxref\n" + QByteArray::number(start - 7));
        QVERIFY(misplaced != TestPdf::pages(1));
        QTest::newRow("repaired on reading") << misplaced << QByteArray() << false << false;
        QTest::newRow("an object made by qpdf's own numbering") << TestPdf::pages(1) << QByteArray() << true << false;
        // New objects would be numbered past what readers of a cross-reference
        // section take.
        QTest::newRow("numbers past the readers' highest")
            << TestPdf::withUpdate(TestPdf::pages(1), {{8388607, "<< /Far true >>"}}) << QByteArray() << false
            << true;
    }

    void editsOfWhatCantTakeAnUpdateAreWrittenWhole()
    {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, password);
        QFETCH(bool, madeOutside);
        QFETCH(bool, madeNew);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, original, password);
        // Holds for each row except one that makes a new object without a password and opens with
        // warnings. There a repair would be a second reason for writing the file whole, and the
        // row would no longer test the object numbers.
        QVERIFY(!qpdf.anyWarnings() || !password.isEmpty() || !madeNew);
        QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        if (madeOutside) {
            page.replaceKey("/Extra", qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
        }
        QpdfTools::NewObjects made(qpdf);
        std::vector<QPDFObjectHandle> changed{page};
        if (madeNew) {
            page.replaceKey("/Extra", made.make(QPDFObjectHandle::newDictionary()));
            // The object just made is the last in the list that NewObjects keeps, and it has to be
            // named as changed to be written along with the page.
            changed.push_back(made.made().back());
        }
        const QByteArray out = QpdfTools::writeUpdate(qpdf, original, changed);

        // This is what tells a file written whole from an update, which would begin with the
        // original's bytes.
        QVERIFY(!out.startsWith(original));
        QPDF check;
        QpdfTools::openPdf(check, out, password);
        // The new file has to read without warnings even where the original needed a repair.
        QVERIFY(!check.anyWarnings());
        QCOMPARE(check.isEncrypted(), !password.isEmpty());
        QPDFObjectHandle written = check.getAllPages().at(0);
        QCOMPARE(written.getKey("/Rotate").getIntValue(), 90);
    }
};

// The generated moc code is included in this source file because the Q_OBJECT class is declared
// here and not in a header.
QUORVALE_TEST(QpdfUpdateTest)
#include "QpdfUpdateTest.moc"

/*
 * Checks how signature fields are read out of a PDF and how the changes made after a signature are
 * judged. The tests build small PDFs in memory, some of them signed through prepareSignature and
 * insertSignature with a dummy DER value, and compare the records from readSignatures with
 * expected values. Damaged cases are made by overwriting bytes of a prepared file without moving
 * any offset, since the byte range and the placeholder positions are absolute. The rules for
 * changes are also tested without a PDF, on two hand-made revision states passed to judgeChanges.
 * No certificate or real signature is involved, so nothing here checks cryptographic validity.
 */
#include "TestRegistry.h"

#include "TestLog.h"
#include "TestPdf.h"
#include "signing/QpdfToolsSign.h"
#include "signing/QpdfToolsSignatures.h"

#include <QTest>
#include <QTimeZone>

namespace {

// A signature that only looks like one: a short DER sequence.
const QByteArray signaturesTestDer = QByteArray::fromHex("3003020105");

// pdf with one signature prepared as request asks and der in its placeholder.
QpdfTools::PreparedSignature signaturesTestSign(const QByteArray& pdf, const QpdfTools::SignRequest& request = {},
                                                const QByteArray& der = signaturesTestDer)
{
    QpdfTools::PreparedSignature prepared;
    QString error;
    // Preparing comes first because it lays out the placeholder that insertSignature then fills.
    // The || skips the insertion when preparing failed, so error holds the message of the step
    // that went wrong.
    if (!QpdfTools::prepareSignature(pdf, request, &prepared, &error) || !prepared.insertSignature(der, &error)) {
        qWarning() << error;
        // A failure gives a default result whose bytes are empty. Callers that need a signed file
        // check for that before they use the offsets.
        return {};
    }
    return prepared;
}

// Only the field name is set and the rest of the request keeps its defaults. With a name from
// signaturesTestEmptyFields the signature goes into that existing field.
QpdfTools::SignRequest signaturesTestField(const QString& name)
{
    QpdfTools::SignRequest request;
    request.fieldName = name;
    return request;
}

// A page with empty signature widgets named names, side by side.
QByteArray signaturesTestEmptyFields(const QStringList& names)
{
    TestPdf::Page page;
    for (int i = 0; i < names.size(); ++i) {
        // Widgets are 50 wide and start 60 apart, so they never overlap: the first spans x 20 to
        // 70, the second 80 to 130.
        page.annots.append(TestPdf::Annot{QStringLiteral("Widget"), QRectF(20 + 60 * i, 20, 50, 20), 4,
                                          QStringLiteral("/FT /Sig /T (%1)").arg(names.at(i))});
    }
    return TestPdf::build({page});
}

// The prepared file with its /ByteRange array replaced by range, keeping
// every offset.
QByteArray signaturesTestWithRange(const QByteArray& pdf, const QByteArray& range)
{
    QByteArray out = pdf;
    const qsizetype at = out.indexOf("/ByteRange [");
    // The slot runs from the key to the end of its line, so the array must be followed by a
    // newline in the prepared file. Any padding after the closing bracket is part of the slot and
    // can be used by a longer range.
    const qsizetype slot = out.indexOf('\n', at) - at;
    // The new text is padded with blanks, or cut, to exactly the old length. If the length
    // changed, contentsStart, contentsEnd and the file size used in the ranges would no longer
    // match the file.
    out.replace(at, slot, ("/ByteRange [" + range + ']').leftJustified(slot, ' ', true));
    return out;
}

// A baseline revision for judgeChanges. Each page gets a distinct digest (\"0\", \"1\", ...) and
// an empty annotation list, so both lists have as many entries as pageCount; code that changes the
// count must extend them too. One filled field and one signed field give the tests something to
// alter or remove.
QpdfTools::RevisionState signaturesTestState(int pages)
{
    QpdfTools::RevisionState state;
    state.pageCount = pages;
    for (int i = 0; i < pages; ++i) {
        state.pageDigests.append(QByteArray::number(i));
        state.pageAnnotations.append(QStringList());
    }
    state.fieldValues.insert(QStringLiteral("name"), QByteArrayLiteral("(Ann)"));
    state.signedFields.insert(QStringLiteral("Signature1"));
    return state;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot of the same name, which is then run once per row and gets its values with QFETCH.
class QpdfSignaturesTest : public QObject
{
    Q_OBJECT

private slots:
    // Uses a field split in two: the parent holds the type, the name Group and the signature
    // value, while the child widget holds only its own name, page and rectangle. The record must
    // join both, which gives the name Group.child and the rectangle of the child.
    void readsTheSignatureDictionary()
    {
        TestPdf::Document document;
        // An @ with a number stands for the object at that index of this list, so /V @1 is the
        // signature dictionary below and the form lists the text field (@2) before the signature
        // group (@0). The text field has a value and a widget as well, but must not produce a
        // record.
        document.objects = {
            QStringLiteral("<< /FT /Sig /T (Group) /V @1 >>"),
            QStringLiteral("<< /Type /Sig /SubFilter /adbe.pkcs7.detached /Name (Ann Example) /Reason <FEFF00C4> "
                           "/Location (Here) /ContactInfo (ann@example.org) /M (D:20240102030405Z) "
                           "/ByteRange [0 10 20 /Thirty] /Contents <3003020105> /Reference [ << /Type /SigRef "
                           "/TransformMethod /DocMDP /TransformParams << /P 1 >> >> ] >>"),
            QStringLiteral("<< /FT /Tx /T (Text) /V (typed) >>")};
        document.acroForm = QStringLiteral("<< /Fields [@2 @0] >>");
        TestPdf::Page first;
        first.annots = {TestPdf::Annot{QStringLiteral("Square"), QRectF(10, 20, 30, 40), 4, {}}};
        TestPdf::Page second;
        // The last value links a widget to its parent field in the object list: 2 is the text
        // field, 0 the signature group. Both widgets lie on the second page, so taking the wrong
        // one shows up as a wrong rectangle.
        second.annots = {TestPdf::Annot{QStringLiteral("Widget"), QRectF(300, 200, 50, 50), 4, {}, {}, 2},
                         TestPdf::Annot{QStringLiteral("Widget"), QRectF(100, 200, 150, 50), 4,
                                        QStringLiteral("/T (child)"), {}, 0}};
        document.pages = {first, second};
        QString error;
        const QList<QpdfTools::SignatureInfo> records =
            QpdfTools::readSignatures(TestPdf::build(document), {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(records.size(), 1);
        const QpdfTools::SignatureInfo& info = records.at(0);
        QCOMPARE(info.fieldName, QStringLiteral("Group.child"));
        // Pages are counted from 0, so 1 is the second page.
        QCOMPARE(info.page, 1);
        QCOMPARE(info.rect, QRectF(100, 200, 150, 50));
        QVERIFY(info.visible);
        QCOMPARE(info.subFilter, QStringLiteral("adbe.pkcs7.detached"));
        QCOMPARE(info.name, QStringLiteral("Ann Example"));
        // The reason is written as UTF-16 with a byte order mark: FEFF is the mark and 00C4 the
        // single character expected here.
        QCOMPARE(info.reason, QString(QChar(0xC4)));
        QCOMPARE(info.location, QStringLiteral("Here"));
        QCOMPARE(info.contactInfo, QStringLiteral("ann@example.org"));
        QCOMPARE(info.signingTime.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        // The certification level comes from /P in the transform parameters of the /Reference
        // entry.
        QCOMPARE(info.docMdpP, 1);
        // An entry that isn't an integer is kept as -1 instead of being dropped, so the list still
        // has four entries and the bad one can be recognised.
        QCOMPARE(info.byteRange, (QList<qint64>{0, 10, 20, -1}));
        // With an unusable byte range no signed end is known, and the contents stay empty although
        // the dictionary has a /Contents string.
        QCOMPARE(info.signedEnd, 0);
        QVERIFY(info.contents.isEmpty());
        QVERIFY(!info.emptyField && !info.coversWholeFile);
        QCOMPARE(info.changeVerdict, 0);
        QVERIFY(info.changesAfter.isEmpty());
    }

    void widgetVisibility_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("visible");

        // QRectF takes a width and height while /Rect holds two corners: 10 20 110 70 becomes x
        // 10, y 20, width 100, height 50.
        const QRectF box(10, 20, 100, 50);
        QTest::newRow("a box") << "/Rect [10 20 110 70] /F 4" << box << true;
        // The corners of a PDF rectangle may come in either order, so the reader has to normalise
        // them to the same box.
        QTest::newRow("corners given the other way") << "/Rect [110 70 10 20] /F 4" << box << true;
        QTest::newRow("without flags") << "/Rect [10 20 110 70]" << box << true;
        // (2) is a string, not a number. It must count as no flags, or the widget would be taken
        // for hidden.
        QTest::newRow("flags that aren't an integer") << "/Rect [10 20 110 70] /F (2)" << box << true;
        // Flags are bits: 6 is 4 (print) plus 2 (hidden), and 36 in the next row is 4 plus 32 (no
        // view). Either of the two added bits makes the widget invisible, while 4 alone doesn't.
        QTest::newRow("hidden") << "/Rect [10 20 110 70] /F 6" << box << false;
        QTest::newRow("not to be viewed") << "/Rect [10 20 110 70] /F 36" << box << false;
        // The rectangle is still reported as written, but a box this narrow counts as invisible.
        // The malformed rectangles below give an empty rectangle instead.
        QTest::newRow("one point wide") << "/Rect [10 20 11 70] /F 4" << QRectF(10, 20, 1, 50) << false;
        QTest::newRow("no area") << "/Rect [0 0 0 0] /F 4" << QRectF() << false;
        QTest::newRow("three numbers") << "/Rect [10 20 110] /F 4" << QRectF() << false;
        QTest::newRow("a name among the numbers") << "/Rect [10 20 /Far 70] /F 4" << QRectF() << false;
    }

    void widgetVisibility()
    {
        QFETCH(QString, widget);
        QFETCH(QRectF, rect);
        QFETCH(bool, visible);
        TestPdf::Document document;
        document.objects = {QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sign here) ") + widget +
                            QStringLiteral(" >>")};
        TestPdf::Page page;
        page.rawAnnots = {QStringLiteral("@0")};
        // A blank page goes first so that the expected page index is 1, which a default of 0
        // couldn't match by accident.
        document.pages = {TestPdf::Page{}, page};
        document.acroForm = QStringLiteral("<< /Fields [@0] >>");
        const QList<QpdfTools::SignatureInfo> records = QpdfTools::readSignatures(TestPdf::build(document), {}, nullptr);
        QCOMPARE(records.size(), 1);
        // The field has no /V, so it is reported as an empty field, still with its page, rectangle
        // and visibility.
        QVERIFY(records.at(0).emptyField);
        QCOMPARE(records.at(0).page, 1);
        QCOMPARE(records.at(0).rect, rect);
        QCOMPARE(records.at(0).visible, visible);
    }

    void signedFieldsComeFirstByTheEndOfTheirRange()
    {
        // B is signed first, then A, then C; D stays empty. qpdf lists A, B, C, D.
        QByteArray pdf = signaturesTestEmptyFields({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                                    QStringLiteral("D")});
        // Each signature is added to the bytes of the one before. The order of these three calls
        // therefore fixes which range ends first, against the order of the fields in the form.
        const QpdfTools::PreparedSignature first = signaturesTestSign(pdf, signaturesTestField(QStringLiteral("B")));
        const QpdfTools::PreparedSignature second =
            signaturesTestSign(first.bytes, signaturesTestField(QStringLiteral("A")));
        const QpdfTools::PreparedSignature third =
            signaturesTestSign(second.bytes, signaturesTestField(QStringLiteral("C")));
        QVERIFY(!third.bytes.isEmpty());

        const QList<QpdfTools::SignatureInfo> records = QpdfTools::readSignatures(third.bytes, {}, nullptr);
        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(0).fieldName, QStringLiteral("B"));
        QCOMPARE(records.at(0).signedEnd, first.bytes.size());
        // The range is two pairs of offset and length: from 0 up to the placeholder, then from its
        // end to the end of the file as it was then. With a placeholder ending at 900 in a file of
        // 1000 bytes the last entry is 100, and 900 + 100 gives the signed end of 1000.
        QCOMPARE(records.at(0).byteRange,
                 (QList<qint64>{0, first.contentsStart, first.contentsEnd, first.bytes.size() - first.contentsEnd}));
        QCOMPARE(records.at(0).contents, signaturesTestDer);
        QVERIFY(!records.at(0).coversWholeFile);
        // A and C were signed after B, so B counts two later signatures. A below has only C after
        // it and gets the singular sentence.
        QCOMPARE(records.at(0).changesAfter, QStringList{QStringLiteral("The document was signed 2 more times.")});
        QCOMPARE(records.at(0).changeVerdict, 1);

        QCOMPARE(records.at(1).fieldName, QStringLiteral("A"));
        QCOMPARE(records.at(1).signedEnd, second.bytes.size());
        QCOMPARE(records.at(1).changesAfter, QStringList{QStringLiteral("The document was signed again.")});

        QCOMPARE(records.at(2).fieldName, QStringLiteral("C"));
        QCOMPARE(records.at(2).signedEnd, third.bytes.size());
        QVERIFY(records.at(2).coversWholeFile);
        QCOMPARE(records.at(2).changeVerdict, 0);
        QVERIFY(records.at(2).changesAfter.isEmpty());

        QCOMPARE(records.at(3).fieldName, QStringLiteral("D"));
        // An empty field has no signed range to sort by and comes after the signed ones. Its
        // verdict stays 0 because there is nothing to judge.
        QVERIFY(records.at(3).emptyField);
        QCOMPARE(records.at(3).changeVerdict, 0);
    }

    void byteRangeMustBeUsable_data()
    {
        // a is the start of the placeholder, b its end and c the number of bytes from there to the
        // end of the file. Only 0 a b c describes the file exactly.
        QTest::addColumn<QString>("range"); // a b c stand for the real numbers
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("stale"); // shaped as a byte range, but not this file's

        QTest::newRow("as written") << "0 a b c" << true << false;
        QTest::newRow("three entries") << "0 a b" << false << false;
        QTest::newRow("five entries") << "0 a b c 0" << false << false;
        QTest::newRow("not starting at 0") << "1 a b c" << false << false;
        // The shape is right but the range ends one byte after the file does. That makes it stale,
        // not malformed, unlike the rows with a wrong count, start, order or type.
        QTest::newRow("past the end of the file") << "0 a b c+1" << false << true;
        QTest::newRow("second range before the first") << "0 b a c" << false << false;
        QTest::newRow("a negative length") << "0 a b -1" << false << false;
        // This is the largest signed 64-bit number, so adding b to it would overflow. The end has
        // to be checked without that sum wrapping round to a value that seems to fit.
        QTest::newRow("a length that would overflow") << "0 a b 9223372036854775807" << false << true;
        QTest::newRow("a real number") << "0 a b c.0" << false << false;
    }

    void byteRangeMustBeUsable()
    {
        QFETCH(QString, range);
        QFETCH(bool, usable);
        const QpdfTools::PreparedSignature prepared = signaturesTestSign(TestPdf::pages(1));
        QVERIFY(!prepared.bytes.isEmpty());
        const qint64 rest = prepared.bytes.size() - prepared.contentsEnd;
        QString text = range;
        // c+1 must be replaced before the single letters. Otherwise its c would be replaced alone
        // and leave a sum such as 120+1 in the array, which isn't a number. The inserted digits
        // contain no letters, so later replacements can't touch them.
        text.replace(QStringLiteral("c+1"), QString::number(rest + 1))
            .replace(QLatin1Char('a'), QString::number(prepared.contentsStart))
            .replace(QLatin1Char('b'), QString::number(prepared.contentsEnd))
            .replace(QLatin1Char('c'), QString::number(rest));
        const QByteArray pdf = signaturesTestWithRange(prepared.bytes, text.toLatin1());

        const QList<QpdfTools::SignatureInfo> records = QpdfTools::readSignatures(pdf, {}, nullptr);
        QCOMPARE(records.size(), 1);
        // The entries are reported one for one even when the range is rejected, so three words
        // give three entries and five give five.
        QCOMPARE(records.at(0).byteRange.size(), text.split(QLatin1Char(' ')).size());
        // The patched file has the same size as the prepared one, so a usable range ends exactly
        // at its end. An unusable one gives 0 and no contents, and the verdict stays 0.
        QCOMPARE(records.at(0).signedEnd, usable ? pdf.size() : 0);
        QCOMPARE(records.at(0).contents, usable ? signaturesTestDer : QByteArray());
        QCOMPARE(records.at(0).coversWholeFile, usable);
        QCOMPARE(records.at(0).changeVerdict, 0);
        QTEST(records.at(0).rangeStale, "stale");
    }

    void signatureIsCutToItsDerLength_data()
    {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<int>("kept"); // bytes of the decoded placeholder kept

        // Size in bytes of the decoded placeholder under a default request. It is the expected
        // result whenever the DER header gives no length that can be used, and must follow the
        // reserved size if that changes.
        const int whole = 24576;
        // 30 is the sequence tag and 03 the length of the content: 2 header bytes + 3 = 5.
        QTest::newRow("short length") << QByteArray::fromHex("3003020105") << 5;
        // 82 says that two length bytes follow. The header is then 4 bytes, and 0x1234 is 4660, so
        // 4664 bytes are kept.
        QTest::newRow("two length bytes, 0x1234")
            << QByteArray::fromHex("30821234") + QByteArray(0x1234, '\xAB') << 0x1234 + 4;
        // 81 says that one length byte follows: 3 header bytes + 3 = 6.
        QTest::newRow("one length byte") << QByteArray::fromHex("308103") + QByteArray(3, '\x01') << 6;
        // 80 gives no length at all, the end being marked in the content, so nothing is cut.
        QTest::newRow("indefinite length") << QByteArray::fromHex("30800201050000") << whole;
        // The length would be 3, but it is spread over five bytes, more than the reader accepts,
        // so the whole placeholder is kept.
        QTest::newRow("five length bytes") << QByteArray::fromHex("30850000000003020105") << whole;
        QTest::newRow("not a sequence") << QByteArray::fromHex("0403010203") << whole;
        // The three length bytes give 16777215, far more than the 24576 available. The cut must
        // not go past the placeholder.
        QTest::newRow("longer than the placeholder") << QByteArray::fromHex("3083ffffff") << whole;
    }

    void signatureIsCutToItsDerLength()
    {
        QFETCH(QByteArray, der);
        QFETCH(int, kept);
        const QpdfTools::PreparedSignature prepared = signaturesTestSign(TestPdf::pages(1), {}, der);
        QVERIFY(!prepared.bytes.isEmpty());
        const QList<QpdfTools::SignatureInfo> records = QpdfTools::readSignatures(prepared.bytes, {}, nullptr);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).contents.size(), kept);
        QVERIFY(records.at(0).contents.startsWith(der.left(kept)));
        // What follows the inserted DER may only be zero padding. In rows that are cut to the
        // length of the DER nothing follows, and the check compares 0 with 0.
        QVERIFY(records.at(0).contents.mid(der.size()).count('\0') == records.at(0).contents.mid(der.size()).size());
    }

    void contentsNeedAHexString()
    {
        QpdfTools::PreparedSignature prepared = signaturesTestSign(TestPdf::pages(1));
        // contentsStart is the opening delimiter and contentsEnd lies just after the closing one.
        // Swapping both turns the hex string into a literal string of the same length, so the byte
        // range itself remains valid.
        prepared.bytes[prepared.contentsStart] = '(';
        prepared.bytes[prepared.contentsEnd - 1] = ')';
        const QList<QpdfTools::SignatureInfo> records = QpdfTools::readSignatures(prepared.bytes, {}, nullptr);
        QCOMPARE(records.size(), 1);
        QVERIFY(records.at(0).contents.isEmpty());
        // The signed end depends on the numbers of the range alone, so it is still reported
        // although no signature could be taken from the gap.
        QCOMPARE(records.at(0).signedEnd, prepared.bytes.size());
        // No signature between the ranges: they belong to another file.
        QVERIFY(records.at(0).rangeStale);
    }

    void wholeFileMeansOnlyWhiteSpaceAfter_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("whole");

        QTest::newRow("nothing") << QByteArray() << true;
        QTest::newRow("blanks, CR and LF") << QByteArray(" \r\n \n") << true;
        // The length is passed explicitly because a NUL would otherwise end the string at once and
        // leave an empty tail.
        QTest::newRow("NUL and tab") << QByteArray("\0\t\n", 3) << true;
        // A comment has no effect on the document, yet it is more than white space, so the file no
        // longer counts as wholly signed.
        QTest::newRow("a comment") << QByteArray("\n% appended\n") << false;
    }

    void wholeFileMeansOnlyWhiteSpaceAfter()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, whole);
        const QpdfTools::PreparedSignature prepared = signaturesTestSign(TestPdf::pages(1));
        const QList<QpdfTools::SignatureInfo> records =
            QpdfTools::readSignatures(prepared.bytes + tail, {}, nullptr);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).coversWholeFile, whole);
        // White space after the range counts as no change at all, verdict 0. Anything else is a
        // later save, which is verdict 1 here because nothing visible differs.
        QCOMPARE(records.at(0).changeVerdict, whole ? 0 : 1);
        QCOMPARE(records.at(0).changesAfter,
                 whole ? QStringList() : QStringList{QStringLiteral("The file was saved again with no visible changes.")});
    }

    void unreadableDocumentsAreReported_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        // The number of records expected, or -1 when reading must fail. A readable document
        // without a form gives 0 records and no error, which is not a failure.
        QTest::addColumn<int>("records");

        const QByteArray encrypted =
            TestPdf::encrypt(signaturesTestEmptyFields({QStringLiteral("Sign")}), QStringLiteral("user"),
                             QStringLiteral("owner"));
        QTest::newRow("not a PDF") << QByteArray("this is not a PDF file") << QByteArray() << -1;
        QTest::newRow("wrong password") << encrypted << QByteArray("guess") << -1;
        QTest::newRow("right password") << encrypted << QByteArray("user") << 1;
        QTest::newRow("no form") << TestPdf::pages(1) << QByteArray() << 0;
    }

    void unreadableDocumentsAreReported()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(int, records);
        // The log may already hold lines from earlier reads, so its length is noted first and only
        // lines added by this call are looked at.
        const qsizetype logged = TestLog::lines(QStringLiteral("signing.log")).size();
        QString error;
        const QList<QpdfTools::SignatureInfo> read = QpdfTools::readSignatures(pdf, password, &error);
        QCOMPARE(read.size(), std::max(records, 0));
        // An empty list can mean a failure or a document without signatures. The error text is
        // what tells the two apart.
        QCOMPARE(error.isEmpty(), records >= 0);
        const QStringList added = TestLog::lines(QStringLiteral("signing.log")).mid(logged);
        QCOMPARE(added.size(), records >= 0 ? 0 : 1);
        if (records < 0) {
            // The user's sentence; qpdf's message only in the log.
            QVERIFY2(error.endsWith(QStringLiteral(", so its signatures couldn't be read.")), qPrintable(error));
            QVERIFY2(added.at(0).contains(QStringLiteral("reading signatures failed: ")) && !added.at(0).contains(error),
                     qPrintable(added.at(0)));
        }
    }

    void changesAreJudgedByTheRules_data()
    {
        // A comma-separated list of steps that the test applies to the second state. An empty
        // string leaves both states equal.
        QTest::addColumn<QString>("change");
        // 0 is an approval signature, 1 a certification that allows no changes, 2 one that allows
        // filling in forms and signing, 3 one that allows comments as well.
        QTest::addColumn<int>("certification");
        QTest::addColumn<QStringList>("sentences");
        // 1 means the changes are permitted at that level, 2 that they aren't. Even a plain save
        // without visible changes is 2 when certified at level 1.
        QTest::addColumn<int>("verdict");

        const QString comments = QStringLiteral("Comments were added, changed or removed.");
        const QString filled = QStringLiteral("Form fields were filled in.");
        const QString fields = QStringLiteral("Form fields were added or removed.");
        const QString again = QStringLiteral("The document was signed again.");
        const QString saved = QStringLiteral("The file was saved again with no visible changes.");
        QTest::newRow("nothing") << "" << 0 << QStringList{saved} << 1;
        QTest::newRow("nothing, certified with no changes allowed") << "" << 1 << QStringList{saved} << 2;
        // Once the page counts differ, pages can't be matched by index. Only the page sentence is
        // expected, although a digest and an annotation differ as well.
        QTest::newRow("a page added, its content and comments not compared")
            << "page added,content,comment" << 3 << QStringList{QStringLiteral("Pages were added or removed.")} << 2;
        // The step changes the digests at index 1 and 4, and the sentence counts pages from 1.
        // Changed content is refused even for an approval signature.
        QTest::newRow("pages 2 and 5 changed") << "content" << 0
                                               << QStringList{QStringLiteral("The content of page 2, 5 was changed.")}
                                               << 2;
        QTest::newRow("a comment, approval") << "comment" << 0 << QStringList{comments} << 1;
        QTest::newRow("a comment, forms allowed") << "comment" << 2 << QStringList{comments} << 2;
        QTest::newRow("a comment, commenting allowed") << "comment" << 3 << QStringList{comments} << 1;
        QTest::newRow("a field filled in, forms allowed") << "fill" << 2 << QStringList{filled} << 1;
        QTest::newRow("a field added, approval") << "field added" << 0 << QStringList{fields} << 1;
        // Adding or removing fields goes beyond filling them in, so it isn't permitted even at
        // level 3, while an approval signature tolerates it.
        QTest::newRow("a field removed, certified") << "field removed" << 3 << QStringList{fields} << 2;
        QTest::newRow("signed again, forms allowed") << "signed" << 2 << QStringList{again} << 1;
        QTest::newRow("signed three more times")
            << "signed,signed,signed" << 0 << QStringList{QStringLiteral("The document was signed 3 more times.")}
            << 1;
        // The sentences follow a fixed order: comments, filled fields, added or removed fields,
        // later signatures.
        QTest::newRow("all in their order")
            << "comment,fill,field added,signed" << 0 << QStringList{comments, filled, fields, again} << 1;
    }

    void changesAreJudgedByTheRules()
    {
        QFETCH(QString, change);
        QFETCH(int, certification);
        QFETCH(QStringList, sentences);
        QFETCH(int, verdict);
        // Five pages are needed because the content step writes to index 4.
        const QpdfTools::RevisionState before = signaturesTestState(5);
        QpdfTools::RevisionState after = before;
        int signatures = 0;
        for (const QString& step : change.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("page added")) {
                ++after.pageCount;
                // Both per-page lists grow together with the count, so each page keeps its digest
                // and its annotation list.
                after.pageDigests.append("new");
                after.pageAnnotations.append(QStringList());
            } else if (step == QLatin1String("content")) {
                after.pageDigests[1] = "changed";
                after.pageDigests[4] = "changed";
            } else if (step == QLatin1String("comment")) {
                after.pageAnnotations[0].append(QStringLiteral("/Text[0 0 10 10](note)null"));
            } else if (step == QLatin1String("fill")) {
                // A new value under an existing name counts as filling in. The next step inserts a
                // name that wasn't there before, which counts as an added field even though its
                // value is null.
                after.fieldValues[QStringLiteral("name")] = "(Bea)";
            } else if (step == QLatin1String("field added")) {
                after.fieldValues.insert(QStringLiteral("added"), "null");
            } else if (step == QLatin1String("field removed")) {
                after.fieldValues.remove(QStringLiteral("name"));
            } else if (step == QLatin1String("signed")) {
                // The counter keeps the names different. Signed fields are a set, so one name
                // inserted three times would count as a single later signature.
                after.signedFields.insert(QStringLiteral("Later%1").arg(++signatures));
            }
        }
        QStringList judged;
        QCOMPARE(QpdfTools::judgeChanges(before, after, certification, &judged), verdict);
        QCOMPARE(judged, sentences);
    }

    // Signatures whose signed ranges end at one offset share one reading of
    // that revision; a stop before the analysis reads nothing and judges
    // nothing.
    void revisionsAreReadOncePerEnd_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to the end") << false;
        QTest::newRow("stopped") << true;
    }
    void revisionsAreReadOncePerEnd()
    {
        QFETCH(bool, stop);
        const QByteArray pdf = TestPdf::damagedSignatures(40, 0);
        QList<QpdfTools::SignatureInfo> records;
        int certification = 0;
        // The fields are read first, without any analysis. This fills the records and the
        // certification level that the analysis below needs.
        QVERIFY(QpdfTools::readSignatureFields(pdf, {}, &records, &certification, nullptr));
        QCOMPARE(records.size(), 40);
        QCOMPARE(QpdfTools::revisionsToRead(records), 2); // the signed revision and the whole file
        // The flag is set before the analysis starts, so the stopped row must not read even one
        // revision.
        std::atomic<bool> stopped{stop};
        std::atomic<int> read{0};
        QpdfTools::analyseSignatureChanges(records, pdf, {}, certification,
                                           {&stopped, [&read](int, int) { ++read; }});
        QCOMPARE(read.load(), stop ? 0 : 2);
        for (const QpdfTools::SignatureInfo& info : std::as_const(records)) {
            QVERIFY(!info.coversWholeFile);
            // The analysis fills in the records it is given. After a stop they keep verdict 0 and
            // no sentences, which must not be mistaken for a finished judgement that nothing
            // changed.
            QCOMPARE(info.changeVerdict, stop ? 0 : 1);
            QCOMPARE(info.changesAfter.isEmpty(), stop);
        }
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file, so
// its generated code has to be compiled in this same unit.
QUORVALE_TEST(QpdfSignaturesTest)
#include "QpdfSignaturesTest.moc"

/*
 * Checks how redaction marks are written into a PDF as annotations and read back. Small helpers
 * build marks, write them onto a two-page document and hand over the new bytes, which the tests
 * reopen to compare the annotation dictionary key by key or pass to the reader. Annotations with
 * other contents are read as well, to pin the fallbacks for colours and quad points. Both
 * directions report failure through an empty result plus an error text, while a write that had
 * nothing to do leaves the error empty.
 */
#include "RedactionTestTools.h"
#include "TestPdf.h"
#include "TestRegistry.h"
#include "syntax/PdfNumber.h"

#include "security/Redactor.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Everything but page and rectangles keeps its default, so the tests that expect a black fill,
// centred text or a generated name rest on those defaults. Pages count from 0.
Redactor::Mark marksMark(int page, const QList<QRectF>& rects)
{
    Redactor::Mark mark;
    mark.page = page;
    mark.rects = rects;
    return mark;
}

QByteArray marksTwoPages()
{
    return TestPdf::build(QList<TestPdf::Page>{TestPdf::Page{}, TestPdf::Page{}});
}

QByteArray marksWritten(const QList<Redactor::Mark>& marks, QStringList* names = nullptr)
{
    QString error;
    const QByteArray out = Redactor::writeMarks(marksTwoPages(), {}, marks, names, &error);
    // An empty result stops the whole test program, as this helper returns a value and so can't
    // use QVERIFY, which needs a void function. Inputs that are meant to write nothing have to
    // call writeMarks directly.
    if (out.isEmpty()) {
        qFatal("writeMarks failed: %s", qPrintable(error));
    }
    return out;
}

// The stream data of the annotation's normal appearance.
std::string marksAppearance(QPDFObjectHandle annot)
{
    return Redactor::streamData(annot.getKey("/AP").getKey("/N"), qpdf_dl_generalized);
}

} // namespace

class RedactorMarksTest : public QObject
{
    Q_OBJECT

private slots:
    void numbersAreWrittenShort_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("whole") << 100.0 << "100";
        QTest::newRow("below four decimals") << 0.00004 << "0";
        // Rounds to zero from below; the minus sign has to go with the digits, or the text would
        // be -0.
        QTest::newRow("negative zero") << -0.00001 << "0";
        QTest::newRow("negative") << -3.25 << "-3.25";
        QTest::newRow("rounded to four decimals") << 1.23456 << "1.2346";
    }
    void numbersAreWrittenShort()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(PdfNumber::text(value, 4).toStdString()), text);
    }

    void twoRectanglesMakeOneAnnotation()
    {
        QStringList names;
        const QByteArray pdf =
            marksWritten({marksMark(1, {QRectF(10, 700, 100.5, 12), QRectF(10, 680, 50, 12)})}, &names);
        LinkTest::Parsed parsed(pdf);
        QVERIFY(!parsed.annots(0).isArray());
        QCOMPARE(parsed.annots(1).getArrayNItems(), 1);
        QPDFObjectHandle annot = parsed.annot(1, 0);
        QCOMPARE(parsed.key(1, 0, "/Subtype"), QStringLiteral("/Redact"));
        // The box around both rectangles: x runs from 10 to 10 + 100.5, y from 680 to 700 + 12.
        QCOMPARE(parsed.key(1, 0, "/Rect"), QStringLiteral("[ 10 680 110.5 712 ]"));
        // Eight numbers per rectangle in the order top left, top right, bottom left, bottom right,
        // with the rectangles in the order they were given.
        QCOMPARE(parsed.key(1, 0, "/QuadPoints"),
                 QStringLiteral("[ 10 712 110.5 712 10 700 110.5 700 10 692 60 692 10 680 60 680 ]"));
        QCOMPARE(parsed.key(1, 0, "/C"), QStringLiteral("[ 1 0 0 ]"));
        QCOMPARE(parsed.key(1, 0, "/IC"), QStringLiteral("[ 0 0 0 ]"));
        // 4 is the Print flag, so the mark also shows on paper.
        QCOMPARE(parsed.key(1, 0, "/F"), QStringLiteral("4"));
        QCOMPARE(parsed.key(1, 0, "/P"), QStringLiteral("page1"));
        QCOMPARE(QpdfTools::textValue(annot.getKey("/Subj")), QStringLiteral("Redact"));
        QVERIFY(QRegularExpression(QStringLiteral("^D:\\d{14}Z$"))
                    .match(QString::fromStdString(annot.getKey("/M").getStringValue()))
                    .hasMatch());
        QCOMPARE(names.size(), 1);
        // The mark came without a name, so one is made from a prefix and a UUID; the caller gets
        // it through names and the file holds the same text in /NM.
        QVERIFY(QRegularExpression(QStringLiteral("^quorvale-redact-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                  "[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(names.at(0))
                    .hasMatch());
        QCOMPARE(QpdfTools::textValue(annot.getKey("/NM")), names.at(0));
        QCOMPARE(parsed.text(annot.getKey("/AP").getKey("/N").getDict().getKey("/BBox")),
                 QStringLiteral("[ 0 0 100.5 32 ]"));
        QCOMPARE(marksAppearance(annot),
                 std::string("1 0 0 RG 1 w\n0.5 20.5 99.5 11 re S\n0.5 0.5 49 11 re S\n"));
        for (const char* key : {"/OverlayText", "/Repeat", "/Q", "/DA", "/Contents", "/T"}) {
            QVERIFY2(!annot.hasKey(key), key);
        }
    }

    void overlayKeysOnlyWithOverlayText()
    {
        Redactor::Mark mark = marksMark(0, {QRectF(10, 10, 20, 20)});
        mark.overlayText = QStringLiteral("Ré");
        mark.textColor = Qt::red;
        mark.contents = QStringLiteral("found text");
        mark.name = QStringLiteral("given");
        mark.author = QStringLiteral("Zoë Marker");
        const QByteArray pdf = marksWritten({mark});
        LinkTest::Parsed parsed(pdf);
        QPDFObjectHandle annot = parsed.annot(0, 0);
        QCOMPARE(QpdfTools::textValue(annot.getKey("/OverlayText")), QStringLiteral("Ré"));
        QCOMPARE(parsed.key(0, 0, "/Repeat"), QStringLiteral("false"));
        QCOMPARE(parsed.key(0, 0, "/Q"), QStringLiteral("1"));
        // Size 0 leaves the font size to be fitted to the box, and red is written as 1 0 0.
        QCOMPARE(QpdfTools::textValue(annot.getKey("/DA")), QStringLiteral("/Helv 0 Tf 1 0 0 rg"));
        QCOMPARE(QpdfTools::textValue(annot.getKey("/Contents")), QStringLiteral("found text"));
        QCOMPARE(QpdfTools::textValue(annot.getKey("/NM")), QStringLiteral("given"));
        QCOMPARE(QpdfTools::textValue(annot.getKey("/T")), QStringLiteral("Zoë Marker"));

        // Reading back keeps only what the marks need to be applied.
        const QList<Redactor::Mark> read = Redactor::readMarks(pdf, {});
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).overlayText, QStringLiteral("Ré"));
        QCOMPARE(read.at(0).contents, QStringLiteral("found text"));
        QCOMPARE(read.at(0).name, QStringLiteral("given"));
        QCOMPARE(read.at(0).textColor, QColor(Qt::white));
        QCOMPARE(read.at(0).alignment, 1);
    }

    void marksOffTheDocumentAreSkipped()
    {
        QStringList names;
        // Pages -1 and 2 lie outside the two pages and the third mark has no rectangle, so two of
        // five remain. The names cover just the marks written, so their positions don't match
        // those in the input list.
        const QByteArray pdf = marksWritten(
            {marksMark(-1, {QRectF(0, 0, 5, 5)}), marksMark(2, {QRectF(0, 0, 5, 5)}), marksMark(0, {}),
             marksMark(0, {QRectF(0, 0, 5, 5)}), marksMark(0, {QRectF(9, 9, 5, 5)})},
            &names);
        QCOMPARE(names.size(), 2);
        QVERIFY(names.at(0) != names.at(1));
        LinkTest::Parsed parsed(pdf);
        QCOMPARE(parsed.annots(0).getArrayNItems(), 2);
        QVERIFY(!parsed.annots(1).isArray());
    }

    void noFillIsAnEmptyArrayAndReadsBackInvalid()
    {
        Redactor::Mark mark = marksMark(0, {QRectF(10, 10, 20, 20)});
        mark.fill = QColor();
        const QByteArray pdf = marksWritten({mark});
        LinkTest::Parsed parsed(pdf);
        // The empty array has to be written out: without /IC a mark reads back black, as the rows
        // for foreign annotations show.
        QCOMPARE(parsed.key(0, 0, "/IC"), QStringLiteral("[ ]"));
        const QList<Redactor::Mark> read = Redactor::readMarks(pdf, {});
        QCOMPARE(read.size(), 1);
        QVERIFY(!read.at(0).fill.isValid());
        QCOMPARE(read.at(0).rects, QList<QRectF>{QRectF(10, 10, 20, 20)});
    }

    void marksReadBackFromForeignAnnotations_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<QColor>("fill");
        const QString rect = QStringLiteral("/Rect [5 6 50 60] ");
        // The first eight numbers form one quad, x 10 to 30 and y 20 to 40; the four left over
        // make none, and /Rect isn't used.
        QTest::newRow("twelve quad numbers give one box")
            << rect + "/QuadPoints [10 40 30 40 10 20 30 20 1 2 3 4]" << QList<QRectF>{QRectF(10, 20, 20, 20)}
            << QColor(Qt::black);
        QTest::newRow("no quad points: the rectangle")
            << rect << QList<QRectF>{QRectF(5, 6, 45, 54)} << QColor(Qt::black);
        QTest::newRow("grey fill") << rect + "/IC [0.5]" << QList<QRectF>{QRectF(5, 6, 45, 54)}
                                   << QColor::fromRgbF(0.5f, 0.5f, 0.5f);
        QTest::newRow("cmyk black") << rect + "/IC [0 0 0 1]" << QList<QRectF>{QRectF(5, 6, 45, 54)}
                                    << QColor(Qt::black);
        QTest::newRow("two components: the fallback")
            << rect + "/IC [1 0]" << QList<QRectF>{QRectF(5, 6, 45, 54)} << QColor(Qt::black);
        QTest::newRow("components clamped") << rect + "/IC [2 -1 0.25]" << QList<QRectF>{QRectF(5, 6, 45, 54)}
                                            << QColor::fromRgbF(1, 0, 0.25f);
    }
    void marksReadBackFromForeignAnnotations()
    {
        QFETCH(QString, extra);
        QFETCH(QList<QRectF>, rects);
        QFETCH(QColor, fill);
        const QByteArray pdf = LinkTest::withAnnots(
            marksTwoPages(), 1, {QStringLiteral("<< /Type /Annot /Subtype /Redact %1 >>").arg(extra)}, 1);
        const QList<Redactor::Mark> read = Redactor::readMarks(pdf, {});
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.at(0).page, 1);
        QCOMPARE(read.at(0).rects, rects);
        QCOMPARE(read.at(0).fill, fill);
    }

    void unreadableBytesGiveTheError()
    {
        QString error;
        QVERIFY(Redactor::readMarks("not a pdf", {}, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        // Cleared so that the last check can't pass on the message of the read.
        error.clear();
        QVERIFY(Redactor::writeMarks("not a pdf", {}, {marksMark(0, {QRectF(0, 0, 1, 1)})}, nullptr, &error)
                    .isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // Nothing to write is no new version of the document, and no error either.
    void marksThatAreAllSkippedWriteNothing()
    {
        QString error;
        QStringList names;
        const QList<Redactor::Mark> marks = {marksMark(2, {QRectF(0, 0, 10, 10)}), marksMark(0, {})};
        // An empty result alone doesn't mean failure; a caller has to look at the error to tell
        // the two apart.
        QVERIFY(Redactor::writeMarks(marksTwoPages(), {}, marks, &names, &error).isEmpty());
        QVERIFY(error.isEmpty());
        QVERIFY(names.isEmpty());
    }
};

// The class with Q_OBJECT stands in a .cpp file, so moc's output has to be included at the end,
// after the class is complete.
QUORVALE_TEST(RedactorMarksTest)
#include "RedactorMarksTest.moc"

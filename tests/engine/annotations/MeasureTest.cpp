/*
 * Checks measurement annotations from the arithmetic up to the engine. The first slots compare
 * units, scales, lengths, areas, labels and PDF number and string texts with values worked out by
 * hand. The next ones write annotations into small generated PDFs, have qpdf check each saved
 * file, and read the dictionaries back as JSON through the qpdf program, so the written result is
 * judged by another reader. Reading a scale back from a page's viewports follows, and the last
 * slots repeat writing and reading through the engine, whose points are in view space with y
 * running down.
 */
#include "TestEngine.h"
#include "TestRegistry.h"
#include "syntax/PdfNumber.h"

#include "QpdfProgram.h"
#include "TestPdf.h"
#include "annotations/Measure.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>

namespace {

// With these values a point on the page is worth realValue / (pageValue × points of pageUnit): 1
// in = 10 ft gives 10 / 72 ft. The fromDocument flag keeps its default.
Measure::Scale measureScale(double pageValue, const QString& pageUnit, double realValue,
                            const QString& realUnit, int precision = 2)
{
    Measure::Scale scale;
    scale.pageValue = pageValue;
    scale.pageUnit = pageUnit;
    scale.realValue = realValue;
    scale.realUnit = realUnit;
    scale.precision = precision;
    return scale;
}

// The kinds used below are 0 for a distance, 1 for a perimeter and 2 for an area; pages count from
// 0. The scale stays at its default, 1 in = 1 in, until a test sets another. The red comes back in
// the files as the components 1 0 0.
Measure::Spec measureSpec(int kind, const QPolygonF& points, const QString& name, int page = 0)
{
    Measure::Spec spec;
    spec.page = page;
    spec.kind = kind;
    spec.points = points;
    spec.color = QColor(255, 0, 0);
    spec.name = name;
    return spec;
}

// The numbers of a JSON array, read as doubles.
QList<double> measureNumbers(const QJsonValue& value)
{
    // A value that is no array gives an empty list and an item that is no number gives 0, so a
    // missing key shows up as a failed comparison.
    QList<double> numbers;
    for (const QJsonValue& item : value.toArray()) {
        numbers.append(item.toDouble());
    }
    return numbers;
}

// pdf with an entry of its first page set through qpdf: value in qpdf's
// syntax, made an indirect object when indirect is set; nothing changes for
// an empty value.
QByteArray measureWithPageEntry(const QByteArray& pdf, const char* key, const QString& value,
                                bool indirect = false)
{
    // Lets a data row say "leave the entry out" with an empty text, which qpdf couldn't parse as
    // an object.
    if (value.isEmpty()) {
        return pdf;
    }
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    QPDFObjectHandle object = QPDFObjectHandle::parse(value.toStdString());
    // makeIndirectObject adds the value to the file as an object of its own and returns a
    // reference to it, so the page then holds "n 0 R" instead of the value itself.
    QpdfTools::allPages(qpdf).at(0).replaceKey(key, indirect ? qpdf.makeIndirectObject(object) : object);
    return QpdfTools::writePdf(qpdf);
}

} // namespace

// Lets the two structs be stored in a QVariant, as the columns of a data table need. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Measure::Scale)
Q_DECLARE_METATYPE(Measure::Spec)

class MeasureTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the files written over the whole run, because the slots and rows share one directory:
    // the first is measure-1.pdf, and none overwrites another. The directory goes away with the
    // test object.
    int m_files = 0;

    // The bytes written to a new file, which qpdf must pass.
    QString checkedFile(const QByteArray& pdf)
    {
        const QString path =
            TestPdf::write(m_dir.filePath(QStringLiteral("measure-%1.pdf").arg(++m_files)), pdf);
        // The check returns its findings as text. They are logged, and the empty path returned in
        // their place is what the callers test for.
        const QString problems = QpdfProgram::check(path);
        if (!problems.isEmpty()) {
            qWarning("qpdf --check: %s", qPrintable(problems));
            return {};
        }
        return path;
    }

    // What poppler says while it draws the file (its syntax errors name what
    // it could not read); empty when it says nothing, or is not installed.
    QString popplerComplaints(const QString& path)
    {
        QProcess poppler;
        // Ten dots per inch keep the drawing quick, since only the messages matter. The picture is
        // put beside the PDF, inside the temporary directory.
        poppler.start(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-png"), path, path + "-drawn"});
        // The wait is limited to 60 seconds. A program that can't be started and one that doesn't
        // finish both count as having said nothing.
        if (!poppler.waitForStarted() || !poppler.waitForFinished(60000)) {
            return {};
        }
        // A nonzero exit code is added to the text, so that a run failing without a message still
        // counts as a complaint.
        return QString::fromLocal8Bit(poppler.readAllStandardError()) +
               (poppler.exitCode() == 0 ? QString() : QStringLiteral("exit %1").arg(poppler.exitCode()));
    }

    // The document with the records written; fails the test when writing fails.
    QByteArray written(const QByteArray& pdf, const QList<Measure::Spec>& specs, QStringList* names = nullptr)
    {
        QString error;
        // Success and failure are told apart by the returned bytes: an empty result means failure,
        // and the reason is then in error.
        const QByteArray out = Measure::writeAnnotations(pdf, {}, specs, names, &error);
        if (out.isEmpty()) {
            qWarning("writing failed: %s", qPrintable(error));
        }
        return out;
    }

private slots:
    void unitsAreComparedExactly_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("points");
        QTest::newRow("points") << "pt" << 1.0;
        QTest::newRow("inches") << "in" << 72.0;
        QTest::newRow("feet") << "ft" << 864.0;
        QTest::newRow("yards") << "yd" << 2592.0;
        QTest::newRow("miles") << "mi" << 4561920.0;
        QTest::newRow("millimetres") << "mm" << 2.834645669291339;
        QTest::newRow("centimetres") << "cm" << 28.346456692913385;
        QTest::newRow("metres") << "m" << 2834.645669291339;
        QTest::newRow("kilometres") << "km" << 2834645.6692913384;
        // Text that matches no unit exactly counts as one point, so "IN" is 1 and not 72.
        QTest::newRow("capitals are another unit") << "IN" << 1.0;
        QTest::newRow("a spelled-out unit") << "inch" << 1.0;
        QTest::newRow("no unit") << "" << 1.0;
    }
    void unitsAreComparedExactly()
    {
        QFETCH(QString, unit);
        QFETCH(double, points);
        QCOMPARE(Measure::unitToPoints(unit), points);
    }

    void scaleTextAndFactor_data()
    {
        QTest::addColumn<Measure::Scale>("scale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("realPerPoint");
        QTest::newRow("the default") << Measure::Scale() << "1 in = 1 in" << 1.0 / 72;
        // A twelfth of an inch is 6 points, so one point stands for 1/6 ft, written here as 12 /
        // 72. The text shows the page value with six significant digits.
        QTest::newRow("a twelfth") << measureScale(1.0 / 12, "in", 1, "ft") << "0.0833333 in = 1 ft"
                                   << 12.0 / 72;
        QTest::newRow("ten million") << measureScale(1, "in", 1e7, "mm") << "1 in = 1e+07 mm" << 1e7 / 72;
        // "IN" counts as one point, so the factor is 1 / 1. The text still shows the unit as it
        // was given.
        QTest::newRow("an unknown page unit counts as points")
            << measureScale(1, "IN", 1, "in") << "1 IN = 1 in" << 1.0;
        // There is nothing to divide by, so the factor falls back to 1. The same goes for a
        // negative page value, and the text keeps the odd number in both cases.
        QTest::newRow("page value 0") << measureScale(0, "in", 5, "ft") << "0 in = 5 ft" << 1.0;
        QTest::newRow("negative page value") << measureScale(-2, "cm", 5, "m") << "-2 cm = 5 m" << 1.0;
    }
    void scaleTextAndFactor()
    {
        QFETCH(Measure::Scale, scale);
        QFETCH(QString, text);
        QFETCH(double, realPerPoint);
        QCOMPARE(scale.text(), text);
        QCOMPARE(scale.realPerPoint(), realPerPoint);
    }

    void calibratedScale_data()
    {
        QTest::addColumn<double>("measured");
        QTest::addColumn<double>("realValue");
        // 144 points are 2 inches on the page; 10 ft over 2 inches makes 5 ft to the inch.
        QTest::newRow("a 144-point line of 10 ft") << 144.0 << 5.0;
        QTest::newRow("nothing measured") << 0.0 << 1.0;
        QTest::newRow("a negative length") << -72.0 << 1.0;
    }
    void calibratedScale()
    {
        QFETCH(double, measured);
        QFETCH(double, realValue);
        // The real length is 10 ft in each row. When the measured length is zero or negative no
        // ratio can be formed, and the real value becomes 1, while unit and precision are still
        // taken from the call.
        const Measure::Scale scale = Measure::calibratedScale(measured, 10, QStringLiteral("ft"), 3);
        QCOMPARE(scale.pageValue, 1.0);
        QCOMPARE(scale.pageUnit, QStringLiteral("in"));
        QCOMPARE(scale.realValue, realValue);
        QCOMPARE(scale.realUnit, QStringLiteral("ft"));
        QCOMPARE(scale.precision, 3);
        // The flag is for scales read from a PDF, so one that was calibrated by hand must not
        // carry it.
        QVERIFY(!scale.fromDocument);
    }

    void lengthKeepsThePathOpenAndAreaClosesIt_data()
    {
        QTest::addColumn<QPolygonF>("points");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("area");
        const QPolygonF square{QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)};
        // Three sides of 100 make the length, as the side from the last corner back to the first
        // isn't counted. The area does use that side: 100 × 100.
        QTest::newRow("the four corners of a square") << square << 300.0 << 10000.0;
        // The direction of drawing turns the sign of a polygon's signed area, so the result has to
        // be its absolute value.
        QTest::newRow("a square drawn the other way round")
            << QPolygonF(QList<QPointF>(square.rbegin(), square.rend())) << 300.0 << 10000.0;
        // A triangle with sides 30, 40 and 50 gives the length; two points enclose nothing.
        QTest::newRow("a slanted line") << QPolygonF{QPointF(0, 0), QPointF(30, 40)} << 50.0 << 0.0;
        QTest::newRow("a single point") << QPolygonF{QPointF(5, 5)} << 0.0 << 0.0;
        QTest::newRow("no points") << QPolygonF() << 0.0 << 0.0;
    }
    void lengthKeepsThePathOpenAndAreaClosesIt()
    {
        QFETCH(QPolygonF, points);
        QFETCH(double, length);
        QFETCH(double, area);
        QCOMPARE(Measure::length(points), length);
        QCOMPARE(Measure::area(points), area);
    }

    void valueLabels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<Measure::Scale>("scale");
        QTest::addColumn<QString>("label");
        // 720 points are 10 inches, and at 10 ft to the inch that is 100 ft.
        QTest::newRow("720 points at 1 in = 10 ft")
            << 0 << 720.0 << measureScale(1, "in", 10, "ft") << "100.00 ft";
        // An area takes the factor twice: 5184 / 72 / 72 is 1.
        QTest::newRow("5184 square points") << 2 << 5184.0 << Measure::Scale() << "1.00 sq in";
        QTest::newRow("a perimeter reads as a length") << 1 << 144.0 << Measure::Scale() << "2.00 in";
        // Only kind 2 is shown as an area here. With 7 the 36 points are half an inch, and no "sq"
        // is added.
        QTest::newRow("an unknown kind reads as a length") << 7 << 36.0 << Measure::Scale() << "0.50 in";
        QTest::newRow("no decimals") << 0 << 720.0 << measureScale(1, "in", 10, "ft", 0) << "100 ft";
        QTest::newRow("zeros are kept") << 0 << 72.0 << measureScale(1, "in", 1, "m", 4) << "1.0000 m";
        // The precision is raised to 0 before formatting, so -3 gives the same text as the row
        // without decimals.
        QTest::newRow("negative decimals count as none")
            << 0 << 720.0 << measureScale(1, "in", 10, "ft", -3) << "100 ft";
    }
    void valueLabels()
    {
        QFETCH(int, kind);
        QFETCH(double, value);
        QFETCH(Measure::Scale, scale);
        QFETCH(QString, label);
        QCOMPARE(Measure::formatValue(kind, value, scale), label);
    }

    void numberTexts_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a half") << 2.5 << QByteArray("2.5");
        // Trailing zeros may be dropped only behind a decimal point; dropped without that check,
        // 100 would turn into 1.
        QTest::newRow("whole hundreds keep their zeros") << 100.0 << QByteArray("100");
        QTest::newRow("a single digit") << 9.0 << QByteArray("9");
        // 1 / 72 is 0.013888..., rounded to 0.0139 at four decimals. The same text appears as the
        // factor in the measure dictionaries below.
        QTest::newRow("a seventy-second") << 1.0 / 72 << QByteArray("0.0139");
        QTest::newRow("four decimals at most") << 1234.56789 << QByteArray("1234.5679");
        QTest::newRow("negative") << -3.25 << QByteArray("-3.25");
    }
    void numberTexts()
    {
        QFETCH(double, number);
        QFETCH(QByteArray, text);
        QCOMPARE(PdfNumber::text(number, 4), text);
    }

    void labelWidths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        // Widths are in parts of the font size: four digits at 0.556, the point and the blank at
        // 0.278, and the two letters at an assumed 0.5 each, 3.78 in sum.
        QTest::newRow("a value label") << "12.50 ft" << 4 * 0.556 + 2 * 0.278 + 2 * 0.5;
        QTest::newRow("other digits count as digits") << QString::fromUtf8("\u0661\u0662") << 2 * 0.556;
        QTest::newRow("empty") << "" << 0.0;
    }
    void labelWidths()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        // The tolerance is absolute because one expected width is 0, where a relative one would
        // allow no difference at all.
        QVERIFY(std::abs(Measure::labelWidth(text) - width) < 1e-9);
    }

    void pdfLiterals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("brackets and backslashes are escaped") << "a(b)c\\" << QByteArray("(a\\(b\\)c\\\\)");
        // The micro sign is the single byte b5, not the two bytes it has in UTF-8.
        QTest::newRow("Latin-1 as its byte") << QString::fromUtf8("5 \u00b5m") << QByteArray("(5 \xb5m)");
        QTest::newRow("above U+00FF as a question mark")
            << QString::fromUtf8("3 \u043c") << QByteArray("(3 ?)");
        QTest::newRow("empty") << "" << QByteArray("()");
    }
    void pdfLiterals()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, literal);
        QCOMPARE(Measure::pdfLiteral(text), literal);
    }

    // The whole written annotation of a two-point distance, to the number.
    void distanceIsWrittenWithItsMeasureAndAppearance()
    {
        QStringList names;
        // Three steps in one: write, save with qpdf's check, and keep the path. A failure in
        // writing or checking ends as an empty path at the next line.
        const QString path = checkedFile(written(
            TestPdf::pages(1), {measureSpec(0, {QPointF(100, 100), QPointF(172, 100)}, "dist")}, &names));
        QVERIFY(!path.isEmpty());
        QCOMPARE(names, QStringList{"dist"});
        // The annotation is looked up by the name given to the spec, so a name that was written
        // wrongly would leave the dictionary empty.
        const QpdfProgram::Annotation annot = QpdfProgram::annotation(path, "dist");

        // In qpdf's JSON a PDF name keeps its slash, while a text string starts with "u:". That is
        // why an empty author below reads as "u:" and not as an empty text.
        QCOMPARE(annot.dict.value("/Type").toString(), "/Annot");
        QCOMPARE(annot.dict.value("/Subtype").toString(), "/Line");
        QCOMPARE(measureNumbers(annot.dict.value("/L")), (QList<double>{100, 100, 172, 100}));
        QCOMPARE(annot.dict.value("/IT").toString(), "/LineDimension");
        QCOMPARE(annot.dict.value("/LE").toArray(), (QJsonArray{"/OpenArrow", "/OpenArrow"}));
        QCOMPARE(annot.dict.value("/Cap").toBool(), true);
        QCOMPARE(annot.dict.value("/Subj").toString(), "u:Distance Measurement");
        QCOMPARE(annot.dict.value("/Contents").toString(), "u:1.00 in");
        QCOMPARE(annot.dict.value("/T").toString(), "u:");
        // Only the shape of the time can be tested, as its digits change with each run: 14 of
        // them, then Z for UTC.
        QVERIFY(QRegularExpression("^u:D:\\d{14}Z$").match(annot.dict.value("/M").toString()).hasMatch());
        QCOMPARE(measureNumbers(annot.dict.value("/C")), (QList<double>{1, 0, 0}));
        QCOMPARE(annot.dict.value("/BS").toObject(), (QJsonObject{{"/W", 1}, {"/S", "/S"}}));
        // The value 4 is the Print flag of the PDF standard; without it, viewers leave the
        // annotation off the paper.
        QCOMPARE(annot.dict.value("/F").toInt(), 4);
        // Just the form of a reference is checked, since the object number of the page depends on
        // how the file was written.
        QVERIFY(annot.dict.value("/P").toString().endsWith(" 0 R"));

        // The measure dictionary of the default scale: the factor in /X and
        // /A, 1 in /D, 100 for two decimals.
        const QJsonObject measure = annot.dict.value("/Measure").toObject();
        QCOMPARE(measure.value("/Type").toString(), "/Measure");
        QCOMPARE(measure.value("/Subtype").toString(), "/RL");
        QCOMPARE(measure.value("/R").toString(), "u:1 in = 1 in");
        const QJsonObject x = measure.value("/X").toArray().at(0).toObject();
        QCOMPARE(x.value("/Type").toString(), "/NumberFormat");
        QCOMPARE(x.value("/U").toString(), "u:in");
        // 1 / 72 in at four decimals, so the dictionary holds a rounded factor. Read back, it
        // gives 0.0139 × 72 = 1.0008 and not exactly 1.
        QCOMPARE(x.value("/C").toDouble(), 0.0139);
        QCOMPARE(x.value("/D").toInt(), 100);
        QCOMPARE(x.value("/RD").toString(), "u:.");
        const QJsonObject d = measure.value("/D").toArray().at(0).toObject();
        QCOMPARE(d.value("/U").toString(), "u:in");
        QCOMPARE(d.value("/C").toDouble(), 1.0);
        QCOMPARE(d.value("/D").toInt(), 100);
        const QJsonObject a = measure.value("/A").toArray().at(0).toObject();
        QCOMPARE(a.value("/U").toString(), "u:sq in");
        QCOMPARE(a.value("/C").toDouble(), 0.0139);
        QCOMPARE(measureNumbers(measure.value("/O")), (QList<double>{0, 0}));

        // The label "1.00 in" is 3.224 × 9 points wide, centred over the
        // middle of the line (136, 100) and 2 points above it.
        QCOMPARE(measureNumbers(annot.dict.value("/Rect")), (QList<double>{94, 94, 178, 115}));
        // The label box is 29.016 + 2 × 2 = 33.016 wide and starts at 136 - 16.508 = 119.492; the
        // text starts 2 further in, at 121.492. Each end gets a cross reaching 3 points to each
        // side. The white box is filled before the text is shown, or it would cover it.
        QCOMPARE(annot.appearance, QByteArray("1 0 0 RG 1 w\n"
                                              "100 100 m\n"
                                              "172 100 l\n"
                                              "S\n"
                                              "97 100 m 103 100 l 100 97 m 100 103 l S\n"
                                              "169 100 m 175 100 l 172 97 m 172 103 l S\n"
                                              "1 g 119.492 102 33.016 13 re f\n"
                                              "BT /Helv 9 Tf 1 0 0 rg 121.492 105 Td (1.00 in) Tj ET\n"));
        QCOMPARE(annot.appearanceDict.value("/Type").toString(), "/XObject");
        QCOMPARE(annot.appearanceDict.value("/Subtype").toString(), "/Form");
        QCOMPARE(measureNumbers(annot.appearanceDict.value("/BBox")), (QList<double>{94, 94, 178, 115}));
        // The box equals /Rect, so the drawing commands can use page coordinates directly, and no
        // matrix is needed to move them.
        QVERIFY(!annot.appearanceDict.contains("/Matrix"));
        const QJsonObject helv = annot.appearanceDict.value("/Resources")
                                     .toObject()
                                     .value("/Font")
                                     .toObject()
                                     .value("/Helv")
                                     .toObject();
        QCOMPARE(helv.value("/BaseFont").toString(), "/Helvetica");
        // This encoding agrees with Latin-1 from A0 upwards, so a byte such as b5 in a label is
        // shown as the micro sign.
        QCOMPARE(helv.value("/Encoding").toString(), "/WinAnsiEncoding");
    }

    void kindsHaveTheirOwnKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("pointKey");
        QTest::addColumn<QString>("intent");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("label");
        // The path operator expected right after the last point: "S" strokes the path as it is,
        // "s" closes it first, which only the area needs.
        QTest::addColumn<QByteArray>("closing");
        // A line holds two ends: a distance along more points is an open polyline.
        QTest::newRow("distance through three points") << 0 << "/PolyLine"
                                                       << "/Vertices"
                                                       << "/PolyLineDimension"
                                                       << "Distance Measurement"
                                                       << "2.00 in" << QByteArray("S\n");
        QTest::newRow("perimeter") << 1 << "/PolyLine"
                                   << "/Vertices"
                                   << "/PolyLineDimension"
                                   << "Perimeter Measurement"
                                   << "2.00 in" << QByteArray("S\n");
        // A right triangle with legs of 72 points covers 72 × 72 / 2 = 2592 square points, and
        // 2592 / 5184 is 0.50 sq in.
        QTest::newRow("area") << 2 << "/Polygon"
                              << "/Vertices"
                              << "/PolygonDimension"
                              << "Area Measurement"
                              << "0.50 sq in" << QByteArray("s\n");
        QTest::newRow("an unknown kind is a perimeter") << 5 << "/PolyLine"
                                                        << "/Vertices"
                                                        << "/PolyLineDimension"
                                                        << "Perimeter Measurement"
                                                        << "2.00 in" << QByteArray("S\n");
    }
    void kindsHaveTheirOwnKeys()
    {
        QFETCH(int, kind);
        QFETCH(QString, subtype);
        QFETCH(QString, pointKey);
        QFETCH(QString, intent);
        QFETCH(QString, subject);
        QFETCH(QString, label);
        QFETCH(QByteArray, closing);
        // One inch to the right, then one inch up. An open path along these points is 144 points
        // long, the "2.00 in" of the other rows.
        const QPolygonF points{QPointF(100, 200), QPointF(172, 200), QPointF(172, 272)};
        const QString path = checkedFile(written(TestPdf::pages(1), {measureSpec(kind, points, "m")}));
        QVERIFY(!path.isEmpty());
        const QString complaints = popplerComplaints(path);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        const QpdfProgram::Annotation annot = QpdfProgram::annotation(path, "m");
        QCOMPARE(annot.dict.value("/Subtype").toString(), subtype);
        QCOMPARE(measureNumbers(annot.dict.value(pointKey)), (QList<double>{100, 200, 172, 200, 172, 272}));
        QCOMPARE(annot.dict.value("/IT").toString(), intent);
        QCOMPARE(annot.dict.value("/Subj").toString(), "u:" + subject);
        // The line endings belong to a distance, even when it is written as a polyline. /Cap,
        // which the two-point line above has, doesn't appear for these subtypes.
        QCOMPARE(annot.dict.contains("/LE"), kind == 0);
        QVERIFY(!annot.dict.contains("/Cap"));
        QCOMPARE(annot.dict.value("/Contents").toString(), "u:" + label);
        QVERIFY(annot.appearance.contains("\n172 272 l\n" + closing));

        // The label's anchor: the middle of the first two points of a
        // distance, else the centre of all of them; the text starts 2 points
        // into the box and 3 above its bottom.
        const QPointF anchor = kind == 0 ? QPointF(136, 200) : QPointF(136, 236);
        const double width = Measure::labelWidth(label) * 9;
        // Numbers are formatted by the same function and with the same four decimals as in the
        // appearance, so the search can compare text. For "2.00 in" the width is 29.016, and the
        // text starts at 136 - 14.508 = 121.492.
        const QByteArray start =
            PdfNumber::text(anchor.x() - width / 2, 4) + ' ' + PdfNumber::text(anchor.y() + 5, 4) + " Td";
        QVERIFY2(annot.appearance.contains(start), annot.appearance.constData());
    }

    void labelKeepsCharactersThatTheAppearanceCannotShow()
    {
        // A Cyrillic letter beyond U+00FF, which neither Latin-1 nor the encoding of the label's
        // font contains.
        const QString unit = QString::fromUtf8("\u043c");
        Measure::Spec spec = measureSpec(0, {QPointF(0, 0), QPointF(72, 0)}, "cyr");
        spec.scale = measureScale(1, "in", 1, unit);
        const QString path = checkedFile(written(TestPdf::pages(1), {spec}));
        QVERIFY(!path.isEmpty());
        const QpdfProgram::Annotation annot = QpdfProgram::annotation(path, "cyr");
        // /Contents is a Unicode text string and keeps the letter. The drawn label and the unit in
        // the measure dictionary go through the one-byte form and show a question mark.
        QCOMPARE(annot.dict.value("/Contents").toString(), "u:1.00 " + unit);
        QVERIFY(annot.appearance.contains("(1.00 ?) Tj"));
        QCOMPARE(annot.dict.value("/Measure").toObject().value("/X").toArray().at(0).toObject().value("/U"),
                 QJsonValue("u:?"));
    }

    void scaleFactorAndDecimalsReachTheDictionary_data()
    {
        QTest::addColumn<Measure::Scale>("scale");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("denominator");
        // 10 / 72 is 0.13888..., written as 0.1389; two decimals make the denominator 10² = 100.
        QTest::newRow("1 in = 10 ft") << measureScale(1, "in", 10, "ft") << 0.1389 << 100.0;
        QTest::newRow("no decimals") << measureScale(1, "in", 10, "ft", 0) << 0.1389 << 1.0;
        // The power of ten stops at 15 decimals. 10^15 is still below 2^53, so a double holds it
        // exactly, while 10^400 would overflow to infinity.
        QTest::newRow("absurd decimals stay a whole number")
            << measureScale(1, "pt", 1, "pt", 400) << 1.0 << 1e15;
    }
    void scaleFactorAndDecimalsReachTheDictionary()
    {
        QFETCH(Measure::Scale, scale);
        QFETCH(double, factor);
        QFETCH(double, denominator);
        Measure::Spec spec = measureSpec(0, {QPointF(0, 0), QPointF(72, 0)}, "sc");
        spec.scale = scale;
        const QString path = checkedFile(written(TestPdf::pages(1), {spec}));
        QVERIFY(!path.isEmpty());
        const QJsonObject measure = QpdfProgram::annotation(path, "sc").dict.value("/Measure").toObject();
        // /D is left out of this loop because its own factor isn't the scale's: it is applied to a
        // distance that /X has already converted, and is 1.
        for (const char* key : {"/X", "/A"}) {
            const QJsonObject format = measure.value(key).toArray().at(0).toObject();
            QCOMPARE(format.value("/C").toDouble(), factor);
        }
        // The decimals, in contrast, are the same in all three formats. They are read as a double
        // since 10^15 doesn't fit an int.
        for (const char* key : {"/X", "/D", "/A"}) {
            QCOMPARE(measure.value(key).toArray().at(0).toObject().value("/D").toDouble(), denominator);
        }
    }

    // A record that cannot be written fails the whole batch with a sentence:
    // a batch short of it would look done.
    void anUnusableSpecFailsTheBatch_data()
    {
        QTest::addColumn<Measure::Spec>("unusable");
        QTest::addColumn<QString>("error");
        QTest::newRow("one point") << measureSpec(0, {QPointF(10, 10)}, "single")
                                   << "A measurement needs at least two points.";
        // Specs count pages from 0, but the sentence counts from 1 as a reader does: page -1 is
        // reported as "Page 0".
        QTest::newRow("a page before the first")
            << measureSpec(0, {QPointF(10, 10), QPointF(20, 20)}, "before", -1) << "Page 0 isn't in this document.";
        QTest::newRow("a page after the last")
            << measureSpec(1, {QPointF(10, 10), QPointF(20, 20)}, "after", 2) << "Page 3 isn't in this document.";
    }
    void anUnusableSpecFailsTheBatch()
    {
        QFETCH(Measure::Spec, unusable);
        QString error;
        // The usable record comes first in the batch, so an empty result shows that even a record
        // before the bad one isn't handed back.
        const Measure::Spec usable = measureSpec(2, {QPointF(1, 1), QPointF(9, 1), QPointF(9, 9)}, "kept", 1);
        QVERIFY(Measure::writeAnnotations(TestPdf::pages(2), {}, {usable, unusable}, nullptr, &error).isEmpty());
        QTEST(error, "error");
    }

    void generatedNamesAreMeasureNames()
    {
        QStringList names;
        // The empty name asks for a generated one. The written bytes are of no interest here, only
        // the name reported for them.
        written(TestPdf::pages(1), {measureSpec(0, {QPointF(0, 0), QPointF(9, 9)}, {})}, &names);
        QCOMPARE(names.size(), 1);
        // The prefix is followed by a UUID in lower case and without braces, in groups of 8, 4, 4,
        // 4 and 12 digits.
        QVERIFY2(QRegularExpression("^quorvale-measure-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")
                     .match(names.first())
                     .hasMatch(),
                 qPrintable(names.first()));
    }

    void annotationArraysAreKeptOrMade_data()
    {
        QTest::addColumn<QString>("annots");
        QTest::addColumn<bool>("indirect");
        QTest::addColumn<int>("count");
        const QString old = "[ << /Type /Annot /Subtype /Square /Rect [10 10 20 20] /NM (old) >> ]";
        // The old square and the new line make 2, and the list has to stay an object of its own.
        QTest::newRow("an indirect array keeps its entries") << old << true << 2;
        QTest::newRow("a direct array keeps its entries") << old << false << 2;
        // The empty text leaves the page as it was generated, so the array has to be made for the
        // one new entry.
        QTest::newRow("no array") << "" << false << 1;
        // A string can't take entries. It is replaced by a new array, which then holds just the
        // measurement.
        QTest::newRow("something else than an array") << "(none)" << false << 1;
    }
    void annotationArraysAreKeptOrMade()
    {
        QFETCH(QString, annots);
        QFETCH(bool, indirect);
        QFETCH(int, count);
        const QByteArray pdf = measureWithPageEntry(TestPdf::pages(1), "/Annots", annots, indirect);
        const QString path =
            checkedFile(written(pdf, {measureSpec(0, {QPointF(0, 0), QPointF(9, 9)}, "new")}));
        QVERIFY(!path.isEmpty());
        const QJsonObject objects = QpdfProgram::objects(path);
        QJsonObject pageDict;
        // The objects are searched by type because their numbers may change on writing. The
        // document has a single page, so one match is enough.
        for (const QJsonValue& object : objects) {
            const QJsonObject value = object.toObject().value("value").toObject();
            if (value.value("/Type").toString() == "/Page") {
                pageDict = value;
            }
        }
        QJsonValue list = pageDict.value("/Annots");
        // In the JSON a reference is a string such as "5 0 R" and a direct array is an array, so
        // this tells whether the list kept its form.
        QCOMPARE(list.isString(), indirect);
        if (indirect) {
            // Objects are keyed by their reference with "obj:" in front, for example "obj:5 0 R".
            list = objects.value("obj:" + list.toString()).toObject().value("value");
        }
        QCOMPARE(list.toArray().size(), count);
        QVERIFY(!QpdfProgram::annotation(path, "new").dict.isEmpty());
    }

    void damagedDocumentFailsWithTheReason()
    {
        QString error;
        QStringList names;
        const QByteArray out = Measure::writeAnnotations(
            "not a document", {}, {measureSpec(0, {QPointF(0, 0), QPointF(9, 9)}, "x")}, &names, &error);
        // A failure must not be half reported: no bytes, a reason, and no names for annotations
        // that don't exist.
        QVERIFY(out.isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(names.isEmpty());
    }

    void drawingScalesFromViewports_data()
    {
        QTest::addColumn<QString>("viewports");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QString>("scale"); // empty: none found
        // The %1 leaves room for a /BBox, and an empty argument makes a viewport without one. The
        // factor is per point, so the scale text shows it for an inch: 0.1389 × 72 = 10.0008.
        const QString feet = "<< /Type /Viewport /Measure << /Type /Measure /Subtype /RL "
                             "/X [ << /U (ft) /C 0.1389 >> ] >> %1 >>";
        const QString metres = "<< /Measure << /Subtype /RL /X [ << /U (m) /C 0.5 >> ] >> %1 >>";
        QTest::newRow("a viewport without a box holds every point")
            << "[ " + feet.arg("") + " ]" << QPointF(300, 400) << "1 in = 10.0008 ft";
        // Neither viewport has a box, so both hold the point and only their order decides. The
        // second gives 0.5 × 72 = 36 m.
        QTest::newRow("the later of two viewports wins")
            << "[ " + feet.arg("") + " " + metres.arg("") + " ]" << QPointF(300, 400) << "1 in = 36 m";
        QTest::newRow("a later viewport elsewhere leaves the earlier one")
            << "[ " + feet.arg("") + " " + metres.arg("/BBox [0 0 100 100]") + " ]" << QPointF(300, 400)
            << "1 in = 10.0008 ft";
        // The corners are given as x 300 to 100 and y 500 to 400. Put in order, they span 100 to
        // 300 and 400 to 500, and the point (300, 400) is exactly one of the corners.
        QTest::newRow("the box's edges are inside, its corners in any order")
            << "[ " + metres.arg("/BBox [300 500 100 400]") + " ]" << QPointF(300, 400) << "1 in = 36 m";
        // The name in the first place reads as 0, so the left edge is at x = 0 and the point lies
        // on it.
        QTest::newRow("a box item that is no number counts as 0")
            << "[ " + metres.arg("/BBox [/x 0 500 500]") + " ]" << QPointF(0, 250) << "1 in = 36 m";
        // It is the later one and would win by its place, but only the /RL kind of measure is a
        // scale on paper.
        QTest::newRow("a geographic measure is passed over")
            << "[ " + feet.arg("") + " << /Measure << /Subtype /GEO /X [ << /U (m) /C 0.5 >> ] >> >> ]"
            << QPointF(300, 400) << "1 in = 10.0008 ft";
        // 2 × 72 = 144, and the word "units" stands in for the missing /U.
        QTest::newRow("a measure without a unit reads as units")
            << "[ << /Measure << /Subtype /RL /X [ << /C 2 >> ] >> >> ]" << QPointF(1, 1)
            << "1 in = 144 units";
        QTest::newRow("a format without a factor is passed over")
            << "[ << /Measure << /Subtype /RL /X [ << /U (ft) >> ] >> >> ]" << QPointF(1, 1) << "";
        // Half a point beyond the right edge is already outside; there is no margin.
        QTest::newRow("a point outside every box")
            << "[ " + metres.arg("/BBox [0 0 100 100]") + " ]" << QPointF(100.5, 50) << "";
        QTest::newRow("no viewports") << "" << QPointF(1, 1) << "";
        // The entry is a single dictionary where the page should have an array, and it is treated
        // as no viewports.
        QTest::newRow("viewports that are no array") << feet.arg("") << QPointF(1, 1) << "";
    }
    void drawingScalesFromViewports()
    {
        QFETCH(QString, viewports);
        QFETCH(QPointF, at);
        QFETCH(QString, scale);
        // Starts with values that no row expects, so it shows whether the call has written to it.
        Measure::Scale read = measureScale(3, "cm", 3, "cm", 5);
        const bool found =
            Measure::readScale(measureWithPageEntry(TestPdf::pages(1), "/VP", viewports), {}, 0, at, &read);
        QCOMPARE(found, !scale.isEmpty());
        if (found) {
            QCOMPARE(read.text(), scale);
            // The precision is set to 2 by reading and doesn't keep the 5 from before. Without a
            // find, the scale stays exactly as it was passed in.
            QCOMPARE(read.precision, 2);
            QVERIFY(read.fromDocument);
        } else {
            QCOMPARE(read.text(), QStringLiteral("3 cm = 3 cm"));
            QCOMPARE(read.precision, 5);
        }
    }

    void readingScalesOfMissingPagesAndDamagedFiles()
    {
        const QByteArray pdf = measureWithPageEntry(
            TestPdf::pages(1), "/VP", "[ << /Measure << /Subtype /RL /X [ << /U (ft) /C 1 >> ] >> >> ]");
        // The pointer may be null when only the answer is wanted. This call also proves that the
        // file has a scale, so the refusals below are due to the page number or the data.
        QVERIFY(Measure::readScale(pdf, {}, 0, QPointF(1, 1), nullptr));
        QVERIFY(!Measure::readScale(pdf, {}, 1, QPointF(1, 1), nullptr));
        QVERIFY(!Measure::readScale(pdf, {}, -1, QPointF(1, 1), nullptr));
        QVERIFY(!Measure::readScale("not a document", {}, 0, QPointF(1, 1), nullptr));
    }

    // The engine turns view points into page space and undoes by snapshot.
    void engineAddsMeasurementsInPageSpace()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::pages(2));
        QVERIFY(docId != 0);
        // Taken before the edit, to compare with the content after the undo at the end.
        const QByteArray before = engine.content(docId);
        // The first record goes to the second page and the other way round, so names returned in
        // page order instead of batch order would be noticed.
        const PdfEngine::EditResult result = engine.addMeasurements(
            docId, {measureSpec(0, {QPointF(100, 100), QPointF(172, 100)}, "a", 1),
                    measureSpec(2, {QPointF(0, 0), QPointF(72, 0), QPointF(72, 72)}, "b", 0)});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.names, (QList<QString>{"a", "b"}));
        QVERIFY(result.undoToken != 0);

        const QString path = checkedFile(engine.bytes(docId));
        QVERIFY(!path.isEmpty());
        // The view counts y from the top of a page 792 points high, so 100 becomes 792 - 100 =
        // 692. The x values stay.
        QCOMPARE(measureNumbers(QpdfProgram::annotation(path, "a").dict.value("/L")),
                 (QList<double>{100, 692, 172, 692}));
        // Turning y over mirrors the triangle but keeps its size: 72 × 72 / 2 square points are
        // half a square inch.
        QCOMPARE(QpdfProgram::annotation(path, "b").dict.value("/Contents").toString(), "u:0.50 sq in");
        const QList<AnnotInfo> listed = engine.annotations(docId, 1);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().subtype, 4);

        // The token from the edit leads back to the state before it, undoing both annotations, on
        // two pages, in one step.
        QVERIFY(engine.restoreSnapshot(docId, result.undoToken).ok);
        QCOMPARE(engine.content(docId), before);
    }

    // A batch with a record the engine cannot place or write fails as a
    // whole, with a sentence, and adds nothing.
    void engineBatchWithAnUnusableSpecFails_data()
    {
        QTest::addColumn<Measure::Spec>("unusable");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("message");
        const Measure::Spec line = measureSpec(0, {QPointF(1, 1), QPointF(5, 5)}, "line");
        QTest::newRow("a page the document lacks")
            << measureSpec(0, {QPointF(1, 1), QPointF(5, 5)}, "no page", 3) << true << "Page 4 isn't in this document.";
        QTest::newRow("a page before the first") << measureSpec(0, {QPointF(1, 1), QPointF(5, 5)}, "no page", -1)
                                                 << true << "Page 0 isn't in this document.";
        // Here the message is the engine's general one, not the sentence about two points that the
        // writer gives when called directly.
        QTest::newRow("one point") << measureSpec(0, {QPointF(1, 1)}, "one point") << true
                                   << "Couldn't add the measurement.";
        // The record itself is usable, so the failure can come only from the document id.
        QTest::newRow("a document that is not open") << line << false << "Couldn't add the measurement.";
    }
    void engineBatchWithAnUnusableSpecFails()
    {
        QFETCH(Measure::Spec, unusable);
        QFETCH(bool, open);
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::pages(1));
        const Measure::Spec line = measureSpec(0, {QPointF(1, 1), QPointF(5, 5)}, "line");
        // An id 100 above the one just opened stands for a document that isn't open. The usable
        // line leads the batch again.
        const PdfEngine::EditResult result = engine.addMeasurements(open ? docId : docId + 100, {line, unusable});
        QVERIFY(!result.ok);
        QTEST(result.message, "message");
        // Asks the document that is open, even in the row using the other id, and must not find
        // the usable line either.
        QVERIFY(engine.annotations(docId, 0).isEmpty());
    }

    void engineReadsTheDrawingScaleAtAViewPoint_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("found");
        // The viewport covers the bottom left 100 points of the page, the
        // top left 100 points of the view below 692.
        QTest::newRow("inside the viewport") << 0 << QPointF(50, 742) << true;
        // Becomes (100, 100), the upper right corner of the box, which still counts as inside.
        QTest::newRow("on its edge") << 0 << QPointF(100, 692) << true;
        // Without the conversion this point would be found; converted, its y is 742, far above the
        // box.
        QTest::newRow("the same numbers as view points lie outside") << 0 << QPointF(50, 50) << false;
        QTest::newRow("a page that does not load") << 3 << QPointF(50, 742) << false;
    }
    void engineReadsTheDrawingScaleAtAViewPoint()
    {
        QFETCH(int, page);
        QFETCH(QPointF, at);
        QFETCH(bool, found);
        TestEngine engine;
        const int docId = engine.openFixture(
            m_dir, measureWithPageEntry(TestPdf::pages(1), "/VP",
                                        "[ << /BBox [0 0 100 100] /Measure << /Subtype /RL "
                                        "/X [ << /U (ft) /C 0.1389 >> ] >> >> ]"));
        QVERIFY(docId != 0);
        Measure::Scale scale;
        QCOMPARE(engine.drawingScale(docId, page, at, &scale), found);
        // A failed search leaves the scale at its default, the 1 in = 1 in it was created with.
        QCOMPARE(scale.text(), found ? QStringLiteral("1 in = 10.0008 ft") : QStringLiteral("1 in = 1 in"));
        QCOMPARE(scale.fromDocument, found);
        // An unknown document is answered with false even when the page and the point would be
        // valid.
        QVERIFY(!engine.drawingScale(docId + 100, 0, at, &scale));
    }
};

// As the class is declared in this .cpp, its moc output has to be included here, below the
// declaration.
QUORVALE_TEST(MeasureTest)
#include "MeasureTest.moc"

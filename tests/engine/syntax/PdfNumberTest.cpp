/*
 * Holds the PDF number writer to exact texts and scans the program's sources for numbers that
 * bypass it. Two table-driven tests cover the writer: one for a fixed count of decimals with
 * trailing zeros trimmed or kept, one for the shortest text of a float. The scan matches each
 * source against the two patterns below and compares what it finds with the table of excused
 * files. That table is checked in both directions, so a formatting file without an entry fails,
 * and so does an entry without formatting.
 */
#include "TestRegistry.h"

#include "ProgramSources.h"
#include "syntax/PdfNumber.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QTest>

#include <limits>

namespace {

// The files that format a fractional number by hand, and why none of those
// numbers goes into a PDF as a number: every one that does goes through
// PdfNumber.
const QHash<QString, const char*> numberOwnFormats = {
    {"engine/syntax/PdfNumber.cpp", "the number writer itself"},
    {"engine/syntax/StoredObject.cpp", "object numbers, which are whole"},
    {"engine/save/QpdfTools_minimal.cpp", "a fingerprint that compares objects, never written"},
    {"engine/annotations/Measure.cpp", "the scale and the measured value as text people read"},
    {"engine/forms/FieldScripts.cpp", "field values as text, as the field's format shows them"},
    {"engine/combine/QpdfTools_combine.cpp", "whole numbers in field names"},
    {"engine/qpdf/QpdfTools_pages.cpp", "a page number in an error"},
    {"engine/qpdf/QpdfTools_destinations.cpp", "whole numbers in destination names"},
    {"engine/save/QpdfTools_resources.cpp", "page numbers and counts in an error"},
    {"forms/FormPasses.cpp", "a calculated field's value as text"},
    {"forms/FormCommands_preparesteps.cpp", "a test line"},
    {"app/DialogTexts.cpp", "a page size in a dialog"},
    {"convert/ConvertCommands_ocr.cpp", "a resolution in a note"},
    {"convert/ExportTexts.cpp", "file sizes in a note"},
    {"convert/XlsxWriter.cpp", "spreadsheet cells and column widths"},
    {"editing/CropDialog.cpp", "margins in a dialog"},
    {"editing/EditingCommands_objectsteps.cpp", "test lines"},
    {"editing/EditingCommands_steps.cpp", "test lines"},
    {"editing/PageMarkDialog.cpp", "the rotation box and the ranges in sentences"},
    {"editing/TextEditNotes.cpp", "a size in a note"},
    {"protect/ProtectCommands.cpp", "test lines and ranges in sentences"},
    {"protect/ProtectCommands_measure.cpp", "a length in the Calibrate dialog"},
    {"system/CoreTestSteps_pictures.cpp", "a test line"},
    {"system/StepArguments.cpp", "sizes and ranges in sentences"},
    {"system/printer/PrinterPaths.cpp", "user ids in folder names"},
    {"view/DocumentView_objects.cpp", "sizes shown beside the pointer"},
    {"view/PagePainter.cpp", "measured values drawn on the screen"},
};

// A number formatted by hand: a float format of QString::number,
// QByteArray::number or QString::arg, a printf float conversion, a stream or
// the standard library's number texts.
const QRegularExpression numberOwnFormat(
    QStringLiteral("(QString|QByteArray)::number\\([^;]*?,\\s*'[fgeEG]'|\\.arg\\([^;]*?,\\s*-?\\d+,\\s*'[fgeEG]'|"
                   "%[-+ 0#]*\\d*(\\.\\d+)?[fgeEG](?![a-zA-Z])|\\b(o|i)?stringstream\\b|std::to_chars|"
                   "std::format\\(|std::to_string\\("));

// Content-stream text with a placeholder before an operator ("%1 %2 re",
// "/Helv %1 Tf"): the statement that fills it in.
const QRegularExpression numberContentText(
    QStringLiteral("\"[^\"\\n]*%\\d[^\"]* (re|Tf|cm|Td|Tm|TL|Tc|Tw|Tz|w|rg|RG|g|G|k|K|m|l|c|v|y|d)(\\\\n| |\")[^;]*;"));

} // namespace

using PdfNumber::Zeros;

// Lets the type travel through the QVariant-based test table, as addColumn and QFETCH need. The
// macro has to stand at global scope and before the first use of the type as a column.
Q_DECLARE_METATYPE(PdfNumber::Zeros)

class PdfNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void writesFixedPointAtEachPrecision_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<Zeros>("zeros");
        QTest::addColumn<QByteArray>("expected");

        // One value with its expected texts for both zero modes. Index i in either array stands
        // for i + 2 decimals, which the loop below relies on.
        struct Row
        {
            const char* name;
            double value;
            QByteArray trimmed[3]; // 2, 3 and 4 decimals
            QByteArray kept[3];
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // A value that rounds to zero loses its sign: -0.004 gives 0 at two decimals but -0.004 at
        // three. Trimming stops at the decimal point, so 10.00 becomes 10 and not 1. NaN and
        // infinity are written as zero, unlike finite values that are too large, which the rows
        // further down clamp.
        const Row rows[] = {
            {"zero", 0.0, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"negative zero", -0.0, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"1e-7", 1e-7, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"-1e-7", -1e-7, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"half", 0.5, {"0.5", "0.5", "0.5"}, {"0.50", "0.500", "0.5000"}},
            {"1234.56789", 1234.56789, {"1234.57", "1234.568", "1234.5679"},
             {"1234.57", "1234.568", "1234.5679"}},
            {"1e15", 1e15, {"1000000000000000", "1000000000000000", "1000000000000000"},
             {"1000000000000000.00", "1000000000000000.000", "1000000000000000.0000"}},
            {"ten keeps its zero", 10.0, {"10", "10", "10"}, {"10.00", "10.000", "10.0000"}},
            {"negative", -2.25, {"-2.25", "-2.25", "-2.25"}, {"-2.25", "-2.250", "-2.2500"}},
            {"small negative", -0.004, {"0", "-0.004", "-0.004"}, {"0.00", "-0.004", "-0.0040"}},
            {"not a number", nan, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"infinity", -inf, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
        };
        // Twelve values, three precisions and two zero modes make 72 rows. The precision and the
        // mode go into the row name so that a failure points at one case.
        for (const Row& row : rows) {
            for (int i = 0; i < 3; ++i) {
                const int digits = i + 2;
                QTest::addRow("%s, %d trimmed", row.name, digits) << row.value << digits << Zeros::Trimmed
                                                                  << row.trimmed[i];
                QTest::addRow("%s, %d kept", row.name, digits) << row.value << digits << Zeros::Kept << row.kept[i];
            }
        }
        // The value 12.5 is an exact tie in binary, so this row tells the rounding rules apart:
        // half to even would give 12.
        QTest::newRow("no decimals, half rounds away from zero") << 12.5 << 0 << Zeros::Trimmed << QByteArray("13");
        QTest::newRow("no decimals, ten") << 10.0 << 0 << Zeros::Trimmed << QByteArray("10");
        // The largest finite float written out in full. Finite values beyond it are clamped to it
        // with their sign kept, so -1e39 becomes this number with a minus in front.
        const QByteArray largest("340282346638528859811704183484516925440");
        QTest::newRow("beyond PDF's range") << 1e300 << 0 << Zeros::Trimmed << largest;
        QTest::newRow("beyond PDF's range, negative") << -1e39 << 2 << Zeros::Trimmed << "-" + largest;
        // The float maximum converts to double exactly, so this value sits right on the limit and
        // must come out unchanged, with its one decimal kept.
        QTest::newRow("PDF's largest real") << double(std::numeric_limits<float>::max()) << 1 << Zeros::Kept
                                            << largest + ".0";
    }

    void writesFixedPointAtEachPrecision()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(Zeros, zeros);
        QFETCH(QByteArray, expected);
        QCOMPARE(PdfNumber::text(value, digits, zeros), expected);
        // The QString form must give the same characters as the byte form; the expected texts are
        // plain ASCII, so fromLatin1 changes nothing.
        QCOMPARE(PdfNumber::string(value, digits, zeros), QString::fromLatin1(expected));
    }

    void writesTheShortestTextThatReadsBack_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0f << "0";
        QTest::newRow("a tenth") << 0.1f << "0.1";
        QTest::newRow("page coordinate") << 612.75f << "612.75";
        // The float nearest to 1e15 is 999999986991104, and the text shows that stored value. The
        // next row goes the other way: 0.0000001 is not exactly what the float holds, but it reads
        // back as the same float.
        QTest::newRow("large, no exponent") << 1e15f << "999999986991104";
        QTest::newRow("tiny, no exponent") << 1e-7f << "0.0000001";
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << "0";
    }

    // Numbers reach PDF content only through PdfNumber: no other file
    // formats a fractional number itself unless it says why that number
    // never goes into a PDF, and every content-stream text filled in with
    // numbers takes them from PdfNumber. A file that starts doing either
    // fails here.
    void numbersReachPdfContentOnlyThroughTheNumberWriter()
    {
        const ProgramSources& sources = ProgramSources::read();
        // A problem reported while reading the sources ends the test here, before the results of
        // the scan are judged.
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        QStringList unexplained;
        QStringList handFilled;
        QSet<QString> explained;
        for (auto source = sources.files().cbegin(); source != sources.files().cend(); ++source) {
            const QString& file = source.key();
            const QString& text = source.value();
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // Only lines that are comments as a whole are skipped; a comment that follows code
                // on its line is still matched.
                if (lines.at(i).trimmed().startsWith(QLatin1String("//")) || !numberOwnFormat.match(lines.at(i)).hasMatch()) {
                    continue;
                }
                // An entry excuses its whole file from this check, and the hit is noted so that
                // the entry does not count as stale below. It does not excuse the file from the
                // content-stream check.
                if (numberOwnFormats.contains(file)) {
                    explained.insert(file);
                } else {
                    // The source line is filled in last, so a %1 inside it is not taken for a
                    // placeholder.
                    unexplained.append(QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines.at(i).trimmed()));
                }
            }
            // Runs over the whole text, not line by line, because the statement may go on over
            // several lines up to its semicolon.
            for (auto it = numberContentText.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch filled = it.next();
                // The statement, with the lines before it that may define
                // its number helper; a comment is no statement.
                const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), filled.capturedStart()) + 1;
                if (text.mid(lineStart, filled.capturedStart() - lineStart).trimmed().startsWith(QLatin1String("//"))) {
                    continue;
                }
                // Steps back over at most three lines, stopping at the start of the text. The
                // character at context - 1 is the line break that ends the previous line, so the
                // search begins before it: in "a\nb\nc" context goes from 4 to 2 to 0.
                qsizetype context = lineStart;
                for (int back = 0; back < 3 && context > 0; ++back) {
                    context = text.lastIndexOf(QLatin1Char('\n'), context - 2) + 1;
                }
                if (!text.mid(context, filled.capturedEnd() - context).contains(QLatin1String("PdfNumber::"))) {
                    handFilled.append(file + QStringLiteral(": ") + filled.captured().left(80));
                }
            }
        }
        // QCOMPARE leaves the function when it fails, so hand-filled texts and stale entries are
        // reported only once this list is empty.
        QCOMPARE(unexplained, QStringList());
        QCOMPARE(handFilled, QStringList());
        // An entry whose file no longer formats numbers is dropped.
        QStringList stale;
        // A renamed file ends up here too, as its old path is never met in the scan; its key in
        // the table has to be changed along with the file.
        for (auto it = numberOwnFormats.cbegin(); it != numberOwnFormats.cend(); ++it) {
            if (!explained.contains(it.key())) {
                stale.append(it.key());
            }
        }
        QCOMPARE(stale, QStringList());
    }

    void writesTheShortestTextThatReadsBack()
    {
        QFETCH(float, value);
        QFETCH(QString, expected);
        const QString text = PdfNumber::shortest(value);
        QCOMPARE(text, expected);
        // NaN is written as 0 and cannot read back as itself, so only finite values make the round
        // trip.
        if (std::isfinite(value)) {
            QCOMPARE(text.toFloat(), value);
        }
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file,
// and it has to come after the class.
QUORVALE_TEST(PdfNumberTest)
#include "PdfNumberTest.moc"

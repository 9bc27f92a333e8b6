/*
 * Runs argument texts through the parsers and through whole window steps, and compares each answer
 * with an exact sentence, where an empty one means the argument was taken. The shape table calls
 * StepArguments directly with a page size. The step table opens a three-page file in a window,
 * notes the window's state, runs one step and, if it was refused, checks that the state is
 * unchanged. The last test goes the other way: it runs extreme but valid steps, saves the result
 * and searches the file's streams for numbers in exponent form. The tests share one temporary
 * folder for their files, while each data row gets a new window.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "StepArguments.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

// Scripted steps take only what the window's own controls could give: a
// number a box holds, a rectangle or a point a pointer draws on the page, a
// choice a list offers. Anything else is refused with a sentence before it
// reaches the document.
class StepArgumentsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // TMPDIR as it was before the first test, kept for cleanupTestCase.
    QByteArray m_oldTmp;
    // QTest calls init and cleanup around every data row, so an opacity, a size or a scale set in
    // one row can't reach the next.
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        // A failure here makes QTest skip the test functions, which would otherwise write to paths
        // in a folder that doesn't exist.
        QVERIFY(m_dir.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        // Set before the first window exists, so that temporary files Qt places by TMPDIR land in
        // m_dir and go away with it.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        App::setTestMode(true);
    }
    void cleanupTestCase()
    {
        // Runs after the last cleanup, so no window is left when test mode ends.
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // The shapes of a Letter page, in view points.
    void shapesLieOnThePage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence"); // empty: taken
        const QString offPage = QStringLiteral("That isn't on the page: it runs from 0,0 to 612,792.");
        const QString rectNumbers = QStringLiteral("The rectangle takes four finite numbers (x,y,w,h).");
        const QString pointNumbers = QStringLiteral("Every point takes two finite numbers (x,y).");
        QTest::newRow("a rectangle") << "rect" << "10,20,30,40" << QString();
        // The page's edges belong to the page: 0 + 612 and 0 + 792 reach them exactly. The next
        // row ends at 600 + 13 = 613, one point too far.
        QTest::newRow("a rectangle filling the page") << "rect" << "0,0,612,792" << QString();
        QTest::newRow("a rectangle past the right edge") << "rect" << "600,0,13,10" << offPage;
        // 1e308 is a finite double, so it passes as a number and must be caught by the page
        // bounds; nan and inf fail earlier, with the sentence about numbers.
        QTest::newRow("a rectangle far off") << "rect" << "1e308,100,200,200" << offPage;
        QTest::newRow("a rectangle before the page") << "rect" << "-1e308,0,10,10" << offPage;
        QTest::newRow("a rectangle of no number") << "rect" << "nan,10,50,50" << rectNumbers;
        QTest::newRow("a rectangle of infinity") << "rect" << "inf,10,50,50" << rectNumbers;
        QTest::newRow("a rectangle of words") << "rect" << "a,b,c,d" << rectNumbers;
        // An exponent is a valid way to write a number here: 1e2 is read as 100. Hexadecimal
        // isn't.
        QTest::newRow("a rectangle in exponent form") << "rect" << "1e2,10,50,50" << QString();
        QTest::newRow("a rectangle of hexadecimal") << "rect" << "0x10,10,50,50" << rectNumbers;
        QTest::newRow("a rectangle of three numbers") << "rect" << "1,2,3" << rectNumbers;
        QTest::newRow("an empty rectangle") << "rect" << "" << rectNumbers;
        // From 100 back by 50 would still lie on the page, so only the check of the signs can
        // refuse this one.
        QTest::newRow("a flipped rectangle")
            << "rect" << "100,100,-50,50" << "A rectangle takes a width and a height above 0.";
        QTest::newRow("a rectangle without width")
            << "rect" << "100,100,0,50" << "A rectangle takes a width and a height above 0.";
        // Blanks around a number, a bare trailing point and a bare leading point are all taken:
        // the list reads as 0,0 then 612,792 then 0.5,1.
        QTest::newRow("points with blanks and decimals") << "points" << " 0 , 0 ; 612,792.0;.5,1." << QString();
        QTest::newRow("one point") << "points" << "0,0" << "The step takes at least 2 points (x,y;x,y), not 1.";
        QTest::newRow("a point far off") << "points" << "0,0;1e308,0" << offPage;
        // Half a point outside is enough to be refused; the bounds have no tolerance.
        QTest::newRow("a point below the page") << "points" << "0,0;10,-0.5" << offPage;
        QTest::newRow("a point of three numbers") << "points" << "0,0;1,2,3" << pointNumbers;
        QTest::newRow("a line") << "line" << "72,72,144,144" << QString();
        // The numbers are valid and on the page, but both ends are 72,72, so the line would have
        // no length.
        QTest::newRow("a line of one point")
            << "line" << "72,72,72,72" << "A line takes two different points.";
        QTest::newRow("a line off the page") << "line" << "0,0,1e308,0" << offPage;
        QTest::newRow("a line of words")
            << "line" << "a,b,c,d" << "The line takes four finite numbers (x1,y1,x2,y2).";
    }
    void shapesLieOnThePage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const QSizeF page(612, 792);
        // These start out null so that the check after a refusal can tell whether a parser wrote
        // to them.
        QRectF rect;
        QPolygonF points;
        QPointF from;
        QPointF to;
        // Any kind other than rect and points is read as a line. The 2 is the least number of
        // points, which the "one point" row quotes in its sentence.
        const QString sentence = kind == "rect"     ? StepArguments::rectRefusal(text, page, &rect)
                                 : kind == "points" ? StepArguments::pointsRefusal(text, page, 2, &points)
                                                    : StepArguments::lineRefusal(text, page, &from, &to);
        QTEST(sentence, "sentence");
        if (!sentence.isEmpty()) {
            // A caller may pass its own variables without clearing them: a refused text must leave
            // the result as it was, even when its first numbers were good.
            QVERIFY(rect.isNull() && points.isEmpty() && from.isNull() && to.isNull());
        }
    }

    // Each step on a three-page document after the steps before it; a
    // refused one stores nothing, prints nothing and leaves the window as
    // it was.
    void stepArgumentsAreCheckedAsTheirControlsCheckThem_data()
    {
        // Steps that prepare the document and must succeed; only the one in "step" is judged.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence"); // empty: done
        const QString offPage = QStringLiteral("That isn't on the page: it runs from 0,0 to 612,792.");
        const QStringList none;
        QTest::newRow("a rectangle comment at 1e308") << none << "markrect:0|1e308,100,200,200" << offPage;
        QTest::newRow("a rectangle comment of NaN")
            << none << "markrect:0|nan,100,200,200" << "The rectangle takes four finite numbers (x,y,w,h).";
        QTest::newRow("a flipped rectangle comment")
            << none << "markrect:0|300,300,-50,50" << "A rectangle takes a width and a height above 0.";
        QTest::newRow("a rectangle comment") << none << "markrect:0|300,300,50,50" << QString();
        QTest::newRow("a line comment at -1e308") << none << "markline:0|-1e308,0,10,10" << offPage;
        QTest::newRow("a line comment of words")
            << none << "markline:0|a,b,c,d" << "The line takes four finite numbers (x1,y1,x2,y2).";
        QTest::newRow("a line comment") << none << "markline:0|10,150,200,150" << QString();
        QTest::newRow("a distance to 1e308") << none << "measure.distance:0|0,0;1e308,0" << offPage;
        QTest::newRow("a distance of words")
            << none << "measure.distance:0|a,b;c,d" << "Every point takes two finite numbers (x,y).";
        // The point itself is valid and on the page, so the refusal comes from the count. An area
        // asks for the same minimum of 2 as a distance.
        QTest::newRow("an area of one point")
            << none << "measure.area:0|0,0" << "The step takes at least 2 points (x,y;x,y), not 1.";
        QTest::newRow("a calibration in parsecs")
            << none << "measure.calibrate:0|0,0;144,0|5 parsecs"
            << "There's no unit \u201Cparsecs\u201D: the units are pt, in, ft, yd, mi, mm, cm, m, km.";
        // The two unit lists differ: a calibration offers nine units for the real length, while
        // this field of a scale offers only pt, in, mm and cm.
        QTest::newRow("a scale in furlongs")
            << none << "measure.setscale:1|furlong|5|ft"
            << "There's no unit \u201Cfurlong\u201D: the units are pt, in, mm, cm.";
        QTest::newRow("a calibration") << none << "measure.calibrate:0|0,0;144,0|5 m" << QString();
        // Print rows name this path as their target, so a refused one can be checked for having
        // left no file there.
        const QString out = m_dir.filePath("printed.pdf");
        QTest::newRow("printing at a bogus sizing")
            << none << "print:sizing=bogus|" + out
            << "There's no sizing \u201Cbogus\u201D: the dialog offers fit, actual, shrink, multiple, booklet, poster.";
        const QString perSheet = QStringLiteral("There's no per \u201C%1\u201D: the dialog offers 2, 4, 6, 9, 16.");
        QTest::newRow("printing -3 pages per sheet") << none << "print:sizing=multiple&per=-3|" + out << perSheet.arg(-3);
        QTest::newRow("printing 0 pages per sheet") << none << "print:sizing=multiple&per=0|" + out << perSheet.arg(0);
        // 7 lies between the offered 6 and 9, which shows that the value is looked up in the list
        // and not merely held to a range.
        QTest::newRow("printing 7 pages per sheet") << none << "print:sizing=multiple&per=7|" + out << perSheet.arg(7);
        const QString tiles = QStringLiteral("The tile scale must be a whole number from 10 to 2000.");
        QTest::newRow("a poster at 0%") << none << "print:sizing=poster&poster=0|" + out << tiles;
        QTest::newRow("a poster at -50%") << none << "print:sizing=poster&poster=-50|" + out << tiles;
        QTest::newRow("an option the dialog lacks")
            << none << "print:colour=red|" + out
            << "There's no print option \u201Ccolour\u201D: the options are sizing, pages, per, poster, orient and "
               "comments.";
        const QString json = QStringLiteral("The page mark takes its options as a JSON object, as {\"kind\":\"Header\"}.");
        QTest::newRow("a page mark that is no JSON") << none << "pagemark:header|x" << json;
        QTest::newRow("a page mark of nothing") << none << "pagemark:" << json;
        QTest::newRow("a page mark of words") << none << "pagemark:not json" << json;
        // This is valid JSON but an array, so it gets the same sentence as text that doesn't
        // parse.
        QTest::newRow("a page mark of a list") << none << "pagemark:[1]" << json;
        // JSON allows 1e308 as a number, so the object parses and the size limit has to refuse it.
        QTest::newRow("a page mark of a huge size")
            << none << R"(pagemark:{"size":1e308})" << "The text size must be from 4 to 400.";
        QTest::newRow("a page mark of no opacity")
            << none << R"(pagemark:{"kind":"Watermark","opacity":0})" << "The opacity must be from 1 to 100.";
        QTest::newRow("a page mark on pages the document lacks")
            << none << R"(pagemark:{"pages":"9"})" << "The pages \u201C9\u201D aren't in this document (it has 3).";
        QTest::newRow("a page mark in a font not offered")
            << none << R"(pagemark:{"font":"Wingdings"})"
            << "There's no font \u201CWingdings\u201D among the page marks' fonts.";
        // With one page of the three picked up, two stay behind, which leaves the places 0, 1 and
        // 2 around them. That is why 3 is already past the last.
        const QStringList selected{"orgselect:3"};
        QTest::newRow("moving pages to a word")
            << selected << "orgmove:abc" << "\u201Cabc\u201D isn't a whole number.";
        QTest::newRow("moving pages before the first")
            << selected << "orgmove:-7" << "The place must be a whole number from 0 to 2.";
        QTest::newRow("moving pages past the last")
            << selected << "orgmove:3" << "The place must be a whole number from 0 to 2.";
        QTest::newRow("moving pages to the front") << selected << "orgmove:0" << QString();
        QTest::newRow("an opacity that is a word") << none << "opacity:abc" << "\u201Cabc\u201D isn't a number.";
        QTest::newRow("an opacity that is NaN") << none << "opacity:nan" << "\u201Cnan\u201D isn't a number.";
        QTest::newRow("an opacity above 100%")
            << none << "opacity:1e308" << "The opacity must be a number from 0 to 1.";
        QTest::newRow("an opacity") << none << "opacity:0.5" << QString();
        QTest::newRow("a click at words") << none << "click:abc,def" << "\u201Cabc\u201D isn't a whole number.";
        // The comma splits into two empty parts, and the first is quoted as it stands, as an empty
        // pair of quotation marks.
        QTest::newRow("a click at nothing") << none << "click:," << "\u201C\u201D isn't a whole number.";
        QTest::newRow("a window of words") << none << "size:abcxdef" << "\u201Cabc\u201D isn't a whole number.";
        // 16777215 is Qt's own upper limit for a widget's side, QWIDGETSIZE_MAX.
        QTest::newRow("a window of no width")
            << none << "size:0x600" << "The width must be a whole number from 1 to 16777215.";
        QTest::newRow("a window") << none << "size:800x600" << QString();
        // Draws a text field on the first page; the rows below rely on it being named Text1.
        const QStringList field{"prepare.toolbar", "fieldrect:field.text|0|72,72,150,20"};
        const QString unchanged = QStringLiteral("Nothing to change: the field already has these properties.");
        // Blanks around a name are dropped, and a name with nothing left counts as no change. So "
        // " and " Text1 " both end in the same sentence, while " Total " renames the field.
        QTest::newRow("a field named blank") << field << "fieldprops:name= " << unchanged;
        QTest::newRow("a field named nothing") << field << "fieldprops:name=" << unchanged;
        QTest::newRow("a field named as it is") << field << "fieldprops:name= Text1 " << unchanged;
        QTest::newRow("a field renamed") << field << "fieldprops:name= Total " << QString();
        QTest::newRow("a compression level that is a word")
            << none << "nextcompress:bogus"
            << "There's no compression level \u201Cbogus\u201D: the levels are 0, 1 and 2, or custom:.";
        QTest::newRow("a compression level past the list")
            << none << "nextcompress:7"
            << "There's no compression level \u201C7\u201D: the levels are 0, 1 and 2, or custom:.";
        QTest::newRow("a compression below the boxes")
            << none << "nextcompress:custom:10,20,5,0,0"
            << "The target resolution must be a whole number from 36 to 1200.";
        // The first three numbers are within their limits, so the refusal comes from the fourth,
        // which takes 0 or 1 and no word.
        QTest::newRow("a compression of a switch that is a word")
            << none << "nextcompress:custom:96,150,80,yes,0" << "The lossless switch must be a whole number from 0 to 1.";
        QTest::newRow("a compression for the web") << none << "nextcompress:1|web" << QString();
        QTest::newRow("comments in a format there isn't")
            << none << "exportcmt:bogus|" + m_dir.filePath("c.fdf")
            << "There's no comment file format \u201Cbogus\u201D: the formats are fdf, xfdf and xfdfsel.";
    }
    void stepArgumentsAreCheckedAsTheirControlsCheckThem()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, step);
        QFETCH(QString, sentence);
        // The rows share one folder, so a file left by an earlier run of the step would make the
        // checks for no file fail.
        QFile::remove(m_dir.filePath("printed.pdf"));
        QFile::remove(m_dir.filePath("c.fdf"));
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3))));
        for (const QString& each : std::as_const(before)) {
            QVERIFY2(m_window->runTestStep(each), qPrintable(each));
        }
        DocumentTab* tab = m_window->currentTab();
        // Counted after the preparing steps, since drawing a field may already have put an edit on
        // the stack; the later check compares with this count and not with 0.
        const int edits = tab->undoStack->count();
        const double opacity = m_window->commentOpacity;
        const QSize size = m_window->size();
        // Capturing starts only now, so that what opening the file and the preparing steps print
        // isn't taken for output of the step.
        CapturedOutput out(stdout);
        const MainWindow::StepResult result = m_window->runStep(step);
        QCOMPARE(result.sentence, sentence);
        QCOMPARE(result.outcome, sentence.isEmpty() ? MainWindow::StepResult::done : MainWindow::StepResult::failed);
        // For a step that was taken, the row proves only that it was accepted; its effect isn't
        // looked at here.
        if (sentence.isEmpty()) {
            return;
        }
        QCOMPARE(out.ownLines(), QByteArray());
        QCOMPARE(tab->undoStack->count(), edits);
        QCOMPARE(m_window->commentOpacity, opacity);
        QCOMPARE(m_window->size(), size);
        // No preparing step sets a compression, so the new window must still hold none.
        QVERIFY(m_window->nextCompressSpec.isEmpty());
        // The scale a document has before any calibration; a refused calibrate or setscale must
        // not have replaced it.
        QCOMPARE(m_window->measureScale(tab).text(), QStringLiteral("1 in = 1 in"));
        // Rows that drew a form field come through here too, so this relies on annotations() not
        // listing form fields.
        for (int page = 0; page < 3; ++page) {
            QVERIFY(tab->engine->annotations(tab->doc.docId, page).isEmpty());
        }
        QVERIFY(tab->engine->pageMarkKinds(tab->doc.docId).isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath("printed.pdf")));
        QVERIFY(!QFile::exists(m_dir.filePath("c.fdf")));
    }

    // Shapes at the far corner of the largest page PDF has, with fractions
    // down to the pointer's: every content and appearance stream of the
    // saved file writes its numbers in plain decimals, which every reader
    // takes.
    void extremeShapesAreWrittenInPlainDecimals()
    {
        const QString path = m_dir.filePath("largest.pdf");
        QVERIFY(m_window->openFile(TestPdf::write(path, TestPdf::pages(1, QSizeF(14400, 14400)))));
        const QString saved = m_dir.filePath("largest-saved.pdf");
        QFile::remove(saved);
        // The shapes end exactly at the corner: 14000.125 + 399.875 and 14000.001 + 399.999 are
        // both 14400. The rotation is 0.001 short of a full turn; in degrees its sine is about
        // 0.0000175, which Qt's 'g' format would write as 1.75e-05. Saving comes last, so that the
        // file holds everything drawn before.
        const QStringList steps = {
            "measure.snapoff",
            "markrect:0|14000.125,14000.5,399.875,399.5",
            "markline:0|0.001,0.001,14400,14399.999",
            "measure.distance:0|0.001,14400;14400,0.001",
            "measure.area:0|0,0;14400,0;14400,14400",
            R"(pagemark:{"kind":"Watermark","text":"Far","size":400,"rotation":-359.999,"offsetX":1440,"offsetY":-1440})",
            R"(pagemark:{"headers":["x","",""],"size":4,"mt":720,"ml":0.0001})",
            "prepare.toolbar",
            "fieldrect:field.text|0|14000.001,14000.001,399.999,399.999",
            "saveas:" + saved,
        };
        for (const QString& step : steps) {
            const MainWindow::StepResult result = m_window->runStep(step);
            QVERIFY2(result.outcome == MainWindow::StepResult::done, qPrintable(step + ": " + result.sentence));
        }
        const QJsonObject objects = QpdfProgram::objects(saved);
        // Without objects the loop below would find no exponent and prove nothing.
        QVERIFY(!objects.isEmpty());
        // Finds numbers such as 1.75e-05 or .5E3. The lookbehind keeps it from starting inside a
        // name or a longer number, so the 1e2 in /Im1e2 isn't reported. A digit must follow the e,
        // so an operator after a number doesn't match either.
        static const QRegularExpression exponent(QStringLiteral("(?<![A-Za-z0-9#/])[-+]?(\\d+\\.?\\d*|\\.\\d+)[eE][-+]?\\d"));
        // Counts only the streams really searched, so that a filter skipping too much fails the
        // test instead of passing it.
        int streams = 0;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            // An object that isn't a stream gives an empty one here and is skipped below.
            const QJsonObject stream = it.value().toObject().value("stream").toObject();
            const QJsonObject dict = stream.value("dict").toObject();
            // Images and embedded font programs are binary, and their bytes could look like an
            // exponent by chance. /Length1 and /Length2 mark TrueType and Type 1 programs; the
            // subtypes mark the compact and OpenType ones.
            if (stream.isEmpty() || dict.value("/Subtype").toString() == "/Image" || dict.contains("/Length1") ||
                dict.contains("/Length2") || dict.value("/Subtype").toString().startsWith("/Type1C") ||
                dict.value("/Subtype").toString() == "/OpenType" || dict.value("/Subtype").toString() == "/CIDFontType0C") {
                continue;
            }
            // The JSON carries stream data as base64. Reading the bytes as Latin-1 afterwards
            // gives one character per byte, so none is lost before the search.
            const QByteArray data = QByteArray::fromBase64(stream.value("data").toString().toLatin1());
            const QRegularExpressionMatch found = exponent.match(QString::fromLatin1(data));
            QVERIFY2(!found.hasMatch(), qPrintable(it.key() + ": " + found.captured()));
            ++streams;
        }
        // The page, the rectangle, the line, two measures, two marks, the field.
        QVERIFY2(streams >= 8, qPrintable(QString::number(streams)));
    }
};

QUORVALE_TEST(StepArgumentsTest)
#include "StepArgumentsTest.moc"

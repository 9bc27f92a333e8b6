/*
 * Checks how the engine moves and resizes an annotation in an open PDF, and which snap points it
 * finds in page content. The move tests build a small document in memory, open it through
 * TestEngine, call moveAnnotInPlace with a start and a target rectangle, and read the outcome
 * back, partly through qpdf so that the engine's own reader isn't the only witness. Rectangles
 * passed to the engine are in view points with y downwards, while PDF entries count y upwards from
 * the bottom of a 792-point page. The helpers in the unnamed namespace build the fixtures and turn
 * values into comparable text.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "QpdfProgram.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <limits>

namespace {

// Compared verbatim with the engine's message and with the last text of forms.log, so a change of
// wording in the engine has to be repeated here.
const QString moveNothing = QStringLiteral("There was nothing to move the comment.");
const QString moveNotFoundLog = QStringLiteral("move the comment: The comment wasn't found.");
const QString moveNotFound = QStringLiteral("Couldn't move the comment. The comment wasn't found.");

// A JSON value of qpdf's output in a compact form: arrays in brackets, numbers
// in their shortest form, anything else as its text.
QString moveJsonText(const QJsonValue& value)
{
    // Recursion handles lists of lists such as /InkList, which gives "[[100,500],[140,510]]"
    // without spaces. The expected texts have to be written the same way.
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) {
            items.append(moveJsonText(item));
        }
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    if (value.isDouble()) {
        // Ten significant digits keep three decimals of page-sized numbers, as in 155.556, and
        // drop both trailing zeros and floating-point noise: 200.0 becomes "200".
        return QString::number(value.toDouble(), 'g', 10);
    }
    // QJsonValue gives an empty text for whatever isn't a string, so true, null and an object all
    // come out empty here.
    return value.toString();
}

// One page of 612 × 792 points whose content draws form /X at twice its size;
// each form draws the next one 5 points to the right, and the last of levels
// forms draws a line from (0, 0) to (10, 0).
QByteArray moveNestedForms(int levels)
{
    // levels has to be at least 1: with 0 the loop doesn't run and inner would go into the page's
    // resources as an uninitialized handle.
    QPDF qpdf;
    const QByteArray pdf = TestPdf::pages(1);
    QpdfTools::openPdf(qpdf, pdf, {});
    QPDFObjectHandle inner;
    // Built from the innermost form outwards, because an outer form needs the handle of the one it
    // draws. With 2 levels, k = 1 makes the form with the line and k = 0 the form that draws it
    // shifted by 5.
    for (int k = levels - 1; k >= 0; --k) {
        const bool last = k == levels - 1;
        QPDFObjectHandle form =
            QPDFObjectHandle::newStream(&qpdf, last ? "0 0 m 10 0 l S" : "q 1 0 0 1 5 0 cm /X Do Q");
        QPDFObjectHandle dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        // Wide enough on all sides that clipping to the box can't cut off the line, even after
        // several shifts of 5 points.
        dict.replaceKey("/BBox", QPDFObjectHandle::parse("[-1000 -1000 1000 1000]"));
        // The forms all use the name /X, which works because a name is looked up in the resources
        // of the stream that uses it. Each outer form therefore needs its own dictionary pointing
        // to the next one.
        if (!last) {
            QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
            forms.replaceKey("/X", inner);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", forms);
            dict.replaceKey("/Resources", resources);
        }
        inner = form;
    }
    QPDFObjectHandle page = QpdfTools::allPages(qpdf).at(0);
    QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
    forms.replaceKey("/X", inner);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", forms);
    // Replaces the page's whole resource dictionary, so the content set below can use nothing but
    // /X.
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, "q 2 0 0 2 0 0 cm /X Do Q"));
    return QpdfTools::writePdf(qpdf);
}

// The annotations all go on the first page and further pages stay without any, which the failure
// tests use. pages has to be at least 1, since first() needs an element.
QByteArray movePage(const QList<TestPdf::Annot>& annots, int pages = 1)
{
    QList<TestPdf::Page> list(pages);
    list.first().annots = annots;
    return TestPdf::build(list);
}

// rect is in page space, and extra is raw PDF dictionary text. It has to contain "/NM (mv)" if
// moved() is to find the annotation. The default appearance strokes a blue square of 10 points.
TestPdf::Annot moveAnnot(const QString& subtype, const QRectF& rect, const QString& extra,
                         const QByteArray& appearance = "0 0 1 RG 0 0 10 10 re S")
{
    return TestPdf::Annot{subtype, rect, 4, extra, appearance};
}

// Allows for coordinates being rounded when they are written to the PDF. A nan in either rectangle
// makes the result false, because comparisons with nan fail.
bool moveNear(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01 &&
           std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

} // namespace

// Lets QVariant carry the type, which addColumn and QFETCH need. The macro specializes a Qt
// template and so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TestPdf::Annot)

class AnnotationJobsMoveTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each write, so that the states before and after a move land in different files
    // of m_dir.
    int m_files = 0;

    // The annotation named "mv" of the document as qpdf reads it.
    QpdfProgram::Annotation moved(TestEngine& engine, int docId)
    {
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("moved-%1.pdf").arg(++m_files)),
                                            engine.bytes(docId));
        // Problems found by qpdf are only printed as a warning; the annotation is still read, and
        // the caller's comparisons decide about the test.
        const QString problems = QpdfProgram::check(path);
        if (!problems.isEmpty()) {
            qWarning("qpdf --check: %s", qPrintable(problems));
        }
        return QpdfProgram::annotation(path, QStringLiteral("mv"));
    }

private slots:
    // Rectangles are in page space for the fixture (x, y the lower left) and
    // in view points for the move (the page is 792 points high).
    void moveMapsEveryCoordinateAndNothingElse_data()
    {
        QTest::addColumn<TestPdf::Annot>("annot");
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<QRectF>("to");
        // Lists just the keys that may differ after the move. The test holds the other keys to
        // their old values, apart from /M, /AP and /P.
        QTest::addColumn<QStringList>("changes"); // "key value" with the value as moveJsonText gives it

        // The view rectangle of page rectangle (100, 600, 100, 20): its upper edge is at 620, and
        // 792 - 620 = 172. Moving it by -20 in the view raises the page coordinates by 20, so 600
        // becomes 620.
        const QRectF highlight(100, 172, 100, 20);
        QTest::newRow("highlight dragged by (10, -20)")
            << moveAnnot("Highlight", QRectF(100, 600, 100, 20),
                         "/NM (mv) /C [1 1 0] /QuadPoints [100 620 200 620 100 600 200 600]",
                         "1 1 0 rg 0 0 100 20 re f")
            << highlight << highlight.translated(10, -20)
            << QStringList{"/Rect [110,620,210,640]", "/QuadPoints [110,640,210,640,110,620,210,620]"};
        // Only /Rect may change: the width goes from 100 to 200 with the left edge fixed at 100,
        // and both colours stay.
        QTest::newRow("square resized to twice its width from its left edge")
            << moveAnnot("Square", QRectF(100, 500, 100, 50), "/NM (mv) /C [0 0 1] /IC [1 1 0]")
            << QRectF(100, 242, 100, 50) << QRectF(100, 242, 200, 50)
            << QStringList{"/Rect [100,500,300,550]"};
        // x is scaled around the left edge: 150 becomes 100 + 50 × 200 / 100 = 200, and 120
        // becomes 140. y stays, as the height is the same. The second stroke's unpaired 7 is
        // dropped.
        QTest::newRow("ink resized the same way, every stroke")
            << moveAnnot("Ink", QRectF(100, 500, 100, 50),
                         "/NM (mv) /InkList [[100 500 150 525 200 550] [120 510 7]]")
            << QRectF(100, 242, 100, 50) << QRectF(100, 242, 200, 50)
            << QStringList{"/Rect [100,500,300,550]", "/InkList [[100,500,200,525,300,550],[140,510]]"};
        // A scale of 80 / 0 doesn't exist, so x is only shifted by 50 and the target's width of 80
        // is ignored: both ends land at 150.
        QTest::newRow("a start without width only moves")
            << moveAnnot("Line", QRectF(100, 500, 0, 50), "/NM (mv) /L [100 500 100 550]")
            << QRectF(100, 242, 0, 50) << QRectF(150, 242, 80, 50)
            << QStringList{"/Rect [150,500,150,550]", "/L [150,500,150,550]"};
        // Coordinates are mapped in pairs. The trailing 7 has no partner and is left out of the
        // written array, while the three full pairs move by 10.
        QTest::newRow("odd vertices lose their last item")
            << moveAnnot("Polygon", QRectF(100, 500, 100, 50),
                         "/NM (mv) /Vertices [100 500 200 500 150 550 7]")
            << QRectF(100, 242, 100, 50) << QRectF(110, 242, 100, 50)
            << QStringList{"/Rect [110,500,210,550]", "/Vertices [110,500,210,500,160,550]"};
        // The callout's points lie outside the box or on its corner and still get the same shift.
        // The view's (-5, +5) is (-5, -5) in page space, so (50, 450) becomes (45, 445).
        QTest::newRow("a callout line moves with its box")
            << moveAnnot("FreeText", QRectF(100, 500, 100, 50),
                         "/NM (mv) /DA (/Helv 12 Tf 0 g) /CL [50 450 80 480 100 500]")
            << QRectF(100, 242, 100, 50) << QRectF(95, 247, 100, 50)
            << QStringList{"/Rect [95,495,195,545]", "/CL [45,445,75,475,95,495]"};
        // Stretching from 90 to 100 takes 150 to 100 + 50 × 100 / 90 = 155.5555…, written as
        // 155.556. The last point, 190, lands on exactly 200.
        QTest::newRow("numbers keep three decimals")
            << moveAnnot("PolyLine", QRectF(100, 500, 90, 50), "/NM (mv) /Vertices [100 500 150 525 190 550]")
            << QRectF(100, 242, 90, 50) << QRectF(100, 242, 100, 50)
            << QStringList{"/Rect [100,500,200,550]", "/Vertices [100,500,155.556,525,200,550]"};
    }
    void moveMapsEveryCoordinateAndNothingElse()
    {
        QFETCH(TestPdf::Annot, annot);
        QFETCH(QRectF, from);
        QFETCH(QRectF, to);
        QFETCH(QStringList, changes);
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, movePage({annot}));
        QVERIFY(docId != 0);
        // Read through the same writing and parsing as the later state, so that differences come
        // from the move and not from the route. The check for an empty dictionary keeps the
        // comparison from passing with nothing to compare.
        const QpdfProgram::Annotation before = moved(engine, docId);
        QVERIFY(!before.dict.isEmpty());

        const PdfEngine::EditResult result =
            engine.moveAnnotInPlace(docId, 0, QStringLiteral("mv"), from, to);
        QVERIFY2(result.ok, qPrintable(result.message));
        // 0 is the token a failed move returns, so a successful one has to give something else for
        // the caller to undo with.
        QVERIFY(result.undoToken != 0);
        QCOMPARE(result.changedPages, QList<int>{0});
        const QpdfProgram::Annotation after = moved(engine, docId);

        QMap<QString, QString> expected;
        for (const QString& change : changes) {
            // Splits at the first space: "/Rect [110,620,210,640]" gives the key "/Rect" and the
            // rest as its value.
            expected.insert(change.section(QLatin1Char(' '), 0, 0), change.section(QLatin1Char(' '), 1));
        }
        // Keys of both states are joined, so an entry that the move added or lost is noticed too.
        // A missing key reads as undefined, which equals no real value.
        QStringList keys = before.dict.keys() + after.dict.keys();
        keys.removeDuplicates();
        for (const QString& key : keys) {
            if (key == "/AP" || key == "/P") {
                continue; // references, numbered anew by each writer
            }
            // The modification date depends on when the test runs, so only its start is checked:
            // "u:" is qpdf's mark for a text string and "D:" begins a PDF date.
            if (key == "/M") {
                QVERIFY(after.dict.value(key).toString().startsWith("u:D:"));
            } else if (expected.contains(key)) {
                QCOMPARE(moveJsonText(after.dict.value(key)), expected.value(key));
            } else {
                QVERIFY2(after.dict.value(key) == before.dict.value(key), qPrintable(key));
            }
        }
        // A PDF reader fits the appearance's box into /Rect, so moving or resizing needs no new
        // drawing; the stream and its dictionary have to stay as they were.
        QCOMPARE(after.appearance, before.appearance);
        QCOMPARE(after.appearanceDict, before.appearanceDict);
    }

    void namesPickTheAnnotation_data()
    {
        QTest::addColumn<QString>("name");
        // The position, 0 or 1, of the annotation that has to move; the other one has to stay.
        QTest::addColumn<int>("moves");
        // "@n": the key the listing gives the n-th; any other name is taken
        // once for the key it means.
        QTest::newRow("the first of two named alike, by its key") << "@0" << 0;
        QTest::newRow("the second of two named alike, by its key") << "@1" << 1;
        QTest::newRow("a shared name means the first") << "twin" << 0;
        QTest::newRow("an index") << "#1" << 1;
    }
    void namesPickTheAnnotation()
    {
        QFETCH(QString, name);
        QFETCH(int, moves);
        TestEngine engine;
        const int docId = engine.openFixture(
            m_dir, movePage({moveAnnot("Square", QRectF(100, 500, 100, 50), "/NM (twin)"),
                             moveAnnot("Square", QRectF(300, 500, 100, 50), "/NM (twin)")}));
        const QList<AnnotInfo> before = engine.annotations(docId, 0);
        QCOMPARE(before.size(), 2);
        // "@1" takes the key from the listing's second entry, which tells the twins apart although
        // both have the same /NM. Other names, such as "twin" or "#1", go through annotKey first.
        const QString key =
            name.startsWith('@') ? before.at(name.mid(1).toInt()).name : engine.annotKey(docId, 0, name);
        const QRectF to = before.at(moves).rect.translated(0, 100);
        QVERIFY(engine.moveAnnotInPlace(docId, 0, key, before.at(moves).rect, to).ok);
        const QList<AnnotInfo> after = engine.annotations(docId, 0);
        QCOMPARE(after.size(), 2);
        QVERIFY(moveNear(after.at(moves).rect, to));
        // With two annotations, 1 - moves is the index of the other one. It is compared without
        // moveNear's tolerance, because nothing about it should have been rewritten.
        QCOMPARE(after.at(1 - moves).rect, before.at(1 - moves).rect);
    }

    // Moves whose arithmetic leaves the numbers PDF can hold: every number
    // written is a finite real within PDF's range, never "inf" or "nan".
    void movesBeyondPdfNumbersWriteNumbers_data()
    {
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<QRectF>("to");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The scale would be 1e10 / 1e-300 = 1e310, more than a double can hold, so plain division
        // gives infinity.
        QTest::newRow("a box of almost no width stretched past infinity")
            << QRectF(100, 172, 1e-300, 20) << QRectF(100, 172, 1e10, 20);
        // 1e300 is still a finite double, but far above the largest float of about 3.4e38 that the
        // test accepts, so a check for infinity alone wouldn't catch it.
        QTest::newRow("moved past the largest real") << QRectF(100, 172, 100, 20) << QRectF(1e300, -1e300, 100, 20);
        // Only the left edge and the width are nan; the vertical values are ordinary, so the
        // trouble is limited to x.
        QTest::newRow("a target that is no number") << QRectF(100, 172, 100, 20) << QRectF(nan, 172, nan, 20);
    }
    void movesBeyondPdfNumbersWriteNumbers()
    {
        QFETCH(QRectF, from);
        QFETCH(QRectF, to);
        TestEngine engine;
        const int docId = engine.openFixture(
            m_dir, movePage({moveAnnot("Highlight", QRectF(100, 600, 100, 20),
                                       "/NM (mv) /QuadPoints [100 620 200 620 100 600 200 600]",
                                       "1 1 0 rg 0 0 100 20 re f")}));
        QVERIFY(docId != 0);
        const PdfEngine::EditResult result = engine.moveAnnotInPlace(docId, 0, QStringLiteral("mv"), from, to);
        // Both outcomes are accepted: the engine may refuse the move, or carry it out with numbers
        // that a PDF can hold.
        if (!result.ok) {
            return; // refused: nothing was written
        }
        TestQpdf read(engine.bytes(docId));
        QPDFObjectHandle annot = read.annot(0, 0);
        const double largest = double(std::numeric_limits<float>::max());
        for (const char* key : {"/Rect", "/QuadPoints"}) {
            QPDFObjectHandle numbers = annot.getKey(key);
            QVERIFY2(numbers.isArray(), key);
            for (QPDFObjectHandle item : numbers.getArrayAsVector()) {
                // The type comes first: "inf" or "nan" in a PDF array isn't a number token, so it
                // would read back as another kind of object, whose value can't be asked for.
                QVERIFY2(item.isNumber(), qPrintable(QString::fromStdString(item.unparse())));
                QVERIFY(std::isfinite(item.getNumericValue()));
                QVERIFY(std::abs(item.getNumericValue()) <= largest);
            }
        }
    }

    void failedMovesLeaveTheDocument_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log"); // empty: nothing logged
        // The fixture has four annotations, so "#0" to "#3" would be found. These rows share one
        // message and one log text, whatever is wrong with the name.
        QTest::newRow("an index past the four annotations") << 0 << "#7" << moveNotFound << moveNotFoundLog;
        QTest::newRow("an index that is no number") << 0 << "#abc" << moveNotFound << moveNotFoundLog;
        QTest::newRow("a negative index") << 0 << "#-1" << moveNotFound << moveNotFoundLog;
        QTest::newRow("an unknown name") << 0 << "nobody" << moveNotFound << moveNotFoundLog;
        QTest::newRow("no name") << 0 << "" << moveNotFound << moveNotFoundLog;
        // The fixture has two pages and the annotations are on page 0. Page 1 exists but has none,
        // page 2 doesn't exist; both give the other message and leave the log alone.
        QTest::newRow("a page without annotations") << 1 << "#0" << moveNothing << "";
        QTest::newRow("a page past the end") << 2 << "#0" << moveNothing << "";
    }
    void failedMovesLeaveTheDocument()
    {
        QFETCH(int, page);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QString, log);
        TestEngine engine;
        const QList<TestPdf::Annot> four(4, moveAnnot("Square", QRectF(100, 500, 100, 50), "/NM (sq)"));
        const int docId = engine.openFixture(m_dir, movePage(four, 2));
        const QByteArray before = engine.content(docId);
        // Counted beforehand because the log may already hold texts from earlier moves; the move
        // may add one at most, and only where the row expects it.
        const qsizetype logged = QpdfProgram::logTexts("forms.log").size();

        // Both rectangles are valid, so a refusal can only come from the page or the name.
        const PdfEngine::EditResult result =
            engine.moveAnnotInPlace(docId, page, name, QRectF(100, 242, 100, 50), QRectF(0, 0, 10, 10));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(engine.content(docId), before);
        const QStringList logs = QpdfProgram::logTexts("forms.log");
        QCOMPARE(logs.size(), logged + (log.isEmpty() ? 0 : 1));
        if (!log.isEmpty()) {
            QCOMPARE(logs.last(), log);
        }
    }

    void undoTokenGivesTheOldBytesBack()
    {
        TestEngine engine;
        const int docId =
            engine.openFixture(m_dir, movePage({moveAnnot("Square", QRectF(100, 500, 100, 50), "/NM (mv)")}));
        const QByteArray before = engine.content(docId);
        const PdfEngine::EditResult result = engine.moveAnnotInPlace(
            docId, 0, QStringLiteral("mv"), QRectF(100, 242, 100, 50), QRectF(200, 300, 50, 25));
        QVERIFY(result.ok);
        // Shows that the move did change the content; without this, the comparison after restoring
        // would also pass if neither call did anything.
        QVERIFY(engine.content(docId) != before);
        QVERIFY(engine.restoreSnapshot(docId, result.undoToken).ok);
        QCOMPARE(engine.content(docId), before);

        // An id that wasn't opened is refused with a result that isn't ok.
        QVERIFY(!engine.moveAnnotInPlace(docId + 100, 0, "mv", QRectF(), QRectF()).ok);
    }

    // Added by the engine, moved, then removed: the removal hands back the
    // annotation where it now is, not the AnnotSpec it was added with.
    void removalAfterAMoveHandsBackTheMovedRectangle()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec spec;
        spec.subtype = 5;
        spec.rect = QRectF(100, 100, 80, 50);
        spec.color = QColor(0, 0, 255);
        const PdfEngine::EditResult added = engine.addAnnot(docId, spec);
        QVERIFY(added.ok);
        // The spec sets no name, so the one the engine reports is needed to address the annotation
        // in the move and the removal.
        const QString name = added.names.first();

        const QRectF to(150, 120, 80, 50);
        QVERIFY(engine.moveAnnotInPlace(docId, 0, name, spec.rect, to).ok);
        const PdfEngine::EditResult removed = engine.removeAnnot(docId, 0, name);
        QVERIFY(removed.ok);
        QCOMPARE(removed.removed.size(), 1);
        // The spec's own rectangle starts at (100, 100), so handing back what was added would miss
        // the target's (150, 120). On failure the corner found is printed.
        QVERIFY2(moveNear(removed.removed.first().rect, to),
                 qPrintable(QStringLiteral("%1 %2")
                                .arg(removed.removed.first().rect.left())
                                .arg(removed.removed.first().rect.top())));
        QCOMPARE(removed.removed.first().name, name);
    }

    void snapPointsOfPaths_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QPointF>>("points");
        // y is flipped into the view: 792 - 10 = 782 and 792 - 100 = 692. The points come in the
        // order in which the path names them.
        QTest::newRow("a move-to and three line-tos give four")
            << QByteArray("10 10 m 100 10 l 100 100 l 10 100 l S")
            << QList<QPointF>{{10, 782}, {100, 782}, {100, 692}, {10, 692}};
        // Neither the control points (20, 20) and (30, 30) nor the curve's end (40, 10) is
        // offered.
        QTest::newRow("a curve gives only its start")
            << QByteArray("10 10 m 20 20 30 30 40 10 c S") << QList<QPointF>{{10, 782}};
        // The matrix shifts the start (0, 0) to (50, 50) in page space, which is (50, 742) in the
        // view.
        QTest::newRow("the path's own matrix applies")
            << QByteArray("q 1 0 0 1 50 50 cm 0 0 m 10 0 l S Q") << QList<QPointF>{{50, 742}, {60, 742}};
        QTest::newRow("paths in page order") << QByteArray("0 0 m 5 0 l S 20 20 m 25 20 l S")
                                             << QList<QPointF>{{0, 792}, {5, 792}, {20, 772}, {25, 772}};
        QTest::newRow("text gives none")
            << QByteArray("BT /F1 12 Tf 10 10 Td (Hi) Tj ET") << QList<QPointF>{};
    }
    void snapPointsOfPaths()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QPointF>, points);
        TestPdf::Page page;
        page.content = content;
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::build({page}));
        // Whole lists are compared, so an extra point or a different order fails as well.
        QCOMPARE(engine.snapPoints(docId, 0), points);
    }

    // The page scales the outer form by 2 and each form moves the next by 5:
    // the inner matrices apply first, so the line's ends land at
    // 2 × (5 × (levels − 1)) and 10 × 2 further.
    void snapPointsThroughNestedForms_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::newRow("one form") << 1 << QList<QPointF>{{0, 792}, {20, 792}};
        QTest::newRow("two forms") << 2 << QList<QPointF>{{10, 792}, {30, 792}};
        // Seven shifts of 5 lie between the outermost and the innermost form: 2 × 35 = 70, and the
        // line's 10 points add 20 to reach 90.
        QTest::newRow("eight nested forms") << 8 << QList<QPointF>{{70, 792}, {90, 792}};
        // The only line sits in the ninth form, so stopping after eight levels leaves no points at
        // all.
        QTest::newRow("nine nested forms are too deep") << 9 << QList<QPointF>{};
    }
    void snapPointsThroughNestedForms()
    {
        QFETCH(int, levels);
        QFETCH(QList<QPointF>, points);
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, moveNestedForms(levels));
        QVERIFY(docId != 0);
        QCOMPARE(engine.snapPoints(docId, 0), points);
    }

    void snapPointsStopAtTwentyThousand()
    {
        QByteArray content = "0 0 m\n";
        // Together with the move-to this makes 30000 distinct points, 500 to a row, so a point's
        // position tells its place in the path.
        for (int i = 1; i < 30000; ++i) {
            content += QByteArray::number(i % 500) + ' ' + QByteArray::number(i / 500) + " l\n";
        }
        TestPdf::Page page;
        page.content = content + "S";
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::build({page}));
        const QList<QPointF> points = engine.snapPoints(docId, 0);
        QCOMPARE(points.size(), 20000);
        // The last point kept is number 19999 counted from 0: 19999 % 500 = 499, and the integer
        // division 19999 / 500 = 39 gives y = 753. This proves that the first 20000 are kept, not
        // some other selection.
        QCOMPARE(points.last(), QPointF(19999 % 500, 792 - 19999 / 500));
        // The document has a single page, so page 1 is past the end; like an id that wasn't
        // opened, it gives an empty list.
        QVERIFY(engine.snapPoints(docId, 1).isEmpty());
        QVERIFY(engine.snapPoints(docId + 100, 0).isEmpty());
    }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file gets its
// generated meta-object code from there, and Qt Test finds the private slots through it.
QUORVALE_TEST(AnnotationJobsMoveTest)
#include "AnnotationJobsMoveTest.moc"

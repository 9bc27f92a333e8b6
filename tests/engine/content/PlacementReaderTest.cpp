/*
 * Checks what a PlacementReader records while it parses a page's content: the resolution at which
 * a picture is shown and the share of the page it covers. The helpers build one-page documents
 * around a 1200 x 800 picture, placed straight on the page or through a chain of forms. Parsing
 * fills a PlacementMap keyed by the picture's object number and lowers a budget of form visits
 * that the caller owns, so the results are looked at once parsing is done.
 */
#include "TestRegistry.h"

#include "TestPdf.h"
#include "TestQpdf.h"
#include "content/PlacementReader.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QTest>

namespace {

// A 1200 x 800 picture (object 0, /P on the page) and forms (objects 1 on,
// /F on the page) whose text is given, each with /P and /F (the next form,
// the picture for the last) in its resources.
QByteArray placementDocument(const QByteArray& content, const QStringList& forms = {})
{
    TestPdf::Document document;
    document.objects = {QStringLiteral("<< /Type /XObject /Subtype /Image /Width 1200 /Height 800 "
                                       "/ColorSpace /DeviceGray /BitsPerComponent 8 >>stream\n0\nendstream")};
    // Form i is object i + 1, so the next form is object i + 2: with two forms, form 0 gets /F @2
    // and form 1 gets /F @0.
    for (qsizetype i = 0; i < forms.size(); ++i) {
        // The last form's /F is the picture: there is no next form.
        document.objects.append(forms.at(i).arg(i + 1 < forms.size() ? i + 2 : 0));
    }
    TestPdf::Page page;
    page.content = content;
    page.resources = forms.isEmpty() ? QStringLiteral("<< /XObject << /P @0 >> >>")
                                     : QStringLiteral("<< /XObject << /P @0 /F @1 >> >>");
    document.pages = {page};
    return TestPdf::build(document);
}

// A form that draws its text; %1 is left for the next form's index.
QString placementForm(const QString& draws, const QString& matrix = {})
{
    // arg() with three strings fills them in one pass, so the %1 that goes in for %2 is left
    // standing for placementDocument() to fill. Chained calls would put the drawing operators
    // there instead.
    return QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] %1 "
                          "/Resources << /XObject << /P @0 /F @%2 >> >> >>stream\n%3\nendstream")
        .arg(matrix, QStringLiteral("%1"), draws);
}

// depth forms each drawing the next, the last the picture.
QStringList placementNested(int depth)
{
    QStringList forms;
    for (int i = 1; i <= depth; ++i) {
        forms.append(placementForm(i == depth ? QStringLiteral("/P Do") : QStringLiteral("/F Do")));
    }
    return forms;
}

} // namespace

class PlacementReaderTest : public QObject
{
    Q_OBJECT

    // The resolution recorded for the picture (0 when none), and the form
    // visits left.
    static QPair<double, int> read(const QByteArray& pdf)
    {
        TestQpdf doc(pdf);
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(doc.qpdf()).getAllPages().at(0);
        // The /P entries of page and forms point to this one object, so a placement through a form
        // lands in the same map entry as one on the page.
        const QPDFObjGen picture =
            page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/P").getObjGen();
        PlacementMap placements;
        int budget = PlacementReader::maxFormVisits;
        PlacementReader reader(page.getAttribute("/Resources", false), QTransform(), placements, 0, budget);
        page.parseContents(&reader);
        const auto found = placements.find(picture);
        return {found == placements.end() ? 0.0 : found->second.ppi, budget};
    }

private slots:
    void resolutionFollowsTheMatrices_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("forms");
        QTest::addColumn<double>("ppi");

        // 288 points are 4 inches, and 1200 / 4 is 300; 192 points are 2.67 inches, and 800 / 2.67
        // is 300 too.
        QTest::newRow("4 inches wide") << QByteArray("q 288 0 0 192 0 0 cm /P Do Q") << QStringList() << 300.0;
        // 720 points are 10 inches, which gives 120; the second placement gives 300, and the
        // higher figure stays.
        QTest::newRow("the smallest of two placements decides")
            << QByteArray("q 720 0 0 480 0 0 cm /P Do Q q 288 0 0 192 0 0 cm /P Do Q") << QStringList() << 300.0;
        // The columns give 300, but 96 points are 1.33 inches, so the 800 rows give 600.
        QTest::newRow("the larger side's resolution counts")
            << QByteArray("q 288 0 0 96 0 0 cm /P Do Q") << QStringList() << 600.0;
        QTest::newRow("cm concatenates")
            << QByteArray("2 0 0 2 0 0 cm 144 0 0 96 0 0 cm /P Do") << QStringList() << 300.0;
        // If Q did not undo the 0.5, the picture would be 144 points wide and give 600.
        QTest::newRow("Q restores the matrix, a lone Q is ignored")
            << QByteArray("Q q 0.5 0 0 0.5 0 0 cm Q 288 0 0 192 0 0 cm /P Do") << QStringList() << 300.0;
        // The picture's sides are the lengths of (0, 288) and (-192, 0), so the zeros on the
        // diagonal don't matter.
        QTest::newRow("a turned placement measures its rows")
            << QByteArray("0 288 -192 0 300 0 cm /P Do") << QStringList() << 300.0;
        // With the first operand as 0 the picture's width is 0, and there is no resolution to
        // give.
        QTest::newRow("a non-number operand counts as 0")
            << QByteArray("/x 0 0 192 0 0 cm /P Do") << QStringList() << 0.0;
        QTest::newRow("cm with five operands does nothing")
            << QByteArray("288 0 0 192 0 0 cm 0.5 0 0 0.5 0 cm /P Do") << QStringList() << 300.0;
        QTest::newRow("a picture shown under a hundredth of an inch")
            << QByteArray("0.5 0 0 192 0 0 cm /P Do") << QStringList() << 0.0;
        QTest::newRow("unknown names are passed over")
            << QByteArray("288 0 0 192 0 0 cm /Nothing Do /P Do") << QStringList() << 300.0;
        // 288 halved is 144 points or 2 inches, and 1200 / 2 is 600.
        QTest::newRow("a form's matrix and resources")
            << QByteArray("288 0 0 192 0 0 cm /F Do")
            << QStringList{placementForm(QStringLiteral("/P Do"), QStringLiteral("/Matrix [0.5 0 0 0.5 0 0]"))}
            << 600.0;
        QTest::newRow("a /Matrix without six entries is none")
            << QByteArray("288 0 0 192 0 0 cm /F Do")
            << QStringList{placementForm(QStringLiteral("/P Do"), QStringLiteral("/Matrix [0.5 0 0 0.5 0]"))}
            << 300.0;
        // Only the innermost form draws the picture, so 300 shows that all eight were entered, and
        // 0 in the next row that the chain was cut short.
        QTest::newRow("eight nested forms are entered") << QByteArray("288 0 0 192 0 0 cm /F Do") << placementNested(8)
                                                         << 300.0;
        QTest::newRow("a ninth is not") << QByteArray("288 0 0 192 0 0 cm /F Do") << placementNested(9) << 0.0;
    }
    void resolutionFollowsTheMatrices()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, forms);
        QFETCH(double, ppi);
        QCOMPARE(read(placementDocument(content, forms)).first, ppi);
    }

    // On a 612 x 792 page: the largest part of it one placement covers.
    void theShareOfThePageIsTheLargestPlacements_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("share");
        QTest::newRow("the whole page") << QByteArray("612 0 0 792 0 0 cm /P Do") << 1.0;
        QTest::newRow("a quarter") << QByteArray("306 0 0 396 0 0 cm /P Do") << 0.25;
        QTest::newRow("turned, the whole page") << QByteArray("0 792 -612 0 612 0 cm /P Do") << 1.0;
        // The shares are 0.25 and 0.5; they aren't added up to 0.75.
        QTest::newRow("the larger of two") << QByteArray("q 306 0 0 396 0 0 cm /P Do Q q 612 0 0 396 0 0 cm /P Do Q")
                                           << 0.5;
    }
    void theShareOfThePageIsTheLargestPlacements()
    {
        QFETCH(QByteArray, content);
        TestQpdf doc(placementDocument(content));
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(doc.qpdf()).getAllPages().at(0);
        PlacementMap placements;
        int budget = PlacementReader::maxFormVisits;
        // The last argument is the page's area, against which a placement's own area is set: 306 x
        // 396 over 612 x 792 is 0.25.
        PlacementReader reader(page.getAttribute("/Resources", false), QTransform(), placements, 0, budget,
                               612.0 * 792.0);
        page.parseContents(&reader);
        QCOMPARE(placements.size(), size_t(1));
        QTEST(placements.begin()->second.pageShare, "share");
    }

    void formsCallingFormsManyTimesOverStopAtTheBudget()
    {
        // Each of three levels calls the next a hundred times: a million
        // visits unless the budget stops them.
        const QString hundred = QStringLiteral("/F Do ").repeated(100);
        const QStringList forms = {placementForm(hundred), placementForm(hundred), placementForm(hundred),
                             placementForm(QStringLiteral("/P Do"))};
        // Going down first, the reader enters the last form on its fourth visit, so the picture is
        // recorded long before the budget runs out. The variable hides the function of the same
        // name, hence this->.
        const QPair<double, int> read = this->read(placementDocument("288 0 0 192 0 0 cm /F Do", forms));
        QCOMPARE(read.first, 300.0);
        QCOMPARE(read.second, 0);
    }
};

QUORVALE_TEST(PlacementReaderTest)
#include "PlacementReaderTest.moc"

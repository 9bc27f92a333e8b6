/*
 * Deletes widgets, changes the tab order and puts pictures into buttons and fields through
 * QpdfTools, then opens the returned bytes to check the page's /Annots, the form's /Fields and
 * /CO, and the stored image. A widget is addressed by its page and its place in that page's
 * /Annots, both from 0 and as they stood before the call. Builders in the unnamed namespace make
 * the input, and readers turn the result into lists of names that can be compared at once. A
 * request with nothing to act on gives empty bytes and no error, while a document qpdf can't read
 * gives empty bytes, a sentence for the user and a line in the log.
 */
#include "TestRegistry.h"

#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "forms/QpdfToolsDesign.h"
#include "qpdf/QpdfTools.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <qpdf/QPDF.hh>

namespace {

using WidgetPairs = QList<QPair<int, int>>;

// A form of two pages whose first page lists these annotations (objects 0
// the font, then the given objects from 1; "@N" lists object N).
QByteArray widgetsPage(const QStringList& annots, const QStringList& objects, const QString& formEntries = {})
{
    TestPdf::Document document = TestPdf::formDocument(formEntries);
    document.objects << objects;
    TestPdf::Page first;
    // An entry is either a reference such as "@2" or the text of a whole dictionary, and a caller
    // may mix both in one list.
    first.rawAnnots = annots;
    // The second page stays without annotations. Tests use page 1 as one that exists but lists
    // nothing, and page 2 as the first that isn't there.
    document.pages = {first, TestPdf::Page{}};
    return TestPdf::build(document);
}

// Field and widget are one dictionary here, so deleting the widget removes the field too. The
// widgets share one rectangle, as the tests tell them apart by /T and by place, never by position.
QString widgetsText(const QString& name, const QString& extra = {})
{
    return QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Tx /T (%1) /Rect [72 600 222 620] %2 >>")
        .arg(name, extra);
}

// What stands at each place of the page's /Annots: a widget's /T, else the
// subtype without its slash.
QStringList widgetsLabels(const QByteArray& pdf, int page = 0)
{
    TestQpdf read(pdf);
    QStringList labels;
    // Relies on annot giving null past the end. A null entry inside /Annots would therefore cut
    // the list short as well.
    for (int i = 0;; ++i) {
        QPDFObjectHandle annot = read.annot(page, i);
        if (annot.isNull()) {
            return labels;
        }
        labels << (annot.hasKey("/T") ? QpdfTools::textValue(annot.getKey("/T"))
                                      : QpdfTools::nameValue(annot.getKey("/Subtype")).mid(1));
    }
}

// The form's array under key as the /T of each element.
QStringList widgetsFieldNames(const QByteArray& pdf, const char* key)
{
    TestQpdf read(pdf);
    QPDFObjectHandle array = read.qpdf().getRoot().getKey("/AcroForm").getKey(key);
    QStringList names;
    // A missing array reads as "none" and an empty one as an empty list, so a test can tell a
    // /Fields that lost its last element from one that was removed.
    if (!array.isArray()) {
        return {QStringLiteral("none")};
    }
    for (QPDFObjectHandle item : array.aitems()) {
        names << QpdfTools::textValue(item.getKey("/T"));
    }
    return names;
}

QByteArray widgetsDelete(const QByteArray& pdf, const WidgetPairs& pairs, QString* error)
{
    return QpdfTools::deleteWidgets(pdf, {}, pairs, error);
}

// A radio group "choice" (object 1) of three kid widgets (2, 3 and 4), in the
// form's fields and calculation order, beside the text field "other" (5).
QByteArray widgetsRadioGroup()
{
    // The kids have no /T or /FT of their own and take them from the group through /Parent, which
    // is why widgetsLabels shows them as "Widget". %1 and %2 are the left and right edges.
    const QString kid =
        QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent @1 /Rect [%1 700 %2 720] >>");
    // Places 0 to 2 on the page are the kids and place 3 is "other". /CO lists the two fields the
    // other way round from /Fields, so a result that mixed up the two arrays or sorted one of them
    // would be noticed.
    return widgetsPage({"@2", "@3", "@4", "@5"},
                       {"<< /T (choice) /FT /Btn /Ff 49152 /Kids [@2 @3 @4] >>", kid.arg(72).arg(92),
                        kid.arg(100).arg(120), kid.arg(130).arg(150), widgetsText("other")},
                       "/Fields [@1 @5] /CO [@5 @1]");
}

// The document with the annotations of its first page stored directly in
// /Annots.
QByteArray widgetsDirect(const QByteArray& pdf)
{
    TestQpdf read(pdf);
    QPDFObjectHandle page = read.qpdf().getAllPages().at(0);
    QPDFObjectHandle direct = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle annot : page.getKey("/Annots").aitems()) {
        // A shallow copy of an indirect dictionary is a direct one. Appending annot itself would
        // store the reference again and leave the page as it was.
        direct.appendItem(annot.shallowCopy());
    }
    page.replaceKey("/Annots", direct);
    return QpdfTools::writePdf(read.qpdf());
}

QImage widgetsPicture(int width, int height, const QColor& color)
{
    // The format has an alpha channel, which the test with a transparent picture depends on.
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(color);
    return picture;
}

// The pixel at x, y of the stored picture's rows of RGB bytes.
QColor widgetsStoredPixel(QPDFObjectHandle image, int x, int y)
{
    const QByteArray data = TestQpdf::streamData(image);
    // Three bytes a pixel with no gap between rows: in a picture 4 wide, the pixel 3, 1 starts at
    // (1 * 4 + 3) * 3 = 21. y is widened first so that the product is not worked out in int.
    const qsizetype at = (qsizetype(y) * image.getDict().getKey("/Width").getIntValueAsInt() + x) * 3;
    // Data that is too short gives an invalid colour, which equals none of the expected ones, so
    // the comparison fails instead of reading past the end.
    if (at + 3 > data.size()) {
        return {};
    }
    // char may be signed, and a full channel would then arrive as -1 instead of 255.
    return QColor(quint8(data.at(at)), quint8(data.at(at + 1)), quint8(data.at(at + 2)));
}

} // namespace

class QpdfToolsWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void deletingKidsKeepsTheirFieldUntilTheLastGoes_data()
    {
        QTest::addColumn<WidgetPairs>("pairs");
        QTest::addColumn<QStringList>("left");   // the page's annotations afterwards
        QTest::addColumn<QStringList>("fields"); // /Fields afterwards
        QTest::addColumn<QStringList>("order");  // /CO afterwards
        QTest::addColumn<int>("kids");           // of the group afterwards, -1 when it is gone
        // Removing places 1 and 0 leaves a single kid, and that is enough to keep the group in
        // both arrays. In the next row the third kid goes too, and the group has to leave /Fields
        // and /CO with it.
        QTest::newRow("two of three kids")
            << WidgetPairs{{0, 1}, {0, 0}} << QStringList{"Widget", "other"} << QStringList{"choice", "other"}
            << QStringList{"other", "choice"} << 1;
        QTest::newRow("all three") << WidgetPairs{{0, 2}, {0, 0}, {0, 1}} << QStringList{"other"}
                                   << QStringList{"other"} << QStringList{"other"} << -1;
        QTest::newRow("a field that is its own widget")
            << WidgetPairs{{0, 3}} << QStringList{"Widget", "Widget", "Widget"} << QStringList{"choice"}
            << QStringList{"choice"} << 3;
        // Only {0, 3} points at something: place 9 is past the end, and pages 4 and -1 don't
        // exist. The outcome must equal that of the row above, so stale pairs neither stop the
        // valid one nor count as an error.
        QTest::newRow("repeated and stale pairs count once")
            << WidgetPairs{{0, 3}, {0, 3}, {0, 9}, {4, 0}, {-1, 0}}
            << QStringList{"Widget", "Widget", "Widget"} << QStringList{"choice"} << QStringList{"choice"}
            << 3;
    }

    void deletingKidsKeepsTheirFieldUntilTheLastGoes()
    {
        QFETCH(WidgetPairs, pairs);
        QFETCH(QStringList, left);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, order);
        QFETCH(int, kids);
        QString error;
        const QByteArray after = widgetsDelete(widgetsRadioGroup(), pairs, &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QCOMPARE(widgetsLabels(after), left);
        QCOMPARE(widgetsFieldNames(after, "/Fields"), fields);
        QCOMPARE(widgetsFieldNames(after, "/CO"), order);
        TestQpdf read(after);
        QPDFObjectHandle group;
        // The group is looked up by name, since its place in /Fields depends on what was deleted.
        for (QPDFObjectHandle field : read.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
            if (QpdfTools::textValue(field.getKey("/T")) == QLatin1String("choice")) {
                group = field;
            }
        }
        // A handle that was never assigned means the group is gone. It is tested first because
        // such a handle has no /Kids to ask for.
        QCOMPARE(group.isInitialized() ? group.getKey("/Kids").getArrayNItems() : -1, kids);
    }

    void exactlyTheNamedWidgetsGoWhateverTheOrder()
    {
        QStringList annots;
        QStringList objects;
        // Each widget is named after its starting place, so the names left over are the places
        // that were kept.
        for (int i = 0; i < 6; ++i) {
            annots << QStringLiteral("@%1").arg(i + 1);
            objects << widgetsText(QString::number(i));
        }
        QString error;
        // Both numbers count from before the call. If 3 were removed first and 5 looked up
        // afterwards, only places 0 to 4 would be left and widget 5 would be missed.
        const QByteArray after = widgetsDelete(widgetsPage(annots, objects), {{0, 5}, {0, 3}}, &error);
        QCOMPARE(widgetsLabels(after), (QStringList{"0", "1", "2", "4"}));
        QCOMPARE(widgetsFieldNames(after, "/Fields"), QStringList());
    }

    void nothingThatIsAWidgetIsNothingToDelete_data()
    {
        QTest::addColumn<WidgetPairs>("pairs");
        // The first page has two annotations, the widget at 0 and the link at 1, so 2 is the first
        // place past the end. A link must stay even when its place is named exactly, as the page
        // may have changed since the pair was made.
        QTest::newRow("a link where a widget was") << WidgetPairs{{0, 1}};
        QTest::newRow("past the last annotation") << WidgetPairs{{0, 2}};
        QTest::newRow("a page not there") << WidgetPairs{{2, 0}};
        QTest::newRow("a page without annotations") << WidgetPairs{{1, 0}};
        QTest::newRow("no pairs") << WidgetPairs{};
    }

    void nothingThatIsAWidgetIsNothingToDelete()
    {
        QFETCH(WidgetPairs, pairs);
        const QByteArray before =
            widgetsPage({"@1", "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"}, {widgetsText("t")});
        QString error;
        QVERIFY(widgetsDelete(before, pairs, &error).isEmpty());
        QVERIFY(error.isEmpty());
    }

    void aCycleOfKidsEnds()
    {
        // a's kids are b, which names a again, and the widget w.
        const QByteArray before = widgetsPage(
            {"@3", "@4"},
            {"<< /T (a) /Kids [@2 @3] >>", "<< /T (b) /Parent @1 /Kids [@1] >>",
             "<< /Type /Annot /Subtype /Widget /Parent @1 /Rect [0 0 10 10] >>", widgetsText("other")},
            "/Fields [@1 @4] /CO [@1]");
        QString error;
        // Place 0 is the widget w. With it gone, a still has the kid b and so stays in /Fields.
        // Finding that out can lead from a to b and back to a, so a walk that didn't remember
        // where it had been would never end.
        const QByteArray after = widgetsDelete(before, {{0, 0}}, &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QCOMPARE(widgetsLabels(after), QStringList{"other"});
        QCOMPARE(widgetsFieldNames(after, "/Fields"), (QStringList{"a", "other"}));
    }

    void aDirectAnnotationIsMatchedByItsPlace()
    {
        // A direct annotation has no object number to recognise it by, so its index is all there
        // is to go on. Taking the middle one of three shows an error of one place in either
        // direction.
        const QByteArray before = widgetsDirect(
            widgetsPage({widgetsText("first"), widgetsText("second"), widgetsText("third")}, {}));
        QString error;
        const QByteArray after = widgetsDelete(before, {{0, 1}}, &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QCOMPARE(widgetsLabels(after), (QStringList{"first", "third"}));
    }

    // The page holds the widgets a, b, c and d between a link and a note.
    void tabOrderPutsTheListedWidgetsFirst_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QStringList>("annots");
        // The page starts as a, Link, b, c, Text, d. What isn't a widget comes first in its old
        // order, then the listed widgets, then the rest in their old order: 5 and 2 give d and b,
        // and a and c follow.
        QTest::newRow("some widgets") << QList<int>{5, 2} << QStringList{"Link", "Text", "d", "b", "a", "c"};
        // The second 3 is a repeat and 1 is the link, so what remains is 3 and 0, giving c and a
        // before b and d.
        QTest::newRow("repeats and a link count once and not at all")
            << QList<int>{3, 3, 1, 0} << QStringList{"Link", "Text", "c", "a", "b", "d"};
        // No index is usable, yet the call still returns a document: the link and the note move to
        // the front and the widgets keep their order.
        QTest::newRow("indices off the page")
            << QList<int>{-1, 6, 99} << QStringList{"Link", "Text", "a", "b", "c", "d"};
        QTest::newRow("every widget")
            << QList<int>{5, 3, 2, 0} << QStringList{"Link", "Text", "d", "c", "b", "a"};
    }

    void tabOrderPutsTheListedWidgetsFirst()
    {
        QFETCH(QList<int>, order);
        QFETCH(QStringList, annots);
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page page;
        page.rawAnnots = {
            widgetsText("a"), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>", widgetsText("b"),
            widgetsText("c"), "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>", widgetsText("d")};
        document.pages = {page};
        TestQpdf tabbed(TestPdf::build(document));
        QPDFObjectHandle tabbedPage = tabbed.qpdf().getAllPages().at(0);
        // /Tabs /S makes viewers take the tab order from the structure tree. If the key stayed,
        // the new order of /Annots would have no effect, so the call has to remove it.
        tabbedPage.replaceKey("/Tabs", QPDFObjectHandle::newName("/S"));
        const QByteArray before = QpdfTools::writePdf(tabbed.qpdf());

        QString error;
        const QByteArray after = QpdfTools::setTabOrder(before, {}, 0, order, &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QCOMPARE(widgetsLabels(after), annots);
        TestQpdf read(after);
        QPDFObjectHandle readPage = read.qpdf().getAllPages().at(0);
        QVERIFY(!readPage.hasKey("/Tabs"));
    }

    void tabOrderOfAPageWithoutAnnotationsIsNothingToDo_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("a page without annotations") << 1;
        QTest::newRow("a page not there") << 2;
        QTest::newRow("a negative page") << -1;
    }

    void tabOrderOfAPageWithoutAnnotationsIsNothingToDo()
    {
        QFETCH(int, page);
        QString error;
        QVERIFY(
            QpdfTools::setTabOrder(widgetsPage({"@1"}, {widgetsText("t")}), {}, page, {0}, &error).isEmpty());
        QVERIFY(error.isEmpty());
    }

    void picturesAreCappedAndCentred_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("rect");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QByteArray>("content");
        // The longer side is cut to 1600, so 4000 by 2000 is stored as 1600 by 800. The rectangle
        // is 200 by 50 and the height limits the scale: 50 / 800 gives a picture 100 by 50, and
        // (200 - 100) / 2 leaves 50 on each side.
        QTest::newRow("a large wide picture") << QSize(4000, 2000) << "[72 600 272 650]" << QSize(1600, 800)
                                              << QByteArray("q 100.00 0 0 50.00 50.00 0.00 cm /Img Do Q\n");
        // A picture below the cap is stored as it is and only drawn larger: 50 / 20 = 2.5 makes it
        // 25 by 50, with (200 - 25) / 2 = 87.5 to the left. The swapped corners must still give a
        // box of 200 by 50, not negative sizes.
        QTest::newRow("a small tall picture in a reversed rectangle")
            << QSize(10, 20) << "[272 650 72 600]" << QSize(10, 20)
            << QByteArray("q 25.00 0 0 50.00 87.50 0.00 cm /Img Do Q\n");
    }

    void picturesAreCappedAndCentred()
    {
        QFETCH(QSize, size);
        QFETCH(QString, rect);
        QFETCH(QSize, stored);
        QFETCH(QByteArray, content);
        // The button starts with a pressed look in /D and a border colour in /MK, so the test can
        // see what is replaced and what is kept.
        const QByteArray before = widgetsPage(
            {QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (photo) /Rect %1 "
                            "/MK << /BC [0 0 1] >> /AP << /N @1 /D @1 >> >>")
                 .arg(rect)},
            {"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>stream\n0 g\nendstream"});
        QString error;
        const QByteArray after = QpdfTools::setFieldImage(
            before, {}, 0, 0, widgetsPicture(size.width(), size.height(), Qt::blue), &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        TestQpdf read(after);
        QPDFObjectHandle widget = read.annot(0, 0);
        // /D has to go, or pressing the button would bring back the look from before the picture.
        QCOMPARE(widget.getKey("/AP").getKeys(), std::set<std::string>{"/N"});
        QPDFObjectHandle form = widget.getKey("/AP").getKey("/N");
        QCOMPARE(TestQpdf::streamData(form), content);
        QCOMPARE(form.getDict().getKey("/BBox").unparse(), std::string("[ 0 0 200 50 ]"));
        QPDFObjectHandle mk = widget.getKey("/MK");
        // The icon must be the very object used as the normal appearance, not a copy of it. /BC
        // was there before and must survive, so /MK is added to and not replaced.
        QCOMPARE(mk.getKey("/I").getObjGen(), form.getObjGen());
        QCOMPARE(mk.getKey("/TP").getIntValueAsInt(), 1);
        QVERIFY(mk.hasKey("/BC"));
        QPDFObjectHandle image = form.getDict().getKey("/Resources").getKey("/XObject").getKey("/Img");
        QPDFObjectHandle imageDict = image.getDict();
        QCOMPARE(QSize(imageDict.getKey("/Width").getIntValueAsInt(),
                       imageDict.getKey("/Height").getIntValueAsInt()),
                 stored);
        QCOMPARE(QpdfTools::nameValue(imageDict.getKey("/ColorSpace")), QStringLiteral("/DeviceRGB"));
        QCOMPARE(imageDict.getKey("/BitsPerComponent").getIntValueAsInt(), 8);
        // QImage pads its rows to four bytes and a PDF image doesn't. At 10 by 20, a row is 30
        // bytes and the total 600; copying padded rows of 32 would give 640 and slant the picture.
        QCOMPARE(TestQpdf::streamData(image).size(), qsizetype(stored.width()) * stored.height() * 3);
        QCOMPARE(widgetsStoredPixel(image, stored.width() - 1, stored.height() - 1), QColor(Qt::blue));
    }

    void transparentPartsAreStoredWhite()
    {
        // Qt::transparent is black with an alpha of 0, so dropping the alpha without blending onto
        // white would store black. The single red pixel shows that opaque parts keep their colour.
        QImage picture = widgetsPicture(4, 2, Qt::transparent);
        picture.setPixelColor(3, 1, Qt::red);
        const QByteArray before = widgetsPage({widgetsText("photo")}, {});
        QString error;
        TestQpdf read(QpdfTools::setFieldImage(before, {}, 0, 0, picture, &error));
        QPDFObjectHandle image = read.annot(0, 0)
                                     .getKey("/AP")
                                     .getKey("/N")
                                     .getDict()
                                     .getKey("/Resources")
                                     .getKey("/XObject")
                                     .getKey("/Img");
        QCOMPARE(widgetsStoredPixel(image, 0, 0), QColor(Qt::white));
        QCOMPARE(widgetsStoredPixel(image, 3, 1), QColor(Qt::red));
    }

    void picturesNeedAWidgetWithARectangle_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("nullPicture");
        // Each row spoils one thing only: the null picture goes to a proper widget, and the other
        // rows bring a proper picture. The widget at place 2 has a /Rect of three numbers, which
        // counts as having none.
        QTest::newRow("a null picture") << 0 << 0 << true;
        QTest::newRow("a link") << 0 << 1 << false;
        QTest::newRow("a widget without a rectangle") << 0 << 2 << false;
        QTest::newRow("past the last annotation") << 0 << 3 << false;
        QTest::newRow("a page without annotations") << 1 << 0 << false;
        QTest::newRow("a page not there") << 5 << 0 << false;
    }

    void picturesNeedAWidgetWithARectangle()
    {
        QFETCH(int, page);
        QFETCH(int, index);
        QFETCH(bool, nullPicture);
        const QByteArray before =
            widgetsPage({widgetsText("photo"), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
                         "<< /Type /Annot /Subtype /Widget /T (x) /Rect [0 0 10] >>"},
                        {});
        QString error;
        const QImage picture = nullPicture ? QImage() : widgetsPicture(4, 4, Qt::blue);
        QVERIFY(QpdfTools::setFieldImage(before, {}, page, index, picture, &error).isEmpty());
        QVERIFY(error.isEmpty());
    }

    void qpdfFailuresAreLoggedUnderTheirLabel_data()
    {
        // transform is matched by the switch in the test below, where the default branch takes 4.
        // A new row needs a case of its own, or it would run setFieldImage.
        QTest::addColumn<int>("transform");
        QTest::addColumn<QString>("label");
        QTest::newRow("adding") << 0 << "add fields";
        QTest::newRow("updating") << 1 << "update fields";
        QTest::newRow("deleting") << 2 << "delete fields";
        QTest::newRow("tab order") << 3 << "tab order";
        QTest::newRow("pictures") << 4 << "image field";
    }

    void qpdfFailuresAreLoggedUnderTheirLabel()
    {
        QFETCH(int, transform);
        QFETCH(QString, label);
        const QByteArray broken = "not a document";
        QString error;
        QByteArray out;
        // One named field, so that adding and updating aren't handed an empty list.
        FieldDef def;
        def.name = QStringLiteral("x");
        switch (transform) {
        case 0:
            out = QpdfTools::addFields(broken, {}, {def}, nullptr, &error);
            break;
        case 1:
            out = QpdfTools::updateFields(broken, {}, {def}, &error);
            break;
        case 2:
            out = QpdfTools::deleteWidgets(broken, {}, {{0, 0}}, &error);
            break;
        case 3:
            out = QpdfTools::setTabOrder(broken, {}, 0, {0}, &error);
            break;
        default:
            out = QpdfTools::setFieldImage(broken, {}, 0, 0, widgetsPicture(2, 2, Qt::red), &error);
            break;
        }
        QVERIFY(out.isEmpty());
        // The user's sentence; the library's words only in the log.
        QVERIFY2(error.endsWith(QStringLiteral(", so nothing was changed.")), qPrintable(error));
        // The label is followed by " failed: ", as in "tab order failed: ". The user's sentence
        // must not turn up in the same entry, which keeps the two texts apart.
        const QString logged = TestLog::last(QStringLiteral("qpdf.log"));
        QVERIFY2(logged.startsWith(label + QStringLiteral(" failed: ")) && !logged.contains(error), qPrintable(logged));
    }
};

QUORVALE_TEST(QpdfToolsWidgetsTest)
#include "QpdfToolsWidgetsTest.moc"

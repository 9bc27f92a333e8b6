/*
 * Adds, changes, moves, deletes and reads link annotations in a small PDF held in memory, then
 * parses the returned bytes again and compares single dictionary keys. An edit returns the
 * complete new document, or an empty array when nothing was written; the error text then tells a
 * failure from a request that matched nothing, which leaves it empty. The tests share one fixture
 * and address its annotations by page and position, so a change to the order of annotations there
 * breaks expectations throughout the class.
 */
#include "LinkTestTools.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "links/QpdfToolsLinks.h"

#include <QTest>

#include <qpdf/Buffer.hh>

// Lets a LinkInfo travel through a QTest data column. The macro has to stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(LinkInfo)

namespace {

using Positions = QList<std::pair<int, int>>;

// Four pages. Page 0: a link with keys the writer does not name (and an
// appearance), a widget, a link with /Dest and no /P, a plain link without /P.
// Page 1 has no /Annots, page 2 an /Annots that is no array, page 3 nothing.
QByteArray linkFixture()
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}};
    document.pages[0].annots = {
        {QStringLiteral("Link"), QRectF(100, 600, 50, 20), 4,
         QStringLiteral("/NM (first) /Contents (keep me) /QuadPoints [100 620 150 620 100 600 150 600] "
                        "/C [1 0 0] /H /O /A << /S /URI /URI (http://a.example/) >>"),
         "0 0 1 rg 0 0 50 20 re f"},
        {QStringLiteral("Widget"), QRectF(100, 500, 100, 20), 4, QStringLiteral("/FT /Tx /T (name)")},
    };
    // These come after the two annotations above, so the tests know them as position 2 (with
    // /Dest) and position 3 (plain).
    document.pages[0].rawAnnots = {
        QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [100 400 150 420] /Dest [0 /Fit] >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [100 300 150 320] >>"),
    };
    return LinkTest::edited(TestPdf::build(document), [](QPDF&, std::vector<QPDFObjectHandle>& pages) {
        // The damage is done after the build: an integer stands where an array belongs, so adding
        // a link here has to start a new array.
        pages.at(2).replaceKey("/Annots", QPDFObjectHandle::newInteger(5));
    });
}

// A link with a visible border and no action. Its corner at 72, 72 and its size of 200 by 100 give
// the /Rect [ 72 72 272 172 ] that several tests expect; the fields not set here keep the defaults
// of LinkInfo.
LinkInfo plainLink(int page)
{
    LinkInfo link;
    link.page = page;
    link.rect = QRectF(72, 72, 200, 100);
    link.border = true;
    return link;
}

} // namespace

class QpdfToolsLinksTest : public QObject
{
    Q_OBJECT

private:
    // Passed to the edits as input and not assigned again, so no test depends on what another one
    // did.
    QByteArray m_fixture = linkFixture();

private slots:
    void addWritesEveryKeyOfTheTable_data()
    {
        // A row names one link and one key to read back, so the same variant can serve several
        // rows.
        QTest::addColumn<LinkInfo>("link");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written"); // empty: the key is absent

        const LinkInfo base = plainLink(1);
        LinkInfo invisible = base;
        invisible.border = false;
        // The width is set on purpose although the border is off: the rows below expect 0, so the
        // flag has to win over the width.
        invisible.borderWidth = 3;
        LinkInfo thin = base;
        // Below the smallest width written, so 0.2 has to come out as 0.5.
        thin.borderWidth = 0.2;
        LinkInfo dashed = base;
        dashed.dashed = true;
        dashed.borderWidth = 2;
        LinkInfo odd = base;
        // The right edge is 10.125 + 0.333 = 10.458, written as 10.46; the top is 20.5 + 51.5 =
        // 72, written without decimals.
        odd.rect = QRectF(10.125, 20.5, 1.0 / 3.0, 51.5);
        // QColor stores 0.5 as a 16-bit integer and gives it back slightly off, so the expected
        // 0.5 also depends on rounding.
        odd.color = QColor::fromRgbF(1, 0.5, 0);
        LinkInfo push = base;
        push.highlight = QLatin1Char('P');
        LinkInfo unknownMode = base;
        unknownMode.highlight = QLatin1Char('Z');
        LinkInfo wholePage = base;
        wholePage.action = 1;
        wholePage.targetPage = 3;
        LinkInfo height = wholePage;
        height.targetTop = 700.456;
        LinkInfo pastLast = wholePage;
        // Pages count from 0, so 4 is the first number past the end of the four pages. The link
        // itself must still be written, just without /A.
        pastLast.targetPage = 4;
        LinkInfo beforeFirst = wholePage;
        beforeFirst.targetPage = -1;
        LinkInfo web = base;
        web.action = 2;
        // Blanks and tabs at the ends are dropped, while the space inside the address has to
        // survive.
        web.uri = QStringLiteral("  http://x.example/a b \t");
        LinkInfo remote = base;
        remote.action = 3;
        remote.file = QStringLiteral("other.pdf");
        LinkInfo remotePage = remote;
        remotePage.targetPage = 2;

        QTest::newRow("type") << base << "/Type"
                              << "/Annot";
        QTest::newRow("subtype") << base << "/Subtype"
                                 << "/Link";
        QTest::newRow("print flag") << base << "/F"
                                    << "4";
        QTest::newRow("whole numbers stay whole") << base << "/Rect"
                                                  << "[ 72 72 272 172 ]";
        QTest::newRow("two decimals, zeros dropped") << odd << "/Rect"
                                                     << "[ 10.13 20.5 10.46 72 ]";
        QTest::newRow("colour components") << odd << "/C"
                                           << "[ 1 0.5 0 ]";
        QTest::newRow("visible border") << base << "/Border"
                                        << "[ 0 0 1 ]";
        QTest::newRow("invisible border width") << invisible << "/Border"
                                                << "[ 0 0 0 ]";
        // The expected dictionaries list their keys sorted by name, as qpdf prints them, not in
        // the order in which they were set.
        QTest::newRow("invisible border style") << invisible << "/BS"
                                                << "<< /S /S /W 0 >>";
        QTest::newRow("invisible border keeps its colour") << invisible << "/C"
                                                           << "[ 0 0 1 ]";
        QTest::newRow("thin border widened") << thin << "/Border"
                                             << "[ 0 0 0.5 ]";
        QTest::newRow("dashed border") << dashed << "/BS"
                                       << "<< /D [ 3 ] /S /D /W 2 >>";
        QTest::newRow("default highlight") << base << "/H"
                                           << "/I";
        QTest::newRow("push highlight") << push << "/H"
                                        << "/P";
        QTest::newRow("unknown highlight falls back") << unknownMode << "/H"
                                                      << "/I";
        // The parsed text shows a reference to a page object as "page" and its index, so the
        // expectation does not depend on object numbers.
        QTest::newRow("parent page on add") << base << "/P"
                                            << "page1";
        QTest::newRow("no action") << base << "/A" << QString();
        QTest::newRow("no destination") << wholePage << "/Dest" << QString();
        QTest::newRow("go-to whole page") << wholePage << "/A"
                                          << "<< /D [ page3 /Fit ] /S /GoTo >>";
        QTest::newRow("go-to a height") << height << "/A"
                                        << "<< /D [ page3 /XYZ null 700.46 null ] /S /GoTo >>";
        QTest::newRow("go-to past the last page") << pastLast << "/A" << QString();
        QTest::newRow("go-to before the first page") << beforeFirst << "/A" << QString();
        QTest::newRow("web address trimmed") << web << "/A"
                                             << "<< /S /URI /URI (http://x.example/a b) >>";
        // The target page lies in another file, so /D starts with a page number instead of a page
        // reference; with no page chosen it is 0.
        QTest::newRow("remote go-to without page")
            << remote << "/A"
            << "<< /D [ 0 /Fit ] /F (other.pdf) /NewWindow true /S /GoToR >>";
        QTest::newRow("remote go-to with page")
            << remotePage << "/A"
            << "<< /D [ 2 /Fit ] /F (other.pdf) /NewWindow true /S /GoToR >>";
    }

    void addWritesEveryKeyOfTheTable()
    {
        QFETCH(LinkInfo, link);
        QFETCH(QString, key);
        QFETCH(QString, written);
        QString error;
        const QByteArray out = QpdfTools::addLink(m_fixture, {}, link, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        LinkTest::Parsed parsed(out);
        // The rows add to page 1, which has no annotations before, so the new link is found at
        // position 0.
        QCOMPARE(parsed.key(1, 0, key.toLatin1().constData()), written);
    }

    void textsAreWrittenInTheirEncodings_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // A web address is read one byte to a character (Latin-1) and written
        // back the same way, so that its bytes stay as they were.
        QTest::newRow("web address in Latin-1 letters")
            << 2 << QStringLiteral("http://x.example/\u00e9") << QByteArray("http://x.example/\xe9");
        // One letter outside Latin-1 turns the address to UTF-8: U+03C9 becomes the two bytes CF
        // 89.
        QTest::newRow("web address beyond Latin-1 as UTF-8")
            << 2 << QStringLiteral("http://x.example/\u03c9") << QByteArray("http://x.example/\xcf\x89");
        // The accented letter has the code E9 in PDFDocEncoding, so the name takes one byte per
        // letter and no byte order mark.
        QTest::newRow("file in PDFDocEncoding")
            << 3 << QStringLiteral("caf\u00e9.pdf") << QByteArray("caf\xe9.pdf");
        // UTF-16 with the high byte first, after the mark FE FF: 2 + 5 * 2 = 12 bytes. The length
        // is given because the bytes contain zeros, and the literal is split because the hex
        // escape would otherwise swallow the letters d and f.
        QTest::newRow("file beyond PDFDocEncoding") << 3 << QStringLiteral("\u4e2d.pdf")
                                                    << QByteArray("\xfe\xff\x4e\x2d\x00.\x00p\x00"
                                                                  "d\x00"
                                                                  "f",
                                                                  12);
    }

    void textsAreWrittenInTheirEncodings()
    {
        QFETCH(int, action);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        LinkInfo link = plainLink(3);
        link.action = action;
        (action == 2 ? link.uri : link.file) = text;
        LinkTest::Parsed parsed(QpdfTools::addLink(m_fixture, {}, link, nullptr));
        QPDFObjectHandle value = parsed.annot(3, 0).getKey("/A").getKey(action == 2 ? "/URI" : "/F");
        // Compares the raw bytes of the string; decoded text would look alike in either encoding
        // and hide a wrong choice.
        QCOMPARE(QByteArray::fromStdString(value.getStringValue()), bytes);
    }

    void addAppendsToThePageAnnotations_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("count"); // annotations on the page afterwards; -1: nothing written
        QTest::newRow("page without annotations") << 1 << 1;
        QTest::newRow("annotations that are no array") << 2 << 1;
        // Page 0 starts with four annotations, so the new link is the fifth, at position 4.
        QTest::newRow("after the existing ones") << 0 << 5;
        QTest::newRow("page past the end") << 4 << -1;
        QTest::newRow("negative page") << -1 << -1;
    }

    void addAppendsToThePageAnnotations()
    {
        QFETCH(int, page);
        QFETCH(int, count);
        QString error;
        const QByteArray out = QpdfTools::addLink(m_fixture, {}, plainLink(page), &error);
        // Holds for the rows with a page outside the document too: that is no failure, so the
        // result is empty and the error stays empty as well.
        QVERIFY(error.isEmpty());
        if (count < 0) {
            QVERIFY(out.isEmpty());
            return;
        }
        LinkTest::Parsed parsed(out);
        QCOMPARE(parsed.annots(page).getArrayNItems(), count);
        QCOMPARE(parsed.key(page, count - 1, "/Rect"), QStringLiteral("[ 72 72 272 172 ]"));
        // The new link must be an object of its own that the array refers to, not a dictionary
        // written inside the array.
        QVERIFY(parsed.annot(page, count - 1).isIndirect());
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    void updateRewritesTheLinkInPlace()
    {
        LinkInfo link = plainLink(0);
        // Position 0 is the link with the extra keys, so the update has something to preserve that
        // LinkInfo does not carry.
        link.annotIndex = 0;
        link.action = 1;
        link.targetPage = 2;
        QString error;
        const QByteArray kept = QpdfTools::updateLink(m_fixture, {}, link, &error);
        QVERIFY2(!kept.isEmpty(), qPrintable(error));
        LinkTest::Parsed before(m_fixture);
        LinkTest::Parsed after(kept);
        // Still four annotations: the link was replaced at its position, not appended as a fifth.
        QCOMPARE(after.annots(0).getArrayNItems(), 4);
        for (const char* key : {"/NM", "/Contents", "/QuadPoints", "/P"}) {
            QCOMPARE(after.key(0, 0, key), before.key(0, 0, key));
        }
        QCOMPARE(after.key(0, 0, "/A"), QStringLiteral("<< /D [ page2 /Fit ] /S /GoTo >>"));
        QCOMPARE(after.key(0, 0, "/Rect"), QStringLiteral("[ 72 72 272 172 ]"));

        // A link that had /Dest keeps its target only in /A, and gets no /P.
        link.annotIndex = 2;
        // targetPage still holds 2 from above, but without an action it must not bring back an /A.
        link.action = 0;
        LinkTest::Parsed cleared(QpdfTools::updateLink(m_fixture, {}, link, &error));
        QCOMPARE(cleared.key(0, 2, "/Dest"), QString());
        QCOMPARE(cleared.key(0, 2, "/A"), QString());
        QCOMPARE(cleared.key(0, 2, "/P"), QString());
    }

    // A link with a visible border is drawn from its own appearance, made
    // anew whenever its rectangle or look changes, as an update appended to
    // the document; an invisible one has none.
    void visibleBordersGetTheirAppearance_data()
    {
        // A small command: the first word picks the function to call, and a last word "dashed" or
        // "invisible" sets the look of the link.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("drawn"); // the form's content; empty: no appearance
        QTest::addColumn<QString>("box");
        // A stroke is centred on its path, so the rectangle is drawn half a width inside the box:
        // width 2 on 200 by 100 gives 1, 1, 198, 98. The box starts at 0 0 because the form has
        // its own coordinates, whatever the place on the page.
        QTest::newRow("added") << "add"
                               << "q 1.00 0.00 0.00 RG 2.00 w 1.00 1.00 198.00 98.00 re S Q"
                               << "[ 0 0 200 100 ]";
        QTest::newRow("added dashed") << "add dashed"
                                      << "q 1.00 0.00 0.00 RG 2.00 w [3] 0 d 1.00 1.00 198.00 98.00 re S Q"
                                      << "[ 0 0 200 100 ]";
        QTest::newRow("added invisible") << "add invisible" << QString() << QString();
        QTest::newRow("changed") << "update"
                                 << "q 1.00 0.00 0.00 RG 2.00 w 1.00 1.00 198.00 98.00 re S Q"
                                 << "[ 0 0 200 100 ]";
        QTest::newRow("made invisible") << "update invisible" << QString() << QString();
        // The move passes just a rectangle, so colour and width come from the link in the
        // document: red from its /C, and width 1, which insets the 50 by 30 box by 0.5.
        QTest::newRow("moved") << "move"
                               << "q 1.00 0.00 0.00 RG 1.00 w 0.50 0.50 49.00 29.00 re S Q"
                               << "[ 0 0 50 30 ]";
    }

    void visibleBordersGetTheirAppearance()
    {
        QFETCH(QString, edit);
        QFETCH(QString, drawn);
        QFETCH(QString, box);
        LinkInfo link = plainLink(0);
        link.color = QColor(255, 0, 0);
        link.borderWidth = 2;
        link.dashed = edit.endsWith(QLatin1String("dashed"));
        link.border = !edit.endsWith(QLatin1String("invisible"));
        link.annotIndex = 0;
        QString error;
        QByteArray out;
        int index = 0;
        if (edit.startsWith(QLatin1String("add"))) {
            out = QpdfTools::addLink(m_fixture, {}, link, &error);
            // The fixture has four annotations on page 0, so an added link lands at position 4;
            // the other edits work on position 0.
            index = 4;
        } else if (edit.startsWith(QLatin1String("update"))) {
            out = QpdfTools::updateLink(m_fixture, {}, link, &error);
        } else {
            out = QpdfTools::setLinkRect(m_fixture, {}, 0, 0, QRectF(10, 20, 50, 30), &error);
        }
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        // The old bytes must stand unchanged at the front, with the edit appended after them.
        QVERIFY(out.startsWith(m_fixture));
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
        LinkTest::Parsed parsed(out);
        QPDFObjectHandle appearance = parsed.annot(0, index).getKey("/AP");
        if (drawn.isEmpty()) {
            // A missing key reads as null. For "update invisible" this means that the appearance
            // the fixture gave this link has been taken away.
            QVERIFY(appearance.isNull());
            return;
        }
        QPDFObjectHandle form = appearance.getKey("/N");
        QVERIFY(form.isStream());
        QCOMPARE(QString::fromStdString(form.getDict().getKey("/Subtype").unparse()), QStringLiteral("/Form"));
        QCOMPARE(parsed.text(form.getDict().getKey("/BBox")), box);
        // The data comes back decoded, so the comparison works whether or not the stream was
        // stored compressed.
        const std::shared_ptr<Buffer> content = form.getStreamData();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(content->getBuffer()), qsizetype(content->getSize()))
                     .trimmed(),
                 drawn.toLatin1());
    }

    void moveReplacesOnlyTheRectangle()
    {
        QString error;
        // The negative width makes the rectangle run left from 300 to 200. It has to be written
        // with the lower corner first, and the top 400 + 50.126 as 450.13.
        const QByteArray out =
            QpdfTools::setLinkRect(m_fixture, {}, 0, 0, QRectF(300, 400, -100, 50.126), &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        LinkTest::Parsed before(m_fixture);
        LinkTest::Parsed after(out);
        QCOMPARE(after.key(0, 0, "/Rect"), QStringLiteral("[ 200 400 300 450.13 ]"));
        // The old quadrilaterals describe the place the link has left, so a move drops them.
        QCOMPARE(after.key(0, 0, "/QuadPoints"), QString());
        // A key missing from both documents reads as empty text twice and compares equal, so the
        // loop also notices a key that the move adds.
        for (const char* key : {"/A", "/C", "/H", "/NM", "/Border", "/BS"}) {
            QCOMPARE(after.key(0, 0, key), before.key(0, 0, key));
        }
    }

    void linksWrittenInsideTheArrayAreChanged()
    {
        // The annotation is a dictionary inside the array and has no object number of its own, so
        // an edit has to reach the object that holds the array. Update, move and delete each start
        // again from this document.
        const QByteArray direct =
            LinkTest::edited(m_fixture, [](QPDF&, std::vector<QPDFObjectHandle>& pages) {
                pages.at(3).replaceKey(
                    "/Annots", QPDFObjectHandle::parse("[<< /Type /Annot /Subtype /Link "
                                                       "/Rect [1 1 9 9] /QuadPoints [1 9 9 9 1 1 9 1] >>]"));
            });
        LinkInfo link = plainLink(3);
        link.annotIndex = 0;
        link.action = 2;
        link.uri = QStringLiteral("http://c.example/");
        LinkTest::Parsed changed(QpdfTools::updateLink(direct, {}, link, nullptr));
        QCOMPARE(changed.key(3, 0, "/A"), QStringLiteral("<< /S /URI /URI (http://c.example/) >>"));
        LinkTest::Parsed moved(QpdfTools::setLinkRect(direct, {}, 3, 0, QRectF(2, 2, 4, 4), nullptr));
        // Position and size 2, 2, 4, 4 become the corners 2, 2 and 6, 6.
        QCOMPARE(moved.key(3, 0, "/Rect"), QStringLiteral("[ 2 2 6 6 ]"));
        QCOMPARE(moved.key(3, 0, "/QuadPoints"), QString());
        LinkTest::Parsed deleted(QpdfTools::deleteLinks(direct, {}, {{3, 0}}, nullptr));
        QCOMPARE(deleted.annots(3).getArrayNItems(), 0);
    }

    void changesFindNothingOutsideLinks_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("index");
        // Position 1 on page 0 exists but is a form field, so the subtype has to be checked and
        // not just the range.
        QTest::newRow("a widget") << 0 << 1;
        QTest::newRow("negative position") << 0 << -1;
        QTest::newRow("past the last annotation") << 0 << 4;
        QTest::newRow("page without annotations") << 1 << 0;
        QTest::newRow("annotations that are no array") << 2 << 0;
        QTest::newRow("page past the end") << 4 << 0;
    }

    void changesFindNothingOutsideLinks()
    {
        QFETCH(int, page);
        QFETCH(int, index);
        LinkInfo link = plainLink(page);
        link.annotIndex = index;
        QString error;
        QVERIFY(QpdfTools::updateLink(m_fixture, {}, link, &error).isEmpty());
        QVERIFY(QpdfTools::setLinkRect(m_fixture, {}, page, index, link.rect, &error).isEmpty());
        QVERIFY(QpdfTools::deleteLinks(m_fixture, {}, {{page, index}}, &error).isEmpty());
        // Nothing found is not an error: the three results are empty and there is no message for
        // the user.
        QVERIFY(error.isEmpty());
    }

    void deleteRemovesEachLinkOnce_data()
    {
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<QStringList>("left"); // /Subtype of what stays on page 0, in order
        // Positions refer to the array as it was before the call. Were the second {0, 2} applied
        // after a removal, or 3 looked up after 2 had gone, the wrong annotation would be hit or
        // missed.
        QTest::newRow("repeated position, later one first")
            << Positions{{0, 2}, {0, 3}, {0, 2}} << QStringList{"/Link", "/Widget"};
        // Just {0, 3} and {0, 0} name links. The widget, the pages without annotations and the
        // pages outside the document are passed over without stopping the rest.
        QTest::newRow("links among other positions and pages")
            << Positions{{0, 3}, {3, 0}, {9, 1}, {1, 0}, {0, 1}, {0, 0}, {-1, 0}}
            << QStringList{"/Widget", "/Link"};
    }

    void deleteRemovesEachLinkOnce()
    {
        QFETCH(Positions, positions);
        QFETCH(QStringList, left);
        QString error;
        const QByteArray out = QpdfTools::deleteLinks(m_fixture, {}, positions, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        LinkTest::Parsed parsed(out);
        QStringList subtypes;
        for (int i = 0; i < parsed.annots(0).getArrayNItems(); ++i) {
            subtypes.append(parsed.key(0, i, "/Subtype"));
        }
        QCOMPARE(subtypes, left);
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    void qpdfFailuresAreLoggedWithTheRoutine_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::newRow("adding") << "addLink";
        QTest::newRow("changing") << "updateLink";
        QTest::newRow("moving") << "setLinkRect";
        QTest::newRow("deleting") << "deleteLinks";
        QTest::newRow("bookmarks") << "setOutline";
    }

    void qpdfFailuresAreLoggedWithTheRoutine()
    {
        QFETCH(QString, routine);
        // A PDF header with no objects behind it, so qpdf cannot open it and the failure path of
        // each routine is reached.
        const QByteArray broken = "%PDF-1.7\nnothing here\n";
        QString error;
        QByteArray out;
        if (routine == QLatin1String("addLink")) {
            out = QpdfTools::addLink(broken, {}, plainLink(0), &error);
        } else if (routine == QLatin1String("updateLink")) {
            out = QpdfTools::updateLink(broken, {}, plainLink(0), &error);
        } else if (routine == QLatin1String("setLinkRect")) {
            out = QpdfTools::setLinkRect(broken, {}, 0, 0, QRectF(1, 1, 1, 1), &error);
        } else if (routine == QLatin1String("deleteLinks")) {
            out = QpdfTools::deleteLinks(broken, {}, {{0, 0}}, &error);
        } else {
            // The remaining row is setOutline, which must report failures in the same way as the
            // link functions.
            out = QpdfTools::setOutline(broken, {}, {}, &error);
        }
        QVERIFY(out.isEmpty());
        // The user's sentence; the library's words only in the log.
        QVERIFY2(error.endsWith(QStringLiteral(", so nothing was changed.")), qPrintable(error));
        const QString logged = LinkTest::lastLogText(QStringLiteral("qpdf.log"));
        // The log entry starts with the name of the routine that failed, and the sentence shown to
        // the user must not be repeated in it.
        QVERIFY2(logged.startsWith(routine + QStringLiteral(" failed: ")) && !logged.contains(error),
                 qPrintable(logged));
    }

    void readLinkLeavesTheRecordAloneWhenNothingReads()
    {
        LinkInfo out;
        // Green differs from the red of the fixture's link, so a failed read that touched the
        // record would show.
        out.color = Qt::green;
        QVERIFY(!QpdfTools::readLink("not a document", {}, 0, 0, out));
        // Position 1 is the widget, and the next call asks for a page that does not exist: both
        // must return false and leave the record as it was.
        QVERIFY(!QpdfTools::readLink(m_fixture, {}, 0, 1, out));
        QVERIFY(!QpdfTools::readLink(m_fixture, {}, 7, 0, out));
        QCOMPARE(out.color, QColor(Qt::green));
        QCOMPARE(out.action, 0);
        QVERIFY(QpdfTools::readLink(m_fixture, {}, 0, 0, out));
        QCOMPARE(out.color, QColor(Qt::red));
        // The letter comes from the /H /O entry of the fixture's first link.
        QCOMPARE(out.highlight, QLatin1Char('O'));
    }
};

QUORVALE_TEST(QpdfToolsLinksTest)
#include "QpdfToolsLinksTest.moc"

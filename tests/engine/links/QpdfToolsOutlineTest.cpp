/*
 * Writes bookmark trees into generated PDFs and reads them back through qpdf, comparing links,
 * counts, titles and targets with what was asked for. An item whose path names a bookmark of the
 * old outline takes over that bookmark's entries; an item without such a path is written as new.
 * The edit either gets the outline read earlier or maps the old one itself, and it either appends
 * just the changed bookmarks or writes the tree whole, so several tests run both ways and check
 * which route was taken. The helpers at the top build documents with matching item lists and
 * follow /First and /Next through the result.
 */
#include "LinkTestTools.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "links/QpdfToolsLinks.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <set>
#include <utility>

namespace {

// Four pages and the outline
//   One (page 0; turned below into a web action with colour, style, a
//        structure element and a private key)
//   Two (page 1) with Two.A (page 2) and Two.B (page 3)
//   Three (page 3, through a go-to action)
QByteArray outlineFixture(const QString& pageMode = {})
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}};
    // After title and page, the third value asks for a go-to action in place of /Dest, and the
    // fourth makes the bookmark open.
    document.outline = {
        {QStringLiteral("One"), 0},
        {QStringLiteral("Two"), 1, false, true, {{QStringLiteral("Two.A"), 2}, {QStringLiteral("Two.B"), 3}}},
        {QStringLiteral("Three"), 3, true},
    };
    if (!pageMode.isEmpty()) {
        document.extraCatalog = QStringLiteral("<< /PageMode %1 >>").arg(pageMode);
    }
    return LinkTest::edited(TestPdf::build(document), [](QPDF& qpdf, std::vector<QPDFObjectHandle>&) {
        QPDFObjectHandle one = qpdf.getRoot().getKey("/Outlines").getKey("/First");
        // The destination goes before the action comes in, so that the bookmark has a single
        // target.
        one.removeKey("/Dest");
        one.replaceKey("/A", QPDFObjectHandle::parse("<< /S /URI /URI (http://b.example/) >>"));
        one.replaceKey("/C", QPDFObjectHandle::parse("[1 0 0]"));
        one.replaceKey("/F", QPDFObjectHandle::newInteger(2));
        // Stored as an object of its own, so that a test can tell a kept reference from a copied
        // dictionary.
        one.replaceKey("/SE", qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /S /P >>")));
        one.replaceKey("/Private", QPDFObjectHandle::newInteger(7));
    });
}

// An item for the bookmark found at path in the old outline. The path says where it came from; its
// place in the new tree is where the caller puts it in the list. retarget is left alone, so the
// old target stays.
OutlineItem kept(const QString& title, const QList<int>& path, const QList<OutlineItem>& children = {})
{
    OutlineItem item;
    item.title = title;
    item.path = path;
    item.children = children;
    return item;
}

// An item without a path, so it takes nothing from the old outline. The default top of -1 asks for
// the whole page (/Fit), while 0 or more is a height on the page.
OutlineItem fresh(const QString& title, int page, double top = -1)
{
    OutlineItem item;
    item.title = title;
    item.page = page;
    item.top = top;
    return item;
}

// The item at path in the outline (following /First and /Next); null when
// there is none.
QPDFObjectHandle outlineItem(LinkTest::Parsed& parsed, const QList<int>& path)
{
    QPDFObjectHandle node = parsed.outlines();
    // A step down takes /First, then index times /Next: {1, 0} goes to the first top bookmark, on
    // to the second, and then to that one's first child.
    for (int index : path) {
        node = node.getKey("/First");
        for (int i = 0; i < index && !node.isNull(); ++i) {
            node = node.getKey("/Next");
        }
    }
    return node;
}

// An absent entry comes back as an empty string, which is why the tests compare with QString() to
// say that a key must not be there.
QString entry(LinkTest::Parsed& parsed, const QList<int>& path, const char* key)
{
    return parsed.text(outlineItem(parsed, path).getKey(key));
}

// The number of bookmarks below node that show, read from the file alone:
// each child, and what an open child (a positive /Count) shows in turn.
// Checks on the way that every /Count agrees with it, and its sign with the
// open state that opened gives the path (absent for a leaf).
int shownBelow(QPDFObjectHandle node, const QList<int>& path, const QHash<QList<int>, bool>& opened)
{
    // For A (open) holding B (closed, two children) and E, next to F (closed, one child): below A
    // show 2, so A adds 1 + 2 and F adds 1, which makes 4 at the root. The walk has no guard
    // against loops and needs a chain that ends.
    int shown = 0;
    int index = 0;
    for (QPDFObjectHandle child = node.getKey("/First"); child.isDictionary(); child = child.getKey("/Next")) {
        QList<int> at = path;
        at.append(index++);
        const int below = shownBelow(child, at, opened);
        QPDFObjectHandle count = child.getKey("/Count");
        // A child that returned -1 passes the failure on, because the absolute value of a /Count
        // cannot equal -1. A path missing from opened reads as false, so a bookmark with children
        // that is not listed there is expected to be closed.
        if (below == 0) {
            if (count.isInteger() && count.getIntValue() != 0) {
                return -1;
            }
        } else if (!count.isInteger() || std::abs(count.getIntValue()) != below ||
                   (count.getIntValue() > 0) != opened.value(at)) {
            return -1;
        }
        // A closed child counts as one line, however much lies below it.
        shown += 1 + (count.isInteger() && count.getIntValue() > 0 ? below : 0);
    }
    return shown;
}

// An outline levels deep, each level holding one bookmark, after width
// bookmarks at the top level.
QByteArray deepOutline(int levels, int width)
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    for (int i = 0; i < width; ++i) {
        document.outline.append(TestPdf::Bookmark{QStringLiteral("Top %1").arg(i), 0});
    }
    // Built from the innermost bookmark outwards, since a bookmark takes its children when it is
    // made: for three levels, Level 3 is wrapped in Level 2 and that in Level 1.
    TestPdf::Bookmark chain{QStringLiteral("Level %1").arg(levels), 0};
    for (int level = levels - 1; level >= 1; --level) {
        chain = TestPdf::Bookmark{QStringLiteral("Level %1").arg(level), 0, false, true, {chain}};
    }
    // With levels at 0 the chain made above is left out, and the outline holds just the width
    // bookmarks.
    if (levels > 0) {
        document.outline.append(chain);
    }
    document.compressStreams = false;
    return TestPdf::build(document);
}

// chapters closed bookmarks of three sections each, on one page; with the
// items that say so, as the engine reads them.
QByteArray chaptersOutline(int chapters, QList<OutlineItem>* items)
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    document.compressStreams = false;
    for (int i = 0; i < chapters; ++i) {
        TestPdf::Bookmark chapter{QStringLiteral("Chapter %1").arg(i), 0};
        QList<OutlineItem> sections;
        for (int j = 0; j < 3; ++j) {
            chapter.children.append(TestPdf::Bookmark{QStringLiteral("Section %1.%2").arg(i).arg(j), 0});
            // The path has to match the place the section takes in the document, because the edit
            // finds the old bookmark by it.
            sections.append(kept(chapter.children.last().title, {i, j}));
        }
        document.outline.append(chapter);
        // Appends to the caller's list, so the list must be empty at the start for position and
        // path to agree.
        items->append(kept(chapter.title, {i}, sections));
    }
    return TestPdf::build(document);
}

// The paths of a tree in reading order (depth first).
void outlinePaths(const QList<OutlineItem>& items, QList<QList<int>>& paths)
{
    for (const OutlineItem& item : items) {
        paths.append(item.path);
        outlinePaths(item.children, paths);
    }
}

// The titles below node in reading order, as "path=title"; stops after limit
// bookmarks, so that a looping chain ends.
void titlesBelow(QPDFObjectHandle node, const QString& prefix, QStringList& out, int limit)
{
    int index = 0;
    // The limit is checked against the shared output list, so nested calls use up the same
    // allowance; that ends a bookmark which is its own child as well as a chain of siblings that
    // loops.
    for (QPDFObjectHandle child = node.getKey("/First"); child.isDictionary() && out.size() < limit;
         child = child.getKey("/Next")) {
        const QString key = prefix.isEmpty() ? QString::number(index) : prefix + QLatin1Char('.') +
                                                                              QString::number(index);
        ++index;
        out.append(key + QLatin1Char('=') + QpdfTools::textValue(child.getKey("/Title")));
        titlesBelow(child, key, out, limit);
    }
}

// The titles of the outline below outlines, as "path=title" in reading
// order; at most 1,000.
QStringList titlesRead(QPDFObjectHandle outlines)
{
    QStringList out;
    titlesBelow(outlines, QString(), out, 1000);
    return out;
}

// What titlesRead gives for a document holding items.
QStringList titlesAsked(const QList<OutlineItem>& items)
{
    QStringList out;
    for (const OutlineItem& item : items) {
        // Uses the path stored in the item, which equals its place in the new outline as long as
        // nothing was moved, added or removed. Compare it with titlesRead for such edits alone.
        out.append(QpdfTools::outlinePathKey(item.path) + QLatin1Char('=') + item.title);
        out += titlesAsked(item.children);
    }
    return out;
}

// The numbers of the objects that the update appended to pdf holds.
std::set<int> appendedObjects(const QByteArray& out, const QByteArray& pdf)
{
    std::set<int> numbers;
    // Matches an object header such as "12 0 obj" at the start of a line and captures the 12.
    static const QRegularExpression object(QStringLiteral("(?:^|[\\r\\n])(\\d+) \\d+ obj\\b"));
    // Skips the old bytes by length, so out must begin with pdf unchanged. Latin-1 maps a byte to
    // a character, so binary data in the tail does no harm.
    const QString tail = QString::fromLatin1(out.mid(pdf.size()));
    for (const QRegularExpressionMatch& match : object.globalMatch(tail)) {
        numbers.insert(match.captured(1).toInt());
    }
    return numbers;
}

} // namespace

class QpdfToolsOutlineTest : public QObject
{
    Q_OBJECT

private:
    QByteArray m_fixture = outlineFixture();

    // An empty pdf stands for the shared fixture. The earlier outline is not passed, so the edit
    // has to map the old one itself. A failure is logged here, since the callers go straight on to
    // parse the result.
    QByteArray rewrite(const QList<OutlineItem>& items, const QByteArray& pdf = {})
    {
        QString error;
        const QByteArray out = QpdfTools::setOutline(pdf.isEmpty() ? m_fixture : pdf, {}, items, &error);
        if (out.isEmpty()) {
            qWarning() << "rewrite failed:" << error;
        }
        return out;
    }

    // pdf with its outline set to items (given the outline read before, when
    // there is one); what the edit did in *edit. Empty when it failed, with
    // the reason in the log.
    static QByteArray withOutline(const QByteArray& pdf, const QList<OutlineItem>& items,
                                  const QList<OutlineItem>* before, QpdfTools::OutlineEdit* edit)
    {
        QString error;
        // The caller passes before as a null pointer to make the edit map the old outline.
        const QByteArray out = QpdfTools::setOutline(pdf, {}, items, &error, edit, before);
        if (out.isEmpty()) {
            qWarning() << "the outline edit failed:" << error;
        }
        return out;
    }

private slots:
    void pathKeysJoinTheIndexes_data()
    {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("new bookmark") << QList<int>{} << QString();
        QTest::newRow("top level") << QList<int>{4} << "4";
        QTest::newRow("nested") << QList<int>{0, 2, 1} << "0.2.1";
        // The dot keeps paths apart that joined digits would mix up: {12, 345} and {123, 45}.
        QTest::newRow("many digits") << QList<int>{12, 345} << "12.345";
    }

    void pathKeysJoinTheIndexes()
    {
        QFETCH(QList<int>, path);
        QFETCH(QString, key);
        QCOMPARE(QpdfTools::outlinePathKey(path), key);
    }

    void countsFollowWhatIsOpen_data()
    {
        QTest::addColumn<bool>("outerOpen");
        QTest::addColumn<bool>("innerOpen");
        QTest::addColumn<int>("outerCount");
        QTest::addColumn<int>("innerCount");
        QTest::addColumn<int>("rootCount");
        // Outer holds a leaf and inner, and inner holds three leaves. With inner open, 1 + 1 + 3 =
        // 5 lines belong below outer; with inner closed, 2. A closed bookmark stores its number
        // negated and adds just itself to the root, so the root has 1, or 1 + 5 = 6 when both are
        // open.
        QTest::newRow("closed, its open child shows three") << false << true << -5 << 3 << 1;
        QTest::newRow("open, its open child shows three") << true << true << 5 << 3 << 6;
        QTest::newRow("open, its child closed") << true << false << 2 << -3 << 3;
        QTest::newRow("both closed") << false << false << -2 << -3 << 1;
    }

    void countsFollowWhatIsOpen()
    {
        QFETCH(bool, outerOpen);
        QFETCH(bool, innerOpen);
        QFETCH(int, outerCount);
        QFETCH(int, innerCount);
        QFETCH(int, rootCount);
        OutlineItem inner = fresh(QStringLiteral("inner"), 1);
        // The inner bookmark is filled before it is copied into outer below; a later change to
        // inner would not reach the tree.
        inner.children = {fresh(QStringLiteral("a"), 1), fresh(QStringLiteral("b"), 2),
                          fresh(QStringLiteral("c"), 3)};
        inner.open = innerOpen;
        OutlineItem outer = fresh(QStringLiteral("outer"), 0);
        outer.children = {fresh(QStringLiteral("leaf"), 0), inner};
        outer.open = outerOpen;

        LinkTest::Parsed parsed(rewrite({outer}));
        QCOMPARE(entry(parsed, {0}, "/Count"), QString::number(outerCount));
        QCOMPARE(entry(parsed, {0, 1}, "/Count"), QString::number(innerCount));
        QCOMPARE(parsed.text(parsed.outlines().getKey("/Count")), QString::number(rootCount));
        // A leaf has no children to count.
        QCOMPARE(entry(parsed, {0, 0}, "/Count"), QString());
        QCOMPARE(entry(parsed, {0, 0}, "/First"), QString());
    }

    void closedTopLevelItemsCountOnce()
    {
        OutlineItem first = fresh(QStringLiteral("first"), 0);
        first.children = {fresh(QStringLiteral("a"), 1)};
        OutlineItem second = fresh(QStringLiteral("second"), 1);
        second.children = {fresh(QStringLiteral("b"), 2), fresh(QStringLiteral("c"), 3)};
        LinkTest::Parsed parsed(rewrite({first, second}));
        // Both bookmarks are closed by default, so the root counts two lines, not the three
        // children hidden below them.
        QCOMPARE(parsed.text(parsed.outlines().getKey("/Count")), QStringLiteral("2"));
    }

    void itemsAreLinkedBothWays()
    {
        // The same tree as in the fixture, with paths equal to places, so a wrong link cannot be
        // blamed on a move.
        const QByteArray out =
            rewrite({kept(QStringLiteral("One"), {0}),
                     kept(QStringLiteral("Two"), {1},
                          {kept(QStringLiteral("Two.A"), {1, 0}), kept(QStringLiteral("Two.B"), {1, 1})}),
                     kept(QStringLiteral("Three"), {2})});
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
        LinkTest::Parsed parsed(out);
        QPDFObjectHandle root = parsed.outlines();
        QCOMPARE(parsed.text(root.getKey("/Type")), QStringLiteral("/Outlines"));
        // References are compared by object number and generation, which shows that both lead to
        // the very same object and not to an equal copy.
        QCOMPARE(root.getKey("/First").getObjGen(), outlineItem(parsed, {0}).getObjGen());
        QCOMPARE(root.getKey("/Last").getObjGen(), outlineItem(parsed, {2}).getObjGen());
        QPDFObjectHandle two = outlineItem(parsed, {1});
        QCOMPARE(two.getKey("/Prev").getObjGen(), outlineItem(parsed, {0}).getObjGen());
        QCOMPARE(two.getKey("/Next").getObjGen(), outlineItem(parsed, {2}).getObjGen());
        QCOMPARE(two.getKey("/Last").getObjGen(), outlineItem(parsed, {1, 1}).getObjGen());
        QCOMPARE(outlineItem(parsed, {1, 1}).getKey("/Parent").getObjGen(), two.getObjGen());
        QCOMPARE(outlineItem(parsed, {0}).getKey("/Parent").getObjGen(), root.getObjGen());
        // The ends of a chain are marked by a missing key: no /Prev on the first bookmark and no
        // /Next on the last.
        QCOMPARE(entry(parsed, {0}, "/Prev"), QString());
        QCOMPARE(entry(parsed, {2}, "/Next"), QString());
        QCOMPARE(entry(parsed, {1, 0}, "/Title"), QStringLiteral("(Two.A)"));
        // The destination has the form the fixture's builder wrote; a bookmark written anew for a
        // whole page would have /Fit here.
        QCOMPARE(entry(parsed, {1, 1}, "/Dest"), QStringLiteral("[ page3 /XYZ null null null ]"));
    }

    void emptyListRemovesTheOutline_data()
    {
        QTest::addColumn<QString>("pageMode");
        QTest::addColumn<QString>("after");
        QTest::newRow("no page mode") << QString() << QString();
        // A document that opens with its outline panel has nothing to show once the outline is
        // gone, so this mode goes too. Another mode, as in the next row, has to stay.
        QTest::newRow("outline shown at opening") << "/UseOutlines" << QString();
        QTest::newRow("thumbnails shown at opening") << "/UseThumbs"
                                                     << "/UseThumbs";
    }

    void emptyListRemovesTheOutline()
    {
        QFETCH(QString, pageMode);
        QFETCH(QString, after);
        LinkTest::Parsed parsed(rewrite({}, outlineFixture(pageMode)));
        QVERIFY(parsed.outlines().isNull());
        QCOMPARE(parsed.text(parsed.qpdf().getRoot().getKey("/PageMode")), after);
    }

    void renamedItemKeepsItsEntries()
    {
        LinkTest::Parsed before(m_fixture);
        // The list is the complete new outline, so this request also drops Two and Three. The new
        // title has a character outside PDFDocEncoding, so it is read back through textValue.
        LinkTest::Parsed parsed(rewrite({kept(QStringLiteral("Renamed \u4e2d"), {0})}));
        QCOMPARE(QpdfTools::textValue(outlineItem(parsed, {0}).getKey("/Title")),
                 QStringLiteral("Renamed \u4e2d"));
        for (const char* key : {"/A", "/C", "/F"}) {
            QCOMPARE(entry(parsed, {0}, key), entry(before, {0}, key));
        }
        // The writer numbers objects afresh; the structure element is the same one.
        QVERIFY(outlineItem(parsed, {0}).getKey("/SE").isIndirect());
        QCOMPARE(outlineItem(parsed, {0}).getKey("/SE").unparseResolved(), std::string("<< /S /P >>"));
        QCOMPARE(entry(parsed, {0}, "/A"), QStringLiteral("<< /S /URI /URI (http://b.example/) >>"));
        // The old target is a web action; a /Dest next to it would give the bookmark two targets.
        QCOMPARE(entry(parsed, {0}, "/Dest"), QString());
        // The rewrite carries over the entries it knows, and a private key is not among them.
        QCOMPARE(entry(parsed, {0}, "/Private"), QString());
    }

    void movedItemKeepsItsDestination()
    {
        LinkTest::Parsed before(m_fixture);
        // Paths name old places and the list order gives new ones: old {2} moves to {0}, old {1,
        // 1} to {1, 0}, and old {1, 0} goes up a level to {2}. Looking up a path in the tree as it
        // changes would mix these up.
        LinkTest::Parsed parsed(
            rewrite({kept(QStringLiteral("Three"), {2}),
                     kept(QStringLiteral("Two"), {1}, {kept(QStringLiteral("Two.B"), {1, 1})}),
                     kept(QStringLiteral("Two.A"), {1, 0})}));
        QCOMPARE(entry(parsed, {0}, "/A"), entry(before, {2}, "/A"));
        QCOMPARE(entry(parsed, {0}, "/Dest"), QString());
        QCOMPARE(entry(parsed, {1, 0}, "/Dest"), QStringLiteral("[ page3 /XYZ null null null ]"));
        QCOMPARE(entry(parsed, {2}, "/Dest"), QStringLiteral("[ page2 /XYZ null null null ]"));
    }

    void retargetedItemKeepsItsLook()
    {
        OutlineItem item = kept(QStringLiteral("One"), {0});
        // Without this flag page and top would be ignored for a bookmark that has a path, and the
        // web action would stay.
        item.retarget = true;
        item.page = 2;
        item.top = 100;
        LinkTest::Parsed parsed(rewrite({item}));
        QCOMPARE(entry(parsed, {0}, "/Dest"), QStringLiteral("[ page2 /XYZ null 100 null ]"));
        QCOMPARE(entry(parsed, {0}, "/C"), QStringLiteral("[ 1 0 0 ]"));
        QCOMPARE(entry(parsed, {0}, "/F"), QStringLiteral("2"));
        // Action and structure element both describe the old target, so they go when a new one is
        // set, while colour and style stay.
        QCOMPARE(entry(parsed, {0}, "/A"), QString());
        QCOMPARE(entry(parsed, {0}, "/SE"), QString());
    }

    void newItemsGetADestinationFromPageAndTop_data()
    {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("top");
        QTest::addColumn<QString>("dest");
        QTest::newRow("whole page") << QList<int>{} << 1 << -1.0 << "[ page1 /Fit ]";
        QTest::newRow("a height, two decimals")
            << QList<int>{} << 2 << 300.555 << "[ page2 /XYZ null 300.56 null ]";
        // Zero is a valid height. A negative top is what means the whole page, so a test for "not
        // above zero" would break this row.
        QTest::newRow("top of the page") << QList<int>{} << 2 << 0.0 << "[ page2 /XYZ null 0 null ]";
        // The bookmark is still written, with its title but without /Dest, because no page can be
        // referred to.
        QTest::newRow("past the last page") << QList<int>{} << 4 << -1.0 << QString();
        QTest::newRow("no page") << QList<int>{} << -1 << 100.0 << QString();
        // The path leads to nothing in the old outline, so the item is treated as new and takes
        // its target from page and top.
        QTest::newRow("a path the old outline lacks") << QList<int>{7, 1} << 1 << -1.0 << "[ page1 /Fit ]";
    }

    void newItemsGetADestinationFromPageAndTop()
    {
        QFETCH(QList<int>, path);
        QFETCH(int, page);
        QFETCH(double, top);
        QFETCH(QString, dest);
        OutlineItem item = fresh(QStringLiteral("new"), page, top);
        item.path = path;
        LinkTest::Parsed parsed(rewrite({item}));
        QCOMPARE(entry(parsed, {0}, "/Dest"), dest);
        QCOMPARE(entry(parsed, {0}, "/A"), QString());
    }

    // Given the outline read before, or mapping the old one: either way an
    // outline past what the reader takes is refused, not cut.
    void outlineBeyondWhatIsReadStaysWhole_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("readBefore");
        for (bool readBefore : {false, true}) {
            const char* how = readBefore ? ", read before" : ", mapped";
            // 33 levels are still accepted and 34 are refused, which pins the limit from both
            // sides.
            QTest::addRow("as deep as read%s", how) << 33 << 0 << true << readBefore;
            QTest::addRow("a level deeper%s", how) << 34 << 0 << false << readBefore;
            // The document also gets one bookmark from its single level, so maxItems - 1 in width
            // makes exactly maxItems; the next row is one over.
            QTest::addRow("as many as read%s", how) << 1 << OutlineItem::maxItems - 1 << true << readBefore;
            QTest::addRow("one more%s", how) << 1 << OutlineItem::maxItems << false << readBefore;
        }
    }

    void outlineBeyondWhatIsReadStaysWhole()
    {
        QFETCH(int, levels);
        QFETCH(int, width);
        QFETCH(bool, rewritten);
        QFETCH(bool, readBefore);
        // The request for the mapped rows: keep the first bookmark under a new title and drop the
        // others.
        QList<OutlineItem> items = {kept(QStringLiteral("Renamed"), {0})};
        QList<OutlineItem> before;
        if (readBefore) {
            // What the reader takes of deepOutline: at most maxItems, depth
            // first, and maxLevels levels.
            for (int i = 0; i < width && before.size() < OutlineItem::maxItems; ++i) {
                before.append(kept(QStringLiteral("Top %1").arg(i), {i}));
            }
            // Points at the list that receives the next bookmark and moves down into the children
            // of the one just added.
            QList<OutlineItem>* level = &before;
            QList<int> path;
            // before.size() counts the top level alone. That is enough here, since a row is either
            // deep with no width or wide with one level.
            for (int l = 1; l <= std::min(levels, OutlineItem::maxLevels) && before.size() < OutlineItem::maxItems;
                 ++l) {
                // The size before the append is the index the new bookmark will get, so path is
                // complete when it is stored.
                path.append(int(level->size()));
                level->append(kept(QStringLiteral("Level %1").arg(l), path));
                level->last().open = l < levels;
                level = &level->last().children;
            }
            // The lists share their data until one is written to; changing the title next detaches
            // items and leaves before as it was read.
            items = before;
            items[0].title = QStringLiteral("Renamed");
        }
        QString error;
        // Called directly and not through a helper, because a refusal is expected in half of the
        // rows and its error text is part of the check.
        const QByteArray out = QpdfTools::setOutline(deepOutline(levels, width), {}, items, &error, nullptr,
                                                     readBefore ? &before : nullptr);
        QCOMPARE(!out.isEmpty(), rewritten);
        // The two checks belong together: a refused outline must give a reason, and a written one
        // must leave the error empty.
        QCOMPARE(error.isEmpty(), rewritten);
    }

    void cyclicOutlineIsMappedOnce()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}};
        document.outline = {{QStringLiteral("a"), 0}, {QStringLiteral("b"), 1}, {QStringLiteral("c"), 2}};
        // The chain of siblings leads back into itself, so counting three steps along it would end
        // on one of a, b or c again instead of running out.
        document.outlineLoops = true;
        LinkTest::Parsed parsed(rewrite(
            {kept(QStringLiteral("c"), {2}), kept(QStringLiteral("a"), {0}), kept(QStringLiteral("d"), {3})},
            TestPdf::build(document)));
        QCOMPARE(entry(parsed, {0}, "/Dest"), QStringLiteral("[ page2 /XYZ null null null ]"));
        QCOMPARE(entry(parsed, {1}, "/Dest"), QStringLiteral("[ page0 /XYZ null null null ]"));
        // Past the loop there is no old item: written like a new one, without page.
        QCOMPARE(entry(parsed, {2}, "/Dest"), QString());
        // The new chain is linked from the list that was asked for, so the loop of the old one is
        // gone.
        QCOMPARE(entry(parsed, {2}, "/Next"), QString());
    }

    // A bookmark renamed in a long outline: only its own object is appended,
    // under its own number, whether the outline read before is given (and
    // the rest never read) or the old outline is mapped.
    void renameAppendsOnlyThatBookmark_data()
    {
        QTest::addColumn<bool>("readBefore");
        QTest::newRow("outline read before") << true;
        QTest::newRow("outline mapped") << false;
    }

    void renameAppendsOnlyThatBookmark()
    {
        QFETCH(bool, readBefore);
        QList<OutlineItem> before;
        const QByteArray pdf = chaptersOutline(100, &before);
        // A copy, so that before still describes the document as it was when both are handed over
        // and compared.
        QList<OutlineItem> items = before;
        items[50].children[1].title = QStringLiteral("Renamed \u4e2d");

        QpdfTools::OutlineEdit edit;
        const QByteArray out = withOutline(pdf, items, readBefore ? &before : nullptr, &edit);
        QVERIFY(!out.isEmpty());
        QVERIFY(edit.inPlace);
        // Paths are reported for the written bookmarks: neither the parent nor the neighbours had
        // to change.
        QCOMPARE(edit.written, QList<QList<int>>({{50, 1}}));
        QVERIFY(out.startsWith(pdf));
        // 400 bookmarks would take far more than 1000 bytes, so the bound fails as soon as the
        // rest is written along.
        QVERIFY2(out.size() - pdf.size() < 1000, qPrintable(QString::number(out.size() - pdf.size())));
        LinkTest::Parsed was(pdf);
        LinkTest::Parsed parsed(out);
        QCOMPARE(QpdfTools::textValue(outlineItem(parsed, {50, 1}).getKey("/Title")),
                 QStringLiteral("Renamed \u4e2d"));
        // Under the same object number, the references from the parent and from both neighbours
        // stay valid without being touched.
        QCOMPARE(outlineItem(parsed, {50, 1}).getObjGen(), outlineItem(was, {50, 1}).getObjGen());
        QCOMPARE(entry(parsed, {50, 1}, "/Parent"), entry(was, {50, 1}, "/Parent"));
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    // Only a sound chain is written in place: one whose links disagree is
    // written whole, which mends them.
    void unsoundChainIsWrittenWhole_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("sound") << QString() << true;
        QTest::newRow("wrong parent") << QStringLiteral("/Parent") << false;
        QTest::newRow("wrong last") << QStringLiteral("/Last") << false;
        QTest::newRow("wrong previous") << QStringLiteral("/Prev") << false;
    }

    void unsoundChainIsWrittenWhole()
    {
        QFETCH(QString, damage);
        QFETCH(bool, inPlace);
        QList<OutlineItem> items;
        QByteArray pdf = chaptersOutline(3, &items);
        if (!damage.isEmpty()) {
            pdf = LinkTest::edited(pdf, [&](QPDF& qpdf, std::vector<QPDFObjectHandle>&) {
                QPDFObjectHandle outlines = qpdf.getRoot().getKey("/Outlines");
                QPDFObjectHandle second = outlines.getKey("/First").getKey("/Next");
                // /Last belongs to the root of the outline, while /Parent and /Prev are damaged on
                // the second chapter.
                QPDFObjectHandle target = damage == QLatin1String("/Last") ? outlines : second;
                // An existing bookmark in the wrong role: the first chapter as parent, or a
                // section of the second chapter as last or previous. Each link resolves, so only a
                // comparison with the rest of the chain reveals it.
                const QPDFObjectHandle wrong = damage == QLatin1String("/Parent")
                                                   ? outlines.getKey("/First")
                                                   : second.getKey("/First");
                target.replaceKey(damage.toStdString(), wrong);
            });
        }
        // The request is a plain rename, which the sound row shows can be done in place; the
        // damage alone forces the whole rewrite.
        items[1].title = QStringLiteral("Renamed");
        QpdfTools::OutlineEdit edit;
        const QByteArray out = withOutline(pdf, items, nullptr, &edit);
        QVERIFY(!out.isEmpty());
        QCOMPARE(edit.inPlace, inPlace);
        LinkTest::Parsed parsed(out);
        QPDFObjectHandle outlines = parsed.outlines();
        // The three links are checked in every row, whichever of them was damaged, so a repair
        // that breaks another one is noticed.
        QCOMPARE(outlines.getKey("/Last").getObjGen(), outlineItem(parsed, {2}).getObjGen());
        QCOMPARE(outlineItem(parsed, {1}).getKey("/Parent").getObjGen(), outlines.getObjGen());
        QCOMPARE(outlineItem(parsed, {1}).getKey("/Prev").getObjGen(), outlineItem(parsed, {0}).getObjGen());
        QCOMPARE(QpdfTools::textValue(outlineItem(parsed, {1}).getKey("/Title")), QStringLiteral("Renamed"));
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    // Opening or closing bookmarks in place: every /Count along the way
    // (the root's, the item's own, its ancestors') sums what shows below it,
    // its sign the open state asked for, whether the outline read before is
    // given or the old one is mapped.
    void openStateWrittenInPlaceKeepsCounts_data()
    {
        QTest::addColumn<QList<QList<int>>>("toggled");
        QTest::addColumn<bool>("readBefore");
        // The root is expected to count 6 with B opened (A shows 4), 2 with A closed, 2 again with
        // A closed and B opened (A then holds -4), and 5 with F opened.
        const QList<std::pair<const char*, QList<QList<int>>>> cases = {
            {"closed grandparent opened", {{0, 0}}},
            {"open parent closed", {{0}}},
            {"parent and grandparent", {{0}, {0, 0}}},
            {"closed top opened", {{1}}},
        };
        for (const auto& [name, toggled] : cases) {
            QTest::addRow("%s, read before", name) << toggled << true;
            QTest::addRow("%s, mapped", name) << toggled << false;
        }
    }

    void openStateWrittenInPlaceKeepsCounts()
    {
        QFETCH(QList<QList<int>>, toggled);
        QFETCH(bool, readBefore);
        // A (open) > [B (closed) > [C, D], E]; F (closed) > [G].
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        // The fourth value sets the open state in the document, and it has to agree with before
        // and opened below.
        TestPdf::Bookmark b{QStringLiteral("B"), 0, false, false,
                            {{QStringLiteral("C"), 0}, {QStringLiteral("D"), 0}}};
        TestPdf::Bookmark a{QStringLiteral("A"), 0, false, true, {b, {QStringLiteral("E"), 0}}};
        TestPdf::Bookmark f{QStringLiteral("F"), 0, false, false, {{QStringLiteral("G"), 0}}};
        document.outline = {a, f};
        const QByteArray pdf = TestPdf::build(document);
        QList<OutlineItem> before = {
            kept(QStringLiteral("A"), {0},
                 {kept(QStringLiteral("B"), {0, 0},
                       {kept(QStringLiteral("C"), {0, 0, 0}), kept(QStringLiteral("D"), {0, 0, 1})}),
                  kept(QStringLiteral("E"), {0, 1})}),
            kept(QStringLiteral("F"), {1}, {kept(QStringLiteral("G"), {1, 0})}),
        };
        before[0].open = true;
        // Lists the bookmarks that have children, with their state before the change; leaves need
        // no entry, since their state is not looked at.
        QHash<QList<int>, bool> opened = {{{0}, true}, {{0, 0}, false}, {{1}, false}};
        QList<OutlineItem> items = before;
        for (const QList<int>& path : toggled) {
            // Points into items, so the change goes straight to the tree that is handed over.
            OutlineItem* item = OutlineItem::at(items, path);
            QVERIFY(item);
            item->open = !item->open;
            opened[path] = item->open;
        }

        QpdfTools::OutlineEdit edit;
        const QByteArray out = withOutline(pdf, items, readBefore ? &before : nullptr, &edit);
        QVERIFY(!out.isEmpty());
        QVERIFY(edit.inPlace);
        QVERIFY(out.startsWith(pdf));
        LinkTest::Parsed parsed(out);
        const int shown = shownBelow(parsed.outlines(), {}, opened);
        // A wrong count or sign anywhere below the root gives -1 and fails here.
        QVERIFY(shown > 0);
        // shownBelow checks the bookmarks but not the root it starts from, so the root's own
        // /Count is compared separately.
        QCOMPARE(parsed.outlines().getKey("/Count").getIntValue(), shown);
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    // A bulk change of 400 bookmarks (every second one, in reading order,
    // renamed; every second chapter opened) is written in place: only the
    // changed bookmarks, and the root when its /Count changes, under their
    // own numbers; each reads as asked, every /Count agrees.
    void bulkChangeWritesOnlyTheChangedBookmarks_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("readBefore");
        for (bool readBefore : {true, false}) {
            const char* how = readBefore ? "read before" : "mapped";
            QTest::addRow("renamed, %s", how) << true << false << readBefore;
            QTest::addRow("opened, %s", how) << false << true << readBefore;
            QTest::addRow("renamed and opened, %s", how) << true << true << readBefore;
        }
    }

    void bulkChangeWritesOnlyTheChangedBookmarks()
    {
        QFETCH(bool, rename);
        QFETCH(bool, open);
        QFETCH(bool, readBefore);
        // The root's /Count as it should be: only a change of it is written.
        QList<OutlineItem> before;
        const QByteArray pdf = LinkTest::edited(chaptersOutline(100, &before), [](QPDF& qpdf, auto&) {
            // 100 closed chapters show 100 lines, so a rename leaves this value right and the root
            // need not be written.
            qpdf.getRoot().getKey("/Outlines").replaceKey("/Count", QPDFObjectHandle::newInteger(100));
        });
        QList<QList<int>> all;
        outlinePaths(before, all);
        // 100 chapters and their 300 sections.
        QCOMPARE(all.size(), 400);

        QList<OutlineItem> items = before;
        QList<QList<int>> changed;
        QHash<QList<int>, bool> opened;
        for (qsizetype k = 0; k < all.size(); ++k) {
            OutlineItem* item = OutlineItem::at(items, all.at(k));
            // A chapter and its sections take four places in reading order, so the even ones are
            // each chapter (k = 4i) and its middle section (k = 4i + 2): 200 renames.
            const bool renamed = rename && k % 2 == 0;
            // A path of length one is a chapter; the even ones make 50. They are also renamed when
            // both changes are asked for.
            const bool toggled = open && all.at(k).size() == 1 && all.at(k).first() % 2 == 0;
            if (renamed) {
                item->title = QStringLiteral("Renamed %1").arg(k);
            }
            if (toggled) {
                item->open = true;
                opened[all.at(k)] = true;
            }
            // One entry per bookmark even when both changes meet on it, because it is to be
            // written once.
            if (renamed || toggled) {
                changed.append(all.at(k));
            }
        }

        QpdfTools::OutlineEdit edit;
        const QByteArray out = withOutline(pdf, items, readBefore ? &before : nullptr, &edit);
        QVERIFY(!out.isEmpty());
        QVERIFY(edit.inPlace);
        // An ordered comparison: changed was filled in reading order, and the edit has to report
        // its paths in that order too.
        QCOMPARE(edit.written, changed);
        QVERIFY(out.startsWith(pdf));

        LinkTest::Parsed was(pdf);
        std::set<int> expected;
        // The numbers come from the document before the edit, so the check below also proves that
        // no bookmark received a new object number.
        for (const QList<int>& path : std::as_const(changed)) {
            expected.insert(outlineItem(was, path).getObjectID());
        }
        // Opening 50 chapters of three sections raises the root's count from 100 to 250, so the
        // root is written as well.
        if (open) {
            expected.insert(was.outlines().getObjectID());
        }
        QCOMPARE(appendedObjects(out, pdf), expected);

        LinkTest::Parsed parsed(out);
        QCOMPARE(titlesRead(parsed.outlines()), titlesAsked(items));
        QCOMPARE(parsed.outlines().getKey("/Count").getIntValue(), shownBelow(parsed.outlines(), {}, opened));
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    // A bulk change on an outline whose chain doesn't reach every bookmark
    // asked for (cut short, looping back to an earlier one, or leading from a
    // bookmark down to itself) is not
    // written in place: the whole rewrite gives the outline asked for, with
    // a sound chain.
    void bulkChangeOnABrokenChainIsWrittenWhole_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("readBefore");
        for (bool readBefore : {true, false}) {
            const char* how = readBefore ? "read before" : "mapped";
            QTest::addRow("cut, %s", how) << QStringLiteral("cut") << readBefore;
            QTest::addRow("looping, %s", how) << QStringLiteral("loop") << readBefore;
            QTest::addRow("first child is its parent, %s", how) << QStringLiteral("ancestor") << readBefore;
        }
    }

    void bulkChangeOnABrokenChainIsWrittenWhole()
    {
        QFETCH(QString, damage);
        QFETCH(bool, readBefore);
        QList<OutlineItem> before;
        const QByteArray pdf = LinkTest::edited(chaptersOutline(100, &before), [&](QPDF& qpdf, auto&) {
            QPDFObjectHandle chapter = qpdf.getRoot().getKey("/Outlines").getKey("/First");
            QPDFObjectHandle tenth;
            for (int i = 0; i < 60; ++i) {
                if (i == 10) {
                    // Taken before the step to the next chapter, so this is the chapter with index
                    // 10; after the loop, chapter is the one with index 60.
                    tenth = chapter;
                }
                chapter = chapter.getKey("/Next");
            }
            if (damage == QLatin1String("cut")) {
                // The chapters from 61 to 99 can no longer be reached from the root.
                chapter.removeKey("/Next");
            } else if (damage == QLatin1String("ancestor")) {
                // Following /First from here leads back to the same chapter, without end.
                chapter.replaceKey("/First", chapter);
            } else {
                // Chapter 60 leads back to chapter 10, so a walk repeats this stretch and does not
                // arrive at 61.
                chapter.replaceKey("/Next", tenth);
            }
        });
        QList<OutlineItem> items = before;
        // Even chapters on both sides of the damage are changed, chapter 60 among them, so some
        // changes lie where the chain still leads and others beyond it.
        for (qsizetype i = 0; i < items.size(); i += 2) {
            items[i].title = QStringLiteral("Renamed %1").arg(i);
            items[i].open = true;
            items[i].children[1].title = QStringLiteral("Renamed %1.1").arg(i);
        }

        QpdfTools::OutlineEdit edit;
        const QByteArray out = withOutline(pdf, items, readBefore ? &before : nullptr, &edit);
        QVERIFY(!out.isEmpty());
        QVERIFY(!edit.inPlace);
        LinkTest::Parsed parsed(out);
        // The bookmarks that the old chain no longer reached are there again, because the titles
        // and the structure come from the list.
        QCOMPARE(titlesRead(parsed.outlines()), titlesAsked(items));
        QCOMPARE(parsed.outlines().getKey("/Last").getObjGen(), outlineItem(parsed, {99}).getObjGen());
        QCOMPARE(LinkTest::qpdfCheck(out), 0);
    }

    void titleTooLongToReadIsKept()
    {
        // One character over the limit, the shortest title that counts as too long.
        const QString longTitle(OutlineItem::maxTitleLength + 1, QLatin1Char('x'));
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        document.outline = {{longTitle, 0}, {QStringLiteral("short"), 0}};
        LinkTest::Parsed parsed(
            rewrite({kept(QString(), {0}), kept(QString(), {1})}, TestPdf::build(document)));
        // Both items ask for an empty title. For the long one this means that the title could not
        // be read, so the old one stays; the short one was readable, so its empty title is meant
        // and is written as such.
        QCOMPARE(QpdfTools::textValue(outlineItem(parsed, {0}).getKey("/Title")), longTitle);
        QCOMPARE(entry(parsed, {1}, "/Title"), QStringLiteral("()"));
    }
};

QUORVALE_TEST(QpdfToolsOutlineTest)
#include "QpdfToolsOutlineTest.moc"

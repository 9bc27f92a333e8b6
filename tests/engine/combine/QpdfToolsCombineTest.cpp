/*
 * Builds small PDFs in memory, joins them with QpdfTools::combinePdfs and reads the resulting
 * bytes back with qpdf to check what became of the forms, bookmarks, links and names. Fixtures go
 * in as bytes through combineRun, which opens them for the length of the call, and the result
 * comes out as bytes that a test must open again in a TestQpdf of its own. The helpers flatten the
 * combined form and outline into string lists, so an expected structure can be written as plain
 * lines in a table row. Expected page numbers count from 1 across all the joined files.
 */
#include "TestRegistry.h"

#include "LinkFixtures.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "combine/QpdfToolsCombine.h"
#include "qpdf/QpdfTools.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <memory>
#include <vector>

namespace {

using Bookmarks = QList<TestPdf::Bookmark>;

// One page with a text field of each name, its widget listed in the form.
TestPdf::Document combineFields(const QStringList& names)
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    // Fields go down the page 30 points apart and are 20 high, so they don't overlap: the first
    // starts at y 700, the second at 670. The name is put between the parentheses of a PDF string
    // unescaped, so a name with a backslash or an unpaired parenthesis would need escaping first.
    for (qsizetype i = 0; i < names.size(); ++i) {
        page.annots.append({"Widget", QRectF(50, 700 - 30 * i, 100, 20), 4,
                            QStringLiteral("/FT /Tx /T (%1)").arg(names.at(i))});
    }
    document.pages = {page};
    return document;
}

// The sources read back by qpdf, kept alive with their bytes.
class CombineSources
{
public:
    explicit CombineSources(const QList<QByteArray>& files)
    {
        for (const QByteArray& file : files) {
            m_read.push_back(std::make_unique<TestQpdf>(file));
        }
    }
    // The pointers are borrowed: they hold only as long as this object does, and they keep the
    // order of the files, which decides the numbers used in renaming.
    std::vector<QPDF*> pointers() const
    {
        std::vector<QPDF*> all;
        for (const auto& read : m_read) {
            all.push_back(&read->qpdf());
        }
        return all;
    }

private:
    // Held by pointer so that a source stays at its address when the vector grows.
    std::vector<std::unique_ptr<TestQpdf>> m_read;
};

// Titles are matched to files by position. The sources are gone when this returns, so the result
// has to be complete in its bytes. A caller that needs no counts leaves the report null.
QByteArray combineRun(const QList<QByteArray>& files, const QStringList& titles,
                      QpdfTools::CombineReport* report = nullptr)
{
    const CombineSources sources(files);
    return QpdfTools::combinePdfs(sources.pointers(), titles, report);
}

// The names at the top of the combined form, in its order.
QStringList combineTopNames(QPDF& pdf)
{
    QStringList names;
    for (QPDFObjectHandle field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        names.append(QpdfTools::textValue(field.getKey("/T")));
    }
    return names;
}

// The top-level field of that name.
QPDFObjectHandle combineField(QPDF& pdf, const QString& name)
{
    // The first match wins where a name is repeated. A name that isn't there gives a null object,
    // not an error.
    for (QPDFObjectHandle field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        if (QpdfTools::textValue(field.getKey("/T")) == name) {
            return field;
        }
    }
    return QPDFObjectHandle::newNull();
}

// The placeholder keeps a missing entry apart from an empty string, which would come back as empty
// text.
QString combineString(QPDFObjectHandle value)
{
    return value.isString() ? QString::fromStdString(value.getStringValue()) : QStringLiteral("(none)");
}

// The outline as lines: the title, "p" and the 1-based page (or "→" and a web
// address), and the /Count where there is one; each level indented further.
void combineOutlineLines(QPDF& pdf, std::vector<QPDFOutlineObjectHelper> level, const QString& indent,
                         const std::map<QPDFObjGen, int>& pages, QStringList* lines)
{
    // Depth first: an item's line is followed by the lines of its children before its next
    // sibling, so the list reads as the outline would look fully opened.
    for (QPDFOutlineObjectHelper& item : level) {
        QPDFObjectHandle dict = item.getObjectHandle();
        QString line = indent + QpdfTools::textValue(dict.getKey("/Title"));
        QPDFObjectHandle dest = dict.getKey("/Dest");
        // Only an explicit destination, an array whose first item refers to a page object, gets a
        // page number. A destination left as a name shows none, so a row that expects "p5" also
        // proves that the name or action was resolved to an array.
        if (dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect()) {
            const auto found = pages.find(dest.getArrayItem(0).getObjGen());
            // "p?" marks a destination whose page is not in the combined document's page tree,
            // such as a page copied a second time just for the bookmark.
            line += found == pages.end() ? QStringLiteral(" p?") : QStringLiteral(" p%1").arg(found->second);
        }
        if (dict.getKey("/A").isDictionary()) {
            line += QStringLiteral(" \u2192 ") + combineString(dict.getKey("/A").getKey("/URI"));
        }
        // A negative count is kept as it is, because in a PDF outline the sign tells a closed item
        // from an open one.
        if (dict.getKey("/Count").isInteger()) {
            line += QStringLiteral(" (%1)").arg(dict.getKey("/Count").getIntValue());
        }
        lines->append(line);
        combineOutlineLines(pdf, item.getKids(), indent + "  ", pages, lines);
    }
}

QStringList combineOutline(QPDF& pdf)
{
    // Pages are looked up by object and generation number, since a destination refers to the page
    // object and not to its position.
    std::map<QPDFObjGen, int> pages;
    int number = 0;
    for (const QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        pages.emplace(page.getObjectHandle().getObjGen(), ++number);
    }
    QStringList lines;
    QPDFOutlineDocumentHelper outline(pdf);
    combineOutlineLines(pdf, outline.getTopLevelOutlines(), QString(), pages, &lines);
    return lines;
}

} // namespace

// Joining documents with qpdf: one form of every document's fields, names
// that clash renamed, resources and appearances kept with their fields, and
// every document's bookmarks under one of its own.
class QpdfToolsCombineTest : public QObject
{
    Q_OBJECT

private slots:
    void namesThatClashAreRenamedWithTheFilesNumber_data()
    {
        QTest::addColumn<QList<QStringList>>("files");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("renamed");
        QTest::newRow("no clash") << QList<QStringList>{{"a"}, {"b"}} << QStringList{"a", "b"} << QStringList{};
        // The second file's "a" meets the first file's, so it takes "_2" for file 2, while its "b"
        // is free and stays. The report has one line for the one change.
        QTest::newRow("a clash takes the file's number")
            << QList<QStringList>{{"a"}, {"a", "b"}} << QStringList{"a", "a_2", "b"} << QStringList{"a → a_2"};
        // The suffix is the file's position and not a count of clashes: this is the first clash,
        // yet it gives "a_3".
        QTest::newRow("the third file's number")
            << QList<QStringList>{{"a"}, {"b"}, {"a"}} << QStringList{"a", "b", "a_3"} << QStringList{"a → a_3"};
        // File 2's "a" would become "a_2", but file 1 has a field of that name already, so a
        // further suffix makes it "a_2_2".
        QTest::newRow("a new name that is taken counts on")
            << QList<QStringList>{{"a", "a_2"}, {"a"}} << QStringList{"a", "a_2", "a_2_2"}
            << QStringList{"a → a_2_2"};
        // A clash is one between files. Two fields of one file that share a name are both kept,
        // and nothing is reported.
        QTest::newRow("names repeated within one file stay")
            << QList<QStringList>{{"a", "a"}} << QStringList{"a", "a"} << QStringList{};
    }
    void namesThatClashAreRenamedWithTheFilesNumber()
    {
        QFETCH(QList<QStringList>, files);
        QList<QByteArray> built;
        QStringList titles;
        for (const QStringList& names : files) {
            built.append(TestPdf::build(combineFields(names)));
            titles.append(QStringLiteral("f%1").arg(titles.size() + 1));
        }
        QpdfTools::CombineReport report;
        TestQpdf combined(combineRun(built, titles, &report));
        QTEST(combineTopNames(combined.qpdf()), "names");
        QTEST(report.renamedFields, "renamed");
        // Repeated names count separately: the last row has two fields called "a" and must report
        // 2.
        QCOMPARE(report.fields, combineTopNames(combined.qpdf()).size());
        // Every widget is a field of the form, on its page.
        for (QPDFObjectHandle field : combined.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
            // Field and widget are one dictionary in these fixtures, so the page reference is
            // found on the field itself.
            QVERIFY(field.getKey("/P").isPageObject());
        }
    }

    // The second file calls Courier what the first calls Helvetica: its
    // fields keep Courier under a new name, and the appearance they inherited
    // from their own form becomes theirs.
    void resourcesAndAppearancesStayWithTheirFields()
    {
        TestPdf::Document first = combineFields({"x"});
        TestPdf::Document second = combineFields({"y", "z"});
        // The font that "@0" refers to in the form's resources below.
        second.objects = {QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")};
        second.acroForm = QStringLiteral("<< /DR << /Font << /Helv @0 >> >> /DA (/Helv 9 Tf 0 g) >>");
        // Only "y" gets an appearance of its own, at size 12. "z" has none and depends on its
        // form's default at size 9, which is the case where the inherited value must be written
        // into the field.
        second.pages[0].annots[0].extra += QStringLiteral(" /DA (/Helv 12 Tf 0 g)");
        // The same Helvetica as the first file's: nothing to rename.
        TestPdf::Document third = combineFields({"w"});
        TestQpdf combined(combineRun({TestPdf::build(first), TestPdf::build(second), TestPdf::build(third)},
                                     {"1", "2", "3"}));
        QPDF& pdf = combined.qpdf();
        QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
        QPDFObjectHandle fonts = form.getKey("/DR").getKey("/Font");
        // Two fonts for three files: the third file's /Helv equals the first's and shares its
        // entry, while the second's differs and takes the suffix of file 2.
        QCOMPARE(fonts.getKeys(), (std::set<std::string>{"/Helv", "/Helv_2"}));
        QCOMPARE(QString::fromStdString(fonts.getKey("/Helv_2").getKey("/BaseFont").getName()), "/Courier");
        QCOMPARE(QString::fromStdString(fonts.getKey("/Helv").getKey("/BaseFont").getName()), "/Helvetica");
        // The combined form has the first file's default. "x" and "w" can go on inheriting it, but
        // "z" would turn from Courier at 9 to Helvetica if it did, so it must carry its own.
        QCOMPARE(combineString(form.getKey("/DA")), QStringLiteral("/Helv 0 Tf 0 g"));
        QCOMPARE(combineString(combineField(pdf, "x").getKey("/DA")), QStringLiteral("(none)"));
        // The font name inside the appearance string has to follow the renamed resource, with size
        // and colour untouched.
        QCOMPARE(combineString(combineField(pdf, "y").getKey("/DA")), QStringLiteral("/Helv_2 12 Tf 0 g"));
        QCOMPARE(combineString(combineField(pdf, "z").getKey("/DA")), QStringLiteral("/Helv_2 9 Tf 0 g"));
        QCOMPARE(combineString(combineField(pdf, "w").getKey("/DA")), QStringLiteral("(none)"));
    }

    void documentsWithoutFormsMakeNone()
    {
        TestQpdf combined(combineRun({TestPdf::pages(1), TestPdf::pages(2)}, {"a", "b"}));
        // qpdf gives a null object for a missing key, so this holds when the catalog has no form
        // at all.
        QVERIFY(combined.qpdf().getRoot().getKey("/AcroForm").isNull());
        QCOMPARE(QPDFPageDocumentHelper(combined.qpdf()).getAllPages().size(), size_t(3));
    }

    // A two-page file "first" comes before the one with these bookmarks.
    void bookmarksGoUnderTheirFile_data()
    {
        QTest::addColumn<Bookmarks>("bookmarks");
        QTest::addColumn<bool>("loops");
        QTest::addColumn<QStringList>("outline");
        // The file's own bookmark has no count here, as it has no children.
        QTest::newRow("none: the file's own alone") << Bookmarks{} << false << QStringList{"first p1", "second p3"};
        // Bookmark pages count from 0 within their file. "One" is on page 1 of the second file,
        // two pages of the first come before it, and the outline counts from 1: 1 + 2 + 1 gives
        // p4.
        QTest::newRow("pages follow the file's place")
            << Bookmarks{{"One", 1}, {"Two", 2}} << false
            << QStringList{"first p1", "second p3 (2)", "  One p4", "  Two p5"};
        // The page is printed only from a direct destination, so the action must have been turned
        // into one.
        QTest::newRow("a destination in an action") << Bookmarks{{"Via", 2, true}} << false
                                                    << QStringList{"first p1", "second p3 (1)", "  Via p5"};
        // The file's bookmark counts the 4 items visible below it: Open, A, B and Shut. C is
        // hidden under the closed Shut, whose own count is therefore -1.
        QTest::newRow("open and closed stay so")
            << Bookmarks{{"Open", 0, false, true, {{"A", 1}, {"B", 2}}}, {"Shut", 1, false, false, {{"C", 2}}}}
            << false
            << QStringList{"first p1", "second p3 (4)", "  Open p3 (2)", "    A p4", "    B p5", "  Shut p4 (-1)",
                           "    C p5"};
        // The same lines as without the loop: following the items must end, and no title may come
        // twice.
        QTest::newRow("a loop is read once")
            << Bookmarks{{"One", 1}, {"Two", 2}} << true
            << QStringList{"first p1", "second p3 (2)", "  One p4", "  Two p5"};
    }
    void bookmarksGoUnderTheirFile()
    {
        QFETCH(Bookmarks, bookmarks);
        QFETCH(bool, loops);
        TestPdf::Document second;
        second.pages = TestPdf::noisePages(3, 0);
        second.outline = bookmarks;
        second.outlineLoops = loops;
        QpdfTools::CombineReport report;
        TestQpdf combined(combineRun({TestPdf::pages(2), TestPdf::build(second)}, {"first", "second"}, &report));
        QTEST(combineOutline(combined.qpdf()), "outline");
        // The files' own bookmarks are counted too, so the row with none still reports 2.
        QCOMPARE(report.bookmarks, combineOutline(combined.qpdf()).size());
    }

    // A named destination leads to the copied page; a web link stays, and
    // other actions are left out.
    void namedDestinationsAndWebLinks()
    {
        TestPdf::Document second;
        second.pages = TestPdf::noisePages(2, 0);
        second.outline = {{"Named", 0}, {"Web", 0}, {"Script", 0}};
        // The fixture is opened with qpdf and changed in place, because these destinations and
        // actions are set up directly on its objects.
        TestQpdf source(TestPdf::build(second));
        QPDF& pdf = source.qpdf();
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle secondPage = QPDFPageDocumentHelper(pdf).getAllPages().at(1).getObjectHandle();
        QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle there = QPDFObjectHandle::newArray();
        // The handle is an indirect reference, so the array points at the page itself. It is the
        // second page here and the third once the one-page file stands before it, hence "Named
        // p3".
        there.appendItem(secondPage);
        there.appendItem(QPDFObjectHandle::newName("/Fit"));
        dests.replaceKey("/there", there);
        root.replaceKey("/Dests", dests);
        // The three items are reached through /First and /Next, in the order they were listed
        // above.
        QPDFObjectHandle named = root.getKey("/Outlines").getKey("/First");
        named.replaceKey("/Dest", QPDFObjectHandle::newName("/there"));
        QPDFObjectHandle web = named.getKey("/Next");
        // An outline item may have a destination or an action, not both, so the old destination
        // goes before the action comes.
        web.removeKey("/Dest");
        web.replaceKey("/A", QPDFObjectHandle::parse("<< /S /URI /URI (https://example.org/) >>"));
        QPDFObjectHandle script = web.getKey("/Next");
        script.removeKey("/Dest");
        script.replaceKey("/A", QPDFObjectHandle::parse("<< /S /JavaScript /JS (app.alert(1)) >>"));
        // The changes exist only in the open document until it is written out, and combineRun
        // takes bytes.
        const QByteArray changed = TestPdf::written(pdf);

        TestQpdf combined(combineRun({TestPdf::pages(1), changed}, {"first", "second"}));
        // "Script" keeps its title and its place in the count of 3, with neither a page nor an
        // address.
        QCOMPARE(combineOutline(combined.qpdf()),
                 QStringList({"first p1", "second p2 (3)", "  Named p3", "  Web → https://example.org/",
                              "  Script"}));
    }

    // Links lead to the copies of their pages, by their own destination or by
    // a name; the second file's names, which the first has too, are renamed
    // with its links, and every name is in the combined document.
    void linksLeadToTheirPagesCopies()
    {
        const QByteArray linked = LinkFixtures::linkedPages();
        // Joining a file with itself makes each of its destination names clash. The file has three
        // pages, so the second copy's links must lead to p5 and p6; a link left on the old name
        // would lead back into the first copy.
        const QByteArray combined = combineRun({linked, linked}, {"first", "second"});
        TestQpdf read(combined);
        QCOMPARE(LinkFixtures::linkTargets(read.qpdf()),
                 QStringList({"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3", "p4 \u2192 p6",
                              "p4 (chapter_2) \u2192 p5", "p4 /part_2 \u2192 p6"}));
        QPDFObjectHandle root = read.qpdf().getRoot();
        QStringList names;
        // Strings in the name tree and names in the catalog's /Dests dictionary are two separate
        // stores of destinations, so both are checked.
        for (const auto& [key, value] : QPDFNameTreeObjectHelper(root.getKey("/Names").getKey("/Dests"), read.qpdf())) {
            names.append(QString::fromStdString(key));
        }
        QCOMPARE(names, QStringList({"chapter", "chapter_2"}));
        // The text "/part" is also the start of "/part_2", so the two entries together give 2.
        QCOMPARE(QByteArray::fromStdString(root.getKey("/Dests").unparseResolved()).count("/part"), 2);
        QTemporaryDir dir;
        const QString path = TestPdf::write(dir.filePath("combined.pdf"), combined);
        QCOMPARE(QpdfProgram::check(path), QString());
    }

    void aDocumentWithoutPagesAddsNothing()
    {
        // The second file has no page its bookmark could lead to, so its title "b" must not appear
        // in the outline either.
        TestQpdf combined(combineRun({TestPdf::pages(1), TestPdf::build(QList<TestPdf::Page>{})}, {"a", "b"}));
        QCOMPARE(combineOutline(combined.qpdf()), QStringList({"a p1"}));
    }
};

// The test class is defined in this source file, so its moc output has to be included after it,
// below.
QUORVALE_TEST(QpdfToolsCombineTest)
#include "QpdfToolsCombineTest.moc"

#include "TestRegistry.h"

#include "LinkFixtures.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "save/SafeWrite.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

// Pages written to a file of their own (extract, split, a print into a PDF
// file) keep their links: each link whose target page came along leads to
// that page's copy, by its own destination or by a name the new file holds,
// and only links whose target stayed behind go.
// A file of copied pages and what it should keep: each link as
// LinkFixtures::linkTargets lists it, and the named destinations.
struct LinkCopies
{
    const char* row;
    QList<int> pages;
    QStringList links;
    QStringList names;
};

const QList<LinkCopies>& linkCopies()
{
    static const QList<LinkCopies> cases{
        {"every page",
         {0, 1, 2},
         {"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3"},
         {"(chapter)", "/part"}},
        {"the first and the third page", {0, 2}, {"p1 \u2192 p2", "p1 /part \u2192 p2"}, {"/part"}},
        {"the third page before the first", {2, 0}, {"p2 \u2192 p1", "p2 /part \u2192 p1"}, {"/part"}},
        {"the first and the second page", {0, 1}, {"p1 (chapter) \u2192 p2"}, {"(chapter)"}},
        {"the first page alone", {0}, {}, {}},
    };
    return cases;
}

// Four pages without named destinations; the third leads to the fourth by
// its link's destination and to itself by its link's go-to action. damage
// changes the document before it is written.
QByteArray explicitLinks(const std::function<void(QPDF&, std::vector<QPDFObjectHandle>&)>& damage)
{
    TestQpdf source(TestPdf::pages(4));
    QPDF& pdf = source.qpdf();
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    const auto link = [&pdf](const char* dest) {
        return pdf.makeIndirectObject(QPDFObjectHandle::parse(
            std::string("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Border [0 0 0] ") + dest + " >>"));
    };
    QPDFObjectHandle toNext = link("");
    toNext.replaceKey("/Dest", QPDFObjectHandle::newArray({pages.at(3), QPDFObjectHandle::newName("/Fit")}));
    QPDFObjectHandle toItself = link("/A << /S /GoTo >>");
    toItself.getKey("/A").replaceKey("/D", QPDFObjectHandle::newArray({pages.at(2), QPDFObjectHandle::newName("/Fit")}));
    pages.at(2).replaceKey("/Annots", QPDFObjectHandle::newArray({toNext, toItself}));
    damage(pdf, pages);
    return TestPdf::written(pdf);
}

// Six pages, each named in the name tree "page.<n>" (from 1) and leading by
// that name to the next page (the last to the first), as typesetting
// programs write them; the third is also "also.3" (a dictionary with /D),
// the first and the last "/first" and "/last" in the catalog's /Dests, and
// "nowhere" leads to a page by its number, which names no page object.
QByteArray namedEveryPage()
{
    TestQpdf source(TestPdf::pages(6));
    QPDF& pdf = source.qpdf();
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    const auto dest = [](QPDFObjectHandle page) {
        return QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")});
    };
    const auto name = [](size_t page) { return "page." + std::to_string(page + 1); };
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    names.appendItem(QPDFObjectHandle::newString("also.3"));
    names.appendItem(QPDFObjectHandle::newDictionary({{"/D", dest(pages.at(2))}}));
    names.appendItem(QPDFObjectHandle::newString("nowhere"));
    names.appendItem(QPDFObjectHandle::parse("[ 0 /Fit ]"));
    for (size_t i = 0; i < pages.size(); ++i) {
        names.appendItem(QPDFObjectHandle::newString(name(i)));
        names.appendItem(dest(pages.at(i)));
        QPDFObjectHandle link = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 700 200 720] /Border [0 0 0] >>"));
        link.replaceKey("/Dest", QPDFObjectHandle::newString(name((i + 1) % pages.size())));
        QPDFObjectHandle page = pages.at(i);
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({link}));
    }
    QPDFObjectHandle root = pdf.getRoot();
    root.replaceKey("/Names", QPDFObjectHandle::newDictionary(
                                  {{"/Dests", pdf.makeIndirectObject(QPDFObjectHandle::newDictionary({{"/Names", names}}))}}));
    root.replaceKey("/Dests", QPDFObjectHandle::newDictionary(
                                  {{"/first", dest(pages.front())}, {"/last", dest(pages.back())}}));
    return TestPdf::written(pdf);
}

// A way a document with those links is damaged.
struct LinkDamage
{
    const char* row;
    std::function<void(QPDF&, std::vector<QPDFObjectHandle>&)> damage;
};

const QList<LinkDamage>& linkDamages()
{
    static const QList<LinkDamage> cases{
        {"nothing damaged", [](QPDF&, std::vector<QPDFObjectHandle>&) {}},
        {"a link's type in an object of its own",
         [](QPDF& pdf, std::vector<QPDFObjectHandle>& pages) {
             pages.at(2).getKey("/Annots").getArrayItem(0).replaceKey(
                 "/Subtype", pdf.makeIndirectObject(QPDFObjectHandle::newName("/Link")));
         }},
        {"/Annots of an earlier page a number",
         [](QPDF&, std::vector<QPDFObjectHandle>& pages) {
             pages.at(0).replaceKey("/Annots", QPDFObjectHandle::newInteger(7));
         }},
        {"/Annots of an earlier page leading nowhere",
         [](QPDF& pdf, std::vector<QPDFObjectHandle>& pages) {
             pages.at(1).replaceKey("/Annots", pdf.getObjectByID(99, 0));
         }},
        {"a null and a number beside the links",
         [](QPDF&, std::vector<QPDFObjectHandle>& pages) {
             QPDFObjectHandle annots = pages.at(2).getKey("/Annots");
             annots.insertItem(0, QPDFObjectHandle::newNull());
             annots.appendItem(QPDFObjectHandle::newInteger(3));
         }},
        {"a page tree node without /Type",
         [](QPDF& pdf, std::vector<QPDFObjectHandle>&) { pdf.getRoot().getKey("/Pages").removeKey("/Type"); }},
        {"a page tree counting one page too many",
         [](QPDF& pdf, std::vector<QPDFObjectHandle>&) {
             pdf.getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(5));
         }},
    };
    return cases;
}

class PdfEngineLinkCopiesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString linkedFile()
    {
        return TestPdf::write(m_dir.filePath(QStringLiteral("linked.pdf")), LinkFixtures::linkedPages());
    }

    void checkCopies(const QString& target, const LinkCopies& expected)
    {
        TestQpdf read(SafeWrite::readWhole(target));
        QCOMPARE(LinkFixtures::linkTargets(read.qpdf()), expected.links);
        // The names the file keeps: those that lead to its pages.
        QCOMPARE(LinkFixtures::destinationNames(read.qpdf()), expected.names);
        QCOMPARE(QpdfProgram::check(target), QString());
    }

private slots:
    void copiedLinksLeadToTheCopiesOfTheirPages_data()
    {
        QTest::addColumn<int>("index");
        for (qsizetype i = 0; i < linkCopies().size(); ++i) {
            QTest::newRow(linkCopies().at(i).row) << int(i);
        }
    }
    void copiedLinksLeadToTheCopiesOfTheirPages()
    {
        QFETCH(int, index);
        const LinkCopies& expected = linkCopies().at(index);
        const QString path = linkedFile();
        const QString target = m_dir.filePath(QStringLiteral("copied.pdf"));
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        const PdfEngine::EditResult wrote = engine.writePages(docId, expected.pages, target);
        QVERIFY2(wrote.ok, qPrintable(wrote.message));
        checkCopies(target, expected);
    }

    // The files of one set (a split) read the source once between them: each
    // still keeps its own pages' links and names, the later ones too.
    void eachFileOfASetLeadsItsLinksToItsOwnCopies()
    {
        const QString path = linkedFile();
        QList<SaveJobs::PagePart> parts;
        for (qsizetype i = 0; i < linkCopies().size(); ++i) {
            parts.append({linkCopies().at(i).pages, m_dir.filePath(QStringLiteral("part%1.pdf").arg(i))});
        }
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        const PdfEngine::EditResult wrote = engine.writePageParts(docId, parts);
        QVERIFY2(wrote.ok, qPrintable(wrote.message));
        QCOMPARE(wrote.added, int(parts.size()));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            checkCopies(parts.at(i).path, linkCopies().at(i));
        }
    }

    // Each file of a split keeps the names of its own pages and no other,
    // however many the document has: a link by name to a page of another
    // file goes, one to a page of its own leads there.
    void eachFileOfASplitKeepsOnlyItsOwnPagesNames()
    {
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("named.pdf")), namedEveryPage());
        const QList<LinkCopies> expected{
            {"", {0, 1}, {"p1 (page.2) \u2192 p2"}, {"(page.1)", "(page.2)", "/first"}},
            {"", {2, 3}, {"p1 (page.4) \u2192 p2"}, {"(also.3)", "(page.3)", "(page.4)"}},
            {"", {4, 5}, {"p1 (page.6) \u2192 p2"}, {"(page.5)", "(page.6)", "/last"}},
            {"", {5, 0}, {"p1 (page.1) \u2192 p2"}, {"(page.1)", "(page.6)", "/first", "/last"}},
        };
        QList<SaveJobs::PagePart> parts;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            parts.append({expected.at(i).pages, m_dir.filePath(QStringLiteral("named%1.pdf").arg(i))});
        }
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        const PdfEngine::EditResult wrote = engine.writePageParts(docId, parts);
        QVERIFY2(wrote.ok, qPrintable(wrote.message));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            checkCopies(parts.at(i).path, expected.at(i));
        }
    }

    // Whether a file's pages have links is learnt from their copy: a file
    // whose pages have none needs nothing of the source, a later one with
    // links still gets them, whatever else of the document is damaged.
    void linksComeAlongIntoTheFilesWhosePagesHaveThem_data()
    {
        QTest::addColumn<int>("index");
        for (qsizetype i = 0; i < linkDamages().size(); ++i) {
            QTest::newRow(linkDamages().at(i).row) << int(i);
        }
    }
    void linksComeAlongIntoTheFilesWhosePagesHaveThem()
    {
        QFETCH(int, index);
        const LinkDamage& damage = linkDamages().at(index);
        const QString path =
            TestPdf::write(m_dir.filePath(QStringLiteral("explicit.pdf")), explicitLinks(damage.damage));
        const QList<SaveJobs::PagePart> parts{{{0, 1}, m_dir.filePath(QStringLiteral("first.pdf"))},
                                              {{2, 3}, m_dir.filePath(QStringLiteral("second.pdf"))}};
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        const PdfEngine::EditResult wrote = engine.writePageParts(docId, parts);
        QVERIFY2(wrote.ok, qPrintable(wrote.message));
        const QList<QStringList> links{{}, {"p1 \u2192 p2", "p1 \u2192 p1"}};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            TestQpdf read(SafeWrite::readWhole(parts.at(i).path));
            QCOMPARE(LinkFixtures::linkTargets(read.qpdf()), links.at(i));
            QCOMPARE(QpdfProgram::check(parts.at(i).path), QString());
        }
    }
};

QUORVALE_TEST(PdfEngineLinkCopiesTest)
#include "PdfEngineLinkCopiesTest.moc"

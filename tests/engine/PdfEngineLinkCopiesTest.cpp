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
};

QUORVALE_TEST(PdfEngineLinkCopiesTest)
#include "PdfEngineLinkCopiesTest.moc"

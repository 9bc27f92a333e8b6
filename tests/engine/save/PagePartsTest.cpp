#include "TestRegistry.h"

#include "PdfEngine.h"
#include "SpoiltFile.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// The steps a write took, in order ("written", "replacing", "replaced").
class PartSteps
{
public:
    PartSteps()
    {
        s_steps.clear();
        PdfEngine::setSaveStepHook(&PartSteps::step);
    }
    ~PartSteps()
    {
        PdfEngine::setSaveStepHook(nullptr);
        s_spoilt.clear();
    }
    PartSteps(const PartSteps&) = delete;
    PartSteps& operator=(const PartSteps&) = delete;
    const QStringList& steps() const { return s_steps; }
    // Every file written for the target of this name is spoilt as soon as
    // it is written, before it is read back.
    void spoil(const QString& target) { s_spoilt = QStringLiteral(".~%1.").arg(QFileInfo(target).completeBaseName()); }

private:
    static void step(const char* step, const QString& path)
    {
        if (std::strcmp(step, "block") != 0) {
            s_steps.append(QString::fromLatin1(step));
        }
        if (std::strcmp(step, "written") == 0 && !s_spoilt.isEmpty() &&
            QFileInfo(path).fileName().startsWith(s_spoilt)) {
            SpoiltFile::replace(path);
        }
    }
    static inline QStringList s_steps;
    static inline QString s_spoilt;
};

QStringList partEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// A set of files written from one document's pages (split, extract each page
// separately): all are made and checked before any is moved to its name, and
// a part that can't be written ends the set, the parts before it written,
// none of the rest, and nothing of the write's own left behind.
class PagePartsTest : public QObject
{
    Q_OBJECT

private slots:
    void partsAreWrittenUpToTheFirstThatFails_data()
    {
        QTest::addColumn<QList<QList<int>>>("pages");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("message");

        QTest::newRow("every part") << QList<QList<int>>{{0}, {1, 2}, {2, 0}}
                                    << QStringList{"a.pdf", "b.pdf", "c.pdf"} << 3 << QString();
        QTest::newRow("a page past the end") << QList<QList<int>>{{0}, {1, 5}, {2}}
                                             << QStringList{"a.pdf", "b.pdf", "c.pdf"} << 1
                                             << "Page 6 does not exist.";
        QTest::newRow("no pages") << QList<QList<int>>{{0}, {1}, {}} << QStringList{"a.pdf", "b.pdf", "c.pdf"}
                                  << 2 << "Choose at least one page.";
        QTest::newRow("over the open file")
            << QList<QList<int>>{{0}, {1}} << QStringList{"a.pdf", "own.pdf"} << 1
            << "own.pdf is open in Quorvale, so the pages aren't written over it; choose another name.";
        QTest::newRow("the first refused") << QList<QList<int>>{{-1}, {1}} << QStringList{"a.pdf", "b.pdf"} << 0
                                           << "Page 0 does not exist.";
    }

    void partsAreWrittenUpToTheFirstThatFails()
    {
        QFETCH(QList<QList<int>>, pages);
        QFETCH(QStringList, names);
        QFETCH(int, written);
        QFETCH(QString, message);

        QTemporaryDir dir;
        const QString own = TestPdf::write(dir.filePath(QStringLiteral("own.pdf")), TestPdf::pages(3));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QList<SaveJobs::PagePart> parts;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            parts.append({pages.at(i), dir.filePath(names.at(i))});
        }
        PartSteps steps;
        const PdfEngine::EditResult result = engine.writePageParts(docId, parts);
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok, message.isEmpty());
        QCOMPARE(result.added, written);

        QStringList expected = names.mid(0, written);
        expected.append(QStringLiteral("own.pdf"));
        expected.removeDuplicates();
        expected.sort();
        QCOMPARE(partEntries(dir.path()), expected);
        for (int i = 0; i < written; ++i) {
            const DocInfo info = engine.open(dir.filePath(names.at(i)), {});
            QCOMPARE(info.pageSizes.size(), pages.at(i).size());
        }
        // Every part was made and read back before the first was moved.
        const QStringList& order = steps.steps();
        QCOMPARE(order.count(QStringLiteral("replaced")), written);
        if (written > 0) {
            QVERIFY(order.lastIndexOf(QStringLiteral("written")) < order.indexOf(QStringLiteral("replacing")));
        }
    }

    void aPartThatDoesNotReadBackEndsTheSet_data()
    {
        QTest::addColumn<QString>("spoilt");
        QTest::addColumn<int>("written");

        QTest::newRow("the first") << "a.pdf" << 0;
        QTest::newRow("one in the middle") << "b.pdf" << 1;
        QTest::newRow("the last") << "d.pdf" << 3;
    }

    // The parts before it are written; it and every later one are not, and
    // nothing of theirs is left, also where the later ones were under way.
    void aPartThatDoesNotReadBackEndsTheSet()
    {
        QFETCH(QString, spoilt);
        QFETCH(int, written);

        QTemporaryDir dir;
        const QString own = TestPdf::write(dir.filePath(QStringLiteral("own.pdf")), TestPdf::pages(4));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const QStringList names{"a.pdf", "b.pdf", "c.pdf", "d.pdf"};
        QList<SaveJobs::PagePart> parts;
        for (int i = 0; i < names.size(); ++i) {
            parts.append({{i}, dir.filePath(names.at(i))});
        }
        PartSteps steps;
        steps.spoil(spoilt);
        const PdfEngine::EditResult result = engine.writePageParts(docId, parts);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The saved file did not open again (PDFium error 3)."));
        QCOMPARE(result.added, written);
        QStringList expected = names.mid(0, written);
        expected.append(QStringLiteral("own.pdf"));
        QCOMPARE(partEntries(dir.path()), expected);
    }
};

QUORVALE_TEST(PagePartsTest)
#include "PagePartsTest.moc"

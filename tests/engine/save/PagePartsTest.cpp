#include "ShownText.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "SaveFaults.h"
#include "SpoiltFile.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestPdf.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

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
    // How a file is spoilt: its bytes become no document, or its end points
    // at a cross-reference section that isn't there, which the renderer's
    // library reads past by rebuilding the file and qpdf's strict reading
    // does not.
    enum class Damage { replaced, rebuiltOnly };
    // The files written for the target of this name are spoilt as soon as
    // they are written, before they are read back: every one, or only the
    // first.
    void spoil(const QString& target, Damage damage = Damage::replaced, bool firstOnly = false)
    {
        s_spoilt = QStringLiteral(".~%1.").arg(QFileInfo(target).completeBaseName());
        s_damage = damage;
        s_firstOnly = firstOnly;
    }

private:
    static void step(const char* step, const QString& path)
    {
        if (std::strcmp(step, "block") != 0) {
            s_steps.append(QString::fromLatin1(step));
        }
        if (std::strcmp(step, "written") != 0 || s_spoilt.isEmpty() || !QFileInfo(path).fileName().startsWith(s_spoilt)) {
            return;
        }
        if (s_damage == Damage::replaced) {
            SpoiltFile::replace(path);
        } else {
            SpoiltFile::append(path, QByteArrayLiteral("\nstartxref\n99999999\n%%EOF\n"));
        }
        if (s_firstOnly) {
            s_spoilt.clear();
        }
    }
    static inline QStringList s_steps;
    static inline QString s_spoilt;
    static inline Damage s_damage = Damage::replaced;
    static inline bool s_firstOnly = false;
};

} // namespace

Q_DECLARE_METATYPE(PartSteps::Damage)

// Files written from one document's pages. One file of listed pages holds
// them in the list's order with only what they draw. A set of files (split,
// extract each page separately): all are made and checked before any is moved
// to its name, and a part that can't be written ends the set, the parts before
// it written, none of the rest, and nothing of the write's own left behind.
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
        QCOMPARE(TestFiles::entries(dir.path()), expected);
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
        QTest::addColumn<PartSteps::Damage>("damage");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("message");

        const QString unreadable = QStringLiteral("The saved file did not open again (PDFium error 3).");
        const QString unclean = QStringLiteral("The saved file did not read back cleanly.");
        QTest::newRow("the first") << "a.pdf" << PartSteps::Damage::replaced << 0 << unreadable;
        QTest::newRow("one in the middle") << "b.pdf" << PartSteps::Damage::replaced << 1 << unreadable;
        QTest::newRow("the last") << "d.pdf" << PartSteps::Damage::replaced << 3 << unreadable;
        // qpdf reads back the file as it stands once written, as the
        // renderer's library does, whichever file qpdf makes meanwhile.
        QTest::newRow("one in the middle, unclean for qpdf")
            << "b.pdf" << PartSteps::Damage::rebuiltOnly << 1 << unclean;
        QTest::newRow("the last, unclean for qpdf") << "d.pdf" << PartSteps::Damage::rebuiltOnly << 3 << unclean;
    }

    // The parts before it are written; it and every later one are not, and
    // nothing of theirs is left, also where the later ones were under way.
    void aPartThatDoesNotReadBackEndsTheSet()
    {
        QFETCH(QString, spoilt);
        QFETCH(PartSteps::Damage, damage);
        QFETCH(int, written);
        QFETCH(QString, message);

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
        steps.spoil(spoilt, damage);
        const PdfEngine::EditResult result = engine.writePageParts(docId, parts);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.added, written);
        QStringList expected = names.mid(0, written);
        expected.append(QStringLiteral("own.pdf"));
        QCOMPARE(TestFiles::entries(dir.path()), expected);
    }

    // qpdf's lean copy of a part that doesn't read back cleanly gives way
    // to the pages as the renderer's library wrote them, read back in turn.
    void aLeanCopyThatDoesNotReadBackGivesWayToTheWholeOne()
    {
        QTemporaryDir dir;
        const QString own = TestPdf::write(dir.filePath(QStringLiteral("own.pdf")), TestPdf::pages(3));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const QStringList names{"a.pdf", "b.pdf", "c.pdf"};
        QList<SaveJobs::PagePart> parts;
        for (int i = 0; i < names.size(); ++i) {
            parts.append({{i}, dir.filePath(names.at(i))});
        }
        PartSteps steps;
        steps.spoil(QStringLiteral("b.pdf"), PartSteps::Damage::rebuiltOnly, true);
        const PdfEngine::EditResult result = engine.writePageParts(docId, parts);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.added, 3);
        QCOMPARE(steps.steps().count(QStringLiteral("written")), 4);
        for (const QString& name : names) {
            QCOMPARE(QpdfProgram::check(dir.filePath(name)), QString());
        }
    }

    void writePagesCopiesListedPagesInOrder_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("firstLines");

        QTest::newRow("reordered") << QList<int>{2, 0} << QString() << QList<int>{3, 1};
        QTest::newRow("repeated") << QList<int>{1, 1} << QString() << QList<int>{2, 2};
        QTest::newRow("past the end") << QList<int>{0, 3, -1} << "Page 4 does not exist." << QList<int>{};
        QTest::newRow("negative") << QList<int>{-1} << "Page 0 does not exist." << QList<int>{};
    }

    void writePagesCopiesListedPagesInOrder()
    {
        QTemporaryDir dir;
        QFETCH(QList<int>, pages);
        QFETCH(QString, message);
        QFETCH(QList<int>, firstLines);

        const QString own = TestPdf::write(dir.filePath(QStringLiteral("own.pdf")), TestPdf::pages(3));
        const QString target = dir.filePath(QStringLiteral("pages.pdf"));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const PdfEngine::EditResult result = engine.writePages(docId, pages, target);
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok, message.isEmpty());
        QCOMPARE(result.info.docId, 0);
        if (!result.ok) {
            QCOMPARE(TestFiles::entries(dir.path()), QStringList{"own.pdf"});
            return;
        }
        QCOMPARE(result.added, int(pages.size()));
        QCOMPARE(TestFiles::entries(dir.path()), (QStringList{"own.pdf", "pages.pdf"}));
        QCOMPARE(engine.path(docId), own);

        TestEngine& reader = engine;
        const DocInfo written = reader.open(target, {});
        QCOMPARE(written.pageSizes.size(), pages.size());
        for (int i = 0; i < firstLines.size(); ++i) {
            const PageTextPtr text = reader.pageText(written.docId, i);
            QVERIFY(text);
            const QString line = shownText(text);
            QCOMPARE(line.trimmed(), QStringLiteral("Page %1").arg(firstLines.at(i)));
        }
    }

    // Pages written to a new file on a full disk: the sentence names the
    // folder and why, and no file is left, neither the target nor one of
    // the write's own.
    void writtenPagesOnAFullDiskLeaveNoFile()
    {
        QTemporaryDir dir;
        TestPdf::Document document;
        document.pages.resize(3);
        for (TestPdf::Page& page : document.pages) {
            page.noiseBytes = 64 * 1024;
        }
        document.compressStreams = false;
        const QByteArray original = TestPdf::build(document);
        const QString own = TestPdf::write(dir.filePath(QStringLiteral("own.pdf")), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        {
            FileSizeCap cap(rlim_t(original.size() / 3));
            QVERIFY(cap.isOn());
            const PdfEngine::EditResult result =
                engine.writePages(docId, {0, 1, 2}, dir.filePath(QStringLiteral("pages.pdf")));
            QVERIFY(!result.ok);
            QCOMPARE(result.message,
                     QStringLiteral("Couldn't write in %1 (File too large).").arg(QDir::toNativeSeparators(dir.path())));
        }
        QCOMPARE(TestFiles::entries(dir.path()), QStringList{"own.pdf"});
        QCOMPARE(TestFiles::bytes(own), original);
    }

    // Pages that share one resource dictionary with their document take
    // along only the pictures they draw.
    void writtenPagesCarryOnlyThePicturesTheyDraw_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QStringList>("pictures");
        QTest::newRow("text only") << QList<int>{0} << QStringList{};
        QTest::newRow("one picture") << QList<int>{1} << QStringList{"/Im1"};
        QTest::newRow("two pictures") << QList<int>{2} << QStringList{"/Im2", "/Im3"};
        QTest::newRow("every page") << QList<int>{0, 1, 2} << QStringList{"/Im1", "/Im2", "/Im3"};
    }
    void writtenPagesCarryOnlyThePicturesTheyDraw()
    {
        QTemporaryDir dir;
        QFETCH(QList<int>, pages);
        QFETCH(QStringList, pictures);
        const QString own = TestPdf::write(dir.filePath(QStringLiteral("own.pdf")), TestPdf::sharedResourcePages());
        const QString target = dir.filePath(QStringLiteral("pages.pdf"));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const PdfEngine::EditResult result = engine.writePages(docId, pages, target);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(QpdfProgram::check(target), QString());
        QCOMPARE(TestFiles::entries(dir.path()), (QStringList{"own.pdf", "pages.pdf"}));

        QPDF written;
        const QByteArray bytes = TestFiles::bytes(target);
        written.processMemoryFile("written", bytes.constData(), size_t(bytes.size()));
        QStringList names;
        int images = 0;
        for (QPDFObjectHandle object : written.getAllObjects()) {
            images += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
        }
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(written).getAllPages()) {
            QPDFObjectHandle xobjects = page.getAttribute("/Resources", false).getKey("/XObject");
            if (xobjects.isDictionary()) {
                for (const std::string& key : xobjects.getKeys()) {
                    names.append(QString::fromStdString(key));
                }
            }
        }
        names.removeDuplicates();
        names.sort();
        QCOMPARE(names, pictures);
        QCOMPARE(images, int(pictures.size()));
        // The last page still shows its picture where it was drawn.
        const DocInfo read = engine.open(target, {});
        QCOMPARE(read.pageSizes.size(), pages.size());
        const QImage last =
            engine.renderForPrint(read.docId, int(pages.size()) - 1, 1.0, false, false, false, false);
        QCOMPARE(qGray(last.pixel(122, 442)) < 200, !pictures.isEmpty());
    }
};

QUORVALE_TEST(PagePartsTest)
#include "PagePartsTest.moc"

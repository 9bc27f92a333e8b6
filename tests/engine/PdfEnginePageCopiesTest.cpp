#include "TestEngine.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "annotations/AnnotSpec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <set>

namespace {

// Three pages of which the first two are one page object listed twice, with
// a note and its popup; the third is wider.
QByteArray copiesTwiceListed()
{
    return TestPdf::fromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Annots [5 0 R 6 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] >>",
         "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (note) /Contents (Hi) /Popup 6 0 R /P 3 0 R >>",
         "<< /Type /Annot /Subtype /Popup /Rect [40 40 140 100] /Parent 5 0 R /P 3 0 R >>"});
}

// Pages 1 and 2 are one page object (7 0 R), page 3 another (8 0 R), in a
// tree whose nodes are given: kids lists the root's /Kids, nodes the objects
// 3 to 6 (a node or filler).
QByteArray copiesTree(const QByteArray& kids, const QList<QByteArray>& nodes)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>"};
    objects += nodes;
    while (objects.size() < 6) {
        objects.append("<< >>");
    }
    objects += {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] >>"};
    return TestPdf::fromObjects(objects);
}

// The same document with its objects in object streams, as qpdf writes them.
QByteArray copiesInObjectStreams(const QByteArray& pdf)
{
    QPDF qpdf;
    qpdf.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// Of each page of the saved file: its rotation, its annotations' subtypes,
// and whether each page object and annotation is its own, with /P (where
// there is one, and a popup's parent's) leading to its page.
struct CopiesSaved
{
    QList<int> rotations;
    QList<QStringList> subtypes;
    bool ownObjects = true;
};

CopiesSaved copiesReadSaved(const QString& path)
{
    CopiesSaved saved;
    QPDF qpdf;
    qpdf.processFile(path.toLocal8Bit().constData());
    std::set<QPDFObjGen> pages;
    std::set<QPDFObjGen> annots;
    for (QPDFObjectHandle page : qpdf.getAllPages()) {
        saved.ownObjects = saved.ownObjects && pages.insert(page.getObjGen()).second;
        QPDFObjectHandle rotate = page.getKey("/Rotate");
        saved.rotations.append(rotate.isInteger() ? int(rotate.getIntValue()) : 0);
        QStringList subtypes;
        QPDFObjectHandle list = page.getKey("/Annots");
        const int count = list.isArray() ? list.getArrayNItems() : 0;
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle annot = list.getArrayItem(i);
            subtypes.append(QString::fromStdString(annot.getKey("/Subtype").getName()));
            // An annotation the engine added has no /P.
            QPDFObjectHandle owner = annot.getKey("/P");
            saved.ownObjects = saved.ownObjects && annots.insert(annot.getObjGen()).second &&
                               (owner.isNull() || owner.getObjGen() == page.getObjGen());
            QPDFObjectHandle parent = annot.getKey("/Parent");
            if (parent.isDictionary()) {
                saved.ownObjects = saved.ownObjects && parent.getKey("/P").getObjGen() == page.getObjGen();
            }
        }
        saved.subtypes.append(subtypes);
    }
    return saved;
}

} // namespace

// A page object that the page tree lists at several places: on open each
// place gets a copy of its own, so that an edit of one page changes that page
// alone, while the file stays what it was until the user changes something.
class PdfEnginePageCopiesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void anEditOfATwiceListedPageChangesThatPageAlone_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("rotations");
        QTest::addColumn<QList<QStringList>>("subtypes");
        const QStringList note{"/Text", "/Popup"};
        QTest::newRow("the first place turned") << "rotate" << 0 << QList<int>{90, 0, 0}
                                                << QList<QStringList>{note, note, {}};
        QTest::newRow("the second place turned") << "rotate" << 1 << QList<int>{0, 90, 0}
                                                 << QList<QStringList>{note, note, {}};
        QTest::newRow("a rectangle on the first place")
            << "rectangle" << 0 << QList<int>{0, 0, 0}
            << QList<QStringList>{note + QStringList{"/Square"}, note, {}};
        QTest::newRow("a rectangle on the second place")
            << "rectangle" << 1 << QList<int>{0, 0, 0}
            << QList<QStringList>{note, note + QStringList{"/Square"}, {}};
    }
    void anEditOfATwiceListedPageChangesThatPageAlone()
    {
        QFETCH(QString, edit);
        QFETCH(int, page);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, copiesTwiceListed());
        QVERIFY(id != 0);
        PdfEngine::EditResult result;
        if (edit == QLatin1String("rotate")) {
            result = engine.rotatePages(id, {page}, 1);
        } else {
            AnnotSpec square;
            square.subtype = AnnotSubtype::Square;
            square.page = page;
            square.rect = QRectF(50, 50, 40, 40);
            result = engine.addAnnot(id, square);
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        for (int other : {0, 1}) {
            const QSizeF size = engine.info(id).pageSizes.at(other);
            const bool turned = edit == QLatin1String("rotate") && other == page;
            QCOMPARE(size, turned ? QSizeF(300, 200) : QSizeF(200, 300));
            const qsizetype comments = engine.annotations(id, other).size();
            QCOMPARE(comments, edit == QLatin1String("rectangle") && other == page ? 2 : 1);
        }
        const QString saved = m_dir.filePath(QStringLiteral("edited-%1-%2.pdf").arg(edit).arg(page));
        const PdfEngine::EditResult written = engine.save(id, saved, false);
        QVERIFY2(written.ok, qPrintable(written.message));
        QCOMPARE(QpdfProgram::check(saved), QString());
        const CopiesSaved read = copiesReadSaved(saved);
        QTEST(read.rotations, "rotations");
        QTEST(read.subtypes, "subtypes");
        QVERIFY(read.ownObjects);
    }

    // However the tree reaches the page twice, opening finds it: plain page
    // objects are known by their bytes, everything else as qpdf reads it.
    void aPageListedTwiceIsFoundHoweverTheTreeIsWritten_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        const QByteArray node = "<< /Type /Pages /Kids [7 0 R] /Count 1 >>";
        QTest::newRow("twice in the root") << copiesTree("7 0 R 7 0 R 8 0 R", {});
        QTest::newRow("once under each of two nodes") << copiesTree("3 0 R 4 0 R 8 0 R", {node, node});
        QTest::newRow("under a node and in the root") << copiesTree("3 0 R 7 0 R 8 0 R", {node});
        QTest::newRow("under a node whose /Kids is spelled with escapes")
            << copiesTree("3 0 R 7 0 R 8 0 R", {"<< /Type /Pages /K#69ds [7 0 R] /Count 1 >>"});
        QTest::newRow("under a node with endobj in a string before its /Kids")
            << copiesTree("3 0 R 7 0 R 8 0 R", {"<< /Type /Pages /T (endobj) /Kids [7 0 R] /Count 1 >>"});
        QTest::newRow("under a node, in object streams")
            << copiesInObjectStreams(copiesTree("3 0 R 7 0 R 8 0 R", {node}));
    }
    void aPageListedTwiceIsFoundHoweverTheTreeIsWritten()
    {
        QFETCH(QByteArray, pdf);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf);
        QVERIFY(id != 0);
        QCOMPARE(engine.info(id).pageSizes.size(), 3);
        const PdfEngine::EditResult turned = engine.rotatePages(id, {0}, 1);
        QVERIFY2(turned.ok, qPrintable(turned.message));
        QCOMPARE(engine.info(id).pageSizes, (QList<QSizeF>{{300, 200}, {200, 300}, {400, 300}}));
    }

    // Until the user changes something the document is its file: Save
    // writes nothing and Save As writes the file's bytes; the copies hold on.
    void anUnchangedDocumentSavesAsItsFile()
    {
        TestEngine engine;
        const QByteArray original = copiesTwiceListed();
        const QString path = m_dir.filePath(QStringLiteral("unchanged.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
        file.close();
        const int id = engine.open(path, {}).docId;
        QVERIFY(id != 0);
        const PdfEngine::EditResult same = engine.save(id, path, true);
        QVERIFY2(same.ok, qPrintable(same.message));
        QCOMPARE(TestFiles::bytes(path), original);
        const QString copy = m_dir.filePath(QStringLiteral("unchanged-copy.pdf"));
        const PdfEngine::EditResult other = engine.save(id, copy, false);
        QVERIFY2(other.ok, qPrintable(other.message));
        QCOMPARE(TestFiles::bytes(copy), original);
        QCOMPARE(TestFiles::bytes(path), original);
        // An edit after the copy still changes one page.
        QVERIFY(engine.rotatePages(id, {1}, 1).ok);
        QCOMPARE(engine.info(id).pageSizes.mid(0, 2), (QList<QSizeF>{{200, 300}, {300, 200}}));
        QVERIFY(engine.save(id, copy, true).ok);
        QCOMPARE(copiesReadSaved(copy).rotations, (QList<int>{0, 90, 0}));
        QCOMPARE(TestFiles::bytes(path), original);
    }
};

QUORVALE_TEST(PdfEnginePageCopiesTest)
#include "PdfEnginePageCopiesTest.moc"

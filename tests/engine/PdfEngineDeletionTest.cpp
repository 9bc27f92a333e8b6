/*
 * Tests that deleting the first of three pages takes its text and the ways of reaching it out of
 * the saved file, and that undoing the deletion brings the document back. deletionFixture builds a
 * PDF with one such way, chosen by name. The tests open it, edit and save it through the engine,
 * and then look at the file with qpdf, as a library and as a program, and with other PDF tools.
 * Two more tests cover a signed file, whose signed bytes have to stay, and pages written to a file
 * of their own.
 */
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "qpdf/QpdfTools.h"
#include "signing/QpdfToolsSign.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

#include <functional>

namespace {

// Three pages showing "Secret 1" to "Secret 3", each with a bookmark
// ("Chapter 1" to "Chapter 3") that leads to it, and what kind adds: ways
// of reaching the first page (and the second, which stays).
QByteArray deletionFixture(const QString& kind)
{
    TestPdf::Document document;
    for (int i = 1; i <= 3; ++i) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Secret %1").arg(i)};
        document.pages.append(page);
        document.outline.append({QStringLiteral("Chapter %1").arg(i), i - 1});
    }
    // The common part comes from TestPdf and the rest is added with qpdf to the built bytes. A
    // kind that matches no branch below, such as "bookmark", gets the common part alone.
    QByteArray built = TestPdf::build(document);
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, built, {});
    // A copy of the list, whose handles still refer to the document's own objects: changing a key
    // through one changes the PDF, while the list keeps its order when a branch below rebuilds the
    // page tree.
    std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
    const auto parse = [&qpdf](const std::string& text) { return QPDFObjectHandle::parse(&qpdf, text); };
    // page counts from 0. The array refers to the page object itself, so the tests can compare
    // targets by object number instead of by position.
    const auto destination = [&pages](int page) {
        return QPDFObjectHandle::newArray({pages.at(size_t(page)), QPDFObjectHandle::newName("/Fit")});
    };
    // y is the lower edge of a box 20 points high, so the links at 10 and 40 cover 10 to 30 and 40
    // to 60 and don't overlap. entries is PDF text that goes into the dictionary as it is.
    const auto link = [&](double y, const std::string& entries) {
        QPDFObjectHandle annot = parse("<< /Type /Annot /Subtype /Link /Rect [10 " + std::to_string(y) + " 100 " +
                                       std::to_string(y + 20) + "] " + entries + " >>");
        return qpdf.makeIndirectObject(annot);
    };
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle third = pages.at(2);
    if (kind == QLatin1String("link destination")) {
        // Both links stand on the third page, which no test deletes. The first leads to the page
        // that goes and has to go with it; the second leads to a page that stays and shows that
        // not too much is removed.
        QPDFObjectHandle first = link(10, "");
        first.replaceKey("/Dest", destination(0));
        QPDFObjectHandle second = link(40, "");
        second.replaceKey("/Dest", destination(1));
        third.replaceKey("/Annots", QPDFObjectHandle::newArray({first, second}));
    } else if (kind == QLatin1String("link go-to action")) {
        QPDFObjectHandle first = link(10, "/A << /S /GoTo >>");
        // The destination refers to a page object, so it is set as an object after the parse
        // instead of being written into the text.
        first.getKey("/A").replaceKey("/D", destination(0));
        QPDFObjectHandle second = link(40, "/A << /S /GoTo >>");
        second.getKey("/A").replaceKey("/D", destination(1));
        third.replaceKey("/Annots", QPDFObjectHandle::newArray({first, second}));
    } else if (kind == QLatin1String("page under a wrong parent")) {
        // Two nodes, the first listing the first two pages, the second the
        // third; the first page's /Parent names the second node.
        QPDFObjectHandle tree = root.getKey("/Pages");
        // Makes a page tree node and points the /Parent of its kids at it. The /Count of the
        // tree's root needs no change, as 2 + 1 pages still make 3.
        const auto node = [&](const std::vector<QPDFObjectHandle>& kids) {
            QPDFObjectHandle made = qpdf.makeIndirectObject(parse("<< /Type /Pages >>"));
            made.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
            made.replaceKey("/Count", QPDFObjectHandle::newInteger(int(kids.size())));
            made.replaceKey("/Parent", tree);
            for (QPDFObjectHandle kid : kids) {
                kid.replaceKey("/Parent", made);
            }
            return made;
        };
        QPDFObjectHandle first = node({pages.at(0), pages.at(1)});
        QPDFObjectHandle second = node({pages.at(2)});
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray({first, second}));
        // Has to come after the calls of node, which give the page its matching /Parent and would
        // overwrite this one.
        pages.at(0).replaceKey("/Parent", second);
    } else if (kind == QLatin1String("open action")) {
        root.replaceKey("/OpenAction", destination(0));
    } else if (kind == QLatin1String("named destination")) {
        // Names and values alternate in the array, so the values are items 1 and 3. The names
        // stand in sorted order, as a name tree requires.
        QPDFObjectHandle tree = parse("<< /Names [(one) null (two) null] >>");
        tree.getKey("/Names").setArrayItem(1, destination(0));
        tree.getKey("/Names").setArrayItem(3, destination(1));
        root.replaceKey("/Names", QPDFObjectHandle::newDictionary());
        root.getKey("/Names").replaceKey("/Dests", qpdf.makeIndirectObject(tree));
        third.replaceKey("/Annots",
                         QPDFObjectHandle::newArray({link(10, "/Dest (one)"), link(40, "/Dest (two)")}));
    } else if (kind == QLatin1String("structure element")) {
        // One Document element holds a paragraph for each of the first two pages. In the element
        // dictionaries /S /P is the type, while the key /P that is set afterwards is the parent.
        QPDFObjectHandle tree = qpdf.makeIndirectObject(parse("<< /Type /StructTreeRoot /K [] >>"));
        QPDFObjectHandle document = qpdf.makeIndirectObject(parse("<< /Type /StructElem /S /Document /K [] >>"));
        document.replaceKey("/P", tree);
        tree.getKey("/K").appendItem(document);
        QPDFObjectHandle nums = QPDFObjectHandle::newArray();
        for (int i = 0; i < 2; ++i) {
            QPDFObjectHandle element = qpdf.makeIndirectObject(parse("<< /Type /StructElem /S /P /K 0 >>"));
            element.replaceKey("/P", document);
            element.replaceKey("/Pg", pages.at(size_t(i)));
            document.getKey("/K").appendItem(element);
            // /StructParents is the page's key in the parent tree: page i has key i, and the value
            // is an array indexed by marked content number. The element's /K 0 is that number, so
            // it stands at index 0.
            pages.at(size_t(i)).replaceKey("/StructParents", QPDFObjectHandle::newInteger(i));
            nums.appendItem(QPDFObjectHandle::newInteger(i));
            nums.appendItem(QPDFObjectHandle::newArray({element}));
        }
        tree.replaceKey("/ParentTree", QPDFObjectHandle::newDictionary());
        tree.getKey("/ParentTree").replaceKey("/Nums", nums);
        root.replaceKey("/StructTreeRoot", tree);
        root.replaceKey("/MarkInfo", parse("<< /Marked true >>"));
    } else if (kind == QLatin1String("field's only widget")) {
        QPDFObjectHandle fields = QPDFObjectHandle::newArray();
        for (int i = 0; i < 2; ++i) {
            // Field and widget are one dictionary here. When the page goes with its widget nothing
            // of the field is left, so its entry in /Fields has to go too.
            QPDFObjectHandle widget = qpdf.makeIndirectObject(parse(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [50 300 250 330] /F 4 /T (Field " +
                std::to_string(i + 1) + ") /V (Typed " + std::to_string(i + 1) + ") >>"));
            widget.replaceKey("/P", pages.at(size_t(i)));
            pages.at(size_t(i)).replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
            fields.appendItem(widget);
        }
        root.replaceKey("/AcroForm", QPDFObjectHandle::newDictionary());
        root.getKey("/AcroForm").replaceKey("/Fields", fields);
    }
    return TestPdf::written(qpdf);
}

// How often the text appears in the document as qpdf writes it out, every
// stream decoded: what a reader of the file can reach.
int deletionTimesReachable(const QString& path, const QByteArray& text)
{
    // qpdf writes the objects it can reach from the trailer, so bytes that are still in the file
    // but that nothing refers to aren't counted. The "-" sends the result to standard output.
    const TestCertificates::Tool qdf = TestCertificates::runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path,
                                 QStringLiteral("-")});
    return int(qdf.output.count(text));
}

// Each bookmark's title with the 1-based position of the page it leads to
// (0: none), as qpdf's JSON gives them; false when a bookmark leads to a
// page outside the page tree.
bool deletionOutline(const QString& path, QStringList* items)
{
    const TestCertificates::Tool json = TestCertificates::runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=outlines"), path});
    const QJsonArray outlines = QJsonDocument::fromJson(json.output).object().value("outlines").toArray();
    bool sound = true;
    // Looks at the top level alone, which is where the fixture's bookmarks are.
    for (const QJsonValue& value : outlines) {
        const QJsonObject item = value.toObject();
        // A missing, null or empty destination counts as leading nowhere, which is allowed. A
        // destination without a position in the page tree is what makes the outline unsound.
        const bool leads = !item.value("dest").isNull() && item.value("dest").toArray().size() > 0;
        const int position = item.value("destpageposfrom1").toInt(0);
        sound = sound && (!leads || position > 0);
        // Added for unsound bookmarks too, so the caller can show the whole list in its failure
        // message.
        items->append(QStringLiteral("%1: %2").arg(item.value("title").toString()).arg(position));
    }
    return sound;
}

} // namespace

// Deleting pages: the pages leave the file with everything that only they
// used and every way to reach them, and undoing the deletion puts back the
// document as it was.
class PdfEngineDeletionTest : public QObject
{
    Q_OBJECT

private:
    // Made by init and removed by cleanup around each data row, so rows can use the same file
    // names without meeting each other's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_id;

private slots:
    void initTestCase()
    {
        QString error;
        m_id = TestCertificates::exampleSigner(&error);
        // When this fails, Qt Test runs none of the test functions.
        QVERIFY2(!m_id.isEmpty(), qPrintable(error));
    }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void deletedPagesLeaveTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        for (const char* kind : {"bookmark", "link destination", "link go-to action", "open action",
                                 "named destination", "structure element", "field's only widget",
                                 "page under a wrong parent"}) {
            // "save" and "undo and save" write over the opened file, "save as" writes copy.pdf
            // beside it. Eight kinds by three modes make 24 rows.
            for (const char* mode : {"save", "save as", "undo and save"}) {
                QTest::addRow("%s, %s", kind, mode) << QString::fromLatin1(kind) << QString::fromLatin1(mode);
            }
        }
    }

    // Deletes the first page, undoes that in one of the modes, saves, and then checks the file
    // step by step: its bytes and syntax, the text that can be reached, the bookmarks, and last
    // the objects particular to the kind.
    void deletedPagesLeaveTheFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        const QByteArray original = deletionFixture(kind);
        const QString path = TestPdf::write(m_dir->filePath(QStringLiteral("secrets.pdf")), original);
        const QString target = mode == QLatin1String("save as") ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;
        const bool undone = mode == QLatin1String("undo and save");

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        const PdfEngine::EditResult deleted = engine.deletePages(docId, {0});
        QVERIFY2(deleted.ok, qPrintable(deleted.message));
        // The bookmark to the page stays, without a destination, at once.
        QCOMPARE(deleted.info.outline.size(), 3);
        QCOMPARE(deleted.info.outline.at(0).title, QStringLiteral("Chapter 1"));
        // A page of -1 means no destination. Chapter 2 led to index 1 and now leads to 0, as the
        // page before it is gone.
        QCOMPARE(deleted.info.outline.at(0).page, -1);
        QCOMPARE(deleted.info.outline.at(1).page, 0);
        if (undone) {
            const PdfEngine::EditResult restored = engine.restorePages(docId, deleted.undoToken);
            QVERIFY2(restored.ok, qPrintable(restored.message));
            QCOMPARE(restored.info.outline.at(0).page, 0);
        }
        // The last argument is true when the save goes over the opened file and false for the
        // copy.
        const PdfEngine::EditResult saved = engine.save(docId, target, target == path);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        if (undone) {
            // Back as it was: nothing is written.
            QCOMPARE(TestFiles::bytes(target), original);
        }
        QCOMPARE(QpdfProgram::check(target), QString());
        QCOMPARE(deletionTimesReachable(target, "Secret 1"), undone ? 1 : 0);
        // Finding this text once also shows that qpdf gave output: with none, the 0 expected for
        // "Secret 1" would prove nothing.
        QCOMPARE(deletionTimesReachable(target, "Secret 2"), 1);
        // Expects 1 for the field fixture after an undo and 0 otherwise, as the other fixtures
        // have no typed value.
        QCOMPARE(deletionTimesReachable(target, "Typed 1"), kind == QLatin1String("field's only widget") && undone);
        QStringList items;
        QVERIFY2(deletionOutline(target, &items), qPrintable(items.join(", ")));
        QCOMPARE(items, undone ? QStringList({"Chapter 1: 1", "Chapter 2: 2", "Chapter 3: 3"})
                               : QStringList({"Chapter 1: 0", "Chapter 2: 1", "Chapter 3: 2"}));
        // Where mutool can't be run, its check is passed over.
        const TestCertificates::Tool mutool =
            TestCertificates::runTool(QStringLiteral("mutool"), {QStringLiteral("show"), target, QStringLiteral("outline")});
        // A file written back as it was keeps its own faults.
        if (mutool.ran && !(undone && kind == QLatin1String("page under a wrong parent"))) {
            QVERIFY2(!mutool.output.contains("error"), mutool.output.constData());
        }
        // What led to the second page still leads there.
        QPDF qpdf;
        qpdf.processFile(QFile::encodeName(target).constData());
        std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
        QCOMPARE(int(pages.size()), undone ? 3 : 2);
        // The second page is at index 1 when the first is back and at index 0 when it is gone. The
        // third page, which has the links, is the last one either way.
        const QPDFObjectHandle second = pages.at(undone ? 1 : 0);
        QPDFObjectHandle annots = pages.back().getKey("/Annots");
        if (kind.startsWith(QLatin1String("link")) || kind == QLatin1String("named destination")) {
            QCOMPARE(annots.getArrayNItems(), undone ? 2 : 1);
        }
        if (kind == QLatin1String("link destination")) {
            // The link to the second page was added last, so the last item is the one to follow
            // whether or not the first link is still there.
            QCOMPARE(annots.getArrayItem(annots.getArrayNItems() - 1).getKey("/Dest").getArrayItem(0).getObjGen(),
                     second.getObjGen());
        } else if (kind == QLatin1String("open action")) {
            QCOMPARE(qpdf.getRoot().hasKey("/OpenAction"), undone);
        } else if (kind == QLatin1String("named destination")) {
            QPDFObjectHandle names = qpdf.getRoot().getKey("/Names").getKey("/Dests").getKey("/Names");
            // Each name takes two items: four with both names, two with (two) alone, whose value
            // is the last item.
            QCOMPARE(names.getArrayNItems(), undone ? 4 : 2);
            QCOMPARE(names.getArrayItem(names.getArrayNItems() - 1).getArrayItem(0).getObjGen(), second.getObjGen());
        } else if (kind == QLatin1String("structure element")) {
            // Item 0 is the Document element, and its /K holds the paragraphs in page order.
            QPDFObjectHandle kids = qpdf.getRoot().getKey("/StructTreeRoot").getKey("/K").getArrayItem(0).getKey("/K");
            QCOMPARE(kids.getArrayNItems(), undone ? 2 : 1);
            QCOMPARE(kids.getArrayItem(kids.getArrayNItems() - 1).getKey("/Pg").getObjGen(), second.getObjGen());
        } else if (kind == QLatin1String("field's only widget")) {
            QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
            QCOMPARE(fields.getArrayNItems(), undone ? 2 : 1);
            QCOMPARE(QpdfTools::textValue(fields.getArrayItem(fields.getArrayNItems() - 1).getKey("/T")),
                     QStringLiteral("Field 2"));
        }
    }

    void signedDeletionsNameThePageNowhere_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"bookmark", "link destination", "named destination", "structure element",
                                 "field's only widget"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }

    // A signed file keeps what its signature covers, the deleted page among
    // it; the update after it leads nowhere near the page.
    void signedDeletionsNameThePageNowhere()
    {
        QFETCH(QString, kind);
        QpdfTools::SignRequest request;
        request.page = 1;
        request.name = QStringLiteral("Signer Example");
        // Signed before the engine opens it, so the first page is among the bytes that the save
        // has to leave as they are.
        const QByteArray original =
            TestCertificates::signPdf(deletionFixture(kind), request, m_id, QStringLiteral("signing")).bytes;
        QVERIFY(!original.isEmpty());
        const QString path = TestPdf::write(m_dir->filePath(QStringLiteral("signed.pdf")), original);
        QPDF before;
        QpdfTools::openPdf(before, original, {});
        std::vector<QPDFObjectHandle> beforePages = before.getAllPages();
        // The number the page has in the signed bytes. It is read from them because the page is no
        // longer in the page tree after the save.
        const int gone = beforePages.front().getObjectID();

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(engine.deletePages(docId, {0}).ok);
        const PdfEngine::EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(path);
        // The save has to append: the file still starts with the signed bytes, and what follows
        // them is the update to look through.
        QVERIFY(written.startsWith(original));
        const QByteArray update = written.mid(original.size());
        // The space in front keeps longer numbers from matching: for page object 3, " 3 0 R" isn't
        // found in " 13 0 R".
        QVERIFY2(!update.contains(" " + QByteArray::number(gone) + " 0 R"), update.constData());
        QCOMPARE(QpdfProgram::check(path), QString());
        // The text is still among the signed bytes, but qpdf starts from the latest trailer and no
        // longer reaches it.
        QCOMPARE(deletionTimesReachable(path, "Secret 1"), 0);
        const QMap<QString, QString> verdicts = TestCertificates::pdfsigVerdicts(path);
        // A signature covers a fixed range of bytes, so an update appended after that range leaves
        // it valid.
        for (const QString& verdict : verdicts) {
            QCOMPARE(verdict, QStringLiteral("Signature is Valid."));
        }
    }

    void extractedPagesKeepNoLinkToPagesLeftOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("go-to actions") << "link go-to action";
        QTest::newRow("destinations of their own") << "link destination";
    }

    // Pages written to a file of their own lose the links that lead to pages
    // left out: no reader meets a link that goes nowhere.
    void extractedPagesKeepNoLinkToPagesLeftOut()
    {
        QFETCH(QString, kind);
        const QString path = TestPdf::write(m_dir->filePath(QStringLiteral("links.pdf")), deletionFixture(kind));
        const QString target = m_dir->filePath(QStringLiteral("page 3.pdf"));
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        // Both selections end with the third page, which has the links. With {2} both targets are
        // left out and no link stays; with {1, 2} the link to the second page stays. That is one
        // link less than pages in both cases.
        for (const QList<int>& pages : {QList<int>{2}, QList<int>{1, 2}}) {
            const PdfEngine::EditResult wrote = engine.writePages(docId, pages, target);
            QVERIFY2(wrote.ok, qPrintable(wrote.message));
            QPDF qpdf;
            qpdf.processFile(QFile::encodeName(target).constData());
            std::vector<QPDFObjectHandle> written = qpdf.getAllPages();
            // When no link is left the page may have no /Annots at all, which counts as 0 below.
            QPDFObjectHandle annots = written.back().getKey("/Annots");
            // Only the link to the second page stays, and only when it came along.
            QCOMPARE(annots.isArray() ? annots.getArrayNItems() : 0, int(pages.size()) - 1);
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                // A link that stays must still have something to follow, be it a destination of
                // its own or an action.
                QVERIFY2(annot.hasKey("/Dest") || annot.hasKey("/A"), annot.unparseResolved().c_str());
            }
            const TestCertificates::Tool pdfinfo = TestCertificates::runTool(QStringLiteral("pdfinfo"), {target});
            if (pdfinfo.ran) {
                QVERIFY2(!pdfinfo.output.contains("Illegal"), pdfinfo.output.constData());
            }
            QCOMPARE(QpdfProgram::check(target), QString());
        }
    }
};

QUORVALE_TEST(PdfEngineDeletionTest)
#include "PdfEngineDeletionTest.moc"

#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "ProgramSources.h"
#include "TestEnvelopes.h"
#include "TestPdf.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The fixture's labels: i and ii, then A-1 on (decimal with a prefix, a
// string that encryption covers too).
const QList<LabelRange> afterEditsRanges{{0, 'r', {}, 1}, {2, 'D', QStringLiteral("A-"), 1}};
// The labels of the pages left once the first is deleted.
const QList<QString> afterEditsShifted{"i", "A-1", "A-2", "A-3"};

// Five pages with those labels and what each edit works on: a bookmark to the
// first page, whose content is two streams (a blue bar in the second), a
// square without a name on the second page, a redaction mark on the third and
// a layer drawn on the fourth.
QByteArray afterEditsFixture()
{
    TestPdf::Document document;
    document.objects = {QStringLiteral("<< /Type /OCG /Name (Layer) >>")};
    document.extraCatalog = QStringLiteral("<< /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) >>] >> "
                                           "/OCProperties << /OCGs [@0] /D << /Order [@0] >> >> >>");
    document.outline = {TestPdf::Bookmark{QStringLiteral("One"), 0}};
    for (int i = 0; i < 5; ++i) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Page %1").arg(i + 1)};
        document.pages.append(page);
    }
    document.pages[1].annots = {TestPdf::Annot{QStringLiteral("Square"), QRectF(100, 100, 50, 50)}};
    document.pages[2].rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [70 688 300 704] >>")};
    document.pages[3].resources = QStringLiteral("<< /Properties << /L0 @0 >> >>");
    document.pages[3].content = "/OC /L0 BDC 1 0 0 rg 50 600 100 100 re f EMC\n";

    // qpdf reads the bytes in place: they live until it is done.
    const QByteArray built = TestPdf::build(document);
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, built, {});
    QPDFObjectHandle first = QPDFPageDocumentHelper(qpdf).getAllPages().front().getObjectHandle();
    QPDFObjectHandle content = first.getKey("/Contents");
    QPDFObjectHandle streams = content.isArray() ? content : QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{content});
    streams.appendItem(QPDFObjectHandle::newStream(&qpdf, "0 0 1 rg 72 500 50 20 re f\n"));
    first.replaceKey("/Contents", streams);
    return TestPdf::written(qpdf);
}

// What an edit that went through answers: nothing; else why it didn't.
QString afterEditsFailure(const EditResult& result)
{
    return result.ok ? QString() : QStringLiteral("refused: ") + result.message;
}

// The same for an edit and then its undo, which puts back the copy the edit
// kept.
QString afterEditsUndone(TestEngine& engine, int id, const EditResult& done)
{
    return done.ok ? afterEditsFailure(engine.restoreSnapshot(id, done.undoToken)) : afterEditsFailure(done);
}

QString afterEditsReload(TestEngine& engine, int id)
{
    const bool reloaded = engine.onRecord<bool>(id, [&engine](OpenDocument& doc) {
        return engine.reloadFromBytes(doc, engine.saveToMemory(doc, nullptr), nullptr);
    });
    return reloaded ? QString() : QStringLiteral("not reloaded");
}

EditResult afterEditsRename(TestEngine& engine, int id)
{
    QList<OutlineItem> outline = engine.info(id).outline;
    outline[0].title = QStringLiteral("Renamed");
    return engine.setOutline(id, outline);
}

EditResult afterEditsLink(TestEngine& engine, int id)
{
    LinkInfo link;
    link.page = 0;
    link.rect = QRectF(10, 10, 50, 20);
    link.action = 1;
    link.targetPage = 4;
    return engine.addLink(id, link);
}

// A reply to the square of the second page, which has no name: linking it
// goes through the whole document.
EditResult afterEditsReply(TestEngine& engine, int id)
{
    AnnotSpec spec;
    spec.subtype = FPDF_ANNOT_TEXT;
    spec.page = 1;
    spec.rect = QRectF(200, 200, 20, 20);
    spec.contents = QStringLiteral("Agreed");
    spec.replyType = QStringLiteral("R");
    spec.inReplyTo = engine.annotKey(id, 1, QStringLiteral("#0"));
    return engine.addAnnot(id, spec);
}

// A translucent square drawn from a path: adding it also writes its opacity
// through the whole document.
EditResult afterEditsTranslucentSquare(TestEngine& engine, int id)
{
    const QRectF rect(300, 300, 40, 40);
    QPainterPath path;
    path.addRect(rect);
    AnnotSpec spec;
    spec.subtype = FPDF_ANNOT_SQUARE;
    spec.page = 1;
    spec.rect = rect;
    spec.color = QColor(200, 30, 30, 128);
    spec.paths = {{path, QColor(255, 220, 220), QColor(200, 30, 30), 2}};
    return engine.addAnnot(id, spec);
}

EditResult afterEditsRemoveSquare(TestEngine& engine, int id)
{
    return engine.deleteAnnots(id, {{1, engine.annotKey(id, 1, QStringLiteral("#0"))}});
}

// The blue bar of the first page, drawn by its second content stream.
EditResult afterEditsDeleteBar(TestEngine& engine, int id)
{
    const QList<PageObject> objects = engine.pageObjects(id, 0);
    const auto bar = std::find_if(objects.cbegin(), objects.cend(),
                                  [](const PageObject& object) { return object.kind == PageObject::Drawing; });
    if (bar == objects.cend()) {
        EditResult none;
        none.message = QStringLiteral("no drawing on the first page");
        return none;
    }
    return engine.deleteObjects(id, 0, {bar->index});
}

EditResult afterEditsCrop(TestEngine& engine, int id)
{
    return engine.cropPages(id, {{4, QRectF(50, 50, 300, 300)}});
}

EditResult afterEditsKeepCopy(TestEngine& engine, int id)
{
    EditResult kept;
    kept.undoToken = engine.snapshot(id);
    kept.ok = kept.undoToken != 0;
    return kept;
}

// Passwords as UTF-8, as the password dialog hands them over.
EditResult afterEditsProtect(TestEngine& engine, int id, const char* open = "open", const char* owner = "own")
{
    Security::PasswordOptions options;
    options.openPassword = open;
    options.permissionsPassword = owner;
    return engine.applyPasswordSecurity(id, options);
}

// For the holder of the first test ID, whose envelopes are made and opened
// here (cleanup() takes them away again).
EditResult afterEditsCertificate(TestEngine& engine, int id)
{
    TestEnvelopes::install({{0, {}, QStringLiteral("file:zero"), QStringLiteral("Zero")}});
    Security::Recipient recipient;
    recipient.certificate = TestEnvelopes::certificate(0);
    return engine.applyCertificateSecurity(id, {recipient});
}

// An edit of the table: what it does to the open document (empty when every
// step went through, else what went wrong), and whether the document is held
// in memory afterwards. The unlocking opens the fixture restricted, with its
// user password, first.
struct AfterEdit
{
    const char* name;
    bool moves;
    QString (*run)(TestEngine& engine, int id);
};

const AfterEdit afterEdits[] = {
    {"left as opened", false, [](TestEngine&, int) { return QString(); }},
    {"reloaded from its own bytes", true, afterEditsReload},
    {"a bookmark renamed", true, [](TestEngine& e, int id) { return afterEditsFailure(afterEditsRename(e, id)); }},
    {"a link added", true, [](TestEngine& e, int id) { return afterEditsFailure(afterEditsLink(e, id)); }},
    {"a layer hidden", true,
     [](TestEngine& e, int id) { return afterEditsFailure(e.setLayersVisible(id, {false})); }},
    {"a reply linked to its comment", true,
     [](TestEngine& e, int id) { return afterEditsFailure(afterEditsReply(e, id)); }},
    {"a translucent comment added", true,
     [](TestEngine& e, int id) { return afterEditsFailure(afterEditsTranslucentSquare(e, id)); }},
    {"a comment removed", false,
     [](TestEngine& e, int id) { return afterEditsFailure(afterEditsRemoveSquare(e, id)); }},
    {"a comment removed, then undone", true,
     [](TestEngine& e, int id) { return afterEditsUndone(e, id, afterEditsRemoveSquare(e, id)); }},
    {"a drawing deleted from a page of two streams", true,
     [](TestEngine& e, int id) { return afterEditsFailure(afterEditsDeleteBar(e, id)); }},
    {"a page cropped", false, [](TestEngine& e, int id) { return afterEditsFailure(afterEditsCrop(e, id)); }},
    {"a page cropped, then undone", true,
     [](TestEngine& e, int id) { return afterEditsUndone(e, id, afterEditsCrop(e, id)); }},
    {"a copy kept and put back", true,
     [](TestEngine& e, int id) { return afterEditsUndone(e, id, afterEditsKeepCopy(e, id)); }},
    {"redactions applied", true,
     [](TestEngine& e, int id) { return afterEditsFailure(e.applyRedactions(id, {}, nullptr)); }},
    {"hidden information removed", true,
     [](TestEngine& e, int id) { return afterEditsFailure(e.sanitize(id, {})); }},
    {"password security applied", true,
     [](TestEngine& e, int id) { return afterEditsFailure(afterEditsProtect(e, id)); }},
    {"password security applied, passwords beyond ASCII", true,
     [](TestEngine& e, int id) {
         return afterEditsFailure(afterEditsProtect(e, id, "\u00f6ffnen", "\u20acigner"));
     }},
    {"password security applied, then undone", true,
     [](TestEngine& e, int id) { return afterEditsUndone(e, id, afterEditsProtect(e, id)); }},
    {"password security applied, then removed", true,
     [](TestEngine& e, int id) {
         const EditResult applied = afterEditsProtect(e, id);
         return applied.ok ? afterEditsFailure(e.removeSecurity(id, {})) : afterEditsFailure(applied);
     }},
    {"certificate security applied", true,
     [](TestEngine& e, int id) { return afterEditsFailure(afterEditsCertificate(e, id)); }},
    {"unlocked with the permissions password", true,
     [](TestEngine& e, int id) { return afterEditsFailure(e.unlock(id, "owner")); }},
};

// The places allowed to read a document's page labels before an edit, by
// file and function: the edits that renumber the pages, which read the ranges
// in the numbering they were written for, and the labels' own calls. Every
// other edit leaves them for the first need, when they are read from what the
// document then reads.
const QStringList afterEditsEarlyReads{
    QStringLiteral("engine/PdfEngine_edit.cpp: PdfEngine::deletePagesJob"),
    QStringLiteral("engine/PdfEngine_edit.cpp: PdfEngine::importFrom"),
    QStringLiteral("engine/PdfEngine_edit.cpp: PdfEngine::reorderPagesJob"),
    QStringLiteral("engine/labels/LabelJobs.cpp: LabelJobs::pageLabelRanges"),
    QStringLiteral("engine/labels/LabelJobs.cpp: LabelJobs::setPageLabels"),
    QStringLiteral("engine/labels/LabelJobs.cpp: LabelJobs::shiftLabelsForInsert"),
};

} // namespace

// The file's page labels are read when something first needs them (a page
// deleted, inserted or moved, a label changed, the ranges asked for), from
// what the document reads then: the file it was opened from (still open,
// whatever happened to its name), or the bytes an edit moved it into. Every
// edit that leaves the numbering alone keeps the catalog's labels in those
// bytes and opens them with the password it holds the document with, so no
// edit reads the labels before it.
class LabelsAfterEditsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void cleanup() { TestEnvelopes::uninstall(); }

    void everyEditLeavesTheFilesLabels_data()
    {
        QTest::addColumn<int>("edit"); // into afterEdits
        for (int i = 0; i < int(std::size(afterEdits)); ++i) {
            QTest::newRow(afterEdits[i].name) << i;
        }
    }

    void everyEditLeavesTheFilesLabels()
    {
        QFETCH(int, edit);
        const AfterEdit& row = afterEdits[edit];
        const bool locked = QByteArrayView(row.name).startsWith("unlocked");
        const QByteArray fixture = afterEditsFixture();
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("labelled-%1.pdf").arg(edit)),
                                            locked ? TestPdf::encryptRestricted(fixture, "user", "owner") : fixture);
        TestEngine engine;
        const DocInfo opened = engine.open(path, locked ? QByteArray("user") : QByteArray());
        QVERIFY2(opened.docId != 0, qPrintable(opened.error));
        const int id = opened.docId;

        const QString failure = row.run(engine, id);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.heldInMemory; }), row.moves);
        // Nothing has asked for the labels yet: the edit left them unread.
        QVERIFY(!engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.labelsLoaded; }));

        // What is read now comes from what the document reads, not its name.
        QVERIFY(QFile::remove(path));
        QCOMPARE(engine.pageLabelRanges(id), afterEditsRanges);
        const EditResult deleted = engine.deletePages(id, {0});
        QVERIFY2(deleted.ok, qPrintable(deleted.message));
        QCOMPARE(deleted.info.pageLabels, afterEditsShifted);
    }

    // A place in the program that reads the labels before its edit is one of
    // the few listed; one listed that no longer does leaves the list.
    void onlyRenumberingEditsReadTheLabelsFirst()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        // A function's definition starts at the line's start: a type, then
        // its name (with its class) and its parameters.
        static const QRegularExpression definition(
            QStringLiteral(R"(^(?:[\w:<>,*&]+\s+)+[*&]?(\w+(?:::~?\w+)?)\()"));
        static const QRegularExpression ownDefinition(QStringLiteral(R"(\bvoid\s+(\w+::)?loadLabelRanges\()"));
        QStringList found;
        for (auto source = sources.files().cbegin(); source != sources.files().cend(); ++source) {
            QString function;
            for (const QString& line : source.value().split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch defined = definition.match(line);
                if (defined.hasMatch() && !line.trimmed().endsWith(QLatin1Char(';'))) {
                    function = defined.captured(1);
                }
                const QString code = line.trimmed();
                if (code.startsWith(QLatin1String("//")) || !code.contains(QLatin1String("loadLabelRanges(")) ||
                    ownDefinition.match(code).hasMatch()) {
                    continue;
                }
                const QString place = source.key() + QStringLiteral(": ") + function;
                if (!found.contains(place)) {
                    found.append(place);
                }
            }
        }
        found.sort();
        QStringList listed = afterEditsEarlyReads;
        listed.sort();
        QCOMPARE(found, listed);
    }
};

QUORVALE_TEST(LabelsAfterEditsTest)
#include "LabelsAfterEditsTest.moc"

#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "security/Redactor.h"

#include <QTemporaryDir>
#include <QTest>


namespace {

// A page with two annotations alike of subtype (no /NM, so both go by keys of
// the engine's own): "Taken" on the left, with what the row adds to it, and
// "Stays" on the right; then a page with nothing on it. layer puts a hidden
// layer in the document for the taken one's /OC.
QByteArray rewritesPdf(const QString& subtype, const QString& takenEntries, bool layer)
{
    TestPdf::Document document;
    document.objects = {"<< /Type /OCG /Name (Hidden) >>"};
    if (layer) {
        document.extraCatalog = "<< /OCProperties << /OCGs [@0] /D << /OFF [@0] >> >> >>";
    }
    TestPdf::Page page;
    page.rawAnnots = {
        "<< /Type /Annot /Subtype /" + subtype + " /Rect [50 600 150 700] /Contents (Taken) " + takenEntries + " >>",
        "<< /Type /Annot /Subtype /" + subtype + " /Rect [300 600 400 700] /Contents (Stays) >>"};
    document.pages = {page, TestPdf::Page()};
    return TestPdf::build(document);
}

} // namespace

// Rewrites of the whole document that take some annotations out of their
// pages: the keys of those that went name nothing afterwards, and the key of
// one alike that stayed still names it, so that a selection held across the
// rewrite acts on what it selected or on nothing.
class AnnotKeysRewritesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void keysOfTakenAnnotationsNameNothing_data()
    {
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("entries"); // added to the one that goes
        QTest::addColumn<QString>("rewrite");
        QTest::addColumn<int>("markPage"); // of the redaction mark

        QTest::newRow("flattening the Fill & Sign marks") << "Square" << "/Subj (Fill Mark)" << "flatten" << 0;
        QTest::newRow("applying a redaction over one") << "Square" << "" << "redact" << 0;
        QTest::newRow("removing what lies on hidden layers") << "Square" << "/OC @0" << "hidden layers" << 0;
        QTest::newRow("finding and redacting a word of a free text")
            << "FreeText" << "/DA (/Helv 12 Tf 0 g)" << "redact the word" << 0;
        QTest::newRow("redacting a word of a free text on a page without marks")
            << "FreeText" << "/DA (/Helv 12 Tf 0 g)" << "redact the word" << 1;
    }

    void keysOfTakenAnnotationsNameNothing()
    {
        QFETCH(QString, subtype);
        QFETCH(QString, entries);
        QFETCH(QString, rewrite);
        QFETCH(int, markPage);
        QVERIFY(m_dir.isValid());
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("%1-%2.pdf").arg(rewrite).arg(markPage)),
                                            rewritesPdf(subtype, entries, rewrite == "hidden layers"));
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        const QList<AnnotInfo> before = engine.annotations(docId, 0);
        QCOMPARE(before.size(), 2);
        const QString taken = before.at(0).name;
        const QString stays = before.at(1).name;
        QVERIFY(taken != stays);

        EditResult result;
        if (rewrite == "flatten") {
            result = engine.flattenForm(docId, "Fill Mark");
        } else if (rewrite == "hidden layers") {
            Redactor::SanitizeOptions options;
            options.metadata = options.attachments = options.bookmarks = options.comments = false;
            options.fields = options.hiddenText = options.links = options.deleted = options.thumbs = false;
            result = engine.sanitize(docId, options);
        } else {
            // A mark over the taken one, or over nothing when a word is what
            // takes it.
            Redactor::Mark mark;
            mark.page = markPage;
            mark.rects = {rewrite == "redact" ? QRectF(45, 87, 110, 110) : QRectF(500, 700, 20, 20)};
            const EditResult marked = engine.addRedactMarks(docId, {mark});
            QVERIFY2(marked.ok, qPrintable(marked.message));
            result = engine.applyRedactions(docId, rewrite == "redact" ? QStringList() : QStringList{"Taken"});
        }
        QVERIFY2(result.ok, qPrintable(result.message));

        const QList<AnnotInfo> after = engine.annotations(docId, 0);
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).contents, QStringLiteral("Stays"));
        QCOMPARE(after.at(0).name, stays);
        QCOMPARE(engine.annotKey(docId, 0, taken), QString());
        // Used, the key of what went does nothing.
        QVERIFY(!engine.removeAnnot(docId, 0, taken).ok);
        QCOMPARE(engine.annotations(docId, 0).size(), 1);
        QVERIFY(engine.removeAnnot(docId, 0, stays).ok);
        QVERIFY(engine.annotations(docId, 0).isEmpty());
    }
};
QUORVALE_TEST(AnnotKeysRewritesTest)
#include "AnnotKeysRewritesTest.moc"

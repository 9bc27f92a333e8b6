#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "annotations/CommentFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace CommentFiles;

namespace {

// Five pages. Page 2 holds a named rectangle. Page 3 holds, by index: 0 a
// link, 1 a widget, 2 a highlight and 3, 4 ink marks, all with appearance
// streams (the first ink's calls a graphics state), 5 an unnamed rectangle,
// 6 a reply to it, 7 a reply to that reply, 8 a pop-up and 9 a line.
QByteArray jobsTestDocument()
{
    TestPdf::Document document;
    document.pages = QList<TestPdf::Page>(5);
    document.pages[1].rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /NM (p2-sq) >>")};
    TestPdf::Page& page = document.pages[2];
    page.annots = {
        {QStringLiteral("Link"), QRectF(10, 10, 50, 20)},
        {QStringLiteral("Widget"), QRectF(10, 40, 50, 20), 4, QStringLiteral("/FT /Tx /T (field)")},
        {QStringLiteral("Highlight"), QRectF(72, 700, 72, 12), 4,
         QStringLiteral("/NM (hl) /QuadPoints [72 712 144 712 72 700 144 700]"), "1 1 0 rg 0 0 72 12 re f"},
        {QStringLiteral("Ink"), QRectF(100, 100, 20, 20), 4, QStringLiteral("/NM (ink-gs) /InkList [[100 100 120 120]]"),
         "/GS0 gs 0 0 m 20 20 l S"},
        {QStringLiteral("Ink"), QRectF(200, 100, 20, 20), 4,
         QStringLiteral("/NM (ink-plain) /InkList [[200 100 220 120]]"), "0 0 m 20 20 l S"},
    };
    document.objects = {QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [300 300 400 350] /Contents (Box) >>")};
    page.rawAnnots = {
        QStringLiteral("@0"),
        QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [410 340 430 360] /NM (re-5) /IRT @0 >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [440 340 460 360] /NM (re-re) /QuorvaleIRT (re-5) >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Popup /Rect [300 600 400 700] /Parent @0 >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Line /Rect [0 400 300 500] /NM (ln) /L [10 450 290 450] >>"),
    };
    return TestPdf::build(document);
}

QStringList jobsTestNames(const QList<ImportRecord>& records)
{
    QStringList names;
    for (const ImportRecord& record : records) {
        names.append(record.spec.name);
    }
    return names;
}

const ImportRecord* jobsTestFind(const QList<ImportRecord>& records, const QString& name)
{
    for (const ImportRecord& record : records) {
        if (record.spec.name == name) {
            return &record;
        }
    }
    return nullptr;
}

QList<ImportRecord> jobsTestRead(const QByteArray& file)
{
    return isXfdf(file) ? readXfdf(file, nullptr) : readFdf(file, nullptr);
}

QByteArray jobsTestXfdf(const QString& annots)
{
    return (QStringLiteral("<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>") + annots +
            QStringLiteral("</annots></xfdf>"))
        .toUtf8();
}

} // namespace

class CommentFileJobsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void exportNamesUnnamedCommentsByPageAndIndex_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XFDF") << true;
        QTest::newRow("FDF") << false;
    }
    void exportNamesUnnamedCommentsByPageAndIndex()
    {
        QFETCH(bool, xfdf);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, jobsTestDocument());
        const QList<ImportRecord> records = jobsTestRead(engine.exportComments(id, xfdf, {}, QStringLiteral("a.pdf")));
        QCOMPARE(jobsTestNames(records), QStringList({"p2-sq", "hl", "ink-gs", "ink-plain", "quorvale-p3-5", "re-5",
                                                      "re-re", "ln"}));
        QCOMPARE(jobsTestFind(records, "re-5")->spec.inReplyTo, QStringLiteral("quorvale-p3-5"));
        QCOMPARE(jobsTestFind(records, "re-re")->spec.inReplyTo, QStringLiteral("re-5"));
        QCOMPARE(jobsTestFind(records, "quorvale-p3-5")->spec.contents, QStringLiteral("Box"));
        QCOMPARE(jobsTestFind(records, "quorvale-p3-5")->spec.page, 2);
        QCOMPARE(jobsTestFind(records, "quorvale-p3-5")->pageRect, QList<double>({300, 300, 400, 350}));
        QCOMPARE(jobsTestFind(records, "hl")->quadPoints, QList<double>({72, 712, 144, 712, 72, 700, 144, 700}));
        QCOMPARE(jobsTestFind(records, "ln")->vertices, QList<double>({10, 450, 290, 450}));
        QCOMPARE(jobsTestFind(records, "ink-plain")->inkList, QList<QList<double>>({{200, 100, 220, 120}}));
        // A highlight's appearance never travels; an ink's only when it
        // stands alone.
        QCOMPARE(jobsTestFind(records, "hl")->appearance, QString());
        QCOMPARE(jobsTestFind(records, "ink-gs")->appearance, QString());
        // Its form draws from the rectangle's corner: the text carries that place.
        QCOMPARE(jobsTestFind(records, "ink-plain")->appearance,
                 QStringLiteral("q 1.0000 0.0000 0.0000 1.0000 200.0000 100.0000 cm\n0 0 m 20 20 l S\nQ\n"));
    }

    void chosenNamesTakeTheirRepliesAlong_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("exported");
        QTest::newRow("replies of replies") << QStringList({"quorvale-p3-5"})
                                            << QStringList({"quorvale-p3-5", "re-5", "re-re"});
        QTest::newRow("a reply and its reply") << QStringList({"re-5"}) << QStringList({"re-5", "re-re"});
        QTest::newRow("names keep document order") << QStringList({"ln", "p2-sq"}) << QStringList({"p2-sq", "ln"});
        QTest::newRow("a name no comment bears") << QStringList({"nobody"}) << QStringList();
        QTest::newRow("names compare case-sensitively") << QStringList({"HL"}) << QStringList();
    }
    void chosenNamesTakeTheirRepliesAlong()
    {
        QFETCH(QStringList, names);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, jobsTestDocument());
        QTEST(jobsTestNames(jobsTestRead(engine.exportComments(id, true, names, {}))), "exported");
    }

    void documentsWithoutCommentsGiveAnEmptyList()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(2));
        QVERIFY(engine.exportComments(id, true, {}, {}).contains("<annots/>"));
        QVERIFY(engine.exportComments(id, false, {}, {}).contains("/Annots[]"));
        QCOMPARE(engine.exportComments(id + 100, true, {}, {}), QByteArray());
    }

    void pictureStampsTravelAt400PixelsWide()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec stamp;
        stamp.subtype = 13;
        stamp.rect = QRectF(100, 100, 200, 100);
        stamp.image = QImage(1000, 500, QImage::Format_RGB32);
        stamp.image.fill(Qt::blue);
        QVERIFY(engine.addAnnot(id, stamp).ok);
        const QString appearance = jobsTestRead(engine.exportComments(id, false, {}, {})).value(0).appearance;
        QVERIFY2(appearance.startsWith(QStringLiteral("q 200 0 0 100 100 592 cm\nBI /W 400 /H 200 /CS /RGB")),
                 qPrintable(appearance.left(80)));
        QVERIFY(appearance.contains(QStringLiteral("\n0000ff0000ff")));
    }

    void importLeavesOutWhatCannotOrNeedNotBeAdded()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, jobsTestDocument());
        const QByteArray file = jobsTestXfdf(QStringLiteral(
            "<square page='6' rect='0,0,10,10'/>"
            "<square page='-1' rect='0,0,10,10'/>"
            "<square page='0' rect='0,0,10'/>"
            "<square page='1' rect='0,0,10,10' name='p2-sq'/>"
            "<square page='0' rect='72,692,144,742' name='p2-sq'/>"
            "<square page='0' rect='0,0,10,10' name='twice'/>"
            "<circle page='0' rect='0,0,10,10' name='twice'/>"
            "<line page='4' rect='0,0,300,300' start='10,20' end='100,200'/>"));
        QString error = QStringLiteral("untouched");
        int skipped = -1;
        const QList<AnnotSpec> specs = engine.readCommentFile(id, file, &error, &skipped);
        QCOMPARE(error, QString());
        QCOMPARE(skipped, 4);
        QCOMPARE(specs.size(), 4);
        // Names are per page: the rectangle of page 2 does not hide one on page 1.
        QCOMPARE(specs.at(0).name, QStringLiteral("p2-sq"));
        QCOMPARE(specs.at(0).rect, QRectF(72, 50, 72, 50));
        QCOMPARE(specs.at(0).subtype, 5);
        QVERIFY(specs.at(0).ownType.isEmpty());
        // A later record of the same name gets a name of its own.
        QCOMPARE(specs.at(1).name, QStringLiteral("twice"));
        QVERIFY(specs.at(2).name.startsWith(QStringLiteral("quorvale-")));
        QCOMPARE(specs.at(2).name.size(), 45);
        const AnnotSpec& line = specs.at(3);
        QCOMPARE(line.subtype, 15);
        QCOMPARE(line.ownType, QStringLiteral("Line"));
        QCOMPARE(line.page, 4);
        QCOMPARE(line.points, QList<QPointF>({{10, 772}, {100, 592}}));
        // Its stroke is what the ink placeholder draws, and what saving makes
        // the line's ends of.
        QCOMPARE(line.inkStrokes, QList<QPolygonF>({QPolygonF({{10, 772}, {100, 592}})}));
    }

    void importReportsTheReadersSentence_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty data is read as FDF") << QByteArray() << true << "This is not an FDF comment file.";
        QTest::newRow("XML without annots") << QByteArray("<?xml version='1.0'?><x/>") << true
                                            << "This is not an XFDF comment file.";
        QTest::newRow("document not open") << jobsTestXfdf("<square page='0' rect='0,0,1,1'/>") << false
                                           << "The document is not open.";
    }
    void importReportsTheReadersSentence()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, open);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        QString error;
        int skipped = -1;
        QVERIFY(engine.readCommentFile(open ? id : id + 100, data, &error, &skipped).isEmpty());
        QTEST(error, "error");
        QCOMPARE(skipped, 0);
    }

    void exportedCommentsComeBackIntoAnotherDocument_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XFDF") << true;
        QTest::newRow("FDF") << false;
    }
    void exportedCommentsComeBackIntoAnotherDocument()
    {
        QFETCH(bool, xfdf);
        TestEngine engine;
        const int source = engine.openFixture(m_dir, jobsTestDocument());
        const int target = engine.openFixture(m_dir, TestPdf::pages(5));
        const QByteArray file = engine.exportComments(source, xfdf, {}, {});
        int skipped = -1;
        const QList<AnnotSpec> specs = engine.readCommentFile(target, file, nullptr, &skipped);
        QCOMPARE(skipped, 0);
        QCOMPARE(specs.size(), 8);
        for (const AnnotSpec& spec : specs) {
            QVERIFY2(engine.addAnnot(target, spec).ok, qPrintable(spec.name));
        }
        QList<AnnotInfo> before = engine.annotations(source, 2);
        QList<AnnotInfo> after = engine.annotations(target, 2);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            const QString name = before.at(i).name.startsWith(QLatin1Char('#'))
                                     ? QStringLiteral("quorvale-p3-%1").arg(before.at(i).name.mid(1))
                                     : before.at(i).name;
            QCOMPARE(after.at(i).name, name);
            QCOMPARE(after.at(i).subtype, before.at(i).subtype == 4 ? 15 : before.at(i).subtype);
            // Adding grows an ink mark's rectangle (a line's too) around its strokes.
            if (before.at(i).subtype != 15 && before.at(i).subtype != 4) {
                QCOMPARE(after.at(i).rect, before.at(i).rect);
            }
        }
        QCOMPARE(after.at(4).inReplyTo, QStringLiteral("quorvale-p3-5"));
        // Importing the same file again adds nothing: every comment is named.
        int again = -1;
        QVERIFY(engine.readCommentFile(target, file, nullptr, &again).isEmpty());
        QCOMPARE(again, 8);
    }
};

QUORVALE_TEST(CommentFileJobsTest)
#include "CommentFileJobsTest.moc"

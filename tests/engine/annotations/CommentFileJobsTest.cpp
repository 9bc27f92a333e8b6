#include "TestEngine.h"
#include "TestRegistry.h"

#include "QpdfProgram.h"
#include "TestPdf.h"
#include "annotations/CommentFiles.h"

#include <QPainterPath>
#include <QProcess>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

// A placeholder as the comment tools make it: kind in ownType, the drawing in
// paths (and an ink stroke for the kinds drawn as Ink).
AnnotSpec jobsTestPlaceholder(int subtype, const QString& ownType, const QString& subject, const QPolygonF& points)
{
    AnnotSpec spec;
    spec.subtype = subtype;
    spec.ownType = ownType;
    spec.subject = subject;
    spec.color = QColor(0, 0, 255, 128);
    QPainterPath path;
    path.addPolygon(points);
    spec.paths = {{path, QColor(), QColor(0, 0, 255), 2}};
    if (subtype == 15) {
        spec.inkStrokes = {points};
    } else {
        spec.rect = points.boundingRect();
    }
    return spec;
}

// What xmllint says of the XML file; empty when it finds it well formed.
QString jobsTestXmllint(const QString& path)
{
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    if (!lint.waitForFinished(30000)) {
        return QStringLiteral("xmllint did not run");
    }
    const QString said = QString::fromLocal8Bit(lint.readAll());
    return lint.exitCode() == 0 && said.isEmpty() ? QString() : said;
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
        // Comments are chosen by their keys: the unnamed one travels under
        // its page and index, and goes by a key of the engine's own.
        for (QString& name : names) {
            if (name == QLatin1String("quorvale-p3-5")) {
                name = engine.annotKey(id, 2, "#5");
            }
        }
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
            QString name = before.at(i).name;
            for (int j = 0; AnnotKeys::isOwnKey(name) && j < 20; ++j) {
                if (engine.annotKey(source, 2, QStringLiteral("#%1").arg(j)) == before.at(i).name) {
                    name = QStringLiteral("quorvale-p3-%1").arg(j);
                }
            }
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

    // A document's own comments come back as the ones it has, named or not:
    // nothing new into the document itself or a copy of it, every comment
    // once into a document without them.
    void aDocumentsOwnCommentsAreNotImportedTwice_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::addColumn<QString>("into");
        QTest::addColumn<int>("added");
        for (const bool xfdf : {true, false}) {
            const char* format = xfdf ? "XFDF" : "FDF";
            QTest::addRow("%s into the same document", format) << xfdf << QStringLiteral("same") << 0;
            QTest::addRow("%s into a copy", format) << xfdf << QStringLiteral("copy") << 0;
            QTest::addRow("%s into a document without them", format) << xfdf << QStringLiteral("blank") << 3;
        }
    }
    void aDocumentsOwnCommentsAreNotImportedTwice()
    {
        QFETCH(bool, xfdf);
        QFETCH(QString, into);
        QFETCH(int, added);
        TestPdf::Document document;
        document.pages = QList<TestPdf::Page>(1);
        document.objects = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [72 700 92 720] "
                                           "/Contents (First, unnamed) /T (Ann) >>")};
        document.pages[0].rawAnnots = {
            QStringLiteral("@0"),
            QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [72 600 92 620] /Contents (Second) /T (Bo) "
                           "/NM (second) >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (A reply) /T (Bo) "
                           "/IRT @0 >>"),
        };
        const QByteArray bytes = TestPdf::build(document);
        TestEngine engine;
        const int source = engine.openFixture(m_dir, bytes);
        const int target = into == QLatin1String("same") ? source
                           : into == QLatin1String("copy") ? engine.openFixture(m_dir, bytes)
                                                            : engine.openFixture(m_dir, TestPdf::pages(1));
        const QByteArray file = engine.exportComments(source, xfdf, {}, {});
        int skipped = -1;
        const QList<AnnotSpec> specs = engine.readCommentFile(target, file, nullptr, &skipped);
        QCOMPARE(specs.size(), added);
        QCOMPARE(skipped, 3 - added);
        for (const AnnotSpec& spec : specs) {
            QVERIFY2(engine.addAnnot(target, spec).ok, qPrintable(spec.name));
        }
        const QList<AnnotInfo> now = engine.annotations(target, 0);
        QCOMPARE(now.size(), 3);
        QStringList texts;
        for (const AnnotInfo& info : now) {
            texts.append(info.contents);
        }
        texts.sort();
        QCOMPARE(texts, (QStringList{"A reply", "First, unnamed", "Second"}));
        if (added > 0) {
            // The reply still answers the comment it answered.
            QCOMPARE(now.at(2).inReplyTo, now.at(0).name);
        }
        // A second import finds every comment there.
        int again = -1;
        QVERIFY(engine.readCommentFile(target, file, nullptr, &again).isEmpty());
        QCOMPARE(again, 3);
    }

    // Marks not saved yet are placeholders in the document; a comment file
    // carries them as the kinds they are.
    void unsavedPlaceholdersExportAsTheirRealKinds_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XFDF") << true;
        QTest::newRow("FDF") << false;
    }
    void unsavedPlaceholdersExportAsTheirRealKinds()
    {
        QFETCH(bool, xfdf);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const QPolygonF triangle({{100, 100}, {200, 100}, {150, 180}, {100, 100}});
        const QList<AnnotSpec> marks = {
            jobsTestPlaceholder(1, "Caret", "Inserted Text", QPolygonF({{50, 60}, {56, 50}, {62, 60}})),
            jobsTestPlaceholder(15, "Line", "Arrow", QPolygonF({{10, 300}, {110, 350}})),
            jobsTestPlaceholder(15, "Polygon", "Polygon", triangle),
            jobsTestPlaceholder(15, "PolyLine", "PolyLine", QPolygonF({{300, 100}, {350, 150}, {400, 100}})),
        };
        QStringList names;
        for (const AnnotSpec& mark : marks) {
            const PdfEngine::EditResult added = engine.addAnnot(id, mark);
            QVERIFY2(added.ok, qPrintable(added.message));
            names.append(added.names.first());
        }
        const QByteArray file = engine.exportComments(id, xfdf, {}, QStringLiteral("a.pdf"));
        if (xfdf) {
            QVERIFY(!file.contains("<ink") && !file.contains("<text"));
            QVERIFY(file.contains("<caret") && file.contains("<line") && file.contains("<polygon") &&
                    file.contains("<polyline"));
        }
        const QList<ImportRecord> records = jobsTestRead(file);
        QCOMPARE(jobsTestNames(records), names);
        QCOMPARE(records.at(0).spec.subtype, 14);
        QVERIFY(!records.at(0).appearance.isEmpty());
        QCOMPARE(records.at(1).spec.subtype, 4);
        QCOMPARE(records.at(1).vertices, QList<double>({10, 492, 110, 442}));
        QVERIFY(records.at(1).inkList.isEmpty());
        QCOMPARE(records.at(2).spec.subtype, 7);
        QCOMPARE(records.at(2).vertices, QList<double>({100, 692, 200, 692, 150, 612}));
        QCOMPARE(records.at(3).spec.subtype, 8);
        QCOMPARE(records.at(3).vertices.size(), 6);
        // The opacity travels with the colour, the appearance without the
        // state that gives it.
        for (const ImportRecord& record : records) {
            QCOMPARE(record.spec.color.alpha(), 128);
            QVERIFY(!record.appearance.contains(QLatin1String("QvCA")));
        }
    }

    void aReplyKeepsItsTargetBesideATwinOfItsName_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XFDF") << true;
        QTest::newRow("FDF") << false;
    }
    // Two squares share the name "dup" and a reply answers the second: in
    // the file each comment has a name of its own, and the reply, added to
    // another document and saved, points at the second square.
    void aReplyKeepsItsTargetBesideATwinOfItsName()
    {
        QFETCH(bool, xfdf);
        TestEngine engine;
        TestPdf::Document document;
        document.objects = {
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /NM (dup) /Contents (first) >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [100 10 160 60] /NM (dup) /Contents (second) >>")};
        TestPdf::Page page;
        page.rawAnnots = {QStringLiteral("@0"), QStringLiteral("@1"),
                          QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [200 10 220 30] /NM (reply) /IRT @1 "
                                         "/Contents (answer) >>")};
        document.pages = {page};
        const int source = engine.openFixture(m_dir, TestPdf::build(document));
        const QByteArray file = engine.exportComments(source, xfdf, {}, {});
        const QList<ImportRecord> records = jobsTestRead(file);
        const QStringList names = jobsTestNames(records);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
        QCOMPARE(jobsTestFind(records, "reply")->spec.inReplyTo, records.at(1).spec.name);
        QVERIFY(!file.contains("Quorvale"));

        const int target = engine.openFixture(m_dir, TestPdf::pages(1));
        for (const AnnotSpec& spec : engine.readCommentFile(target, file)) {
            QVERIFY2(engine.addAnnot(target, spec).ok, qPrintable(spec.name));
        }
        const QString path = m_dir.filePath(xfdf ? "twins-xfdf.pdf" : "twins-fdf.pdf");
        const PdfEngine::EditResult saved = engine.save(target, path, false);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QPDF qpdf;
        qpdf.processFile(path.toLocal8Bit().constData());
        QPDFObjectHandle first = qpdf.getAllPages().at(0);
        QPDFObjectHandle annots = first.getKey("/Annots");
        QCOMPARE(annots.getArrayNItems(), 3);
        QPDFObjectHandle reply = annots.getArrayItem(2);
        QCOMPARE(reply.getKey("/Contents").getUTF8Value(), std::string("answer"));
        QCOMPARE(reply.getKey("/IRT").getKey("/Contents").getUTF8Value(), std::string("second"));
    }

    void aReplyOnAnotherPageNamesItsRoot_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XFDF") << true;
        QTest::newRow("FDF") << false;
    }
    // A reply on the third page answers a square on the first, and the third
    // page has a note of the square's name: the file names the square as the
    // reply's target, and the reply, added to another document and saved,
    // points at the square on the first page.
    void aReplyOnAnotherPageNamesItsRoot()
    {
        QFETCH(bool, xfdf);
        TestEngine engine;
        TestPdf::Document document;
        document.objects = {
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /NM (root) /Contents (square) >>")};
        TestPdf::Page first;
        first.rawAnnots = {QStringLiteral("@0")};
        TestPdf::Page third;
        third.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [200 10 220 30] /NM (far) /IRT @0 "
                                          "/Contents (answer) >>"),
                           QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (root) "
                                          "/Contents (namesake) >>")};
        document.pages = {first, TestPdf::Page{}, third};
        const int source = engine.openFixture(m_dir, TestPdf::build(document));
        const QByteArray file = engine.exportComments(source, xfdf, {}, {});
        const QList<ImportRecord> records = jobsTestRead(file);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).spec.page, 0);
        QCOMPARE(jobsTestFind(records, "far")->spec.inReplyTo, records.at(0).spec.name);

        const int target = engine.openFixture(m_dir, TestPdf::pages(3));
        for (const AnnotSpec& spec : engine.readCommentFile(target, file)) {
            QVERIFY2(engine.addAnnot(target, spec).ok, qPrintable(spec.name));
        }
        const QString path = m_dir.filePath(xfdf ? "far-xfdf.pdf" : "far-fdf.pdf");
        const PdfEngine::EditResult saved = engine.save(target, path, false);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QPDF qpdf;
        qpdf.processFile(path.toLocal8Bit().constData());
        QPDFObjectHandle savedThird = qpdf.getAllPages().at(2);
        QPDFObjectHandle annots = savedThird.getKey("/Annots");
        QCOMPARE(annots.getArrayNItems(), 2);
        QPDFObjectHandle reply = annots.getArrayItem(0);
        QCOMPARE(reply.getKey("/Contents").getUTF8Value(), std::string("answer"));
        QCOMPARE(reply.getKey("/IRT").getKey("/Contents").getUTF8Value(), std::string("square"));
    }

    void aReplyToItselfComesInAsAPlainComment_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("XFDF") << jobsTestXfdf(QStringLiteral(
            "<text page='0' rect='10,10,30,30' name='me' inreplyto='me' replyType='group'><contents>self</contents>"
            "</text>"));
        QTest::newRow("FDF") << QByteArray(
            "%FDF-1.2\n1 0 obj\n<</FDF<</Annots[2 0 R]>>>>\nendobj\n2 0 obj\n<</Type/Annot/Subtype/Text/Page 0"
            "/Rect[10 10 30 30]/NM(me)/IRT 2 0 R/Contents(self)>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n");
    }
    void aReplyToItselfComesInAsAPlainComment()
    {
        QFETCH(QByteArray, file);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const QList<AnnotSpec> specs = engine.readCommentFile(id, file);
        QCOMPARE(specs.size(), 1);
        QCOMPARE(specs.at(0).inReplyTo, QString());
        QVERIFY(engine.addAnnot(id, specs.at(0)).ok);
        const QString path = m_dir.filePath(QStringLiteral("self-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(engine.save(id, path, false).ok);
        const QJsonObject dict = QpdfProgram::annotation(path, "me").dict;
        QCOMPARE(dict.value("/Contents").toString(), QStringLiteral("u:self"));
        for (const QString& key : dict.keys()) {
            QVERIFY2(!key.startsWith("/Quorvale") && key != "/IRT", qPrintable(key));
        }
    }

    void aLongTextIsExportedWhole_data()
    {
        QTest::addColumn<bool>("xfdf");
        QTest::newRow("XFDF") << true;
        QTest::newRow("FDF") << false;
    }
    // Longer than the comment lists read: the file takes the whole text.
    void aLongTextIsExportedWhole()
    {
        QFETCH(bool, xfdf);
        QString text;
        for (int i = 0; text.size() < 600000; ++i) {
            text += QStringLiteral("line %1 of a long note\n").arg(i);
        }
        text.truncate(600000);
        TestEngine engine;
        TestPdf::Page page;
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (long) /Contents (") +
                          text + QStringLiteral(") >>")};
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        QStringList leftOut{"not set"};
        const QByteArray file = engine.exportComments(id, xfdf, {}, {}, &leftOut);
        QCOMPARE(leftOut, QStringList());
        const QList<ImportRecord> records = jobsTestRead(file);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).spec.contents, text);
        if (xfdf) {
            const QString path = m_dir.filePath("long.xfdf");
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
            out.close();
            QCOMPARE(jobsTestXmllint(path), QString());
        }
    }

    // A name of the "#n" form names the page's n-th comment: imported, it is
    // renamed, so that removing it (the undo of the import) removes it and
    // not the page's first comment.
    void indexNamesAreRenamedOnImport()
    {
        TestEngine engine;
        TestPdf::Page page;
        page.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /NM (square) >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [100 10 120 30] /NM (note) >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Circle /Rect [200 10 260 60] /NM (circle) >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [300 10 320 30] /NM (other) >>")};
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        const QByteArray file = jobsTestXfdf(QStringLiteral(
            "<text page='0' rect='400,400,420,420' name='#0'><contents>imported</contents></text>"
            "<text page='0' rect='430,400,450,420' name='reply' inreplyto='#0'/>"));
        int skipped = -1;
        const QList<AnnotSpec> specs = engine.readCommentFile(id, file, nullptr, &skipped);
        QCOMPARE(skipped, 0);
        QCOMPARE(specs.size(), 2);
        QVERIFY(specs.at(0).name.startsWith(QStringLiteral("quorvale-")));
        QCOMPARE(specs.at(1).inReplyTo, specs.at(0).name);
        const PdfEngine::EditResult added = engine.addAnnot(id, specs.at(0));
        QVERIFY(added.ok);
        QVERIFY(engine.removeAnnot(id, 0, added.names.first()).ok);
        QStringList left;
        for (const AnnotInfo& info : engine.annotations(id, 0)) {
            left.append(info.name);
        }
        QCOMPARE(left, QStringList({"square", "note", "circle", "other"}));
        // Adding under such a name gives a name of its own, too.
        AnnotSpec named = specs.at(0);
        named.name = QStringLiteral("#1");
        const PdfEngine::EditResult again = engine.addAnnot(id, named);
        QVERIFY(again.ok);
        QVERIFY(again.names.first().startsWith(QStringLiteral("quorvale-")));
    }

    // Characters XML cannot hold, anywhere in a comment or in the file's
    // name, are left out: the export makes a well-formed file with every
    // comment in it.
    void charactersXmlCannotHoldAreLeftOut_data()
    {
        QTest::addColumn<QString>("unit");  // the character's UTF-16 code unit, in hexadecimal
        QTest::addColumn<QString>("field"); // where it stands
        const QStringList units = {"0001", "001F", "0000", "FFFE", "D83D"};
        const QStringList names = {"a control character", "the last control character", "NUL", "U+FFFE",
                                   "a surrogate without its pair"};
        for (qsizetype i = 0; i < units.size(); ++i) {
            for (const char* field : {"Contents", "T", "Subj", "file", "href"}) {
                QTest::addRow("%s in %s", qPrintable(names.at(i)), field) << units.at(i) << QString(field);
            }
        }
    }
    void charactersXmlCannotHoldAreLeftOut()
    {
        QFETCH(QString, unit);
        QFETCH(QString, field);
        const QString odd = QStringLiteral("<FEFF0061") + unit + QStringLiteral("0062>");
        TestPdf::Document document;
        document.objects = {QStringLiteral("<< /Type /EmbeddedFile >>stream\nhello\nendstream")};
        TestPdf::Page page;
        const QString texts = field == "Contents" || field == "T" || field == "Subj"
                                  ? QStringLiteral("/%1 %2").arg(field, odd)
                                  : QStringLiteral("/Contents (plain)");
        const QString fileName = field == "file" ? odd : QStringLiteral("(notes.txt)");
        page.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /NM (odd) %1 "
                           "/FS << /Type /Filespec /F %2 /UF %2 /EF << /F @0 >> >> >>")
                .arg(texts, fileName),
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [40 10 60 30] /NM (plain) >>")};
        document.pages = {page};
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build(document));
        const QString pdfName = field == "href" ? QStringLiteral("a%1b.pdf").arg(QChar(unit.toUShort(nullptr, 16)))
                                                : QStringLiteral("a.pdf");
        QStringList leftOut;
        const QByteArray file = engine.exportComments(id, true, {}, pdfName, &leftOut);
        QVERIFY(!file.isEmpty());
        QVERIFY(leftOut.isEmpty());
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("odd.xfdf")), file);
        const QString lint = jobsTestXmllint(path);
        QVERIFY2(lint.isEmpty(), qPrintable(lint));
        const QList<ImportRecord> records = readXfdf(file, nullptr);
        QCOMPARE(jobsTestNames(records), QStringList({"odd", "plain"}));
        const AnnotSpec& read = records.first().spec;
        const QString kept = field == "Contents" ? read.contents
                             : field == "T"      ? read.author
                             : field == "Subj"   ? read.subject
                             : field == "file"   ? read.fileName
                                                 : QString::fromUtf8(file.mid(file.indexOf("href=\"") + 6, 2));
        QCOMPARE(kept, QStringLiteral("ab"));
    }

    // A NUL in a comment's text travels through an FDF file: added from it,
    // the text has all its characters.
    void aNulComesBackThroughFdf()
    {
        TestEngine engine;
        TestPdf::Page page;
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (nul) "
                                         "/Contents <FEFF006100000062> /T <FEFF00780000> >>"),
                          QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [40 10 60 30] >>")};
        const int source = engine.openFixture(m_dir, TestPdf::build({page}));
        const QByteArray file = engine.exportComments(source, false, {}, {});
        const int target = engine.openFixture(m_dir, TestPdf::pages(1));
        const QList<AnnotSpec> specs = engine.readCommentFile(target, file);
        QCOMPARE(specs.size(), 2);
        for (const AnnotSpec& spec : specs) {
            QVERIFY2(engine.addAnnot(target, spec).ok, qPrintable(spec.name));
        }
        const QList<AnnotInfo> listed = engine.annotations(target, 0);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.first().name, QStringLiteral("nul"));
        QCOMPARE(listed.first().contents, QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        QCOMPARE(listed.first().author, QStringLiteral("x") + QChar(0));
        QCOMPARE(listed.first().subtype, 1);
    }

    // Numbers past what a page or a line can be are brought within it, so
    // that the document saved afterwards is one every reader can read.
    void hugeNumbersAreKeptWithinAPage()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const QByteArray file = jobsTestXfdf(QStringLiteral(
            "<ink page='0' rect='0,0,1e308,10' width='1e308' name='wide'>"
            "<inklist><gesture>1e308,5;10,-1e308;20,20</gesture></inklist></ink>"
            "<square page='0' rect='-1e300,0,50,50' width='-3' name='thin'/>"));
        const QList<AnnotSpec> specs = engine.readCommentFile(id, file);
        QCOMPARE(specs.size(), 2);
        QCOMPARE(specs.at(0).borderWidth, 100.0);
        QCOMPARE(specs.at(1).borderWidth, 0.0);
        for (const AnnotSpec& spec : specs) {
            const PdfEngine::EditResult added = engine.addAnnot(id, spec);
            QVERIFY2(added.ok, qPrintable(added.message));
        }
        const QString path = m_dir.filePath(QStringLiteral("huge.pdf"));
        const PdfEngine::EditResult saved = engine.save(id, path, false);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        const QString problems = QpdfProgram::check(path);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // Ink without a stroke has nothing to draw: it is left out and counted.
    void inkWithoutAStrokeIsSkipped()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        int skipped = -1;
        const QList<AnnotSpec> specs = engine.readCommentFile(
            id,
            jobsTestXfdf(QStringLiteral("<ink page='0' rect='0,0,10,10'/>"
                                        "<ink page='0' rect='0,0,10,10'><inklist><gesture/></inklist></ink>"
                                        "<ink page='0' rect='0,0,10,10'><inklist><gesture>1,2</gesture></inklist>"
                                        "</ink>")),
            nullptr, &skipped);
        QCOMPARE(skipped, 2);
        QCOMPARE(specs.size(), 1);
    }

    // XFDF is XML, which may come as UTF-16.
    void utf16FilesAreReadAsXfdf()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") +
                             QString::fromUtf8(jobsTestXfdf(QStringLiteral("<square page='0' rect='0,0,10,10'/>"))
                                                   .mid(21));
        QByteArray data("\xFF\xFE");
        for (const QChar c : text) {
            data += char(c.unicode() & 0xFF);
            data += char(c.unicode() >> 8);
        }
        QString error;
        QCOMPARE(engine.readCommentFile(id, data, &error).size(), 1);
        QCOMPARE(error, QString());
    }
};

QUORVALE_TEST(CommentFileJobsTest)
#include "CommentFileJobsTest.moc"

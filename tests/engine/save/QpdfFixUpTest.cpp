/*
 * Runs QpdfTools::fixUpAfterSave over small PDFs built in memory and checks the file it writes, or
 * that it writes none. A typical case writes a fixture into a temporary folder, calls the fix-up
 * with an input and an output path, then reopens the output with qpdf and inspects its
 * annotations, page labels or resources. Cases about files extended by an appended update also
 * fill a SaveFixUps, which says how much of the file is the older document and what may be assumed
 * about it. Tests share one folder and one log, so stale outputs are removed first and the log is
 * checked by its end, by a search or by comparing it before and after. The numbersOf tests near
 * the end stand apart and work on parsed objects without any file.
 */
#include "TestRegistry.h"

#include "TestPdf.h"
#include "labels/QpdfToolsLabels.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsAppended.h"
#include "save/QpdfToolsSave.h"
#include "save/QpdfToolsUpdate.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// An Ink placeholder as the annotations component writes it.
QString fixUpInk(const QString& type, const QString& subject, const QString& stroke,
                 const QString& extra = {})
{
    // The stroke goes in as the single inner array of /InkList, so "1 2 3 4" means one stroke of
    // two points. The four texts are replaced in one arg() call, so a percent sign inside one of
    // them is not taken for another placeholder.
    return QStringLiteral("<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /NM (quorvale-ink) "
                          "/QuorvaleType (%1) /Subj (%2) /InkList [[%3]] /C [1 0 0] %4 >>")
        .arg(type, subject, stroke, extra);
}

// Carries no private key of its own: without extra it is a plain note the fix-up has to leave
// alone, and a case turns it into a reply or a caret by passing the keys in extra.
QString fixUpNote(const QString& name, const QString& extra = {})
{
    return QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /NM (%1) /Contents (note) %2 >>")
        .arg(name, extra);
}

// Objects an update writes: number -> text.
using FixUpObjects = QMap<int, QByteArray>;

// The outcome of one fix-up run over a fixture written into a folder of its own.
struct FixUpRun
{
    // The return value of the fix-up. It is also true when there was nothing to do, so a case has
    // to look at changed to know whether output exists.
    bool ok = false;
    bool changed = false;
    QString error;
    QString input;
    // The path handed to the fix-up. A file is there only after a run that changed something.
    QString output;
};

} // namespace

// One temporary folder serves the whole class. Cases that go through run() get numbered file
// names, while those with fixed names such as saved.pdf overwrite them for each data row and must
// remove the old output themselves before testing whether one was written.
class QpdfFixUpTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString logPath() { return AppData::subfolder("logs") + "/qpdf.log"; }

    // A log that can't be opened reads as empty, so comparing it before and after a run also works
    // when nothing has been logged yet.
    QByteArray qpdfLog()
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Without labels the fix-up is not asked to touch page labels at all; an empty list is a
    // request to remove them. The two must stay distinct here, which is why the parameter is an
    // optional list and not just a list.
    FixUpRun run(const QByteArray& pdf, const std::optional<QList<LabelRange>>& labels = std::nullopt,
                 const QByteArray& password = {})
    {
        // Static, so the number goes on rising across tests and rows: in1.pdf, in2.pdf and so on.
        // No run can find the output of an earlier one under its own name.
        static int serial = 0;
        FixUpRun result;
        result.input = TestPdf::write(m_dir.filePath(QStringLiteral("in%1.pdf").arg(++serial)), pdf);
        result.output = result.input + ".qpdf";
        result.changed = true; // the call must clear it
        result.ok = QpdfTools::fixUpAfterSave(result.input, result.output, password, labels, &result.changed,
                                              &result.error, {});
        return result;
    }

    // The annotations of every page of the output, pages in order.
    static QList<QPDFObjectHandle> annotsOf(QPDF& qpdf)
    {
        // The list is flat, so an index counts on from page to page: with two annotations on page
        // 1, the first one on page 2 is at(2).
        QList<QPDFObjectHandle> list;
        for (QPDFObjectHandle page : qpdf.getAllPages()) {
            for (QPDFObjectHandle annot : page.getKey("/Annots").aitems()) {
                list.append(annot);
            }
        }
        return list;
    }

    static QStringList ownKeys(QPDF& qpdf)
    {
        // Gathers by prefix, not from a list of known keys, so a private key added later is caught
        // as well. Only the annotation's own entries are looked at, not dictionaries nested in
        // them.
        QStringList keys;
        for (QPDFObjectHandle annot : annotsOf(qpdf)) {
            for (const std::string& key : annot.getKeys()) {
                if (QString::fromStdString(key).startsWith("/Quorvale")) {
                    keys.append(QString::fromStdString(key));
                }
            }
        }
        return keys;
    }

private slots:
    void placeholderBecomesItsRealType_data()
    {
        // The columns entries and absent name only what a row cares about; other entries of the
        // result go unchecked. A row that must prove something was removed has to list it in
        // absent.
        QTest::addColumn<QString>("annot");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("entries"); // expected entries, in qpdf's syntax
        QTest::addColumn<QStringList>("absent");
        // A line has just two ends, so the middle point 20 20 is dropped: the first point 10 10
        // and the last 30 30 make up /L. The subject Arrow is what adds /LE, as the next row shows
        // by having none.
        QTest::newRow("arrow") << fixUpInk("Line", "Arrow", "10 10 20 20 30 30") << "/Line"
                               << "<< /L [10 10 30 30] /LE [/None /OpenArrow] /Subj (Arrow) /C [1 0 0] >>"
                               << QStringList{"/InkList", "/QuorvaleType"};
        QTest::newRow("plain line has no ends") << fixUpInk("Line", "Line", "1 2 3 4") << "/Line"
                                                << "<< /L [1 2 3 4] >>" << QStringList{"/InkList", "/LE"};
        // 1.23456 is rounded to 1.235, and the middle point 7 8 is dropped as for the arrow.
        QTest::newRow("line coordinates keep three decimals")
            << fixUpInk("Line", "Line", "1.23456 2 7 8 3 4.5") << "/Line"
            << "<< /L [1.235 2 3 4.5] >>" << QStringList{"/InkList"};
        // The fourth point 0 0 repeats the first. A /Polygon closes itself, so three points
        // remain.
        QTest::newRow("polygon drops its closing point")
            << fixUpInk("Polygon", "Polygon", "0 0 10 0 10 10 0 0") << "/Polygon"
            << "<< /Vertices [0 0 10 0 10 10] >>" << QStringList{"/InkList", "/BE"};
        // Same type as the row above; the subject Cloud alone makes the difference. The last point
        // differs from the first here, so all three points stay.
        QTest::newRow("cloud gets its border effect")
            << fixUpInk("Polygon", "Cloud", "0 0 10 0 10 10") << "/Polygon"
            << "<< /Vertices [0 0 10 0 10 10] /BE << /S /C /I 1 >> >>" << QStringList{"/InkList"};
        // The type decides and not the subject: this one says Polygon, yet the shape becomes a
        // /PolyLine. An open line doesn't close itself, so its repeated last point has to stay or
        // the final segment would be lost.
        QTest::newRow("polyline keeps a closing point")
            << fixUpInk("PolyLine", "Polygon", "0 0 5 5 0 0") << "/PolyLine"
            << "<< /Vertices [0 0 5 5 0 0] >>" << QStringList{"/InkList", "/BE"};
        // A caret starts from a /Text note instead of ink. Its /Name chooses a note icon, which
        // has no meaning on a caret, so it must go while the contents stay.
        QTest::newRow("caret") << fixUpNote("quorvale-c", "/QuorvaleType (Caret) /Name /Comment") << "/Caret"
                               << "<< /Sy /None /Contents (note) >>" << QStringList{"/Name", "/QuorvaleType"};
        // No /QuorvaleType here: the quorvale- name together with a known subject is enough.
        // Neither would do alone, as fileWithNothingToDoIsNotRewritten shows with a foreign name
        // and with an unknown subject.
        QTest::newRow("caret recognised by name and subject")
            << fixUpNote("quorvale-c", "/Subj (Inserted Text) /Name /Insert") << "/Caret"
            << "<< /Sy /None >>" << QStringList{"/Name"};
        QTest::newRow("arrow recognised by name and subject")
            << "<< /Type /Annot /Subtype /Ink /NM (quorvale-a) /Subj (Arrow) /InkList [[0 0 9 9]] >>"
            << "/Line"
            << "<< /L [0 0 9 9] /LE [/None /OpenArrow] >>" << QStringList{"/InkList"};
        // Three points are stored, but the last closes the shape, so only two would be left and
        // they enclose no area. The annotation keeps its ink with the full stroke, closing point
        // included, and loses just the marker.
        QTest::newRow("polygon of two points stays ink")
            << fixUpInk("Polygon", "Polygon", "0 0 10 10 0 0") << "/Ink"
            << "<< /InkList [[0 0 10 10 0 0]] >>" << QStringList{"/QuorvaleType", "/Vertices"};
        // One point can't give the two ends a line needs, so the ink stays as it was drawn.
        QTest::newRow("line of one point stays ink")
            << fixUpInk("Line", "Arrow", "5 5") << "/Ink"
            << "<< /InkList [[5 5]] >>" << QStringList{"/QuorvaleType"};
        QTest::newRow("unknown type only loses the marker")
            << fixUpInk("Square", "Square", "0 0 1 1") << "/Ink"
            << "<< /InkList [[0 0 1 1]] >>" << QStringList{"/QuorvaleType"};
    }

    void placeholderBecomesItsRealType()
    {
        // Each row runs as a document of one page with one annotation, so at(0) below is the one
        // under test.
        QFETCH(QString, annot);
        QFETCH(QString, subtype);
        QFETCH(QString, entries);
        QFETCH(QStringList, absent);
        TestPdf::Page page;
        page.rawAnnots = {annot};
        const FixUpRun result = run(TestPdf::build({page}));
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.changed);

        QPDF out;
        QpdfTools::openPdfFile(out, result.output, {});
        QPDFObjectHandle fixed = annotsOf(out).at(0);
        QCOMPARE(QpdfTools::nameValue(fixed.getKey("/Subtype")), subtype);
        // Parsing the expected text and writing it back evens out spacing, so both sides can be
        // compared as text. Numbers are still compared as written: 1.235 and 1.2350 would differ.
        // A key missing from the result reads as null and fails the comparison.
        QPDFObjectHandle expected = QPDFObjectHandle::parse(entries.toStdString());
        for (const std::string& key : expected.getKeys()) {
            QCOMPARE(QString::fromStdString(fixed.getKey(key).unparseResolved()),
                     QString::fromStdString(expected.getKey(key).unparseResolved()));
        }
        for (const QString& key : absent) {
            QVERIFY2(!fixed.hasKey(key.toStdString()), qPrintable(key));
        }
    }

    void replyIsLinkedToItsTarget_data()
    {
        // The column irt is the name the reply asks for, rt the kind of reply. The column linked
        // tells whether a target should be found, group whether /RT should then say /Group.
        QTest::addColumn<QString>("irt");
        QTest::addColumn<QString>("rt");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("group");
        QTest::newRow("group reply to a comment on another page") << "quorvale-t"
                                                                  << "Group" << true << true;
        QTest::newRow("plain reply") << "quorvale-t"
                                     << "R" << true << false;
        // No annotation has this name. The reply must survive as an ordinary comment, without a
        // dangling /IRT.
        QTest::newRow("target not found: a plain comment") << "quorvale-gone"
                                                           << "Group" << false << false;
        // The reply's own name is quorvale-r, so the search could find the reply itself. Linking
        // it would make an annotation that answers itself.
        QTest::newRow("reply naming itself: a plain comment") << "quorvale-r"
                                                              << "R" << false << false;
    }

    // Two annotations on page 1 share the target's name; the reply is on page 2
    // and must point at the first one visited.
    void replyIsLinkedToItsTarget()
    {
        QFETCH(QString, irt);
        QFETCH(QString, rt);
        QFETCH(bool, linked);
        QFETCH(bool, group);
        TestPdf::Page first;
        first.rawAnnots = {fixUpNote("quorvale-t"), fixUpNote("quorvale-t")};
        TestPdf::Page second;
        second.rawAnnots = {
            fixUpNote("quorvale-r", QStringLiteral("/QuorvaleIRT (%1) /QuorvaleRT (%2)").arg(irt, rt))};
        const FixUpRun result = run(TestPdf::build({first, second}));
        QVERIFY2(result.ok, qPrintable(result.error));
        // The private keys never stay in a saved file.
        QVERIFY(result.changed);
        QPDF out;
        QpdfTools::openPdfFile(out, result.output, {});
        QVERIFY(ownKeys(out).isEmpty());
        QList<QPDFObjectHandle> annots = annotsOf(out);
        // Index 2 because page 1 holds the two annotations named quorvale-t at 0 and 1.
        QPDFObjectHandle reply = annots.at(2);
        // The file was still written in this case, since the private keys had to be taken out;
        // only the link is left out.
        if (!linked) {
            QVERIFY(!reply.hasKey("/IRT") && !reply.hasKey("/RT"));
            return;
        }
        // /IRT must be a reference. A copy of the target written into the reply would look alike
        // but would not tie the two annotations together.
        QVERIFY(reply.getKey("/IRT").isIndirect());
        QCOMPARE(reply.getKey("/IRT").getObjGen(), annots.at(0).getObjGen());
        // For a plain reply an empty value is expected: PDF takes a missing /RT as /R, so only a
        // group reply has to state its kind.
        QCOMPARE(QpdfTools::nameValue(reply.getKey("/RT")), group ? QStringLiteral("/Group") : QString());
        QVERIFY(ownKeys(out).isEmpty());
    }

    // The target on the reply's own page is linked before one of the same
    // name elsewhere; a target written inside its page's /Annots becomes an
    // object of its own there, which the reply points at.
    void replyIsLinkedToTheTargetOfItsOwnPage_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("target an object of its own") << false;
        QTest::newRow("target written inside the list") << true;
    }
    void replyIsLinkedToTheTargetOfItsOwnPage()
    {
        QFETCH(bool, direct);
        TestPdf::Page first;
        // Both pages have a note named t. Page 1 is visited first, so a search that simply took
        // the first match would link the reply to the wrong page.
        first.rawAnnots = {fixUpNote("t")};
        TestPdf::Page second;
        second.rawAnnots = {fixUpNote("t"), fixUpNote("quorvale-r", "/QuorvaleIRT (t)")};
        QByteArray pdf = TestPdf::build({first, second});
        // Builds the second layout from the first: a shallow copy of the note is a direct
        // dictionary, and putting it in place of the reference writes the note inside the page's
        // list. Such a note has no object number that /IRT could refer to until the fix-up gives
        // it one.
        if (direct) {
            QPDF in;
            QpdfTools::openPdf(in, pdf, {});
            QPDFObjectHandle page = in.getAllPages().at(1);
            QPDFObjectHandle annots = page.getKey("/Annots");
            annots.setArrayItem(0, annots.getArrayItem(0).shallowCopy());
            pdf = QpdfTools::writePdf(in);
        }
        const FixUpRun result = run(pdf);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.changed);
        QPDF out;
        QpdfTools::openPdfFile(out, result.output, {});
        QPDFObjectHandle page = out.getAllPages().at(1);
        QPDFObjectHandle annots = page.getKey("/Annots");
        // The target keeps its place in the list, so index 0 is the note and index 1 the reply in
        // both rows.
        QPDFObjectHandle target = annots.getArrayItem(0);
        QVERIFY(target.isIndirect());
        QCOMPARE(annots.getArrayItem(1).getKey("/IRT").getObjGen(), target.getObjGen());
        QVERIFY(ownKeys(out).isEmpty());
    }

    void summaryCountsMarksLinksAndLabels()
    {
        // Four annotations, of which the arrow and the cloud count as marks and the reply as a
        // link; the plain note counts as neither. That gives the 2 and the 1 in the log line
        // below.
        TestPdf::Page page;
        page.rawAnnots = {fixUpNote("quorvale-t"), fixUpInk("Line", "Arrow", "0 0 1 1"),
                       fixUpInk("Polygon", "Cloud", "0 0 4 0 4 4"),
                       fixUpNote("quorvale-r", "/QuorvaleIRT (quorvale-t) /QuorvaleRT (R)")};
        const FixUpRun result =
            run(TestPdf::build({page, TestPdf::Page{}}), QList<LabelRange>{LabelRange{1, 'r', "", 1}});
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.changed);
        // Only the end is compared, since earlier cases write to the same log and the line starts
        // with text that isn't fixed here.
        QVERIFY(qpdfLog().endsWith(
            " fix-up: 2 marks given their real type, 1 links made, page labels written\r\n"));

        QPDF out;
        QpdfTools::openPdfFile(out, result.output, {});
        QVERIFY(ownKeys(out).isEmpty());
        QList<LabelRange> labels;
        QVERIFY(QpdfTools::readPageLabels(result.output, {}, &labels, nullptr));
        // One range was passed, starting at page index 1, but two are read back: a PDF label tree
        // must have an entry for page index 0, so the pages before the first range get one of
        // their own. The passed range is therefore at(1).
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(1).style, 'r');
    }

    void labelsAreWrittenOrRemoved_data()
    {
        QTest::addColumn<QList<LabelRange>>("labels");
        QTest::addColumn<bool>("tree");
        // The fixture already has a label tree with roman numerals, so this row tests replacing it
        // and the next one removing it.
        QTest::newRow("new list") << QList<LabelRange>{LabelRange{0, 'A', "x", 1}} << true;
        QTest::newRow("empty list removes the tree") << QList<LabelRange>{} << false;
    }

    void labelsAreWrittenOrRemoved()
    {
        QFETCH(QList<LabelRange>, labels);
        QFETCH(bool, tree);
        const QByteArray pdf =
            TestPdf::build(QList<TestPdf::Page>(2), "<< /PageLabels << /Nums [0 << /S /r >>] >> >>");
        const FixUpRun result = run(pdf, labels);
        QVERIFY(result.ok);
        QVERIFY(result.changed);
        // Removal is logged with the same words as writing. The zeros show that a change of labels
        // alone is enough to have the file written.
        QVERIFY(qpdfLog().endsWith(
            " fix-up: 0 marks given their real type, 0 links made, page labels written\r\n"));
        QPDF out;
        QpdfTools::openPdfFile(out, result.output, {});
        QCOMPARE(out.getRoot().hasKey("/PageLabels"), tree);
    }

    void fileWithNothingToDoIsNotRewritten()
    {
        // Each annotation misses what recognition needs: the first has no marker or known subject,
        // the second has the subject Arrow but a foreign name, the third a quorvale- name but the
        // subject Freehand.
        TestPdf::Page page;
        page.rawAnnots = {
            fixUpNote("quorvale-n"),
            "<< /Type /Annot /Subtype /Ink /NM (other-1) /Subj (Arrow) /InkList [[0 0 9 9]] >>",
            "<< /Type /Annot /Subtype /Ink /NM (quorvale-x) /Subj (Freehand) /InkList [[0 0 9 9]] >>"};
        // The log is taken before the run because a run with nothing to do must not add a line to
        // it either.
        const QByteArray logBefore = qpdfLog();
        const FixUpRun result = run(TestPdf::build({page}));
        QVERIFY(result.ok);
        QVERIFY(!result.changed);
        QVERIFY(result.error.isEmpty());
        QVERIFY(!QFile::exists(result.output));
        QCOMPARE(qpdfLog(), logBefore);
    }

    void rendererAdditionsGoWithAWrittenFileOnly_data()
    {
        // The first two columns are the two reasons for writing the file: being asked to remove
        // what the renderer added, or a resource name to restore. The column written is true when
        // either one holds.
        QTest::addColumn<bool>("rendererAlone");
        QTest::addColumn<bool>("nameLost");
        QTest::addColumn<bool>("written");
        QTest::newRow("nothing else to do") << false << false << false;
        QTest::newRow("asked to take them out") << true << false << true;
        QTest::newRow("a name to give back") << false << true << true;
    }

    // What the renderer left in a file is no reason by itself to write it
    // again unless asked; a file written for another reason (a resource name
    // its page's content still uses, given back from what the document was
    // read from) never takes it along.
    void rendererAdditionsGoWithAWrittenFileOnly()
    {
        QFETCH(bool, rendererAlone);
        QFETCH(bool, nameLost);
        QFETCH(bool, written);
        TestPdf::Page page;
        // The content selects a font by the name /F2, so a page whose resources lack that name has
        // lost something it still uses.
        page.content = "BT /F2 12 Tf ET\n";
        page.rawAnnots = {"<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /NM (drawn) "
                          "/PDFIUM_HasGeneratedAP true /AP << /N << >> >> >>"};
        const QByteArray original = TestPdf::build({page});
        const QString source = TestPdf::write(m_dir.filePath(QStringLiteral("source.pdf")), original);
        // The saved file keeps the numbering; its page lost the font its
        // content names (same length, so every offset holds).
        QByteArray saved = original;
        if (nameLost) {
            // The pattern asks for an object reference after the name, so it matches the entry in
            // the font resources and not "/F2 12 Tf" in the page content. Latin-1 gives one
            // character per byte, so the match position can be used as a byte offset.
            static const QRegularExpression courier(QStringLiteral("/F2( \\d+ 0 R)"));
            const QRegularExpressionMatch match = courier.match(QString::fromLatin1(original));
            QVERIFY(match.hasMatch());
            saved.replace(match.capturedStart(), 3, "/G2");
        }
        const QString input = TestPdf::write(m_dir.filePath(QStringLiteral("saved.pdf")), saved);
        const QString output = input + ".qpdf";
        // The rows share this path, and a file left by an earlier row would spoil the test on
        // whether one was written.
        QFile::remove(output);
        // Empty, so the annotation named drawn is not among those whose appearance is to be kept.
        // The options hold only a pointer to the set, which must live until the call is over.
        const QSet<QString> keep;
        QpdfTools::SaveFixUps extras;
        extras.keepAppearances = &keep;
        extras.rendererAlone = rendererAlone;
        extras.openSource = [&](QPDF& qpdf) { QpdfTools::openPdfFile(qpdf, source, {}); };
        // Starts as the opposite of what is expected, so the check fails if the call leaves it
        // untouched.
        bool changed = !written;
        QString error;
        QVERIFY2(QpdfTools::fixUpAfterSave(input, output, {}, std::nullopt, &changed, &error, {}, extras),
                 qPrintable(error));
        QCOMPARE(changed, written);
        QCOMPARE(QFile::exists(output), written);
        if (!written) {
            return;
        }
        QPDF out;
        QpdfTools::openPdfFile(out, output, {});
        QPDFObjectHandle written0 = out.getAllPages().at(0);
        // Holds in both written rows: in one the name was never lost, in the other it was renamed
        // to /G2 above and had to be given back from source.pdf.
        QVERIFY(written0.getKey("/Resources").getKey("/Font").hasKey("/F2"));
        QPDFObjectHandle annot = written0.getKey("/Annots").getArrayItem(0);
        QVERIFY(!annot.hasKey("/PDFIUM_HasGeneratedAP"));
        QVERIFY(!annot.hasKey("/AP"));
    }

    void namesAreGivenBackWhereAnUpdateChangedResources_data()
    {
        // The columns object and text are the one object the update replaces. Objects are numbered
        // from 1 in the order of the source list: 3 and 4 are the pages, 6 the fonts page 1
        // inherits, 7 the resources of page 2, 9 an unrelated dictionary.
        QTest::addColumn<int>("object");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QList<int>>("looked"); // pages looked at, from 1
        QTest::addColumn<bool>("tells");        // the update's objects alone tell them
        QTest::addColumn<bool>("givenBack");
        QTest::newRow("another object") << 9 << QByteArray("<< /Title (y) >>") << true << QList<int>{} << true
                                        << false;
        // The update holds the page itself with its resources inside, so its objects alone are
        // enough to tell that page 2 is concerned.
        QTest::newRow("a page") << 4
                                << QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R "
                                              "/Resources << /Font << >> >> >>")
                                << true << QList<int>{2} << true << true;
        // The update holds just a resource dictionary, and nothing in it says which page uses it.
        // The page is found only by going through the document's pages, so tells is false.
        QTest::newRow("a page's own resources") << 7 << QByteArray("<< /Font << >> >>") << true << QList<int>{2}
                                                << false << true;
        // Page 2 has resources of its own and doesn't inherit, so only page 1 is affected by the
        // new parent.
        QTest::newRow("the parent a page inherits from")
            << 2 << QByteArray("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << >> >> >>")
            << true << QList<int>{1} << false << true;
        // One step further away: page 1 gets its resources from the parent, and those refer to
        // object 6 for the fonts. Replacing that object empties the category although neither the
        // page nor its parent changed.
        QTest::newRow("an inherited category") << 6 << QByteArray("<< >>") << true << QList<int>{1} << false
                                               << true;
        // With no shared part both pages are looked at, but the unrelated object took no name
        // away, so there is nothing to give back and no file is written.
        QTest::newRow("a file written whole")
            << 9 << QByteArray("<< /Title (y) >>") << false << QList<int>{1, 2} << false << false;
    }

    // After an update appended to the document's file, only pages whose
    // resources the update wrote anew can have lost names: those are looked
    // at, by any way they reach their resources, and get the names their
    // content still uses back; a file written whole has all its pages looked at.
    void namesAreGivenBackWhereAnUpdateChangedResources()
    {
        QFETCH(int, object);
        QFETCH(QByteArray, text);
        QFETCH(bool, shared);
        QFETCH(QList<int>, looked);
        QFETCH(bool, tells);
        QFETCH(bool, givenBack);
        // Page 1 inherits its resources (an indirect font category) from the
        // page tree, page 2 has its own; both draw with /F2.
        const QByteArray source = TestPdf::fromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font 6 0 R >> >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R /Resources 7 0 R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
            "<< /F2 5 0 R >>",
            "<< /Font << /F2 5 0 R >> >>",
            "<< /Length 16 >>\nstream\nBT /F2 12 Tf ET\n\nendstream",
            "<< /Title (x) >>",
        });
        const QString sourcePath = TestPdf::write(m_dir.filePath(QStringLiteral("source.pdf")), source);
        const QString input = TestPdf::write(m_dir.filePath(QStringLiteral("saved.pdf")),
                                             TestPdf::withUpdate(source, {{object, text}}));
        // The update is appended behind the source, so the source's size is where the new bytes
        // begin. 0 stands for a file that shares nothing with it.
        const qint64 sharedBytes = shared ? source.size() : 0;

        QPDF saved;
        QpdfTools::openPdfFile(saved, input, {});
        QPDF original;
        QpdfTools::openPdfFile(original, sourcePath, {});
        QList<int> pages;
        // The pages are objects 3 and 4, so taking 2 off gives page numbers 1 and 2.
        for (const QPDFObjectHandle& page : QpdfTools::pagesWithNewResources(saved, original, sharedBytes)) {
            pages.append(page.getObjectID() - 2);
        }
        QCOMPARE(pages, looked);
        // Told from what the update writes, the same pages, or none told.
        if (shared) {
            // This overload sees only the objects the update wrote. An empty list means it is sure
            // that no page is concerned, as with the unrelated object; no value means it can't
            // tell and the pages have to be gone through.
            const auto told = QpdfTools::pagesWithNewResources(saved, QpdfTools::appendedObjects(saved, sharedBytes));
            QCOMPARE(told.has_value(), tells);
            if (told) {
                QList<int> toldPages;
                for (const QPDFObjectHandle& page : *told) {
                    toldPages.append(page.getObjectID() - 2);
                }
                QCOMPARE(toldPages, looked);
            }
        }

        // An update that gave the names back itself leaves the fix-up none
        // to look for: the source is not read, the file not written.
        {
            // Counts how often the fix-up opens the source. The result alone wouldn't show a
            // needless read, since nothing is changed either way.
            int sourceReads = 0;
            QpdfTools::SaveFixUps extras;
            extras.openSource = [&](QPDF& qpdf) {
                ++sourceReads;
                QpdfTools::openPdfFile(qpdf, sourcePath, {});
            };
            extras.sharedBytes = sharedBytes;
            extras.namesGivenBack = true;
            bool changed = true;
            QString error;
            QVERIFY2(QpdfTools::fixUpAfterSave(input, input + ".given", {}, std::nullopt, &changed, &error, {}, extras),
                     qPrintable(error));
            QVERIFY(!changed);
            QCOMPARE(sourceReads, 0);
        }

        // The fix-up, with and without the section the update points back to.
        for (const qint64 sharedXref : {qint64(-1), QpdfTools::findStartXref(source)}) {
            // Both rounds write to the same path and must give the same result: knowing the
            // section the update points back to may change how the pages are found, but not what
            // is repaired.
            const QString output = input + ".qpdf";
            QFile::remove(output);
            QpdfTools::SaveFixUps extras;
            extras.openSource = [&](QPDF& qpdf) { QpdfTools::openPdfFile(qpdf, sourcePath, {}); };
            extras.sharedBytes = sharedBytes;
            extras.sharedXref = sharedXref;
            extras.sharedClean = true;
            bool changed = !givenBack;
            QString error;
            QVERIFY2(QpdfTools::fixUpAfterSave(input, output, {}, std::nullopt, &changed, &error, {}, extras),
                     qPrintable(error));
            QCOMPARE(changed, givenBack);
            if (!givenBack) {
                continue;
            }
            QPDF out;
            QpdfTools::openPdfFile(out, output, {});
            // getAttribute follows /Parent, so the name is found for page 1, which inherits its
            // resources, as well as for page 2. Reading /Resources straight from the page would
            // miss the inherited ones.
            for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(out).getAllPages()) {
                QVERIFY(page.getAttribute("/Resources", false).getKey("/Font").hasKey("/F2"));
            }
        }
    }

    void annotationsAnUpdateWritesAreFixedUp_data()
    {
        // The fixture's page is object 3 and its one annotation object 5. An update can replace
        // the page and add object 7, or write an annotation straight into the page's list in place
        // of %1.
        const QByteArray line = fixUpInk("Line", "Line", "1 2 3 4").toLatin1();
        const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R %1] >>";
        QTest::addColumn<QByteArray>("fileAnnot");
        QTest::addColumn<FixUpObjects>("update");
        QTest::addColumn<bool>("fileClean");
        QTest::addColumn<bool>("pointsBack");
        QTest::addColumn<QString>("lastSubtype"); // of the page's last annotation after the fix-up
        QTest::addColumn<bool>("linked");        // the last annotation replies to the first
        const QByteArray note = fixUpNote("a").toLatin1();
        // An update that touches no annotation. In the rows using it the placeholder lies in the
        // older part of the file, so it is converted only if the fix-up looks beyond what the
        // update wrote.
        const FixUpObjects title{{6, "<< /Title (y) >>"}};
        // The page template is copied before each replace, because QByteArray::replace changes the
        // array it is called on.
        QTest::newRow("a placeholder the update writes")
            << note << FixUpObjects{{3, QByteArray(page).replace("%1", "7 0 R")}, {7, line}} << true
            << true << "/Line" << false;
        QTest::newRow("a placeholder written into the page's list")
            << note << FixUpObjects{{3, QByteArray(page).replace("%1", line)}} << true << true << "/Line"
            << false;
        // The reply is new but its target, the note named a, is in the older part, so the search
        // for names can't stop at the update's own objects.
        QTest::newRow("a reply to the file's note")
            << note
            << FixUpObjects{{3, QByteArray(page).replace("%1", "7 0 R")},
                                     {7, fixUpNote("b", "/QuorvaleIRT (a)").toLatin1()}}
            << true << true << "/Text" << true;
        QTest::newRow("a placeholder in a file not known to be clean")
            << line << title << false << true << "/Line" << false;
        QTest::newRow("an update that points elsewhere") << line << title << true << false << "/Line" << false;
    }

    // After an update appended to a file whose annotations need nothing,
    // what the update writes is fixed up wherever it puts an annotation, and
    // a reply finds its target in the file; a file not known to need nothing,
    // or an update that doesn't point back to it, has every page looked at.
    void annotationsAnUpdateWritesAreFixedUp()
    {
        QFETCH(QByteArray, fileAnnot);
        QFETCH(FixUpObjects, update);
        QFETCH(bool, fileClean);
        QFETCH(bool, pointsBack);
        QFETCH(QString, lastSubtype);
        QFETCH(bool, linked);
        const QByteArray source = TestPdf::fromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            fileAnnot,
            "<< /Title (x) >>",
        });
        const QString input = TestPdf::write(m_dir.filePath(QStringLiteral("annots.pdf")),
                                             TestPdf::withUpdate(source, update));
        const QString output = input + ".qpdf";
        QFile::remove(output);
        QpdfTools::SaveFixUps extras;
        extras.sharedBytes = source.size();
        // An offset of 1 doesn't match the section the update really points back to. What is
        // claimed about the older part then can't be relied on, even with sharedClean set, and the
        // whole file is looked at.
        extras.sharedXref = pointsBack ? QpdfTools::findStartXref(source) : 1;
        extras.sharedClean = fileClean;
        bool changed = false;
        QString error;
        QVERIFY2(QpdfTools::fixUpAfterSave(input, output, {}, std::nullopt, &changed, &error, {}, extras),
                 qPrintable(error));
        QVERIFY(changed);
        QPDF out;
        QpdfTools::openPdfFile(out, output, {});
        const QList<QPDFObjectHandle> annots = annotsOf(out);
        QVERIFY(!annots.isEmpty());
        QPDFObjectHandle last = annots.last();
        QCOMPARE(QString::fromStdString(last.getKey("/Subtype").getName()), lastSubtype);
        // Where the page has a single annotation, first and last are the same object. The check
        // still gives false there, because the missing /IRT is null and not that object.
        QCOMPARE(last.getKey("/IRT").isSameObjectAs(annots.first()), linked);
        QVERIFY(ownKeys(out).isEmpty());
    }

    void encryptedFileStaysEncrypted()
    {
        TestPdf::Page page;
        page.rawAnnots = {fixUpInk("Line", "Line", "0 0 1 1")};
        // Input and output are both opened with the user password, so the rewritten file must keep
        // accepting it besides still being encrypted.
        const QByteArray pdf = TestPdf::encrypt(TestPdf::build({page}), "user", "owner");
        const FixUpRun result = run(pdf, std::nullopt, "user");
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.changed);
        QPDF out;
        QpdfTools::openPdfFile(out, result.output, "user");
        QVERIFY(out.isEncrypted());
        QCOMPARE(QpdfTools::nameValue(annotsOf(out)[0].getKey("/Subtype")), QStringLiteral("/Line"));
    }

    void unreadableInputFailsWithoutThrowing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("password");
        // The header is right but no objects follow, so the failure comes from reading the
        // structure, not from a missing signature.
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.7\nthis is not a body\n") << QByteArray();
        QTest::newRow("wrong password")
            << TestPdf::encrypt(TestPdf::pages(1), "user", "owner") << QByteArray("nope");
    }

    void unreadableInputFailsWithoutThrowing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, password);
        const FixUpRun result = run(bytes, QList<LabelRange>{}, password);
        QVERIFY(!result.ok);
        QVERIFY(!result.changed);
        // The user's sentence; the library's words only in the log.
        const QString label = QStringLiteral("fix-up of %1: ").arg(result.input);
        QVERIFY2(result.error.endsWith(QStringLiteral(", so nothing was changed.")), qPrintable(result.error));
        QVERIFY(qpdfLog().contains(" " + label.toUtf8()));
        QVERIFY(!qpdfLog().contains(result.error.toUtf8()));
    }

    void missingInputFailsWithoutThrowing()
    {
        // Calls the fix-up directly, since run() writes its input first and so can't leave it
        // missing. changed starts as true to show that a failure clears it too.
        bool changed = true;
        QString error;
        const QString input = m_dir.filePath("absent.pdf");
        QVERIFY(!QpdfTools::fixUpAfterSave(input, input + ".qpdf", {}, std::nullopt, &changed, &error, {}));
        QVERIFY(!changed);
        QVERIFY2(error.endsWith(QStringLiteral(", so nothing was changed.")), qPrintable(error));
    }

    void numbersOfSkipsWhatIsNoNumber_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QList<double>>("numbers");
        // The string, the name and the null are left out without leaving gaps, and the numbers
        // keep their order. Positions in the result therefore don't match positions in the array.
        QTest::newRow("mixed items") << "[1 (x) 2.5 /N null -3]" << QList<double>{1, 2.5, -3};
        QTest::newRow("not an array") << "12" << QList<double>{};
        // 400 nines are far above the largest double, about 1.8e308. Such a number is skipped like
        // any other item that can't be used, so no infinity gets into the coordinates.
        QTest::newRow("huge real") << "[1 " + QString(400, '9') + ".0 2]" << QList<double>{1, 2};
    }

    void numbersOfSkipsWhatIsNoNumber()
    {
        QFETCH(QString, object);
        QFETCH(QList<double>, numbers);
        QCOMPARE(QpdfTools::numbersOf(QPDFObjectHandle::parse(object.toStdString())), numbers);
    }

    void numbersOfReadsAtMost200000Items()
    {
        // Five items more than the limit, so the size shows that the result is cut off at 200000
        // and neither refused nor returned whole.
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (int i = 0; i < 200005; ++i) {
            array.appendItem(QPDFObjectHandle::newInteger(i));
        }
        QCOMPARE(QpdfTools::numbersOf(array).size(), 200000);
    }
};

// The .moc include below is needed because the class with Q_OBJECT is declared in a source file:
// its generated code has to be compiled here, where the class is known.
QUORVALE_TEST(QpdfFixUpTest)
#include "QpdfFixUpTest.moc"

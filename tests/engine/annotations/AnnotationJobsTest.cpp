/*
 * Tests how the engine adds, removes and reads back PDF annotations through PDFium. A test usually
 * opens a small PDF in a fresh TestEngine, passes an AnnotSpec to addAnnot or a key to
 * removeAnnot, then checks the EditResult and what the page or the written file now holds. Adding
 * keeps a record per document and name in addedAnnots, and a later removal hands that record back,
 * while an annotation that came with the file is read from its page. Rectangles in an AnnotSpec
 * are in view points with y running down, whereas the raw fixtures use PDF coordinates with y
 * running up on a page 792 points high. Engine state and PDFium handles are reached inside
 * onEngine, and files that qpdf has passed show what was really written.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ChildRun.h"
#include "PeakMemory.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The engine's wording when a key or name leads to no annotation. It is compared exactly, so a
// change of the text in the engine has to be made here too.
const QString jobsNotOnPage = QStringLiteral("That comment is not on the page any more.");

// The first field in which the two records differ; empty when they are equal.
QString jobsSpecDifference(const AnnotSpec& a, const AnnotSpec& b)
{
    // Paths are compared member by member. Passing both end iterators makes lists of different
    // length unequal instead of reading past the shorter one.
    const auto samePaths = [](const QList<AnnotSpec::Path>& x, const QList<AnnotSpec::Path>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            return p.path == q.path && p.fill == q.fill && p.stroke == q.stroke && p.width == q.width;
        });
    };
    // Every comparison is made while the list is built, and the order of the rows decides which
    // difference is reported: records that differ in name and rect give "name". A field added to
    // AnnotSpec needs a row here, or a round trip that loses it still passes.
    const QList<QPair<const char*, bool>> fields = {
        {"subtype", a.subtype == b.subtype},
        {"page", a.page == b.page},
        {"name", a.name == b.name},
        {"contents", a.contents == b.contents},
        {"author", a.author == b.author},
        {"subject", a.subject == b.subject},
        {"modified", a.modified == b.modified},
        {"color", a.color == b.color},
        {"interiorColor", a.interiorColor == b.interiorColor},
        {"borderWidth", a.borderWidth == b.borderWidth},
        {"flags", a.flags == b.flags},
        {"rect", a.rect == b.rect},
        {"quads", a.quads == b.quads},
        {"inkStrokes", a.inkStrokes == b.inkStrokes},
        {"paths", samePaths(a.paths, b.paths)},
        {"appearance", a.appearance == b.appearance},
        {"defaultAppearance", a.defaultAppearance == b.defaultAppearance},
        {"image", a.image == b.image},
        {"fileName", a.fileName == b.fileName},
        {"fileData", a.fileData == b.fileData},
        {"inReplyTo", a.inReplyTo == b.inReplyTo},
        {"replyType", a.replyType == b.replyType},
        {"state", a.state == b.state},
        {"stateModel", a.stateModel == b.stateModel},
        {"creationDate", a.creationDate == b.creationDate},
        {"ownType", a.ownType == b.ownType},
        {"points", a.points == b.points},
        {"iconName", a.iconName == b.iconName},
        {"appearanceMatrix", a.appearanceMatrix == b.appearanceMatrix},
    };
    // Returning the name instead of a bool lets the caller compare with an empty string, so a
    // failing QCOMPARE prints the field that went wrong.
    for (const auto& [field, same] : fields) {
        if (!same) {
            return QString::fromLatin1(field);
        }
    }
    return {};
}

// Subtypes are PDFium's annotation numbers: here 1 is a text note, 3 free text, 4 a line, 5 a
// square, 6 a circle, 9 a highlight, 13 a stamp, 14 a caret, 15 ink and 17 a file attachment.
// Whatever else the AnnotSpec holds keeps its default, and tests rely on that when they compare
// whole records.
AnnotSpec jobsSpec(int subtype, const QRectF& rect)
{
    AnnotSpec spec;
    spec.subtype = subtype;
    spec.rect = rect;
    return spec;
}

// An invalid colour, passed as {}, leaves that part out: a box without a fill is written with S,
// one with both colours with B*. The path keeps QPainterPath's default odd-even fill rule, which
// is where the star comes from.
AnnotSpec::Path jobsBox(const QRectF& rect, const QColor& fill, const QColor& stroke, double width)
{
    QPainterPath path;
    path.addRect(rect);
    return {path, fill, stroke, width};
}

// Six different colours in a picture that is not square, so that swapped sides, a flipped row or
// exchanged colour channels would show up in a comparison.
QImage jobsPicture()
{
    QImage picture(3, 2, QImage::Format_RGB32);
    const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                             qRgb(255, 255, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // Filled row by row: i = 4 lands in column 1 of row 1 and is black.
    for (int i = 0; i < 6; ++i) {
        picture.setPixel(i % 3, i / 3, colours[i]);
    }
    return picture;
}

// A page with one comment, "bomb", that takes gigabytes once decoded while
// the file is a few megabytes: a file attachment whose file inflates to 2 GiB
// of zeros, or a stamp whose picture is 25,600 by 25,600 grey pixels.
QByteArray jobsBombDocument(bool stamp)
{
    TestPdf::Document document;
    // The large stream is Flate data already, as its /Filter says, and the form's content stream
    // has no filter in its dictionary, so the builder must leave both as they are.
    document.compressStreams = false;
    TestPdf::Page page;
    if (stamp) {
        // The marks @0 and @1 refer to entries of this list counted from 0, and streamData uses
        // the same numbers. The stamp's appearance is the form @1, which draws the picture @0.
        document.objects = {
            QStringLiteral("<< /Type /XObject /Subtype /Image /Width 25600 /Height 25600 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 /Filter /FlateDecode >>"),
            QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                           "/Resources << /XObject << /Im0 @0 >> >> >>")};
        // The length has to match the picture: 25600 * 25600 pixels of one byte are 655,360,000
        // bytes, which is 625 MiB.
        document.streamData = {{0, TestPdf::zerosFlate(625)}, {1, QByteArray("q 100 0 0 100 0 0 cm /Im0 Do Q")}};
        page.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 200] /NM (bomb) /AP << /N @1 >> >>")};
    } else {
        // The annotation points at the file specification @1, and that at the embedded stream @0,
        // so the file's name can be read without touching the data.
        document.objects = {QStringLiteral("<< /Type /EmbeddedFile /Filter /FlateDecode >>"),
                            QStringLiteral("<< /Type /Filespec /F (zeros.bin) /UF (zeros.bin) /EF << /F @0 >> >>")};
        // 2048 MiB of zeros make the 2 GiB file.
        document.streamData = {{0, TestPdf::zerosFlate(2048)}};
        page.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /FileAttachment /Rect [100 100 120 120] /NM (bomb) /FS @1 >>")};
    }
    document.pages = {page};
    return TestPdf::build(document);
}

} // namespace

// Lets an AnnotSpec be a column of the test tables, whose values travel by meta type between
// addColumn, newRow and QFETCH. The macro specialises a Qt template and so has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(AnnotSpec)

class AnnotationJobsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the written files. The directory is shared by all tests of the object, so without
    // the counter a second file would overwrite the first.
    int m_files = 0;

    // The document's bytes written to a new file, which qpdf must pass.
    QString writtenFile(TestEngine& engine, int docId)
    {
        const QString path =
            TestPdf::write(m_dir.filePath(QStringLiteral("written-%1.pdf").arg(++m_files)), engine.bytes(docId));
        // A failed check returns an empty path, as QVERIFY cannot be used in a function that
        // returns a value. Callers test for the empty path, and the warning keeps qpdf's own words
        // in the log.
        const QString problems = QpdfProgram::check(path);
        if (!problems.isEmpty()) {
            qWarning("qpdf --check: %s", qPrintable(problems));
            return {};
        }
        return path;
    }

    // Counts straight from PDFium, without the engine's own listing. A page that does not load
    // gives -1, so it cannot be mistaken for a page with no annotations. It stands above the
    // private slots, since Qt Test would otherwise treat a slot as a test.
    int annotCount(TestEngine& engine, int docId, int page)
    {
        return engine.onEngine<int>([&] {
            PdfiumPage loaded = loadPdfiumPage(engine.documentHandle(docId), page);
            return loaded ? FPDFPage_GetAnnotCount(loaded.get()) : -1;
        });
    }

private slots:
    // Qt Test calls the function ending in _data first and then runs the test once for each row.
    // The rows cover the kinds of annotation addAnnot makes, with different fields filled, because
    // the record has to come back with none of them lost.
    void removalHandsBackWhatWasAdded_data()
    {
        QTest::addColumn<AnnotSpec>("spec");

        AnnotSpec note = jobsSpec(1, QRectF(50, 60, 20, 20));
        // This row uses the second page, so that a page number dropped on the way would be
        // noticed; the other rows stay on page 0.
        note.page = 1;
        note.contents = QStringLiteral("Remember this\nand that");
        note.author = QStringLiteral("Ann");
        note.subject = QStringLiteral("Sticky Note");
        note.color = QColor(255, 230, 0);
        QTest::newRow("sticky note") << note;

        AnnotSpec box = jobsSpec(3, QRectF(100, 100, 150, 40));
        box.contents = QStringLiteral("Boxed text");
        box.defaultAppearance = QStringLiteral("/Helv 12 Tf 0 g");
        box.color = QColor(255, 0, 0);
        // The box is drawn from its own path besides carrying a default appearance, so both have
        // to survive the round trip.
        box.paths = {jobsBox(QRectF(100, 100, 150, 40), Qt::white, QColor(255, 0, 0), 1)};
        QTest::newRow("text box with paths") << box;

        AnnotSpec square = jobsSpec(5, QRectF(200, 300, 80, 50));
        square.color = QColor(0, 0, 255);
        square.interiorColor = QColor(200, 220, 255);
        square.borderWidth = 2;
        QTest::newRow("rectangle") << square;

        AnnotSpec oval = jobsSpec(6, QRectF(200, 400, 80, 50));
        oval.color = QColor(0, 128, 0);
        QTest::newRow("oval") << oval;

        // No rectangle is set here, nor in the pencil and line rows. The engine works one out for
        // the page, but the record handed back must still have the empty one it was given.
        AnnotSpec highlight;
        highlight.subtype = 9;
        highlight.quads = {QRectF(72, 100, 300, 14), QRectF(72, 114, 120, 14)};
        highlight.color = QColor(255, 255, 0);
        highlight.contents = QStringLiteral("Marked");
        QTest::newRow("two-quad highlight") << highlight;

        AnnotSpec pencil;
        pencil.subtype = 15;
        pencil.subject = QStringLiteral("Pencil");
        pencil.color = QColor(0, 0, 0);
        pencil.borderWidth = 2;
        // Two strokes with three and two points, so that strokes joined into one or cut to the
        // same length would be noticed.
        pencil.inkStrokes = {QPolygonF({{100, 500}, {110, 510}, {130, 505}}), QPolygonF({{140, 500}, {150, 520}})};
        QTest::newRow("pencil") << pencil;

        // PDFium cannot create a line annotation, as addFailures shows, so a line is made as ink
        // and ownType says what it stands for. The caret below is a text note for the same reason.
        AnnotSpec line;
        line.subtype = 15;
        line.ownType = QStringLiteral("Line");
        line.subject = QStringLiteral("Arrow");
        line.color = QColor(255, 0, 0);
        line.inkStrokes = {QPolygonF({{300, 100}, {400, 160}})};
        QTest::newRow("line placeholder") << line;

        AnnotSpec caret = jobsSpec(1, QRectF(320, 200, 10, 12));
        caret.ownType = QStringLiteral("Caret");
        caret.subject = QStringLiteral("Inserted Text");
        caret.contents = QStringLiteral("missing word");
        QTest::newRow("caret placeholder") << caret;

        AnnotSpec stamp = jobsSpec(13, QRectF(100, 600, 90, 60));
        stamp.subject = QStringLiteral("Approved");
        stamp.image = jobsPicture();
        QTest::newRow("picture stamp") << stamp;

        AnnotSpec attachment = jobsSpec(17, QRectF(500, 50, 20, 20));
        attachment.fileName = QStringLiteral("data.csv");
        attachment.fileData = QByteArray("a,b\n1,2\n");
        attachment.contents = QStringLiteral("The numbers");
        QTest::newRow("attachment") << attachment;

        // No annotation called "target-note" is on the page. A reply to a plain name is accepted
        // all the same; a target known by one of the engine's own keys has to exist, as
        // repliesNameOrLinkTheirTarget shows.
        AnnotSpec group = jobsSpec(1, QRectF(50, 60, 20, 20));
        group.inReplyTo = QStringLiteral("target-note");
        group.replyType = QStringLiteral("Group");
        QTest::newRow("Group reply") << group;

        // The one row that brings its own name and both dates, so it takes the branches below in
        // which the engine must keep what it was given and not fill in values of its own.
        AnnotSpec state = jobsSpec(1, QRectF(50, 60, 20, 20));
        state.name = QStringLiteral("my-own-name");
        state.inReplyTo = QStringLiteral("target-note");
        state.replyType = QStringLiteral("R");
        state.state = QStringLiteral("Accepted");
        state.stateModel = QStringLiteral("Review");
        state.contents = QStringLiteral("Accepted set by Ann");
        state.modified = QStringLiteral("D:20240102030405Z");
        state.creationDate = QStringLiteral("D:20240101000000Z");
        // 4 | 24 is 28; the listing must return the same number.
        state.flags = 4 | 24;
        QTest::newRow("state reply with its own name and dates") << state;
    }
    void removalHandsBackWhatWasAdded()
    {
        QFETCH(AnnotSpec, spec);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(2));

        const PdfEngine::EditResult added = engine.addAnnot(id, spec);
        QVERIFY2(added.ok, qPrintable(added.message));
        QCOMPARE(added.info.docId, id);
        QCOMPARE(added.changedPages, QList<int>{spec.page});
        QCOMPARE(added.names.size(), 1);
        const QString name = added.names.first();
        // Without a name the engine makes one: "quorvale-" has 9 characters and the UUID in lower
        // case, without braces, has 36, which gives 45.
        if (spec.name.isEmpty()) {
            QCOMPARE(name.size(), 45);
            QVERIFY2(QRegularExpression("^quorvale-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$").match(name).hasMatch(),
                     qPrintable(name));
        } else {
            QCOMPARE(name, spec.name);
        }
        QVERIFY(!writtenFile(engine, id).isEmpty());

        // The listing is compared with the spec field by field before the removal, so a value that
        // was kept in the record but did not reach the page is caught here.
        const QList<AnnotInfo> listed = engine.annotations(id, spec.page);
        QCOMPARE(listed.size(), 1);
        const AnnotInfo& info = listed.first();
        QCOMPARE(info.name, name);
        QCOMPARE(info.subtype, spec.subtype);
        QCOMPARE(info.page, spec.page);
        QCOMPARE(info.contents, spec.contents);
        QCOMPARE(info.author, spec.author);
        QCOMPARE(info.subject, spec.subject);
        QCOMPARE(info.flags, spec.flags);
        QCOMPARE(info.inReplyTo, spec.inReplyTo);
        QCOMPARE(info.replyType, spec.replyType);
        QCOMPARE(info.state, spec.state);
        QCOMPARE(info.stateModel, spec.stateModel);
        // A given date must be kept as it is. Otherwise the engine sets one, whose value the test
        // cannot know, so the form of a PDF date starting with "D:" is what can be checked.
        if (!spec.modified.isEmpty()) {
            QCOMPARE(info.modified, spec.modified);
        }
        QVERIFY(info.modified.startsWith(QLatin1String("D:")));
        // The listing shows the modification date as creation date when none was given.
        QCOMPARE(info.creationDate, spec.creationDate.isEmpty() ? info.modified : spec.creationDate);

        // Just the name and the modification date may have been filled in by the engine. The
        // creation date stays empty in the expected record although the listing showed one,
        // because the removal returns what was passed to addAnnot.
        AnnotSpec expected = spec;
        expected.name = name;
        expected.modified = info.modified;
        const PdfEngine::EditResult removed = engine.removeAnnot(id, spec.page, name);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QCOMPARE(removed.changedPages, QList<int>{spec.page});
        QCOMPARE(removed.removed.size(), 1);
        // An empty string means no difference; anything else is the name of the first field that
        // differs.
        QCOMPARE(jobsSpecDifference(removed.removed.first(), expected), QString());
        QVERIFY(engine.annotations(id, spec.page).isEmpty());

        // Removing twice must fail with a message and hand back nothing, or an undo built on the
        // result would create the annotation a second time.
        const PdfEngine::EditResult again = engine.removeAnnot(id, spec.page, name);
        QVERIFY(!again.ok);
        QCOMPARE(again.message, jobsNotOnPage);
        QVERIFY(again.removed.isEmpty());

        // The removed AnnotSpec creates it again, under the same name.
        const PdfEngine::EditResult redone = engine.addAnnot(id, removed.removed.first());
        QVERIFY2(redone.ok, qPrintable(redone.message));
        QCOMPARE(redone.names, QList<QString>{name});
    }

    void addFailures_data()
    {
        QTest::addColumn<AnnotSpec>("spec");
        QTest::addColumn<QString>("message");
        AnnotSpec before = jobsSpec(1, QRectF(10, 10, 20, 20));
        // The document has pages 0 and 1, so -1 and 2 are the nearest numbers outside on either
        // side.
        before.page = -1;
        QTest::newRow("page before the first") << before << "That page does not exist.";
        AnnotSpec after = jobsSpec(1, QRectF(10, 10, 20, 20));
        after.page = 2;
        QTest::newRow("page after the last") << after << "That page does not exist.";
        // Subtypes 4 and 14 are refused when asked for directly; they can be stored as
        // placeholders with an ownType, as the rows of the round trip do.
        QTest::newRow("a real line") << jobsSpec(4, QRectF(10, 10, 20, 20))
                                     << "PDFium cannot make this kind of annotation.";
        QTest::newRow("a caret") << jobsSpec(14, QRectF(10, 10, 20, 20))
                                 << "PDFium cannot make this kind of annotation.";
        AnnotSpec unstored = jobsSpec(17, QRectF(10, 10, 20, 20));
        // A name PDFium reads as empty: the file cannot be attached.
        unstored.fileName = QString(QChar(0)) + QStringLiteral("data.bin");
        // The data is good, so it is the name that makes this fail, and that happens after the
        // annotation was begun. The row thus tests the clean-up as well as the message.
        unstored.fileData = QByteArray("data");
        QTest::newRow("attachment that cannot be stored") << unstored << "PDFium could not finish the annotation.";
        // Written without an ink list, which every reader needs.
        QTest::newRow("ink without a stroke") << jobsSpec(15, QRectF(10, 10, 20, 20))
                                              << "An ink comment needs at least one stroke.";
        AnnotSpec emptyStrokes = jobsSpec(15, QRectF(10, 10, 20, 20));
        // The list of strokes is not empty, but none of them has a point. A check of the list's
        // size alone would let this through.
        emptyStrokes.inkStrokes = {QPolygonF(), QPolygonF()};
        QTest::newRow("ink whose strokes have no point")
            << emptyStrokes << "An ink comment needs at least one stroke.";
    }
    void addFailures()
    {
        QFETCH(AnnotSpec, spec);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(2));
        const PdfEngine::EditResult result = engine.addAnnot(id, spec);
        QVERIFY(!result.ok);
        QTEST(result.message, "message");
        QCOMPARE(result.info.docId, id);
        QVERIFY(result.names.isEmpty());
        // Both pages are counted whatever page the row asked for, since a failed addition must not
        // leave an annotation on either, and the pages -1 and 2 cannot be counted at all.
        QCOMPARE(annotCount(engine, id, 0), 0);
        QCOMPARE(annotCount(engine, id, 1), 0);
        // A failed addition must not leave a record behind either; a later removal under that name
        // would otherwise find something that was never on the page.
        QVERIFY(engine.onEngine<bool>([&] { return engine.addedAnnots.value(id).isEmpty(); }));
    }

    // The second addition fails when its annotation is already on the page and has to be taken off
    // again. Doing that by name could hit the first annotation, which is also called "shared", so
    // the clean-up has to know which one it made.
    void halfMadeAnnotationGoesNotAnEarlierOneOfItsName()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec note = jobsSpec(1, QRectF(10, 10, 20, 20));
        note.name = QStringLiteral("shared");
        QVERIFY(engine.addAnnot(id, note).ok);

        AnnotSpec unstored = jobsSpec(17, QRectF(100, 100, 20, 20));
        unstored.name = note.name;
        unstored.fileName = QString(QChar(0)) + QStringLiteral("data.bin");
        unstored.fileData = QByteArray("data");
        const PdfEngine::EditResult failed = engine.addAnnot(id, unstored);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.message, QStringLiteral("PDFium could not finish the annotation."));

        // The remaining annotation must be the note of subtype 1. Count and name alone would not
        // tell, as the attachment carried the same name.
        const QList<AnnotInfo> left = engine.annotations(id, 0);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().name, note.name);
        QCOMPARE(left.first().subtype, 1);
    }

    // A reply names a target that has a name of its own until the document
    // is saved; one known by a key of the engine's own is linked to it at
    // once, by reference, as nothing else could find it later.
    void repliesNameOrLinkTheirTarget_data()
    {
        QTest::addColumn<QString>("target"); // "#n" for the key of the n-th, anything else as it is
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ownKey"); // /QuorvaleIRT as written; "-" none
        QTest::newRow("a target with a name of its own") << "named" << "" << "named";
        // The first square has no /NM, and "#2" is the first of two squares called "dup". In
        // neither case would a name lead to one annotation, so the reply is linked by reference
        // and no name is written.
        QTest::newRow("a target without a name") << "#0" << "" << "-";
        QTest::newRow("a target whose name is shared") << "#2" << "" << "-";
        // This form is not resolved by the pattern below, which takes digits only, so the engine
        // gets it as it stands. The last column is not looked at, as the test returns after a
        // failure.
        QTest::newRow("a key no annotation has") << "#k999" << "The comment this replies to is not on the page any more." << "";
    }
    void repliesNameOrLinkTheirTarget()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(QString, ownKey);
        TestEngine engine;
        TestPdf::Page fixture;
        fixture.rawAnnots = {"<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] >>",
                             "<< /Type /Annot /Subtype /Square /Rect [300 600 400 700] /NM (named) >>",
                             "<< /Type /Annot /Subtype /Square /Rect [100 300 200 400] /NM (dup) >>",
                             "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /NM (dup) >>"};
        const int id = engine.openFixture(m_dir, TestPdf::build({fixture}));
        // An index written as "#0" is turned into the engine's key for that annotation; "named"
        // and "#k999" pass unchanged.
        const QString key = QRegularExpression("^#\\d+$").match(target).hasMatch() ? engine.annotKey(id, 0, target)
                                                                                   : target;
        AnnotSpec reply = jobsSpec(1, QRectF(10, 10, 18, 18));
        reply.inReplyTo = key;
        reply.replyType = QStringLiteral("Group");
        const PdfEngine::EditResult added = engine.addAnnot(id, reply);
        QCOMPARE(added.message, message);
        QCOMPARE(added.ok, message.isEmpty());
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        // Four squares come with the fixture and the reply makes five. After a failure the four
        // must be all there is.
        QCOMPARE(listed.size(), message.isEmpty() ? 5 : 4);
        if (!added.ok) {
            return;
        }
        // A new annotation goes to the end of the page, so the reply is last in the listing and
        // has index 4 below.
        QCOMPARE(listed.last().name, added.names.value(0));
        // The listing gives back the same key whichever way the target was stored, so callers need
        // not know whether a name or a reference was written.
        QCOMPARE(listed.last().inReplyTo, key);
        QCOMPARE(listed.last().replyType, QStringLiteral("Group"));
        const QString written = engine.onEngine<QString>([&] {
            PdfiumPage page = loadPdfiumPage(engine.documentHandle(id), 0);
            PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), 4));
            // Asking for the key first tells a missing entry, shown as "-", from one that is there
            // but empty.
            return FPDFAnnot_HasKey(annot.get(), "QuorvaleIRT")
                       ? AnnotRead::annotString(annot.get(), "QuorvaleIRT")
                       : QStringLiteral("-");
        });
        QCOMPARE(written, ownKey);
    }

    // No document is open, so 7 cannot be a valid id. The result keeps its defaults: not ok, no
    // message and document 0. Failures in an open document carry that document's id instead, as
    // addFailures and removalFailures check.
    void documentNotOpenGivesTheDefaultResult()
    {
        TestEngine engine;
        const PdfEngine::EditResult added = engine.addAnnot(7, jobsSpec(1, QRectF(10, 10, 20, 20)));
        QVERIFY(!added.ok);
        QVERIFY(added.message.isEmpty());
        QCOMPARE(added.info.docId, 0);
        const PdfEngine::EditResult removed = engine.removeAnnot(7, 0, QStringLiteral("#0"));
        QVERIFY(!removed.ok);
        QVERIFY(removed.message.isEmpty());
        QCOMPARE(removed.info.docId, 0);
    }

    void removalFailures_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // A page that does not load gives a failure without a message, unlike a key that leads
        // nowhere on a page that does.
        QTest::newRow("page that does not load") << 5 << "#0" << "";
        QTest::newRow("index past the last") << 0 << "#1" << jobsNotOnPage;
        QTest::newRow("unknown name") << 0 << "nobody" << jobsNotOnPage;
        QTest::newRow("index that is no number") << 0 << "#x" << jobsNotOnPage;
    }
    void removalFailures()
    {
        QFETCH(int, page);
        QFETCH(QString, name);
        TestEngine engine;
        TestPdf::Page fixture;
        fixture.annots = {{QStringLiteral("Square"), QRectF(100, 100, 50, 50)}};
        const int id = engine.openFixture(m_dir, TestPdf::build({fixture}));
        const PdfEngine::EditResult result = engine.removeAnnot(id, page, name);
        QVERIFY(!result.ok);
        QTEST(result.message, "message");
        QCOMPARE(result.info.docId, id);
        // Whatever the key was, the square of the fixture must still be there.
        QCOMPARE(annotCount(engine, id, 0), 1);
    }

    // These annotations were not made by addAnnot, so there is no stored record and the engine
    // builds the AnnotSpec from the page before it removes them.
    void removingAnnotationsOfTheFile()
    {
        TestEngine engine;
        TestPdf::Page fixture;
        fixture.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /Contents (plain) >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Line /Rect [0 700 200 800] /NM (l1) /Subj (Arrow) "
                           "/L [10 772 110 772] /C [1 0 0] >>")};
        const int id = engine.openFixture(m_dir, TestPdf::build({fixture}));

        const PdfEngine::EditResult square = engine.removeAnnot(id, 0, engine.annotKey(id, 0, "#0"));
        QVERIFY(square.ok);
        const AnnotSpec unnamed = square.removed.first();
        // An annotation without a name gets a generated one in its record, so that adding it again
        // leaves it with a name by which it can be found.
        QVERIFY2(QRegularExpression("^quorvale-[0-9a-f-]{36}$").match(unnamed.name).hasMatch(),
                 qPrintable(unnamed.name));
        QCOMPARE(unnamed.subtype, 5);
        QCOMPARE(unnamed.contents, QStringLiteral("plain"));
        // The rectangle is turned into view points: the top edge at 700 becomes 792 - 700 = 92,
        // and width and height stay 100.
        QCOMPARE(unnamed.rect, QRectF(100, 92, 100, 100));

        // The line is now the first annotation; it comes back as an ink placeholder.
        const PdfEngine::EditResult line = engine.removeAnnot(id, 0, QStringLiteral("l1"));
        QVERIFY(line.ok);
        const AnnotSpec placeholder = line.removed.first();
        QCOMPARE(placeholder.subtype, 15);
        QCOMPARE(placeholder.ownType, QStringLiteral("Line"));
        QCOMPARE(placeholder.subject, QStringLiteral("Arrow"));
        // The line's ends move from /L into a single ink stroke, and their y becomes 792 - 772 =
        // 20. The list of points stays empty, since the stroke holds them now.
        QCOMPARE(placeholder.inkStrokes, QList<QPolygonF>{QPolygonF({{10, 20}, {110, 20}})});
        QVERIFY(placeholder.points.isEmpty());

        // The placeholder must be fit to be added as it is, because PDFium would refuse a real
        // line.
        const PdfEngine::EditResult back = engine.addAnnot(id, placeholder);
        QVERIFY2(back.ok, qPrintable(back.message));
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().name, QStringLiteral("l1"));
        // It comes back as ink under its old name; the red comes from /C [1 0 0] of the original
        // line.
        QCOMPARE(listed.first().subtype, 15);
        QCOMPARE(listed.first().color, QColor(255, 0, 0));
    }

    // Both documents use the same name on purpose. With records kept by name alone, the text of
    // the second would replace that of the first.
    void storedSpecsBelongToTheirDocument()
    {
        TestEngine engine;
        const int first = engine.openFixture(m_dir, TestPdf::pages(1));
        const int second = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec spec = jobsSpec(1, QRectF(10, 10, 20, 20));
        spec.name = QStringLiteral("shared-name");
        spec.contents = QStringLiteral("first");
        QVERIFY(engine.addAnnot(first, spec).ok);
        spec.contents = QStringLiteral("second");
        QVERIFY(engine.addAnnot(second, spec).ok);
        // A later addition under the same name replaces the stored record.
        spec.contents = QStringLiteral("second, again");
        // The annotation is removed before it is added again, so the page holds one of that name
        // and the removal below cannot pick an older one.
        QVERIFY(engine.removeAnnot(second, 0, spec.name).ok);
        QVERIFY(engine.addAnnot(second, spec).ok);

        QCOMPARE(engine.removeAnnot(first, 0, spec.name).removed.first().contents, QStringLiteral("first"));
        QCOMPARE(engine.removeAnnot(second, 0, spec.name).removed.first().contents, QStringLiteral("second, again"));

        engine.close(first);
        QCOMPARE(engine.openDocumentCount(), 1);
        // Closing drops the records of that document and leaves the others alone. The second still
        // has its record although its annotation was removed above, so a record outlives the
        // removal.
        QVERIFY(engine.onEngine<bool>([&] { return !engine.addedAnnots.contains(first); }));
        QVERIFY(engine.onEngine<bool>([&] { return engine.addedAnnots.value(second).contains(spec.name); }));
    }

    void rectangleTakesInEveryPart_data()
    {
        QTest::addColumn<AnnotSpec>("spec");
        QTest::addColumn<QRectF>("rect");
        // The two quads lie one below the other, from y 100 to 114 and from 114 to 128. Their
        // union is as wide as the wider one and 28 high.
        AnnotSpec highlight;
        highlight.subtype = 9;
        highlight.quads = {QRectF(72, 100, 300, 14), QRectF(72, 114, 120, 14)};
        QTest::newRow("quads of a highlight without a rectangle") << highlight << QRectF(72, 100, 300, 28);
        AnnotSpec ink;
        ink.subtype = 15;
        // The stroke's box is 100 by 50 at (100, 100). Growing it by the full border of 3 on each
        // side gives 97, 97, 106 and 56.
        ink.borderWidth = 3;
        ink.inkStrokes = {QPolygonF({{100, 100}, {200, 150}})};
        // With an appearance of its own: an ink mark that PDFium draws itself
        // gets its rectangle grown by half the border once more.
        ink.appearance = QStringLiteral("0 0 m 1 1 l S");
        QTest::newRow("strokes grown by the border") << ink << QRectF(97, 97, 106, 56);
        // The path's box from 50 to 150 grows by its width of 4 to 46 to 154. Joined with the
        // given rectangle, which ends at 310, it runs from 46 to 310 and is 264 wide and high.
        AnnotSpec drawn = jobsSpec(3, QRectF(300, 300, 10, 10));
        drawn.paths = {jobsBox(QRectF(50, 50, 100, 100), {}, Qt::black, 4)};
        QTest::newRow("rectangle and paths grown by their width") << drawn << QRectF(46, 46, 264, 264);
    }
    void rectangleTakesInEveryPart()
    {
        QFETCH(AnnotSpec, spec);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const PdfEngine::EditResult added = engine.addAnnot(id, spec);
        QVERIFY2(added.ok, qPrintable(added.message));
        // Reads the annotation from the page through readAnnot. The record from removeAnnot would
        // not do here, as it returns the rectangle that was passed in.
        const AnnotSpec read = engine.onEngine<AnnotSpec>([&] {
            PdfiumPage page = loadPdfiumPage(engine.documentHandle(id), 0);
            PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), 0));
            return PdfEngine::readAnnot(page.get(), annot.get(), 0);
        });
        QTEST(read.rect, "rect");
    }

    void writtenAppearance_data()
    {
        QTest::addColumn<AnnotSpec>("spec");
        // An empty begins or ends matches any appearance, so such a row checks nothing at that
        // end.
        QTest::addColumn<QByteArray>("begins");
        QTest::addColumn<QByteArray>("ends");
        QTest::addColumn<QByteArray>("absent");

        // A translucent colour puts the graphics state /QvCA in front of everything else, before
        // the q, so that it applies to all that is drawn. The box has no fill, hence S at the end.
        AnnotSpec halfRed = jobsSpec(15, QRectF(100, 100, 50, 50));
        halfRed.inkStrokes = {QPolygonF({{100, 100}, {150, 150}})};
        halfRed.color = QColor(255, 0, 0, 128);
        halfRed.paths = {jobsBox(QRectF(100, 100, 50, 50), {}, QColor(255, 0, 0), 2)};
        QTest::newRow("half-transparent mark with paths")
            << halfRed << QByteArray("/QvCA gs\nq 1 J 1 j\n1.0000 0.0000 0.0000 RG 2 w\n") << QByteArray("S\nQ\n")
            << QByteArray();
        // The same mark at full opacity must be written without any graphics state.
        AnnotSpec opaque = halfRed;
        opaque.color.setAlpha(255);
        QTest::newRow("opaque mark with paths")
            << opaque << QByteArray("q 1 J 1 j\n") << QByteArray("S\nQ\n") << QByteArray("QvCA");
        AnnotSpec evenOdd = jobsSpec(3, QRectF(100, 100, 50, 50));
        evenOdd.paths = {jobsBox(QRectF(100, 100, 50, 50), Qt::white, Qt::black, 1)};
        QTest::newRow("odd-even fill and stroke") << evenOdd << QByteArray("q 1 J 1 j\n") << QByteArray("B*\nQ\n")
                                                  << QByteArray();
        // The text uses /GS0, a name that has to be looked up in the resources of the appearance.
        // An AnnotSpec carries the text alone, so the name would lead nowhere, and the text is
        // left out.
        AnnotSpec named = jobsSpec(15, QRectF(100, 100, 50, 50));
        named.inkStrokes = {QPolygonF({{100, 100}, {150, 150}})};
        named.appearance = QStringLiteral("/GS0 gs 100 642 m 150 692 l S");
        QTest::newRow("ink text with a named state is not taken")
            << named << QByteArray() << QByteArray() << QByteArray("/GS0");
        AnnotSpec plainInk = named;
        plainInk.appearance = QStringLiteral("1 0 0 RG 100 642 m 150 692 l S");
        QTest::newRow("ink text with plain operators is taken")
            << plainInk << QByteArray("1 0 0 RG 100 642 m 150 692 l S") << QByteArray() << QByteArray();
        // The matrix works in view points and the text in PDF ones, so y is flipped before and
        // after. A PDF point (x, y) is (x, 792 - y) in the view, the quarter turn makes it (y -
        // 792, x), and flipping back gives (y - 792, 792 - x). These are the numbers of the cm
        // operator: 0 -1 1 0 -792 792.
        AnnotSpec turned = jobsSpec(3, QRectF(100, 100, 50, 50));
        turned.appearance = QStringLiteral("0 0 m 10 10 l S");
        turned.appearanceMatrix = QTransform().rotate(90);
        QTest::newRow("text placed by a quarter turn")
            << turned << QByteArray("q 0.0000 -1.0000 1.0000 0.0000 -792.0000 792.0000 cm\n0 0 m 10 10 l S")
            << QByteArray("\nQ\n") << QByteArray();
        // Start and end are the same whole text, so neither a cm nor a surrounding q and Q may be
        // added when there is nothing to move.
        AnnotSpec placedAsIs = turned;
        placedAsIs.appearanceMatrix = QTransform();
        QTest::newRow("text with the identity is written as it is")
            << placedAsIs << QByteArray("0 0 m 10 10 l S") << QByteArray("0 0 m 10 10 l S") << QByteArray("cm");
        // A given text is not used for a square, so its line width "7 w" must not turn up. The
        // opacity state is still added to the appearance the square does have.
        AnnotSpec square = jobsSpec(5, QRectF(100, 100, 50, 50));
        square.color = QColor(0, 0, 255, 128);
        square.appearance = QStringLiteral("0.5 0.5 0.5 RG 7 w 0 0 m 9 9 l S");
        QTest::newRow("square keeps its own appearance")
            << square << QByteArray("/QvCA gs\n") << QByteArray() << QByteArray("7 w");
        // With neither paths nor text the engine leaves the appearance alone, and no state is
        // added although the colour is translucent.
        AnnotSpec plainSquare = square;
        plainSquare.appearance.clear();
        QTest::newRow("translucent square without appearance text")
            << plainSquare << QByteArray() << QByteArray() << QByteArray("QvCA");
    }
    void writtenAppearance()
    {
        QFETCH(AnnotSpec, spec);
        QFETCH(QByteArray, begins);
        QFETCH(QByteArray, ends);
        QFETCH(QByteArray, absent);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const PdfEngine::EditResult added = engine.addAnnot(id, spec);
        QVERIFY2(added.ok, qPrintable(added.message));
        const QString path = writtenFile(engine, id);
        QVERIFY(!path.isEmpty());
        // Looked up by name in the file qpdf has read, so the check covers what was saved and not
        // what PDFium holds in memory.
        const QpdfProgram::Annotation written = QpdfProgram::annotation(path, added.names.first());
        QVERIFY(!written.dict.isEmpty());
        QVERIFY2(written.appearance.startsWith(begins), written.appearance.constData());
        QVERIFY2(written.appearance.endsWith(ends), written.appearance.constData());
        // The guard is needed because every byte array contains the empty one, and a row without
        // forbidden text would fail.
        if (!absent.isEmpty()) {
            QVERIFY2(!written.appearance.contains(absent), written.appearance.constData());
        }

        // The state is expected when the colour is translucent and the spec brings paths or a
        // text. The last row of the table has the colour alone and must not get it.
        const bool translucent = spec.color.isValid() && spec.color.alpha() < 255 &&
                                 (!spec.paths.isEmpty() || !spec.appearance.isEmpty());
        const QJsonObject states =
            written.appearanceDict.value("/Resources").toObject().value("/ExtGState").toObject();
        QCOMPARE(states.contains("/QvCA"), translucent);
        if (translucent) {
            // An alpha of 128 out of 255 is 0.50196, written with three decimals as 0.502. The
            // annotation's /CA and the state's values for strokes and fills have to agree.
            QCOMPARE(written.dict.value("/CA").toDouble(), 0.502);
            const QJsonObject state = states.value("/QvCA").toObject();
            QCOMPARE(state.value("/CA").toDouble(), 0.502);
            QCOMPARE(state.value("/ca").toDouble(), 0.502);
        }
    }

    // Finding the annotation by name when the opacity is written could reach the older box, which
    // would turn translucent while the ink stayed opaque. The two have different subtypes so that
    // they can be told apart in the file.
    void opacityGoesToTheNewAnnotationNotAnEarlierOneOfItsName()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec box = jobsSpec(3, QRectF(10, 10, 50, 50));
        box.name = QStringLiteral("shared");
        box.paths = {jobsBox(QRectF(10, 10, 50, 50), Qt::white, Qt::black, 1)};
        QVERIFY(engine.addAnnot(id, box).ok);
        AnnotSpec ink = jobsSpec(15, QRectF(100, 100, 50, 50));
        ink.inkStrokes = {QPolygonF({{100, 100}, {150, 150}})};
        ink.name = box.name;
        ink.color = QColor(255, 0, 0, 128);
        ink.paths = {jobsBox(QRectF(100, 100, 50, 50), {}, QColor(255, 0, 0), 2)};
        QVERIFY(engine.addAnnot(id, ink).ok);

        const QString path = writtenFile(engine, id);
        QVERIFY(!path.isEmpty());
        // Which of the two got the opacity state in its appearance.
        const QJsonObject objects = QpdfProgram::objects(path);
        // Keyed by subtype, as the name is the same for both. Comparing the whole map also fails
        // when one of them is missing.
        QHash<QString, bool> translucentBySubtype;
        for (const QJsonValue& object : objects) {
            const QJsonObject value = object.toObject().value("value").toObject();
            // qpdf's JSON puts "u:" in front of text strings, so the name reads "u:shared".
            if (value.value("/NM").toString() == QStringLiteral("u:shared")) {
                // /N is an indirect reference such as "12 0 R", and the same text after "obj:" is
                // the key of that object in the JSON. The resources are in the dictionary of its
                // stream.
                const QString normal = value.value("/AP").toObject().value("/N").toString();
                const QJsonObject states = objects.value("obj:" + normal)
                                               .toObject()
                                               .value("stream")
                                               .toObject()
                                               .value("dict")
                                               .toObject()
                                               .value("/Resources")
                                               .toObject()
                                               .value("/ExtGState")
                                               .toObject();
                translucentBySubtype.insert(value.value("/Subtype").toString(), states.contains("/QvCA"));
            }
        }
        const QHash<QString, bool> expected = {{QStringLiteral("/FreeText"), false}, {QStringLiteral("/Ink"), true}};
        QCOMPARE(translucentBySubtype, expected);
    }

    // The relation to the target and the type that PDFium cannot make are written under the
    // engine's own keys. The standard /IRT and /RT must be absent, since the target is known by
    // name here and /IRT has to be a reference to an object.
    void repliesUseTheOwnKeys()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec reply = jobsSpec(1, QRectF(10, 10, 20, 20));
        reply.inReplyTo = QStringLiteral("target");
        reply.replyType = QStringLiteral("Group");
        reply.ownType = QStringLiteral("Caret");
        const PdfEngine::EditResult added = engine.addAnnot(id, reply);
        QVERIFY(added.ok);
        const QpdfProgram::Annotation written = QpdfProgram::annotation(writtenFile(engine, id), added.names.first());
        QCOMPARE(written.dict.value("/QuorvaleIRT").toString(), QStringLiteral("u:target"));
        QCOMPARE(written.dict.value("/QuorvaleRT").toString(), QStringLiteral("u:Group"));
        QCOMPARE(written.dict.value("/QuorvaleType").toString(), QStringLiteral("u:Caret"));
        QVERIFY(!written.dict.contains("/IRT"));
        QVERIFY(!written.dict.contains("/RT"));
    }

    // A picture with see-through parts is written with a soft mask and read
    // back with it when the document is at hand; without it the parts the
    // mask hides read as white. An opaque picture gets no mask.
    void stampPictureReadsBackFromTheFile_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QImage>("expected");
        QImage ink(3, 2, QImage::Format_ARGB32);
        // The pixels at (1, 0) and (0, 1) are fully transparent, one over black and one over red,
        // so a hidden colour that leaks through would be visible.
        const QRgb pixels[6] = {qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 0),     qRgba(20, 40, 200, 255),
                                qRgba(255, 0, 0, 0), qRgba(0, 0, 0, 255), qRgba(0, 128, 0, 255)};
        for (int i = 0; i < 6; ++i) {
            ink.setPixel(i % 3, i / 3, pixels[i]);
        }
        QImage inkOnWhite = ink.convertToFormat(QImage::Format_RGB32);
        QImage inkKept = ink;
        // The colour under a transparent pixel is not kept: it reads back as white, with alpha 0
        // when the mask is read and opaque when it is not.
        for (const QPoint at : {QPoint(1, 0), QPoint(0, 1)}) {
            inkOnWhite.setPixel(at, qRgb(255, 255, 255));
            inkKept.setPixel(at, qRgba(255, 255, 255, 0));
        }
        QTest::newRow("opaque") << jobsPicture() << false << jobsPicture();
        QTest::newRow("opaque, with the document") << jobsPicture() << true << jobsPicture();
        QTest::newRow("see-through, with the document") << ink << true << inkKept;
        QTest::newRow("see-through, without the document") << ink << false << inkOnWhite;
    }
    void stampPictureReadsBackFromTheFile()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, withDocument);
        QFETCH(QImage, expected);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec stamp = jobsSpec(13, QRectF(100, 100, 90, 60));
        stamp.image = picture;
        QVERIFY(engine.addAnnot(id, stamp).ok);
        const QByteArray written = engine.bytes(id);
        // The soft mask depends on the picture's format: jobsPicture is RGB32 without an alpha
        // channel, the see-through one ARGB32.
        QCOMPARE(written.contains("/SMask"), picture.hasAlphaChannel());

        // The written file, opened as a document of its own.
        const int copy = engine.openFixture(m_dir, written);
        const AnnotSpec read = engine.onEngine<AnnotSpec>([&] {
            FPDF_DOCUMENT document = engine.documentHandle(copy);
            PdfiumPage page = loadPdfiumPage(document, 0);
            PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), 0));
            // Handing over the document is what makes the soft mask readable; with null the same
            // picture comes back as RGB32 on white.
            return PdfEngine::readAnnot(page.get(), annot.get(), 0, false, nullptr, nullptr,
                                        withDocument ? document : nullptr);
        });
        QCOMPARE(read.subtype, 13);
        QCOMPARE(read.image.format(), expected.format());
        QCOMPARE(read.image, expected);
    }

    // A signature placed on a line leaves the line showing where it has no ink.
    void aSeeThroughStampLeavesThePageShowing()
    {
        TestEngine engine;
        TestPdf::Document document;
        TestPdf::Page page;
        page.content = "0 0 0 rg 100 100 200 20 re f";
        document.pages = {page};
        const int id = engine.openFixture(m_dir, TestPdf::build(document));
        // The picture is transparent but for one pixel in the corner. On the stamp it covers 200 /
        // 40 = 5 by 40 / 20 = 2 points at the top left, far from the place looked at.
        QImage ink(40, 20, QImage::Format_ARGB32);
        ink.fill(Qt::transparent);
        ink.setPixel(0, 0, qRgba(0, 0, 255, 255));
        // In view points the black bar is y 672..692.
        AnnotSpec stamp = jobsSpec(13, QRectF(100, 662, 200, 40));
        stamp.image = ink;
        QVERIFY(engine.addAnnot(id, stamp).ok);
        const QImage shown = engine.renderForPrint(id, 0, 1.0, true, false, true, false);
        QVERIFY(!shown.isNull());
        // The point (200, 682) is in the middle of both the bar and the stamp. It must stay black;
        // a stamp painted without its mask would cover it in white.
        QCOMPARE(qGray(shown.pixel(200, 682)), 0);
    }

    void attachedFileIsReadByName()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        AnnotSpec attachment = jobsSpec(17, QRectF(10, 10, 20, 20));
        attachment.name = QStringLiteral("clip");
        // The dash is outside Latin-1, so a name squeezed through an 8-bit conversion would not
        // compare equal.
        attachment.fileName = QStringLiteral("notes \u2013 1.txt");
        attachment.fileData = QByteArray("hello");
        QVERIFY(engine.addAnnot(id, attachment).ok);

        QString fileName;
        QCOMPARE(engine.annotFile(id, 0, QStringLiteral("clip"), &fileName), QByteArray("hello"));
        QCOMPARE(fileName, attachment.fileName);
        // A bare index is not accepted as a key, although there is an annotation at index 0.
        // annotKey turns it into one that works.
        QVERIFY(engine.annotFile(id, 0, QStringLiteral("#0")).isEmpty());
        QCOMPARE(engine.annotFile(id, 0, engine.annotKey(id, 0, "#0")), QByteArray("hello"));
        // When nothing is found the caller's file name must be left as it was.
        QString untouched = QStringLiteral("kept");
        QVERIFY(engine.annotFile(id, 0, QStringLiteral("other"), &untouched).isEmpty());
        QCOMPARE(untouched, QStringLiteral("kept"));
        // No document has this id, and the answer is empty just as for an unknown name.
        QVERIFY(engine.annotFile(id + 1, 0, QStringLiteral("clip")).isEmpty());

        // The name alone, for the checks made before the file is read.
        QCOMPARE(engine.annotFileName(id, 0, QStringLiteral("clip")), attachment.fileName);
        QCOMPARE(engine.annotFileName(id, 0, QStringLiteral("other")), QString());
        QCOMPARE(engine.annotFileName(id + 1, 0, QStringLiteral("clip")), QString());
    }

    // What a comment holds is sized before it is decoded: a comment that takes
    // gigabytes decoded is removed, exported and asked for its file in a
    // process that stays small. Each row runs in a process of its own.
    void decodingBombsStayWithinMemory_data()
    {
        QTest::addColumn<bool>("stamp");
        QTest::addColumn<QString>("step");
        QTest::newRow("attachment removed") << false << "remove";
        QTest::newRow("attachment exported") << false << "export";
        QTest::newRow("attachment's file asked for") << false << "file";
        QTest::newRow("stamp removed") << true << "remove";
        QTest::newRow("stamp exported") << true << "export";
    }
    void decodingBombsStayWithinMemory()
    {
        // The peak of memory counts for the whole life of a process, so earlier tests would spoil
        // the figure. The parent therefore starts a child for the current row and reports its
        // failure, and the child goes on below and does the work.
        if (!ChildRun::inChild()) {
            const QString failure = ChildRun::runCurrentRow("AnnotationJobsTest");
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            return;
        }
        QFETCH(bool, stamp);
        QFETCH(QString, step);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, jobsBombDocument(stamp));
        QVERIFY(id != 0);
        if (step == QLatin1String("remove")) {
            const PdfEngine::EditResult removed = engine.removeAnnot(id, 0, QStringLiteral("bomb"));
            QVERIFY2(removed.ok, qPrintable(removed.message));
            QCOMPARE(removed.removed.size(), 1);
            // The removal succeeds without its payload: the record has neither file data nor a
            // picture, whichever kind of annotation it was. Adding it again would therefore not
            // bring the content back.
            QVERIFY(removed.removed.first().fileData.isEmpty());
            QVERIFY(removed.removed.first().image.isNull());
        } else if (step == QLatin1String("export")) {
            const QByteArray xfdf = engine.exportComments(id, true, {}, QStringLiteral("bomb.pdf"));
            // The comment itself must be in the export, and just its data left out.
            QVERIFY(xfdf.contains("name=\"bomb\""));
            QVERIFY(!xfdf.contains("<data"));
        } else {
            QString fileName;
            bool tooLarge = false;
            // An empty answer alone could mean that there is no such file. The flag tells that it
            // was too large, and the name is filled in all the same.
            QVERIFY(engine.annotFile(id, 0, QStringLiteral("bomb"), &fileName, &tooLarge).isEmpty());
            QCOMPARE(fileName, QStringLiteral("zeros.bin"));
            QVERIFY(tooLarge);
            QCOMPARE(engine.annotFileName(id, 0, QStringLiteral("bomb")), QStringLiteral("zeros.bin"));
            // A stop ends the inflating with nothing, before the limit.
            const std::atomic<bool> stop{true};
            // The flag is still true from the call before, so this also checks that the engine
            // resets it: being stopped is not the same as being too large.
            QVERIFY(engine.annotFile(id, 0, QStringLiteral("bomb"), nullptr, &tooLarge, JobWatch{&stop, {}}).isEmpty());
            QVERIFY(!tooLarge);
        }
        // The limit starts from 300 * 1024 KiB, which is 300 MiB. The decoded picture with its 625
        // MiB and the file with its 2 GiB would both go beyond it.
        QVERIFY2(PeakMemory::peakKiB() < PeakMemory::boundKiB(300 * 1024),
                 qPrintable(QString::number(PeakMemory::peakKiB())));
    }

    void eraserTouchesPencilInkOnly_data()
    {
        // The fixture's y values are turned into view points, so strokes at 700 are at 792 - 700 =
        // 92. Distances are measured in the same points.
        QTest::addColumn<int>("page");
        QTest::addColumn<QPolygonF>("eraser");
        QTest::addColumn<double>("distance");
        QTest::addColumn<QList<QString>>("names");
        // Stroke points in view points: #0 (100,92) and (120,92); "Line" ink at
        // (300,92); p2 at (300,292); #3 (100,192) and (100,172).
        // Measured to the stroke's segments: its middle is touched too.
        QTest::newRow("between two points 20 apart") << 0 << QPolygonF({{110, 96}}) << 5.0 << QList<QString>{"#0"};
        // The point is 98 - 92 = 6 from the stroke, just over the 5 allowed. The row above is 4
        // away from the segment but more than 10 from either end.
        QTest::newRow("beside a segment, out of reach") << 0 << QPolygonF({{110, 98}}) << 5.0 << QList<QString>{};
        QTest::newRow("near a point") << 0 << QPolygonF({{104, 92}}) << 5.0 << QList<QString>{"#0"};
        // The distance is exactly 97 - 92 = 5, so the limit itself counts as touching.
        QTest::newRow("exactly at the distance") << 0 << QPolygonF({{100, 97}}) << 5.0 << QList<QString>{"#0"};
        QTest::newRow("a line placeholder is never erased")
            << 0 << QPolygonF({{300, 92}}) << 5.0 << QList<QString>{};
        // Marks with a name are reported by it. The eraser is 2 above the stroke, which runs from
        // (300, 292) to (310, 292).
        QTest::newRow("a named pencil mark") << 0 << QPolygonF({{302, 290}}) << 5.0 << QList<QString>{"p2"};
        QTest::newRow("two unnamed marks in page order")
            << 0 << QPolygonF({{100, 175}, {121, 93}}) << 5.0 << QList<QString>{"#0", "#3"};
        // The eraser reaches #3 with its first point and #0 with its second. The result still
        // follows the order on the page and not that of the eraser.
        QTest::newRow("no eraser points") << 0 << QPolygonF() << 5.0 << QList<QString>{};
        QTest::newRow("page that does not load") << 3 << QPolygonF({{104, 92}}) << 5.0 << QList<QString>{};
    }
    void eraserTouchesPencilInkOnly()
    {
        QFETCH(int, page);
        QFETCH(QPolygonF, eraser);
        QFETCH(double, distance);
        TestEngine engine;
        TestPdf::Page fixture;
        // The first and last marks have no /Subj and count as pencil ink; the second has the
        // subject "Line" and is passed over for it.
        fixture.rawAnnots = {
            "<< /Type /Annot /Subtype /Ink /Rect [90 690 130 710] /InkList [[100 700 120 700]] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [290 690 310 710] /Subj (Line) /InkList [[300 700 320 700]] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [290 490 320 510] /NM (p2) /Subj (Pencil) "
            "/InkList [[300 500 310 500]] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [90 590 110 630] /InkList [[100 600 100 620]] >>"};
        QFETCH(QList<QString>, names);
        const int id = engine.openFixture(m_dir, TestPdf::build({fixture}));
        // Marks without a name are known by their keys: "#n" leads to one.
        for (QString& name : names) {
            if (name.startsWith('#')) {
                // The key is known once the document is open, so the table holds indexes and they
                // are replaced here. Names such as "p2" stay as they are.
                name = engine.annotKey(id, page, name);
            }
        }
        QCOMPARE(engine.inkTouching(id, page, eraser, distance), names);
        // A document that is not open has nothing to touch, and the call must return an empty
        // list.
        QVERIFY(engine.inkTouching(id + 1, 0, eraser, distance).isEmpty());
    }
};

// The class has Q_OBJECT in a .cpp file, so moc's output has to be included below it. Without that
// its meta object would be missing, and Qt Test finds the slots through it.
QUORVALE_TEST(AnnotationJobsTest)
#include "AnnotationJobsTest.moc"

/*
 * Runs the engine's form-design calls on small PDFs built in memory and checks what the engine
 * then reports, or what a saved or flattened copy holds. Each test makes its own engine, opens a
 * document and works through the returned id. A successful edit hands back an undo token, and
 * restoreSnapshot with that token returns the document to its state just before the edit; the
 * refusals checked for it add no snapshot. Rectangles in definitions are view points measured from
 * the top of the page, while the PDF's own are measured from the bottom. Widget numbers count a
 * page's annotations from 0, links included.
 */
#include "FormJobsFixture.h"
#include "TestEngine.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "qpdf/QpdfTools.h"
#include "WidgetKey.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

// The form's design edits in the engine: setting and clearing values through
// snapshots, field definitions and their rectangles, adding, moving and
// deleting fields, and flattening.
class FormDesignJobsTest : public FormJobsFixture
{
    Q_OBJECT

private slots:
    // Follows one value through set, clear and undo: Ann becomes Bea, clearing gives Nobody, and
    // restoring gives Bea again.
    void clearingAndSettingGoThroughSnapshots()
    {
        TestEngine engine;
        // /DV is the field's default value. Clearing goes back to it rather than to an empty text,
        // so it has to differ from both other values for the checks to tell them apart.
        const int id = openForm(engine, {widget("/FT /Tx /T (name) /V (Ann) /DV (Nobody)")});
        PdfEngine::EditResult result =
            engine.setFieldValuesQpdf(id, {{QStringLiteral("name"), QStringLiteral("Bea")}});
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.undoToken > 0);
        QCOMPARE(engine.formFields(id, 0).value(0).value, QStringLiteral("Bea"));

        result = engine.clearForm(id);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(engine.formFields(id, 0).value(0).value, QStringLiteral("Nobody"));
        // The token is the one from clearForm, as result was overwritten, so only the clearing is
        // undone and Bea returns, not the original Ann.
        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(engine.formFields(id, 0).value(0).value, QStringLiteral("Bea"));

        // Field names are matched by case: "Name" finds nothing in a form that has "name". An edit
        // that matches no field fails and has no undo token.
        result = engine.setFieldValuesQpdf(id, {{QStringLiteral("Name"), QStringLiteral("Cy")}});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("There was nothing to set the fields."));
        QCOMPARE(result.undoToken, 0);
    }

    // Definitions come in the view points the fill side uses for the same
    // widgets, also on a turned page.
    void fieldDefsComeInViewPoints_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("an upright page") << 0;
        QTest::newRow("a page turned a quarter") << 90;
    }

    void fieldDefsComeInViewPoints()
    {
        QFETCH(int, rotate);
        TestEngine engine;
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page page;
        page.rotate = rotate;
        // The link comes first on purpose. It takes annotation number 0, so the field's definition
        // must report widget 1 although it is the only field on the page.
        page.annots = {Annot{QStringLiteral("Link"), {300, 300, 50, 20}, 4, "/Border [0 0 0]"},
                       widget("/FT /Tx /T (name) /V (Ann) /DA (/Helv 12 Tf 0 g)")};
        document.pages = {page};
        const int id = open(engine, document);
        const QList<FieldDef> defs = engine.fieldDefs(id, 0);
        QCOMPARE(defs.size(), 1);
        QCOMPARE(defs.at(0).name, QStringLiteral("name"));
        QCOMPARE(defs.at(0).widget, 1);
        QCOMPARE(defs.at(0).value, QStringLiteral("Ann"));
        QCOMPARE(defs.at(0).fontSize, 12.0);
        // Both calls have to agree on the rectangle whatever the rotation; comparing them with
        // each other avoids working out the turned rectangle by hand.
        QCOMPARE(defs.at(0).rect, engine.formFields(id, 0).value(0).rect);
        if (rotate == 0) {
            // The page is 792 points high and the widget's bottom edge lies at 600, so its top
            // edge is 792 - 600 - 20 = 172 points below the top of the page.
            QCOMPARE(defs.at(0).rect, QRectF(72, 172, 200, 20));
        }
        // A page number past the end gives an empty list, and so does a document that has been
        // closed, even though its definitions were read before.
        QVERIFY(engine.fieldDefs(id, 1).isEmpty());
        engine.close(id);
        QVERIFY(engine.fieldDefs(id, 0).isEmpty());
    }

    // What a fill stored is what the designs read, also when they were read
    // (and kept) before it.
    void fieldDefsSeeFilledValues()
    {
        TestEngine engine;
        const int id = openForm(engine, {widget("/FT /Tx /T (name) /V (old)")});
        // This first read matters: it gives the engine the chance to keep the definitions. Without
        // it, the check after the fill couldn't notice a kept copy that was out of date.
        QCOMPARE(engine.fieldDefs(id, 0).value(0).value, QStringLiteral("old"));
        QVERIFY(engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("new"), false).ok);
        QCOMPARE(engine.fieldDefs(id, 0).value(0).value, QStringLiteral("new"));
    }

    void rectanglesGoToPageSpaceAndBack_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("view");
        // The coordinates are deliberately uneven, so that any rounding on the way to page space
        // and back shows up as a difference.
        QTest::newRow("an upright page") << 0 << QRectF(10.03, 20.51, 100.2, 30.7);
        QTest::newRow("a page turned a quarter") << 90 << QRectF(33.3, 12.345, 50.01, 7.77);
        QTest::newRow("a page turned three quarters") << 270 << QRectF(700.9, 1.1, 20.02, 500.55);
    }

    void rectanglesGoToPageSpaceAndBack()
    {
        QFETCH(int, rotate);
        QFETCH(QRectF, view);
        TestEngine engine;
        TestPdf::Page page;
        page.rotate = rotate;
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        FieldDef def;
        def.rect = view;
        def.name = QStringLiteral("kept");
        // The last argument gives the direction: true goes from view points to page space, false
        // comes back. Everything but the rectangle should pass through, which the name stands for
        // here.
        const QList<FieldDef> inPage = engine.defsInPageSpace(id, {def}, true);
        QCOMPARE(inPage.size(), 1);
        QCOMPARE(inPage.at(0).name, QStringLiteral("kept"));
        // Turning a page swaps and mirrors edges, so a rectangle converted corner by corner could
        // end up with a negative size. The result has to be normalised.
        QVERIFY(inPage.at(0).rect.width() >= 0 && inPage.at(0).rect.height() >= 0);
        const QRectF back = engine.defsInPageSpace(id, inPage, false).value(0).rect;
        // Each edge may move by up to a sixteenth of a point, 0.0625: a left edge of 10.03 may
        // come back anywhere from 9.9675 to 10.0925. Edges are compared rather than sizes, so
        // errors in position and size can't hide each other.
        const double grid = 1.0 / 16;
        QVERIFY2(std::abs(back.left() - view.left()) <= grid && std::abs(back.top() - view.top()) <= grid &&
                     std::abs(back.right() - view.right()) <= grid &&
                     std::abs(back.bottom() - view.bottom()) <= grid,
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(back.left())
                                .arg(back.top())
                                .arg(back.width())
                                .arg(back.height())));
    }

    void rectanglesOfPagesNotThereStayAsTheyAre()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        FieldDef upright;
        upright.rect = QRectF(72, 172, 200, 20);
        FieldDef missing = upright;
        // The document has a single page, number 0. The definition for page 1 must stay in the
        // list with its rectangle untouched, so that results still line up with what was passed
        // in.
        missing.page = 1;
        const QList<FieldDef> converted = engine.defsInPageSpace(id, {upright, missing}, true);
        QCOMPARE(converted.size(), 2);
        // The conversion for the upright page: 792 - 172 - 20 = 600 is the bottom edge in page
        // space.
        QCOMPARE(converted.at(0).rect, QRectF(72, 600, 200, 20));
        QCOMPARE(converted.at(1).rect, upright.rect);
        // An id that isn't open gives no definitions at all, unlike a missing page, whose
        // definition is handed back.
        QVERIFY(engine.defsInPageSpace(99, {upright}, true).isEmpty());
    }

    // Saving a change stores the plain value a number field's keystroke check
    // makes; a field without one keeps its text, and a second save has
    // nothing left to change. A save without a change writes the file as it is.
    void savingStoresThePlainValuesOfFormattedFields()
    {
        TestEngine engine;
        // The parentheses of the script are escaped because it stands inside a PDF literal string,
        // which is itself enclosed in parentheses.
        const QString keystroke =
            "/AA << /K << /S /JavaScript /JS (AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);) >> >>";
        const int id = openForm(engine, {widget("/FT /Tx /T (amount) /V (1,234.50) " + keystroke),
                                         widget("/FT /Tx /T (plain) /V (1,234.50)", {72, 500, 200, 20})});
        // Counts fix-up lines in the log. The log may already hold some, so the checks below
        // compare with the count taken at the start instead of expecting a fixed number.
        const auto fixUps = [] {
            const QStringList lines = TestLog::lines(QStringLiteral("qpdf.log"));
            return std::count_if(lines.cbegin(), lines.cend(),
                                 [](const QString& line) { return line.contains(QLatin1String(" fix-up: ")); });
        };
        const auto values = [](const QString& path) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                // An empty list matches none of the expected pairs, so a file that can't be opened
                // fails the comparison.
                return QStringList();
            }
            TestQpdf saved(file.readAll());
            return QStringList{QpdfTools::textValue(saved.annot(0, 0).getKey("/V")),
                               QpdfTools::textValue(saved.annot(0, 1).getKey("/V"))};
        };
        const auto before = fixUps();
        const QString unchanged = m_dir.filePath(QStringLiteral("unchanged.pdf"));
        QVERIFY(engine.save(id, unchanged, false).ok);
        QCOMPARE(values(unchanged), (QStringList{"1,234.50", "1,234.50"}));
        QCOMPARE(fixUps(), before);

        // The rotation has nothing to do with the fields; it only makes the document a changed
        // one, so that the next save stores plain values.
        QVERIFY(engine.rotatePages(id, {0}, 1).ok);
        const QString first = m_dir.filePath(QStringLiteral("normalised.pdf"));
        QVERIFY(engine.save(id, first, false).ok);
        // The amount loses its grouping comma and its trailing zero, 1,234.50 to 1234.5. The other
        // field holds the same text but has no keystroke check, so it must stay as typed.
        QCOMPARE(values(first), (QStringList{"1234.5", "1,234.50"}));
        QCOMPARE(fixUps(), before + 1);

        const QString second = m_dir.filePath(QStringLiteral("again.pdf"));
        QVERIFY(engine.save(id, second, false).ok);
        QCOMPARE(values(second), (QStringList{"1234.5", "1,234.50"}));
        // The count stays at one more than at the start: the value is already plain, so saving
        // again must not log another fix-up.
        QCOMPARE(fixUps(), before + 1);
    }

    void addedFieldsAreNamedInOrderAndUndoneTogether()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        FieldDef a;
        a.name = QStringLiteral("a");
        a.rect = QRectF(72, 100, 150, 20);
        FieldDef b = a;
        b.name = QStringLiteral("b");
        b.kind = 2;
        b.rect = QRectF(72, 150, 20, 20);
        // Both fields go in with one call, so there is one token for the pair, and the names come
        // back in the order given.
        const PdfEngine::EditResult result = engine.addFields(id, {a, b});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.names, (QList<QString>{"a", "b"}));
        QVERIFY(result.undoToken > 0);
        const QList<FieldDef> defs = engine.fieldDefs(id, 0);
        QCOMPARE(defs.size(), 2);
        QCOMPARE(defs.at(0).rect, a.rect);
        QCOMPARE(defs.at(1).kind, 2);
        QCOMPARE(engine.formFields(id, 0).size(), 2);

        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QVERIFY(engine.fieldDefs(id, 0).isEmpty());
        // Undoing has to take away the form as well as the two fields, since the document had none
        // before.
        QVERIFY(!engine.hasFormFields(id));
    }

    void aFieldThatCannotBeAddedSaysWhy()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        FieldDef a;
        a.name = QStringLiteral("a");
        a.rect = QRectF(72, 100, 150, 20);
        QVERIFY(engine.addFields(id, {a}).ok);
        // Taken after the first field was added, so that the two refusals below are measured
        // against a document that already has a form and a snapshot.
        const QByteArray before = engine.content(id);
        const int snapshots = engine.snapshotCount(id);

        const PdfEngine::EditResult again = engine.addFields(id, {a});
        QVERIFY(!again.ok);
        QCOMPARE(again.message, QStringLiteral("Another field is already called \u201ca\u201d. Fields with the "
                                               "same name always share one value, so choose a different name."));
        FieldDef nowhere = a;
        nowhere.name = QStringLiteral("b");
        // Only the left edge is not a number; width and height are ordinary, so a check of the
        // size alone would let this through. The name is a fresh one, to keep the name clash from
        // being the reason for refusal.
        nowhere.rect = QRectF(std::nan(""), 0, 10, 10);
        const PdfEngine::EditResult unplaced = engine.addFields(id, {nowhere});
        QVERIFY(!unplaced.ok);
        QCOMPARE(unplaced.message,
                 QStringLiteral("\u201cb\u201d has no place on the page: its rectangle isn't a size."));
        QCOMPARE(engine.content(id), before);
        QCOMPARE(engine.snapshotCount(id), snapshots);
    }

    void aMovedFieldIsWhereItsDefinitionSays_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("an upright page") << 0;
        QTest::newRow("a page turned a quarter") << 90;
    }

    void aMovedFieldIsWhereItsDefinitionSays()
    {
        QFETCH(int, rotate);
        TestEngine engine;
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page page;
        page.rotate = rotate;
        page.annots = {widget("/FT /Tx /T (name) /V (Ann)")};
        document.pages = {page};
        const int id = open(engine, document);
        FieldDef def = engine.fieldDefs(id, 0).value(0);
        // Multiples of a quarter point come through the conversion unrounded, for example 792 -
        // 50.25 - 30 = 711.75, so the rectangle can be compared without the sixteenth of leeway.
        def.rect = QRectF(100.5, 50.25, 120, 30);
        // The name changes in the same update as the place, so the field has to be found by the
        // page and widget number kept in the definition, not by its name.
        def.name = QStringLiteral("full name");
        const PdfEngine::EditResult result = engine.updateFields(id, {def});
        QVERIFY2(result.ok, qPrintable(result.message));
        const FieldDef moved = engine.fieldDefs(id, 0).value(0);
        QCOMPARE(moved.name, QStringLiteral("full name"));
        QCOMPARE(moved.rect, def.rect);
        QCOMPARE(engine.formFields(id, 0).value(0).rect, def.rect);
    }

    void deletingReordersAndPicturesGoThroughSnapshots()
    {
        TestEngine engine;
        const int id = openForm(engine, {Annot{QStringLiteral("Link"), {300, 300, 50, 20}, 4, "/Border [0 0 0]"},
                                         widget("/FT /Btn /Ff 65536 /T (photo)"),
                                         widget("/FT /Tx /T (name)", {72, 500, 200, 20})});
        // Each pair is a page and a widget number. Number 0 is the link, which is no field, so
        // neither deleting it nor giving it a picture may change anything or leave a snapshot.
        PdfEngine::EditResult result = engine.deleteFields(id, {{0, 0}});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("There was nothing to delete the fields."));
        result = engine.setFieldImage(id, 0, 0, QImage(4, 4, QImage::Format_RGB32));
        QCOMPARE(result.message, QStringLiteral("There was nothing to put the picture in."));
        QCOMPARE(engine.snapshotCount(id), 0);

        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        result = engine.setFieldImage(id, 0, 1, picture);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(engine.fieldDefs(id, 0).value(0).special, QStringLiteral("image"));

        // The order names only the text field. It moves to the front, and the photo button, left
        // out of the list, follows it rather than being lost.
        result = engine.setTabOrder(id, 0, {2});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(engine.fieldDefs(id, 0).value(0).name, QStringLiteral("name"));

        // Numbers 1 and 2 still cover both fields after the reordering, whichever comes first,
        // because the link keeps number 0.
        result = engine.deleteFields(id, {{0, 1}, {0, 2}});
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(engine.fieldDefs(id, 0).isEmpty());
        // One snapshot for each edit that worked: picture, tab order and deletion.
        QCOMPARE(engine.snapshotCount(id), 3);
        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(engine.fieldDefs(id, 0).size(), 2);
    }

    // The form goes into the page content; comments stay, and a one-line
    // Fill & Sign mark becomes page text that any reader finds.
    void flatteningDrawsTheFormIntoThePages()
    {
        TestEngine engine;
        Annot first = widget("/FT /Tx /T (a) /V (Ann)");
        first.appearance = "0 g 0 0 200 20 re f";
        Annot second = widget("/FT /Btn /Ff 65536 /T (b)", {72, 500, 200, 20});
        second.appearance = "0.5 g 0 0 200 20 re f";
        Annot mark{QStringLiteral("FreeText"), {100, 300, 200, 30}, 4,
                   QStringLiteral("/Subj (Fill & Sign) /Contents (Jane Doe) /DA (/Helv 12 Tf 0 g)")};
        // The mark's stored look is just a small square without text. The words found after
        // flattening must therefore come from /Contents, and their size of 12 from /DA.
        mark.appearance = "0 g 0 0 5 5 re f";
        const int id = openForm(
            engine, {first, Annot{QStringLiteral("Square"), {300, 600, 50, 50}, 4, "/Subj (Review)"}, second,
                     mark});
        QVERIFY(engine.textRuns(id, 0).isEmpty());

        // The second argument is the subject of the comments to flatten along with the form. The
        // square has the subject Review, so it has to stay a comment.
        const PdfEngine::EditResult result = engine.flattenForm(id, QStringLiteral("Fill & Sign"));
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.undoToken > 0);
        QVERIFY(!engine.hasFormFields(id));
        QCOMPARE(engine.formType(id), 0);
        const QList<AnnotInfo> kept = engine.annotations(id, 0);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).subject, QStringLiteral("Review"));
        const QList<TextRun> runs = engine.textRuns(id, 0);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.at(0).text, QStringLiteral("Jane Doe"));
        QCOMPARE(runs.at(0).fontSize, 12.0);
        // A reader independent of the engine checks the result too, so the text can't merely be
        // something the engine reports about itself.
        const QString flat = TestPdf::write(m_dir.filePath(QStringLiteral("flat.pdf")), engine.bytes(id));
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {flat, QStringLiteral("-")});
        QVERIFY2(reader.waitForFinished(), "pdftotext (scripts/setup.sh installs it) did not run");
        QVERIFY(reader.readAllStandardOutput().contains("Jane Doe"));

        QVERIFY(engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(engine.formFields(id, 0).size(), 2);
        // Two are the square and the mark; the form's widgets aren't counted among the annotations
        // here.
        QCOMPARE(engine.annotations(id, 0).size(), 2);
        QVERIFY(engine.textRuns(id, 0).isEmpty());
    }

    // Only a signature that was made stops flattening; an empty signature
    // field is flattened like any other.
    void flatteningRefusesSignedDocuments_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // The first two rows differ only in /Contents, so a signature dictionary as such doesn't
        // make a document signed; it has to hold signature data.
        const QString signature = QStringLiteral(
            "/FT /Sig /T (sig) /V << /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
            "/ByteRange [0 0 0 0] /Contents <%1> >>");
        QTest::newRow("signed")
            << signature.arg(QStringLiteral("3082010a"))
            << QStringLiteral("This document is signed. Flattening it would break the signatures.");
        QTest::newRow("a signature field not signed") << signature.arg(QString()) << QString();
        QTest::newRow("a signature field without a value") << QStringLiteral("/FT /Sig /T (sig)") << QString();
    }
    void flatteningRefusesSignedDocuments()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        TestEngine engine;
        const int id = openForm(engine, {widget(field)});
        // The message column also gives the expected outcome: a row with a message must count as
        // signed and be refused, and a row without one must be flattened.
        QCOMPARE(engine.isSigned(id), !message.isEmpty());
        const QByteArray before = engine.content(id);
        const PdfEngine::EditResult result = engine.flattenForm(id, {});
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok, message.isEmpty());
        QCOMPARE(engine.hasFormFields(id), !result.ok);
        if (!result.ok) {
            QCOMPARE(engine.snapshotCount(id), 0);
            QCOMPARE(engine.content(id), before);
        }
    }

    void aDocumentWithoutWidgetsHasNothingToFlatten()
    {
        TestEngine engine;
        // The square is neither a form field nor a comment with the subject asked for, so there is
        // nothing to draw into the page and no snapshot may be left.
        const int id = openForm(engine, {Annot{QStringLiteral("Square"), {300, 600, 50, 50}}});
        const PdfEngine::EditResult result = engine.flattenForm(id, QStringLiteral("Fill & Sign"));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("There was nothing to flatten."));
        QCOMPARE(engine.snapshotCount(id), 0);
    }

    void designEditsOfADocumentNotOpenFail()
    {
        TestEngine engine;
        FieldDef def;
        def.name = QStringLiteral("x");
        // No document has been opened, so 99 names none. The edits must report failure in their
        // result instead of relying on the caller to check the id.
        QVERIFY(!engine.addFields(99, {def}).ok);
        QVERIFY(!engine.updateFields(99, {def}).ok);
        QVERIFY(!engine.deleteFields(99, {{0, 0}}).ok);
        QVERIFY(!engine.setTabOrder(99, 0, {0}).ok);
        QVERIFY(!engine.setFieldImage(99, 0, 0, QImage(2, 2, QImage::Format_RGB32)).ok);
        QVERIFY(!engine.flattenForm(99, {}).ok);
    }

    void aDocumentWithoutAFormHasNothingToClear()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::pages(1));
        const PdfEngine::EditResult result = engine.clearForm(id);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("There was nothing to clear."));
        QCOMPARE(engine.snapshotCount(id), 0);
    }
};

// The class uses Q_OBJECT in a .cpp file, so the generated .moc has to be included after it;
// without that the test slots have no meta-object code.
QUORVALE_TEST(FormDesignJobsTest)
#include "FormDesignJobsTest.moc"

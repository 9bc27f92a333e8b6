/*
 * Builds small PDF forms, opens them in a TestEngine and checks what the engine reports about
 * their fields and what each kind of fill does to them. A test usually goes from a built document
 * to an id, from page and annotation index to a key through widgetKey, and from that key to a
 * fill. It then checks the returned EditResult, reads the fields again, or parses the engine's
 * bytes with TestQpdf to see what was really written. Tests with a _data twin run once for each
 * row of it. The engine is new in each test, but the log is not, so log checks compare the last
 * line or a count taken beforehand.
 */
#include "FormJobsFixture.h"
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "qpdf/QpdfTools.h"
#include "WidgetKey.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The log that failed fills write to. Some refusals are deliberately absent from it, which the
// tests prove by counting its lines before and after.
const QString jobsLog = QStringLiteral("forms.log");

} // namespace

// QtTest runs all the slots on one object, so the temporary folder inherited from the fixture is
// shared by them and lasts until the last has run. Everything else a slot needs it builds itself,
// so the slots don't depend on their order.
class FormJobsTest : public FormJobsFixture
{
    Q_OBJECT

private:
    // A form whose first widget is the check box "agree" (its on state Yes)
    // in state, with more entries, and then the other widgets.
    int openWithCheckBox(TestEngine& engine, const QString& state, const QString& entries,
                         const QList<Annot>& others = {})
    {
        TestPdf::Document document = TestPdf::formDocument();
        // This adds objects to the document, and the widget below refers to them by the returned
        // number. The same document must therefore go on to openForm; a fresh one would lack them.
        const int states = TestPdf::addButtonStates(document);
        // The two-argument arg() fills both places in one pass, so a percent sign within entries
        // is not taken for a place of its own. The check box comes first, which makes it
        // annotation 0 and the first of the others annotation 1.
        QList<Annot> widgets = {widget(
            TestPdf::buttonEntries(QStringLiteral("/FT /Btn /T (agree) /V /%1 %2").arg(state, entries), "Yes",
                                   state, states),
            {72, 700, 20, 20})};
        return openForm(engine, widgets + others, document);
    }

private slots:
    // The link is annotation 0 and the text field annotation 1. One field must come back, and its
    // widget number must still be 1: the number counts the page's annotations of every kind, not
    // the fields.
    void aPageGivesItsWidgetsOnly()
    {
        TestEngine engine;
        const int id =
            openForm(engine, {Annot{QStringLiteral("Link"), {300, 300, 50, 20}, 4, "/Border [0 0 0]"},
                              widget("/FT /Tx /T (name) /TU (Your name) /V (Ann) "
                                     "/DA (/Helv 12 Tf 1 0 0 rg)")});
        const QList<FormField> fields = engine.formFields(id, 0);
        QCOMPARE(fields.size(), 1);
        const FormField& field = fields.constFirst();
        QCOMPARE(field.page, 0);
        QCOMPARE(field.widget, 1);
        // A text field is type 6; buttonsAndListsReportTheirState has a check box as 2 and a list
        // box as 5.
        QCOMPARE(field.type, 6);
        QCOMPARE(field.flags, 0);
        // The 4 is the flag value the fixture gives the annotation itself, apart from the field's
        // own flags just above, which are 0 as the widget has no /Ff.
        QCOMPARE(field.annotFlags, 4);
        QCOMPARE(field.name, QStringLiteral("name"));
        QCOMPARE(field.alternateName, QStringLiteral("Your name"));
        QCOMPARE(field.value, QStringLiteral("Ann"));
        // The PDF measures from the bottom of the page and the engine from the top. The widget
        // spans 600 to 620 from the bottom, so on a page 792 points high its top edge lies at 792
        // - 620 = 172.
        QCOMPARE(field.rect, QRectF(72, 172, 200, 20));
        // Size and colour are both parsed from /DA: "12 Tf" gives the size, and "1 0 0 rg" is full
        // red, 255 when scaled to a byte.
        QCOMPARE(field.fontSize, 12.0);
        QCOMPARE(field.fontColor, QColor(255, 0, 0));
        QVERIFY(!field.checked);
        QVERIFY(field.exportValue.isEmpty());
        QVERIFY(field.options.isEmpty());
        QCOMPARE(field.maxLen, 0);
        QVERIFY(field.barcodeType.isEmpty());
    }

    // The nearest /MaxLen wins: the widget's own, then the parent's, then one further up. With
    // none the length is 0. In the last row the parent has an inline /Parent of its own, so the
    // search has to climb two levels to find the 5.
    void maxLenComesFromTheWidgetElseItsParent_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("parent"); // empty: the widget is the field
        QTest::addColumn<int>("maxLen");
        QTest::newRow("the widget's own") << "/T (code) /FT /Tx /MaxLen 8" << "" << 8;
        QTest::newRow("the parent's") << "" << "/T (code) /FT /Tx /MaxLen 8" << 8;
        QTest::newRow("a fraction is cut") << "" << "/T (code) /FT /Tx /MaxLen 7.9" << 7;
        QTest::newRow("the widget's before the parent's")
            << "/MaxLen 3" << "/T (code) /FT /Tx /MaxLen 8" << 3;
        QTest::newRow("none") << "/T (code) /FT /Tx" << "" << 0;
        QTest::newRow("a grandparent's") << "" << "/T (code) /FT /Tx /Parent << /MaxLen 5 >>" << 5;
    }

    void maxLenComesFromTheWidgetElseItsParent()
    {
        QFETCH(QString, widget);
        QFETCH(QString, parent);
        QFETCH(int, maxLen);
        TestEngine engine;
        // With a parent, the form must list that parent rather than the widget. It is the first
        // object appended to the document, hence @1 here and annot.parent = 1 below.
        TestPdf::Document document = TestPdf::formDocument(parent.isEmpty() ? QString() : "/Fields [@1]");
        // The local variable widget hides the fixture's function of that name, so the call has to
        // be qualified.
        Annot annot = FormJobsFixture::widget(widget);
        if (!parent.isEmpty()) {
            document.objects << QStringLiteral("<< %1 >>").arg(parent);
            annot.parent = 1;
        }
        const int id = openForm(engine, {annot}, document);
        const QList<FormField> fields = engine.formFields(id, 0);
        QCOMPARE(fields.size(), 1);
        // In the rows with a parent the widget has no /T, so the name too must have come from the
        // parent.
        QCOMPARE(fields.constFirst().name, QStringLiteral("code"));
        QCOMPARE(fields.constFirst().maxLen, maxLen);
    }

    void buttonsAndListsReportTheirState()
    {
        TestEngine engine;
        // The check box is on, and the list box has its second option chosen, which is index 1
        // because /I counts from 0.
        const int id = openWithCheckBox(
            engine, "Yes", QString(),
            {widget("/FT /Ch /T (colours) /Opt [(Red) (Green) (Blue)] /V (Green) /I [1]")});
        const QList<FormField> fields = engine.formFields(id, 0);
        QCOMPARE(fields.size(), 2);
        // No other annotations are on this page, so places in this list and annotation numbers
        // agree.
        QCOMPARE(fields.at(0).type, 2);
        QVERIFY(fields.at(0).checked);
        QCOMPARE(fields.at(0).exportValue, QStringLiteral("Yes"));
        QCOMPARE(fields.at(0).value, QStringLiteral("Yes"));
        QCOMPARE(fields.at(1).type, 5);
        QCOMPARE(fields.at(1).options, QStringList({"Red", "Green", "Blue"}));
        QCOMPARE(fields.at(1).selected, QList<int>({1}));
        QVERIFY(!fields.at(1).checked);
    }

    void longOptionListsStopAt5000()
    {
        // The options run from O0 to O5999, and the chosen one, 5500, lies beyond the limit. The
        // engine must keep O0 to O4999 and must not report a selected index that has no entry in
        // the shortened list.
        QStringList options;
        for (int i = 0; i < 6000; ++i) {
            options.append(QStringLiteral("(O%1)").arg(i));
        }
        TestEngine engine;
        const int id = openForm(
            engine,
            {widget(
                QStringLiteral("/FT /Ch /T (many) /Opt [%1] /V (O5500) /I [5500]").arg(options.join(' ')))});
        // value(0) yields a default field when the list is empty, so a missing field shows up as a
        // failed comparison below and not as an assertion within QList.
        const FormField field = engine.formFields(id, 0).value(0);
        QCOMPARE(field.options.size(), 5000);
        QCOMPARE(field.options.constLast(), QStringLiteral("O4999"));
        QVERIFY(field.selected.isEmpty());
    }

    void barcodeKeysAreReadOnlyOnBarcodeWidgets()
    {
        TestEngine engine;
        // Field names are joined by U+001F, which only UTF-16 strings carry.
        const int id = openForm(
            engine, {widget("/FT /Tx /T (code) /QuorvaleBarcode (PDF417) "
                            "/QuorvaleBarcodeFields <FEFF0061001F001F0062> /QuorvaleBarcodeSep (-)"),
                     widget("/FT /Tx /T (plain) /QuorvaleBarcodeFields <FEFF0061001F0062> "
                            "/QuorvaleBarcodeSep (-)",
                                {72, 500, 200, 20})});
        // The first widget's name list decodes to "a", two separators and "b". The empty name
        // between the separators is dropped, which leaves two names.
        const QList<FormField> fields = engine.formFields(id, 0);
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields.at(0).barcodeType, QStringLiteral("PDF417"));
        QCOMPARE(fields.at(0).barcodeFields, QStringList({"a", "b"}));
        QCOMPARE(fields.at(0).barcodeSeparator, QStringLiteral("-"));
        // The second widget has the names and the separator but no /QuorvaleBarcode. Without that
        // key it is an ordinary text field, and its other barcode keys are ignored.
        QVERIFY(fields.at(1).barcodeType.isEmpty());
        QVERIFY(fields.at(1).barcodeFields.isEmpty());
        QVERIFY(fields.at(1).barcodeSeparator.isEmpty());
    }

    void documentFactsOfOpenAndClosedDocuments()
    {
        TestEngine engine;
        const int form = openForm(engine, {widget("/FT /Tx /T (name)")});
        QCOMPARE(engine.formType(form), 1);
        QVERIFY(engine.hasFormFields(form));
        QCOMPARE(engine.signatureCount(form), 0);
        QVERIFY(engine.password(form).isEmpty());
        // A page number outside the document gives an empty list and is no error.
        QVERIFY(engine.formFields(form, 1).isEmpty());
        QVERIFY(engine.formFields(form, -1).isEmpty());

        // Widgets that no form lists are no fields.
        TestPdf::Page page;
        // The raw annotation goes onto the page without being entered in a form, and the plain
        // Document below has no form set up, unlike the one from formDocument.
        page.rawAnnots = {"<< /Type /Annot /Subtype /Widget /Rect [72 600 272 620] /FT /Tx /T (loose) >>"};
        TestPdf::Document unlisted;
        unlisted.pages = {page};
        const int loose = open(engine, unlisted);
        // Type 0 stands for a document without a form, as against 1 for the form above. The widget
        // on the page doesn't change that.
        QCOMPARE(engine.formType(loose), 0);
        QVERIFY(!engine.hasFormFields(loose));

        // The file is opened with the first of its two passwords, and the engine must hand back
        // the one it was opened with.
        const int locked =
            engine.openFixture(m_dir, TestPdf::encrypt(TestPdf::pages(1), "secret", "owner"), "secret");
        QVERIFY(locked != 0);
        QCOMPARE(engine.password(locked), QByteArray("secret"));

        // After closing, the old id is still a valid argument: each question gets its empty
        // answer, the same as for a document without a form.
        engine.close(form);
        QCOMPARE(engine.formType(form), 0);
        QVERIFY(!engine.hasFormFields(form));
        QCOMPARE(engine.signatureCount(form), 0);
        QVERIFY(engine.password(form).isEmpty());
        QVERIFY(engine.formFields(form, 0).isEmpty());
    }

    void textsAreReadUpToOneMebibyte_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("read");
        // UTF-16 with its terminator: 2 bytes a character and 2 more.
        QTest::newRow("1 MiB") << 524287 << true;
        // 524,287 characters take 524,287 x 2 + 2 = 1,048,576 bytes, exactly 1 MiB, and are read.
        // One more character makes 1,048,578 bytes.
        QTest::newRow("past 1 MiB") << 524288 << false;
    }

    void textsAreReadUpToOneMebibyte()
    {
        QFETCH(int, length);
        QFETCH(bool, read);
        TestEngine engine;
        const int id = openForm(
            engine, {widget(QStringLiteral("/FT /Tx /T (long) /V (%1)").arg(QString(length, 'x')))});
        // A value past the limit reads as empty, not as its first part, so a caller can't mistake
        // a cut text for the whole.
        QCOMPARE(engine.formFields(id, 0).value(0).value.size(), read ? length : 0);
    }

    // Both kinds of line break in the typed text become a single carriage return: "\r\n" must not
    // turn into two. The flag 4096 makes the field multiline.
    void typedTextBreaksLinesWithCarriageReturns()
    {
        TestEngine engine;
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page second;
        second.annots = {widget("/FT /Tx /T (other)")};
        // openForm puts its page in front of these two, so the order is the filled page, the page
        // with the other field, and an empty page. That is why pages 0 and 1 count as changed and
        // page 2 doesn't.
        document.pages = {second, TestPdf::Page()};
        const int id = openForm(engine, {widget("/FT /Tx /T (note) /Ff 4096")}, document);
        const PdfEngine::EditResult result =
            engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("a\r\nb\nc"), false);
        QVERIFY2(result.ok, qPrintable(result.message));
        // A fill offers no undo token; 0 means there is none.
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(result.info.docId, id);
        QCOMPARE(result.info.pageSizes.size(), 3);
        // The pages with widgets, and the filled one among them.
        QCOMPARE(result.changedPages, QList<int>({0, 1}));
        QCOMPARE(engine.formFields(id, 0).value(0).value, QStringLiteral("a\rb\rc"));
        // A fill leaves the pages with widgets known; a change over the bytes does not.
        const auto known = [](OpenDocument& doc) { return doc.widgetPagesKnown; };
        QVERIFY(engine.onRecord<bool>(id, known));
        // clearForm stands for the changes over the bytes: afterwards the list of pages with
        // widgets must be read again, as the widgets on it may be gone.
        QVERIFY(engine.clearForm(id).ok);
        QVERIFY(!engine.onRecord<bool>(id, known));
    }

    // Which pages carry a widget is read a slice at a time, each slice a
    // call of its own: a change between two slices starts the read again on
    // what the document then is, and a fill lets it go on where it was.
    void thePagesWithWidgetsAreReadInSlices_data()
    {
        QTest::addColumn<QString>("between"); // after the first 1,000 pages were read
        QTest::addColumn<QList<int>>("pages");
        // Deleting the first page moves the others down by one, so 1500 and 2999 become 1499 and
        // 2998. A read that went on from its old state would still list page 0, which by then is a
        // page without a widget.
        QTest::newRow("nothing") << "" << QList<int>{0, 1500, 2999};
        QTest::newRow("the first page deleted") << "delete" << QList<int>{1499, 2998};
        QTest::newRow("a field filled") << "fill" << QList<int>{0, 1500, 2999};
    }
    void thePagesWithWidgetsAreReadInSlices()
    {
        QFETCH(QString, between);
        QFETCH(QList<int>, pages);
        TestEngine engine;
        TestPdf::Document document = TestPdf::formDocument();
        document.pages.resize(3000);
        for (const int page : {0, 1500, 2999}) {
            document.pages[page].annots = {widget(QStringLiteral("/FT /Tx /T (f%1)").arg(page))};
        }
        // The pages already carry their widgets, so this uses open; openForm would put another
        // page in front and shift the numbers.
        const int id = open(engine, document);
        if (!between.isEmpty()) {
            // Sets the record by hand to where the first slice would have left it: pages 0 to 999
            // read, and the widget on page 0 found. The change below then falls between two slices
            // without depending on timing.
            engine.onRecord<bool>(id, [](OpenDocument& doc) {
                doc.widgetPages = {0};
                doc.widgetPagesScanned = 1000;
                return true;
            });
        }
        if (between == QLatin1String("delete")) {
            QVERIFY(engine.deletePages(id, {0}).ok);
        } else if (between == QLatin1String("fill")) {
            // Page 1500 lies in the part not yet read. The fill must neither lose page 0, already
            // found, nor list page 1500 twice.
            QVERIFY(engine.setFieldText(id, 1500, widgetKey(engine, id, 1500, 0), QStringLiteral("x"), false).ok);
        }
        // Asking for the pages has to finish the read, whatever state it was left in.
        QCOMPARE(engine.widgetPages(id), pages);
        QVERIFY(engine.hasFormFields(id));
    }

    void readOnlyFieldsTakeTextOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("refused") << false;
        QTest::newRow("allowed") << true;
    }

    // The last argument of setFieldText decides whether a read-only field, /Ff 1, takes the text.
    // A refusal leaves the old value and gives a message.
    void readOnlyFieldsTakeTextOnlyWhenAllowed()
    {
        QFETCH(bool, allowed);
        TestEngine engine;
        const int id = openForm(engine, {widget("/FT /Tx /T (total) /Ff 1 /V (1)")});
        // Earlier tests may have written to the log, so the count is taken first. It must stay the
        // same even for the refusal, unlike the failures in fillsOfTheWrongKindFailAndAreLogged.
        const int logged = int(TestLog::lines(jobsLog).size());
        const PdfEngine::EditResult result = engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("2"), allowed);
        QCOMPARE(result.ok, allowed);
        QCOMPARE(result.message, allowed ? QString() : QStringLiteral("This field is read-only."));
        QCOMPARE(TestLog::lines(jobsLog).size(), logged);
        const FormField field = engine.formFields(id, 0).value(0);
        QCOMPARE(field.value, allowed ? QStringLiteral("2") : QStringLiteral("1"));
        // The read-only bit survives a permitted fill; the permission holds for that one call and
        // doesn't unlock the field.
        QCOMPARE(field.flags & 1, 1);
    }

    // Checking, choosing and pressing have no argument that lets them past the read-only flag, so
    // they are refused outright. The button's flags 65537 are 65536 for a push button plus 1 for
    // read-only.
    void onlyTextIsEverTypedIntoReadOnlyFields()
    {
        TestEngine engine;
        const int id = openWithCheckBox(engine, "Off", "/Ff 1",
                                        {widget("/FT /Ch /T (list) /Ff 1 /Opt [(a) (b)]"),
                                         widget("/FT /Btn /T (press) /Ff 65537", {72, 500, 50, 20})});
        const QString readOnly = QStringLiteral("This field is read-only.");
        QCOMPARE(engine.setFieldChecked(id, 0, widgetKey(engine, id, 0, 0), true).message, readOnly);
        QCOMPARE(engine.setFieldChoice(id, 0, widgetKey(engine, id, 0, 1), {1}, QString()).message, readOnly);
        QCOMPARE(engine.pressButton(id, 0, widgetKey(engine, id, 0, 2)).message, readOnly);
        QVERIFY(!engine.formFields(id, 0).value(0).checked);
    }

    void checkBoxesAndRadioButtonsTurnByClicking()
    {
        TestEngine engine;
        TestPdf::Document document = TestPdf::formDocument("/Fields [@3]");
        const int states = TestPdf::addButtonStates(document);
        // This is object 3, as addButtonStates added the first two, and the form's /Fields names
        // it. Its flags 49152 are 32768 for radio buttons plus 16384, which forbids turning all of
        // them off. Name and value stand here, so both widgets share them.
        document.objects << QStringLiteral("<< /FT /Btn /Ff 49152 /T (pick) /V /A >>");
        Annot a = widget(TestPdf::buttonEntries("", "A", "A", states), {72, 700, 20, 20});
        Annot b = widget(TestPdf::buttonEntries("", "B", "Off", states), {100, 700, 20, 20});
        a.parent = b.parent = 3;
        const int id = openForm(engine, {a, b}, document);

        // Already on: nothing to click, and still a change of the widget pages.
        PdfEngine::EditResult result = engine.setFieldChecked(id, 0, widgetKey(engine, id, 0, 0), true);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.changedPages, QList<int>({0}));

        // Unlike the read-only refusals, this one is logged, with the name of the operation in
        // front of the message.
        result = engine.setFieldChecked(id, 0, widgetKey(engine, id, 0, 0), false);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("A radio button can't be turned off by itself."));
        QCOMPARE(TestLog::last(jobsLog),
                 QStringLiteral("check failed: A radio button can't be turned off by itself."));

        // Turning B on must also turn A off, since both belong to one field, and the field's value
        // becomes B's state name.
        result = engine.setFieldChecked(id, 0, widgetKey(engine, id, 0, 1), true);
        QVERIFY2(result.ok, qPrintable(result.message));
        const QList<FormField> fields = engine.formFields(id, 0);
        QVERIFY(!fields.at(0).checked);
        QVERIFY(fields.at(1).checked);
        QCOMPARE(fields.at(1).value, QStringLiteral("B"));
    }

    void aCheckBoxTurnsOnAndOff()
    {
        TestEngine engine;
        const int id = openWithCheckBox(engine, "Off", QString());
        // Both turns act on the same document, so the second starts from what the first left
        // behind. The key is read again for each.
        for (bool on : {true, false}) {
            const PdfEngine::EditResult result = engine.setFieldChecked(id, 0, widgetKey(engine, id, 0, 0), on);
            QVERIFY2(result.ok, qPrintable(result.message));
            QCOMPARE(engine.formFields(id, 0).value(0).checked, on);
        }
    }

    void choicesSelectTheGivenOptions_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("value");
        // 2097152 lets the list box have several options chosen at once. The combo box's 393216 is
        // 131072 for a combo box plus 262144 for one that takes typed text.
        const QString list = "/FT /Ch /T (c) /Ff 2097152 /Opt [(Red) (Green) (Blue)] /V (Green) /I [1]";
        const QString combo = "/FT /Ch /T (c) /Ff 393216 /Opt [(Red) (Green) (Blue)] /V (Green)";
        // The list starts with Green chosen. Asking for 2 and 0 must drop it, report the choices
        // in list order as 0 and 2, and give the first of them, Red, as the value.
        QTest::newRow("list box, exactly the given options")
            << list << QList<int>{2, 0} << QString() << QList<int>{0, 2} << "Red";
        QTest::newRow("combo box, an option")
            << combo << QList<int>{2} << QString() << QList<int>{2} << "Blue";
        QTest::newRow("combo box, an index off the list is passed over")
            << combo << QList<int>{7} << QString() << QList<int>{1} << "Green";
        // Purple is not among the options, so it becomes the value with no index selected. The row
        // after it gives neither index nor text, and Green stays.
        QTest::newRow("combo box, typed text")
            << combo << QList<int>{} << "Purple" << QList<int>{} << "Purple";
        QTest::newRow("combo box, nothing given")
            << combo << QList<int>{} << QString() << QList<int>{1} << "Green";
    }

    void choicesSelectTheGivenOptions()
    {
        QFETCH(QString, field);
        QFETCH(QList<int>, indexes);
        QFETCH(QString, text);
        QFETCH(QList<int>, selected);
        QFETCH(QString, value);
        TestEngine engine;
        const int id = openForm(engine, {widget(field)});
        const PdfEngine::EditResult result = engine.setFieldChoice(id, 0, widgetKey(engine, id, 0, 0), indexes, text);
        QVERIFY2(result.ok, qPrintable(result.message));
        const FormField read = engine.formFields(id, 0).value(0);
        QCOMPARE(read.value, value);
        QCOMPARE(read.selected, selected);
    }

    // Typed text can reach a combo box through setFieldText as well as through setFieldChoice, and
    // it needn't match an option.
    void anEditableComboBoxTakesTypedText()
    {
        TestEngine engine;
        const int id =
            openForm(engine, {widget("/FT /Ch /T (c) /Ff 393216 /Opt [(Red) (Green)] /V (Green)")});
        const PdfEngine::EditResult result = engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("Purple"), false);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(engine.formFields(id, 0).value(0).value, QStringLiteral("Purple"));
    }

    void fillsOfTheWrongKindFailAndAreLogged_data()
    {
        QTest::addColumn<int>("operation"); // 0 text, 1 choice, 2 check, 3 press
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("text into a check box") << 0 << "This field doesn't take text."
                                               << "set text failed: This field doesn't take text.";
        QTest::newRow("a choice for text")
            << 1 << "This field isn't a list." << "choose failed: This field isn't a list.";
        QTest::newRow("checking text") << 2 << "This field isn't a check box."
                                       << "check failed: This field isn't a check box.";
        QTest::newRow("pressing text")
            << 3 << "This field isn't a button." << "press failed: This field isn't a button.";
    }

    // Annotation 0 is the check box and 1 the text field. Text is aimed at the check box and the
    // other three operations at the text field, so each meets a kind it can't serve. The result
    // names the document but no changed pages, and the log line is the operation's name followed
    // by the same message.
    void fillsOfTheWrongKindFailAndAreLogged()
    {
        QFETCH(int, operation);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        TestEngine engine;
        const int id = openWithCheckBox(engine, "Off", QString(), {widget("/FT /Tx /T (name)")});
        PdfEngine::EditResult result;
        switch (operation) {
        case 0:
            result = engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("x"), false);
            break;
        case 1:
            result = engine.setFieldChoice(id, 0, widgetKey(engine, id, 0, 1), {0}, QString());
            break;
        case 2:
            result = engine.setFieldChecked(id, 0, widgetKey(engine, id, 0, 1), true);
            break;
        default:
            result = engine.pressButton(id, 0, widgetKey(engine, id, 0, 1));
        }
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QVERIFY(result.changedPages.isEmpty());
        QCOMPARE(result.info.docId, id);
        QCOMPARE(TestLog::last(jobsLog), logged);
    }

    void fillsWithoutAFieldAreRefused()
    {
        TestEngine engine;
        const int id =
            openForm(engine, {Annot{QStringLiteral("Link"), {300, 300, 50, 20}, 4, "/Border [0 0 0]"},
                              widget("/FT /Tx /T (name)")});
        const int logged = int(TestLog::lines(jobsLog).size());
        // The three pairs are the link, which is an annotation but no field, an annotation number
        // past the end, and a page past the end. All get the same message, and none is logged.
        for (const auto& [page, widget] : {std::pair{0, 0}, std::pair{0, 9}, std::pair{4, 1}}) {
            const PdfEngine::EditResult result =
                engine.setFieldText(id, page, widgetKey(engine, id, page, widget), QStringLiteral("x"), false);
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("The field is gone."));
            QCOMPARE(result.info.docId, id);
        }
        QCOMPARE(TestLog::lines(jobsLog).size(), logged);
        engine.close(id);
        // For a closed document the message is another one and the result carries no document id,
        // so a caller can tell it from a field that is gone.
        const PdfEngine::EditResult closed = engine.pressButton(id, 0, widgetKey(engine, id, 0, 1));
        QCOMPARE(closed.message, QStringLiteral("This document has no form."));
        QCOMPARE(closed.info.docId, 0);
    }

    // A fill finds its widget by the key read before, wherever the page's
    // other annotations have moved it since; a widget that went is gone.
    void fillsFindTheirWidgetByItsKey_data()
    {
        QTest::addColumn<QStringList>("fields");  // text fields after a note, in order
        QTest::addColumn<QString>("removed");     // what goes before the fill: "note" or a field
        QTest::addColumn<QString>("message");     // the fill's failure; empty when it works
        QTest::addColumn<QStringList>("values");  // the fields' values afterwards, in order
        // Beta starts as annotation 2, after the note and Alpha. With the note gone it is
        // annotation 1 and Gamma has become 2, so a fill by the old number would land in Gamma.
        QTest::newRow("a field before the last, the note gone")
            << QStringList{"Alpha", "Beta", "Gamma"} << "note" << QString()
            << QStringList{"", "typed", ""};
        // Here the old number 2 would point past the end of the page and the fill would fail.
        QTest::newRow("the last field, the note gone") << QStringList{"Alpha", "Beta"} << "note" << QString()
                                                       << QStringList{"", "typed"};
        QTest::newRow("the field before it gone") << QStringList{"Alpha", "Beta", "Gamma"} << "Alpha" << QString()
                                                  << QStringList{"typed", ""};
        // Gamma moves into Beta's old place. The fill must fail and leave Gamma empty, not write
        // to whatever stands there now.
        QTest::newRow("the field itself gone") << QStringList{"Alpha", "Beta", "Gamma"} << "Beta"
                                               << "The field is gone." << QStringList{"", ""};
    }
    void fillsFindTheirWidgetByItsKey()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, removed);
        QFETCH(QString, message);
        TestEngine engine;
        // The /NM entry is the name by which removeAnnot finds the note below.
        QList<Annot> annots{Annot{QStringLiteral("Text"), {20, 740, 20, 20}, 4, "/NM (note)"}};
        double y = 600;
        for (const QString& name : fields) {
            annots.append(widget(QStringLiteral("/FT /Tx /T (%1)").arg(name), {72, y, 200, 20}));
            y -= 40;
        }
        const int id = openForm(engine, annots);
        // The key must be read before anything is removed, since the point is that it outlives the
        // change.
        QString key;
        for (const FormField& field : engine.formFields(id, 0)) {
            if (field.name == QLatin1String("Beta")) {
                key = field.key;
            }
        }
        QVERIFY(!key.isEmpty());
        if (removed == QLatin1String("note")) {
            QVERIFY(engine.removeAnnot(id, 0, QStringLiteral("note")).ok);
        } else {
            // The note is annotation 0, so a field's annotation number is its place in the list
            // plus 1: Alpha is 1 and Beta 2.
            const int at = int(fields.indexOf(removed)) + 1;
            QVERIFY(engine.deleteFields(id, {{0, at}}).ok);
        }
        const PdfEngine::EditResult filled = engine.setFieldText(id, 0, key, QStringLiteral("typed"), false);
        QCOMPARE(filled.message, message);
        QCOMPARE(filled.ok, message.isEmpty());
        QStringList values;
        for (const FormField& field : engine.formFields(id, 0)) {
            values.append(field.value);
        }
        QTEST(values, "values");
    }

    void documentScriptsNeverRun()
    {
        // Every action of these fields would write "hacked" into the field
        // "target" if it ran.
        const QString script = "<< /S /JavaScript /JS (this.getField\\(\"target\"\\).value = \"hacked\";) >>";
        // Each %1 receives the same script, so one arg() call sets it for typing, formatting,
        // validating, calculating, focus and mouse alike.
        const QString actions =
            QStringLiteral("/AA << /K %1 /F %1 /V %1 /C %1 /Fo %1 /Bl %1 /D %1 /U %1 >>").arg(script);
        TestEngine engine;
        TestPdf::Document document = TestPdf::formDocument();
        // The script is also set to run on opening, so merely opening the document is already part
        // of the test.
        document.extraCatalog = QStringLiteral("<< /OpenAction %1 >>").arg(script);
        const int id = openForm(
            engine,
            {widget("/FT /Tx /T (source) " + actions),
             widget("/FT /Btn /Ff 65536 /T (button) /A " + script + " " + actions, {72, 500, 100, 20}),
             widget("/FT /Tx /T (target) /V (safe)", {72, 400, 200, 20})},
            document);
        // The typing and the press go through the operations these actions are tied to: keystroke,
        // validation, format and calculation for the text, the mouse and /A for the button.
        QVERIFY(engine.setFieldText(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("typed"), false).ok);
        QVERIFY(engine.pressButton(id, 0, widgetKey(engine, id, 0, 1)).ok);
        QVERIFY(engine.setFieldText(id, 0, widgetKey(engine, id, 0, 2), QStringLiteral("still safe"), false).ok);

        const QList<FormField> fields = engine.formFields(id, 0);
        QCOMPARE(fields.at(0).value, QStringLiteral("typed"));
        QCOMPARE(fields.at(2).value, QStringLiteral("still safe"));
        const QString text = QStringLiteral("this.getField(\"target\").value = \"hacked\";");
        // The scripts are reported as text although they don't run. The backslashes that protect
        // the brackets inside the PDF string are gone from what is read.
        QCOMPARE(fields.at(0).keystrokeScript, text);
        QCOMPARE(fields.at(0).formatScript, text);
        QCOMPARE(fields.at(0).validateScript, text);
        QCOMPARE(fields.at(0).calculateScript, text);
        // The button's action must still be in the document's bytes: not running a script doesn't
        // mean removing it.
        TestQpdf saved(engine.bytes(id));
        QCOMPARE(QpdfTools::textValue(saved.annot(0, 1).getKey("/A").getKey("/JS")), text);
    }

    void barcodeWidgetsShowTheirValue()
    {
        TestEngine engine;
        const int id = openForm(
            engine, {widget("/FT /Tx /T (code) /QuorvaleBarcode (QRCode)", {72.5, 600, 100, 50})});
        const PdfEngine::EditResult result = engine.setBarcode(id, 0, widgetKey(engine, id, 0, 0), QStringLiteral("HELLO"));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.changedPages, QList<int>({0}));
        QCOMPARE(result.info.docId, id);
        TestQpdf saved(engine.bytes(id));
        QCOMPARE(QpdfTools::textValue(saved.annot(0, 0).getKey("/V")), QStringLiteral("HELLO"));
        const QByteArray appearance = TestQpdf::streamData(saved.annot(0, 0).getKey("/AP").getKey("/N"));
        // The drawing is moved to the widget's corner and painted white first. A QR Code of 21
        // modules at 2 points each is 42 points wide, so centred in 100 x 50 it starts at (100 -
        // 42) / 2 = 29, and its top row lies at 50 - 4 - 2 = 44. The first rectangle, 14 points
        // wide, is the 7 dark modules along the top of a corner pattern.
        QVERIFY2(appearance.startsWith("q 1 0 0 1 72.5 600 cm\nq 1 1 1 rg 0 0 100.00 50.00 re f Q\n"
                                       "q 0 0 0 rg\n29.000 44.000 14.000 2.000 re\n"),
                 appearance.left(200).constData());
        // One fill serves all the rectangles, and each of the two closing Q matches a q opened at
        // the start.
        QVERIFY(appearance.endsWith("f Q\nQ\n"));
        QCOMPARE(engine.formFields(id, 0).value(0).value, QStringLiteral("HELLO"));
    }

    // This failure still changes the document, unlike a fill of the wrong kind: the value is
    // stored, the page counts as changed, and the appearance is the white ground alone, so no
    // older barcode stays visible beside a value it doesn't match. A QR Code holds fewer than
    // 3,000 such letters, far below 8,000.
    void aBarcodeValueThatDoesNotFitIsKeptWithAWhiteAppearance()
    {
        TestEngine engine;
        const int id =
            openForm(engine, {widget("/FT /Tx /T (code) /QuorvaleBarcode (QRCode)", {72, 600, 100, 50})});
        const QString value(8000, QLatin1Char('x'));
        const PdfEngine::EditResult result = engine.setBarcode(id, 0, widgetKey(engine, id, 0, 0), value);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("This data doesn't fit a QR Code barcode."));
        QCOMPARE(result.changedPages, QList<int>({0}));
        TestQpdf saved(engine.bytes(id));
        QCOMPARE(QpdfTools::textValue(saved.annot(0, 0).getKey("/V")), value);
        QCOMPARE(TestQpdf::streamData(saved.annot(0, 0).getKey("/AP").getKey("/N")),
                 QByteArray("q 1 0 0 1 72 600 cm\nq 1 1 1 rg 0 0 100.00 50.00 re f Q\nQ\n"));
    }

    void barcodesNeedABarcodeWidget_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("widget");
        QTest::newRow("a page past the end") << 3 << 0;
        QTest::newRow("no annotation there") << 0 << 7;
        QTest::newRow("a link") << 0 << 0;
        QTest::newRow("a widget that is no barcode") << 0 << 1;
    }

    // setBarcode refuses whatever isn't a barcode widget with the message for a missing field. The
    // last row is a real text field that merely lacks /QuorvaleBarcode.
    void barcodesNeedABarcodeWidget()
    {
        QFETCH(int, page);
        QFETCH(int, widget);
        TestEngine engine;
        const int id =
            openForm(engine, {Annot{QStringLiteral("Link"), {300, 300, 50, 20}, 4, "/Border [0 0 0]"},
                              FormJobsFixture::widget("/FT /Tx /T (plain) /V (kept)")});
        const PdfEngine::EditResult result = engine.setBarcode(id, page, widgetKey(engine, id, page, widget), QStringLiteral("new"));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The field is gone."));
        // The refusal must come before anything is written: the text field keeps its value and
        // gains no appearance.
        TestQpdf saved(engine.bytes(id));
        QCOMPARE(QpdfTools::textValue(saved.annot(0, 1).getKey("/V")), QStringLiteral("kept"));
        QVERIFY(!saved.annot(0, 1).hasKey("/AP"));
        // No document has the id 99, and that too ends in a failed result.
        QVERIFY(!engine.setBarcode(99, 0, widgetKey(engine, 99, 0, 0), QStringLiteral("new")).ok);
    }
};

// The class has Q_OBJECT but is declared in a source file, so the generated .moc has to be
// included here, after the class, for its meta-object code to be compiled.
QUORVALE_TEST(FormJobsTest)
#include "FormJobsTest.moc"

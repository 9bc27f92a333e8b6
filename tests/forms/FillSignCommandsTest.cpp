/*
 * Runs form filling and Fill & Sign through a real MainWindow in test mode. The fixtures build
 * small PDFs, open() loads one into a tab, and the tests then emit the view's signals in place of
 * mouse and keyboard input. Results are read from three sides: the notes printed to stdout, the
 * undo stack, and the fields, annotations and snapshots held by the engine. The tab and its engine
 * belong to one test's window, while the temporary folder and the preferences are shared, so
 * cleanup() sets the changed preferences back.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FormReads.h"
#include "FormOverlay.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WidgetKey.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <sys/stat.h>

#include <memory>

namespace {

// The entries are raw PDF dictionary text, so type, name, flags and value of the field all go in
// through one string. A widget is 20 points high, and y comes first among the numbers because it
// is what tells most widgets apart.
TestPdf::Annot fillSignWidget(const QString& entries, double y, double x = 72, double width = 200)
{
    return TestPdf::Annot{QStringLiteral("Widget"), QRectF(x, y, width, 20), 4, entries};
}

// Widgets 0 to 5: a text "name" holding Ann, a reset button, a button whose
// action is a script, a picture button, a check box "agree" and an editable
// dropdown "size" showing M.
QByteArray fillSignButtonsForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    // The shared button appearances are added first because the check box entries below refer to
    // them by the number returned here.
    const int states = TestPdf::addButtonStates(document);
    TestPdf::Page page;
    // A widget's number is its place in this list, and the tests address fields by it, so a new
    // widget belongs at the end. In /Ff, 65536 marks a push button, and 393216 is 131072 for a
    // dropdown plus 262144 for one that can be typed in.
    page.annots = {
        fillSignWidget("/FT /Tx /T (name) /V (Ann)", 700),
        fillSignWidget("/FT /Btn /Ff 65536 /T (reset) /A << /S /ResetForm >>", 650, 72, 80),
        fillSignWidget("/FT /Btn /Ff 65536 /T (script) /A << /S /JavaScript /JS (app.alert\\(1\\);) >>", 650,
                       200, 80),
        fillSignWidget("/FT /Btn /Ff 65536 /T (photo) /QuorvaleKind /image", 500, 72, 100),
        fillSignWidget(TestPdf::buttonEntries("/FT /Btn /T (agree) /V /Off", "Yes", "Off", states), 450, 72,
                       20),
        fillSignWidget("/FT /Ch /Ff 393216 /T (size) /Opt [(S) (M) (L)] /V (M)", 400),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

// A radio group "pick" of two buttons, A (widget 0) and B (widget 1); on is
// the one on, "Off" for none.
QByteArray fillSignRadioForm(const QString& on)
{
    // The group itself is not on the page, so it is listed under /Fields. Both @3 and the parent
    // number 3 below mean the dictionary appended after the button states; an object added before
    // it would shift that number.
    TestPdf::Document document = TestPdf::formDocument("/Fields [@3]");
    const int states = TestPdf::addButtonStates(document);
    document.objects << QStringLiteral("<< /FT /Btn /Ff 49152 /T (pick) /V /%1 >>").arg(on);
    // The widgets have no type or name of their own and inherit them from the group. Exactly the
    // button named by on is drawn on; with "Off" neither is.
    TestPdf::Annot a =
        fillSignWidget(TestPdf::buttonEntries("", "A", on == "A" ? "A" : "Off", states), 700, 72, 20);
    TestPdf::Annot b =
        fillSignWidget(TestPdf::buttonEntries("", "B", on == "B" ? "B" : "Off", states), 700, 100, 20);
    a.parent = b.parent = 3;
    TestPdf::Page page;
    page.annots = {a, b};
    document.pages = {page};
    return TestPdf::build(document);
}

// A date field (widget 0) that refuses what is no date, and a text field.
QByteArray fillSignDateForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    // The keystroke script is what makes the first field refuse text. The second holds Ann so that
    // a test can see whether clearing went ahead in spite of a refusal.
    page.annots = {
        fillSignWidget(
            "/FT /Tx /T (Date1) /AA << /K << /S /JavaScript /JS (AFDate_KeystrokeEx\\(\"m/d/yyyy\"\\);) "
            ">> >>",
            700),
        fillSignWidget("/FT /Tx /T (name) /V (Ann)", 650),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

// A text field beside a signature that was made.
QByteArray fillSignSignedForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    // The signature field counts as signed because it has a /V dictionary. Its contents are only a
    // stub, which is enough for the check made before flattening.
    page.annots = {fillSignWidget("/FT /Tx /T (name) /V (Ann)", 700),
                   fillSignWidget("/FT /Sig /T (sig) /V << /Type /Sig /Filter /Adobe.PPKLite /SubFilter "
                                  "/adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <3082010a> >>",
                                  600)};
    document.pages = {page};
    return TestPdf::build(document);
}

QByteArray fillSignXfaForm(bool needsRendering)
{
    TestPdf::Document document = TestPdf::formDocument("/XFA [(template) (x)]");
    // Both variants carry XFA and an ordinary text field; this catalog entry alone makes the form
    // a dynamic one.
    if (needsRendering) {
        document.extraCatalog = QStringLiteral("<< /NeedsRendering true >>");
    }
    TestPdf::Page page;
    page.annots = {fillSignWidget("/FT /Tx /T (name)", 700)};
    document.pages = {page};
    return TestPdf::build(document);
}

bool fillSignNear(const QRectF& a, const QRectF& b)
{
    // Page space keeps view points to 1/16 point.
    const double slack = 0.1;
    // One step of 1/16 is 0.0625, so 0.1 lets an edge be off by one step but not by two. Comparing
    // all four edges covers position and size together.
    return std::abs(a.left() - b.left()) < slack && std::abs(a.top() - b.top()) < slack &&
           std::abs(a.right() - b.right()) < slack && std::abs(a.bottom() - b.bottom()) < slack;
}

} // namespace

// Fill & Sign in a window in test mode: the view's reports turned into
// commands, the bar, the form bar, clearing and flattening.
class FillSignCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made before the first window and reset after the last, so that no window runs outside test
    // mode. It is built on m_dir, which is declared above it and therefore destroyed later.
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;
    // Borrowed from m_window, and set by open() or by the test itself; the helpers below may be
    // used only after that.
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }
    DocumentView* view() const { return m_tab->activeView; }

    // Opens the document in a tab of its own and makes it the test's tab.
    void open(const QByteArray& pdf, const QString& name)
    {
        const QString path = TestPdf::write(m_dir.filePath(name), pdf);
        QVERIFY(m_window->openFile(path));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
        // The form is read beside the window once the tab is made.
        FormReads::waitFor(m_tab, 30000);
        // The wait gives up after its time limit, so this check tells a form that was read from
        // one that is still being read.
        QVERIFY(!FormReads::pending(m_tab));
    }

    // Reads the fields of the first page afresh on each call, so the result shows the document
    // after the latest command, undo or redo. It matches on the widget number rather than the list
    // position, and a widget that is gone, as after flattening, gives a default FormField.
    FormField field(int widget) const
    {
        for (const FormField& f : engine()->formFields(docId(), 0)) {
            if (f.widget == widget) {
                return f;
            }
        }
        return {};
    }

    QList<AnnotInfo> annots() const { return engine()->annotations(docId(), 0); }

    QString undoText() const { return m_tab->undoStack->undoText(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Qt Test calls this before the first init(), so test mode is on when the first window is
        // made. The tests rely on it for the NOTE<<...>> lines they capture and for file choices
        // taken from nextPath instead of a dialog.
        m_testRun = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testRun.reset(); }

    // A new window for each test means that no tab, tool or undo stack carries over from the one
    // before.
    void init() { m_window = std::make_unique<MainWindow>(); }
    // This runs after a failed test too, so the next one starts clean. The preferences outlive the
    // window and have to be put back by hand, and the overlay keeps its highlight switch apart
    // from the stored setting, so both are set.
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
        Prefs::setValue(Prefs::forms::fillTextSize, 11.0);
        Prefs::setValue(Prefs::forms::highlightFields, true);
        FormOverlay::setHighlightFields(true);
    }

    // Check boxes and radio buttons.

    void checkBoxesAreCheckedAndUnchecked()
    {
        open(fillSignButtonsForm(), "check.pdf");
        // The capture starts after open(), so anything printed while opening is not part of the
        // comparison.
        CapturedOutput out(stdout);
        // The signal stands in for the click. It names the widget by a key, which widgetKey()
        // makes from the page and widget number.
        emit view()->fieldCheckRequested(0, widgetKey(*engine(), docId(), 0, 4), true);
        QCOMPARE(out.text(), QByteArray("NOTE<<Check>>\n"));
        QVERIFY(field(4).checked);
        m_tab->undoStack->undo();
        QVERIFY(!field(4).checked);
    }

    void theRadioButtonAlreadyOnMakesNoCommand()
    {
        open(fillSignRadioForm("A"), "radio.pdf");
        CapturedOutput out(stdout);
        // A is on already, so asking for it again must not put an empty step on the undo stack.
        emit view()->fieldCheckRequested(0, widgetKey(*engine(), docId(), 0, 0), true);
        QVERIFY(out.text().isEmpty());
        QCOMPARE(m_tab->undoStack->count(), 0);

        // Turning B on also turns A off, and both belong to one command: a single undo brings back
        // A.
        emit view()->fieldCheckRequested(0, widgetKey(*engine(), docId(), 0, 1), true);
        QCOMPARE(undoText(), QStringLiteral("Choose option"));
        QVERIFY(field(1).checked);
        QVERIFY(!field(0).checked);
        // Undo turns the button that was on before back on.
        m_tab->undoStack->undo();
        QVERIFY(field(0).checked);
        QVERIFY(!field(1).checked);
    }

    void choosingInAGroupWithNothingOnUndoesToOff()
    {
        open(fillSignRadioForm("Off"), "radio-off.pdf");
        // Here there is no earlier button to turn back on, so undo has to write "Off" into the
        // group instead.
        emit view()->fieldCheckRequested(0, widgetKey(*engine(), docId(), 0, 0), true);
        QCOMPARE(undoText(), QStringLiteral("Choose option"));
        QCOMPARE(field(0).value, QStringLiteral("A"));
        m_tab->undoStack->undo();
        QVERIFY(!field(0).checked);
        QCOMPARE(field(0).value, QStringLiteral("Off"));
        // The qpdf write's snapshot is of no use to anyone.
        QCOMPARE(engine()->snapshotCount(docId()), 0);
        m_tab->undoStack->redo();
        QVERIFY(field(0).checked);
    }

    // Lists.

    void choicesAreUndoneToTheOldChoiceOrText_data()
    {
        // The old pair tells what the list held before the edit and the new pair what it holds
        // now. Rows count from 0 in S, M, L, so 1 is M and 2 is L; an empty selection means the
        // text was typed.
        QTest::addColumn<QList<int>>("oldSelected");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("undone");
        QTest::newRow("a row chosen")
            << QList<int>{1} << "M" << QList<int>{2} << QString() << "Choose from list"
            << "L"
            << "M";
        QTest::newRow("typed over a row") << QList<int>{1} << "M" << QList<int>{} << "XL"
                                          << "Type in list"
                                          << "XL"
                                          << "M";
        // The document really holds M, yet undo is expected to give Q. That shows the command
        // restoring the old text named in the signal, not a value it read from the document.
        QTest::newRow("typed over typed text") << QList<int>{} << "Q" << QList<int>{} << "XL"
                                               << "Type in list"
                                               << "XL"
                                               << "Q";
    }
    void choicesAreUndoneToTheOldChoiceOrText()
    {
        QFETCH(QList<int>, oldSelected);
        QFETCH(QString, oldText);
        QFETCH(QList<int>, selected);
        QFETCH(QString, editText);
        QFETCH(QString, value);
        QFETCH(QString, undone);
        open(fillSignButtonsForm(), "lists.pdf");
        // Widget 5 is the editable dropdown, so it accepts a listed row as well as text such as
        // "XL" that is on no row.
        emit view()->fieldChoiceEdited(0, widgetKey(*engine(), docId(), 0, 5), oldSelected, oldText, selected, editText);
        // QTEST compares with the "label" column directly, which is why that column has no QFETCH
        // above.
        QTEST(undoText(), "label");
        QCOMPARE(field(5).value, value);
        m_tab->undoStack->undo();
        QCOMPARE(field(5).value, undone);
        m_tab->undoStack->redo();
        QCOMPARE(field(5).value, value);
        // No write keeps a snapshot behind.
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    // Buttons.

    void aScriptButtonChangesNothing()
    {
        open(fillSignButtonsForm(), "script.pdf");
        CapturedOutput out(stdout);
        // The script is never run: the press prints a note and leaves neither an undo step nor a
        // snapshot.
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 2));
        QCOMPARE(out.text(),
                 QByteArray("NOTE<<This button runs a script. Quorvale doesn't run form scripts.>>\n"));
        QCOMPARE(m_tab->undoStack->count(), 0);
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    void aResetButtonIsAPressOfItsOwn()
    {
        open(fillSignButtonsForm(), "reset.pdf");
        CapturedOutput out(stdout);
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 1));
        QCOMPARE(out.text(), QByteArray("NOTE<<Press button>>\n"));
        // The field has no default value, so resetting it empties it.
        QCOMPARE(field(0).value, QString());
        // Two rounds show that undo and redo can be repeated. They also prepare the count below: a
        // redo that took a further snapshot without dropping the last would leave more than one.
        for (int round = 0; round < 2; ++round) {
            m_tab->undoStack->undo();
            QCOMPARE(field(0).value, QStringLiteral("Ann"));
            m_tab->undoStack->redo();
            QCOMPARE(field(0).value, QString());
        }
        // The reset can touch many fields at once, so its command keeps a snapshot to go back to
        // for as long as it is on the stack.
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        // The command, once dropped, leaves nothing in the engine.
        m_tab->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    void buttonsDoNothingInProtectedView()
    {
        open(fillSignButtonsForm(), "protected.pdf");
        // Set after opening, so the form has been read and the buttons would work if the view were
        // not protected.
        m_tab->isProtected = true;
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_dir.filePath("protected.png")));
        // A good picture is queued, so if widget 3 adds nothing, the reason is the protection and
        // not a lack of input.
        m_window->nextPath = m_dir.filePath("protected.png");
        CapturedOutput out(stdout);
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 1));
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 3));
        // Neither press prints a note, unlike the marks, which are refused with one in Protected
        // View.
        QVERIFY(out.text().isEmpty());
        QCOMPARE(field(0).value, QStringLiteral("Ann"));
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    void picturesThatCantBeReadAddNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note");
        QTest::newRow("not a picture") << "text" << "picture-text isn't a picture Quorvale can read.";
        QTest::newRow("no such file") << "missing" << "Couldn't find picture-missing.";
        QTest::newRow("a pipe, never opened")
            << "fifo" << "picture-fifo isn't a regular file, so Quorvale won't read it.";
    }
    void picturesThatCantBeReadAddNothing()
    {
        QFETCH(QString, kind);
        open(fillSignButtonsForm(), "picture.pdf");
        // The notes in the data quote this file name, so the prefix and the kind have to match
        // them.
        const QString path = m_dir.filePath("picture-" + kind);
        // The folder is shared by the whole class, and mkfifo fails on a path that already exists.
        QFile::remove(path);
        if (kind == "text") {
            // The file closes at the end of this block, so the text is on disk before the button
            // is pressed.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a picture");
        } else if (kind == "fifo") {
            // Reading it would wait for a writer that never comes.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        m_window->nextPath = path;
        CapturedOutput out(stdout);
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 3));
        QFETCH(QString, note);
        QCOMPARE(out.text(), "NOTE<<" + note.toUtf8() + ">>\n");
        // The queued path is used up even when the picture is refused, so a later press can't pick
        // it up by accident.
        QVERIFY(m_window->nextPath.isEmpty());
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    void aPictureGoesIntoItsField()
    {
        open(fillSignButtonsForm(), "photo.pdf");
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString path = m_dir.filePath("red.png");
        QVERIFY(red.save(path));
        m_window->nextPath = path;
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 3));
        QCOMPARE(undoText(), QStringLiteral("Add picture"));
        // While the picture is in, its command holds one snapshot; undoing gives it back, and the
        // count returns to 0.
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        m_tab->undoStack->undo();
        QCOMPARE(engine()->snapshotCount(docId()), 0);
        // No path queued: nothing asked, nothing done.
        emit view()->fieldButtonPressed(0, widgetKey(*engine(), docId(), 0, 3));
        QCOMPARE(m_tab->undoStack->count(), 1);
        // The count alone would not show a new command: pushing onto an undone stack drops the
        // undone step, which again leaves 1. Only the index would move, from 0 to 1.
        QCOMPARE(m_tab->undoStack->index(), 0);
    }

    // Fill & Sign text and marks.

    void textIsAddedChangedAndDeleted()
    {
        open(TestPdf::pages(1), "text.pdf");
        // A click with the text tool only opens an editor at that spot; nothing is on the page
        // until the edit is committed.
        emit view()->pointMarked(DocumentView::fillText, 0, QPointF(100, 200), 0);
        auto* line = qobject_cast<QLineEdit*>(view()->fieldEditor());
        QVERIFY(line);
        // The box starts 0.65 of the font size above the click: 0.65 × 11 is 7.15, and 200 - 7.15
        // is 192.85.
        QCOMPARE(view()->fieldEdit.fillTopLeft, QPointF(100, 192.85));
        QCOMPARE(view()->fieldEdit.fillFontSize, 11.0);
        line->insert("Ann");
        CapturedOutput out(stdout);
        QVERIFY(view()->commitFieldEdit());
        QCOMPARE(annots().size(), 1);
        const AnnotInfo added = annots().at(0);
        QCOMPARE(added.contents, QStringLiteral("Ann"));
        QCOMPARE(added.subject, QStringLiteral("Fill & Sign"));

        // A name given with the text makes this a change of that annotation; the addition further
        // down has an empty one. The name has to survive the change, because the later edit and
        // the undo steps find the text by it.
        emit view()->fillTextEdited(0, QPointF(100, 192.85), 11, "Bob", added.name);
        QCOMPARE(annots().size(), 1);
        QCOMPARE(annots().at(0).name, added.name);
        QCOMPARE(annots().at(0).contents, QStringLiteral("Bob"));
        m_tab->undoStack->undo();
        QCOMPARE(annots().value(0).contents, QStringLiteral("Ann"));
        m_tab->undoStack->redo();
        QCOMPARE(annots().value(0).contents, QStringLiteral("Bob"));

        // A blank new text adds nothing; emptying one deletes it.
        emit view()->fillTextEdited(0, QPointF(300, 300), 11, "  ", QString());
        QCOMPARE(m_tab->undoStack->count(), 2);
        // The same blank input now comes with a name, so it counts as a deletion and can be
        // undone.
        emit view()->fillTextEdited(0, QPointF(100, 192.85), 11, " ", added.name);
        QVERIFY(annots().isEmpty());
        // Three commands make three notes. The blank addition printed nothing, and neither did the
        // undo and redo in between.
        QCOMPARE(out.text(), QByteArray("NOTE<<Add text>>\nNOTE<<Change text>>\nNOTE<<Delete text>>\n"));
        m_tab->undoStack->undo();
        QCOMPARE(annots().value(0).contents, QStringLiteral("Bob"));
    }

    void aChangeThatCantBeMadeLeavesTheOldText_data()
    {
        // True lets the removal of the old text succeed so that the addition fails; false makes
        // the removal itself fail.
        QTest::addColumn<bool>("removable");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("the new text can't be added")
            << true << QByteArray("Change text didn't work: That page does not exist.");
        QTest::newRow("the old text is gone")
            << false
            << QByteArray("Change text didn't work: That comment is not on the "
                          "page any more.");
    }
    void aChangeThatCantBeMadeLeavesTheOldText()
    {
        QFETCH(bool, removable);
        QFETCH(QByteArray, note);
        open(TestPdf::pages(1), "change.pdf");
        // The old text goes in as a command of its own, which is the one step the stack must still
        // hold at the end.
        QVERIFY(
            m_window->addMarks(m_tab, "fillsign", {Marks::fillText(0, QPointF(100, 100), "Ann", 11, "me")},
                               "Add text"));
        const QString name = annots().value(0).name;
        AnnotSpec changed = Marks::fillText(0, QPointF(100, 100), "Bob", 11, "me");
        changed.name = name;
        if (removable) {
            // The document has one page, so page 9 is refused once the old text is already off.
            // The change must then put the old text back, under the same name.
            changed.page = 9; // the addition fails after the removal worked
        }
        CapturedOutput out(stdout);
        // In the other row this name is on no annotation, so the change stops before anything is
        // touched.
        QVERIFY(!m_window->changeFillText(m_tab, 0, removable ? name : "quorvale-gone", changed));
        QCOMPARE(out.text(), "NOTE<<" + note + ">>\n");
        QCOMPARE(annots().size(), 1);
        QCOMPARE(annots().at(0).name, name);
        QCOMPARE(annots().at(0).contents, QStringLiteral("Ann"));
        // A failed change leaves no undo step, as undoing it would have nothing to take back.
        QCOMPARE(m_tab->undoStack->count(), 1);
    }

    void datesAndMarksArePlacedAtTheClick_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("label");
        QTest::newRow("date") << int(DocumentView::fillDate) << "Add date";
        QTest::newRow("check") << int(DocumentView::fillCheck) << "Add mark";
        QTest::newRow("line") << int(DocumentView::fillLine) << "Add mark";
    }
    void datesAndMarksArePlacedAtTheClick()
    {
        QFETCH(int, tool);
        QFETCH(QString, label);
        open(TestPdf::pages(1), "marks.pdf");
        emit view()->pointMarked(DocumentView::Tool(tool), 0, QPointF(100, 200), 0);
        QCOMPARE(undoText(), label);
        // The author is read from the window's own style for the tool, so the expected mark
        // doesn't depend on who runs the test. The symbol number below is the tool's distance from
        // fillCheck, which needs the mark tools to follow it in the same order as the symbols.
        const QString author = m_window->markStyle(tool).author;
        // Size 11: the date's box 0.65 sizes up, a symbol 1.1 sizes large.
        const AnnotSpec expected =
            tool == DocumentView::fillDate
                ? Marks::fillText(0, QPointF(100, 192.85),
                                  QLocale().toString(QDate::currentDate(), QLocale::ShortFormat), 11, author)
                : Marks::fillSymbol(0, QPointF(100, 200), tool - DocumentView::fillCheck, 12.1, author);
        QCOMPARE(annots().size(), 1);
        // The rectangle goes through page space and comes back rounded, so it is compared with
        // some slack, and a failure prints the one found.
        QVERIFY2(fillSignNear(annots().at(0).rect, expected.rect),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(annots().at(0).rect.x())
                                .arg(annots().at(0).rect.y())
                                .arg(annots().at(0).rect.width())
                                .arg(annots().at(0).rect.height())));
        QCOMPARE(annots().at(0).contents, expected.contents);
    }

    void protectedViewAddsNoMark()
    {
        open(TestPdf::pages(1), "nomark.pdf");
        m_tab->isProtected = true;
        CapturedOutput refused(stdout);
        emit view()->pointMarked(DocumentView::fillCheck, 0, QPointF(100, 200), 0);
        // The saved signature, placed by the signing area, is refused alike.
        emit view()->pointMarked(DocumentView::fillSignature, 0, QPointF(100, 200), 0);
        const QByteArray note("NOTE<<This file is in Protected View. Choose Enable editing first.>>\n");
        // Exactly two notes are expected, one for each refusal, so a silent refusal fails as much
        // as a mark that was added.
        QCOMPARE(refused.text(), note + note);
        QVERIFY(annots().isEmpty());
    }

    // The bar.

    void showingTheBarPicksATool_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("tool");
        // With fields to fill, the select tool is the useful one, since it lets the user click
        // into them. A page without a form starts with the text tool.
        QTest::newRow("a form to fill") << fillSignButtonsForm() << int(DocumentView::select);
        QTest::newRow("no form") << TestPdf::pages(1) << int(DocumentView::fillText);
    }
    void showingTheBarPicksATool()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, tool);
        open(pdf, "bar.pdf");
        // Starting with a comment tool and the comment bar open makes both changes visible: the
        // tool is replaced and the other bar gives way.
        m_window->setTool(DocumentView::rectangle);
        m_window->showCommentBar(true);
        m_window->action("fillsign.toolbar")->trigger();
        QVERIFY(!m_window->fillSignBar->isHidden());
        QVERIFY(m_window->commentBar->isHidden());
        QVERIFY(m_window->action("fillsign.toolbar")->isChecked());
        QCOMPARE(m_window->currentTool, tool);
        // A Fill & Sign tool stays when the bar is shown again; closing leaves it.
        m_window->setTool(DocumentView::fillDate);
        m_window->showFillSignBar(true);
        QCOMPARE(m_window->currentTool, int(DocumentView::fillDate));
        m_window->fillSignBar->findChild<QAction*>("FillSignClose")->trigger();
        QVERIFY(m_window->fillSignBar->isHidden());
        QVERIFY(!m_window->action("fillsign.toolbar")->isChecked());
        // Closing the bar must not leave a Fill & Sign tool active with no bar to show it.
        QCOMPARE(m_window->currentTool, int(DocumentView::select));
    }

    void theSizeBoxShowsAndStoresTheTextSize()
    {
        // The size box reads the preference when the window is made, so the window from init() is
        // replaced after setting it.
        Prefs::setValue(Prefs::forms::fillTextSize, 13);
        m_window = std::make_unique<MainWindow>();
        QComboBox* box = m_window->fillSignBar->findChild<QComboBox*>("FillTextSize");
        QVERIFY(box);
        // Size 13 is not on the list, so the box shows 8 pt. Showing it must not store it: the
        // preference stays 13 until the user picks a size.
        QCOMPARE(box->currentText(), QStringLiteral("8 pt"));
        QCOMPARE(Prefs::value(Prefs::forms::fillTextSize).toDouble(), 13.0);
        box->setCurrentIndex(5);
        // Qt sends activated only for a choice by the user, not for setCurrentIndex(), so it is
        // emitted by hand.
        emit box->activated(5);
        QCOMPARE(Prefs::value(Prefs::forms::fillTextSize).toDouble(), 14.0);
        // The new size is the next text's.
        open(TestPdf::pages(1), "size.pdf");
        emit view()->pointMarked(DocumentView::fillText, 0, QPointF(100, 200), 0);
        QCOMPARE(view()->fieldEdit.fillFontSize, 14.0);
    }

    void highlightingFollowsTheActionTheButtonAndTheSetting()
    {
        open(fillSignButtonsForm(), "highlight.pdf");
        QAction* action = m_window->action("forms.highlight");
        QVERIFY(action->isChecked());
        auto* button = m_tab->formBar->findChild<QPushButton*>("FormBarHighlight");
        QVERIFY(button && button->isChecked());
        // The state sits in four places: the menu action, the form bar's button, the overlay's
        // switch and the preference. Turning it off by the button and on again by the action shows
        // that either one updates the rest.
        button->click();
        QVERIFY(!action->isChecked());
        QVERIFY(!FormOverlay::highlightFields());
        QCOMPARE(Prefs::value(Prefs::forms::highlightFields).toBool(), false);
        action->trigger();
        QVERIFY(button->isChecked());
        QVERIFY(FormOverlay::highlightFields());
        QCOMPARE(Prefs::value(Prefs::forms::highlightFields).toBool(), true);
    }

    // The form bar.

    void theFormBarTellsTheKindOfForm_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        // The look is the bar's object name; a dynamic XFA form borrows the one of the Protected
        // View bar.
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("hasForm");
        QTest::newRow("a form") << fillSignButtonsForm() << "FormBar"
                                << "This document contains interactive form fields." << true;
        QTest::newRow("XFA with form fields")
            << fillSignXfaForm(false) << "FormBar"
            << "This document contains interactive form fields. (It is also" << true;
        // The text field in the file doesn't count here: the view reports no form, and the bar
        // offers nothing to press.
        QTest::newRow("dynamic XFA") << fillSignXfaForm(true) << "ProtectedBar"
                                     << "<b>This is a dynamic XFA form.</b>" << false;
    }
    void theFormBarTellsTheKindOfForm()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, start);
        QFETCH(bool, hasForm);
        open(pdf, "kind.pdf");
        QVERIFY(m_tab->formBar);
        QTEST(m_tab->formBar->objectName(), "look");
        // Only the start is compared, which also leaves room for the XFA remark that follows in
        // one row.
        QVERIFY(m_tab->formBar->findChild<QLabel*>("FormBarText")->text().startsWith(start));
        QCOMPARE(view()->hasForm(), hasForm);
        // An ordinary form has the highlight and the clear button.
        QCOMPARE(m_tab->formBar->findChildren<QPushButton*>().size(), hasForm ? 2 : 0);
    }

    void aFillLeavesTheFormBarAndAClearRebuildsIt()
    {
        open(fillSignButtonsForm(), "rebuild.pdf");
        // A QPointer turns null once the bar is deleted, so the test can tell a rebuilt bar from
        // the same one without touching freed memory.
        QPointer<QFrame> bar = m_tab->formBar;
        QVERIFY(bar);
        emit view()->fieldTextEdited(0, widgetKey(*engine(), docId(), 0, 0), "Ann", "Bob");
        QCOMPARE(undoText(), QStringLiteral("Fill in field"));
        // Gives a rebuild that was only queued the chance to run; otherwise the comparison below
        // could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_tab->formBar, bar.data());
        // The bar's own button clears the form.
        CapturedOutput out(stdout);
        m_tab->formBar->findChild<QPushButton*>("FormBarClear")->click();
        QCOMPARE(out.text(), QByteArray("NOTE<<Clear form>>\n"));
        QCOMPARE(field(0).value, QString());
        // The click came from a button on the old bar, so that bar may go only when the event loop
        // runs. The wait allows for it.
        QTRY_VERIFY(!bar);
        QVERIFY(m_tab->formBar);
        m_tab->undoStack->undo();
        // Undo takes back the clearing alone, so the field shows Bob, as filled in before, and not
        // the Ann from the file.
        QCOMPARE(field(0).value, QStringLiteral("Bob"));
        m_tab->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    // Clearing and flattening.

    void aRefusedEntryStopsClearingFlatteningAndSaving()
    {
        const QString path = TestPdf::write(m_dir.filePath("refused.pdf"), fillSignDateForm());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are kept from before the file is opened in the window, to prove later that the
        // refused save wrote nothing. This is why the test doesn't go through open().
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(m_window->openFile(path));
        m_tab = m_window->currentTab();
        QVERIFY(m_window->runTestStep("fieldclick:Date1"));
        // The text stays in the open editor. Clearing, flattening and saving each have to commit
        // it first, and the date script refuses it.
        QVERIFY(m_window->runTestStep("type:next week"));
        CapturedOutput out(stdout);
        m_window->action("forms.clear")->trigger();
        m_window->action("forms.flatten")->trigger();
        QVERIFY(!m_window->saveTab(m_tab, false));
        QCOMPARE(m_tab->undoStack->count(), 0);
        QCOMPARE(field(1).value, QStringLiteral("Ann"));
        // The refused text is still in the editor, so the user can correct it rather than type it
        // again.
        QCOMPARE(view()->formOverlay().editorText(), QStringLiteral("next week"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void flatteningDrawsTheFieldsAndFillSignMarks()
    {
        open(fillSignButtonsForm(), "flatten.pdf");
        AnnotSpec square;
        square.subtype = AnnotSubtype::Square;
        square.page = 0;
        square.rect = QRectF(300, 300, 40, 40);
        // Both marks go in under "fillsign", but the square is an ordinary comment. Flattening has
        // to tell them apart by the marks themselves and not by how they were added.
        QVERIFY(m_window->addMarks(m_tab, "fillsign", {Marks::fillText(0, QPointF(100, 100), "Ann", 11, "me"), square},
                                   "Add marks"));
        CapturedOutput out(stdout);
        m_window->flattenForm();
        QCOMPARE(out.text(), QByteArray("NOTE<<Flatten form>>\n"));
        QVERIFY(engine()->formFields(docId(), 0).isEmpty());
        // Other comments stay comments.
        QCOMPARE(annots().size(), 1);
        QCOMPARE(annots().at(0).subtype, int(AnnotSubtype::Square));
        // The form bar goes with the form.
        QTRY_VERIFY(!m_tab->formBar);
        // A single undo brings back the six fields, the drawn text as an annotation and, a little
        // later, the form bar.
        m_tab->undoStack->undo();
        QCOMPARE(engine()->formFields(docId(), 0).size(), 6);
        QCOMPARE(annots().size(), 2);
        QTRY_VERIFY(m_tab->formBar);
    }

    void aSignedDocumentIsNotFlattened()
    {
        open(fillSignSignedForm(), "signed.pdf");
        CapturedOutput out(stdout);
        // The signature check comes before any change, so both fields stay and there is neither an
        // undo step nor a snapshot to drop.
        m_window->flattenForm();
        QCOMPARE(out.text(),
                 QByteArray("NOTE<<Flatten form didn't work: This document is signed. Flattening it "
                            "would break the signatures.>>\n"));
        QCOMPARE(engine()->formFields(docId(), 0).size(), 2);
        QCOMPARE(m_tab->undoStack->count(), 0);
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }
};

QUORVALE_TEST(FillSignCommandsTest)
#include "FillSignCommandsTest.moc"

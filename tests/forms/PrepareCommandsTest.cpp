/*
 * Drives form preparation in a main window through scripted steps and direct calls, and compares
 * the printed notes and listings, the engine's field definitions and the saved files with what is
 * expected. Small PDFs built in memory are written to a temporary directory shared by the whole
 * run and opened in a window made new for each test. Steps build on one another: one selects
 * fields or switches the mode, and the next acts on that state. Saved files are read again with
 * qpdf, so a mistake the engine makes alike in writing and reading still shows.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "ModalAnswers.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"
#include "qpdf/QpdfTools.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The y is the lower edge in PDF coordinates, counted up from the bottom of the page. The entries
// go into the widget's dictionary as they are.
TestPdf::Annot prepareWidget(const QString& entries, double x, double y)
{
    return TestPdf::Annot{QStringLiteral("Widget"), QRectF(x, y, 100, 20), 4, entries};
}

// A radio group "Size" of two buttons and a check box "Agree".
QByteArray prepareRadioForm()
{
    // The two Size buttons share a name and differ in their on state, Choice1 and Choice2. Agree
    // has no appearance at all, so its on state has to come from a default.
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    page.annots = {
        prepareWidget("/FT /Btn /Ff 49152 /T (Size) /AP << /N << /Choice1 1 0 R /Off 1 0 R >> >>", 72, 700),
        prepareWidget("/FT /Btn /Ff 49152 /T (Size) /AP << /N << /Choice2 1 0 R /Off 1 0 R >> >>", 200, 700),
        prepareWidget("/FT /Btn /T (Agree)", 72, 600),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

// A filled rectangle given in pixels of a page drawn at 144 dpi.
QByteArray preparePixels(int x, int y, int w, int h)
{
    // At 144 dpi a point is two pixels, so lengths are halved, and y is flipped on a page 792
    // points high. For 200, 100, 20, 2 this gives "100 741 10 1 re f", as 792 - 102 / 2 is 741.
    return QStringLiteral("%1 %2 %3 %4 re f\n")
        .arg(x / 2.0)
        .arg(792 - (y + h) / 2.0)
        .arg(w / 2.0)
        .arg(h / 2.0)
        .toLatin1();
}

// pages pages, each with one empty box that field detection takes for a
// check box.
QByteArray prepareBoxPages(int pages)
{
    // Four bars, top, bottom, left and right, outline an area from 200 to 220 across and 100 to
    // 121 down, and leave its inside empty.
    const QByteArray box = preparePixels(200, 100, 20, 2) + preparePixels(200, 119, 20, 2) +
                           preparePixels(200, 100, 2, 21) + preparePixels(218, 100, 2, 21);
    QList<TestPdf::Page> list;
    for (int i = 0; i < pages; ++i) {
        TestPdf::Page page;
        page.content = box;
        list.append(page);
    }
    return TestPdf::build(list);
}

// One check box "agree", its normal appearance on /Yes and /Off, unchecked.
QByteArray prepareAgreeForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    // The appearances are added first, because the widget's entries are built with the number this
    // returns.
    const int states = TestPdf::addButtonStates(document);
    TestPdf::Page page;
    page.annots = {prepareWidget(TestPdf::buttonEntries("/FT /Btn /T (agree) /V /Off", "Yes", "Off", states), 72,
                                 600)};
    document.pages = {page};
    return TestPdf::build(document);
}

// The /V of the file's first field, and its widget's /AS, as text; what
// qpdf warns about while reading it.
struct PrepareSavedBox
{
    QString value;
    QString state;
    // Holds all state names of the normal appearance, Off among them, in spite of the name.
    QStringList onStates;
    QString warnings;
};

// Takes /AS and /AP from the field itself, so it works for a first field that is its own widget,
// as in prepareAgreeForm.
PrepareSavedBox prepareSavedBox(const QString& path)
{
    PrepareSavedBox box;
    QPDF qpdf;
    // Keeps qpdf from printing its warnings; they are still collected for getWarnings below.
    qpdf.setSuppressWarnings(true);
    QpdfTools::openPdfFile(qpdf, path, {});
    QPDFObjectHandle field = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
    box.value = QpdfTools::nameText(field.getKey("/V"));
    box.state = QpdfTools::nameText(field.getKey("/AS"));
    for (const std::string& key : field.getKey("/AP").getKey("/N").getKeys()) {
        // qpdf gives the keys with their leading slash, which is cut off before the name is turned
        // into text.
        box.onStates.append(QpdfTools::nameBytesText(QByteArray::fromStdString(key).mid(1)));
    }
    // Comes after the reads, because qpdf loads objects as they are needed and may warn only then.
    for (const QPDFExc& warning : qpdf.getWarnings()) {
        box.warnings += QString::fromStdString(warning.what());
    }
    return box;
}

} // namespace

// Prepare a form in a window in test mode: the mode switch, the field
// commands and the scripted steps.
class PrepareCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory it is given and before the window, so members left over are
    // destroyed in the order window, scope, directory.
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;

    // Stops at the first step that fails; the steps after it don't run, and what they would have
    // printed is missing from the output.
    bool run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            if (!m_window->runTestStep(step)) {
                return false;
            }
        }
        return true;
    }
    // What the steps print; "FAILED" leads when a step failed.
    QByteArray output(const QStringList& steps)
    {
        // Capturing begins before the first step, so the notes of all the steps land in one text,
        // in order.
        CapturedOutput out(stdout);
        const bool ok = run(steps);
        return (ok ? QByteArray() : QByteArray("FAILED\n")) + out.text();
    }
    // For window calls that have no step of their own; nothing marks a failure here.
    QByteArray output(const std::function<void()>& act)
    {
        CapturedOutput out(stdout);
        act();
        return out.text();
    }
    void open(const QByteArray& pdf, const QString& name)
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath(name), pdf)));
    }
    QToolBar* bar() const { return m_window->prepareBar; }
    // Asks the engine anew on each call, so the result reflects edits and undos made since the
    // last one.
    QList<FieldDef> defs(int page = 0) const
    {
        const DocumentTab* tab = m_window->currentTab();
        return tab->engine->fieldDefs(tab->doc.docId, page);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testRun.reset(); }
    // A new window for each test and data row keeps tabs, selection, tool and undo history from
    // carrying over.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // A text field added fills in at the size most of the others use.
    void aNewFieldTakesTheSizeOfTheOthers_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // of the fields there; 0 is automatic
        QTest::addColumn<double>("expected");
        QTest::newRow("two at 10, one at 14") << QList<int>{10, 14, 10} << 10.0;
        QTest::newRow("automatic ones") << QList<int>{0, 0} << 0.0;
        QTest::newRow("none") << QList<int>{} << 0.0;
    }
    void aNewFieldTakesTheSizeOfTheOthers()
    {
        QFETCH(QList<int>, sizes);
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page page;
        // The fields stand 30 points apart, at 700, 670 and 640 for three sizes, and are called
        // F0, F1 and so on, which leaves the name Text1 free for the added field.
        for (int i = 0; i < sizes.size(); ++i) {
            page.annots.append(TestPdf::Annot{QStringLiteral("Widget"), QRectF(72, 700 - 30 * i, 150, 20), 4,
                                              QStringLiteral("/FT /Tx /T (F%1) /DA (/Helv %2 Tf 0 g)")
                                                  .arg(i)
                                                  .arg(sizes.at(i))});
        }
        document.pages = {page};
        open(TestPdf::build(document), "sized.pdf");
        // The output is captured just to keep it out of the test log. A step that failed shows
        // below, when Text1 is not found.
        output({"prepare.toolbar"});
        output({"fieldrect:field.text|0|300,300,150,20"});
        const QList<FieldDef> all = defs();
        const auto added = std::find_if(all.cbegin(), all.cend(), [](const FieldDef& d) { return d.name == "Text1"; });
        QVERIFY(added != all.cend());
        QTEST(added->fontSize, "expected");
    }

    // The whole round on a page without fields: entering finds nothing, two
    // fields are drawn, a name clash is refused, a format is set, fields are
    // aligned and ordered, and the saved file reads cleanly.
    void aFormIsPreparedOnAnEmptyPage()
    {
        open(TestPdf::pages(1), "empty.pdf");
        // The note shows that entering the mode searched the page for fields by itself.
        QCOMPARE(output({"prepare.toolbar"}),
                 QByteArray("NOTE<<No fields were found. Add fields with the tools above.>>\n"));
        QVERIFY(!bar()->isHidden());
        QVERIFY(m_window->currentView()->prepareMode());

        // The new field is selected at once, as page 0, field 0, which lets a following step act
        // on it without selecting it first.
        QCOMPARE(output({"fieldrect:field.text|0|72,72,150,20", "prepfields", "selected"}),
                 QByteArray("NOTE<<Add field>>\n"
                            "PREP<<0|0|6||Text1|72,72,150,20|||>>\n"
                            "SELECTED<<0:0>>\n"));
        // Drawing one field uses up the tool; the next drag selects instead of adding another
        // field.
        QCOMPARE(m_window->currentTool, int(DocumentView::select));

        // The second field becomes Text2 since Text1 is taken. Renaming Text1 to Text2 must then
        // fail as a step, which the leading FAILED stands for, and leave the name alone.
        QCOMPARE(
            output({"fieldrect:field.text|0|100,120,150,20", "fieldselect:Text1", "fieldprops:name=Text2"}),
            QByteArray("FAILED\nNOTE<<Add field>>\n"
                       "NOTE<<Another field is already called \u201cText2\u201d. Fields with the "
                       "same name always share one value, so choose a different name.>>\n"));
        QCOMPARE(defs().first().name, "Text1");

        // The setting's empty fourth part becomes the empty string of the script and its last 1
        // becomes true. The text is searched rather than compared whole, because it also holds the
        // note and the line of Text2.
        const QByteArray total = output({"fieldprops:name=Total;format=number:2,0,0,,1", "prepfields"});
        QVERIFY2(
            total.contains("PREP<<0|0|6||Total|72,72,150,20|AFNumber_Format(2, 0, 0, 0, \"\", true);||>>\n"),
            total.constData());

        // Text2 was drawn at 100 and has to move to 72, the left edge of Total, so the loop below
        // finds both at 72.
        QCOMPARE(output({"fieldselect:Total,Text2", "align:left", "taborder:1,0"}),
                 QByteArray("NOTE<<Align fields>>\nNOTE<<Tab order>>\n"));
        QVERIFY(m_window->pendingTabOrder.isEmpty());
        for (const FieldDef& def : defs()) {
            QCOMPARE(def.rect.left(), 72.0);
        }

        const QString picture = m_dir.filePath("props.png");
        // Checks only that a picture was written and is not empty, not what it shows.
        QVERIFY(run({"fieldselect:Total", "propshot:" + picture + "|Format"}));
        QVERIFY(QFileInfo(picture).size() > 0);
        const QString saved = m_dir.filePath("prepared.pdf");
        QVERIFY(run({"saveas:" + saved}));
        // An empty text means that qpdf had nothing to report about the file.
        QCOMPARE(QpdfProgram::check(saved), QString());
    }

    void namesAndDuplicatesNeverClash()
    {
        open(TestPdf::pages(1), "names.pdf");
        // The three drawn fields are numbered 0 to 2. The copies follow the order of selection,
        // not of the page: Text2 gives Text3 as field 3, then Check Box1 gives Check Box2 as field
        // 4. Each copy lies 12 points further in both directions, so 72,160 becomes 84,172.
        const QByteArray text =
            output({"prepare.toolbar", "fieldrect:field.check|0|72,72,20,20",
                    "fieldrect:field.text|0|72,120,150,20", "fieldrect:field.text|0|72,160,150,20",
                    "fieldselect:Text2,Check Box1", "prepare.duplicate", "prepfields", "selected"});
        QVERIFY2(text.contains("PREP<<0|3|6||Text3|84,172,150,20|||>>\n"), text.constData());
        QVERIFY2(text.contains("PREP<<0|4|2||Check Box2|84,84,20,20|||>>\n"), text.constData());
        QVERIFY2(text.endsWith("SELECTED<<0:3>>\n"), text.constData());
        // Just the first copy is selected after duplicating, so deleting takes one field and
        // leaves four of the five.
        QCOMPARE(output({"prepare.delete", "selected"}), QByteArray("NOTE<<Delete field>>\nSELECTED<<>>\n"));
        QCOMPARE(defs().size(), 4);
    }

    void theRadioToolJoinsTheSelectedGroup()
    {
        open(prepareRadioForm(), "radio.pdf");
        QVERIFY(run({"fieldselect:Size", "fieldrect:field.radio|0|330,80,20,20"}));
        // Agree is a check box, so there is no radio group to join and the new button starts
        // Group1 with Choice1. With Size selected, the line above continued that group with
        // Choice3.
        QVERIFY(run({"fieldselect:Agree", "fieldrect:field.radio|0|330,140,20,20"}));
        QStringList widgets;
        for (const FieldDef& def : defs()) {
            widgets.append(def.name + "/" + def.onState);
        }
        QCOMPARE(widgets, QStringList({"Size/Choice1", "Size/Choice2", "Agree/Yes", "Size/Choice3",
                                       "Group1/Choice1"}));
        // Undo takes the last field away again.
        m_window->currentTab()->undoStack->undo();
        QCOMPARE(defs().size(), 4);
    }

    void theModeSwitchKeepsItsRules()
    {
        open(prepareRadioForm(), "mode.pdf");
        m_window->currentTab()->isProtected = true;
        // The refusal must also undo the action's check mark, or the menu would show a mode that
        // is not on.
        QCOMPARE(output([this] { m_window->showPrepareBar(true); }),
                 QByteArray("NOTE<<This file is in Protected View. Choose Enable editing first.>>\n"));
        QVERIFY(bar()->isHidden());
        QVERIFY(!m_window->action("prepare.toolbar")->isChecked());

        m_window->currentTab()->isProtected = false;
        // A document with fields is not searched.
        QCOMPARE(output([this] { m_window->showPrepareBar(true); }), QByteArray());
        // Leaving the mode gives up a field tool for the select tool, while the hand tool, which
        // has a use outside the mode, stays as it was.
        m_window->setTool(DocumentView::fieldDate);
        m_window->showPrepareBar(false);
        QCOMPARE(m_window->currentTool, int(DocumentView::select));
        QVERIFY(!m_window->currentView()->prepareMode());
        m_window->showPrepareBar(true);
        m_window->setTool(DocumentView::hand);
        m_window->showPrepareBar(false);
        QCOMPARE(m_window->currentTool, int(DocumentView::hand));

        // Properties with nothing selected open nothing.
        m_window->showPrepareBar(true);
        // The empty undo stack shows that no change was made.
        m_window->action("prepare.properties")->trigger();
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
        // A field tool brings the bar up and stays the tool.
        m_window->showPrepareBar(false);
        QVERIFY(run({"field.text"}));
        QVERIFY(!bar()->isHidden());
        QCOMPARE(m_window->currentTool, int(DocumentView::fieldText));
    }

    // Detection looks at the first 100 pages and names unlabelled check
    // boxes apart from text fields; one undo takes every found field away.
    void findingFieldsSearchesTheFirstHundredPages()
    {
        // The pages past the hundredth hold the same box as the others, so nothing but the limit
        // can leave them out.
        open(prepareBoxPages(150), "boxes.pdf");
        const QByteArray text = output({"prepare.autoDetect"});
        QVERIFY2(text.endsWith("NOTE<<Quorvale found 100 fields. Check their names and places, then close "
                               "Prepare a form to fill it in.>>\n"),
                 text.constData());
        // Pages count from 0: 99 is the hundredth page, the last one searched, and 100 is the
        // first left out. With one box a page, the last name is Check Box100.
        QCOMPARE(defs(99).size(), 1);
        QCOMPARE(defs(99).first().name, "Check Box100");
        // The page already draws the outline, and the field adds no border over it.
        QCOMPARE(defs(99).first().borderWidth, 0.0);
        QVERIFY(defs(100).isEmpty());
        m_window->currentTab()->undoStack->undo();
        QVERIFY(defs(0).isEmpty());
    }

    // An export value is a PDF name: typed through the dialog or the step,
    // it is written so that every reader gets it back as typed, the box
    // checks and unchecks with it, and saving keeps it.
    void exportValuesAreWrittenAsTyped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("dialog");
        // In a PDF name # starts a hex escape, so No#20Way written unescaped would be read back as
        // "No Way". The slash, space and parentheses would end the name, and the last value has a
        // character outside ASCII.
        for (const char* value : {"Size#XL", "No#20Way", "a/b c", "(x)", "Caf\xC3\xA9"}) {
            QTest::addRow("%s through the step", value) << QString::fromUtf8(value) << false;
            QTest::addRow("%s through the dialog", value) << QString::fromUtf8(value) << true;
        }
    }
    void exportValuesAreWrittenAsTyped()
    {
        QFETCH(QString, value);
        QFETCH(bool, dialog);
        open(prepareAgreeForm(), "agree.pdf");
        QVERIFY(run({"prepare.toolbar", "fieldselect:agree"}));
        if (dialog) {
            // The dialog is opened with test mode off. The answer is set up before the call that
            // opens it, and test mode comes back right after for the steps that follow.
            App::setTestMode(false);
            ModalAnswers modal({[&value](QWidget* window) {
                window->findChild<QLineEdit*>("onState")->setText(value);
                qobject_cast<QDialog*>(window)->accept();
            }});
            m_window->showFieldProperties(0, 0);
            App::setTestMode(true);
            QCOMPARE(modal.seen, QStringList{"Check Box Properties"});
        } else {
            QCOMPARE(output({"fieldprops:export=" + value}), QByteArray("NOTE<<Change field properties>>\n"));
        }
        QCOMPARE(defs().first().onState, value);
        const QString path = m_dir.filePath("agree-saved.pdf");
        // The rows share this path, so a file left by an earlier row could otherwise pass for this
        // one's.
        QFile::remove(path);
        // Running prepare.toolbar a second time leaves the mode, so the click checks the box
        // instead of selecting the field.
        QVERIFY(run({"prepare.toolbar", "fieldclick:agree", "saveas:" + path}));
        QCOMPARE(output({"fields"}), ("FIELD<<0|0|2|agree|" + value + "|1||0>>\n").toUtf8());
        QCOMPARE(QpdfProgram::check(path), QString());
        PrepareSavedBox saved = prepareSavedBox(path);
        QCOMPARE(saved.warnings, QString());
        // The value and the appearance state must both be the typed name; a box where they differ
        // can show one thing and hold another.
        QCOMPARE(saved.value, value);
        QCOMPARE(saved.state, value);
        // Both lists are sorted because only the set of names matters. Exactly two may be left:
        // the old Yes must be gone.
        saved.onStates.sort();
        QStringList states{"Off", value};
        states.sort();
        QCOMPARE(saved.onStates, states);

        // The second click turns the box off, and saving writes to the same path, which is then
        // read again.
        QVERIFY(run({"fieldclick:agree", "save"}));
        QCOMPARE(output({"fields"}), QByteArray("FIELD<<0|0|2|agree|Off|0||0>>\n"));
        saved = prepareSavedBox(path);
        QCOMPARE(saved.warnings, QString());
        QCOMPARE(saved.value, QStringLiteral("Off"));
        QCOMPARE(QpdfProgram::check(path), QString());
    }

    void fieldPropertiesTheDialogCannotGiveAreRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("note");
        // PDF uses the period to join the names of parent and child fields, so it can't be part of
        // one name.
        QTest::newRow("a period in the name")
            << "fieldprops:name=a.b" << QByteArray("NOTE<<A field name can't contain a period.>>\n");
        QTest::newRow("a style that is no border style")
            << "fieldprops:borderstyle=evil" << QByteArray("NOTE<<The line style is S, D, B, I or U.>>\n");
        QTest::newRow("a negative width")
            << "fieldprops:borderwidth=-3" << QByteArray("NOTE<<The line thickness is 1, 2 or 3.>>\n");
        // The closing bar opens a fourth item with nothing in it; the brackets around c are not
        // what is refused.
        QTest::newRow("an empty last option")
            << "fieldprops:options=A|B|(c)|" << QByteArray("NOTE<<A list item can't be empty.>>\n");
    }
    void fieldPropertiesTheDialogCannotGiveAreRefused()
    {
        QFETCH(QString, step);
        QFETCH(QByteArray, note);
        open(prepareAgreeForm(), "refused.pdf");
        QVERIFY(run({"prepare.toolbar", "fieldselect:agree"}));
        // Kept to show that a refused step leaves the field as it was and adds nothing to undo.
        const FieldDef before = defs().first();
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep(step));
        QCOMPARE(out.text(), note);
        QCOMPARE(defs().first().name, before.name);
        QCOMPARE(defs().first().borderStyle, before.borderStyle);
        QCOMPARE(defs().first().borderWidth, before.borderWidth);
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
    }

    void scriptedStepsFailWithoutTheirTarget_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::newRow("fieldprops with nothing selected") << "fieldprops:name=X" << false;
        QTest::newRow("propshot with nothing selected") << "propshot:x.png" << false;
        // The id names an existing command, but not one that draws a field.
        QTest::newRow("fieldrect with an id that is no tool")
            << "fieldrect:prepare.delete|0|1,2,3,4" << false;
        QTest::newRow("fieldrect with three numbers") << "fieldrect:field.text|0|1,2,3" << false;
        QTest::newRow("align with nothing selected") << "align:left" << false;
        QTest::newRow("align in a way there is none of") << "align:sideways" << false;
        QTest::newRow("a tab order on a page without fields") << "taborder:" << false;
        // The one row that succeeds: listing no fields is a valid result, not a missing target.
        QTest::newRow("prepfields without fields") << "prepfields" << true;
    }
    void scriptedStepsFailWithoutTheirTarget()
    {
        QFETCH(QString, step);
        QFETCH(bool, result);
        open(TestPdf::pages(1), "steps.pdf");
        CapturedOutput out(stdout);
        QCOMPARE(m_window->runTestStep(step), result);
        QVERIFY(defs().isEmpty());
        const QByteArray text = out.text();
        // The rows share one check, so it allows silence or either of two notes; any other output
        // fails.
        QVERIFY2(text.isEmpty() || text == "NOTE<<Select two or more fields first (Ctrl+click).>>\n" ||
                     text == "NOTE<<This page has no fields.>>\n",
                 text.constData());
        QVERIFY(m_window->pendingTabOrder.isEmpty());
    }
};

QUORVALE_TEST(PrepareCommandsTest)
#include "PrepareCommandsTest.moc"

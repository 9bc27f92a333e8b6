/*
 * Drives a main window through text steps and checks the sentence a failing step returns, the
 * lines printed to standard output, and what is left in views, settings and files. initTestCase()
 * enters test mode and writes a shared form; init() then opens it in a new window for every test
 * and data row, and cleanup() drops that window. Most steps go through run(), while runTestStep()
 * serves where the plain yes or no counts. Tests that need another form write it to the temporary
 * folder and open it in the same window. One test starts the program as a process of its own and
 * reads its output instead.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FormOverlay.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include "Prefs.h"
#include "program/App.h"
#include "QpdfProgram.h"
#include "SumFormFixture.h"

#include <QDate>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// entries is raw PDF dictionary text, so parentheses inside a PDF string need a backslash, written
// as two in C++. Left edge and width are fixed; callers keep the widgets apart by y and height, as
// with Notes, which reaches from 560 to 620, below the next one at 650.
TestPdf::Annot stepsWidget(const QString& entries, double y, double height = 20)
{
    return TestPdf::Annot{QStringLiteral("Widget"), QRectF(72, y, 200, height), 4, entries};
}

// A date field, an e-mail field, a two-line text, a dropdown and a list box.
QByteArray stepsForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    // The order is part of the tests: the printed lines name widgets by their place here, from
    // Date1 as 0 to Pick as 4. Size and Pick are both /Ch fields; the /Ff value of Size makes it a
    // dropdown, and without it Pick is a list box.
    page.annots = {
        stepsWidget("/FT /Tx /T (Date1) /AA << /K << /S /JavaScript /JS (AFDate_KeystrokeEx\\(\"m/d/yyyy\"\\);) >> >>",
                    700),
        stepsWidget("/FT /Tx /T (Your e-mail)", 650),
        stepsWidget("/FT /Tx /T (Notes) /Ff 4096 /V (one\\rtwo)", 560, 60),
        stepsWidget("/FT /Ch /Ff 131072 /T (Size) /Opt [(S) (M) (L)] /V (M)", 500),
        stepsWidget("/FT /Ch /T (Pick) /Opt [(a) (b) (c)]", 400, 60),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

// Text fields a and b; b takes numbers from 0 to 100 only.
QByteArray stepsRangeForm()
{
    // Both limits are inclusive. Field a has no script, so it can take a value and mark the file
    // as modified while b refuses its own.
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    page.annots = {
        stepsWidget("/FT /Tx /T (a)", 700),
        stepsWidget("/FT /Tx /T (b) /AA << /V << /S /JavaScript /JS (AFRange_Validate\\(true, 0, true, 100\\);) >> >>",
                    650),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

// Makes a file whose views report hasForm() as true although the form bar stays empty.
QByteArray stepsSignatureOnlyForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    page.annots = {stepsWidget("/FT /Sig /T (Approver)", 700, 40)};
    document.pages = {page};
    return TestPdf::build(document);
}

} // namespace

// The form-filling and prepare-form steps of screenshot runs, in a window in
// test mode over a small form.
class FormCommandsStepsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made from m_dir, which is declared first and so is destroyed after it.
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_form;
    std::unique_ptr<MainWindow> m_window;

    // Runs the steps as a screenshot run does, up to the first one that
    // fails; why that one failed, empty when none did.
    QString run(const QStringList& steps)
    {
        // Stops at the first step that isn't done, so the output of later steps is missing too. An
        // outcome that is neither done nor failed is returned as "unknown step".
        for (const QString& step : steps) {
            const MainWindow::StepResult result = m_window->runStep(step);
            if (result.outcome != MainWindow::StepResult::done) {
                return result.outcome == MainWindow::StepResult::failed ? result.sentence
                                                                        : QStringLiteral("unknown step");
            }
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Test mode starts before the first window is made and lasts until cleanupTestCase(),
        // apart from the one key press in ctrlSWithARefusedEntryShowsTheWarning().
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_form = TestPdf::write(m_dir.filePath("form.pdf"), stepsForm());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    // Qt Test calls this before each data row as well, so no row sees the editors or tabs of
    // another. When a check fails here, the test itself is skipped.
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_form));
    }
    void cleanup()
    {
        m_window.reset();
        // QSettings removes a key together with everything below it, so this clears the whole
        // group, and no later row is offered these details.
        QSettings().remove(QStringLiteral("identity"));
    }

    void stepsDriveTheFieldEditors_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("failure"); // empty: every step was done
        QTest::addColumn<QByteArray>("output");
        // Three stored details give four offers, because the first and last name are also joined.
        // The address comes first as the field is named for an e-mail.
        QTest::newRow("details offered, the fitting one first")
            << QStringList{"identity:firstName=Ann", "identity:lastName=Lee", "identity:email=ann@x.org",
                           "fieldclick:Your e-mail", "completer"}
            << QString() << QByteArray("COMPLETER<<ann@x.org|Ann Lee|Ann|Lee>>\n");
        // The parts are the editor's class, its text and the field's name. With no editor open the
        // line reads none, with the other two empty.
        QTest::newRow("a date editor opens") << QStringList{"fieldclick:Date1", "editor"} << QString()
                                             << QByteArray("EDITOR<<QLineEdit||Date1>>\n");
        // The refusal shows today's date in the field's own pattern, so the expected text has to
        // be worked out at run time: on 5 March 2024 it would be 3/5/2024. The C locale keeps the
        // system's language out of it.
        const QString notADate = QStringLiteral("\u201Cnext week\u201D isn't a date. Type it like %1.")
                                     .arg(QLocale::c().toString(QDate::currentDate(), "M/d/yyyy"));
        // The reason shows up twice: behind the field's name in the returned sentence, and alone
        // in the printed note.
        QTest::newRow("a date that can't be read is refused, and says why")
            << QStringList{"fieldclick:Date1", "type:next week", "commitfield"}
            << "The entry in \u201CDate1\u201D isn't accepted. " + notADate << "NOTE<<" + notADate.toUtf8() + ">>\n";
        // The typed pattern differs from the field's m/d/yyyy and is still accepted. The last step
        // shows that a commit closes the editor.
        QTest::newRow("a date in a common pattern commits")
            << QStringList{"fieldclick:Date1", "type:2024-03-05", "commitfield", "editor"} << QString()
            << QByteArray("NOTE<<Fill in field>>\nEDITOR<<none||>>\n");
        // The step receives a backslash and an n and turns them into a line break. The typing goes
        // behind the value already there, so one and two become three lines.
        QTest::newRow("typed lines") << QStringList{"fieldclick:Notes", "type:\\nthree", "editor"} << QString()
                                     << QByteArray("EDITOR<<QPlainTextEdit|one\ntwo\nthree|Notes>>\n");
        QTest::newRow("a dropdown shows its item") << QStringList{"fieldclick:Size", "editor"} << QString()
                                                   << QByteArray("EDITOR<<QComboBox|M|Size>>\n");
        QTest::newRow("a dropdown needs a row")
            << QStringList{"fieldclick:Size", "pick:"} << "The step takes the row to pick." << QByteArray();
        // Rows count from 0: S, M and L are 0 to 2, so 3 is the first one past the end.
        QTest::newRow("a dropdown row past the last commits nothing")
            << QStringList{"fieldclick:Size", "pick:3"} << "The field has no row 3 (it has 3)." << QByteArray();
        // Row 1 exists, but the bad second entry drops the whole pick: no note is printed.
        QTest::newRow("a list row that is no number commits nothing")
            << QStringList{"fieldclick:Pick", "pick:1,x"} << "The field has no row x (it has 3)." << QByteArray();
        // A pick commits by itself: the note appears and the editor is gone without a commitfield
        // step.
        QTest::newRow("a list is picked and committed")
            << QStringList{"fieldclick:Pick", "pick:2", "editor"} << QString()
            << QByteArray("NOTE<<Choose from list>>\nEDITOR<<none||>>\n");
        QTest::newRow("no editor, no typing")
            << QStringList{"type:x"} << "No field editor that takes typing is open." << QByteArray();
        QTest::newRow("no editor, no picking")
            << QStringList{"pick:1"} << "No list or combo box field is open to pick from." << QByteArray();
        QTest::newRow("no such field") << QStringList{"fieldclick:Nope"} << "No field is named Nope." << QByteArray();
        // Widget numbers count from 0, so the only widget of Date1 is number 0.
        QTest::newRow("a number after the last #")
            << QStringList{"fieldclick:Date1#1"} << "Field Date1 has no widget 1." << QByteArray();
        QTest::newRow("a detail without a key")
            << QStringList{"identity:=x"} << "The step takes key=value." << QByteArray();
    }
    void stepsDriveTheFieldEditors()
    {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, output);
        CapturedOutput out(stdout);
        QTEST(run(steps), "failure");
        QCOMPARE(out.text(), output);
    }

    void fieldsPrintsEveryWidget()
    {
        CapturedOutput out(stdout);
        QVERIFY(run({"fields"}).isEmpty());
        const QList<QByteArray> lines = out.text().split('\n');
        // Five widgets, each line ended by a line break, so the split gives a sixth, empty part.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), QByteArray("FIELD<<0|0|6|Date1||0||0>>"));
        // A line break inside a value is printed as a backslash and an n, which keeps each widget
        // on one line. The last part is the field's /Ff value.
        QCOMPARE(lines.at(2), QByteArray("FIELD<<0|2|6|Notes|one\\ntwo|0||4096>>"));
        QCOMPARE(lines.at(3), QByteArray("FIELD<<0|3|4|Size|M|0|1|131072>>"));
    }

    void fieldsAreSelectedByName_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("two names") << "fieldselect:Date1,Your e-mail" << true << QByteArray("SELECTED<<0:0 0:1>>\n");
        QTest::newRow("a name that matches nothing does not stop the others")
            << "fieldselect:Nope,Notes" << true << QByteArray("SELECTED<<0:2>>\n");
        // The step returns false only here, where no entry finds a widget; in the row above, one
        // match among two names is enough for true.
        QTest::newRow("a widget number past the last") << "fieldselect:Date1#5" << false
                                                       << QByteArray("SELECTED<<>>\n");
    }
    void fieldsAreSelectedByName()
    {
        QFETCH(QString, step);
        QFETCH(bool, result);
        QFETCH(QByteArray, output);
        CapturedOutput out(stdout);
        QCOMPARE(m_window->runTestStep(step), result);
        QVERIFY(m_window->runTestStep("selected"));
        QCOMPARE(out.text(), output);
    }

    void otherStepsAreLeftToOtherAreas()
    {
        // Starts as true so that the later check proves the call cleared it. Both steps begin like
        // real ones, fieldselect and fields, so comparing only the beginning would wrongly claim
        // them.
        bool handled = true;
        QVERIFY(!m_window->runPrepareTestStep("fieldselection", &handled));
        QVERIFY(!handled);
        handled = true;
        QVERIFY(!m_window->runFormTestStep("fieldsx", &handled));
        QVERIFY(!handled);
    }

    void formbarPrintsTheCurrentTabsFormBar_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("Home tab") << QByteArray() << QByteArray("FORMBAR<<>>\n");
        QTest::newRow("a form") << stepsForm()
                                << QByteArray("FORMBAR<<This document contains interactive form fields.>>\n");
        QTest::newRow("only a signature field") << stepsSignatureOnlyForm() << QByteArray("FORMBAR<<>>\n");
        QTest::newRow("no form") << TestPdf::pages(1) << QByteArray("FORMBAR<<>>\n");
    }
    void formbarPrintsTheCurrentTabsFormBar()
    {
        QFETCH(QByteArray, pdf);
        // An empty pdf marks the Home tab row. The other rows are written under their row name, so
        // a row name may hold only characters allowed in a file name.
        if (pdf.isEmpty()) {
            QVERIFY(m_window->runTestStep("tab.home"));
        } else {
            const QString path = TestPdf::write(m_dir.filePath(QTest::currentDataTag() + QStringLiteral(".pdf")), pdf);
            QVERIFY(m_window->openFile(path));
        }
        // Starts after the file is opened, so only the output of the formbar step is compared.
        CapturedOutput out(stdout);
        QVERIFY(run({"formbar"}).isEmpty());
        QTEST(out.text(), "output");
    }

    void fillsizeStoresAWholeNumber_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<double>("stored");
        QTest::newRow("a size") << "fillsize:14" << 14.0;
        QTest::newRow("no number") << "fillsize:abc" << 0.0;
        // A bad size doesn't fail the step; it stores 0. The 12.5 is refused as a whole and not
        // cut to 12.
        QTest::newRow("not whole") << "fillsize:12.5" << 0.0;
    }
    void fillsizeStoresAWholeNumber()
    {
        QFETCH(QString, step);
        QVERIFY(run({step}).isEmpty());
        QTEST(Prefs::value(Prefs::forms::fillTextSize).toDouble(), "stored");
        // The setting outlives the window, and cleanup() clears only the identity group, so the
        // size is put back here.
        Prefs::setValue(Prefs::forms::fillTextSize, 11.0);
    }

    // The program itself, filling, clearing and saving a calculated form.
    void aScriptedRunFillsClearsAndSaves()
    {
        const QString input = TestPdf::write(m_dir.filePath("sum.pdf"), sumFormFixture("A", "B", "Total"));
        const QString saved = m_dir.filePath("sum-saved.pdf");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The new process doesn't share this one's TestModeScope, so its local data folder is set
        // to a place inside the temporary folder.
        env.insert("LOCALAPPDATA", m_dir.filePath("outside"));
        QProcess process;
        process.setProcessEnvironment(env);
        // The last step is no step: the run ends there instead of taking its picture.
        process.start(BuildTree::program(),
                      {"--screenshot", input, m_dir.filePath("sum.png"), "formbar", "editor", "fieldclick:A",
                       "type:0.1", "commitfield", "fieldclick:B", "type:0.2", "commitfield", "fields", "forms.clear",
                       "fields", "edit.undo", "fields", "saveas:" + saved, "nostep"});
        // The output is read once the process has ended, so it is complete. A run of more than 60
        // seconds fails here.
        QVERIFY(process.waitForFinished(60000));
        const QByteArray output = process.readAllStandardOutput();
        // In binary floating point 0.1 + 0.2 is 0.30000000000000004, so the 0.3 shows that the
        // total is tidied before it is stored. After clearing, A and B are empty, while Total is
        // calculated again and reads 0.
        QVERIFY2(output.startsWith("FORMBAR<<This document contains interactive form fields.>>\n"
                                   "EDITOR<<none||>>\n"
                                   "NOTE<<Fill in field>>\n"
                                   "NOTE<<Fill in field>>\n"
                                   "FIELD<<0|0|6|A|0.1|0||0>>\n"
                                   "FIELD<<0|1|6|B|0.2|0||0>>\n"
                                   "FIELD<<0|2|6|Total|0.3|0||0>>\n"
                                   "NOTE<<Clear form>>\n"
                                   "FIELD<<0|0|6|A||0||0>>\n"
                                   "FIELD<<0|1|6|B||0||0>>\n"
                                   "FIELD<<0|2|6|Total|0|0||0>>\n"),
                 output.constData());
        QVERIFY2(output.contains("FIELD<<0|0|6|A|0.1|0||0>>\n"
                                 "FIELD<<0|1|6|B|0.2|0||0>>\n"
                                 "FIELD<<0|2|6|Total|0.3|0||0>>\n"),
                 output.constData());
        QVERIFY(process.readAllStandardError().endsWith("unknown step: nostep\n"));
        // The calculated value is the file's, for every reader.
        bool found = false;
        // Reads the saved file back through qpdf, so the check doesn't depend on the program's own
        // reading of the field.
        const QJsonObject objects = QpdfProgram::objects(saved);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            // qpdf's JSON writes text strings with u: in front, hence u:Total. An object without
            // such a dictionary gives empty values along this chain and is passed over.
            const QJsonObject value = it.value().toObject().value("value").toObject();
            if (value.value("/T").toString() == "u:Total") {
                QCOMPARE(value.value("/V").toString(), QStringLiteral("u:0.3"));
                found = true;
            }
        }
        // Without this, a saved file with no Total field would pass, as the loop would compare
        // nothing.
        QVERIFY(found);
    }

    // A refused entry stops the save, which says so and why: a note in a
    // test run, a warning box in the window. The file stays as it was.
    void aRefusedEntrySaysWhyNothingWasSaved()
    {
        const QString path = TestPdf::write(m_dir.filePath("range.pdf"), stepsRangeForm());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Kept to compare byte for byte after the refused save. The file is closed before the
        // window opens the same path.
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(m_window->openFile(path));
        const QByteArray rule("Invalid value: must be greater than or equal to 0 and less than or equal to 100.");
        CapturedOutput out(stdout);
        // Clicking b commits the 5 in a, which gives the first note. The second click on a is
        // refused because of the 500 and b stays open, then the save is refused as well. All steps
        // still count as done, so run() returns nothing and the refusals show only in the output.
        // The file counts as modified because of the 5.
        QCOMPARE(run({"fieldclick:a", "type:5", "fieldclick:b", "type:500", "fieldclick:a", "save", "modified"}),
                 QString());
        const QByteArray refused = QStringLiteral("the entry in \u201Cb\u201D isn't accepted. ").toUtf8() + rule;
        // Clicking a asks b's editor to commit, and so does the save.
        QCOMPARE(out.text(), "NOTE<<Fill in field>>\nNOTE<<" + rule + ">>\nNOTE<<" + rule +
                                 ">>\nNOTE<<Nothing was saved: " + refused + ">>\nMODIFIED<<1>>\n");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(m_window->currentView()->formOverlay().editorFieldName(), QStringLiteral("b"));
    }
    void ctrlSWithARefusedEntryShowsTheWarning()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("range-window.pdf"), stepsRangeForm())));
        QVERIFY(run({"fieldclick:b", "type:500", "commitfield"}).startsWith("The entry in \u201Cb\u201D"));
        // The shortcut is sent as a real key press, so the window must be active and the editor
        // must have the focus.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QWidget* editor = m_window->currentView()->fieldEditor();
        QVERIFY(editor);
        editor->setFocus();
        // Switched off for the key press only, as test mode would print a note instead of showing
        // the box. The answer has to be ready beforehand, because the box is modal and holds up
        // keyClick() until OK is pressed.
        App::setTestMode(false);
        ModalAnswers answers({ModalAnswers::press("OK")});
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        // Comes before the checks: a failing QCOMPARE leaves the function at once, and later tests
        // would then run outside test mode.
        App::setTestMode(true);
        QCOMPARE(answers.seen, QStringList{"Save|Nothing was saved: the entry in \u201Cb\u201D isn't accepted. "
                                           "Invalid value: must be greater than or equal to 0 and less than or "
                                           "equal to 100."});
        // The warning leaves the editor open, so the entry can still be corrected.
        QVERIFY(m_window->currentView()->fieldEditor());
    }

    void aRefusedEntryStopsTheSave()
    {
        QVERIFY(run({"fieldclick:Date1", "type:next week"}).isEmpty());
        DocumentTab* tab = m_window->currentTab();
        // Neither call may drop the refused text, which the overlay must still hold afterwards.
        QVERIFY(!m_window->commitFieldEdits(tab));
        QVERIFY(!m_window->saveTab(tab, false));
        QCOMPARE(m_window->currentView()->formOverlay().editorText(), QStringLiteral("next week"));
        // No tab means nothing to commit, which counts as success even while the entry in Date1
        // stands refused.
        QVERIFY(m_window->commitFieldEdits(nullptr));
    }

    void theViewsKnowWhetherThereIsAForm_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("hasForm");
        QTest::newRow("fields") << stepsForm() << true;
        QTest::newRow("only signature fields") << stepsSignatureOnlyForm() << true;
        QTest::newRow("no form") << TestPdf::pages(1) << false;
    }
    void theViewsKnowWhetherThereIsAForm()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, hasForm);
        const QString path = TestPdf::write(m_dir.filePath(QTest::currentDataTag() + QStringLiteral(".pdf")), pdf);
        QVERIFY(m_window->openFile(path));
        // init() has already opened a form in this window, so the row without a form also relies
        // on openFile() making the new tab the current one.
        DocumentTab* tab = m_window->currentTab();
        QCOMPARE(tab->activeView->hasForm(), hasForm);
        // A split view learns it too.
        tab->setSplit(true);
        QCOMPARE(tab->views().size(), 2);
        QCOMPARE(tab->views().last()->hasForm(), hasForm);
    }
};

QUORVALE_TEST(FormCommandsStepsTest)
#include "FormCommandsStepsTest.moc"

/*
 * Measures distances, perimeters and areas on generated one-page PDFs and checks the result
 * wherever it appears: printed lines, the bar's status, the undo text and the annotation itself.
 * Most tests open a page with openOnePage(), feed steps to run() and compare the text it returns.
 * Scales belong to tabs, while the snapping switch and the current tool belong to the window and
 * are passed on to its views. Steps act on the current tab, so the order in which tabs are opened
 * or selected decides which scale is used. The last test runs the built program as a separate
 * process.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"
#include "WindowSteps.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>

namespace {

// One page whose drawing says 0.1389 ft a point, in the viewport box given
// (page space; empty: the whole page).
QByteArray measureDrawingWithScale(const QString& box)
{
    // qpdf reads the bytes in place: they live as long as it does.
    const QByteArray bytes = TestPdf::pages(1);
    // The QPDF object is declared after the bytes it reads from, so it is destroyed before them.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, bytes, {});
    // The /C factor turns one point into feet, so an inch of 72 points is 72 x 0.1389 = 10.0008
    // ft, the figure the tests expect in the scale's text. Without a box the /BBox entry is left
    // out.
    const QString viewports = QStringLiteral("[ << /Type /Viewport %1 /Measure << /Type /Measure /Subtype /RL "
                                             "/X [ << /U (ft) /C 0.1389 >> ] >> >> ]")
                                  .arg(box.isEmpty() ? QString() : QStringLiteral("/BBox [%1]").arg(box));
    QpdfTools::allPages(qpdf).at(0).replaceKey("/VP", QPDFObjectHandle::parse(viewports.toStdString()));
    return QpdfTools::writePdf(qpdf);
}

} // namespace

// Measuring through the window as screenshot runs and the Measure bar drive
// it: scales per tab, calibration, the drawing's own scale, the bar and
// snapping.
class ProtectMeasureTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer so that it can start in initTestCase(), once the folder is known to be
    // valid, and end in cleanupTestCase(). Being declared after m_dir, it would also be destroyed
    // before the folder.
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;

    // Writes a one-page PDF under the given name and opens it. Returns null when it can't be
    // opened, which callers check first. The new tab becomes the current one, so steps run next
    // act on it.
    DocumentTab* openOnePage(const QString& name)
    {
        if (!m_window->openFile(TestPdf::write(m_dir.filePath(name), TestPdf::pages(1)))) {
            return nullptr;
        }
        return m_window->currentTab();
    }
    // What the steps printed, a step that failed as "FAILED<<sentence>>" where
    // it failed; the steps after it still run.
    QByteArray run(const QStringList& steps)
    {
        // The capture covers the whole list of steps, so the lines come back in the order the
        // steps ran. Steps that print nothing, such as measure.setscale, give an empty result, and
        // several tests check for just that.
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            const MainWindow::StepResult result = m_window->runStep(step);
            if (result.outcome != MainWindow::StepResult::done) {
                // Printed into the same capture, so a refusal stands between the output of the
                // steps before and after it.
                MainWindow::printTestLine("FAILED<<" + result.sentence.toUtf8() + ">>");
            }
        }
        return out.ownLines();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void stepsMeasureToTheTabsScale_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("output");
        // 216 points are 3 inches, so a line of that length said to be 30 m makes 1 inch 10 m.
        const QString calibrate = "measure.calibrate:0|0,0;216,0|30 m";
        const QByteArray calibrated = "NOTE<<Scale set: 1 in = 10 m>>\nSCALE<<1 in = 10 m>>\n";
        QTest::newRow("a calibration") << QStringList{calibrate} << calibrated;
        // 36 points are half an inch, and half of 10 m is 5.00 m.
        QTest::newRow("a distance after it")
            << QStringList{calibrate, "measure.distance:0|0,0;36,0"}
            << calibrated + "MEASURE<<Distance|5.00 m|1 in = 10 m>>\nNOTE<<Distance: 5.00 m>>\n";
        // The two drawn sides are 36 + 36 = 72 points, an inch, hence 10.00 m. The line from the
        // last point back to the first isn't counted.
        QTest::newRow("a perimeter is the open path")
            << QStringList{calibrate, "measure.perimeter:0|0,0;36,0;36,36"}
            << calibrated + "MEASURE<<Perimeter|10.00 m|1 in = 10 m>>\nNOTE<<Perimeter: 10.00 m>>\n";
        // 72 by 36 points are 1 by 0.5 inch, so 10 m x 5 m = 50.00 sq m: the scale applies to both
        // directions.
        QTest::newRow("an area")
            << QStringList{calibrate, "measure.area:0|0,0;72,0;72,36;0,36"}
            << calibrated + "MEASURE<<Area|50.00 sq m|1 in = 10 m>>\nNOTE<<Area: 50.00 sq m>>\n";
        QTest::newRow("the default scale")
            << QStringList{"measure.distance:0|0,0;144,0"}
            << QByteArray("MEASURE<<Distance|2.00 in|1 in = 1 in>>\nNOTE<<Distance: 2.00 in>>\n");
        // The distance after the refused calibration still comes out as 144 / 72 = 2.00 in, which
        // shows that a failed calibration leaves the scale alone.
        QTest::newRow("a calibration without a length is refused")
            << QStringList{"measure.calibrate:0|0,0;216,0|", "measure.distance:0|0,0;144,0"}
            << QByteArray("FAILED<<A calibration takes a line and a length above 0.>>\n"
                          "MEASURE<<Distance|2.00 in|1 in = 1 in>>\nNOTE<<Distance: 2.00 in>>\n");
        // Both points are the same, and a line of length 0 can't be divided into a scale.
        QTest::newRow("a calibration along no length")
            << QStringList{"measure.calibrate:0|10,10;10,10|30 m"}
            << QByteArray("FAILED<<A calibration takes a line and a length above 0.>>\n");
        // The length has no unit and is taken as feet: 144 points are 2 inches, so 10 ft over them
        // make 5 ft an inch.
        QTest::newRow("a calibration in feet by default")
            << QStringList{"measure.calibrate:0|0,0;144,0|10"}
            << QByteArray("NOTE<<Scale set: 1 in = 5 ft>>\nSCALE<<1 in = 5 ft>>\n");
        // The fields are page value, page unit, real value, real unit and decimals. 72 points are
        // 2.54 cm, and 2.54 x 3 m = 7.62 m, shown with 0 decimals as 8 m.
        QTest::newRow("a scale of 0 decimals")
            << QStringList{"measure.setscale:1|cm|3|m|0", "measure.distance:0|0,0;72,0"}
            << QByteArray("MEASURE<<Distance|8 m|1 cm = 3 m>>\nNOTE<<Distance: 8 m>>\n");
        QTest::newRow("a scale without decimals has 2")
            << QStringList{"measure.setscale:1|in|2|ft", "measure.distance:0|0,0;72,0"}
            << QByteArray("MEASURE<<Distance|2.00 ft|1 in = 2 ft>>\nNOTE<<Distance: 2.00 ft>>\n");
        // The calibration replaces the ratio but not the 0 decimals set before it. A square inch
        // at 5 ft an inch is 5 x 5 = 25, printed without ".00".
        QTest::newRow("calibration keeps the tab's decimals")
            << QStringList{"measure.setscale:1|in|1|in|0", "measure.calibrate:0|0,0;144,0|10 ft",
                           "measure.area:0|0,0;72,0;72,72;0,72"}
            << QByteArray("NOTE<<Scale set: 1 in = 5 ft>>\nSCALE<<1 in = 5 ft>>\n"
                          "MEASURE<<Area|25 sq ft|1 in = 5 ft>>\nNOTE<<Area: 25 sq ft>>\n");
        QTest::newRow("one point measures nothing")
            << QStringList{"measure.distance:0|5,5"}
            << QByteArray("FAILED<<The step takes at least 2 points (x,y;x,y), not 1.>>\n");
    }
    void stepsMeasureToTheTabsScale()
    {
        QFETCH(QStringList, steps);
        QVERIFY(openOnePage("plain.pdf"));
        // Snapping is switched off first so that the points measured are exactly those in the step
        // and can't be drawn to something on the page.
        QTEST(run(QStringList{"measure.snapoff"} + steps), "output");
        // A calibration given as a step must leave nothing pending, whether it was accepted or
        // refused; otherwise the next line drawn could be taken for a calibration.
        QVERIFY(!m_window->measureCalibrating);
        QVERIFY(m_window->pendingCalibration.isEmpty());
    }

    // Each measurement is a named annotation and one command.
    void measurementsAreUndoableAnnotations()
    {
        DocumentTab* tab = openOnePage("plain.pdf");
        QVERIFY(tab);
        QVERIFY(!run({"measure.snapoff", "measure.setscale:1|in|10|m", "measure.distance:0|0,0;36,0",
                      "measure.perimeter:0|0,0;36,0;36,36"})
                     .startsWith("failed"));
        // Four steps ran but only the two measurements are commands; switching snapping and
        // setting a scale can't be undone from the tab's stack.
        QCOMPARE(tab->undoStack->count(), 2);
        QCOMPARE(tab->undoStack->undoText(), QStringLiteral("Perimeter: 10.00 m"));
        // The name is a fixed prefix and 36 characters of hex digits and dashes, different on each
        // run, so it is matched by pattern. The two captures are the annotation's type and its
        // text.
        const QRegularExpression listed(R"(^ANNOT<<quorvale-measure-[-0-9a-f]{36}\|(\d+)\|[-0-9., ]+\|(.*)>>$)");
        // Lists the page afresh at each call, so the same helper serves before the undo, after it
        // and after the redo. A line that doesn't match the pattern is kept whole and so shows up
        // in the failure message.
        const auto annots = [this, &listed] {
            QStringList lines;
            const QList<QByteArray> out = run({"annotlist:0"}).split('\n');
            for (const QByteArray& line : out) {
                if (!line.isEmpty()) {
                    const QRegularExpressionMatch match = listed.match(QString::fromUtf8(line));
                    lines.append(match.hasMatch() ? match.captured(1) + ' ' + match.captured(2)
                                                  : QString::fromUtf8(line));
                }
            }
            return lines;
        };
        const QStringList both = annots();
        QCOMPARE(both.size(), 2);
        QVERIFY2(both.at(0).endsWith("5.00 m") && both.at(1).endsWith("10.00 m"), qPrintable(both.join('/')));
        QVERIFY(m_window->runTestStep("edit.undo"));
        // Undo takes away the perimeter, the later of the two, and leaves the distance.
        QCOMPARE(annots(), both.mid(0, 1));
        QVERIFY(m_window->runTestStep("edit.redo"));
        QCOMPARE(annots().size(), 2);
    }

    // At a scale that magnifies every part of a point, the texts before the
    // edit and the annotation's own label agree to the last digit: all come
    // from the points the annotation holds.
    void theNoteTheStatusAndTheLabelAgree_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("a distance between fractions of points") << "measure.distance:0|72.3,100.4;300.7,412.9";
        QTest::newRow("a perimeter") << "measure.perimeter:0|10.25,10.75;200.5,33.3;150.1,300.9";
        QTest::newRow("an area") << "measure.area:0|10.25,10.75;200.5,33.3;150.1,300.9";
    }
    void theNoteTheStatusAndTheLabelAgree()
    {
        QFETCH(QString, shape);
        DocumentTab* tab = openOnePage("huge.pdf");
        QVERIFY(tab);
        // At this scale one point is 100000000 / 72, about 1.39 million inches. With 2 decimals, a
        // shift of a hundred-millionth of a point already changes the last digit, so texts worked
        // out from differently rounded points would disagree.
        const QByteArray out = run({"measure.snapoff", "measure.setscale:1|in|100000000|in|2", shape});
        const QRegularExpression measured(R"(MEASURE<<(\w+)\|([^|]+)\|)");
        const QRegularExpressionMatch match = measured.match(QString::fromUtf8(out));
        QVERIFY2(match.hasMatch(), out.constData());
        // The printed value is the reference: the status, the undo text and the annotation's
        // contents must repeat it character for character.
        const QString value = match.captured(2);
        QCOMPARE(m_window->measureStatus->text(),
                 QStringLiteral("Scale: 1 in = 1e+08 in   Last: %1 %2").arg(match.captured(1), value));
        QCOMPARE(tab->undoStack->undoText(), QStringLiteral("%1: %2").arg(match.captured(1), value));
        const QList<AnnotInfo> annots = tab->engine->annotations(tab->doc.docId, 0);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots.at(0).contents, value);
    }

    void aDrawingsOwnScaleWinsWhereItHolds_data()
    {
        QTest::addColumn<QString>("box"); // the viewport's box in page space
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("undoText");
        // 144 points x 0.1389 = 20.0016, shown as 20.00 ft. The other row's box covers the bottom
        // left corner, because PDF space counts y upwards; the shape lies outside it, so the tab's
        // 1 in = 1 cm applies and 2 inches give 2.00 cm.
        QTest::newRow("the whole page")
            << QString() << QByteArray("MEASURE<<Distance|20.00 ft|1 in = 10.0008 ft>>\n")
            << "Distance: 20.00 ft (the drawing's own scale)";
        // The shape's centre (72, 0 in view points) is near the top of the page.
        QTest::newRow("a box elsewhere on the page")
            << "0 0 100 100" << QByteArray("MEASURE<<Distance|2.00 cm|1 in = 1 cm>>\n") << "Distance: 2.00 cm";
    }
    void aDrawingsOwnScaleWinsWhereItHolds()
    {
        QFETCH(QString, box);
        QFETCH(QByteArray, output);
        QFETCH(QString, undoText);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("drawing.pdf"), measureDrawingWithScale(box))));
        DocumentTab* tab = m_window->currentTab();
        // The tab gets a scale in another unit than the drawing's, so the unit of the result tells
        // which of the two was used. Setting it prints nothing.
        QVERIFY(run({"measure.snapoff", "measure.setscale:1|in|1|cm"}).isEmpty());
        QCOMPARE(run({"measure.distance:0|0,0;144,0"}), output + "NOTE<<" + undoText.toUtf8() + ">>\n");
        QCOMPARE(tab->undoStack->undoText(), undoText);
        // The tab keeps the scale it was given.
        QCOMPARE(m_window->measureScale(tab).text(), QStringLiteral("1 in = 1 cm"));
    }

    void tabsKeepTheirOwnScales()
    {
        DocumentTab* first = openOnePage("first.pdf");
        DocumentTab* second = openOnePage("second.pdf");
        QVERIFY(first && second && first != second);
        // The second tab was opened last and is the current one, so this calibrates it and not the
        // first: 144 points are 2 inches, and 10 ft over them make 5 ft an inch.
        QVERIFY(run({"measure.snapoff", "measure.calibrate:0|0,0;144,0|10 ft"}).contains("SCALE<<1 in = 5 ft>>"));
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        tabs->setCurrentWidget(first);
        QCOMPARE(run({"measure.distance:0|0,0;72,0"}),
                 QByteArray("MEASURE<<Distance|1.00 in|1 in = 1 in>>\nNOTE<<Distance: 1.00 in>>\n"));
        QCOMPARE(m_window->measureScale(second).text(), QStringLiteral("1 in = 5 ft"));
        // Only a tab that was given a scale has an entry; measuring in the first tab used the
        // default of 1 in = 1 in without storing it.
        QVERIFY(!m_window->measureScales.contains(first));
        // The status and every view follow the current tab's scale when
        // refreshed; the last measurement is the first tab's alone.
        tabs->setCurrentWidget(second);
        m_window->updateMeasureStatus();
        QCOMPARE(m_window->measureStatus->text(), QStringLiteral("Scale: 1 in = 5 ft"));
        for (DocumentView* view : m_window->allViews()) {
            QCOMPARE(view->measureUnit, QStringLiteral("ft"));
            // Views hold the scale as real units per point: 5 ft for an inch of 72 points.
            QCOMPARE(view->measureRealPerPoint, 5.0 / 72.0);
        }
    }

    // The bar's "Last:" is the measurement of the document shown, as long as
    // it has not been undone.
    void theLastMeasurementBelongsToItsDocument_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("otherTab");
        QTest::addColumn<QString>("status");
        const QString measured = QStringLiteral("Scale: 1 in = 1 in   Last: Distance 1.00 in");
        const QString none = QStringLiteral("Scale: 1 in = 1 in");
        QTest::newRow("its own tab") << QStringList() << false << measured;
        QTest::newRow("another tab") << QStringList() << true << none;
        QTest::newRow("undone") << QStringList{"edit.undo"} << false << none;
        // Undo drops the last measurement for good: a redo brings back the annotation but not the
        // text in the bar.
        QTest::newRow("undone and redone") << QStringList{"edit.undo", "edit.redo"} << false << none;
        // The undone command is the rotation, so the measurement beneath it still stands and stays
        // in the bar.
        QTest::newRow("a later edit undone") << QStringList{"pages.rotateCw", "edit.undo"} << false << measured;
        // The perimeter took the distance's place as the last measurement. Undoing it leaves none,
        // although the distance is still on the page.
        QTest::newRow("measured again, then undone")
            << QStringList{"measure.perimeter:0|0,0;36,0;36,36", "edit.undo"} << false << none;
    }
    void theLastMeasurementBelongsToItsDocument()
    {
        QFETCH(QStringList, after);
        QFETCH(bool, otherTab);
        // Opened first so that measured.pdf ends up current and takes the measurement; this tab
        // only serves to be switched to.
        DocumentTab* other = openOnePage("other.pdf");
        DocumentTab* measuredTab = openOnePage("measured.pdf");
        QVERIFY(other && measuredTab);
        QVERIFY(m_window->runTestStep("measure.toolbar"));
        QVERIFY(!run({"measure.snapoff", "measure.distance:0|0,0;72,0"}).isEmpty());
        // An empty list runs nothing, which is what the first two rows need; the output of the
        // others isn't looked at.
        run(after);
        if (otherTab) {
            m_window->findChild<QTabWidget*>("tabs")->setCurrentWidget(other);
            QVERIFY(m_window->runTestStep("measure.toolbar"));
        }
        QTEST(m_window->measureStatus->text(), "status");
    }

    void aClosedTabsScaleGoesWithIt()
    {
        QVERIFY(openOnePage("closed.pdf"));
        QVERIFY(run({"measure.setscale:1|in|3|m"}).isEmpty());
        // Checked before closing, because an empty map at the end means something only if the tab
        // had an entry. The map's keys are tab pointers, so an entry left behind would point to a
        // tab that is gone.
        QCOMPARE(m_window->measureScales.size(), 1);
        QVERIFY(m_window->runTestStep("file.close"));
        QVERIFY(!m_window->currentTab());
        QVERIFY(m_window->measureScales.isEmpty());
    }

    void theScaleDialogSetsTheTabsScale()
    {
        DocumentTab* tab = openOnePage("dialog.pdf");
        QVERIFY(tab);
        // The answer has to be ready before editDrawingScale() is called, since the dialog is
        // modal and the test gets no turn while it is open. It finds the fields by object name, so
        // renaming one of them breaks this test.
        ModalAnswers answers({[](QWidget* dialog) {
            dialog->findChild<QDoubleSpinBox*>("scalePageValue")->setValue(2);
            dialog->findChild<QComboBox*>("scalePageUnit")->setCurrentText("cm");
            dialog->findChild<QDoubleSpinBox*>("scaleRealValue")->setValue(5);
            dialog->findChild<QComboBox*>("scaleRealUnit")->setCurrentText("km");
            dialog->findChild<QSpinBox*>("scaleDecimals")->setValue(3);
            static_cast<QDialog*>(dialog)->accept();
        }});
        m_window->editDrawingScale();
        QCOMPARE(answers.seen, QStringList{"Scale"});
        const Measure::Scale scale = m_window->measureScale(tab);
        QCOMPARE(scale.text(), QStringLiteral("2 cm = 5 km"));
        QCOMPARE(scale.precision, 3);
        // Accepting the dialog also refreshes the status, with no call to updateMeasureStatus()
        // here.
        QCOMPARE(m_window->measureStatus->text(), QStringLiteral("Scale: 2 cm = 5 km"));
        // Cancelled, it changes nothing.
        ModalAnswers cancelled({ModalAnswers::cancel()});
        m_window->editDrawingScale();
        QCOMPARE(m_window->measureScale(tab).text(), QStringLiteral("2 cm = 5 km"));
    }

    void showingTheBarHidesTheOtherBars_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("the Comment bar") << "CommentBar";
        QTest::newRow("the Redact bar") << "RedactBar";
    }
    void showingTheBarHidesTheOtherBars()
    {
        QFETCH(QString, other);
        QVERIFY(openOnePage("bars.pdf"));
        // The other bar is shown first and checked to be visible; otherwise finding it hidden
        // later would prove nothing.
        if (other == "CommentBar") {
            m_window->showCommentBar(true);
        } else {
            m_window->showRedactBar(true);
        }
        auto* bar = m_window->findChild<QToolBar*>(other);
        QVERIFY(bar && !bar->isHidden());
        m_window->action("measure.toolbar")->trigger();
        QVERIFY(bar->isHidden());
        QVERIFY(!m_window->measureBar->isHidden());
        QVERIFY(m_window->action("measure.toolbar")->isChecked());
        // Showing the bar also picks the distance tool, and it must reach both the window's own
        // record and the current view.
        QCOMPARE(m_window->currentTool, int(DocumentView::measureDistance));
        QCOMPARE(m_window->currentView()->tool, DocumentView::measureDistance);
        // The measuring tools have no tool button: none of the others looks chosen.
        QVERIFY(!m_window->action("tool.select")->isChecked());
        QCOMPARE(m_window->measureStatus->text(), QStringLiteral("Scale: 1 in = 1 in"));
        // The status follows the tools; the spacer and Close come last.
        const QList<QAction*> items = m_window->measureBar->actions();
        // Guards the index below: the status is at size - 3, followed by the spacer at size - 2
        // and Close at size - 1.
        QVERIFY(items.size() >= 3);
        QCOMPARE(m_window->measureBar->widgetForAction(items.at(items.size() - 3)), m_window->measureStatus);
        QCOMPARE(items.last()->objectName(), QStringLiteral("MeasureBarClose"));
    }

    void hidingTheBarGivesUpItsTools_data()
    {
        QTest::addColumn<QString>("toolAction");
        QTest::addColumn<int>("after");
        QTest::newRow("distance") << "measure.distance" << int(DocumentView::select);
        QTest::newRow("perimeter") << "measure.perimeter" << int(DocumentView::select);
        QTest::newRow("area") << "measure.area" << int(DocumentView::select);
        QTest::newRow("calibration") << "measure.calibrate" << int(DocumentView::select);
        // Hiding the bar resets only measuring tools, which have no button elsewhere to show them;
        // a tool such as the hand is left as chosen. The last row repeats the perimeter but hides
        // the bar directly instead of through Close.
        QTest::newRow("the hand tool stays") << "tool.hand" << int(DocumentView::hand);
        QTest::newRow("hidden some other way") << "measure.perimeter" << int(DocumentView::select);
    }
    void hidingTheBarGivesUpItsTools()
    {
        QFETCH(QString, toolAction);
        QVERIFY(openOnePage("tools.pdf"));
        // A tool action shows the bar itself.
        m_window->action("measure.area")->trigger();
        QVERIFY(!m_window->measureBar->isHidden());
        QCOMPARE(m_window->currentTool, int(DocumentView::measureArea));
        m_window->action(toolAction)->trigger();
        // The row is recognised by its tag, so this text must match the one in the data function
        // exactly.
        if (QTest::currentDataTag() == QByteArray("hidden some other way")) {
            // A bar hears of its hiding only on a window that is shown.
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
            m_window->measureBar->hide();
        } else {
            m_window->measureBar->findChild<QAction*>("MeasureBarClose")->trigger();
        }
        QVERIFY(m_window->measureBar->isHidden());
        QVERIFY(!m_window->action("measure.toolbar")->isChecked());
        QTEST(m_window->currentTool, "after");
        const int after = m_window->currentTool;
        // The tool and its button must agree: the action checked is the one for the tool the
        // window fell back to.
        QVERIFY(m_window->action(after == DocumentView::hand ? "tool.hand" : "tool.select")->isChecked());
    }

    // Calibrating lasts until a tool is chosen or a line is drawn.
    void toolActionsEndCalibrating()
    {
        QVERIFY(openOnePage("calibrate.pdf"));
        // Without points and a length the step only starts calibrating and asks for a line; with
        // them, as in the tests above, it sets the scale at once.
        QCOMPARE(run({"measure.calibrate"}),
                 QByteArray("NOTE<<Drag along something whose real length you know (a wall, a scale bar).>>\n"));
        QVERIFY(m_window->measureCalibrating);
        // Calibrating uses the distance tool, so the tool alone can't tell it from plain
        // measuring; measureCalibrating makes the difference.
        QCOMPARE(m_window->currentTool, int(DocumentView::measureDistance));
        m_window->action("measure.perimeter")->trigger();
        QVERIFY(!m_window->measureCalibrating);
    }

    void snappingReachesEveryViewOfEveryTab()
    {
        QVERIFY(openOnePage("one.pdf"));
        QVERIFY(openOnePage("two.pdf"));
        QAction* snap = m_window->action("measure.snap");
        QVERIFY(snap->isChecked());
        snap->trigger();
        QVERIFY(!m_window->measureSnap);
        // Collects the switch from the views of all tabs. Each tab here has one view, so the list
        // is as long as the number of open documents and also shows a view that was missed.
        const auto snapping = [this] {
            QList<bool> on;
            for (DocumentView* view : m_window->allViews()) {
                on.append(view->measureSnap);
            }
            return on;
        };
        QCOMPARE(snapping(), (QList<bool>{false, false}));
        // A view made later starts with the window's snapping.
        QVERIFY(openOnePage("three.pdf"));
        QCOMPARE(snapping(), (QList<bool>{false, false, false}));
        snap->trigger();
        QCOMPARE(snapping(), (QList<bool>{true, true, true}));
        // The step switches off the window's setting, its views and the menu action alike, so the
        // check mark can't drift from what the views do.
        QVERIFY(m_window->runTestStep("measure.snapoff"));
        QCOMPARE(snapping(), (QList<bool>{false, false, false}));
        QVERIFY(!snap->isChecked());
    }

    void measureStepsNeedADocument_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<bool>("handled");
        // These steps need a page to measure or a tab to hold the scale, so on the Home tab they
        // are reported as not handled.
        for (const char* step : {"measure.distance:0|0,0;1,0", "measure.perimeter:0|0,0;1,0", "measure.area:0|0,0;1,0",
                                 "measure.calibrate:0|0,0;1,0|1 m", "measure.setscale:1|in|1|ft"}) {
            QTest::addRow("%s on the Home tab", step) << step << false << false;
        }
        // Snapping is a setting of the window, so this step works without a document. It takes no
        // argument, and with ":1" after it the step isn't recognised even when a document is open.
        QTest::newRow("snapoff on the Home tab") << "measure.snapoff" << false << true;
        QTest::newRow("snapoff followed by more") << "measure.snapoff:1" << true << false;
    }
    void measureStepsNeedADocument()
    {
        QFETCH(QString, step);
        QFETCH(bool, withDocument);
        if (withDocument) {
            QVERIFY(openOnePage("home.pdf"));
        }
        QFETCH(bool, handled);
        // Starts as the opposite of what is expected, so the check fails if the call leaves it
        // untouched.
        bool said = !handled;
        m_window->runMeasureTestStep(step, &said);
        QCOMPARE(said, handled);
    }

    // The program itself: a script measures, lists and undoes, and a
    // measure step once the document is closed ends the run.
    void fromOutside()
    {
        const QString input = TestPdf::write(m_dir.filePath("outside.pdf"), TestPdf::pages(1));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points this folder into the test's own, and the offscreen platform below lets the
        // program run without a display.
        env.insert("LOCALAPPDATA", m_dir.filePath("outside"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(env);
        // After the input and the picture to write, the remaining arguments are steps run in
        // order. The last one comes after file.close, so it finds no document to measure.
        process.start(BuildTree::program(),
                      {"--screenshot", input, m_dir.filePath("outside.png"), "measure.snapoff",
                       "measure.calibrate:0|0,0;216,0|30 m", "measure.distance:0|0,0;36,0", "annotlist:0",
                       "edit.undo", "annotlist:0", "file.close", "measure.distance:0|0,0;36,0"});
        QVERIFY(process.waitForFinished(60000));
        // A step that can't be run ends the program with this code, and the error output must
        // close with that step word for word.
        QCOMPARE(process.exitCode(), 4);
        const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        // Five printed lines and the empty piece after the last line break make 6. Switching
        // snapping, undoing, the second list and closing print nothing, so a comment that survived
        // the undo would make it 7.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), QByteArray("NOTE<<Scale set: 1 in = 10 m>>"));
        QCOMPARE(lines.at(1), QByteArray("SCALE<<1 in = 10 m>>"));
        QCOMPARE(lines.at(2), QByteArray("MEASURE<<Distance|5.00 m|1 in = 10 m>>"));
        QCOMPARE(lines.at(3), QByteArray("NOTE<<Distance: 5.00 m>>"));
        const QRegularExpression listed(R"(^ANNOT<<quorvale-measure-[-0-9a-f]{36}\|4\|[-0-9.,]+\|.*>>$)");
        QVERIFY2(listed.match(QString::fromUtf8(lines.at(4))).hasMatch(), lines.at(4).constData());
        // Undone: nothing listed.
        QCOMPARE(lines.at(5), QByteArray());
        QVERIFY(process.readAllStandardError().endsWith("unknown step: measure.distance:0|0,0;36,0\n"));
    }
};

QUORVALE_TEST(ProtectMeasureTest)
#include "ProtectMeasureTest.moc"

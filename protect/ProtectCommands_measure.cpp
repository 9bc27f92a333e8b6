// ProtectCommands: the measure slice (the Measure bar and its actions, the
// measuring tools, calibration and the drawing scales).
#include "ProtectCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "program/App.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QToolBar>
#include <QUndoStack>
#include <QUuid>

namespace {

// Tells whether one of the measuring tools is current. Hiding the Measure bar uses this to switch
// back to select, while a tool that works without the bar, such as the hand, stays as it is.
bool measureToolCurrent(int tool)
{
    return tool == DocumentView::measureDistance || tool == DocumentView::measurePerimeter ||
           tool == DocumentView::measureArea;
}

// A number field and a unit list side by side, for the scale dialogs.
QWidget* measureAmountRow(QDoubleSpinBox* number, QComboBox* units, double maximum, double value,
                          const QStringList& unitList, const QString& unit)
{
    // Range and decimals go in before the value, because QDoubleSpinBox fits each value to the
    // limits it has at that moment. With Qt's defaults of 99.99 and two decimals, 250 would be cut
    // to 99.99 and 0.0625 rounded to two places.
    number->setRange(ProtectCommands::scaleSmallest, maximum);
    number->setDecimals(4);
    number->setValue(value);
    units->addItems(unitList);
    // A list that can't be edited ignores text it doesn't hold, so a unit missing from unitList
    // leaves the first entry selected.
    units->setCurrentText(unit);
    // The row has no parent yet; the form takes it over in addRow. The layout makes both fields
    // children of the row, so the caller's pointers hold for as long as its dialog lives.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(number, 1);
    layout->addWidget(units);
    return row;
}

// OK and Cancel under the form, wired to the dialog.
void measureButtons(QDialog* dialog, QFormLayout* form)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
}

} // namespace

void ProtectCommands::registerMeasureActions()
{
    MainWindow& w = window();
    // Builds the handler that the three measuring actions share. The returned lambda keeps its own
    // copy of the tool, and w refers to the main window itself, so both are still good after this
    // function has returned.
    const auto tool = [this, &w](DocumentView::Tool measuringTool) {
        return [this, &w, measuringTool] {
            // The bar comes first because showMeasureBar(true) selects Distance itself. The other
            // way round, choosing Area with the bar hidden would end up on Distance.
            if (!measureBar || measureBar->isHidden()) {
                showMeasureBar(true);
            }
            // Choosing a measuring tool by hand gives up a calibration that still waits for its
            // line; otherwise the next distance would be taken as the known length.
            measureCalibrating = false;
            w.setTool(measuringTool);
        };
    };
    w.addToolActions({
        {"compare.files", QStringLiteral("Compare files…"),
         QStringLiteral("Find the differences between two versions of a document"), [this] { compareFiles(); }},
        {"measure.toolbar", QStringLiteral("Measure"), QString(),
         [this] { showMeasureBar(!measureBar || measureBar->isHidden()); }, true},
        {"measure.distance", QStringLiteral("Distance"), QStringLiteral("Drag from one point to another"),
         tool(DocumentView::measureDistance)},
        {"measure.perimeter", QStringLiteral("Perimeter"),
         QStringLiteral("Click each corner; Enter or double-click to finish"), tool(DocumentView::measurePerimeter)},
        {"measure.area", QStringLiteral("Area"),
         QStringLiteral("Click each corner of the area; Enter or double-click to finish"),
         tool(DocumentView::measureArea)},
        {"measure.calibrate", QStringLiteral("Calibrate…"), QStringLiteral("Set the scale from a line of known length"),
         [this, &w] {
             if (!measureBar || measureBar->isHidden()) {
                 showMeasureBar(true);
             }
             // Holds for one line only: finishMeasurement clears it as soon as a distance arrives.
             // The tool has to be Distance, since perimeters and areas don't use the flag up.
             measureCalibrating = true;
             w.setTool(DocumentView::measureDistance);
             w.showNote(QStringLiteral("Drag along something whose real length you know (a wall, a scale bar)."),
                        6000);
         }},
        {"measure.scale", QStringLiteral("Scale…"), QString(), [this] { editDrawingScale(); }},
        {"measure.snap", QStringLiteral("Snap to drawing"),
         QStringLiteral("Snap to the corners and ends of lines on the page"),
         [this, &w] { setMeasureSnapping(w.action(QStringLiteral("measure.snap"))->isChecked()); }, true},
    });
    // The member is the setting and the check mark only mirrors it: connectMeasure gives new views
    // measureSnap without asking the action.
    w.action(QStringLiteral("measure.snap"))->setChecked(measureSnap);
}

// Keeps the member, the check mark and the existing views in step. Views made later get the value
// in connectMeasure, so the member must be set even when no view is open.
void ProtectCommands::setMeasureSnapping(bool on)
{
    MainWindow& w = window();
    measureSnap = on;
    if (QAction* snap = w.action(QStringLiteral("measure.snap"))) {
        snap->setChecked(on);
    }
    for (DocumentView* view : w.allViews()) {
        view->setMeasureSnap(on);
    }
}

void ProtectCommands::buildMeasureBar()
{
    MainWindow& w = window();
    measureBar = w.makeFeatureBar(QStringLiteral("Measure"), "MeasureBar",
                                  {"tool.select", "tool.hand", "-", "measure.distance", "measure.perimeter",
                                   "measure.area", "-", "measure.calibrate", "measure.scale", "measure.snap"},
                                  [this] { showMeasureBar(false); });
    // The status goes after the tools, before the spacer that holds Close at
    // the right end.
    measureStatus = new QLabel;
    measureStatus->setObjectName(QStringLiteral("measureStatus"));
    measureStatus->setContentsMargins(12, 0, 0, 0);
    const QList<QAction*> items = measureBar->actions();
    // insertWidget puts the label before the given action, and the last two are the spacer and
    // Close. With twelve items, index 10 is the spacer and 11 is Close, so the label lands at 10,
    // right after the last tool. Anything added behind Close would shift this count.
    measureBar->insertWidget(items.at(items.size() - 2), measureStatus);
    // Hidden some other way (the tool bars' context menu), the bar is left as
    // its Close leaves it.
    QObject::connect(measureBar, &QToolBar::visibilityChanged, &w, [&w](bool shown) {
        if (QAction* toggle = w.action(QStringLiteral("measure.toolbar"))) {
            toggle->setChecked(shown);
        }
        // Without this, a bar hidden from the context menu would leave a measuring tool active
        // with no bar to show for it. showMeasureBar(false) can lead here as well through
        // setVisible; both places act only while a measuring tool is current, so passing through
        // twice does no harm.
        if (!shown && measureToolCurrent(w.currentTool)) {
            w.setTool(DocumentView::select);
        }
    });
    // The break must come before the bar, as it starts a new row for the next tool bar added to
    // the area.
    w.addToolBarBreak(Qt::TopToolBarArea);
    w.addToolBar(Qt::TopToolBarArea, measureBar);
    measureBar->hide();
}

// Showing the bar also selects Distance, and hiding it drops a measuring tool. A caller that wants
// another tool must set it after this call.
void ProtectCommands::showMeasureBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        // This is the name the bar was given in buildMeasureBar; if one of them changes, the other
        // has to follow.
        w.closeOtherFeatureBars("MeasureBar");
    }
    if (measureBar) {
        measureBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("measure.toolbar"))) {
        toggle->setChecked(on);
    }
    if (on) {
        // Refreshed before measuring starts, so that the label and the views work with the scale
        // of the tab that is current now.
        updateMeasureStatus();
        w.setTool(DocumentView::measureDistance);
    } else if (measureToolCurrent(w.currentTool)) {
        w.setTool(DocumentView::select);
    }
}

void ProtectCommands::connectMeasure(DocumentView* view)
{
    MainWindow* w = &window();
    view->setMeasureSnap(measureSnap);
    // The view is the connections' context: they go with it.
    QObject::connect(view, &DocumentView::lineMarked, w,
                     [this, guard = QPointer<DocumentView>(view)](DocumentView::Tool tool, int page, QPointF from,
                                                                  QPointF to) {
                         // lineMarked carries the tool that drew the line, and lines of other
                         // tools are ignored here. The view isn't passed on: finishMeasurement
                         // works on the window's current tab, with the page and points the signal
                         // brought.
                         if (tool == DocumentView::measureDistance && guard) {
                             finishMeasurement(0, page, QPolygonF({from, to}));
                         }
                     });
    QObject::connect(view, &DocumentView::pointsMarked, w,
                     [this, guard = QPointer<DocumentView>(view)](DocumentView::Tool tool, int page,
                                                                  const QPolygonF& points) {
                         // The kind numbers run through the whole measuring code: 0 is a distance,
                         // 1 a perimeter and 2 an area. The -1 stands for points marked with some
                         // other tool, which the test below drops.
                         const int kind = tool == DocumentView::measurePerimeter ? 1
                                          : tool == DocumentView::measureArea    ? 2
                                                                                 : -1;
                         if (kind >= 0 && guard) {
                             finishMeasurement(kind, page, points);
                         }
                     });
}

// Ends every measuring gesture in one of two ways. While calibrating, a distance sets the tab's
// scale and returns before any annotation is made. Otherwise the shape is measured, added to the
// document as an undoable edit and remembered for the status label.
CommandOutcome ProtectCommands::finishMeasurement(int kind, int page, const QPolygonF& points)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (points.size() < 2) {
        return CommandOutcome::refusal(QStringLiteral("A measurement takes at least 2 points."));
    }
    // Measured on the points as drawn, before any scale. Calibration needs this raw length, and it
    // also serves below when the engine gives back too few points.
    const double value = kind == 2 ? Measure::area(points) : Measure::length(points);
    if (measureCalibrating && kind == 0) {
        // Cleared before asking: a cancelled calibration ends it too.
        measureCalibrating = false;
        double length = 0;
        QString unit;
        if (App::testMode()) {
            // In test mode the answer comes from pendingCalibration instead of a dialog. "12.5 m"
            // gives 12.5 and m, and "12" alone gives 12 and ft. An empty text, or one with a
            // leading space, gives an empty first part, which reads as 0 and is refused below. The
            // text is cleared so that it answers only once.
            const QStringList parts = pendingCalibration.split(QLatin1Char(' '), Qt::KeepEmptyParts);
            pendingCalibration.clear();
            length = parts.value(0).trimmed().toDouble();
            unit = parts.size() >= 2 ? parts.at(1) : QStringLiteral("ft");
        } else if (!askCalibration(value, &length, &unit)) {
            // Cancelling is not an error: the outcome carries no refusal and the tab keeps the
            // scale it had.
            return {};
        }
        if (length <= 0 || value <= 0) {
            return CommandOutcome::refusal(QStringLiteral("A calibration takes a line and a length above 0."));
        }
        // Only the ratio and the unit come from the line; the number of decimals is carried over
        // from the tab's present scale.
        const Measure::Scale scale = Measure::calibratedScale(value, length, unit, measureScale(tab).precision);
        storeMeasureScale(tab, scale);
        updateMeasureStatus();
        w.showNote(QStringLiteral("Scale set: %1").arg(scale.text()), 5000);
        if (App::testMode()) {
            MainWindow::printTestLine("SCALE<<" + scale.text().toUtf8() + ">>");
        }
        w.setTool(DocumentView::measureDistance);
        return {};
    }

    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The value every text shows is the one of the points the annotation will
    // hold, from which its own label is drawn too.
    const QPolygonF written = e->measurementPoints(docId, page, points);
    // If the engine returns fewer than two points, the value of the points as drawn stands in.
    const double measured = written.size() < 2 ? value
                            : kind == 2        ? Measure::area(written)
                                               : Measure::length(written);
    Measure::Spec spec;
    // The drawing's own scale where the shape lies wins; it stays the
    // drawing's and is never kept as the tab's.
    const bool drawingOwn = e->drawingScale(docId, page, points.boundingRect().center(), &spec.scale);
    // The drawing's scale was looked up at a single point, the centre of the shape's bounding box:
    // a line from (100, 100) to (300, 200) is looked up at (200, 150). A shape that reaches across
    // differently scaled parts therefore gets one scale for its whole length.
    if (!drawingOwn) {
        spec.scale = measureScale(tab);
    }
    spec.page = page;
    spec.kind = kind;
    spec.points = points;
    spec.color = QColor(43, 95, 168);
    spec.author = w.markStyle(DocumentView::rectangle).author;
    // A fresh UUID keeps the names of two measurements apart, even when their shape and page are
    // the same.
    spec.name = QStringLiteral("quorvale-measure-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString valueText = Measure::formatValue(kind, measured, spec.scale);
    const QString kindName = Measure::kindName(kind);
    // Printed before the edit is tried, so a test sees the value even when the document refuses
    // the annotation.
    if (App::testMode()) {
        MainWindow::printTestLine(
            QStringLiteral("MEASURE<<%1|%2|%3>>").arg(kindName, valueText, spec.scale.text()).toUtf8());
    }
    const QString label =
        QStringLiteral("%1: %2%3")
            .arg(kindName, valueText, drawingOwn ? QStringLiteral(" (the drawing's own scale)") : QString());
    // The edit gets copies of the id and the spec and doesn't need the tab, but the lines after it
    // do; the guard tells whether the tab outlived the edit.
    const QPointer<DocumentTab> guard(tab);
    const bool added =
        w.formBuild(tab, GateCategory::comment, label, [e, docId, spec] { return e->addMeasurements(docId, {spec}); });
    // Also when the edit was refused: the value was measured all the same.
    if (guard) {
        rememberMeasurement(tab, QStringLiteral("%1 %2").arg(kindName, valueText));
    }
    updateMeasureStatus();
    // Refused or failed, the edit said why in its note.
    return CommandOutcome::doneUnless(added);
}

void ProtectCommands::rememberMeasurement(DocumentTab* tab, const QString& text)
{
    // An entry in the map also means that both connections exist. That is why undoing empties the
    // text and leaves the entry in place: removing it would connect the tab a second time at its
    // next measurement.
    if (!lastMeasurements.contains(tab)) {
        // Kept past its tab, the entry would give a later tab made at the
        // same address another document's measurement.
        QObject::connect(tab, &QObject::destroyed, &window(), [this, tab] { lastMeasurements.remove(tab); });
        // Undoing the measurement, or anything before it, forgets it.
        QObject::connect(tab->undoStack, &QUndoStack::indexChanged, &window(), [this, tab](int index) {
            const auto entry = lastMeasurements.find(tab);
            if (entry != lastMeasurements.end() && index < entry->undoIndex && !entry->text.isEmpty()) {
                entry->text.clear();
                // The label shows the current tab only, so a change in another tab needs no
                // redraw.
                if (window().currentTab() == tab) {
                    updateMeasureStatus();
                }
            }
        });
    }
    // The index must be read after the edit, so this is called once formBuild is done. Remembered
    // at index 4, the text stays while the index is 4 or more and goes when an undo brings it to
    // 3; redoing to 4 doesn't bring it back.
    lastMeasurements.insert(tab, {text, tab->undoStack->index()});
}

// Asks for the real length of the drawn line, starting at 10 ft. The two results are written only
// on OK; after a cancel the caller's variables are untouched.
bool ProtectCommands::askCalibration(double drawnPoints, double* length, QString* unit)
{
    QDialog dialog(&window());
    dialog.setWindowTitle(QStringLiteral("Calibrate"));
    auto* form = new QFormLayout(&dialog);
    auto* number = new QDoubleSpinBox;
    number->setObjectName(QStringLiteral("calibrateLength"));
    auto* units = new QComboBox;
    units->setObjectName(QStringLiteral("calibrateUnit"));
    form->addRow(QStringLiteral("The line you drew (%1 pt on the page) is in reality:")
                     .arg(QString::number(drawnPoints, 'f', 1)),
                 measureAmountRow(number, units, scaleLargestReal, 10, Measure::realUnits(), QStringLiteral("ft")));
    measureButtons(&dialog, form);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    *length = number->value();
    *unit = units->currentText();
    return true;
}

void ProtectCommands::updateMeasureStatus()
{
    // There is no label until the bar has been built, and until then the views get no scale from
    // here either.
    if (!measureStatus) {
        return;
    }
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    // With no tab open, both lookups miss and give default values: the default scale and no last
    // measurement.
    const Measure::Scale scale = measureScale(tab);
    const QString last = lastMeasurements.value(tab).text;
    measureStatus->setText(
        QStringLiteral("Scale: %1%2")
            .arg(scale.text(), last.isEmpty() ? QString() : QStringLiteral("   Last: ") + last));
    // Every view gets the current tab's scale, whichever document it shows, so this has to run
    // again when another tab becomes current.
    for (DocumentView* view : w.allViews()) {
        view->setMeasureScale(scale.realPerPoint(), scale.realUnit, scale.precision);
    }
}

void ProtectCommands::editDrawingScale()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    const QPointer<DocumentTab> guard(tab);
    // A copy, so that cancelling leaves the stored scale alone and anything the dialog doesn't
    // show is carried through unchanged.
    Measure::Scale scale = measureScale(tab);
    QDialog dialog(&w);
    dialog.setWindowTitle(QStringLiteral("Scale"));
    auto* form = new QFormLayout(&dialog);
    auto* pageValue = new QDoubleSpinBox;
    pageValue->setObjectName(QStringLiteral("scalePageValue"));
    auto* pageUnit = new QComboBox;
    pageUnit->setObjectName(QStringLiteral("scalePageUnit"));
    form->addRow(QStringLiteral("On the page:"),
                 measureAmountRow(pageValue, pageUnit, scaleLargestOnPage, scale.pageValue, Measure::pageUnits(),
                                  scale.pageUnit));
    auto* realValue = new QDoubleSpinBox;
    realValue->setObjectName(QStringLiteral("scaleRealValue"));
    auto* realUnit = new QComboBox;
    realUnit->setObjectName(QStringLiteral("scaleRealUnit"));
    form->addRow(QStringLiteral("Is in reality:"), measureAmountRow(realValue, realUnit, scaleLargestReal,
                                                                    scale.realValue, Measure::realUnits(),
                                                                    scale.realUnit));
    auto* decimals = new QSpinBox;
    decimals->setObjectName(QStringLiteral("scaleDecimals"));
    // The range is set first, so a stored precision above scaleMostDecimals shows as that limit
    // and is saved as such on OK.
    decimals->setRange(0, scaleMostDecimals);
    decimals->setValue(scale.precision);
    form->addRow(QStringLiteral("Decimals:"), decimals);
    measureButtons(&dialog, form);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The tab may have gone while the dialog was open.
    if (!guard) {
        return;
    }
    scale.pageValue = pageValue->value();
    scale.pageUnit = pageUnit->currentText();
    scale.realValue = realValue->value();
    scale.realUnit = realUnit->currentText();
    scale.precision = decimals->value();
    storeMeasureScale(tab, scale);
    updateMeasureStatus();
}

Measure::Scale ProtectCommands::measureScale(DocumentTab* tab) const
{
    // value() gives a default scale for an unknown tab and adds nothing to the map. The []
    // operator of a map that isn't const would add an entry, and storeMeasureScale would then skip
    // the connection that removes it.
    return measureScales.value(tab);
}

void ProtectCommands::storeMeasureScale(DocumentTab* tab, const Measure::Scale& scale)
{
    // Only the first scale of a tab makes the connection; later ones just replace the value.
    if (!measureScales.contains(tab)) {
        // Kept past its tab, the entry would give a later tab made at the
        // same address another document's scale.
        QObject::connect(tab, &QObject::destroyed, &window(), [this, tab] { measureScales.remove(tab); });
    }
    measureScales.insert(tab, scale);
}

// ProtectCommands: the window accessor and the area's scripted steps.
#include "ProtectCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "annotations/Eraser.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "StepArguments.h"
#include "StepPages.h"

#include <QPolygonF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// How long the "compare:" step waits for its comparison.
constexpr int protectCompareStepMs = 300000;

// The page's annotations as ANNOT lines.
void protectListAnnots(DocumentTab* tab, int page)
{
    const QList<AnnotInfo> annots = tab->engine->annotations(tab->doc.docId, page);
    // printf's rounding, as the readers of these lines expect (0.25 gives 0.2).
    const auto n = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        return QString::fromLatin1(text);
    };
    for (const AnnotInfo& annot : annots) {
        // One arg call: texts from the document may hold "%1" themselves.
        MainWindow::printTestLine(QStringLiteral("ANNOT<<%1|%2|%3,%4,%5,%6|%7>>")
                                      .arg(annot.name, QString::number(annot.subtype), n(annot.rect.left()),
                                           n(annot.rect.top()), n(annot.rect.width()), n(annot.rect.height()),
                                           annot.contents.left(60))
                                      .toUtf8());
    }
}

// A number of a step's arguments: plain decimal, 0 when empty or unreadable.
double protectNumber(const QString& text)
{
    return text.trimmed().toDouble();
}

// "x,y;x,y;...": empty items skipped, a missing coordinate 0.
QPolygonF protectPoints(const QString& text)
{
    QPolygonF points;
    const QStringList items = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const QStringList xy = item.split(QLatin1Char(','));
        points.append(QPointF(protectNumber(xy.value(0)), protectNumber(xy.value(1))));
    }
    return points;
}

// "x,y,w,h" (left, top, width, height), missing numbers 0.
QRectF protectRect(const QString& text)
{
    const QStringList n = text.split(QLatin1Char(','));
    return {protectNumber(n.value(0)), protectNumber(n.value(1)), protectNumber(n.value(2)),
            protectNumber(n.value(3))};
}

// A length of a scale: a finite number from ProtectCommands::scaleSmallest to
// largest.
bool protectIsScaleLength(double value, double largest)
{
    return std::isfinite(value) && value >= ProtectCommands::scaleSmallest && value <= largest;
}

// Why a unit is none of units, the choices of the dialogs' unit boxes;
// empty when it is one of them.
QString protectUnitRefusal(const QString& unit, const QStringList& units)
{
    if (units.contains(unit)) {
        return {};
    }
    return QStringLiteral("There's no unit \u201C%1\u201D: the units are %2.").arg(unit, units.join(QLatin1String(", ")));
}

// Why a measure step's shape cannot be measured on the document: a page it
// lacks, points a pointer can't draw on it (fewer than two, a coordinate
// that is no finite number, one off the page), or a calibration (when
// given) the Calibrate dialog can't give: a length out of its range or a
// unit it doesn't offer. Empty when it can, with the 0-based page in *page
// and the points in *points.
QString protectShapeRefusal(const QList<QSizeF>& pageSizes, const QString& pageText, const QString& pointsText,
                            const QString& calibration, int* page, QPolygonF* points)
{
    if (QString refusal = StepPages::refusal(pageText, int(pageSizes.size()), StepPages::fromZero, page);
        !refusal.isEmpty()) {
        return refusal;
    }
    if (QString refusal = StepArguments::pointsRefusal(pointsText, pageSizes.at(*page), 2, points);
        !refusal.isEmpty()) {
        return refusal;
    }
    if (calibration.isEmpty()) {
        return {};
    }
    const QStringList parts = calibration.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    double length = 0;
    if (!StepArguments::numberRefusal(parts.value(0), ProtectCommands::scaleSmallest,
                                      ProtectCommands::scaleLargestReal, QString(), &length)
             .isEmpty()) {
        return QStringLiteral("The real length must be a number from %1 to %2.")
            .arg(ProtectCommands::scaleSmallest)
            .arg(ProtectCommands::scaleLargestReal, 0, 'f', 0);
    }
    return parts.size() < 2 ? QString() : protectUnitRefusal(parts.mid(1).join(QLatin1Char(' ')), Measure::realUnits());
}

// Why a scale of "measure.setscale:" is none the Scale dialog allows; empty
// when it is.
QString protectScaleRefusal(const Measure::Scale& scale)
{
    if (!protectIsScaleLength(scale.pageValue, ProtectCommands::scaleLargestOnPage)) {
        return QStringLiteral("The length on the page must be a number from %1 to %2.")
            .arg(ProtectCommands::scaleSmallest)
            .arg(ProtectCommands::scaleLargestOnPage, 0, 'f', 0);
    }
    if (!protectIsScaleLength(scale.realValue, ProtectCommands::scaleLargestReal)) {
        return QStringLiteral("The length in reality must be a number from %1 to %2.")
            .arg(ProtectCommands::scaleSmallest)
            .arg(ProtectCommands::scaleLargestReal, 0, 'f', 0);
    }
    if (scale.precision < 0 || scale.precision > ProtectCommands::scaleMostDecimals) {
        return QStringLiteral("A scale has 0 to %1 decimals.").arg(ProtectCommands::scaleMostDecimals);
    }
    if (QString refusal = protectUnitRefusal(scale.pageUnit, Measure::pageUnits()); !refusal.isEmpty()) {
        return refusal;
    }
    return protectUnitRefusal(scale.realUnit, Measure::realUnits());
}

} // namespace

MainWindow& ProtectCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

PdfEngine& ProtectCommands::engine()
{
    return *window().m_engine;
}

bool ProtectCommands::runMeasureToolStep(const QString& step, DocumentTab* tab, bool* handled)
{
    *handled = true;
    // The shapes: page|points, snapped as the pointer's would be.
    static const struct
    {
        QLatin1String word;
        int kind;
    } shapes[] = {{QLatin1String("measure.distance:"), 0},
                  {QLatin1String("measure.perimeter:"), 1},
                  {QLatin1String("measure.area:"), 2},
                  {QLatin1String("measure.calibrate:"), 0}};
    for (const auto& shape : shapes) {
        if (!tab || !step.startsWith(shape.word)) {
            continue;
        }
        const QStringList fields = step.mid(shape.word.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        const bool calibrating = shape.word == QLatin1String("measure.calibrate:");
        int page = 0;
        QPolygonF points;
        const QString refusal = protectShapeRefusal(tab->doc.pageSizes, fields.value(0), fields.value(1),
                                                    calibrating ? fields.value(2) : QString(), &page, &points);
        if (!refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        if (DocumentView* view = tab->activeView) {
            for (QPointF& point : points) {
                point = view->snapped(page, point);
            }
        }
        if (calibrating) {
            // The dialog always has a length and a unit: feet unless another is given.
            measureCalibrating = true;
            pendingCalibration = fields.value(2);
        }
        return window().stepOutcome(finishMeasurement(shape.kind, page, points));
    }
    const QLatin1String setScale("measure.setscale:");
    if (tab && step.startsWith(setScale)) {
        const QStringList fields = step.mid(setScale.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        Measure::Scale scale;
        scale.pageValue = protectNumber(fields.value(0));
        scale.pageUnit = fields.value(1);
        scale.realValue = protectNumber(fields.value(2));
        scale.realUnit = fields.value(3);
        scale.precision = fields.size() > 4 ? int(protectNumber(fields.at(4))) : 2;
        const QString refusal = protectScaleRefusal(scale);
        if (!refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        storeMeasureScale(tab, scale);
        updateMeasureStatus();
        return true;
    }
    if (step == QLatin1String("measure.snapoff")) {
        setMeasureSnapping(false);
        return true;
    }
    *handled = false;
    return false;
}

bool ProtectCommands::runMeasureTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentTab* tab = window().currentTab();
    const bool measured = runMeasureToolStep(step, tab, handled);
    if (*handled) {
        return measured;
    }
    // No measure step: the others of the table.
    *handled = true;
    const QLatin1String compare("compare:");
    if (step.startsWith(compare)) {
        const QStringList fields = step.mid(compare.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        const auto side = [&fields, tab](int index, int* docId, QString* path) {
            const QString field = fields.value(index);
            if (field == QLatin1String("@tab")) {
                *docId = tab ? tab->doc.docId : 0;
            } else {
                *path = field;
            }
        };
        int oldId = 0;
        int newId = 0;
        QString oldPath;
        QString newPath;
        side(0, &oldId, &oldPath);
        side(1, &newId, &newPath);
        const bool graphics = fields.size() < 3 || fields.at(2) == QLatin1String("1");
        const CommandOutcome started = runComparison(oldId, oldPath, newId, newPath, graphics);
        if (!started) {
            return window().stepOutcome(started);
        }
        waitForComparison(protectCompareStepMs);
        if (compareJob) {
            return window().failStep(
                QStringLiteral("The comparison was still running after %1 s.").arg(protectCompareStepMs / 1000));
        }
        return comparisonFailure.isEmpty() || window().failStep(comparisonFailure);
    }
    // The comment steps: the page and the marks' geometry, in view points.
    // Each first reads its 0-based page, which the engine would take as given.
    int page = 0;
    const auto pageRefusal = [tab, &page](const QString& pageText) {
        return StepPages::refusal(pageText, int(tab->doc.pageSizes.size()), StepPages::fromZero, &page);
    };
    const QLatin1String erase("erase:");
    if (tab && step.startsWith(erase)) {
        const QStringList fields = step.mid(erase.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (const QString refusal = pageRefusal(fields.value(0)); !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        // A stroke that touches no pencil mark says so in its note.
        return window().erasePencil(tab, page, protectPoints(fields.value(1)), Eraser::toolReach);
    }
    const QLatin1String annotMove("annotmove:");
    if (tab && step.startsWith(annotMove)) {
        const QStringList fields = step.mid(annotMove.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (const QString refusal = pageRefusal(fields.value(0)); !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        // A name, an index ("#n") or a key, taken once for the key it means.
        const QString key = tab->engine->annotKey(tab->doc.docId, page, fields.value(1));
        if (key.isEmpty()) {
            return window().failStep(
                QStringLiteral("There's no comment %1 on page %2.").arg(fields.value(1)).arg(page + 1));
        }
        // A move that fails says why in its note.
        return window().transformMark(tab->activeView, page, key, protectRect(fields.value(2)),
                                      protectRect(fields.value(3)));
    }
    const QLatin1String opacity("opacity:");
    if (step.startsWith(opacity)) {
        // The opacity box offers 0 to 100 %.
        double value = 0;
        if (const QString refusal = StepArguments::numberRefusal(step.mid(opacity.size()), 0, 1,
                                                                 QStringLiteral("The opacity"), &value);
            !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        window().commentOpacity = value;
        return true;
    }
    const QLatin1String markRect("markrect:");
    if (tab && step.startsWith(markRect)) {
        const QStringList fields = step.mid(markRect.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (const QString refusal = pageRefusal(fields.value(0)); !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        QRectF rect;
        if (const QString refusal = StepArguments::rectRefusal(fields.value(1), tab->doc.pageSizes.at(page), &rect);
            !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        return window().addMarks(tab, GateCategory::comment,
                                 {Marks::rectangle(page, rect, window().markStyle(DocumentView::rectangle))},
                                 QStringLiteral("Add rectangle"));
    }
    const QLatin1String markLine("markline:");
    if (tab && step.startsWith(markLine)) {
        const QStringList fields = step.mid(markLine.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (const QString refusal = pageRefusal(fields.value(0)); !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        QPointF from;
        QPointF to;
        if (const QString refusal =
                StepArguments::lineRefusal(fields.value(1), tab->doc.pageSizes.at(page), &from, &to);
            !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        return window().addMarks(tab, GateCategory::comment,
                                 {Marks::line(page, from, to, false, window().markStyle(DocumentView::line))},
                                 QStringLiteral("Add line"));
    }
    const QLatin1String annotList("annotlist:");
    if (tab && step.startsWith(annotList)) {
        const QString pageText = step.mid(annotList.size());
        if (const QString refusal = pageRefusal(pageText); !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        protectListAnnots(tab, page);
        return true;
    }
    *handled = false;
    return false;
}

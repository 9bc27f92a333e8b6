// EditingCommands: the object editor's and cropping's scripted steps.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>

namespace {

// The page-object indexes of an item: the first six and ",.." for more.
QString objectsPartsText(const QList<int>& parts)
{
    constexpr int shown = 6;
    QStringList texts;
    for (int i = 0; i < std::min(int(parts.size()), shown); ++i) {
        texts.append(QString::number(parts.at(i)));
    }
    QString text = texts.join(QLatin1Char(','));
    if (parts.size() > shown) {
        text += QLatin1String(",..");
    }
    return text;
}

QByteArray objectsLine(int position, const DocumentView::ObjectItem& item)
{
    const auto n = [](double v) { return QString::number(v, 'f', 1); };
    return QStringLiteral("OBJ<<%1|kind=%2|parts=%3|rect=%4,%5,%6,%7|px=%8x%9|jpeg=%10>>")
        .arg(QString::number(position), QString::number(item.kind), objectsPartsText(item.parts),
             n(item.bounds.x()), n(item.bounds.y()), n(item.bounds.width()), n(item.bounds.height()),
             QString::number(item.pixelSize.width()), QString::number(item.pixelSize.height()),
             QString::number(item.jpeg ? 1 : 0))
        .toLocal8Bit();
}

bool objectsSelect(MainWindow& window, DocumentView& view, const QString& arg)
{
    const QStringList fields = arg.split(QLatin1Char('|'));
    const int page = fields.value(0).toInt() - 1;
    window.setTool(DocumentView::editObjects);
    const QList<DocumentView::ObjectItem> items = view.objectsOn(page);
    QList<std::pair<int, int>> pairs;
    for (const QString& part : fields.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int i = part.toInt();
        if (i >= 0 && i < items.size()) {
            pairs.append({items.at(i).kind, items.at(i).parts.value(0, -1)});
        }
    }
    const bool any = !pairs.isEmpty();
    view.setObjectSelection(page, pairs);
    return any;
}

// "objdrag:" H|dx,dy|shift|hold: a press on the handle and six moves; the
// release unless the drag is held.
bool objectsDrag(MainWindow& window, DocumentView& view, const QString& arg)
{
    const QStringList fields = arg.split(QLatin1Char('|'));
    const QPoint from = view.objectHandlePos(fields.value(0).toInt());
    if (from.x() < 0) {
        return false;
    }
    const QList<int> offset = MainWindow::parseIntList(fields.value(1));
    const QPoint d(offset.value(0), offset.value(1));
    const Qt::KeyboardModifiers modifiers =
        fields.value(2) == QLatin1String("shift") ? Qt::ShiftModifier : Qt::NoModifier;
    const QPoint to = from + d;
    constexpr int moves = 6;
    window.sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    for (int k = 1; k <= moves; ++k) {
        const QPointF travel = QPointF(d) * k / moves;
        window.sendMouse(QEvent::MouseMove, from + DocumentView::roundedPos(travel), Qt::LeftButton, modifiers);
    }
    if (fields.value(3) == QLatin1String("hold")) {
        window.heldDragPos = to;
        window.heldDragModifiers = modifiers;
        MainWindow::printTestLine(QStringLiteral("OBJDRAG<<%1>>").arg(view.objectDragState()).toLocal8Bit());
        return true;
    }
    window.sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    return true;
}

bool objectsKey(DocumentView& view, const QString& arg)
{
    const QKeySequence sequence(arg, QKeySequence::NativeText);
    if (sequence.isEmpty()) {
        return false;
    }
    const QKeyCombination combination = sequence[0];
    QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(), QString(), false, 1);
    QCoreApplication::sendEvent(&view, &event);
    return true;
}

// "cropdrag:" PAGE|x,y,w,h: the crop tool, and the rectangle as if drawn with it.
bool objectsCropDrag(MainWindow& window, DocumentView& view, const QString& arg)
{
    const QStringList fields = arg.split(QLatin1Char('|'));
    const QStringList numbers = fields.value(1).split(QLatin1Char(','));
    const auto number = [&numbers](int i) { return numbers.value(i).trimmed().toDouble(); };
    window.setTool(DocumentView::editCrop);
    emit view.cropRequested(fields.value(0).toInt() - 1, QRectF(number(0), number(1), number(2), number(3)));
    return true;
}

QByteArray objectsPageSizeLine(const QString& arg, const DocumentTab& tab)
{
    const int page = arg.toInt();
    const QSizeF size = tab.doc.pageSizes.value(page - 1, QSizeF(-1, -1));
    return QStringLiteral("PAGESIZE<<%1|%2x%3>>")
        .arg(QString::number(page), QString::number(size.width(), 'f', 1),
             QString::number(size.height(), 'f', 1))
        .toUtf8();
}

} // namespace

bool EditingCommands::runObjectTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentView* view = window().currentView();
    DocumentTab* tab = window().currentTab();
    QString arg;
    if (stepArgument(step, QLatin1String("objects:"), &arg)) {
        if (!view) {
            return false;
        }
        const QList<DocumentView::ObjectItem> items = view->objectsOn(arg.toInt() - 1);
        for (int i = 0; i < items.size(); ++i) {
            MainWindow::printTestLine(objectsLine(i, items.at(i)));
        }
        return true;
    }
    if (stepArgument(step, QLatin1String("objselect:"), &arg)) {
        return view && objectsSelect(window(), *view, arg);
    }
    if (stepArgument(step, QLatin1String("objdrag:"), &arg)) {
        return view && objectsDrag(window(), *view, arg);
    }
    if (step == QLatin1String("objrelease")) {
        return view && window().sendMouse(QEvent::MouseButtonRelease, heldDragPos, Qt::NoButton, heldDragModifiers);
    }
    if (step.startsWith(QLatin1String("objmenu"))) {
        // A right press on the selection's centre: the view asks for the menu.
        const QPoint centre = view ? view->objectHandlePos(8) : QPoint(-1, -1);
        return centre.x() >= 0 && window().sendMouse(QEvent::MouseButtonPress, centre, Qt::RightButton,
                                                     Qt::NoModifier, Qt::RightButton);
    }
    if (stepArgument(step, QLatin1String("objkey:"), &arg)) {
        return view && objectsKey(*view, arg);
    }
    if (stepArgument(step, QLatin1String("nextcrop:"), &arg)) {
        nextCropAnswer = arg;
        return true;
    }
    if (stepArgument(step, QLatin1String("cropshot:"), &arg)) {
        nextCropShot = arg;
        return true;
    }
    if (stepArgument(step, QLatin1String("cropdrag:"), &arg)) {
        return view && tab && objectsCropDrag(window(), *view, arg);
    }
    if (stepArgument(step, QLatin1String("pageboxes:"), &arg)) {
        if (!tab) {
            return false;
        }
        MainWindow::printTestLine(objectsPageSizeLine(arg, *tab));
        return true;
    }
    *handled = false;
    return false;
}

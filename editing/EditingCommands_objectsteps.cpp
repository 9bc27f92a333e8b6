// EditingCommands: the object editor's and cropping's scripted steps.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "StepPages.h"
#include "StepSentences.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>

namespace {

QString objectsNothingSelected()
{
    return QStringLiteral("No object is selected.");
}

// A right press on the selection's centre, as the user's on the selection
// would be; whether the view asked for the object menu.
bool objectsMenu(MainWindow& window, DocumentView& view)
{
    // Handle 8 is the selection's centre here, and a negative x is how the view answers when
    // nothing is selected.
    const QPoint centre = view.objectHandlePos(8);
    if (centre.x() < 0) {
        return window.failStep(objectsNothingSelected());
    }
    bool asked = false;
    // The slot writes to a local by reference, so the connection must be gone before this function
    // returns. Only a request that arrives during the press below is counted.
    const QMetaObject::Connection heard =
        QObject::connect(&view, &DocumentView::objectMenuRequested, &view, [&asked] { asked = true; });
    window.sendMouse(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::NoModifier, Qt::RightButton);
    QObject::disconnect(heard);
    return asked || window.failStep(QStringLiteral("A right click inside the selection opened no menu."));
}

// The page-object indexes of an item: the first six and ",.." for more.
QString objectsPartsText(const QList<int>& parts)
{
    constexpr int shown = 6;
    QStringList texts;
    for (int i = 0; i < std::min(int(parts.size()), shown); ++i) {
        texts.append(QString::number(parts.at(i)));
    }
    QString text = texts.join(QLatin1Char(','));
    // Parts 1 to 7 come out as "1,2,3,4,5,6,..", while exactly six are listed in full without the
    // dots.
    if (parts.size() > shown) {
        text += QLatin1String(",..");
    }
    return text;
}

// One line of the "objects:" list. The position counts from 0 and is the number "objselect:" takes
// back, and bounds are cut to one decimal, as in "rect=10.0,20.0,30.5,40.0". All values go into a
// single arg() call, so a value is not searched again for place markers.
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

// "objselect:" PAGE|I,J,...: the object tool, and the page's objects at
// those positions of the "objects:" list selected. A position the page
// lacks changes nothing; none at all leaves nothing selected and fails.
bool objectsSelect(MainWindow& window, DocumentView& view, const QString& arg)
{
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    // The step counts pages from 1, while page counts from 0 from here on, hence the + 1 in the
    // message below.
    if (!StepPages::take(window, fields.value(0), view.pageCount(), StepPages::fromOne, &page)) {
        return false;
    }
    const QList<DocumentView::ObjectItem> items = view.objectsOn(page);
    const auto noObject = [&](const QString& position) {
        return window.failStep(QStringLiteral("Page %1 has no object %2 (it has %3).")
                                   .arg(QString::number(page + 1), position, QString::number(items.size())));
    };
    QList<std::pair<int, int>> pairs;
    // Empty pieces are skipped, so "0,,2" selects two objects. The pairs are gathered completely
    // before the tool or the selection is touched, because a bad position may turn up last.
    for (const QString& part : fields.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int i = part.trimmed().toInt(&ok);
        // With three items, 0 to 2 pass; 3, -1 and "x" end the step.
        if (!ok || i < 0 || i >= items.size()) {
            return noObject(part.trimmed());
        }
        // An object is handed to the view as its kind and its first part's index, or -1 when it
        // has no parts, not as its position in the list.
        pairs.append({items.at(i).kind, items.at(i).parts.value(0, -1)});
    }
    window.setTool(DocumentView::editObjects);
    view.setObjectSelection(page, pairs);
    // With no positions given, the tool is already switched and the selection already emptied when
    // the step fails.
    return !pairs.isEmpty() || noObject(fields.value(1));
}

// "objdrag:" H|dx,dy|shift|hold: a press on the handle and six moves; the
// release unless the drag is held.
bool objectsDrag(MainWindow& window, DocumentView& view, const QString& arg)
{
    const QStringList fields = arg.split(QLatin1Char('|'));
    // A missing or unreadable handle number becomes 0, so the drag then starts at handle 0.
    const QPoint from = view.objectHandlePos(fields.value(0).toInt());
    if (from.x() < 0) {
        return window.failStep(objectsNothingSelected());
    }
    const QList<int> offset = MainWindow::parseIntList(fields.value(1));
    const QPoint d(offset.value(0), offset.value(1));
    const Qt::KeyboardModifiers modifiers =
        fields.value(2) == QLatin1String("shift") ? Qt::ShiftModifier : Qt::NoModifier;
    const QPoint to = from + d;
    constexpr int moves = 6;
    window.sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    for (int k = 1; k <= moves; ++k) {
        // Each point is worked out from the whole offset in floating point, so rounding doesn't
        // add up from move to move. An offset of 12,-6 gives 2,-1, then 4,-2, and the sixth move
        // lands exactly on 12,-6, where the release follows.
        const QPointF travel = QPointF(d) * k / moves;
        window.sendMouse(QEvent::MouseMove, from + DocumentView::roundedPos(travel), Qt::LeftButton, modifiers);
    }
    if (fields.value(3) == QLatin1String("hold")) {
        // The button stays down when this step ends, so the end point and the modifiers are kept
        // for a release sent as a step of its own. The state is printed while the drag is still in
        // progress.
        window.heldDragPos = to;
        window.heldDragModifiers = modifiers;
        MainWindow::printTestLine(QStringLiteral("OBJDRAG<<%1>>").arg(view.objectDragState()).toLocal8Bit());
        return true;
    }
    window.sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    return true;
}

// Sends one key press straight to the view, whichever widget has the focus. Only the first
// combination counts: "Ctrl+A, Ctrl+B" sends Ctrl+A. The event carries no text and no release
// follows, and the step succeeds whether or not the view used the key.
bool objectsKey(MainWindow& window, DocumentView& view, const QString& arg)
{
    const QKeySequence sequence(arg, QKeySequence::NativeText);
    if (sequence.isEmpty()) {
        return window.failStep(QStringLiteral("\u201C%1\u201D isn't a key sequence.").arg(arg));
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
    int page = 0;
    if (!StepPages::take(window, fields.value(0), view.pageCount(), StepPages::fromOne, &page)) {
        return false;
    }
    const QStringList numbers = fields.value(1).split(QLatin1Char(','));
    // A missing or unreadable number counts as 0, so "10,20" gives a rectangle at 10,20 without
    // width or height.
    const auto number = [&numbers](int i) { return numbers.value(i).trimmed().toDouble(); };
    window.setTool(DocumentView::editCrop);
    // The view's signal is emitted directly, without mouse events, so its receivers get the
    // rectangle exactly as written. The step reports success whatever they do with it.
    emit view.cropRequested(page, QRectF(number(0), number(1), number(2), number(3)));
    return true;
}

// The page counts from 0 and must already be checked against pageSizes, as at() requires. Page 0
// of 612 by 792 prints "PAGESIZE<<1|612.0x792.0>>".
QByteArray objectsPageSizeLine(int page, const DocumentTab& tab)
{
    const QSizeF size = tab.doc.pageSizes.at(page);
    return QStringLiteral("PAGESIZE<<%1|%2x%3>>")
        .arg(QString::number(page + 1), QString::number(size.width(), 'f', 1),
             QString::number(size.height(), 'f', 1))
        .toUtf8();
}

} // namespace

// Runs one step if it belongs to this group. False with *handled true means the step failed; false
// with *handled false means it isn't one of these, and the caller may try it elsewhere.
bool EditingCommands::runObjectTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = window();
    DocumentView* view = w.currentView();
    DocumentTab* tab = w.currentTab();
    QString arg;
    // This answer and the picture name below are only stored for later, so both steps work without
    // an open document.
    if (stepArgument(step, QLatin1String("nextcrop:"), &arg)) {
        nextCropAnswer = arg;
        return true;
    }
    if (stepArgument(step, QLatin1String("cropshot:"), &arg)) {
        nextCropShot = arg;
        return true;
    }
    // The others act in the current page view.
    const bool known = step.startsWith(QLatin1String("objects:")) || step.startsWith(QLatin1String("objselect:")) ||
                       step.startsWith(QLatin1String("objdrag:")) || step == QLatin1String("objrelease") ||
                       step.startsWith(QLatin1String("objmenu")) || step.startsWith(QLatin1String("objkey:")) ||
                       step.startsWith(QLatin1String("cropdrag:")) || step.startsWith(QLatin1String("pageboxes:"));
    // Decided before the document check, so that a step of another group is passed on instead of
    // failing here for want of a document.
    if (!known) {
        *handled = false;
        return false;
    }
    if (!view || !tab) {
        return w.failStep(StepSentences::noDocument());
    }
    if (stepArgument(step, QLatin1String("objects:"), &arg)) {
        int page = 0;
        if (!StepPages::take(w, arg, view->pageCount(), StepPages::fromOne, &page)) {
            return false;
        }
        const QList<DocumentView::ObjectItem> items = view->objectsOn(page);
        // A page without objects prints nothing and still succeeds.
        for (int i = 0; i < items.size(); ++i) {
            MainWindow::printTestLine(objectsLine(i, items.at(i)));
        }
        return true;
    }
    if (stepArgument(step, QLatin1String("objselect:"), &arg)) {
        return objectsSelect(w, *view, arg);
    }
    if (stepArgument(step, QLatin1String("objdrag:"), &arg)) {
        return objectsDrag(w, *view, arg);
    }
    if (step == QLatin1String("objrelease")) {
        return w.sendMouse(QEvent::MouseButtonRelease, heldDragPos, Qt::NoButton, heldDragModifiers);
    }
    if (step.startsWith(QLatin1String("objmenu"))) {
        return objectsMenu(w, *view);
    }
    if (stepArgument(step, QLatin1String("objkey:"), &arg)) {
        return objectsKey(w, *view, arg);
    }
    if (stepArgument(step, QLatin1String("cropdrag:"), &arg)) {
        return objectsCropDrag(w, *view, arg);
    }
    // The one known step left, so the match needs no check and only the argument is wanted.
    stepArgument(step, QLatin1String("pageboxes:"), &arg);
    int page = 0;
    // The limit is the size of the list that objectsPageSizeLine indexes, not the view's page
    // count, which keeps that access in range.
    if (!StepPages::take(w, arg, int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
        return false;
    }
    MainWindow::printTestLine(objectsPageSizeLine(page, *tab));
    return true;
}

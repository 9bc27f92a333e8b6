// EditingCommands: the object actions, their menu, and moving, turning, flipping, aligning and deleting page
// objects.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "ObjectGeometry.h"
#include "PdfEngine.h"
#include "Theme.h"
#include "program/App.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStringList>

namespace {

// The align and distribute actions: the key is the id's last word and what
// alignObjects takes.
struct ObjectsAlignEntry
{
    const char* key;
    const char* text;
};

// Table order is menu order, and objectMenu sets a separator before "distH", so the distribute
// rows stay last. updateObjectActions takes any key beginning with "dist" for a distribute action,
// while alignObjects compares the two full keys: a third one must be added there too.
constexpr ObjectsAlignEntry objectsAlignTable[] = {
    {"left", "Align left"},
    {"hcenter", "Center horizontally"},
    {"right", "Align right"},
    {"top", "Align top"},
    {"vcenter", "Center vertically"},
    {"bottom", "Align bottom"},
    {"distH", "Distribute horizontally"},
    {"distV", "Distribute vertically"},
};

// Used both as the note when a command finds nothing selected and as the text kept on a disabled
// action, so the two read the same.
QString objectsNoSelection()
{
    return QStringLiteral("Select a picture or object first (Edit a PDF > Edit images & objects).");
}

// Shared by alignObjects and updateObjectActions for the same reason; the limit of three is tested
// in both.
QString objectsTooFewToDistribute()
{
    return QStringLiteral("Select three or more objects to distribute them.");
}

// Registering, enabling and menu building all go through here: "left" gives "obj.align.left".
QString objectsAlignId(const char* key)
{
    return QStringLiteral("obj.align.") + QLatin1String(key);
}

// Every part of every item, item after item.
QList<int> objectsAllParts(const QList<DocumentView::ObjectItem>& items)
{
    // One selected item can consist of several page objects, and the engine is given their
    // indexes. Items with parts {4, 5} and {9} give {4, 5, 9}.
    QList<int> parts;
    for (const DocumentView::ObjectItem& item : items) {
        parts.append(item.parts);
    }
    return parts;
}

// Keeps the order of the items, which alignObjects relies on: a shift names its item by position
// in this list.
QList<QRectF> objectsBounds(const QList<DocumentView::ObjectItem>& items)
{
    QList<QRectF> bounds;
    for (const DocumentView::ObjectItem& item : items) {
        bounds.append(item.bounds);
    }
    return bounds;
}

// The box around the whole selection, the reference for flips and turns. Boxes from x 0 to 10 and
// from 20 to 30 give one from 0 to 30. value(0) makes an empty list give an empty box instead of
// an assert.
QRectF objectsUnion(const QList<DocumentView::ObjectItem>& items)
{
    QRectF all = items.value(0).bounds;
    for (const DocumentView::ObjectItem& item : items) {
        all = all.united(item.bounds);
    }
    return all;
}

// The menu's entries as a line: a submenu's entries carry its title, a
// disabled action " (off)".
QStringList objectsMenuEntries(const QMenu* menu, const QString& prefix)
{
    QStringList entries;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            continue;
        }
        // A submenu isn't listed itself; its entries come in its place with the title in front,
        // such as "Align > Align left (off)".
        if (const QMenu* sub = a->menu()) {
            entries.append(objectsMenuEntries(sub, prefix + sub->title() + QLatin1String(" > ")));
            continue;
        }
        entries.append(prefix + a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return entries;
}

} // namespace

// Deleting and cropping are registered with addToolCommand because their methods return an
// outcome; the other actions here have nothing to return.
void EditingCommands::registerObjectActions()
{
    MainWindow& w = window();
    w.addObjectAction("obj.addImage", QStringLiteral("Add image…"), [this] { addImageFromFile(); });
    w.addObjectAction("obj.replace", QStringLiteral("Replace image…"), [this] { replaceSelectedImage(); });
    w.addObjectAction("obj.saveImage", QStringLiteral("Save image as…"), [this] { saveSelectedImage(); });
    w.addObjectAction("obj.rotateCw", QStringLiteral("Turn 90° clockwise"), [this] { turnObjects(90); });
    w.addObjectAction("obj.rotateCcw", QStringLiteral("Turn 90° counterclockwise"),
                      [this] { turnObjects(-90); });
    w.addObjectAction("obj.flipH", QStringLiteral("Flip horizontally"), [this] { flipObjects(true); });
    w.addObjectAction("obj.flipV", QStringLiteral("Flip vertically"), [this] { flipObjects(false); });
    w.addToolCommand(QStringLiteral("obj.delete"), QStringLiteral("Delete selected objects"),
                     [this] { return deleteSelectedObjects(); });
    for (const ObjectsAlignEntry& entry : objectsAlignTable) {
        // A QString of its own for the closure, which runs long after the loop.
        const QString key = QLatin1String(entry.key);
        // The Latin-1 bytes are a temporary, so the pointer passed as the id is valid only until
        // this call returns.
        w.addObjectAction(objectsAlignId(entry.key).toLatin1().constData(), QLatin1String(entry.text),
                          [this, key] { alignObjects(key); });
    }
    // No page and no drawn area: showCropDialog then takes the page being shown.
    w.addToolCommand(QStringLiteral("pages.crop"), QStringLiteral("Crop pages…"),
                     [this] { return showCropDialog(-1, QRectF()); });
}

// Joins a view's object signals to the commands here. The handlers given a page or a menu position
// use the guard, as the view may be gone; the others look up the current view themselves.
void EditingCommands::connectObjects(DocumentView* view)
{
    MainWindow* w = &window();
    const QPointer<DocumentView> guard(view);
    QObject::connect(view, &DocumentView::objectsTransformRequested, w,
                     [this, guard](int page, const QList<int>& indexes, const QTransform& xf) {
                         if (!guard) {
                             return;
                         }
                         // Counts the selected objects rather than the indexes: one picture made
                         // of three parts is still "Move object".
                         const QString text = transformUndoText(xf, int(guard->selectedObjects().size()));
                         // The indexes form one group under one transform, so what was dragged
                         // together keeps its arrangement.
                         transformObjects(guard, page, {indexes}, {xf}, text);
                     });
    QObject::connect(view, &DocumentView::objectsDeleteRequested, w, [this, w] { w->reportOutcome(deleteSelectedObjects()); });
    QObject::connect(view, &DocumentView::objectSelectionChanged, w, [this] { updateObjectActions(); });
    QObject::connect(view, &DocumentView::objectMenuRequested, w, [this, guard](QPoint globalPos) {
        if (!guard) {
            return;
        }
        // Needed beside the menu's own aboutToShow: a test run prints the menu without opening it,
        // and the "(off)" marks would otherwise be out of date.
        updateObjectActions();
        // Built anew for each request and handed to deleteLater at the end; as a child of the view
        // it would otherwise stay until the view goes.
        QMenu* menu = objectMenu(guard);
        if (App::testMode()) {
            const QString line = objectsMenuEntries(menu, QString()).join(QLatin1String(" | "));
            MainWindow::printTestLine(QStringLiteral("MENU<<%1>>").arg(line).toUtf8());
        } else {
            menu->exec(globalPos);
        }
        menu->deleteLater();
    });
    QObject::connect(view, &DocumentView::cropRequested, w,
                     [this](int page, const QRectF& rect) { showCropDialog(page, rect); });
}

// Sets the object actions from the current selection. Runs when the selection changes and when an
// object menu is about to open. Without a view the selection counts as empty, which turns them
// off.
void EditingCommands::updateObjectActions()
{
    MainWindow& w = window();
    DocumentView* view = w.currentView();
    const QList<DocumentView::ObjectItem> selected =
        view ? view->selectedObjects() : QList<DocumentView::ObjectItem>{};
    const qsizetype n = selected.size();
    const bool tab = w.currentTab() != nullptr;
    // The count is tested first because first() may not be called on an empty list.
    const bool onePicture = n == 1 && selected.first().kind == 1;
    // A disabled action keeps the sentence its command would give now, for a
    // script that names it.
    const auto enable = [&w, tab](const QString& id, bool on, const QString& refusal) {
        if (QAction* a = w.action(id)) {
            // An action is on only with a document and a fitting selection. The refusal text is
            // set when a document is open but the selection doesn't fit; in the other cases it is
            // cleared, so no stale sentence remains.
            a->setEnabled(tab && on);
            MainWindow::setUnavailableText(a, tab && !on ? refusal : QString());
        }
    };
    enable(QStringLiteral("obj.replace"), onePicture, QStringLiteral("Select one picture to replace."));
    enable(QStringLiteral("obj.saveImage"), onePicture, QStringLiteral("Select one picture to save."));
    for (const char* id : {"obj.rotateCw", "obj.rotateCcw", "obj.flipH", "obj.flipV", "obj.delete"}) {
        enable(QLatin1String(id), n >= 1, objectsNoSelection());
    }
    for (const ObjectsAlignEntry& entry : objectsAlignTable) {
        const bool distribute = qstrncmp(entry.key, "dist", 4) == 0;
        // With two objects selected the align actions are on, while the distribute ones are off
        // and ask for three or more. With none selected both kinds give the sentence about
        // selecting something first.
        enable(objectsAlignId(entry.key), distribute ? n >= 3 : n >= 1,
               distribute && n >= 1 ? objectsTooFewToDistribute() : objectsNoSelection());
    }
}

// Gives a new menu owned by the parent. The entries are the window's own actions, not copies, so
// enabling one shows in every menu and button that holds it, and deleting the menu leaves them
// alive.
QMenu* EditingCommands::objectMenu(QWidget* parent)
{
    MainWindow& w = window();
    auto* menu = new QMenu(parent);
    const auto add = [&w](QMenu* to, const QString& id) {
        if (QAction* a = w.action(id)) {
            to->addAction(a);
        }
    };
    add(menu, QStringLiteral("obj.replace"));
    add(menu, QStringLiteral("obj.saveImage"));
    menu->addSeparator();
    for (const char* id : {"obj.rotateCw", "obj.rotateCcw", "obj.flipH", "obj.flipV"}) {
        add(menu, QLatin1String(id));
    }
    menu->addSeparator();
    QMenu* align = menu->addMenu(Theme::icon(QStringLiteral("alignLeft")), QStringLiteral("Align"));
    for (const ObjectsAlignEntry& entry : objectsAlignTable) {
        // Sets the two distribute entries apart from the align ones above them.
        if (qstrcmp(entry.key, "distH") == 0) {
            align->addSeparator();
        }
        add(align, objectsAlignId(entry.key));
    }
    menu->addSeparator();
    add(menu, QStringLiteral("obj.delete"));
    // The Arrange button keeps its menu for as long as it lives, so the states are refreshed at
    // each opening, not once when the menu is built.
    QObject::connect(menu, &QMenu::aboutToShow, &w, [this] { updateObjectActions(); });
    return menu;
}

// The common end of dragging, aligning, flipping and turning. The two lists run in parallel:
// groups[i] is changed by transforms[i]. Everything goes into a single formBuild call under one
// undo text. False means no tab, no view, no groups or an edit that wasn't made.
bool EditingCommands::transformObjects(DocumentView* view, int page, const QList<QList<int>>& groups,
                                       const QList<QTransform>& transforms, const QString& undoText)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || !view || groups.isEmpty()) {
        return false;
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    // The closure holds copies of both lists, so it doesn't depend on the caller's variables.
    return w.formBuild(tab, GateCategory::editObjects, undoText, [e, docId, page, groups, transforms] {
        return e->transformObjects(docId, page, groups, transforms);
    });
}

QString EditingCommands::transformUndoText(const QTransform& transform, int count)
{
    // Qt orders these types from none through translate and scale to rotate and beyond, and
    // reports the most complex part. A pure shift is "Move"; a scale that also shifts, as when a
    // corner is dragged, is still "Resize"; a 90° rotation falls through to "Turn".
    const QTransform::TransformationType type = transform.type();
    const QString verb = type <= QTransform::TxTranslate ? QStringLiteral("Move ")
                         : type == QTransform::TxScale   ? QStringLiteral("Resize ")
                                                         : QStringLiteral("Turn ");
    return verb + (count == 1 ? QStringLiteral("object") : QStringLiteral("objects"));
}

// The entry check of the align, flip, turn and delete commands. An empty selection gets a note, a
// missing view doesn't; either way the caller receives null and just returns.
DocumentView* EditingCommands::objectSelectionView()
{
    MainWindow& w = window();
    DocumentView* view = w.currentView();
    if (!view) {
        return nullptr;
    }
    if (view->selectedObjects().isEmpty()) {
        w.showNote(objectsNoSelection(), 4000);
        return nullptr;
    }
    return view;
}

// Works in two steps: ObjectGeometry computes from the bounds how far items must move, then the
// shifts become groups and transforms for one edit.
void EditingCommands::alignObjects(const QString& key)
{
    DocumentView* view = objectSelectionView();
    if (!view) {
        return;
    }
    MainWindow& w = window();
    const QList<DocumentView::ObjectItem> items = view->selectedObjects();
    const int page = view->objectSelectionPage;
    const bool distribute = key == QLatin1String("distH") || key == QLatin1String("distV");
    // With two objects there is nothing between the outer ones to space out, hence the minimum of
    // three.
    if (distribute && items.size() < 3) {
        w.showNote(objectsTooFewToDistribute(), 4000);
        return;
    }
    QList<ObjectGeometry::Shift> shifts;
    if (distribute) {
        shifts = ObjectGeometry::distributeShifts(objectsBounds(items), key == QLatin1String("distH"));
    } else {
        const DocumentTab* tab = w.currentTab();
        // Aligning also takes the page size; without a tab or with an unknown page it is an empty
        // size.
        const QSizeF pageSize = tab ? tab->doc.pageSizes.value(page, QSizeF()) : QSizeF();
        shifts = ObjectGeometry::alignShifts(objectsBounds(items), key, pageSize);
    }
    // No shifts means that nothing has to move. The note is given here because transformObjects
    // would return false for empty groups without a word.
    if (shifts.isEmpty()) {
        w.showNote(QStringLiteral("Already aligned."), 3000);
        return;
    }
    QList<QList<int>> groups;
    QList<QTransform> transforms;
    // An item's parts share its shift and so stay together. A shift with item 2 and by (-12, 0)
    // adds the parts of the third item and a translation 12 to the left.
    for (const ObjectGeometry::Shift& shift : shifts) {
        groups.append(items.at(shift.item).parts);
        transforms.append(QTransform::fromTranslate(shift.by.x(), shift.by.y()));
    }
    transformObjects(view, page, groups, transforms,
                     distribute ? QStringLiteral("Distribute objects") : QStringLiteral("Align objects"));
}

// The parts of all items form one group, mirrored with a transform made from their common box. The
// selection flips as a whole: with two objects side by side, a horizontal flip also swaps their
// places.
void EditingCommands::flipObjects(bool horizontal)
{
    DocumentView* view = objectSelectionView();
    if (!view) {
        return;
    }
    const QList<DocumentView::ObjectItem> items = view->selectedObjects();
    transformObjects(view, view->objectSelectionPage, {objectsAllParts(items)},
                     {ObjectGeometry::flipTransform(objectsUnion(items), horizontal)},
                     horizontal ? QStringLiteral("Flip horizontally") : QStringLiteral("Flip vertically"));
}

// Positive degrees turn clockwise, as the actions pass 90 for clockwise and -90 for
// counterclockwise. As with a flip, the selection turns as one block about its common box, not
// object by object.
void EditingCommands::turnObjects(double degrees)
{
    DocumentView* view = objectSelectionView();
    if (!view) {
        return;
    }
    const QList<DocumentView::ObjectItem> items = view->selectedObjects();
    transformObjects(view, view->objectSelectionPage, {objectsAllParts(items)},
                     {ObjectGeometry::turnTransform(objectsUnion(items), degrees)},
                     items.size() == 1 ? QStringLiteral("Turn object") : QStringLiteral("Turn objects"));
}

CommandOutcome EditingCommands::deleteSelectedObjects()
{
    DocumentView* view = objectSelectionView();
    if (!view) {
        return {};
    }
    MainWindow& w = window();
    const QList<DocumentView::ObjectItem> items = view->selectedObjects();
    // Parts and page are read before the selection is cleared below; afterwards the view has
    // nothing left to give.
    const QList<int> parts = objectsAllParts(items);
    const int page = view->objectSelectionPage;
    // Gone from the view whatever the edit does: the indexes may be stale
    // after it, and a refused edit leaves nothing to act on.
    view->setObjectSelection(-1, {});
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return {};
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    // The undo text counts items, not parts, so one picture of several parts is "Delete object".
    return CommandOutcome::doneUnless(
        w.formBuild(tab, GateCategory::editObjects,
                    items.size() == 1 ? QStringLiteral("Delete object") : QStringLiteral("Delete objects"),
                    [e, docId, page, parts] { return e->deleteObjects(docId, page, parts); }));
}

// EditingCommands: the editing area's scripted steps.
#include "EditingCommands.h"

#include "BookmarkPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "LinkDialog.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepPages.h"
#include "StepSentences.h"
#include "save/SafeWrite.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>

#include <algorithm>

namespace {

// The largest "@file" argument a step reads.
constexpr qint64 stepsMaxArgumentBytes = 16 << 20;

// Fixed notation keeps the number of decimals constant, with a point whatever the locale: 0.5 with
// two decimals prints as "0.50".
QString editingNumber(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The cast drops the fraction toward zero instead of rounding: 99.9 gives "99" and -0.5 gives "0".
QString editingCut(double value)
{
    return QString::number(qint64(value));
}

// Every placeholder is filled in one pass, so that a font name or a text
// holding "%1" comes out as it is.
QByteArray editingRunLine(const TextRun& run)
{
    // The matrix is rounded while the rectangle is cut, so the same position can read differently
    // in the two: 71.96 shows as 72.0 among the offsets but as 71 in the rectangle.
    const QTransform& m = run.matrix;
    return QStringLiteral("RUN<<%1|%2|emb=%3 sub=%4|size=%5|m=%6,%7,%8,%9,%10,%11|rect=%12,%13,%14,%15|"
                          "mode=%16|%17|%18>>")
        .arg(QString::number(run.objectIndex), run.fontName, QString::number(run.embedded ? 1 : 0),
             QString::number(run.subsetFont ? 1 : 0), editingNumber(run.fontSize, 2),
             editingNumber(m.m11(), 2), editingNumber(m.m12(), 2), editingNumber(m.m21(), 2),
             editingNumber(m.m22(), 2), editingNumber(m.dx(), 1), editingNumber(m.dy(), 1),
             editingCut(run.bounds.x()), editingCut(run.bounds.y()), editingCut(run.bounds.width()),
             editingCut(run.bounds.height()), QString::number(run.renderMode), run.fillColor.name(), run.text)
        .toUtf8();
}

QByteArray editingBlockLine(const TextBlock& block)
{
    QStringList objects;
    for (int index : block.objects) {
        objects.append(QString::number(index));
    }
    // Line breaks become pilcrow signs so that a block stays on one output line. The change is
    // made on a copy, and the block keeps its own text.
    QString text = block.text;
    text.replace(QLatin1Char('\n'), QChar(0x00B6));
    return QStringLiteral("BLOCK<<%1|%2|%3pt|lines=%4|align=%5|rtl=%6|mode=%7|rect=%8,%9,%10,%11|%12>>")
        .arg(objects.join(QLatin1Char(',')), block.fontName, editingNumber(block.fontSize, 1),
             QString::number(block.lines), QString::number(block.alignment),
             QString::number(block.rtl ? 1 : 0), QString::number(block.renderMode),
             editingCut(block.bounds.x()), editingCut(block.bounds.y()), editingCut(block.bounds.width()),
             editingCut(block.bounds.height()), text)
        .toUtf8();
}

} // namespace

// Leaves *argument alone when the word doesn't match, so a caller can try one word after another
// with the same variable. The words passed in end in a colon, which keeps "links:" from taking
// "linkshot:". For "links:3" the argument is "3", and a bare "links:" still matches, with an empty
// one.
bool EditingCommands::stepArgument(const QString& step, QLatin1String word, QString* argument)
{
    if (!step.startsWith(word)) {
        return false;
    }
    *argument = step.mid(word.size());
    return true;
}

// This holds only while the object is the base part of a MainWindow. A static_cast checks nothing
// at run time, so an EditingCommands created on its own would make every use of the result
// undefined.
MainWindow& EditingCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

// A plain argument is handed on exactly as written, while text from a file loses the white space
// at both ends. A literal text that begins with "@" can therefore only be given through a file.
bool EditingCommands::argumentText(const QString& arg, QString* text)
{
    if (!arg.startsWith(QLatin1Char('@'))) {
        *text = arg;
        return true;
    }
    // A step's argument file: a regular file of a size a step can take.
    // One that can't be read is no empty text: that would match every
    // paragraph, or replace one with nothing.
    const QString path = arg.mid(1);
    QByteArray bytes;
    const SafeWrite::Outcome read = SafeWrite::readFile(path, stepsMaxArgumentBytes, &bytes);
    if (!read.ok()) {
        return window().failStep(SafeWrite::readFailedText(read, path, stepsMaxArgumentBytes));
    }
    *text = QString::fromUtf8(bytes).trimmed();
    return true;
}

// Anything but a click on Yes counts as no, including closing the box. Plain text keeps a name
// that contains markup from being formatted, and with No as the default a stray Return confirms
// nothing.
bool EditingCommands::askYes(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

namespace {

// Pages are counted from 0 in the code and from 1 in messages and steps. The link index is shown
// unchanged, as steps give it.
QString editingNoLink(int page, int index)
{
    return QStringLiteral("Page %1 has no link %2.").arg(page + 1).arg(index);
}

QString editingNoBookmarkSelected()
{
    return QStringLiteral("No bookmark is selected.");
}

QString editingNoBookmarkTitled(const QString& title)
{
    return QStringLiteral("No bookmark is titled %1.").arg(title);
}

// Runs a request whose every answer is an edit (or a note saying why there
// is none): whether the tab's undo stack took a command meanwhile. Heard,
// not counted: at the stack's limit a push leaves its index where it was.
template <typename Request>
bool editingMadeEdit(const DocumentTab& tab, Request request)
{
    bool pushed = false;
    // The connection has no receiver object, so the lambda runs directly inside the signal. The
    // request must therefore do its work before it returns, as a push made later goes unheard.
    const QMetaObject::Connection heard =
        QObject::connect(tab.undoStack, &QUndoStack::indexChanged, [&pushed] { pushed = true; });
    request();
    // The lambda refers to a local variable, so a connection left in place would write to a dead
    // one at the next change of the stack.
    QObject::disconnect(heard);
    return pushed;
}

// "linkdrag:" PAGE|INDEX|HANDLE|dx,dy: a press on the handle, five moves to
// the end point, a release there.
bool editingLinkDrag(MainWindow& window, const QString& arg)
{
    DocumentView* view = window.currentView();
    if (!view) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    if (!StepPages::take(window, fields.value(0), view->pageCount(), StepPages::fromOne, &page)) {
        return false;
    }
    const int index = fields.value(1).toInt();
    const int handle = fields.value(2).toInt();
    const QList<int> offset = MainWindow::parseIntList(fields.value(3));
    // The tool is set and the link selected before the handle's position is asked for, as a user
    // would have the link selected before dragging it.
    window.setTool(DocumentView::linkEdit);
    view->selectLink(page, index);
    const QPoint from = view->linkHandlePos(page, index, handle);
    // A negative x stands for no such handle position, so no mouse event is sent for a link that
    // isn't there.
    if (from.x() < 0) {
        return window.failStep(editingNoLink(page, index));
    }
    const QPoint to = from + QPoint(offset.value(0), offset.value(1));
    constexpr int moves = 5;
    window.sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int k = 1; k <= moves; ++k) {
        // Each move is measured from the start, so rounding errors don't add up. For dx = 7 the
        // distances before rounding are 1.4, 2.8, 4.2, 5.6 and 7, and the last one is the full
        // offset. The product is formed before the division, since k / moves alone would be 0 in
        // integers until the end.
        const QPointF travel = QPointF(to - from) * k / moves;
        window.sendMouse(QEvent::MouseMove, from + DocumentView::roundedPos(travel), Qt::LeftButton);
    }
    return window.sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// "textshow:" PAGE|TEXT: the editor opened on the block, its text unchanged.
bool editingTextShow(MainWindow& window, const QString& arg)
{
    DocumentView* view = window.currentView();
    if (!view) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    if (!StepPages::take(window, fields.value(0), view->pageCount(), StepPages::fromOne, &page)) {
        return false;
    }
    // TEXT is taken literally here, without the "@file" form, and ends at the next "|". An empty
    // one matches the first block of the page, since every string contains the empty string.
    const QString text = fields.value(1);
    window.setTool(DocumentView::editText);
    for (const TextBlock& block : view->blocksOn(page)) {
        if (block.text.contains(text)) {
            // Passing the block's own text as the new text is what leaves the opened editor
            // unchanged. Nothing is committed.
            view->editTextBlockForTest(block.page, text, block.text);
            return true;
        }
    }
    return window.failStep(QStringLiteral("No paragraph on page %1 contains %2.").arg(QString::number(page + 1), text));
}

// "typetext:" PAGE|CONTAINS|NEWTEXT: typed over the block and committed as
// the user would, with Ctrl+Return in the editor.
bool editingTypeText(MainWindow& window, const QString& arg)
{
    DocumentView* view = window.currentView();
    if (!view) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    if (!StepPages::take(window, fields.value(0), view->pageCount(), StepPages::fromOne, &page)) {
        return false;
    }
    const QString contains = fields.value(1);
    QString found;
    QString typed;
    // The second argument isn't read once the first has failed, so one step reports at most one
    // unreadable file. Both are resolved before the tool is switched, and a failure here leaves
    // the view untouched.
    if (!window.argumentText(contains, &found) || !window.argumentText(fields.value(2), &typed)) {
        return false;
    }
    window.setTool(DocumentView::editText);
    view->editTextBlockForTest(page, found, typed);
    // The editor is found by object name under the viewport. Together with editingText() this
    // tells whether a block was really opened, as the call above returns no result that is used.
    auto* editor = view->viewport()->findChild<QTextEdit*>(QStringLiteral("TextEditor"));
    if (!view->editingText() || !editor) {
        return window.failStep(QStringLiteral("No paragraph contains %1").arg(contains));
    }
    // Text that reads so already closes the editor with no edit to make;
    // an edit refused or failed has said why in its note.
    const bool changes = editor->toPlainText() != view->editedBlock.text;
    DocumentTab* tab = window.currentTab();
    // sendEvent() delivers the key before it returns, which lets editingMadeEdit() hear the
    // resulting push. It also allows the event to live on the stack, which a posted event could
    // not.
    const auto commit = [editor] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QCoreApplication::sendEvent(editor, &key);
    };
    // The key is sent even when nothing changed, because it also closes the editor, which would
    // otherwise stay open for the next step. Success is returned directly, since no push is to be
    // expected.
    if (!changes || !tab) {
        commit();
        return true;
    }
    return editingMadeEdit(*tab, commit);
}


// "x,y,w,h" in view points; missing or unreadable numbers count as 0.
QRectF editingRect(const QString& text)
{
    const QStringList n = text.split(QLatin1Char(','));
    return {n.value(0).toDouble(), n.value(1).toDouble(), n.value(2).toDouble(), n.value(3).toDouble()};
}

// Place, action and target come from the page's listing, and border, colour and highlight from the
// link read in full. Page numbers are raised by one, so a target page of -1 prints as 0.
QByteArray editingLinkLine(const LinkInfo& listed, const LinkInfo& full)
{
    const QRectF& r = listed.rect;
    return QStringLiteral("LINK<<%1|%2|%3|%4|%5|%6|%7,%8,%9,%10|vis=%11|%12|%13>>")
        .arg(QString::number(listed.page + 1), QString::number(listed.annotIndex), QString::number(listed.action),
             QString::number(listed.targetPage + 1), listed.uri, listed.file, editingCut(r.x()), editingCut(r.y()),
             editingCut(r.width()), editingCut(r.height()), QString::number(full.border ? 1 : 0), full.color.name(),
             QString(full.highlight))
        .toLocal8Bit();
}

// "links:" PAGE: each listed link, read again in full for its look.
bool editingLinks(MainWindow& window, const QString& arg)
{
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return window.failStep(StepSentences::noDocument());
    }
    int page = 0;
    // The page count comes from the document's page sizes, as this step needs a tab but no view.
    if (!StepPages::take(window, arg, int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
        return false;
    }
    const int docId = tab->doc.docId;
    for (const LinkInfo& link : tab->engine->links(docId, page)) {
        MainWindow::printTestLine(editingLinkLine(link, tab->engine->linkDef(docId, link.page, link.annotIndex)));
    }
    return true;
}

// "linkclick:" PAGE|INDEX: follows the link, then says which page shows.
bool editingLinkClick(MainWindow& window, const QString& arg)
{
    DocumentTab* tab = window.currentTab();
    if (!tab || !window.currentView()) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    if (!StepPages::take(window, fields.value(0), int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
        return false;
    }
    const int index = fields.value(1).toInt();
    for (const LinkInfo& link : tab->engine->links(tab->doc.docId, page)) {
        // The index is compared with the annotation's own number, not with the position in the
        // list, as the two may differ. It is the second field of the lines that "links:" prints.
        if (link.annotIndex == index) {
            window.followLink(link);
            // Following a link may change what is shown, so the view is asked for again instead of
            // being kept from before. Without a view the step prints page 0.
            DocumentView* view = window.currentView();
            MainWindow::printTestLine(QByteArray("PAGE<<") + QByteArray::number(view ? view->currentPage + 1 : 0) +
                                      ">>");
            return true;
        }
    }
    return window.failStep(editingNoLink(page, index));
}

bool editingHasLink(const DocumentTab& tab, int page, int index)
{
    // Asking the engine first lets the tool steps fail with a clear sentence, instead of
    // requesting an edit on a link the page doesn't have.
    const QList<LinkInfo> links = tab.engine->links(tab.doc.docId, page);
    return std::any_of(links.cbegin(), links.cend(),
                       [index](const LinkInfo& link) { return link.annotIndex == index; });
}

// "linkrect:", "linkedit:", "linkmove:" and "linkdelete:": what the link
// tool does in the view, by the view's own signals.
bool editingLinkTool(MainWindow& window, const QString& word, const QString& arg)
{
    DocumentTab* tab = window.currentTab();
    DocumentView* view = window.currentView();
    if (!tab || !view) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    if (!StepPages::take(window, fields.value(0), view->pageCount(), StepPages::fromOne, &page)) {
        return false;
    }
    // Every word but "linkrect:" names a link of the page by its index.
    const int index = fields.value(1).toInt();
    // For "linkrect:" the second field is a rectangle such as "72,100,50,20". It doesn't read as
    // one integer, so the index is 0 there and goes unused.
    if (word != QLatin1String("linkrect:") && !editingHasLink(*tab, page, index)) {
        return window.failStep(editingNoLink(page, index));
    }
    // Each request ends in an edit, or in a note on why there is none (a
    // refusal, an answer the link dialog refuses, a failed edit), which
    // then fails the step.
    if (word == QLatin1String("linkdelete:")) {
        // Deleting needs neither the link tool nor a selection, so it is done before both are set
        // below.
        return editingMadeEdit(*tab, [view, page, index] { emit view->linkDeleteRequested(page, index); });
    }
    window.setTool(DocumentView::linkEdit);
    if (word == QLatin1String("linkrect:")) {
        const QRectF rect = editingRect(fields.value(1));
        return editingMadeEdit(*tab,
                               [view, page, rect] { emit view->rectMarked(DocumentView::linkEdit, page, rect); });
    }
    // The remaining two words work on an existing link, which is selected first, as it would be by
    // hand.
    view->selectLink(page, index);
    if (word == QLatin1String("linkedit:")) {
        return editingMadeEdit(*tab, [&window, view, page, index] { window.editLink(view, page, index); });
    }
    // The rectangle is the third field here, because the second holds the index:
    // "2|0|72,100,50,20" moves link 0 of page 2.
    const QRectF rect = editingRect(fields.value(2));
    return editingMadeEdit(*tab, [view, page, index, rect] { emit view->linkMoveRequested(page, index, rect); });
}

// "edittext:" PAGE|START|NEWTEXT: the first block holding START, retyped.
bool editingEditText(MainWindow& window, const QString& arg)
{
    // The edit goes straight to the window's method without opening an editor, unlike "typetext:",
    // which goes through the view and a key press. A tab is therefore enough.
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    int page = 0;
    if (!StepPages::take(window, fields.value(0), int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
        return false;
    }
    QString start;
    QString text;
    if (!window.argumentText(fields.value(1), &start) || !window.argumentText(fields.value(2), &text)) {
        return false;
    }
    for (const TextBlock& block : tab->engine->textBlocks(tab->doc.docId, page)) {
        // START may stand anywhere in the block, not only at its beginning. Only the first match
        // is tried, so a refused edit doesn't fall through to a later paragraph.
        if (block.text.contains(start)) {
            // Text that reads so already needs no edit; a refused or failed
            // edit has said why in its note.
            return block.text == text || window.editTextBlock(tab, block, text);
        }
    }
    return window.failStep(QStringLiteral("No paragraph starts with %1").arg(start));
}

// "alltools:" ID clicks the catalogue's entry; "alltoolslist" lists them.
bool editingAllTools(MainWindow& window, const QString& id, bool list)
{
    if (!list && id.isEmpty()) {
        return window.failStep(QStringLiteral("The step takes the id of a tool."));
    }
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("AllToolsPanel"));
    if (!tree) {
        return window.failStep(QStringLiteral("The All tools panel isn't there."));
    }
    // The iterator visits nested items as well, so tools are found below their categories.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const QString itemId = item->data(0, Qt::UserRole).toString();
        const bool enabled = item->flags().testFlag(Qt::ItemIsEnabled);
        // A category's title has no id: it opens no tool.
        if (itemId.isEmpty()) {
            continue;
        }
        if (list) {
            MainWindow::printTestLine(QStringLiteral("TOOL<<%1|%2|%3>>")
                                          .arg(itemId, item->text(0), enabled ? QLatin1String("on")
                                                                              : QLatin1String("off"))
                                          .toLocal8Bit());
        } else if (!list && itemId == id) {
            // A signal emitted by hand skips the test that keeps real clicks on disabled items
            // from being reported, so the flag has to be looked at here.
            if (!enabled) {
                return window.failStep(QStringLiteral("All tools: %1 is not available").arg(id));
            }
            emit tree->itemClicked(item, 0);
            return true;
        }
    }
    // Reaching the end is the normal finish for a listing, but for an id it means that no entry
    // matched.
    return list || window.failStep(QStringLiteral("All tools has no tool %1.").arg(id));
}

// Each bookmark is printed before its children and indented by two spaces per level, so one at
// level 2 starts after four spaces. A page of -1 prints as 0.
void editingPrintOutline(const QList<OutlineItem>& items, int level)
{
    for (const OutlineItem& item : items) {
        MainWindow::printTestLine(QStringLiteral("BM<<%1%2|%3|%4>>")
                                      .arg(QString(level * 2, QLatin1Char(' ')), item.title,
                                           QString::number(item.page + 1),
                                           item.open ? QLatin1String("open") : QLatin1String("closed"))
                                      .toLocal8Bit());
        editingPrintOutline(item.children, level + 1);
    }
}

// The one bookmark of the tree with that title; none, with the sentence in
// *refusal, when no bookmark or several have it: a step never picks one of
// several alike.
QTreeWidgetItem* editingBookmarkNamed(QTreeWidget* tree, const QString& title, QString* refusal)
{
    QTreeWidgetItem* found = nullptr;
    int count = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == title) {
            // The first match is kept while the walk goes on to the end, because the full count is
            // needed both to detect duplicates and for the sentence about them. Titles are
            // compared exactly, including case.
            found = found ? found : *it;
            ++count;
        }
    }
    if (count == 1) {
        return found;
    }
    *refusal = count == 0 ? editingNoBookmarkTitled(title)
                          : QStringLiteral("%1 bookmarks are called %2.").arg(count).arg(title);
    return nullptr;
}

// The walk starts at the item itself, so an item counts as being within itself. That is how moving
// a bookmark next to itself is refused as well.
bool editingIsWithin(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor)
{
    for (const QTreeWidgetItem* at = item; at; at = at->parent()) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

// "bmmove:" MODE|TARGET: the current bookmark becomes the target's last child
// ("child") or its next sibling. A target at or below the moved bookmark
// has no place to take it and is refused.
bool editingBookmarkMove(MainWindow& window, const QString& arg)
{
    BookmarkPanel* panel = window.bookmarkPanel;
    auto* tree = panel ? panel->findChild<QTreeWidget*>(QStringLiteral("BookmarkTree")) : nullptr;
    QTreeWidgetItem* moved = tree ? tree->currentItem() : nullptr;
    if (!moved) {
        return window.failStep(editingNoBookmarkSelected());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    QString refusal;
    QTreeWidgetItem* target = editingBookmarkNamed(tree, fields.value(1), &refusal);
    if (!target) {
        return window.failStep(refusal);
    }
    // This has to be tested before anything is detached: taking out the moved bookmark would take
    // a target below it out of the tree too, leaving no place to insert at.
    if (editingIsWithin(target, moved)) {
        return window.failStep(QStringLiteral("A bookmark can't move next to or into itself or a bookmark below it."));
    }
    // An item must be out of its old parent before it can be put into a new one. Taking it keeps
    // its children attached but leaves it without an owner until it is inserted again below.
    if (QTreeWidgetItem* parent = moved->parent()) {
        parent->takeChild(parent->indexOfChild(moved));
    } else {
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(moved));
    }
    if (fields.value(0) == QLatin1String("child")) {
        target->addChild(moved);
        target->setExpanded(true);
    } else if (QTreeWidgetItem* parent = target->parent()) {
        // The target's index is read after the move's first half, as taking the bookmark out may
        // have shifted it. With A, B, C and A moved behind C, C is now at 1 and A goes in at 2,
        // the end. The old index would have given 3, which is past the end and would insert
        // nothing.
        parent->insertChild(parent->indexOfChild(target) + 1, moved);
    } else {
        tree->insertTopLevelItem(tree->indexOfTopLevelItem(target) + 1, moved);
    }
    // Taking the bookmark out made the tree choose another current item, so the moved one is made
    // current again for steps that act on the current bookmark.
    tree->setCurrentItem(moved);
    // A refused or failed edit has said why in its note.
    DocumentTab* tab = window.currentTab();
    // The tree already shows the new order, and the outline sent along is read back from the
    // panel, so the edit carries the whole result rather than a description of the move.
    return tab && editingMadeEdit(*tab, [panel] {
               emit panel->outlineEdited(panel->outline(), QStringLiteral("Move bookmark"));
           });
}

// "bmselect:" TITLE and "bmrename:" TITLE in the panel's tree.
bool editingBookmarkTree(MainWindow& window, const QString& word, const QString& title)
{
    if (word == QLatin1String("bmselect:")) {
        window.showPanel(1);
    }
    auto* tree = window.bookmarkPanel ? window.bookmarkPanel->findChild<QTreeWidget*>(QStringLiteral("BookmarkTree"))
                                      : nullptr;
    if (!tree) {
        return window.failStep(QStringLiteral("The Bookmarks panel isn't there."));
    }
    if (word == QLatin1String("bmselect:")) {
        QString refusal;
        QTreeWidgetItem* item = editingBookmarkNamed(tree, title, &refusal);
        if (item) {
            tree->setCurrentItem(item);
        }
        return item != nullptr || window.failStep(refusal);
    }
    // Here the title is the new text, not a name to look for: the bookmark renamed is the current
    // one, usually set by an earlier "bmselect:".
    QTreeWidgetItem* current = tree->currentItem();
    if (!current) {
        return window.failStep(editingNoBookmarkSelected());
    }
    DocumentTab* tab = window.currentTab();
    // A title that is already right makes no edit, which editingMadeEdit() would report as a
    // failure, so it is accepted beforehand.
    if (current->text(0) == title || !tab) {
        return true;
    }
    // The panel takes the changed text as the user's rename; a refused or
    // failed edit has said why in its note.
    return editingMadeEdit(*tab, [current, &title] { current->setText(0, title); });
}

// "linkshot:" PATH|KIND|VALUE|visible: a picture of a new link's dialog.
bool editingLinkShot(MainWindow& window, const QString& arg)
{
    DocumentTab* tab = window.currentTab();
    DocumentView* view = window.currentView();
    if (!tab || !view) {
        return window.failStep(StepSentences::noDocument());
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    LinkInfo link;
    link.action = 1;
    auto* dialog =
        new LinkDialog(link, int(tab->doc.pageSizes.size()), view->currentPage, view->viewTop(), true, &window);
    // The fields are filled in before the picture is taken, so that it shows the answer. Any
    // fourth field other than "visible", or none, counts as not visible.
    dialog->applyTestAnswer(fields.value(1), fields.value(2), fields.value(3) == QLatin1String("visible"));
    window.grabAndClose(dialog, fields.value(0));
    return true;
}
} // namespace

// Tries the words in turn and hands the rest of the step to the matching helper. The result means
// something only with *handled: false with *handled set is a step that failed, while false with it
// cleared is a step that doesn't belong here. It is set at the start and cleared only at the very
// end, so each early return counts as handled.
bool EditingCommands::runEditTestStep(const QString& step, bool* handled)
{
    *handled = true;
    QString arg;
    if (stepArgument(step, QLatin1String("nextlink:"), &arg)) {
        // Only stores the answer for later use. It needs no document, and a second "nextlink:"
        // replaces the first.
        nextLinkAnswer = arg;
        return true;
    }
    if (stepArgument(step, QLatin1String("linkrect:"), &arg)) {
        return editingLinkTool(window(), QStringLiteral("linkrect:"), arg);
    }
    if (stepArgument(step, QLatin1String("links:"), &arg)) {
        return editingLinks(window(), arg);
    }
    if (stepArgument(step, QLatin1String("linkclick:"), &arg)) {
        return editingLinkClick(window(), arg);
    }
    if (stepArgument(step, QLatin1String("linkedit:"), &arg)) {
        return editingLinkTool(window(), QStringLiteral("linkedit:"), arg);
    }
    if (stepArgument(step, QLatin1String("linkmove:"), &arg)) {
        return editingLinkTool(window(), QStringLiteral("linkmove:"), arg);
    }
    if (stepArgument(step, QLatin1String("linkdrag:"), &arg)) {
        return editingLinkDrag(window(), arg);
    }
    // Kept in a variable because both words share the checks below. When it is true the second
    // test is skipped, so the argument already taken stays as it is.
    const bool runs = stepArgument(step, QLatin1String("textruns:"), &arg);
    if (runs || stepArgument(step, QLatin1String("textblocks:"), &arg)) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return window().failStep(StepSentences::noDocument());
        }
        int page = 0;
        if (!StepPages::take(window(), arg, int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
            return false;
        }
        if (runs) {
            for (const TextRun& run : tab->engine->textRuns(tab->doc.docId, page)) {
                MainWindow::printTestLine(editingRunLine(run));
            }
        } else {
            for (const TextBlock& block : tab->engine->textBlocks(tab->doc.docId, page)) {
                MainWindow::printTestLine(editingBlockLine(block));
            }
        }
        return true;
    }
    if (stepArgument(step, QLatin1String("textshow:"), &arg)) {
        return editingTextShow(window(), arg);
    }
    if (stepArgument(step, QLatin1String("typetext:"), &arg)) {
        return editingTypeText(window(), arg);
    }
    if (stepArgument(step, QLatin1String("edittext:"), &arg)) {
        return editingEditText(window(), arg);
    }
    if (stepArgument(step, QLatin1String("alltools:"), &arg)) {
        return editingAllTools(window(), arg, false);
    }
    if (step == QLatin1String("alltoolslist")) {
        return editingAllTools(window(), QString(), true);
    }
    // "pagemark:", "markdialog:", "batesfiles:", "pagemarkremove:", "pagemarks".
    bool markStep = false;
    // The page mark steps report through a flag of their own, so that *handled keeps its value for
    // the words still to be tried.
    const bool markOk = runPageMarkTestStep(step, &markStep);
    if (markStep) {
        return markOk;
    }
    if (stepArgument(step, QLatin1String("linkdelete:"), &arg)) {
        return editingLinkTool(window(), QStringLiteral("linkdelete:"), arg);
    }
    if (step == QLatin1String("outline")) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return window().failStep(StepSentences::noDocument());
        }
        // The outline is read from the engine, not from the Bookmarks panel, so it shows what the
        // document holds even when the panel isn't there.
        editingPrintOutline(tab->engine->info(tab->doc.docId).outline, 0);
        return true;
    }
    // The matched word is passed on with its colon, since the shared helper compares it to tell
    // selecting from renaming.
    for (const char* word : {"bmselect:", "bmrename:"}) {
        if (stepArgument(step, QLatin1String(word), &arg)) {
            return editingBookmarkTree(window(), QLatin1String(word), arg);
        }
    }
    if (stepArgument(step, QLatin1String("bmmove:"), &arg)) {
        return editingBookmarkMove(window(), arg);
    }
    if (stepArgument(step, QLatin1String("linkshot:"), &arg)) {
        return editingLinkShot(window(), arg);
    }
    if (step == QLatin1String("bmdelete")) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return window().failStep(StepSentences::noDocument());
        }
        // A refused or failed edit has said why in its note.
        bool deleted = false;
        const bool made =
            editingMadeEdit(*tab, [this, &deleted] { deleted = window().bookmarkPanel->deleteSelected(); });
        // Without an edit there are two cases. If nothing was deleted, no bookmark was selected
        // and the step says so; if the panel reports a deletion but no command was pushed, the
        // step fails without a second sentence.
        return made || (!deleted && window().failStep(editingNoBookmarkSelected()));
    }
    *handled = false;
    return false;
}

// MainWindow: the editing area's scripted steps.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QStringList>
#include <QTextEdit>

namespace {

// Fixed notation with a set number of decimals, never an exponent, keeps the printed lines
// comparable.
QString editingNumber(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Cuts towards zero instead of rounding: 12.9 prints as 12 and -0.5 as 0.
QString editingCut(double value)
{
    return QString::number(qint64(value));
}

// Every placeholder is filled in one pass, so that a font name or a text
// holding "%1" comes out as it is.
QByteArray editingRunLine(const TextRun& run)
{
    // The four scale and shear values are printed with two decimals, the offsets with one.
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

// Prints a block as one line, with its object indexes joined by commas, such as "4,5,6".
QByteArray editingBlockLine(const TextBlock& block)
{
    QStringList objects;
    for (int index : block.objects) {
        objects.append(QString::number(index));
    }
    QString text = block.text;
    // A line break would split the output line, so "a" and "b" on two lines print as "a¶b".
    text.replace(QLatin1Char('\n'), QChar(0x00B6));
    return QStringLiteral("BLOCK<<%1|%2|%3pt|lines=%4|align=%5|rtl=%6|mode=%7|rect=%8,%9,%10,%11|%12>>")
        .arg(objects.join(QLatin1Char(',')), block.fontName, editingNumber(block.fontSize, 1),
             QString::number(block.lines), QString::number(block.alignment),
             QString::number(block.rtl ? 1 : 0), QString::number(block.renderMode),
             editingCut(block.bounds.x()), editingCut(block.bounds.y()), editingCut(block.bounds.width()),
             editingCut(block.bounds.height()), text)
        .toUtf8();
}

// The step's argument when step begins with word.
bool editingArgument(const QString& step, QLatin1String word, QString* argument)
{
    // The match is case-sensitive and the word includes its colon: "textruns:3" yields "3".
    // Without a match the argument is left untouched, so the caller can try the next word with the
    // same variable.
    if (!step.startsWith(word)) {
        return false;
    }
    *argument = step.mid(word.size());
    return true;
}

} // namespace

// The cast is unchecked: it holds only while every EditingCommands object is the base part of a
// MainWindow.
MainWindow& EditingCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

// Text after "@" names a file whose UTF-8 content is used, trimmed; a file that can't be opened
// gives empty text. Other text comes back as it is, untrimmed. editingTypeText splits its fields
// before calling this, so text from a file may hold "|" or line breaks.
QString EditingCommands::argumentText(const QString& arg)
{
    if (!arg.startsWith(QLatin1Char('@'))) {
        return arg;
    }
    QFile file(arg.mid(1));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

namespace {

// "linkdrag:" PAGE|INDEX|HANDLE|dx,dy: a press on the handle, five moves to
// the end point, a release there.
bool editingLinkDrag(MainWindow& window, const QString& arg)
{
    DocumentView* view = window.currentView();
    if (!view) {
        return false;
    }
    // value() gives an empty string for a missing field, which converts to 0; a missing page
    // number thus becomes page -1.
    const QStringList fields = arg.split(QLatin1Char('|'));
    const int page = fields.value(0).toInt() - 1;
    const int index = fields.value(1).toInt();
    const int handle = fields.value(2).toInt();
    const QList<int> offset = MainWindow::parseIntList(fields.value(3));
    window.setTool(DocumentView::linkEdit);
    view->selectLink(page, index);
    const QPoint from = view->linkHandlePos(page, index, handle);
    // A negative x is taken as no such handle, and the step fails before any mouse event is sent.
    if (from.x() < 0) {
        return false;
    }
    const QPoint to = from + QPoint(offset.value(0), offset.value(1));
    constexpr int moves = 5;
    window.sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int k = 1; k <= moves; ++k) {
        // Each move is measured from the start, so rounding doesn't add up. An offset of 50,0
        // gives travels of 10, 20, 30, 40 and 50, and the last one already reaches the release
        // point.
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
        return false;
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    const int page = fields.value(0).toInt() - 1;
    const QString text = fields.value(1);
    window.setTool(DocumentView::editText);
    // The first block that contains the text wins. An empty text is contained in every block, so
    // it opens the first one on the page.
    for (const TextBlock& block : view->blocksOn(page)) {
        if (block.text.contains(text)) {
            // Handing in the block's own text opens the editor without changing anything.
            view->editTextBlockForTest(block.page, text, block.text);
            return true;
        }
    }
    return false;
}

// "typetext:" PAGE|CONTAINS|NEWTEXT: typed over the block and committed as
// the user would, with Ctrl+Return in the editor.
bool editingTypeText(MainWindow& window, const QString& arg)
{
    DocumentView* view = window.currentView();
    if (!view) {
        return false;
    }
    const QStringList fields = arg.split(QLatin1Char('|'));
    const int page = fields.value(0).toInt() - 1;
    const QString contains = fields.value(1);
    window.setTool(DocumentView::editText);
    // Both the text to look for and the new text may be given as "@" and a file name.
    view->editTextBlockForTest(page, EditingCommands::argumentText(contains),
                               EditingCommands::argumentText(fields.value(2)));
    // The editor is found by its object name among the viewport's children; findChild returns null
    // when there is none.
    auto* editor = view->viewport()->findChild<QTextEdit*>(QStringLiteral("TextEditor"));
    if (view->editingText() && editor) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        // sendEvent delivers the key at once, so the editor has handled it before the step
        // returns.
        QCoreApplication::sendEvent(editor, &key);
    } else {
        // A miss is reported as a note, with the field as the script wrote it, and the step still
        // returns true.
        window.showNote(QStringLiteral("No paragraph contains %1").arg(contains), 2500);
    }
    return true;
}

} // namespace

// The return value says whether the step succeeded, handled whether it was one of these steps at
// all. A known step that fails, for example because no tab is open, returns false with handled
// still true.
bool EditingCommands::runEditTestStep(const QString& step, bool* handled)
{
    *handled = true;
    QString arg;
    if (editingArgument(step, QLatin1String("linkdrag:"), &arg)) {
        return editingLinkDrag(window(), arg);
    }
    const bool runs = editingArgument(step, QLatin1String("textruns:"), &arg);
    // When the first word matched, the second is not tried, so arg keeps the page number from
    // "textruns:".
    if (runs || editingArgument(step, QLatin1String("textblocks:"), &arg)) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return false;
        }
        // Scripts count pages from 1, the engine from 0: "textblocks:3" asks for page 2.
        const int page = arg.toInt() - 1;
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
    if (editingArgument(step, QLatin1String("textshow:"), &arg)) {
        return editingTextShow(window(), arg);
    }
    if (editingArgument(step, QLatin1String("typetext:"), &arg)) {
        return editingTypeText(window(), arg);
    }
    // "pagemark:", "markdialog:", "batesfiles:", "pagemarkremove:", "pagemarks".
    bool markStep = false;
    // markOk only means something when markStep was set; otherwise the step is unknown here and
    // goes back to the caller unhandled.
    const bool markOk = runPageMarkTestStep(step, &markStep);
    if (markStep) {
        return markOk;
    }
    *handled = false;
    return false;
}

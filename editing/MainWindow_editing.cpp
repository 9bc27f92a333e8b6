// MainWindow: the editing area's scripted steps.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"

#include <QStringList>

namespace {

QString editingNumber(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString editingCut(double value)
{
    return QString::number(qint64(value));
}

// Every placeholder is filled in one pass, so that a font name or a text
// holding "%1" comes out as it is.
QByteArray editingRunLine(const TextRun& run)
{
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

// The step's argument when step begins with word.
bool editingArgument(const QString& step, QLatin1String word, QString* argument)
{
    if (!step.startsWith(word)) {
        return false;
    }
    *argument = step.mid(word.size());
    return true;
}

} // namespace

MainWindow& EditingCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

bool EditingCommands::runEditTestStep(const QString& step, bool* handled)
{
    *handled = true;
    QString arg;
    const bool runs = editingArgument(step, QLatin1String("textruns:"), &arg);
    if (runs || editingArgument(step, QLatin1String("textblocks:"), &arg)) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return false;
        }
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
    *handled = false;
    return false;
}

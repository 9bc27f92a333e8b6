// CoreTestSteps: files and tabs.
#include "CoreTestSteps.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "StepSentences.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

// A save reports its outcome in its own note; the run goes on either way, so
// that a script can look at a failed save.
bool CoreTestSteps::coreSaveAs(const QString& path)
{
    MainWindow& w = window();
    w.nextPath = path;
    w.saveTab(w.currentTab(), true);
    return true;
}

bool CoreTestSteps::coreSave(const QString&)
{
    MainWindow& w = window();
    w.saveTab(w.currentTab(), false);
    return true;
}

bool CoreTestSteps::coreReopen(const QString&)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    const QString path = tab->path;
    const QString title = tab->title();
    const QPointer<DocumentTab> closing = tab;
    w.closeTab(w.m_tabs->currentIndex());
    // Test runs never close a tab with unsaved changes: opening the file
    // again would only switch back to that tab.
    if (closing) {
        return w.failStep(QStringLiteral("%1 has unsaved changes: it stays open and isn't opened again.").arg(title));
    }
    // Why it did not open is on standard error already.
    return w.openFile(path) ||
           w.failStep(QStringLiteral("Couldn't open %1 again.").arg(QDir::toNativeSeparators(path)));
}

bool CoreTestSteps::coreAttach(const QString& fields)
{
    MainWindow& w = window();
    const QStringList parts = fields.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        return w.failStep(StepSentences::fields(2, QStringLiteral("open or save|index"), parts.size()));
    }
    bool ok = false;
    const int index = parts.at(1).trimmed().toInt(&ok);
    w.waitForAttachments();
    // Without a document there is nothing to open or save.
    if (w.currentTab() && !(ok && index >= 0 && index < w.m_attachments.size())) {
        return w.failStep(QStringLiteral("There's no attached file %1 (the document has %2).")
                              .arg(parts.at(1).trimmed())
                              .arg(w.m_attachments.size()));
    }
    if (parts.at(0) == QLatin1String("open")) {
        w.openAttachment(index);
    } else {
        w.saveAttachment(index);
    }
    return true;
}

bool CoreTestSteps::corePrint(const QString& fields)
{
    return window().printStep(fields);
}

bool CoreTestSteps::corePrintShot(const QString& fields)
{
    return window().printShotStep(fields);
}

bool CoreTestSteps::coreCloseTab(const QString&)
{
    MainWindow& w = window();
    if (w.currentTab()) {
        w.closeTab(w.m_tabs->currentIndex());
    }
    return true;
}

bool CoreTestSteps::coreModified(const QString&)
{
    const DocumentTab* tab = window().currentTab();
    MainWindow::printTestLine(QByteArray("MODIFIED<<") + (tab && tab->isModified() ? "1" : "0") + ">>");
    return true;
}

bool CoreTestSteps::corePageBox(const QString& text)
{
    QLineEdit* field = window().pageField;
    field->setText(text);
    emit field->returnPressed();
    return true;
}

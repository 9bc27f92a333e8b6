// MainWindow: stand-ins for commands of areas that are not built yet; each says so and changes nothing.

#include "MainWindow.h"

#include "DocumentTab.h"

#include <QAction>
#include <QFileInfo>

void MainWindow::createPdf(QStringList files, QString extra)
{
    Q_UNUSED(extra);
    QStringList names;
    for (const QString& file : std::as_const(files)) {
        names.append(QFileInfo(file).fileName());
    }
    showNote(QStringLiteral("Creating a PDF from %1 is not available yet.")
                 .arg(names.isEmpty() ? QStringLiteral("other files") : names.join(QStringLiteral(", "))),
             5000);
}

DocInfo MainWindow::openWithDigitalId(const QString& path)
{
    DocInfo info;
    info.path = path;
    info.error = QStringLiteral("Opening documents secured with certificates is not available yet.");
    return info;
}

void MainWindow::showNotAvailable(const QString& id)
{
    QAction* a = action(id);
    if (!a) {
        return;
    }
    if (a->isCheckable()) {
        a->setChecked(false);
    }
    QString text = a->text();
    text.remove(QChar(0x2026)).replace(QLatin1String("&&"), QLatin1String("&"));
    showNote(QStringLiteral("%1 is not available yet.").arg(text.trimmed()), 2500);
}

// Permissions: until documents are asked for theirs, everything is allowed.
bool MainWindow::securityAllows(const QString& category)
{
    Q_UNUSED(category);
    return true;
}

// Find bar, window modes, preferences and updates.

void MainWindow::showFindBar(const QString& query)
{
    Q_UNUSED(query);
    showNotAvailable(QStringLiteral("edit.find"));
}

// Without a find bar there is never one to be seen.
bool MainWindow::findBarShown() const
{
    return false;
}

// Turning a mode off that was never on changes nothing and says nothing.
void MainWindow::setReadMode(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("view.readMode"));
    }
}

void MainWindow::setFullScreen(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("view.fullScreen"));
    }
}

void MainWindow::goToPagePrompt()
{
    showNotAvailable(QStringLiteral("nav.goto"));
}

void MainWindow::showPreferences(const QString& category)
{
    Q_UNUSED(category);
    showNotAvailable(QStringLiteral("edit.preferences"));
}

void MainWindow::checkForUpdates(bool quiet, int attempt)
{
    Q_UNUSED(attempt);
    if (!quiet) {
        showNotAvailable(QStringLiteral("help.update"));
    }
}

// Pages and printing.

void MainWindow::printDocument()
{
    showNotAvailable(QStringLiteral("file.print"));
}

void MainWindow::setOrganizeMode(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("pages.organize"));
    }
}

// Text recognition and the Comments panel.

bool MainWindow::ocrBusy(DocumentTab* tab, bool tell)
{
    if (!tab || !recognizingTabs.contains(tab)) {
        return false;
    }
    if (tell) {
        showNote(QStringLiteral("Recognizing text: wait until it is done, or stop it (bottom right)."), 4000);
    }
    return true;
}

// Without a Comments panel there is nothing to reload.
void MainWindow::refreshComments(bool force)
{
    Q_UNUSED(force);
}

// The feature areas' bars. Hiding a bar that does not exist changes nothing.

void MainWindow::showCommentBar(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("comment.toolbar"));
    }
}

void MainWindow::showFillSignBar(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("fillsign.toolbar"));
    }
}

void MainWindow::showPrepareBar(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("prepare.toolbar"));
    }
}

void MainWindow::showEditBar(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("edit.toolbar"));
    }
}

// The feature areas' registrations: nothing registered yet.

void MainWindow::registerFormActions() {}
void MainWindow::registerPrepareActions() {}
void MainWindow::registerSignActions() {}
void MainWindow::registerProtectActions() {}
void MainWindow::registerMeasureActions() {}
void MainWindow::registerEditActions() {}
void MainWindow::registerObjectActions() {}
void MainWindow::registerExportActions() {}
void MainWindow::registerOcrActions() {}
void MainWindow::registerCreateActions() {}

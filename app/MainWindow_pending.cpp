// MainWindow: stand-ins for commands of areas that are not built yet; each says so and changes nothing.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "StaticTables.h"

#include <QAction>
#include <QFileInfo>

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

// The feature areas' bars. Hiding a bar that does not exist changes nothing.

void MainWindow::showEditBar(bool on)
{
    if (on) {
        showNotAvailable(QStringLiteral("edit.toolbar"));
    }
}

// The commands of the All tools entries whose areas are not built yet.

void MainWindow::showToolNotAvailable(const char* toolId)
{
    for (const AllToolsCategory& category : allToolsCatalogue) {
        for (const AllToolsEntry& entry : category.entries) {
            if (qstrcmp(entry.id, toolId) == 0) {
                showNote(QStringLiteral("%1 is not available yet.").arg(QString::fromUtf8(entry.label)), 2500);
                return;
            }
        }
    }
}

// The feature areas' registrations: nothing registered yet.

void MainWindow::registerEditActions() {}

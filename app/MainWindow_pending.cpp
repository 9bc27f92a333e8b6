// MainWindow: stand-ins for commands of areas that are not built yet; each says so and changes nothing.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "StaticTables.h"

#include <QAction>
#include <QFileInfo>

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

void MainWindow::showPageMarkDialog(PageMarks::Kind kind, bool update)
{
    Q_UNUSED(update);
    showToolNotAvailable(kind == PageMarks::Watermark ? "watermark"
                         : kind == PageMarks::Bates   ? "bates"
                                                      : "headerfooter");
}

void MainWindow::removePageMarks(DocumentTab* tab, PageMarks::Kind kind)
{
    Q_UNUSED(tab);
    showPageMarkDialog(kind, false);
}

void MainWindow::batesNumberFiles()
{
    showToolNotAvailable("bates");
}


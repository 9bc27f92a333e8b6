// MainWindow: stand-ins for commands of areas that are not built yet; each says so and changes nothing.

#include "MainWindow.h"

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

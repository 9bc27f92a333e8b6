// MainWindow: opening documents and the list of recent files.

#include "MainWindow.h"

#include "App.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "PdfEngine.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>

#include <cstdio>

bool MainWindow::openFile(QString path)
{
    // One tab per file: a file already open only brings its tab forward.
    const QFileInfo wanted(path);
    for (int i = 1; i < m_tabs->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(m_tabs->widget(i));
        if (tab && QFileInfo(tab->doc.path) == wanted) {
            m_tabs->setCurrentIndex(i);
            return true;
        }
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    DocInfo info = m_engine->open(path, {});
    QApplication::restoreOverrideCursor();
    if (info.error == QLatin1String("password") && App::testMode()) {
        info = m_engine->open(path, qEnvironmentVariable("QUORVALE_TEST_PASSWORD").toUtf8());
    }

    if (info.docId == 0) {
        if (App::testMode()) {
            std::fprintf(stderr, "couldn't open %s: %s\n", path.toLocal8Bit().constData(),
                         info.error.toLocal8Bit().constData());
            std::fflush(stderr);
            return false;
        }
        const QString reason = info.error == QLatin1String("password")
                                   ? QStringLiteral("The password was not correct.")
                                   : info.error;
        QMessageBox::warning(this, QStringLiteral("Quorvale"),
                             QStringLiteral("Couldn't open %1.\n\n%2").arg(wanted.fileName(), reason));
        return false;
    }

    DocumentTab* tab = addDocumentTab(info, false);
    m_tabs->setCurrentWidget(tab);
    tab->view->setFocus();
    return true;
}

void MainWindow::openDialog()
{
    QSettings settings;
    const QString lastDir = settings.value(QStringLiteral("lastDir")).toString();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open"), lastDir, QStringLiteral("PDF files (*.pdf);;All files (*)"));
    if (files.isEmpty()) {
        return;
    }
    settings.setValue(QStringLiteral("lastDir"), QFileInfo(files.first()).absolutePath());
    for (const QString& file : files) {
        openFile(file);
    }
}

void MainWindow::rebuildRecentList()
{
    recentList->clear();
    const QStringList recent = QSettings().value(QStringLiteral("recent")).toStringList();
    for (const QString& path : recent) {
        auto* item = new QListWidgetItem(QStringLiteral("%1    %2").arg(QFileInfo(path).fileName(), path));
        item->setData(Qt::UserRole, path);
        recentList->addItem(item);
    }
}

// ProtectCommands: comparing two documents into a report tab.
#include "ProtectCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "program/App.h"

#include <QApplication>
#include <QTabWidget>

namespace {

void comparePrintResult(const Compare::Result& result)
{
    MainWindow::printTestLine(
        QStringLiteral("COMPARE<<pairs=%1|changes=%2|replaced=%3|inserted=%4|deleted=%5|graphics=%6|"
                       "pagesInserted=%7|pagesDeleted=%8>>")
            .arg(result.pages.size())
            .arg(result.changes.size())
            .arg(result.replaced)
            .arg(result.insertedWords)
            .arg(result.deletedWords)
            .arg(result.imageChanges)
            .arg(result.pagesInserted)
            .arg(result.pagesDeleted)
            .toUtf8());
    for (const Compare::Change& change : result.changes) {
        // One arg call: the words may hold "%1" themselves.
        MainWindow::printTestLine(
            QStringLiteral("CHANGE<<%1|%2|%3|%4|%5>>")
                .arg(Compare::kindName(change.kind), QString::number(change.oldPage + 1),
                     QString::number(change.newPage + 1), change.oldText.left(60), change.newText.left(60))
                .toUtf8());
    }
}

} // namespace

void ProtectCommands::runComparison(int oldDocId, const QString& oldPath, int newDocId, const QString& newPath,
                                    bool graphics)
{
    MainWindow& w = window();
    PdfEngine& e = engine();
    QList<int> temporary;
    const auto resolve = [&e, &temporary](int docId, const QString& path) {
        if (docId != 0 || path.isEmpty()) {
            return docId;
        }
        const QByteArray password =
            App::testMode() ? qEnvironmentVariable("QUORVALE_TEST_PASSWORD").toUtf8() : QByteArray();
        const int opened = e.open(path, password).docId;
        if (opened != 0) {
            temporary.append(opened);
        }
        return opened;
    };
    const auto closeTemporary = [&e, &temporary] {
        for (int docId : std::as_const(temporary)) {
            e.close(docId);
        }
        temporary.clear();
    };
    const int oldId = resolve(oldDocId, oldPath);
    const int newId = resolve(newDocId, newPath);
    if (oldId == 0 || newId == 0) {
        w.showNote(QStringLiteral("Both documents are needed to compare."), 5000);
        closeTemporary();
        return;
    }

    Compare::Result result;
    QList<CompareJobs::Placement> placements;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int reportId = e.compareDocuments(oldId, newId, graphics, &result, &placements, &error);
    QApplication::restoreOverrideCursor();
    closeTemporary();
    if (reportId == 0) {
        w.showNote(error.isEmpty() ? QStringLiteral("The documents couldn't be compared.") : error, 6000);
        return;
    }

    DocumentTab* tab = w.addDocumentTab(e.info(reportId), false);
    tab->displayName = QStringLiteral("Compare report");
    w.updateTabTitle(tab);
    w.m_tabs->setCurrentWidget(tab);

    if (App::testMode()) {
        comparePrintResult(result);
    }
    w.showNote(result.changes.isEmpty() ? QStringLiteral("No differences were found.")
                                        : QStringLiteral("%1 changes found.").arg(result.changes.size()),
               5000);
}

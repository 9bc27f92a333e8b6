// MainWindow: the save question, Save and Save As of a tab, and the question before a changed tab closes.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "WindowWait.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QUndoStack>

#include <utility>

namespace {

// The folder of the file saved last: where the file questions start.
const QString saveLastDirKey = QStringLiteral("lastDir");

} // namespace

QString MainWindow::chooseSaveFile(const QString& title, const QString& suggested)
{
    if (App::testMode()) {
        return std::exchange(nextPath, {});
    }
    // The suffix goes only onto a new name: a folder, device or pipe the
    // user picked is refused as named, never written beside.
    return SafeWrite::withExtension(
        QFileDialog::getSaveFileName(this, title, suggested, QStringLiteral("PDF files (*.pdf)")),
        QStringLiteral("pdf"));
}

bool MainWindow::saveTab(DocumentTab* tab, bool saveAs)
{
    // A field editor that refuses its entry keeps it, and the save ends with
    // a word: the editor may have left the screen by now.
    if (!tab || ocrBusy(tab, true) ||
        !commitFieldEditsOrSay(tab, QStringLiteral("Nothing was saved"), QStringLiteral("Save"))) {
        return false;
    }
    if (tab->isProtected) {
        showNote(QStringLiteral("This file is in Protected View. Choose Enable editing before saving."),
                 4000);
        return false;
    }

    QString target = tab->path;
    if (saveAs || tab->path.isEmpty()) {
        const QString suggested = tab->path.isEmpty() ? QDir(QSettings().value(saveLastDirKey).toString())
                                                            .filePath(tab->title() + QStringLiteral(".pdf"))
                                                      : tab->path;
        target = chooseSaveFile(saveAs ? QStringLiteral("Save As") : QStringLiteral("Save"), suggested);
        if (target.isEmpty()) {
            return false;
        }
    }
    if (!mayWriteTabFile(tab, target, saveAs)) {
        return false;
    }
    // Only a save onto the document's own file may append to it.
    const bool inPlace = !saveAs && QFileInfo(target) == QFileInfo(tab->path);

    // A large document takes seconds to write: the window answers meanwhile.
    PdfEngine::EditResult result;
    PdfEngine* engine = m_engine;
    const int docId = tab->doc.docId;
    const QPointer<DocumentTab> guard(tab);
    // The folder is remembered there too: the settings file is written and
    // flushed to disk, which takes a while when the disk is busy.
    const QString folder = QFileInfo(target).absolutePath();
    WindowWait::run([&result, engine, docId, &target, inPlace, &folder] {
        result = engine->save(docId, target, inPlace);
        if (result.ok) {
            Prefs::setValue(saveLastDirKey, folder);
        }
    });
    if (!guard) {
        return false;
    }

    if (!result.ok) {
        const QString text =
            QStringLiteral("Couldn't save %1.\n\n%2").arg(SafeWrite::shownName(target), result.message);
        if (App::testMode()) {
            showNote(text, 2500);
        } else {
            showWarning(QStringLiteral("Save"), text);
        }
        return false;
    }

    tab->setPath(target);
    tab->undoStack->setClean();
    tab->setDocInfo(result.info);
    if (currentTab() == tab) {
        // The panels fill again from the saved file.
        m_panelDocument = panelsForgotten;
        syncToCurrentTab();
    }
    if (!signatureReports.value(tab).isEmpty() || signatureCheckRuns(tab)) {
        validateSignatures(tab, false);
    }
    addRecent(target);
    updateTabTitle(tab);
    showNote(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(target)), 2500);
    return true;
}

bool MainWindow::mayWriteTabFile(DocumentTab* tab, const QString& target, bool saveAs)
{
    const QString title = saveAs ? QStringLiteral("Save As") : QStringLiteral("Save");
    const QString name = SafeWrite::shownName(target);
    // Two tabs on one file would each overwrite what the other saved.
    if (tabOfFile(target, tab)) {
        const QString text =
            QStringLiteral("%1 is open in another tab. Close it first or choose another name.").arg(name);
        if (App::testMode()) {
            showNote(text, 2500);
        } else {
            showWarning(title, text);
        }
        return false;
    }
    // What another program (or another window) wrote there since is not
    // replaced unasked; a file that is gone loses nothing.
    if (QFileInfo(target) != QFileInfo(tab->path) || !tab->changedOnDisk() || !QFileInfo::exists(target)) {
        return true;
    }
    // The version open here is offered only while it can still be written
    // whole: a file rewritten in place took the pages not read yet with it.
    const PdfEngine::EditResult source = m_engine->checkSource(tab->doc.docId);
    if (!source.ok) {
        const QString text = QStringLiteral("Couldn't save %1.\n\n%2").arg(name, source.message);
        if (App::testMode()) {
            showNote(text, 2500);
        } else {
            showWarning(title, text);
        }
        return false;
    }
    if (App::testMode()) {
        showNote(QStringLiteral("%1 has changed on disk since Quorvale opened or saved it: not replaced. "
                                "Save As keeps both.")
                     .arg(name),
                 2500);
        return false;
    }
    QMessageBox question(QMessageBox::Warning, title,
                         QStringLiteral("%1 has changed on disk since Quorvale opened or saved it.\n\n"
                                        "Replace it with the version open here? What was written there since is "
                                        "lost.")
                             .arg(name),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    question.setTextFormat(Qt::PlainText);
    return question.exec() == QMessageBox::Yes;
}

bool MainWindow::maybeSaveTab(DocumentTab* tab)
{
    if (!tab || !tab->isModified()) {
        return true;
    }
    if (App::testMode()) {
        // A test run neither writes nor loses a changed document by closing it.
        showNote(QStringLiteral("Unsaved changes in %1: asked Save / Don't Save / Cancel").arg(tab->title()),
                 2500);
        return false;
    }
    m_tabs->setCurrentWidget(tab);
    QMessageBox question(
        QMessageBox::Question, QStringLiteral("Quorvale"),
        QStringLiteral("Do you want to save the changes to %1 before closing?").arg(tab->title()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Save);
    // The title is a file name: shown as it is, never as markup.
    question.setTextFormat(Qt::PlainText);
    const int answer = question.exec();
    if (answer == QMessageBox::Save) {
        // A cancelled or failed save keeps the tab open.
        return saveTab(tab, false);
    }
    return answer == QMessageBox::Discard;
}

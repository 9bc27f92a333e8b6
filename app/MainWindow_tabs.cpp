// MainWindow: document tabs, their titles and undo actions, closing, notes, and the jobs run for a tab.

#include "MainWindow.h"

#include "BackgroundJob.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "JobProgress.h"
#include "LoupeWindow.h"
#include "PdfEngine.h"
#include "ReadAloud.h"
#include "program/App.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>

#include <cstdio>

namespace {

// How long a scripted run waits for a job of runTabJob.
constexpr int tabJobStepMs = 120000;

// Starts work for tab beside window and keeps the job in the slot that
// slotOf answers (null once that place is gone) until it ends.
void startKeptJob(MainWindow* window, const std::function<BackgroundJob**()>& slotOf, DocumentTab* tab,
                  BackgroundJob::Work work, std::function<void(const BackgroundJob&)> done, const QString& text,
                  const QString& rowName)
{
    auto* job = new BackgroundJob(std::move(work), window);
    *slotOf() = job;
    JobProgress* row = text.isEmpty() ? nullptr : JobProgress::showFor(job, window->statusBar(), text, rowName);
    // What the job does for a closed document is of no use any more: it
    // stops, and what it gave goes unseen.
    if (tab) {
        QObject::connect(tab, &QObject::destroyed, job, &BackgroundJob::stop);
    }
    const QPointer<BackgroundJob> live(job);
    const QPointer<DocumentTab> from(tab);
    const bool forDocument = tab != nullptr;
    QObject::connect(job, &BackgroundJob::finished, window, [window, slotOf, live, row, from, forDocument, done] {
        if (row) {
            window->statusBar()->removeWidget(row);
            row->deleteLater();
        }
        if (!live) {
            return;
        }
        live->deleteLater();
        BackgroundJob** slot = slotOf();
        if (!slot || *slot != live) {
            return;
        }
        *slot = nullptr;
        if (from || !forDocument) {
            done(*live);
        }
    });
    job->start();
}

} // namespace

DocumentTab* MainWindow::addDocumentTab(const DocInfo& info, bool protectedView)
{
    auto* tab = new DocumentTab(m_engine, info, protectedView);
    connect(tab, &DocumentTab::protectionChanged, this, [this, tab] {
        if (currentTab() == tab) {
            updateActions();
        }
    });
    connect(tab, &DocumentTab::viewAdded, this, &MainWindow::connectView);
    connect(tab, &DocumentTab::viewAdded, this, [this, tab] { showNewTabFormBar(tab); });
    connect(tab, &DocumentTab::activeViewChanged, this, [this, tab] {
        if (currentTab() == tab) {
            syncToCurrentTab();
        }
    });
    connect(tab, &DocumentTab::titleChanged, this, [this, tab] { updateTabTitle(tab); });
    // Every change, its undo and its redo move the stack. A change can add or
    // remove attached files (removing hidden information, an import): the
    // list is read again, so the panel never offers what the document no
    // longer holds.
    connect(tab->undoStack, &QUndoStack::indexChanged, this, [this, tab] {
        tab->forgetAttachments();
        if (currentTab() == tab) {
            updateUndoActions();
            refreshAttachments();
        }
    });
    connectView(tab->activeView);
    connectOrganizer(tab);
    showNewTabFormBar(tab);

    m_tabs->addTab(tab, QString());
    updateTabTitle(tab);
    // Once the tab is in place; a tab closed before then is not validated.
    QTimer::singleShot(0, this, [this, guarded = QPointer<DocumentTab>(tab)] {
        if (guarded) {
            validateSignatures(guarded, false);
        }
    });
    return tab;
}

void MainWindow::updateTabTitle(DocumentTab* tab)
{
    const int index = m_tabs->indexOf(tab);
    if (index < 0) {
        return;
    }
    const QString star = tab->isModified() ? QStringLiteral(" *") : QString();
    // A tab text takes "&" as the mark of a shortcut key: "Q&A.pdf" would show
    // as "QA.pdf" and Alt+A would switch to it.
    QString text = tab->title() + star;
    m_tabs->setTabText(index, text.replace(QLatin1Char('&'), QLatin1String("&&")));
    m_tabs->setTabToolTip(index, tab->path.isEmpty() ? QStringLiteral("Not saved yet") : tab->path);
    if (m_tabs->currentIndex() == index) {
        setWindowTitle(QStringLiteral("%1%2 - Quorvale").arg(tab->title(), star));
    }
}

void MainWindow::updateUndoActions()
{
    QAction* undo = action(QStringLiteral("edit.undo"));
    QAction* redo = action(QStringLiteral("edit.redo"));
    if (!undo || !redo) {
        return;
    }
    DocumentTab* tab = currentTab();
    if (!tab) {
        undo->setEnabled(false);
        undo->setText(QStringLiteral("Undo"));
        redo->setEnabled(false);
        redo->setText(QStringLiteral("Redo"));
        return;
    }
    const QUndoStack* stack = tab->undoStack;
    undo->setEnabled(stack->canUndo());
    undo->setText(stack->canUndo() ? QStringLiteral("Undo %1").arg(stack->undoText())
                                   : QStringLiteral("Undo"));
    redo->setEnabled(stack->canRedo());
    redo->setText(stack->canRedo() ? QStringLiteral("Redo %1").arg(stack->redoText())
                                   : QStringLiteral("Redo"));
    updateTabTitle(tab);
}

void MainWindow::closeTab(int index)
{
    auto* tab = qobject_cast<DocumentTab*>(m_tabs->widget(index));
    if (!tab) {
        return;
    }
    if (ocrJobs.contains(tab)) {
        // The tab stays; the job ends after its current page, and the user
        // may close the tab then.
        bool stop = App::testMode();
        if (!stop) {
            // The title is a file name: shown as it is, never as markup.
            QMessageBox question(QMessageBox::Question, QStringLiteral("Quorvale"),
                                 QStringLiteral("Text is still being recognized in %1. Stop it and close?")
                                     .arg(tab->title()),
                                 QMessageBox::Yes | QMessageBox::No, this);
            question.setTextFormat(Qt::PlainText);
            stop = question.exec() == QMessageBox::Yes;
        }
        if (stop) {
            stopOcr(tab);
        }
        return;
    }
    if (!maybeSaveTab(tab)) {
        return;
    }
    const int docId = tab->doc.docId;
    if (docId == m_panelDocument) {
        // The Home tab may come next: it must not count as shown already.
        m_panelDocument = panelsForgotten;
    }
    const QList<DocumentView*> views = tab->views();
    if (m_loupe && m_loupeView && views.contains(m_loupeView.data())) {
        m_loupe->close();
    }
    if (views.contains(currentView())) {
        m_readAloud->stop();
    }
    rememberLastPage(tab);
    forgetSignatureCheck(tab);
    signatureReports.remove(tab);
    forgetTabInPanels(tab);
    m_tabs->removeTab(m_tabs->indexOf(tab));
    // The views cancel their queued requests as they go; the close job then
    // runs after anything the engine is still doing for the document.
    delete tab;
    stopExportOf(docId);
    m_engine->close(docId);
    syncToCurrentTab();
}

void MainWindow::viewShowedNote(const QString& text)
{
    if (App::testMode()) {
        std::printf("NOTE<<%s>>\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    // A step that fails without a reason of its own fails with what it said last.
    if (m_stepDepth > 0) {
        m_stepNote = text;
    }
}

void MainWindow::showNote(const QString& text, int msecs)
{
    viewShowedNote(text);
    // The organiser covers the page view, and a note there would not be seen.
    DocumentTab* tab = currentTab();
    if (DocumentView* view = currentView(); view && !tab->isOrganizing()) {
        view->showNote(text, msecs);
    } else {
        statusBar()->showMessage(text, msecs);
    }
}

void MainWindow::runTabJob(BackgroundJob** slot, DocumentTab* tab, const QString& text, const QString& rowName,
                           BackgroundJob::Work work, std::function<void(const BackgroundJob&)> done)
{
    startTabJob(slot, tab, std::move(work), std::move(done), text, rowName);
    if (App::testMode()) {
        // Scripted runs go on with the outcome, as the step before did.
        const BackgroundJob* job = *slot;
        BackgroundJob::waitWhile([slot, job] { return *slot == job; }, tabJobStepMs);
    }
}

void MainWindow::startTabJob(BackgroundJob** slot, DocumentTab* tab, BackgroundJob::Work work,
                             std::function<void(const BackgroundJob&)> done, const QString& text,
                             const QString& rowName)
{
    startKeptJob(this, [slot] { return slot; }, tab, std::move(work), std::move(done), text, rowName);
}

void MainWindow::startTabJob(BackgroundJob* DocumentTab::*slot, DocumentTab* tab, BackgroundJob::Work work,
                             std::function<void(const BackgroundJob&)> done)
{
    // The slot goes with its tab, and the job's end doesn't look for it then.
    const QPointer<DocumentTab> holder(tab);
    startKeptJob(this, [holder, slot]() -> BackgroundJob** { return holder ? &(holder->*slot) : nullptr; }, tab,
                 std::move(work), std::move(done), {}, {});
}


// MainWindow: read mode, full screen and the "Go to page" prompt.

#include "MainWindow.h"

#include "DocumentView.h"
#include "program/App.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

// Switches the window between its normal look, read mode and full screen, and asks for a page to
// jump to. The two modes are separate flags that may both be set; each setter stores its flag
// first, then applyWindowModes derives the visible bars and the action states from both. Full
// screen also borrows the current view's fit and zoom and gives them back on leaving.
void MainWindow::setReadMode(bool on)
{
    if (m_readMode == on && !m_fullScreen) {
        return;
    }
    m_readMode = on;
    applyWindowModes();
}

void MainWindow::setFullScreen(bool on)
{
    if (m_fullScreen == on) {
        return;
    }
    m_fullScreen = on;
    if (on) {
        // Read before showFullScreen changes the window state, so that leaving can choose between
        // maximized and normal.
        m_wasMaximized = isMaximized();
        showFullScreen();
    } else if (m_wasMaximized) {
        showMaximized();
    } else {
        showNormal();
    }
    if (QAction* fullScreen = action(QStringLiteral("view.fullScreen"))) {
        fullScreen->setChecked(on);
    }
    applyWindowModes();
    if (on) {
        // The view in front on entry is the one restored later, even if another tab is current by
        // then.
        m_fullScreenView = currentView();
        if (m_fullScreenView) {
            m_fullScreenFit = m_fullScreenView->fit;
            m_fullScreenZoom = m_fullScreenView->zoom;
            m_fullScreenView->setFit(DocumentView::fitPage);
        }
    } else if (m_fullScreenView) {
        // A fit follows the window back to its size by itself.
        if (m_fullScreenFit == DocumentView::none) {
            m_fullScreenView->setZoom(m_fullScreenZoom);
        } else {
            m_fullScreenView->setFit(m_fullScreenFit);
        }
        m_fullScreenView = nullptr;
    }
}

void MainWindow::applyWindowModes()
{
    // Leaving full screen with read mode still on keeps this true: the bars stay hidden and only
    // the status bar returns.
    const bool hidden = m_readMode || m_fullScreen;
    m_globalBar->setVisible(!hidden);
    m_tabs->tabBar()->setVisible(!hidden);
    const QAction* toolsPanel = action(QStringLiteral("view.toolsPanel"));
    // The action's check mark holds the user's choice while a mode hides the panel; without the
    // action the panel stays hidden.
    m_allTools->setVisible(!hidden && toolsPanel && toolsPanel->isChecked());
    m_sideArea->setVisible(!hidden);
    // Read mode keeps the status bar; only full screen takes it away.
    statusBar()->setVisible(!m_fullScreen);
    if (QAction* readMode = action(QStringLiteral("view.readMode"))) {
        readMode->setChecked(m_readMode);
    }
    if (QAction* leaveMode = action(QStringLiteral("view.leaveMode"))) {
        leaveMode->setEnabled(hidden);
    }
    if (DocumentView* view = currentView()) {
        view->setFocus();
    }
}

void MainWindow::goToPagePrompt()
{
    // The tab may go while the question is open.
    QPointer<DocumentView> view = currentView();
    if (!view) {
        return;
    }
    const QString title = QStringLiteral("Go to page");
    const QString label = App::useLogicalPageNumbers && !view->doc.pageLabels.isEmpty()
                              ? QStringLiteral("Page label or number (1 to %1):")
                              : QStringLiteral("Page (1 to %1):");
    const QString initial = view->pageName(view->currentPage);
    QString text;
    // Starts true because the scripted branch has no dialog to set it.
    bool ok = true;
    if (App::testMode()) {
        // The scripted answer; none stands for the page shown.
        text = nextText.isEmpty() ? initial : nextText;
        nextText.clear();
    } else {
        text = QInputDialog::getText(this, title, label.arg(view->pageCount()), QLineEdit::Normal, initial, &ok);
    }
    if (!view) {
        return;
    }
    if (ok) {
        // Zero is a valid result; only a negative one means that no page matches.
        const int page = view->pageFromText(text);
        if (page < 0) {
            const QString missing = QStringLiteral("There is no page \"%1\" in this file.").arg(text);
            if (App::testMode()) {
                showNote(missing, 4000);
            } else {
                showInformation(title, missing);
            }
        } else {
            view->jumpToPage(page);
        }
    }
    // Checked again, since the message box also runs an event loop in which the view may go.
    if (view) {
        view->setFocus();
    }
}

void MainWindow::showInformation(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    // The text can quote what the user typed, so an entry such as <b>5</b> must not be rendered as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

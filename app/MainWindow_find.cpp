// MainWindow: the find bar over the tab widget, the global search field and the search in the active view.

#include "MainWindow.h"

#include "DocumentView.h"
#include "FindBar.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

namespace {

// A selection longer than this does not go into the find bar.
constexpr int findSelectionMax = 80;

} // namespace

void MainWindow::buildFindBar()
{
    // A child of the tab widget, so that it floats over the pages.
    m_findBar = new FindBar(action(QStringLiteral("find.matchCase")), action(QStringLiteral("find.wholeWords")),
                            action(QStringLiteral("find.highlightAll")), m_tabs);
    m_findBar->hide();
    m_tabs->installEventFilter(this);
    connect(m_findBar, &FindBar::searchChanged, this, &MainWindow::startFind);
    connect(m_findBar, &FindBar::next, this, [this] {
        if (DocumentView* view = currentView()) {
            view->findNext();
        }
    });
    connect(m_findBar, &FindBar::previous, this, [this] {
        if (DocumentView* view = currentView()) {
            view->findPrevious();
        }
    });
    connect(m_findBar, &FindBar::closed, this, &MainWindow::closeFindBar);

    // Enter in the global bar's field finds its text in the document.
    connect(searchField, &QLineEdit::returnPressed, this, [this] {
        const QString text = searchField->text();
        if (currentView() && !text.isEmpty()) {
            showFindBar(text);
            searchField->clear();
        }
    });
}

void MainWindow::startFind(const QString& query)
{
    DocumentView* view = currentView();
    if (!view) {
        return;
    }
    view->findState.cover = m_findBar;
    view->startFind(query, action(QStringLiteral("find.matchCase"))->isChecked(),
                    action(QStringLiteral("find.wholeWords"))->isChecked());
}

void MainWindow::showFindBar(const QString& query)
{
    DocumentView* view = currentView();
    if (!view) {
        return;
    }
    const bool wasShown = findBarShown();
    if (!query.isEmpty()) {
        m_findBar->setQuery(query);
    } else if (!wasShown) {
        // Past the longest query taken, the selection's further text
        // changes nothing: it is not read.
        const QString selected = view->selectedTextStart(findSelectionMax + 1).value_or(QString()).trimmed();
        if (!selected.isEmpty() && selected.size() <= findSelectionMax && !selected.contains(QLatin1Char('\n'))) {
            m_findBar->setQuery(selected);
        }
    }
    placeFindBar();
    m_findBar->activate();
    if (!query.isEmpty() || (!wasShown && !m_findBar->query().isEmpty())) {
        m_findBar->searchNow();
    }
}

bool MainWindow::findBarShown() const
{
    // As the window would show it, so that the answer does not depend on
    // whether the window is on screen yet.
    return m_findBar && m_findBar->isVisibleTo(this);
}

void MainWindow::placeFindBar()
{
    const QSize hint = m_findBar->sizeHint();
    const QTabBar* tabBar = m_tabs->tabBar();
    const int top = tabBar->isVisibleTo(m_tabs) ? tabBar->height() : 0;
    const int width = std::min(m_tabs->width() - 40, hint.width());
    m_findBar->setGeometry(m_tabs->width() - width - 28, top + 10, width, hint.height());
}

void MainWindow::closeFindBar()
{
    m_findBar->hide();
    if (DocumentView* view = currentView()) {
        view->clearFind();
        view->setFocus();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabs && event->type() == QEvent::Resize && findBarShown()) {
        placeFindBar();
    }
    return QMainWindow::eventFilter(watched, event);
}

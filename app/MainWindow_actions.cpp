// MainWindow: the action registry and the shell's own commands.

#include "MainWindow.h"

#include "DocumentTab.h"

#include <QAction>
#include <QCoreApplication>
#include <QTabWidget>
#include <QUndoStack>

QAction* MainWindow::makeAction(const QString& id, const QString& text, const QList<QKeySequence>& keys)
{
    auto* a = new QAction(text, this);
    a->setObjectName(id);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    actionRegistry.insert(id, a);
    return a;
}

QAction* MainWindow::action(const QString& id) const
{
    return actionRegistry.value(id, nullptr);
}

void MainWindow::buildActions()
{
    QAction* open = makeAction(QStringLiteral("file.open"), QStringLiteral("Open…"),
                               QKeySequence::keyBindings(QKeySequence::Open));
    connect(open, &QAction::triggered, this, &MainWindow::openDialog);

    QAction* close = makeAction(QStringLiteral("file.close"), QStringLiteral("Close tab"),
                                QKeySequence::keyBindings(QKeySequence::Close));
    connect(close, &QAction::triggered, this, [this] {
        if (m_tabs->currentIndex() > 0) {
            closeTab(m_tabs->currentIndex());
        }
    });
    documentActions.append(close);

    QAction* quit = makeAction(QStringLiteral("file.quit"), QStringLiteral("Exit"),
                               {QKeySequence(QStringLiteral("Ctrl+Q"))});
    // The windows are asked to close first and may refuse.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    QAction* next = makeAction(QStringLiteral("tab.next"), QStringLiteral("Next tab"),
                               {QKeySequence(QStringLiteral("Ctrl+Tab"))});
    connect(next, &QAction::triggered, this,
            [this] { m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count()); });
    QAction* previous = makeAction(QStringLiteral("tab.previous"), QStringLiteral("Previous tab"),
                                   {QKeySequence(QStringLiteral("Ctrl+Shift+Tab"))});
    connect(previous, &QAction::triggered, this, [this] {
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + m_tabs->count() - 1) % m_tabs->count());
    });
    QAction* home = makeAction(QStringLiteral("tab.home"), QStringLiteral("Home"), {});
    connect(home, &QAction::triggered, this, [this] { m_tabs->setCurrentIndex(0); });

    QAction* save = makeAction(QStringLiteral("file.save"), QStringLiteral("Save"),
                               QKeySequence::keyBindings(QKeySequence::Save));
    connect(save, &QAction::triggered, this, [this] { saveTab(currentTab(), false); });
    documentActions.append(save);
    QAction* saveAs = makeAction(QStringLiteral("file.saveAs"), QStringLiteral("Save As…"),
                                 {QKeySequence(QStringLiteral("Ctrl+Shift+S"))});
    connect(saveAs, &QAction::triggered, this, [this] { saveTab(currentTab(), true); });
    documentActions.append(saveAs);

    QAction* undo = makeAction(QStringLiteral("edit.undo"), QStringLiteral("Undo"),
                               QKeySequence::keyBindings(QKeySequence::Undo));
    connect(undo, &QAction::triggered, this, [this] {
        if (DocumentTab* tab = currentTab()) {
            tab->undoStack->undo();
        }
    });
    QAction* redo =
        makeAction(QStringLiteral("edit.redo"), QStringLiteral("Redo"),
                   {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    connect(redo, &QAction::triggered, this, [this] {
        if (DocumentTab* tab = currentTab()) {
            tab->undoStack->redo();
        }
    });
}

// MainWindow: the Home page, the side-panel area with its rail, and the status bar.

#include "MainWindow.h"

#include "DocumentView.h"
#include "Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

struct LayoutRailEntry
{
    const char* text;
    const char* icon;
};

// Side panels in stack and rail order.
constexpr LayoutRailEntry layoutRailEntries[] = {
    {"Pages", "pages"},      {"Bookmarks", "bookmark"}, {"Attachments", "attachment"},
    {"Comments", "comment"}, {"Layers", "layers"},      {"Signatures", "certificate"},
};

} // namespace

QWidget* MainWindow::buildHomePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("HomePage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(40, 30, 40, 30);

    auto* heading = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setPixmap(Theme::appIcon().pixmap(64, 64));
    heading->addWidget(logo);
    heading->addSpacing(12);
    auto* title =
        new QLabel(QStringLiteral("<span style='font-size:22pt; font-weight:600'>Quorvale</span><br>"
                                  "<span style='color:#8D9498'>Free PDF program by Tollervane</span>"));
    title->setTextFormat(Qt::RichText);
    heading->addWidget(title, 1);
    column->addLayout(heading);
    column->addSpacing(16);

    auto* open = new QPushButton(Theme::icon(QStringLiteral("open")), QStringLiteral("Open a file"));
    open->setObjectName(QStringLiteral("openFile"));
    open->setFixedWidth(170);
    connect(open, &QPushButton::clicked, this, &MainWindow::openDialog);
    column->addWidget(open, 0, Qt::AlignLeft);
    column->addSpacing(20);

    column->addWidget(new QLabel(QStringLiteral("<b>Recent files</b>")));
    recentList = new QListWidget;
    recentList->setObjectName(QStringLiteral("recentList"));
    connect(recentList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openFile(item->data(Qt::UserRole).toString()); });
    column->addWidget(recentList, 1);
    page->setFocusProxy(recentList);
    rebuildRecentList();
    return page;
}

QWidget* MainWindow::buildSidePanels()
{
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("SideArea"));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    panelStack = new QStackedWidget;
    panelStack->setObjectName(QStringLiteral("panelStack"));
    // Plain panels hold the places of the six side panels.
    for (const LayoutRailEntry& entry : layoutRailEntries) {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("panel.") + QLatin1String(entry.icon));
        panelStack->addWidget(panel);
    }

    auto* rail = new QToolBar;
    rail->setObjectName(QStringLiteral("rail"));
    rail->setOrientation(Qt::Vertical);
    rail->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const LayoutRailEntry& entry : layoutRailEntries) {
        const int index = int(railActions.size());
        QAction* a = rail->addAction(Theme::icon(QLatin1String(entry.icon)), QLatin1String(entry.text));
        a->setObjectName(QStringLiteral("rail.") + QLatin1String(entry.icon));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, index](bool checked) { showPanel(checked ? index : -1); });
        railActions.append(a);
    }

    row->addWidget(panelStack, 1);
    row->addWidget(rail, 0);
    showPanel(0);
    return area;
}

void MainWindow::showPanel(int index)
{
    for (int i = 0; i < railActions.size(); ++i) {
        railActions.at(i)->setChecked(i == index);
    }
    panelStack->setVisible(index >= 0);
    if (index >= 0) {
        panelStack->setCurrentIndex(index);
    }
}

void MainWindow::buildStatusBar()
{
    m_statusControls = new QWidget;
    m_statusControls->setObjectName(QStringLiteral("statusControls"));
    // As wide as its controls, so that it stays at the right end of the bar.
    m_statusControls->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(m_statusControls);
    row->setContentsMargins(0, 0, 8, 0);

    pageField = new QLineEdit;
    pageField->setObjectName(QStringLiteral("pageField"));
    pageField->setFixedWidth(70);
    pageField->setAlignment(Qt::AlignRight);
    pageField->setToolTip(QStringLiteral("Page label or number (Ctrl+Shift+N)"));
    // Text that names no page changes nothing; the field shows the current
    // page again either way.
    connect(pageField, &QLineEdit::returnPressed, this, [this] {
        DocumentView* view = currentView();
        if (!view) {
            return;
        }
        const int page = view->pageFromText(pageField->text());
        if (page >= 0) {
            view->jumpToPage(page);
        }
        updatePageIndicator();
        view->setFocus();
    });
    row->addWidget(pageField);

    pageCountLabel = new QLabel(QStringLiteral("/ 0"));
    pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
    row->addWidget(pageCountLabel);

    statusBar()->addPermanentWidget(m_statusControls, 0);
}

// MainWindow: the Home page, the side panels with their rail, and the status bar's page and zoom fields.

#include "MainWindow.h"

#include "AttachmentsPanel.h"
#include "BookmarkPanel.h"
#include "CommentsPanel.h"
#include "DocumentView.h"
#include "LayersPanel.h"
#include "SignaturesPanel.h"
#include "Theme.h"
#include "ThumbnailPanel.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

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

// Panels that ask for something when shown.
constexpr int layoutBookmarksPanel = 1;
constexpr int layoutCommentsPanel = 3;
constexpr int layoutLayersPanel = 4;
constexpr int layoutSignaturesPanel = 5;

struct LayoutFitName
{
    DocumentView::Fit fit;
    const char* name;
};

// The zoom box's words for the fit modes, compared exactly.
constexpr LayoutFitName layoutFitNames[] = {
    {DocumentView::fitPage, "Fit page"},     {DocumentView::fitWidth, "Fit width"},
    {DocumentView::fitHeight, "Fit height"}, {DocumentView::fitVisible, "Fit visible"},
    {DocumentView::automatic, "Automatic"},
};

// Runs a function instead of letting Enter or Return reach the watched widget.
class LayoutEnterFilter : public QObject
{
public:
    LayoutEnterFilter(QObject* parent, std::function<void()> run) : QObject(parent), m_run(std::move(run)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_run();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_run;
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

    // Shown while the program is not the default for PDF files (applyPreferences).
    auto* offer = new QFrame;
    offer->setObjectName(QStringLiteral("FindBar"));
    auto* offerRow = new QHBoxLayout(offer);
    auto* offerIcon = new QLabel;
    offerIcon->setPixmap(Theme::icon(QStringLiteral("defaultApp")).pixmap(22, 22));
    offerRow->addWidget(offerIcon);
    offerRow->addWidget(new QLabel(QStringLiteral("Open PDF files with Quorvale by default?")), 1);
    auto* makeDefault = new QPushButton(QStringLiteral("Make default…"));
    makeDefault->setObjectName(QStringLiteral("Primary"));
    connect(makeDefault, &QPushButton::clicked, this, &MainWindow::makeDefaultApp);
    offerRow->addWidget(makeDefault);
    defaultAppOffer = offer;
    column->addWidget(offer);
    column->addSpacing(12);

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
            [this](QListWidgetItem* item) { openRecent(item->data(Qt::UserRole).toString()); });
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
    thumbnailPanel = new ThumbnailPanel(m_engine);
    bookmarkPanel = new BookmarkPanel;
    attachmentsPanel = new AttachmentsPanel;
    commentsPanel = new CommentsPanel;
    layersPanel = new LayersPanel;
    signaturesPanel = new SignaturesPanel;
    // In rail order.
    QWidget* const panels[] = {thumbnailPanel, bookmarkPanel, attachmentsPanel,
                               commentsPanel,  layersPanel,   signaturesPanel};
    static_assert(std::size(panels) == std::size(layoutRailEntries));
    for (size_t i = 0; i < std::size(panels); ++i) {
        QWidget* panel = panels[i];
        panel->setObjectName(QStringLiteral("panel.") + QLatin1String(layoutRailEntries[i].icon));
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
    connectSignaturesPanel();
    connectPagePanels();
    showPanel(0);
    return area;
}

void MainWindow::showPanel(int index)
{
    for (int i = 0; i < railActions.size(); ++i) {
        railActions.at(i)->setChecked(i == index);
    }
    // The rail stays.
    panelStack->setVisible(index >= 0);
    if (index >= 0) {
        panelStack->setCurrentIndex(index);
        if (index == layoutCommentsPanel) {
            refreshComments(false);
        } else if (index == layoutLayersPanel) {
            refreshLayers();
        }
        widenSideArea(index);
    }
    // Not yet made while the side panels are built.
    if (QAction* pagePanels = action(QStringLiteral("view.pagePanels"))) {
        pagePanels->setChecked(index >= 0);
    }
}

void MainWindow::widenSideArea(int panel)
{
    const int wanted = panel == layoutBookmarksPanel                                    ? 300
                       : panel == layoutCommentsPanel || panel == layoutSignaturesPanel ? 360
                                                                                        : 0;
    auto* central = qobject_cast<QSplitter*>(centralWidget());
    if (wanted == 0 || !central) {
        return;
    }
    QList<int> widths = central->sizes();
    if (widths.size() != 3) {
        return;
    }
    // The tab widget gives the side area what it lacks, as long as the pages
    // keep more than 400 pixels.
    const int need = wanted - widths.at(2);
    if (need > 0 && m_tabs->width() > need + 400) {
        widths[1] -= need;
        widths[2] += need;
        central->setSizes(widths);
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
    row->addSpacing(16);

    // The buttons only trigger the zoom actions, so they do what the menu
    // and the keys do.
    const auto zoomButton = [this](const char* name, const QString& text, const QString& tip,
                                   const char* id) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setToolTip(tip);
        const QString actionId = QLatin1String(id);
        connect(button, &QToolButton::clicked, this, [this, actionId] {
            if (QAction* a = action(actionId)) {
                a->trigger();
            }
        });
        return button;
    };
    row->addWidget(zoomButton("zoomOutButton", QStringLiteral("\u2212"), QStringLiteral("Zoom out (Ctrl+-)"),
                              "zoom.out"));

    zoomCombo = new QComboBox;
    zoomCombo->setObjectName(QStringLiteral("zoomCombo"));
    zoomCombo->setEditable(true);
    // Typed zooms are applied, not collected in the list.
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->setFixedWidth(110);
    zoomCombo->addItems({QStringLiteral("Automatic"), QStringLiteral("Fit page"), QStringLiteral("Fit width"),
                         QStringLiteral("Fit visible"), QStringLiteral("Fit height"),
                         QStringLiteral("Actual size"), QStringLiteral("50%"), QStringLiteral("75%"),
                         QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"),
                         QStringLiteral("200%"), QStringLiteral("400%")});
    // Typed numbers stand as typed: completing "15" from the list would make it 150 %.
    zoomCombo->setCompleter(nullptr);
    connect(zoomCombo, &QComboBox::textActivated, this, &MainWindow::applyZoomText);
    // Without insertion the box reports only typed texts that match an entry,
    // so Enter is taken here, once: let through, the box would hand the key
    // to its field, which reports it a second time with the text the first
    // one put there. The box has the focus and passes keys to its field
    // without events, so the box is watched; the field too, for keys sent
    // to it directly.
    auto* enter = new LayoutEnterFilter(zoomCombo, [this] { applyZoomText(zoomCombo->lineEdit()->text()); });
    zoomCombo->installEventFilter(enter);
    zoomCombo->lineEdit()->installEventFilter(enter);
    row->addWidget(zoomCombo);

    row->addWidget(
        zoomButton("zoomInButton", QStringLiteral("+"), QStringLiteral("Zoom in (Ctrl+=)"), "zoom.in"));

    statusBar()->addPermanentWidget(m_statusControls, 0);
}

void MainWindow::updateZoomIndicator()
{
    DocumentView* view = currentView();
    if (!view) {
        return;
    }
    for (const LayoutFitName& entry : layoutFitNames) {
        if (entry.fit == view->fit) {
            zoomCombo->setEditText(QLatin1String(entry.name));
            return;
        }
    }
    // Halves away from zero.
    zoomCombo->setEditText(QStringLiteral("%1%").arg(std::lround(view->zoom * 100.0)));
}

void MainWindow::applyZoomText(const QString& text)
{
    DocumentView* view = currentView();
    if (!view) {
        return;
    }
    const auto fitName =
        std::find_if(std::begin(layoutFitNames), std::end(layoutFitNames),
                     [&text](const LayoutFitName& f) { return text == QLatin1String(f.name); });
    if (fitName != std::end(layoutFitNames)) {
        view->setFit(fitName->fit);
    } else if (text == QLatin1String("Actual size")) {
        view->setZoom(1.0);
    } else {
        QString number = text;
        bool ok = false;
        const double percent = number.remove(QLatin1Char('%')).trimmed().toDouble(&ok);
        if (ok && percent > 0) {
            view->setZoom(percent / 100.0);
        }
    }
    // The box shows what the view really does, whatever was typed.
    updateZoomIndicator();
    view->setFocus();
}

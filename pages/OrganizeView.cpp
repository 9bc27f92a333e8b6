#include "OrganizeView.h"

#include "OrganizeGrid.h"
#include "PageLists.h"
#include "PdfEngine.h"
#include "Theme.h"
#include "Thumbnails.h"
#include "program/App.h"
#include "program/Counted.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Thumbnail widths the slider offers, in pixels, and the one it starts at.
constexpr int organizeMinWidth = 90;
constexpr int organizeMaxWidth = 360;
constexpr int organizeStartWidth = 160;
// Thumbnails stay between this height and three times their width.
constexpr int organizeMinHeight = 24;
// Render priorities of the organiser's thumbnails: behind the page views'
// own pages, ahead of the thumbnail panel's.
constexpr int organizePriorityBase = 800000;
constexpr quint64 organizeAllTickets = std::numeric_limits<quint64>::max();

// The placeholder height of a page w x h points at thumbnail width v.
int organizeThumbHeight(QSizeF size, int v)
{
    const int h = int(size.height() * v / std::max(size.width(), 1.0));
    return std::clamp(h, organizeMinHeight, 3 * v);
}

} // namespace

OrganizeView::OrganizeView(PdfEngine* engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("organizer"));
    m_grid = new OrganizeGrid(this);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Snap);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setDragDropMode(QAbstractItemView::InternalMove);
    m_grid->setDefaultDropAction(Qt::MoveAction);
    m_grid->setUniformItemSizes(false);
    m_grid->setSpacing(14);
    m_grid->setWordWrap(true);
    m_grid->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; }").arg(Theme::canvasColor().name(QColor::HexRgb)));

    buildToolBar();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_grid, 1);
    setFocusProxy(m_grid);

    connect(m_engine, &PdfEngine::rendered, this, &OrganizeView::onRendered);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &OrganizeView::requestVisibleThumbnails);
    connect(m_grid, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit pageOpened(m_grid->row(item)); });
    connect(m_grid, &QListWidget::itemSelectionChanged, this, &OrganizeView::updateStatus);
    connect(m_slider, &QSlider::valueChanged, this, [this] {
        const QList<int> kept = selectedPages();
        rebuildThumbnails();
        selectPages(kept);
    });
}

OrganizeView::~OrganizeView()
{
    m_engine->cancelRequests(quintptr(this), organizeAllTickets);
    // Its items read this view's heights: they go first.
    delete m_grid;
}

void OrganizeView::buildToolBar()
{
    m_bar = new QToolBar;
    m_bar->setObjectName(QStringLiteral("OrganizeBar"));
    m_bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto* title = new QLabel(QStringLiteral("<b>Organize pages</b>"));
    title->setContentsMargins(6, 0, 12, 0);
    m_bar->addWidget(title);

    auto* insertMenu = new QMenu(this);
    insertMenu->setObjectName(QStringLiteral("OrganizeInsertMenu"));
    const auto insertEntry = [this, insertMenu](const QString& text, const char* icon,
                                                void (OrganizeView::*signal)(int)) {
        QAction* entry = insertMenu->addAction(Theme::icon(QLatin1String(icon)), text);
        connect(entry, &QAction::triggered, this, [this, signal] { emit(this->*signal)(insertionPoint()); });
    };
    insertEntry(QStringLiteral("From file…"), "open", &OrganizeView::insertFileRequested);
    insertEntry(QStringLiteral("Blank page"), "singlePage", &OrganizeView::insertBlankRequested);
    insertEntry(QStringLiteral("From clipboard"), "copy", &OrganizeView::insertClipboardRequested);
    auto* insert = new QToolButton;
    insert->setObjectName(QStringLiteral("OrganizeInsert"));
    insert->setText(QStringLiteral("Insert"));
    insert->setIcon(Theme::icon(QStringLiteral("pages")));
    insert->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    insert->setPopupMode(QToolButton::InstantPopup);
    insert->setMenu(insertMenu);
    m_bar->addWidget(insert);

    const auto command = [this](const QString& text, const char* icon, const QString& tip) {
        QAction* a = m_bar->addAction(Theme::icon(QLatin1String(icon)), text);
        a->setToolTip(tip);
        return a;
    };
    connect(command(QStringLiteral("Rotate left"), "rotateCcw",
                    QStringLiteral("Rotate the selected pages counterclockwise")),
            &QAction::triggered, this, [this] {
                if (const QList<int> pages = selectedPages(); !pages.isEmpty()) {
                    emit rotateRequested(pages, -1);
                }
            });
    connect(command(QStringLiteral("Rotate right"), "rotateCw",
                    QStringLiteral("Rotate the selected pages clockwise (Ctrl+Shift+R)")),
            &QAction::triggered, this, [this] {
                if (const QList<int> pages = selectedPages(); !pages.isEmpty()) {
                    emit rotateRequested(pages, 1);
                }
            });
    connect(command(QStringLiteral("Delete"), "close", QStringLiteral("Delete the selected pages (Delete)")),
            &QAction::triggered, this, [this] { emitForSelection(&OrganizeView::deleteRequested); });
    connect(command(QStringLiteral("Extract…"), "openExternal",
                    QStringLiteral("Save the selected pages as a new PDF")),
            &QAction::triggered, this, [this] { emitForSelection(&OrganizeView::extractRequested); });
    connect(command(QStringLiteral("Replace…"), "copy",
                    QStringLiteral("Replace the selected pages with pages from another PDF")),
            &QAction::triggered, this, [this] { emitForSelection(&OrganizeView::replaceRequested); });
    connect(command(QStringLiteral("Split…"), "split", QStringLiteral("Split this PDF into several files")),
            &QAction::triggered, this, &OrganizeView::splitRequested);
    connect(command(QStringLiteral("Page labels…"), "info",
                    QStringLiteral("Number the selected pages (i, ii, iii... or A-1, A-2...)")),
            &QAction::triggered, this, [this] { emit labelsRequested(selectedPages()); });

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_bar->addWidget(spacer);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("OrganizeStatus"));
    m_bar->addWidget(m_status);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("OrganizeSize"));
    m_slider->setRange(organizeMinWidth, organizeMaxWidth);
    m_slider->setValue(organizeStartWidth);
    m_slider->setFixedWidth(140);
    m_slider->setToolTip(QStringLiteral("Thumbnail size"));
    m_bar->addWidget(m_slider);
    connect(command(QStringLiteral("Close"), "close", QStringLiteral("Back to the page view (Esc)")),
            &QAction::triggered, this, &OrganizeView::closeRequested);
    updateStatus();
}

void OrganizeView::emitForSelection(void (OrganizeView::*signal)(QList<int>))
{
    if (const QList<int> pages = selectedPages(); !pages.isEmpty()) {
        emit(this->*signal)(pages);
    }
}

int OrganizeView::insertionPoint() const
{
    const QList<int> pages = selectedPages();
    return pages.isEmpty() ? pageCount() : pages.last() + 1;
}

// The document and the selection.

void OrganizeView::setDocInfo(const DocInfo& doc)
{
    m_doc = doc;
    rebuildThumbnails();
}

void OrganizeView::selectPages(const QList<int>& pages)
{
    const int count = m_grid->count();
    QList<int> wanted;
    wanted.reserve(pages.size());
    for (int page : pages) {
        if (page >= 0 && page < count) {
            wanted.append(page);
        }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // One change of the selection, a range for each run of following pages:
    // selecting item by item would answer each change with a look at the
    // whole selection so far.
    const QAbstractItemModel* model = m_grid->model();
    QItemSelection selection;
    for (qsizetype first = 0; first < wanted.size();) {
        qsizetype last = first;
        while (last + 1 < wanted.size() && wanted.at(last + 1) == wanted.at(last) + 1) {
            ++last;
        }
        selection.select(model->index(wanted.at(first), 0), model->index(wanted.at(last), 0));
        first = last + 1;
    }
    m_grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!pages.isEmpty() && pages.first() >= 0 && pages.first() < count) {
        QListWidgetItem* first = m_grid->item(pages.first());
        m_grid->setCurrentItem(first, QItemSelectionModel::NoUpdate);
        m_grid->scrollToItem(first, QAbstractItemView::EnsureVisible);
    }
}

QList<int> OrganizeView::selectedPages() const
{
    // Read from the selection's ranges: listing the selected items looks up
    // each one's row, slow for every page of a long document.
    QList<int> pages;
    const QItemSelection selection = m_grid->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            pages.append(row);
        }
    }
    // Ranges may come in any order and overlap.
    if (std::adjacent_find(pages.cbegin(), pages.cend(), std::greater_equal<>()) != pages.cend()) {
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    }
    return pages;
}

QList<int> OrganizeView::moveOrder(int to) const
{
    const QList<int> selected = selectedPages();
    QList<int> rest;
    const int count = m_grid->count();
    rest.reserve(count);
    auto next = selected.cbegin();
    for (int page = 0; page < count; ++page) {
        if (next != selected.cend() && *next == page) {
            ++next;
        } else {
            rest.append(page);
        }
    }
    const int at = std::clamp(to, 0, int(rest.size()));
    QList<int> order = rest.mid(0, at);
    order += selected;
    order += rest.mid(at);
    return order;
}

void OrganizeView::requestMove(int to)
{
    const QList<int> order = moveOrder(to);
    if (!PageLists::isIdentity(order)) {
        emit reorderRequested(order, PageLists::run(to, int(selectedPages().size())));
    }
}

void OrganizeView::dropAt(int row, bool after)
{
    const QList<int> selected = selectedPages();
    if (selected.isEmpty()) {
        return;
    }
    const int boundary = after ? row + 1 : row;
    const auto selectedBelow =
        std::lower_bound(selected.cbegin(), selected.cend(), boundary) - selected.cbegin();
    requestMove(std::max(boundary, 0) - int(selectedBelow));
}

void OrganizeView::moveSelectionBy(int delta)
{
    const QList<int> selected = selectedPages();
    if (selected.isEmpty()) {
        return;
    }
    // The selected pages come first among themselves: all unselected pages
    // before the first selected one stand before the block.
    const int before = selected.first();
    requestMove(std::clamp(before + delta, 0, pageCount() - int(selected.size())));
}

// Thumbnails.

QString OrganizeView::caption(int page) const
{
    return App::pageName(m_doc.pageLabels, page);
}

// A grid item whose size and white placeholder come from the organiser's
// heights for its page, read when the grid asks: a new document state that
// turns every page changes those heights and no item. Items never move (the
// grid only loses its last ones), so the page is the item's row for good.
class OrganizeView::Item : public QListWidgetItem
{
public:
    Item(const OrganizeView& view, int page) : m_view(view), m_page(page) {}

    QVariant data(int role) const override
    {
        if (role == Qt::SizeHintRole) {
            return m_view.itemSize(m_page);
        }
        if (role == Qt::DecorationRole && !m_view.m_pictures.picture(m_page)) {
            return m_view.m_placeholders.value(m_view.m_itemHeights.at(m_page));
        }
        return QListWidgetItem::data(role);
    }

private:
    const OrganizeView& m_view;
    int m_page;
};

QSize OrganizeView::itemSize(int page) const
{
    return {m_placeholderWidth + 20, m_itemHeights.at(page) + 34};
}

void OrganizeView::rebuildThumbnails()
{
    m_engine->cancelRequests(quintptr(this), organizeAllTickets);
    ++m_renderTicket;
    m_oldestTicket = m_renderTicket;
    const QList<int> pictured = m_pictures.pages();
    m_pictures.clear();
    m_shownFrom = 0;
    m_shownTo = -1;

    // As a new grid: nothing selected or current, scrolled to the top.
    m_grid->clearSelection();
    m_grid->selectionModel()->clearCurrentIndex();
    m_grid->scrollToTop();
    // The grid keeps its items: those past the document's end go in one
    // step, and the kept ones are only told what changed (a caption, a
    // picture back to white). A document of 50,000 pages changed in one
    // page, or in all of them, costs no new items.
    const int count = pageCount();
    if (m_grid->count() > count) {
        m_grid->model()->removeRows(count, m_grid->count() - count);
    }
    const int kept = m_grid->count();
    bool changed = updateHeights(count, kept);
    changed = updateKeptItems(kept, pictured) || changed;
    if (changed) {
        m_grid->doItemsLayout();
    } else {
        m_grid->viewport()->update();
    }
    for (int page = kept; page < count; ++page) {
        auto* item = new Item(*this, page);
        item->setText(caption(page));
        item->setTextAlignment(Qt::AlignHCenter);
        // A drag over another page is offered to the drop only where the
        // item takes drops.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        m_grid->addItem(item);
    }
    m_captionLabels = m_doc.pageLabels;
    m_captionsLogical = App::useLogicalPageNumbers;
    const int v = m_placeholderWidth;
    m_grid->setIconSize(QSize(v, 3 * v / 2));
    emit m_grid->itemSelectionChanged();
    QTimer::singleShot(0, this, &OrganizeView::requestVisibleThumbnails);
}

bool OrganizeView::updateHeights(int count, int kept)
{
    const int v = m_slider->value();
    bool changed = v != m_placeholderWidth;
    // Pages of one height share one placeholder picture, kept while the
    // width stays.
    if (changed) {
        m_placeholders.clear();
        m_placeholderWidth = v;
    }
    m_itemHeights.resize(count);
    for (int page = 0; page < count; ++page) {
        const int h = organizeThumbHeight(m_doc.pageSizes.at(page), v);
        changed = changed || (page < kept && h != m_itemHeights.at(page));
        m_itemHeights[page] = h;
        if (!m_placeholders.contains(h)) {
            QPixmap white(v, h);
            white.fill(Qt::white);
            m_placeholders.insert(h, Thumbnails::icon(white));
        }
    }
    return changed;
}

bool OrganizeView::updateKeptItems(int kept, const QList<int>& pictured)
{
    // Each change would be announced to the grid on its own: the grid is
    // laid out or painted once after them instead.
    const QSignalBlocker quiet(m_grid->model());
    // The pictures went: their items let go of them and show white.
    for (int page : pictured) {
        if (page < kept) {
            m_grid->item(page)->setIcon(QIcon());
        }
    }
    const bool captionsKept = m_captionLabels == m_doc.pageLabels &&
                              (m_captionLabels.isEmpty() || m_captionsLogical == App::useLogicalPageNumbers);
    if (captionsKept) {
        return false;
    }
    bool changed = false;
    for (int page = 0; page < kept; ++page) {
        QListWidgetItem* item = m_grid->item(page);
        if (const QString text = caption(page); item->text() != text) {
            item->setText(text);
            changed = true;
        }
    }
    return changed;
}

void OrganizeView::requestVisibleThumbnails()
{
    if (!isVisible() || m_grid->count() == 0) {
        return;
    }
    ++m_renderTicket;
    m_engine->cancelRequests(quintptr(this), m_renderTicket);

    QRect wanted = m_grid->viewport()->rect();
    const int margin = wanted.height() / 2;
    wanted.adjust(0, -margin, 0, margin);
    const int v = m_slider->value();
    const double ratio = devicePixelRatioF();
    int n = 0;
    m_shownFrom = 0;
    m_shownTo = -1;
    const int count = m_grid->count();
    const auto rect = [this](int page) { return m_grid->visualItemRect(m_grid->item(page)); };
    // The grid fills its lines in page order, each line's items sharing a
    // top: no page before the first whose top is within an item's height of
    // the wanted area reaches it, none after the last whose top is above its
    // bottom.
    const int tallest = 3 * v + 34 + m_grid->spacing();
    int page = 0;
    for (int span = count; span > 0;) {
        const int half = span / 2;
        if (rect(page + half).top() < wanted.top() - tallest) {
            page += half + 1;
            span -= half + 1;
        } else {
            span = half;
        }
    }
    for (; page < count; ++page) {
        const QRect item = rect(page);
        if (item.top() > wanted.bottom()) {
            break;
        }
        if (!item.intersects(wanted)) {
            continue;
        }
        if (m_shownFrom > m_shownTo) {
            m_shownFrom = page;
        }
        m_shownTo = page;
        if (!m_pictures.needsRender(page)) {
            continue;
        }
        const double scale = v * ratio / std::max(m_doc.pageSizes.at(page).width(), 1.0);
        m_engine->requestRender(m_doc.docId, page, scale, organizePriorityBase + n, quintptr(this),
                                m_renderTicket, 0);
        ++n;
    }
}

void OrganizeView::onRendered(int docId, int page, double scale, int rotation, quintptr owner,
                              qulonglong ticket, QImage image)
{
    Q_UNUSED(scale);
    Q_UNUSED(rotation);
    if (owner != quintptr(this) || docId != m_doc.docId || ticket < m_oldestTicket || page < 0 ||
        page >= m_grid->count()) {
        return;
    }
    image.setDevicePixelRatio(devicePixelRatioF());
    const QPixmap picture = QPixmap::fromImage(std::move(image));
    const QList<int> gone = m_pictures.put(page, picture, m_shownFrom, m_shownTo);
    m_grid->item(page)->setIcon(Thumbnails::icon(picture));
    // Back to white: the item lets go of the picture.
    for (int other : gone) {
        m_grid->item(other)->setIcon(QIcon());
    }
}

void OrganizeView::updateStatus()
{
    const qsizetype selected = selectedPages().size();
    const int count = m_grid->count();
    const QString pages = Counted::text(count, "page", "pages");
    m_status->setText(selected > 0 ? QStringLiteral("%1 of %2 selected   ").arg(selected).arg(pages)
                                   : pages + QStringLiteral("   "));
}

#include "ThumbnailPanel.h"

#include "PdfEngine.h"
#include "Thumbnails.h"
#include "program/App.h"

#include <QAbstractListModel>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

constexpr quint64 thumbnailAllTickets = std::numeric_limits<quint64>::max();
// Room around a thumbnail for its caption, and the rows requested beyond
// those in view.
constexpr int thumbnailItemMargin = 16;
constexpr int thumbnailCaptionHeight = 28;
constexpr int thumbnailProbeInset = 4;
constexpr int thumbnailRowsAround = 2;
// Rows assumed in view when the bottom probe finds none (a short list).
constexpr int thumbnailRowsWhenShort = 12;

// A white page of one size, painted where it is shown: a placeholder costs no
// pixels until it is on screen, and none after.
class ThumbnailPlaceholder : public QIconEngine
{
public:
    explicit ThumbnailPlaceholder(QSize size) : m_size(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->fillRect(rect, Qt::white);
    }
    // As a picture icon answers: its own size, or less to fit.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return m_size.width() > size.width() || m_size.height() > size.height()
                   ? m_size.scaled(size, Qt::KeepAspectRatio)
                   : m_size;
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap white(actualSize(size, mode, state));
        white.fill(Qt::white);
        return white;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {m_size}; }
    QIconEngine* clone() const override { return new ThumbnailPlaceholder(m_size); }

private:
    QSize m_size;
};

} // namespace

// The panel's rows as a list model: every answer comes from the panel at the
// time it is asked.
class ThumbnailPanel::Rows : public QAbstractListModel
{
public:
    explicit Rows(ThumbnailPanel* panel) : QAbstractListModel(panel), m_panel(*panel) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_panel.count(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int page = index.row();
        if (!index.isValid() || page >= m_panel.count()) {
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            return m_panel.caption(page);
        case Qt::DecorationRole:
            return m_panel.thumbnail(page);
        case Qt::SizeHintRole:
            return m_panel.itemSize(page);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignHCenter);
        default:
            return {};
        }
    }

    void reset(const std::function<void()>& change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

    void changed(int first, int last, const QList<int>& roles)
    {
        if (first <= last) {
            emit dataChanged(index(first), index(last), roles);
        }
    }

private:
    ThumbnailPanel& m_panel;
};

ThumbnailPanel::ThumbnailPanel(PdfEngine* engine, QWidget* parent)
    : QListView(parent), m_engine(engine), m_rows(new Rows(this))
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    // One column that never wraps: a new height moves no row, and laying
    // every row out again at each (a bar shown, a panel sliding in) would
    // cost as much as the rows are many.
    setResizeMode(QListView::Fixed);
    setUniformItemSizes(false);
    setSpacing(8);
    setIconSize(QSize(thumbnailWidth, 174));
    setMinimumWidth(160);
    setModel(m_rows);

    connect(m_engine, &PdfEngine::rendered, this, &ThumbnailPanel::onRendered);
    const auto activate = [this](const QModelIndex& index) { emit pageActivated(index.row()); };
    connect(this, &QListView::clicked, this, activate);
    connect(this, &QListView::activated, this, activate);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ThumbnailPanel::requestVisibleThumbnails);
}

ThumbnailPanel::~ThumbnailPanel()
{
    m_engine->cancelRequests(quintptr(this), thumbnailAllTickets);
}

QSize ThumbnailPanel::placeholderSize(QSizeF pageSize)
{
    const int h = int(pageSize.height() * thumbnailWidth / std::max(pageSize.width(), 1.0));
    return {thumbnailWidth, std::clamp(h, minHeight, maxHeight)};
}

void ThumbnailPanel::setDocInfo(const DocInfo* doc)
{
    m_engine->cancelRequests(quintptr(this), thumbnailAllTickets);
    m_rows->reset([&] {
        m_doc = doc;
        m_count = doc ? int(doc->pageSizes.size()) : 0;
        m_pictures.clear();
        m_shownFrom = 0;
        m_shownTo = -1;
    });
    m_layoutDue = m_count > 0;
    ++m_renderTicket;
    m_oldestTicket = m_renderTicket;
    if (m_doc) {
        QTimer::singleShot(0, this, &ThumbnailPanel::requestVisibleThumbnails);
    }
}

QSizeF ThumbnailPanel::pageSize(int page) const
{
    return m_doc ? m_doc->pageSizes.value(page, QSizeF(612, 792)) : QSizeF(612, 792);
}

QString ThumbnailPanel::caption(int page) const
{
    return m_doc ? App::pageName(m_doc->pageLabels, page) : QString();
}

QIcon ThumbnailPanel::thumbnail(int page) const
{
    if (const QPixmap* picture = m_pictures.picture(page)) {
        return Thumbnails::icon(*picture);
    }
    return QIcon(new ThumbnailPlaceholder(placeholderSize(pageSize(page))));
}

QSize ThumbnailPanel::itemSize(int page) const
{
    const QSize size = placeholderSize(pageSize(page));
    return {size.width() + thumbnailItemMargin, size.height() + thumbnailCaptionHeight};
}

void ThumbnailPanel::refreshPages(const QList<int>& pages)
{
    if (!m_doc) {
        return;
    }
    for (int page : pages) {
        m_pictures.markStale(page);
    }
    ++m_renderTicket;
    // An image of the old content still under way is refused.
    m_oldestTicket = m_renderTicket;
    requestVisibleThumbnails();
}

void ThumbnailPanel::refreshCaptions()
{
    m_rows->changed(0, m_count - 1, {Qt::DisplayRole});
}

void ThumbnailPanel::setCurrentPage(int page)
{
    if (page < 0 || page >= m_count) {
        return;
    }
    const QSignalBlocker quiet(this);
    const QModelIndex index = m_rows->index(page);
    if (!m_layoutDue) {
        setCurrentIndex(index);
        scrollTo(index);
        return;
    }
    // The list answers a new current row by painting it and scrolling to
    // it, which lays out every row first: in the middle of the work that
    // handed the panel a new document, on a long one, that would hold the
    // window as long again. The row is made current quietly and the scroll
    // waits for the event loop, where the rows are laid out on their own.
    {
        const QSignalBlocker quietSelection(selectionModel());
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    viewport()->update();
    if (!m_scrollDue) {
        m_scrollDue = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollDue = false;
            if (currentIndex().isValid()) {
                scrollTo(currentIndex());
            }
        });
    }
}

void ThumbnailPanel::doItemsLayout()
{
    QListView::doItemsLayout();
    m_layoutDue = false;
}

void ThumbnailPanel::requestVisibleThumbnails()
{
    if (!m_doc || !isVisible() || m_count == 0) {
        return;
    }
    const QRect area = viewport()->rect();
    const int top = rowNear(area.top() + thumbnailProbeInset, 1);
    const int bottom = rowNear(area.bottom() - thumbnailProbeInset, -1);
    const int first = std::max(top, 0);
    const int from = std::max(0, first - thumbnailRowsAround);
    const int last = bottom >= 0 ? bottom : from + thumbnailRowsWhenShort;
    const int to = std::min(m_count - 1, last + thumbnailRowsAround);
    m_shownFrom = from;
    m_shownTo = to;

    ++m_renderTicket;
    m_engine->cancelRequests(quintptr(this), m_renderTicket);
    const double ratio = devicePixelRatioF();
    for (int page = from; page <= to; ++page) {
        if (!m_pictures.needsRender(page)) {
            continue;
        }
        const double scale = ratio * thumbnailWidth / std::max(pageSize(page).width(), 1.0);
        m_engine->requestRender(m_doc->docId, page, scale, priorityBase + (page - from), quintptr(this),
                                m_renderTicket, 0);
    }
}

int ThumbnailPanel::rowNear(int y, int step) const
{
    // Rows lie one spacing apart: a probe that falls between two is moved on
    // by that much, until it meets a row or leaves the viewport.
    const QRect area = viewport()->rect();
    const int x = area.width() / 2;
    for (int at = y; at >= area.top() && at <= area.bottom(); at += step * std::max(spacing(), 1)) {
        const QModelIndex found = indexAt(QPoint(x, at));
        if (found.isValid()) {
            return found.row();
        }
    }
    return -1;
}

void ThumbnailPanel::onRendered(int docId, int page, double scale, int rotation, quintptr owner,
                                qulonglong ticket, QImage image)
{
    Q_UNUSED(scale);
    Q_UNUSED(rotation);
    if (owner != quintptr(this) || !m_doc || docId != m_doc->docId || ticket < m_oldestTicket || page < 0 ||
        page >= m_count) {
        return;
    }
    image.setDevicePixelRatio(devicePixelRatioF());
    const QList<int> dropped = m_pictures.put(page, QPixmap::fromImage(std::move(image)), m_shownFrom, m_shownTo);
    m_rows->changed(page, page, {Qt::DecorationRole});
    for (int gone : dropped) {
        m_rows->changed(gone, gone, {Qt::DecorationRole});
    }
}

void ThumbnailPanel::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    requestVisibleThumbnails();
}

void ThumbnailPanel::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    requestVisibleThumbnails();
}

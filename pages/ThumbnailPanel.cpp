#include "ThumbnailPanel.h"

#include "PdfEngine.h"
#include "Thumbnails.h"
#include "program/App.h"

#include <QIcon>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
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

} // namespace

ThumbnailPanel::ThumbnailPanel(PdfEngine* engine, QWidget* parent) : QListWidget(parent), m_engine(engine)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setSpacing(8);
    setIconSize(QSize(thumbnailWidth, 174));
    setMinimumWidth(160);

    connect(m_engine, &PdfEngine::rendered, this, &ThumbnailPanel::onRendered);
    const auto activate = [this](QListWidgetItem* item) { emit pageActivated(row(item)); };
    connect(this, &QListWidget::itemClicked, this, activate);
    connect(this, &QListWidget::itemActivated, this, activate);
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
    clear();
    m_doc = doc;
    m_rendered.clear();
    ++m_renderTicket;
    m_oldestTicket = m_renderTicket;
    if (!m_doc) {
        return;
    }
    const qsizetype count = m_doc->pageSizes.size();
    m_rendered.fill(false, count);
    for (int page = 0; page < count; ++page) {
        const QSize size = placeholderSize(m_doc->pageSizes.at(page));
        QPixmap placeholder(size);
        placeholder.fill(Qt::white);
        auto* item = new QListWidgetItem(Thumbnails::icon(placeholder), App::pageName(m_doc->pageLabels, page));
        item->setSizeHint(QSize(size.width() + thumbnailItemMargin, size.height() + thumbnailCaptionHeight));
        item->setTextAlignment(Qt::AlignHCenter);
        addItem(item);
    }
    QTimer::singleShot(0, this, &ThumbnailPanel::requestVisibleThumbnails);
}

void ThumbnailPanel::refreshPages(const QList<int>& pages)
{
    if (!m_doc) {
        return;
    }
    for (int page : pages) {
        if (page >= 0 && page < m_rendered.size()) {
            m_rendered[page] = false;
        }
    }
    ++m_renderTicket;
    // An image of the old content still under way is refused.
    m_oldestTicket = m_renderTicket;
    requestVisibleThumbnails();
}

void ThumbnailPanel::setCurrentPage(int page)
{
    if (page < 0 || page >= count()) {
        return;
    }
    const QSignalBlocker quiet(this);
    setCurrentRow(page);
    scrollToItem(item(page));
}

void ThumbnailPanel::requestVisibleThumbnails()
{
    if (!m_doc || !isVisible() || count() == 0) {
        return;
    }
    const QRect area = viewport()->rect();
    const int x = area.width() / 2;
    const QModelIndex top = indexAt(QPoint(x, area.top() + thumbnailProbeInset));
    const QModelIndex bottom = indexAt(QPoint(x, area.bottom() - thumbnailProbeInset));
    const int first = top.isValid() ? top.row() : 0;
    const int from = std::max(0, first - thumbnailRowsAround);
    const int last = bottom.isValid() ? bottom.row() : from + thumbnailRowsWhenShort;
    const int to = std::min(count() - 1, last + thumbnailRowsAround);

    ++m_renderTicket;
    m_engine->cancelRequests(quintptr(this), m_renderTicket);
    const double ratio = devicePixelRatioF();
    for (int page = from; page <= to && page < m_rendered.size(); ++page) {
        if (m_rendered.at(page)) {
            continue;
        }
        const double scale = ratio * thumbnailWidth / std::max(m_doc->pageSizes.at(page).width(), 1.0);
        m_engine->requestRender(m_doc->docId, page, scale, priorityBase + (page - from), quintptr(this),
                                m_renderTicket, 0);
    }
}

void ThumbnailPanel::onRendered(int docId, int page, double scale, int rotation, quintptr owner,
                                qulonglong ticket, QImage image)
{
    Q_UNUSED(scale);
    Q_UNUSED(rotation);
    if (owner != quintptr(this) || !m_doc || docId != m_doc->docId || ticket < m_oldestTicket || page < 0 ||
        page >= count() || page >= m_rendered.size()) {
        return;
    }
    image.setDevicePixelRatio(devicePixelRatioF());
    item(page)->setIcon(Thumbnails::icon(QPixmap::fromImage(image)));
    m_rendered[page] = true;
}

void ThumbnailPanel::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    requestVisibleThumbnails();
}

void ThumbnailPanel::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    requestVisibleThumbnails();
}

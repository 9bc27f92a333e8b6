#include "DocumentView.h"

#include "PdfEngine.h"

#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Pixels between the pages and around the column of pages.
constexpr int viewPageGap = 12;
// Pages before and after the visible ones whose pictures stay cached.
constexpr int viewKeptPages = 2;
// Drawn where a page has no picture yet; never white, so that a page shows as
// rendered only once its picture is there.
const QColor viewPlaceholderColor(0xC8, 0xC8, 0xC8);
const QColor viewCanvasColor(0x3A, 0x3F, 0x44);

} // namespace

DocumentView::DocumentView(PdfEngine* engine, const DocInfo& info, QWidget* parent)
    : QAbstractScrollArea(parent), m_engine(engine), m_doc(info)
{
    setObjectName(QStringLiteral("DocumentView"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    connect(m_engine, &PdfEngine::rendered, this, &DocumentView::onRendered);
    relayout();
}

DocumentView::~DocumentView()
{
    m_engine->cancelRequests(quintptr(this), std::numeric_limits<quint64>::max());
}

QString DocumentView::pageName(int page) const
{
    if (page >= 0 && page < m_doc.pageLabels.size() && !m_doc.pageLabels.at(page).isEmpty()) {
        return m_doc.pageLabels.at(page);
    }
    return QString::number(page + 1);
}

void DocumentView::setDocInfo(const DocInfo& info)
{
    m_doc = info;
    m_pictures.clear();
    m_currentPage = std::clamp(m_currentPage, 0, std::max(0, pageCount() - 1));
    relayout();
    goToPage(m_currentPage);
    viewport()->update();
}

void DocumentView::copyViewFrom(const DocumentView* other)
{
    if (!other) {
        return;
    }
    if (other->m_zoom != m_zoom) {
        m_zoom = other->m_zoom;
        relayout();
        emit zoomChanged(m_zoom);
    }
    goToPage(other->m_currentPage);
}

void DocumentView::goToPage(int page)
{
    if (pageCount() == 0) {
        return;
    }
    page = std::clamp(page, 0, pageCount() - 1);
    verticalScrollBar()->setValue(pageRect(page).top() - viewPageGap);
    if (m_currentPage != page) {
        m_currentPage = page;
        emit currentPageChanged(page);
    }
}

void DocumentView::showNote(const QString& text, int ms)
{
    if (!m_note) {
        m_note = new QLabel(viewport());
        m_note->setObjectName(QStringLiteral("ViewNote"));
        m_note->setWordWrap(true);
        m_noteTimer = new QTimer(this);
        m_noteTimer->setSingleShot(true);
        connect(m_noteTimer, &QTimer::timeout, m_note.data(), &QWidget::hide);
    }
    m_note->setText(text);
    const int width = std::min(520, viewport()->width() - 2 * viewPageGap);
    m_note->setFixedWidth(std::max(width, 80));
    m_note->adjustSize();
    m_note->move((viewport()->width() - m_note->width()) / 2,
                 viewport()->height() - m_note->height() - 2 * viewPageGap);
    m_note->show();
    m_note->raise();
    m_noteTimer->stop();
    if (ms >= 1) {
        m_noteTimer->start(ms);
    }
}

QRect DocumentView::pageRect(int page) const
{
    const QSizeF size = m_doc.pageSizes.at(page) * m_zoom;
    const int width = int(std::lround(size.width()));
    const int columnWidth =
        std::max(viewport()->width(), horizontalScrollBar()->maximum() + viewport()->width());
    return QRect((columnWidth - width) / 2, m_pageTops.at(page), width, int(std::lround(size.height())));
}

double DocumentView::renderScale() const
{
    return m_zoom * devicePixelRatioF();
}

void DocumentView::relayout()
{
    double widest = 0;
    int top = viewPageGap;
    m_pageTops.clear();
    for (const QSizeF& size : m_doc.pageSizes) {
        widest = std::max(widest, size.width());
        m_pageTops.append(top);
        top += int(std::lround(size.height() * m_zoom)) + viewPageGap;
    }
    const int contentWidth = int(std::lround(widest * m_zoom)) + 2 * viewPageGap;
    const int contentHeight = pageCount() == 0 ? 0 : top;
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    updateCurrentPage();
    requestVisiblePages();
}

void DocumentView::updateCurrentPage()
{
    if (pageCount() == 0) {
        return;
    }
    // The last page whose top (with the gap above it) lies above the middle.
    const int middle = verticalScrollBar()->value() + viewport()->height() / 2;
    const auto after = std::upper_bound(m_pageTops.cbegin(), m_pageTops.cend(), middle + viewPageGap);
    const int page = std::max(0, int(after - m_pageTops.cbegin()) - 1);
    if (page != m_currentPage) {
        m_currentPage = page;
        emit currentPageChanged(page);
    }
}

void DocumentView::requestVisiblePages()
{
    ++m_ticket;
    m_engine->cancelRequests(quintptr(this), m_ticket);
    const double scale = renderScale();
    if (scale != m_picturesScale) {
        m_pictures.clear();
        m_picturesScale = scale;
    }
    const QRect visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                        viewport()->height());
    const int middle = visible.center().y();
    int first = pageCount();
    int last = -1;
    for (int page = 0; page < pageCount(); ++page) {
        const QRect rect = pageRect(page);
        if (!rect.intersects(visible)) {
            continue;
        }
        first = std::min(first, page);
        last = page;
        if (m_pictures.contains(page)) {
            continue;
        }
        const int distance = std::abs(rect.center().y() - middle);
        m_engine->requestRender(m_doc.docId, page, scale, distance, quintptr(this), m_ticket, 0);
    }
    // Pictures are a few megabytes each: keep only those near the pages shown.
    for (auto it = m_pictures.begin(); it != m_pictures.end();) {
        if (it.key() < first - viewKeptPages || it.key() > last + viewKeptPages) {
            it = m_pictures.erase(it);
        } else {
            ++it;
        }
    }
}

void DocumentView::onRendered(int docId, int page, double scale, int rotation, quintptr owner,
                              qulonglong ticket, const QImage& image)
{
    if (owner != quintptr(this) || docId != m_doc.docId || ticket != m_ticket || scale != m_picturesScale ||
        rotation != 0 || page < 0 || page >= pageCount()) {
        return;
    }
    m_pictures.insert(page, image);
    viewport()->update();
}

void DocumentView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), viewCanvasColor);
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect visible(offset, viewport()->size());
    for (int page = 0; page < pageCount(); ++page) {
        const QRect rect = pageRect(page);
        if (!rect.intersects(visible)) {
            continue;
        }
        const QRect target = rect.translated(-offset);
        const auto picture = m_pictures.constFind(page);
        if (picture == m_pictures.constEnd()) {
            painter.fillRect(target, viewPlaceholderColor);
        } else {
            painter.drawImage(target, *picture);
        }
    }
}

void DocumentView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void DocumentView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    updateCurrentPage();
    requestVisiblePages();
    viewport()->update();
}

void DocumentView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    emit focused();
}

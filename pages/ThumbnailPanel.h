#pragma once

#include "DocInfo.h"
#include "ThumbnailCache.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QListView>
#include <QSize>

#include <utility>

class PdfEngine;

// The "Pages" side panel: one column of page thumbnails of the current
// document, captioned with the page's label or number. A click asks for the
// page to be shown.
//
// The panel holds a pointer to the current tab's DocInfo and does not own
// it: the window hands it another tab's, or null, before a tab goes. One row
// per page in page order, so a row is a page index. The rows are made on
// demand from the document's page sizes and labels: nothing is kept per page,
// so a document of 50,000 pages costs what its few shown rows cost.
//
// A page without its picture shows a white placeholder of the page's shape,
// drawn, not stored. Pictures are rendered by the engine only while the panel
// is visible: the rows in view and two above and below. They are held within
// a budget (ThumbnailCache): those far from the view go once it is passed,
// and are asked for again when their rows come back. Two tickets keep late
// pictures out: renderTicket is raised before every request pass (queued
// requests of older passes are cancelled), oldestTicket only when the
// document or its pages change; a picture is taken only for this panel, its
// current document and a ticket not below oldestTicket.
//
// GUI thread only.
class ThumbnailPanel : public QListView
{
    Q_OBJECT

public:
    // Thumbnails are this wide; their height follows the page, within limits.
    static constexpr int thumbnailWidth = 116;
    static constexpr int minHeight = 20;
    static constexpr int maxHeight = 348;
    // Render priorities: behind the page views and the organiser.
    static constexpr int priorityBase = 1000000;
    // The pixel bytes of pictures held: some 230 letter-size thumbnails at
    // one device pixel a point, 60 at two, far more than a panel shows.
    static constexpr qint64 pictureBudget = 16LL * 1024 * 1024;

    ThumbnailPanel(PdfEngine* engine, QWidget* parent = nullptr);
    // Drops every render request of the panel still queued in the engine.
    ~ThumbnailPanel() override;

    // The placeholder size of a page of that size in points.
    static QSize placeholderSize(QSizeF pageSize);

    // Shows this document, or nothing for null. Every thumbnail is made
    // again; images of the earlier document still under way are refused.
    void setDocInfo(const DocInfo* doc);
    const DocInfo* docInfo() const { return m_doc; }
    // The pages' content changed: their thumbnails are made again (the old
    // ones stay until the new ones arrive). Pages outside the document are
    // ignored.
    void refreshPages(const QList<int>& pages);
    // The captions are read again (page labels or numbers, as the setting now
    // says); the pictures stay and nothing is rendered again.
    void refreshCaptions();
    // Makes the page's row current and scrolls to it, without any signal;
    // a page outside the list does nothing. Right after setDocInfo the scroll
    // comes once control returns to the event loop: it needs every row laid
    // out, which on a long document is work of its own.
    void setCurrentPage(int page);
    void doItemsLayout() override;

    // The rows: one per page of the document shown.
    int count() const { return m_count; }
    // What a row shows: its caption, its picture or placeholder, its size.
    QString caption(int page) const;
    QIcon thumbnail(int page) const;
    QSize itemSize(int page) const;

    // The rows of the last request pass (those in view and around them), whose
    // pictures always stay; first > last before any pass.
    std::pair<int, int> shownRows() const { return {m_shownFrom, m_shownTo}; }
    quint64 renderTicket() const { return m_renderTicket; }
    quint64 oldestTicket() const { return m_oldestTicket; }
    const ThumbnailCache& pictures() const { return m_pictures; }

public slots:
    // Queues renders of the pages not yet rendered in and around the
    // viewport; nothing while hidden, empty or without a document.
    void requestVisibleThumbnails();
    // Takes an engine picture that belongs to this panel (see above).
    void onRendered(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                    QImage image);

signals:
    void pageActivated(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Rows;

    QSizeF pageSize(int page) const;
    // The row at height y of the viewport, or the first one met from there
    // in the direction of step (1 down, -1 up); -1 when none is in view.
    int rowNear(int y, int step) const;

    PdfEngine* m_engine;
    Rows* m_rows;
    const DocInfo* m_doc = nullptr;
    // The rows as of the last setDocInfo: the model's row count, whatever
    // the DocInfo holds until the window hands the panel its new shape.
    int m_count = 0;
    quint64 m_renderTicket = 0;
    quint64 m_oldestTicket = 0;
    // The rows of the last request pass, whose pictures always stay.
    int m_shownFrom = 0;
    int m_shownTo = -1;
    ThumbnailCache m_pictures{pictureBudget};
    // The rows have changed since they were last laid out, and a scroll to
    // the current row waits for the event loop.
    bool m_layoutDue = false;
    bool m_scrollDue = false;
};

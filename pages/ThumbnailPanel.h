#pragma once

#include "DocInfo.h"

#include <QImage>
#include <QList>
#include <QListWidget>
#include <QSize>

class PdfEngine;

// The "Pages" side panel: one column of page thumbnails of the current
// document, captioned with the page's label or number. A click asks for the
// page to be shown.
//
// The panel holds a pointer to the current tab's DocInfo and does not own
// it: the window hands it another tab's, or null, before a tab goes. One item
// per page in page order, so a row is a page index.
//
// Thumbnails start as white placeholders and are rendered by the engine only
// while the panel is visible: the rows in view and two above and below. Two
// tickets keep late pictures out: renderTicket is raised before every request
// pass (queued requests of older passes are cancelled), oldestTicket only
// when the document or its pages change; a picture is taken only for this
// panel, its current document and a ticket not below oldestTicket.
//
// GUI thread only.
class ThumbnailPanel : public QListWidget
{
    Q_OBJECT

public:
    // Thumbnails are this wide; their height follows the page, within limits.
    static constexpr int thumbnailWidth = 116;
    static constexpr int minHeight = 20;
    static constexpr int maxHeight = 348;
    // Render priorities: behind the page views and the organiser.
    static constexpr int priorityBase = 1000000;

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
    // Makes the page's row current and scrolls to it, without any signal;
    // a page outside the list does nothing.
    void setCurrentPage(int page);

    quint64 renderTicket() const { return m_renderTicket; }
    quint64 oldestTicket() const { return m_oldestTicket; }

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
    PdfEngine* m_engine;
    const DocInfo* m_doc = nullptr;
    quint64 m_renderTicket = 0;
    quint64 m_oldestTicket = 0;
    // Per page: its current thumbnail has arrived.
    QList<bool> m_rendered;
};

#pragma once

#include "DocInfo.h"
#include "ThumbnailCache.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QWidget>

#include <utility>

class OrganizeGrid;
class PdfEngine;
class QLabel;
class QSlider;
class QToolBar;

// The page organiser of one document tab: a grid of page thumbnails under a
// tool bar of page commands, a thumbnail-size slider and a status line.
//
// The organiser never changes the document. Every command leaves it as a
// signal carrying 0-based page indexes (always the ascending selection); the
// window performs the edit with undo and hands back a fresh DocInfo and the
// pages to select. The grid holds exactly one item per page, in page order,
// so an item's row is its page index.
//
// Thumbnails start as white placeholders (one shared picture per height) and
// are rendered by the engine on demand, only while the organiser is visible:
// the pages in the viewport and half a viewport above and below it. They are
// held within a budget (ThumbnailCache): once it is passed, those farthest
// from the view go back to their placeholders and are asked for again when
// they come back into view. Two tickets keep late pictures out:
// renderTicket is raised before every request pass (queued requests of older
// passes are cancelled), oldestTicket only when the document or the
// thumbnail size changes; a picture is taken only for this view, its current
// document and a ticket not below oldestTicket.
//
// GUI thread only.
class OrganizeView : public QWidget
{
    Q_OBJECT

public:
    OrganizeView(PdfEngine* engine, QWidget* parent = nullptr);
    // Drops every render request of the view still queued in the engine.
    ~OrganizeView() override;

    // Shows this document state and rebuilds the thumbnails. The selection is
    // lost: a caller that wants it kept reads selectedPages first and passes
    // it to selectPages afterwards.
    void setDocInfo(const DocInfo& doc);
    const DocInfo& docInfo() const { return m_doc; }
    int pageCount() const { return int(m_doc.pageSizes.size()); }

    // Selects exactly the listed pages that exist. The first element of the
    // list (not the smallest), when it is a page, becomes the current item
    // and is scrolled into view.
    void selectPages(const QList<int>& pages);
    // The selected pages, ascending.
    QList<int> selectedPages() const;
    // The page order that moves the selected pages, gathered in their order,
    // to position to (clamped) among the unselected ones: entry k is the old
    // index of the page that ends up at k. The identity with nothing selected.
    QList<int> moveOrder(int to) const;

    // The selection dropped on row, after it (right half) or before it:
    // asks for the move when it changes the order.
    void dropAt(int row, bool after);
    // Moves the selection, gathered into one block, by delta places among
    // the unselected pages; asks for the move when it changes the order.
    void moveSelectionBy(int delta);

    OrganizeGrid* grid() const { return m_grid; }
    QSlider* slider() const { return m_slider; }
    QLabel* statusLabel() const { return m_status; }
    QToolBar* toolBar() const { return m_bar; }
    quint64 renderTicket() const { return m_renderTicket; }
    quint64 oldestTicket() const { return m_oldestTicket; }
    // The pages of the last request pass, whose pictures always stay; first >
    // last before any pass.
    std::pair<int, int> shownRows() const { return {m_shownFrom, m_shownTo}; }
    const ThumbnailCache& pictures() const { return m_pictures; }
    // The pixel bytes of pictures held: some 230 thumbnails of the starting
    // width at one device pixel a point.
    static constexpr qint64 pictureBudget = 32LL * 1024 * 1024;

public slots:
    // Queues renders of the pages not yet rendered in and around the
    // viewport; nothing while hidden or empty.
    void requestVisibleThumbnails();
    // Takes an engine picture that belongs to this view (see above).
    void onRendered(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                    QImage image);

signals:
    void rotateRequested(QList<int> pages, int quarterTurns);
    void deleteRequested(QList<int> pages);
    void reorderRequested(QList<int> order, QList<int> selectAfter);
    void insertBlankRequested(int at);
    void insertFileRequested(int at);
    void insertClipboardRequested(int at);
    void extractRequested(QList<int> pages);
    void replaceRequested(QList<int> pages);
    void splitRequested();
    void labelsRequested(QList<int> pages);
    void closeRequested();
    void pageOpened(int page);

private:
    void buildToolBar();
    // Every command that takes the selection does nothing without one.
    void emitForSelection(void (OrganizeView::*signal)(QList<int>));
    // Where inserted pages go: after the last selected page, or at the end.
    int insertionPoint() const;
    // Placeholders for every page at the slider's width, tickets raised;
    // the grid's items are kept and told only what changed.
    void rebuildThumbnails();
    // The placeholder heights of the count pages at the slider's width, and
    // a placeholder for each; whether the width or a kept item's (a row
    // before kept) height changed.
    bool updateHeights(int count, int kept);
    // Tells the kept items what else changed; pictured are the pages that
    // showed their pictures. Answers whether a caption changed.
    bool updateKeptItems(int kept, const QList<int>& pictured);
    // A grid item's size: its placeholder with room for the caption.
    QSize itemSize(int page) const;

    class Item;
    void updateStatus();
    // The page's label when labels are shown and it has one, else its number.
    QString caption(int page) const;
    // Asks for order, selecting the moved pages at position to afterwards.
    void requestMove(int to);

    PdfEngine* m_engine;
    DocInfo m_doc;
    OrganizeGrid* m_grid = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_status = nullptr;
    QToolBar* m_bar = nullptr;
    quint64 m_renderTicket = 0;
    quint64 m_oldestTicket = 0;
    int m_shownFrom = 0;
    int m_shownTo = -1;
    ThumbnailCache m_pictures{pictureBudget};
    // The white placeholders at the thumbnail width they were made for, by
    // height.
    QHash<int, QIcon> m_placeholders;
    int m_placeholderWidth = 0;
    // The placeholder height of every page, which the grid's items read,
    // and the page labels (and the setting) their captions came from: a
    // rebuild tells an item only of another caption.
    QList<int> m_itemHeights;
    QList<QString> m_captionLabels;
    bool m_captionsLogical = false;
};

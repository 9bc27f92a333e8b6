#pragma once

#include "DocInfo.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>

class PdfEngine;
class QLabel;
class QTimer;

// The scrolling page view of one open document: its pages one under another,
// each drawn from a picture the engine rendered for this view.
//
// The view asks for the pages it shows as asynchronous engine requests under
// its own identity (its address) and a ticket. Whenever what it shows changes
// (scrolling, resizing, a new document state) it raises the ticket and drops
// its older queued requests; it keeps an answer only when it carries its own
// identity, its current ticket, document, scale and rotation. Requests still
// queued when the view goes are dropped with it.
//
// GUI thread only. The engine must outlive the view.
class DocumentView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    DocumentView(PdfEngine* engine, const DocInfo& info, QWidget* parent = nullptr);
    ~DocumentView() override;

    int docId() const { return m_doc.docId; }
    const DocInfo& docInfo() const { return m_doc; }
    int pageCount() const { return int(m_doc.pageSizes.size()); }
    // 0-based; the page under the middle of the viewport. 0 without pages.
    int currentPage() const { return m_currentPage; }
    // 1.0 = one pixel per point.
    double zoom() const { return m_zoom; }
    bool hasPageLabels() const { return !m_doc.pageLabels.isEmpty(); }

    // The page's label when the document has one for it, else its 1-based number.
    QString pageName(int page) const;

    // Takes a refreshed document state after an edit or a save: drops the
    // pictures, keeps the current page (clamped to the new page count).
    void setDocInfo(const DocInfo& info);
    // Takes the other view's zoom and page.
    void copyViewFrom(const DocumentView* other);
    // Scrolls the page's top to the viewport's top; clamped; nothing without pages.
    void goToPage(int page);

    // A transient note over the viewport; hidden after ms milliseconds (a value
    // below 1 keeps it).
    void showNote(const QString& text, int ms);

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);
    void viewChanged();
    // The view received the keyboard focus.
    void focused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The page's rectangle in content coordinates (pixels, origin at the top
    // left of the whole column of pages).
    QRect pageRect(int page) const;
    // Pixels of the picture per point: the zoom times the screen's pixel ratio.
    double renderScale() const;

    void relayout();
    void updateCurrentPage();
    // Raises the ticket, drops the older requests and asks for the visible
    // pages that have no picture yet, nearest to the viewport's middle first.
    void requestVisiblePages();
    void onRendered(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                    const QImage& image);

    PdfEngine* m_engine;
    DocInfo m_doc;
    double m_zoom = 1.0;
    int m_currentPage = 0;
    QList<int> m_pageTops; // content y of each page's top, ascending
    quint64 m_ticket = 0;
    double m_picturesScale = 0.0;  // the scale the pictures in m_pictures were made at
    QHash<int, QImage> m_pictures; // page -> picture at m_picturesScale, near the visible pages
    QPointer<QLabel> m_note;
    QTimer* m_noteTimer = nullptr;
};

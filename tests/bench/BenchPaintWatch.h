#pragma once

#include "DocumentView.h"
#include "RenderScheduler.h"

#include <QEvent>
#include <QObject>

// Notes when a page view's viewport paints while every page of the visible
// rows has its picture at the current scale: the moment a reader sees the
// pages themselves, not their placeholders.
class BenchPaintWatch : public QObject
{
public:
    explicit BenchPaintWatch(DocumentView& view) : m_view(view) { view.viewport()->installEventFilter(this); }

    bool painted = false;

    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && visiblePagesReady()) {
            painted = true;
        }
        return false;
    }

private:
    bool visiblePagesReady() const
    {
        const auto [first, last] = m_view.visibleRows(0);
        if (last < first) {
            return false;
        }
        const double scale = m_view.renderScale();
        for (int row = first; row <= last; ++row) {
            const DocumentView::Row& r = m_view.rows.at(row);
            for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
                const RenderScheduler::CachedPage* cached = m_view.scheduler().cachedPage(page);
                if (!cached || cached->scale != scale) {
                    return false;
                }
            }
        }
        return true;
    }

    DocumentView& m_view;
};

#pragma once

#include "PdfEngine.h"

#include <QHash>
#include <QWidget>

#include <utility>

// The page view's reads of a page's lists from the engine (links, comments,
// fields, paragraphs, objects) while it paints. A paint never waits on the
// engine: the engine may be busy with a long job (a change of a long
// document, the first read of paragraphs after a change going through the
// whole file's font names), and a blocking read would hold the window until
// that ends. A list not at hand is asked for instead (PdfEngine::ask), left
// out of this paint, and the view paints again when it comes. Reads outside
// painting (a click, hit-testing) still wait for their answer.
class PaintReads
{
public:
    // Marks the view's paint for its life; window thread.
    class Painting
    {
    public:
        Painting();
        ~Painting();
        Painting(const Painting&) = delete;
        Painting& operator=(const Painting&) = delete;

    private:
        bool m_was;
    };

    // Whether a view is painting now, so that a list not at hand must be
    // asked for rather than read. Window thread.
    static bool painting();

    // To be called whenever the view lets go of lists (a change of the
    // document): an answer to an ask made before keeps nothing.
    void dropped() { ++m_drops; }

    // Asks the engine for page's list, read by read (Value(PdfEngine&)), once
    // while an ask for it is out: the answer goes into cache, unless the view
    // let go of lists since or holds the page's list by then, and widget
    // paints again. The cache and this object belong to the view whose
    // viewport widget is; window thread.
    template <typename T, typename Read>
    void ask(PdfEngine* engine, QWidget* widget, QHash<int, T>* cache, int page, Read read)
    {
        const std::pair<const void*, int> key(cache, page);
        if (m_asked.value(key, m_drops - 1) == m_drops) {
            return;
        }
        m_asked.insert(key, m_drops);
        const int drops = m_drops;
        engine->ask(widget, std::move(read), [this, widget, cache, key, drops, page](T value) {
            if (m_asked.value(key, drops - 1) == drops) {
                m_asked.remove(key);
            }
            if (drops == m_drops && !cache->contains(page)) {
                cache->insert(page, std::move(value));
            }
            widget->update();
        });
    }

private:
    int m_drops = 0;
    // The lists asked for and not answered yet, with m_drops when asked.
    QHash<std::pair<const void*, int>, int> m_asked;
};

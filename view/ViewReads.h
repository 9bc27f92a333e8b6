#pragma once

#include "PdfEngine.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <utility>

// The page view's reads of a page's lists from the engine (links, comments,
// fields, paragraphs, objects, drawing points, the content box) where the
// window must not wait: while the view paints, follows the pointer (moves,
// hover cursors) or lays itself out. The engine may be busy with a long job
// (a change of a long document, the first read of paragraphs after a change
// going through the whole file's font names), and a blocking read would hold
// the window until that ends. A list not at hand is asked for instead
// (PdfEngine::ask) and left out for now; when it comes the view acts on it
// (paints again, sets the cursor for where the pointer is, lays out).
// Elsewhere (a click, what a command acts on) reads still wait for their
// answer: a click acts on what is there. A click waits with the window
// answering meanwhile (Beside): the engine may first have to end a long job
// or walk far into the page tree.
class ViewReads
{
public:
    // While one lives, the view uses only the lists it holds. Nests; window
    // thread.
    class HeldOnly
    {
    public:
        HeldOnly();
        ~HeldOnly();
        HeldOnly(const HeldOnly&) = delete;
        HeldOnly& operator=(const HeldOnly&) = delete;

    private:
        bool m_was;
    };

    // Whether a list not at hand must be asked for now rather than read.
    // Window thread.
    static bool heldOnly();

    // While one lives (the user's click being handled), a list not at hand
    // is read beside the window (WindowWait): the window paints and answers
    // meanwhile, and the user's input that follows waits its turn. Nests;
    // window thread.
    class Beside
    {
    public:
        Beside();
        ~Beside();
        Beside(const Beside&) = delete;
        Beside& operator=(const Beside&) = delete;

    private:
        bool m_was;
    };

    // answered runs for each answer kept, with its page.
    explicit ViewReads(std::function<void(int page)> answered) : m_answered(std::move(answered)) {}

    // To be called whenever the view lets go of lists (a change of the
    // document): an answer to an ask made before keeps nothing.
    void dropped() { ++m_drops; }

    // Asks the engine for page's list, read by read (Value(PdfEngine&)), once
    // while an ask for it is out: the answer goes into cache, unless the view
    // let go of lists since or holds the page's list by then; either way the
    // view then hears of it (answered), and so does then when given. The cache and
    // this object belong to the view, which is context; window thread.
    template <typename T, typename Read>
    void ask(PdfEngine* engine, QObject* context, QHash<int, T>* cache, int page, Read read,
             std::function<void()> then = {})
    {
        const std::pair<const void*, int> key(cache, page);
        const auto asked = m_asked.constFind(key);
        if (asked != m_asked.cend() && asked->drops == m_drops) {
            return;
        }
        const int drops = m_drops;
        const auto answer = [this, cache, key, drops, page, then = std::move(then)](T value) {
            const auto asked = m_asked.constFind(key);
            if (asked != m_asked.cend() && asked->drops == drops) {
                m_asked.erase(asked);
            }
            if (drops == m_drops && !cache->contains(page)) {
                cache->insert(page, std::move(value));
            }
            m_answered(page);
            if (then) {
                then();
            }
        };
        const quint64 id = engine->ask(context, std::move(read), answer);
        m_asked.insert(key, Asked{drops, id});
    }

    // Page's list as the view holds it: from cache; else asked for (as ask)
    // when the view uses only what it holds; else read, beside the window
    // within a Beside, and kept. Null while asked for, and when the view let
    // go of its lists during the read (what it read is of an older state).
    // Window thread.
    template <typename T, typename Read>
    const T* list(PdfEngine* engine, QObject* context, QHash<int, T>* cache, int page, Read read)
    {
        if (const auto cached = cache->constFind(page); cached != cache->cend()) {
            return &*cached;
        }
        if (heldOnly()) {
            ask(engine, context, cache, page, std::move(read));
            return nullptr;
        }
        const int drops = m_drops;
        T value{};
        wait([&] { value = read(*engine); });
        if (drops != m_drops) {
            return nullptr;
        }
        // An answer to an ask that came meanwhile is the same list.
        auto kept = cache->constFind(page);
        if (kept == cache->cend()) {
            kept = cache->insert(page, std::move(value));
        }
        return &*kept;
    }

    // Runs read, beside the window within a Beside, else here.
    static void wait(const std::function<void()>& read);

    // Withdraws the asks for pages outside first..last (but keep) that the
    // engine hasn't begun to read: a page scrolled past is not read, and the
    // pages shown don't wait behind it. A page shown again is asked again.
    void withdrawOutside(PdfEngine* engine, int first, int last, int keep);

private:
    struct Asked
    {
        int drops = 0; // m_drops when asked
        quint64 id = 0;
    };
    std::function<void(int page)> m_answered;
    int m_drops = 0;
    // The lists asked for and not answered yet.
    QHash<std::pair<const void*, int>, Asked> m_asked;
};

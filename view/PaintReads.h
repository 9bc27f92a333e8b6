#pragma once

class QWidget;

// The page view's reads of a page's lists from the engine (links, comments,
// fields, paragraphs, objects) while it paints. Painting during a run beside
// the window (WindowWait::run) must not read one that isn't at hand: the
// engine is busy with the run's work, a change of a long document say, and a
// blocking read would hold the window until that ends. Such a read is left
// out of this paint, and the view paints again once the run has ended.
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

    // Whether a read not at hand must be left out now; when it must, widget
    // is updated once the run has ended. Window thread.
    static bool leftForLater(QWidget* widget);
};

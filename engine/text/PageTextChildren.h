#pragma once

#include "PageText.h"
#include "text/PageTextWire.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>
#include <sys/types.h>

// The page-text children of one document: processes of this program
// ("--page-text", PageTextChild) that make the text of page ranges beside the
// engine thread, each with a PDFium of its own. The engine hands each one the
// descriptor its document is read from, so a child reads the very bytes the
// engine has open. Pages come back in each range's order; the engine reads and
// checks them and keeps them as its own. A child that fails, ends early,
// writes anything unsound or falls silent too long is killed, and the engine
// makes what it still owed. The engine may also take pages from the back of a
// range (steal) while a child works on its front.
//
// Engine thread only. stop() and the object's end kill every child; one that
// is slow to go (stuck in the kernel) is reaped at a later stop().
class PageTextChildren
{
public:
    // Settings of the whole process; any thread.
    // The program started as a child; none (no children) until set.
    static void setProgram(const QString& program);
    static QString program();
    // Test runs only: the fewest pages a search must still need before
    // children start (0: the built-in figure), the number of children
    // (0: from the cores), and the fault each child is asked to make; the
    // engine then gets no head start.
    static void setTestLimits(int minPages, int children, int fault);
    static int minPages();
    // The pages the engine makes while a child starts (loads the program and
    // the document): what the engine's own share grows by.
    static int headStart();
    // How many children to start for pages still needed.
    static int childrenFor(int pages);

    struct Stats
    {
        int started = 0;        // children started, ever
        int failed = 0;         // children that failed or were cut off while owing pages
        qint64 pagesTaken = 0;  // pages whose text came from a child
        QList<pid_t> lastPids;  // the children of the last start
    };

    PageTextChildren() = default;
    PageTextChildren(const PageTextChildren&) = delete;
    PageTextChildren& operator=(const PageTextChildren&) = delete;
    ~PageTextChildren();

    // What each page made by a child goes to (a page that didn't load for it
    // never does).
    using Take = std::function<void(PageTextWire::Record record)>;

    // Starts one child for each range of pages, each with job (its spans are
    // the range's) over the document read from fd; false when none started
    // (the reason goes to the log). A document whose children once failed to
    // start or were cut off gets none again: whatever made them fail (a file
    // the program can't read, a page that hangs it) would only make every
    // later start fail too, each costing a start and a fall-back.
    bool start(int docId, int fd, const PageTextWire::Job& job, const QList<QList<int>>& ranges);
    // Whether children of docId are at work.
    bool running(int docId) const;
    // The document whose children are at work; 0 when none are.
    int docId() const { return m_children.empty() ? 0 : m_docId; }
    // Reads what the children wrote, waiting up to waitMs for something to
    // come; each sound page goes to take. Cuts off children that fail or that
    // made no page for too long.
    void pump(const Take& take, int waitMs);
    // Whether a child still owes page, and whether it is the one it works on.
    bool owes(int page) const;
    bool working(int page) const;
    // A page taken off the back of the longest range a child still owes
    // (never the page it works on now), for the engine to make; -1 when none.
    int steal();
    // Kills every child and forgets their output.
    void stop();
    const Stats& stats() const { return m_stats; }

private:
    struct Child
    {
        pid_t pid = -1;
        int out = -1; // the read end of the child's standard output, non-blocking
        QList<int> pages;
        int next = 0; // index of the next page due
        int end = 0;  // pages from here on are no longer owed
        PageTextWire::Decoder decoder;
        bool words = false;  // its records are marked pages' (PageTextWire::Job::words)
        bool blocks = false; // its records are text blocks (PageTextWire::Job::blocks)
        QElapsedTimer sinceProgress;
    };

    bool spawn(Child* child, int fd, const QByteArray& job);
    // Reads what is there; false when the child must be cut off.
    bool readChild(Child& child, const Take& take, bool* ended);
    void finish(Child& child, const QString& failure);
    int m_docId = 0;
    std::vector<Child> m_children;
    // Killed children that were not yet gone; tried again at each stop.
    std::vector<pid_t> m_unreaped;
    QSet<int> m_givenUp; // documents whose children failed
    Stats m_stats;
    QByteArray m_readBuffer; // what reads from the children land in, while they run
};

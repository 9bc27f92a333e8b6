#pragma once

#include <atomic>
#include <functional>

// How a caller follows and stops long work done on its behalf (validating
// signatures, comparing documents, compressing a copy), typically from a
// thread of its own beside the window. The work looks at stop between its
// steps and ends early, changing nothing, once it is set; it calls progress
// after each step with the steps done and the steps in all. Both may be
// left empty. progress may be called from several threads when the work uses
// several.
struct JobWatch
{
    const std::atomic<bool>* stop = nullptr;
    std::function<void(int done, int total)> progress;

    bool stopped() const { return stop && stop->load(); }
    void report(int done, int total) const
    {
        if (progress) {
            progress(done, total);
        }
    }
};

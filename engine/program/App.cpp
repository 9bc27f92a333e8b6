/*
 * Holds the test flag in a relaxed atomic, since no other data is published through it, and names
 * pages from a 0-based index: index 0 without a usable label gives "1".
 */
#include "program/App.h"

#include <atomic>

namespace {
std::atomic<bool> appTestMode{false};
}

bool App::useLogicalPageNumbers = true;

void App::setTestMode(bool on)
{
    appTestMode.store(on, std::memory_order_relaxed);
}

bool App::testMode()
{
    return appTestMode.load(std::memory_order_relaxed);
}

QString App::pageName(const QList<QString>& labels, int page)
{
    if (useLogicalPageNumbers && page >= 0 && page < labels.size() && !labels.at(page).isEmpty()) {
        return labels.at(page);
    }
    return QString::number(page + 1);
}

bool App::labelsNamePages(const QList<QString>& labels)
{
    return useLogicalPageNumbers && !labels.isEmpty();
}

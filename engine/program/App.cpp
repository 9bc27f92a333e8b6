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

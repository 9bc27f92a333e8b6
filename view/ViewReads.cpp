#include "ViewReads.h"

#include "WindowWait.h"

#include <QScopeGuard>

namespace {

// Set while the view may use only what it holds; the window thread only.
bool viewReadsHeldOnly = false;
// Set while the user's click is handled; the window thread only.
bool viewReadsBeside = false;

} // namespace

ViewReads::HeldOnly::HeldOnly() : m_was(viewReadsHeldOnly)
{
    viewReadsHeldOnly = true;
}

ViewReads::HeldOnly::~HeldOnly()
{
    viewReadsHeldOnly = m_was;
}

bool ViewReads::heldOnly()
{
    return viewReadsHeldOnly;
}

ViewReads::Beside::Beside() : m_was(viewReadsBeside)
{
    viewReadsBeside = true;
}

ViewReads::Beside::~Beside()
{
    viewReadsBeside = m_was;
}

void ViewReads::wait(const std::function<void()>& read)
{
    if (!viewReadsBeside) {
        read();
        return;
    }
    // What the window does meanwhile (a timer, an answer) is not the
    // user's input.
    viewReadsBeside = false;
    const auto back = qScopeGuard([] { viewReadsBeside = true; });
    WindowWait::run(read);
}

void ViewReads::withdrawOutside(PdfEngine* engine, int first, int last, int keep)
{
    for (auto it = m_asked.begin(); it != m_asked.end();) {
        const int page = it.key().second;
        const bool shown = (page >= first && page <= last) || page == keep;
        if (!shown && engine->withdrawAsk(it.value().id)) {
            it = m_asked.erase(it);
        } else {
            ++it;
        }
    }
}

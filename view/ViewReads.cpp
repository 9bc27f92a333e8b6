#include "ViewReads.h"

namespace {

// Set while the view may use only what it holds; the window thread only.
bool viewReadsHeldOnly = false;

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

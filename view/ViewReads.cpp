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

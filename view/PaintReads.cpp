#include "PaintReads.h"

namespace {

// Set while a view paints; the window thread only.
bool paintReadsPainting = false;

} // namespace

PaintReads::Painting::Painting() : m_was(paintReadsPainting)
{
    paintReadsPainting = true;
}

PaintReads::Painting::~Painting()
{
    paintReadsPainting = m_was;
}

bool PaintReads::painting()
{
    return paintReadsPainting;
}

#include "PaintReads.h"

#include "WindowWait.h"

#include <QPointer>
#include <QWidget>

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

bool PaintReads::leftForLater(QWidget* widget)
{
    if (!paintReadsPainting || !WindowWait::running()) {
        return false;
    }
    const QPointer<QWidget> guard(widget);
    WindowWait::afterWait(widget, [guard] {
        if (guard) {
            guard->update();
        }
    });
    return true;
}

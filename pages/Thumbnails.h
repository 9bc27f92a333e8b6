#pragma once

#include <QIcon>
#include <QPixmap>

// What the page organiser and the thumbnail panel share about thumbnails.
// GUI thread only.
namespace Thumbnails {

// The picture with a thin grey frame along its edge, so that a white page
// stands out from a light panel as from a dark one.
QPixmap framed(const QPixmap& picture);

// The framed picture as an icon that looks the same selected: a selected
// thumbnail is not tinted.
QIcon icon(const QPixmap& picture);

} // namespace Thumbnails

#pragma once

#include <QIcon>
#include <QPixmap>

// What the page organiser and the thumbnail panel share about thumbnails.
// GUI thread only.
namespace Thumbnails {

// The picture as an icon that looks the same selected: a selected thumbnail
// is not tinted.
QIcon icon(const QPixmap& picture);

} // namespace Thumbnails

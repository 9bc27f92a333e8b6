#pragma once

#include "CropDialog.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

// Turning crop settings into one crop rectangle per page, and the settings a
// crop command starts from. Rectangles are in view points of their page; a
// null rectangle stands for the whole page. Pure functions.
namespace CropPlan {

struct Plan
{
    QMap<int, QRectF> boxes; // page (0-based) -> its crop rectangle
    QList<int> tooSmall;     // page numbers (1-based) the margins leave less than 10 points of
    QList<int> blank;        // page numbers (1-based) with nothing drawn, in white mode
};

// The rectangles for pages (0-based) with their sizes from pageSizes (an
// invalid size for a page outside it). contentBounds answers a page's inked
// area, null when it is blank; it is asked only in white mode. When
// tooSmall is not empty the boxes must not be used.
Plan build(const QList<int>& pages, const QList<QSizeF>& pageSizes, const CropDialog::Options& options,
           const std::function<QRectF(int)>& contentBounds);

// The settings a crop of page (0-based) starts from: that page only, and the
// margins around drawn when it is not null.
CropDialog::Options startOptions(int page, const QSizeF& pageSize, const QRectF& drawn);

// A scripted answer "pages|parity|left,top,right,bottom" with optional
// further fields "white" and "reset", over start: margins from the third
// field only when it has four parts. False, and start unchanged, for an
// answer of fewer than three fields.
bool readAnswer(const QString& answer, CropDialog::Options* start);

} // namespace CropPlan

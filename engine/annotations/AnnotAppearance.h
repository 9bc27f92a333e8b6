#pragma once

#include "annotations/AnnotSpec.h"
#include "pdfium/Pdfium.h"

#include <QList>
#include <QString>
#include <QTransform>

#include <functional>

// Appearance-stream text that adding an annotation writes: drawing from vector
// paths, and appearance text placed by a matrix. The functions that take a
// page convert view points through it and run only on the engine thread.

namespace AnnotAppearance {

// The rectangle addAnnot gives the annotation, in view points: the AnnotSpec's
// rect united with its quads, its strokes grown by the border width and its
// paths grown by their own width (an empty rectangle takes no part).
QRectF annotSpecBounds(const AnnotSpec& spec);

// The content-stream text of paths: per path, round caps and joins, its stroke
// colour and width, its fill colour, its elements in page space and the
// painting operator that its colours and fill rule call for, inside q ... Q.
QString pathsAppearance(FPDF_PAGE page, const QList<AnnotSpec::Path>& paths);

// The same with any conversion from view points to page space.
QString pathsAppearance(const std::function<QPointF(const QPointF&)>& viewToPage,
                        const QList<AnnotSpec::Path>& paths);

// The placement matrix, given in view points, expressed in page space:
// R(p) = viewToPage(matrix(pageToView(p))), built from three reference points.
QTransform appearancePlacement(const std::function<QPointF(const QPointF&)>& viewToPage,
                               const QTransform& matrix);

// appearance inside "q a b c d e f cm\n" ... "\nQ\n", the numbers those of
// placement with four decimals.
QString placedAppearance(const QString& appearance, const QTransform& placement);

// Whether the stream text calls a named resource (a graphics state, an
// XObject, a font, a shading or a colour space), which an appearance made from
// the text alone would not have.
bool appearanceUsesNamedResource(const QString& appearance);

} // namespace AnnotAppearance

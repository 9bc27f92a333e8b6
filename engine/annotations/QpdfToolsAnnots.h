#pragma once

#include <QByteArray>
#include <QString>

// The qpdf side of annotations: a transform over a document's bytes, of the
// shape of every qpdf transform of the engine (bytes and password in, new
// bytes out, never throws). Any thread; the engine runs it inside its jobs.
namespace QpdfTools {

// The document with the named annotation (the first of the page's /Annots
// whose /NM string is name) drawn at opacity (0..1): its normal appearance
// begins with "/QvCA gs\n", a graphics state /QvCA with /CA and /ca set to the
// opacity is added to the appearance's resources, and its /CA is set. Empty
// when the page, the annotation or a stream appearance is missing (error left
// alone) or qpdf fails (the reason in *error and "qpdf.log").
QByteArray setAnnotOpacity(const QByteArray& pdf, const QByteArray& password, int page, const QString& name,
                           double opacity, QString* error);

} // namespace QpdfTools

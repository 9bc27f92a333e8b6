#pragma once

#include "save/QpdfToolsUpdate.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>

// The parts of an incremental update that only signing writes or reads: the
// signature dictionary's text entries and DocMDP level, where annotations
// stand, and a signature field's appearance. Built on the update writer
// (QpdfToolsUpdate.h). Whatever thread calls them, one at a time per QPDF.
namespace QpdfTools {

// Appends "key value\n" with value trimmed and written as a PDF text string;
// nothing when the trimmed value is empty. key is a PDF name with its slash.
void appendTextEntry(QByteArray& out, const QByteArray& key, const QString& value);

// The DocMDP level of a signature dictionary: the first /Reference item whose
// /TransformMethod is /DocMDP decides, its /TransformParams /P bounded to 1..3,
// or 2 when /P is missing or not an integer; 0 without such an item or when
// signature is not a dictionary.
int docMdpPermission(QPDFObjectHandle signature);

// Every indirect annotation listed in a page's /Annots -> that page's 0-based
// index; an annotation listed on several pages ends with the last of them.
std::map<QPDFObjGen, int> annotationPages(QPDF& qpdf);

// Appends a signature field's normal appearance as object appearance: a form
// of width by height points showing picture (a soft-masked image, turned to
// stand upright on page's /Rotate), or an empty form when there is no picture
// or no area. The picture's two objects take numbers from reserver and come
// first. page may be a null handle (the widget lies on no page: drawn
// unrotated).
void appendSignatureAppearance(UpdateWriter& writer, QByteArray& out, ObjectReserver& reserver,
                               QPDFObjectHandle appearance, double width, double height,
                               QPDFObjectHandle page, const QImage& picture);

// The placement of the picture for a page rotation ("a b c d e f"), and the
// form's bounding box numbers: fixed-point with two decimals.
QByteArray appearanceMatrix(int rotation, double width, double height);

} // namespace QpdfTools

// QpdfTools: moving, resizing and editing an annotation in its own dictionary.
#include "annotations/QpdfToolsAnnots.h"

#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Used both for an index outside /Annots and for a name that differs; the caller cannot tell the
// two apart.
const QString moveNotFound = QStringLiteral("The comment wasn't found.");

QPDFObjectHandle moveReal(double value)
{
    // The coordinates written in these functions all pass through here, so /Rect and /BBox made
    // from the same box round alike.
    return QpdfTools::realNumber(value, 3);
}

// The values are written in the order given; callers sort the corners first.
QPDFObjectHandle moveRectArray(double left, double bottom, double right, double top)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (double value : {left, bottom, right, top}) {
        array.appendItem(moveReal(value));
    }
    return array;
}

// Maps every coordinate of the annotation's dictionary with map.
void moveMapGeometry(QPDFObjectHandle annot, const std::function<QPointF(const QPointF&)>& map)
{
    QPDFObjectHandle rect = annot.getKey("/Rect");
    // A /Rect with fewer than four items is left as it stands.
    if (rect.isArray() && rect.getArrayNItems() > 3) {
        const QPointF a = map(QPointF(QpdfTools::numberAt(rect, 0), QpdfTools::numberAt(rect, 1)));
        const QPointF b = map(QPointF(QpdfTools::numberAt(rect, 2), QpdfTools::numberAt(rect, 3)));
        // The two mapped corners are sorted again, because a stored /Rect may name any two
        // opposite corners.
        annot.replaceKey("/Rect", moveRectArray(std::min(a.x(), b.x()), std::min(a.y(), b.y()),
                                                std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    }
    // These are all flat lists of x, y pairs, whatever their length, so one mapping serves a
    // line's two points and a highlight's four per quad. A missing key is not created.
    for (const char* key : {"/CL", "/L", "/Vertices", "/QuadPoints"}) {
        QPDFObjectHandle points = annot.getKey(key);
        if (points.isArray()) {
            annot.replaceKey(key, QpdfTools::mapPointPairs(points, map));
        }
    }
    QPDFObjectHandle ink = annot.getKey("/InkList");
    if (ink.isArray()) {
        QPDFObjectHandle strokes = QPDFObjectHandle::newArray();
        const int count = ink.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            // A stroke that is not an array becomes an empty one, so the number of strokes stays
            // the same.
            strokes.appendItem(QpdfTools::mapPointPairs(ink.getArrayItem(i), map));
        }
        annot.replaceKey("/InkList", strokes);
    }
}

// The start of an appearance that setAnnotOpacity drew translucent.
const std::string moveOpacityState = "/QvCA gs\n";

// Gives the annotation a new normal appearance of content inside box (page
// space). The old stream's dictionary is copied (its resources, which a
// translucent mark's opacity state lives in), never changed in place: another
// annotation may draw with the same stream.
void moveRedraw(QPDF& qpdf, QPDFObjectHandle annot, const std::string& content, const QRectF& box)
{
    QPDFObjectHandle ap = annot.getKey("/AP");
    QPDFObjectHandle old = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    std::string data = content;
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (old.isStream()) {
        dict = old.getDict().shallowCopy();
        // The first three keys describe the old encoded bytes and would misread the new plain
        // ones. /Matrix would move content that is already in page space.
        for (const char* key : {"/Length", "/Filter", "/DecodeParms", "/Matrix"}) {
            dict.removeKey(key);
        }
        std::shared_ptr<Buffer> was;
        // Caught here so that an unreadable old appearance does not reach changeAnnotation's catch
        // and fail the whole edit.
        try {
            was = old.getStreamData(qpdf_dl_generalized);
        } catch (const std::exception&) {
            // Data that does not decode carries no opacity state to keep.
        }
        // The size is tested first, since the comparison reads 9 bytes from the buffer.
        if (was && was->getSize() >= moveOpacityState.size() &&
            std::string(reinterpret_cast<const char*>(was->getBuffer()), moveOpacityState.size()) ==
                moveOpacityState) {
            // Only the operator is put back; the /QvCA state it selects came with the copied
            // /Resources.
            data = moveOpacityState + content;
        }
    }
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    const QRectF r = box.normalized();
    // In page space y grows upwards, so QRectF's top() is the lower edge: a box at 10, 20 of 100
    // by 50 is written as 10 20 110 70. With /BBox equal to /Rect and no /Matrix, a viewer draws
    // the content unscaled, exactly where its coordinates say.
    dict.replaceKey("/BBox", moveRectArray(r.left(), r.top(), r.right(), r.bottom()));
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, data);
    stream.replaceDict(dict);
    // Copied for the same reason as the stream's dictionary; rollover and down appearances stay as
    // they were.
    QPDFObjectHandle appearances = ap.isDictionary() ? ap.shallowCopy() : QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", stream);
    annot.replaceKey("/AP", appearances);
    annot.replaceKey("/Rect", moveRectArray(r.left(), r.top(), r.right(), r.bottom()));
}

} // namespace

double QpdfTools::numberAt(QPDFObjectHandle array, int index)
{
    QPDFObjectHandle item = array.getArrayItem(index);
    const double value = item.isNumber() ? item.getNumericValue() : 0.0;
    return std::isfinite(value) ? value : 0.0;
}

QPointF QpdfTools::mapPoint(const QRectF& from, const QRectF& to, const QPointF& point)
{
    // From 0, 0 of 100 by 50 onto 200, 300 of 200 by 50, sx is 2 and sy is 1, so the point 10, 20
    // lands on 220, 320. Equal sizes give a pure shift.
    const double sx = from.width() > 0 ? to.width() / from.width() : 1.0;
    const double sy = from.height() > 0 ? to.height() / from.height() : 1.0;
    const double fromLeft = std::min(from.left(), from.right());
    const double fromTop = std::min(from.top(), from.bottom());
    const double toLeft = std::min(to.left(), to.right());
    const double toTop = std::min(to.top(), to.bottom());
    return {toLeft + (point.x() - fromLeft) * sx, toTop + (point.y() - fromTop) * sy};
}

QPDFObjectHandle QpdfTools::mapPointPairs(QPDFObjectHandle array,
                                          const std::function<QPointF(const QPointF&)>& map)
{
    QPDFObjectHandle mapped = QPDFObjectHandle::newArray();
    const int count = array.isArray() ? array.getArrayNItems() : 0;
    // Five items give two pairs, and the fifth is left out.
    for (int i = 0; i + 1 < count; i += 2) {
        const QPointF point = map(QPointF(numberAt(array, i), numberAt(array, i + 1)));
        mapped.appendItem(moveReal(point.x()));
        mapped.appendItem(moveReal(point.y()));
    }
    return mapped;
}

QByteArray QpdfTools::changeAnnotation(const QByteArray& pdf, const QByteArray& password, int page,
                                       const AnnotEdit& edit, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle annots = pageAnnots(qpdf, page);
        if (!annots.isArray()) {
            return {};
        }
        QPDFObjectHandle annot = edit.index >= 0 && edit.index < annots.getArrayNItems()
                                     ? annots.getArrayItem(edit.index)
                                     : QPDFObjectHandle::newNull();
        if (!annot.isDictionary() || textValue(annot.getKey("/NM")) != edit.name) {
            QpdfTools::refuse(error, moveNotFound);
            return {};
        }
        // A QRectF is null only when both sides are 0, so the flat box of a horizontal line is
        // still mapped, with scale 1 along its zero side.
        if (!edit.from.isNull()) {
            const QRectF from = edit.from;
            const QRectF to = edit.to;
            // The appearance stream is not touched: a viewer fits its /BBox to the new /Rect, so a
            // move or resize needs no redraw.
            moveMapGeometry(annot, [&from, &to](const QPointF& point) { return mapPoint(from, to, point); });
        }
        // The flag tells "clear the text" from "leave it alone", which an empty contents could
        // not.
        if (edit.setsContents) {
            annot.replaceKey("/Contents", QPDFObjectHandle::newString(encodeText(edit.contents).toStdString()));
        }
        // This comes after the mapping because it sets /Rect from box, which must win over the
        // mapped one.
        if (!edit.appearance.isEmpty()) {
            moveRedraw(qpdf, annot, edit.appearance.toStdString(), edit.box);
        }
        // Written on every successful change, even when nothing else was asked for, and without
        // encodeText.
        annot.replaceKey("/M", QPDFObjectHandle::newString(edit.modified.toStdString()));
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        return transformFailed(error, QStringLiteral("change the comment"), e);
    }
}

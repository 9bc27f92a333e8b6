// QpdfTools: moving and resizing an annotation inside the document.
#include "annotations/QpdfToolsAnnots.h"

#include "annotations/AnnotFormat.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString moveNotFound = QStringLiteral("The comment wasn't found.");

QPDFObjectHandle moveReal(double value)
{
    return QPDFObjectHandle::newReal(value, 3, true);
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
    for (int i = 0; i + 1 < count; i += 2) {
        const QPointF point = map(QPointF(numberAt(array, i), numberAt(array, i + 1)));
        mapped.appendItem(moveReal(point.x()));
        mapped.appendItem(moveReal(point.y()));
    }
    return mapped;
}

QByteArray QpdfTools::moveAnnotation(const QByteArray& pdf, const QByteArray& password, int page,
                                     const QString& name, const QRectF& from, const QRectF& to,
                                     QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        std::vector<QPDFObjectHandle> pages = allPages(qpdf);
        if (page < 0 || size_t(page) >= pages.size() || !pages.at(size_t(page)).getKey("/Annots").isArray()) {
            return {};
        }
        QPDFObjectHandle annot = namedAnnot(pages.at(size_t(page)), name);
        if (!annot.isDictionary()) {
            if (error) {
                *error = moveNotFound;
            }
            return {};
        }
        const auto map = [&from, &to](const QPointF& point) { return mapPoint(from, to, point); };

        QPDFObjectHandle rect = annot.getKey("/Rect");
        if (rect.isArray() && rect.getArrayNItems() > 3) {
            const QPointF a = map(QPointF(numberAt(rect, 0), numberAt(rect, 1)));
            const QPointF b = map(QPointF(numberAt(rect, 2), numberAt(rect, 3)));
            QPDFObjectHandle moved = QPDFObjectHandle::newArray();
            for (double value : {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                                 std::max(a.y(), b.y())}) {
                moved.appendItem(moveReal(value));
            }
            annot.replaceKey("/Rect", moved);
        }
        for (const char* key : {"/CL", "/L", "/Vertices", "/QuadPoints"}) {
            QPDFObjectHandle points = annot.getKey(key);
            if (points.isArray()) {
                annot.replaceKey(key, mapPointPairs(points, map));
            }
        }
        QPDFObjectHandle ink = annot.getKey("/InkList");
        if (ink.isArray()) {
            QPDFObjectHandle strokes = QPDFObjectHandle::newArray();
            const int count = ink.getArrayNItems();
            for (int i = 0; i < count; ++i) {
                strokes.appendItem(mapPointPairs(ink.getArrayItem(i), map));
            }
            annot.replaceKey("/InkList", strokes);
        }
        annot.replaceKey("/M", QPDFObjectHandle::newString(pdfDateNow().toStdString()));
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        return transformFailed(error, QStringLiteral("move the comment"), e);
    }
}

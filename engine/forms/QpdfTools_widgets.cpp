// QpdfTools: deleting widgets, a page's tab order and the pictures of picture buttons.
#include "forms/QpdfToolsDesign.h"

#include "forms/QpdfToolsForms.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>

#include <QPainter>

#include <cmath>

namespace {

// Field trees deeper than this are damaged or made to exhaust the stack;
// nothing below it is looked at.
constexpr int widgetsMaxTreeDepth = 32;

// Pictures are stored at most this many pixels on their longer side: an
// uncompressed RGB picture grows with the square of it.
constexpr int widgetsMaxPicture = 1600;

bool widgetsIsWidget(QPDFObjectHandle annot)
{
    return annot.isDictionary() && QpdfTools::nameValue(annot.getKey("/Subtype")) == QLatin1String("/Widget");
}

QPDFObjectHandle widgetsPage(const std::vector<QPDFObjectHandle>& pages, int page)
{
    if (page < 0 || qsizetype(page) >= qsizetype(pages.size())) {
        return QPDFObjectHandle::newNull();
    }
    return pages.at(size_t(page));
}

// The element at index of the page's /Annots; a null object when there is none.
QPDFObjectHandle widgetsAnnotAt(QPDFObjectHandle page, int index)
{
    QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
    if (!annots.isArray() || index < 0 || index >= annots.getArrayNItems()) {
        return QPDFObjectHandle::newNull();
    }
    return annots.getArrayItem(index);
}

// What deleting removes: indirect widgets by identity, and widgets stored
// directly in a page's /Annots by their place, since direct objects share no
// identity.
struct WidgetsDeleted
{
    std::set<QPDFObjGen> objects;
    std::set<std::pair<int, int>> directAt;

    bool empty() const { return objects.empty() && directAt.empty(); }
};

WidgetsDeleted widgetsCollect(const std::vector<QPDFObjectHandle>& pages, const QList<QPair<int, int>>& pairs)
{
    WidgetsDeleted deleted;
    for (const auto& [page, index] : pairs) {
        QPDFObjectHandle annot = widgetsAnnotAt(widgetsPage(pages, page), index);
        if (!widgetsIsWidget(annot)) {
            continue;
        }
        if (annot.isIndirect()) {
            deleted.objects.insert(annot.getObjGen());
        } else {
            deleted.directAt.insert({page, index});
        }
    }
    return deleted;
}

// Every page's /Annots without the deleted widgets, in the old order.
void widgetsPrunePages(const std::vector<QPDFObjectHandle>& pages, const WidgetsDeleted& deleted)
{
    for (size_t p = 0; p < pages.size(); ++p) {
        QPDFObjectHandle page = pages.at(p);
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) {
            continue;
        }
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        int index = 0;
        for (QPDFObjectHandle annot : annots.aitems()) {
            const bool gone = annot.isIndirect() ? deleted.objects.count(annot.getObjGen()) > 0
                                                 : deleted.directAt.count({int(p), index}) > 0;
            if (!gone) {
                kept.appendItem(annot);
            }
            ++index;
        }
        page.replaceKey("/Annots", kept);
    }
}

// The array without the nodes that go, when the form's key holds one.
void widgetsPruneFormArray(QPDFObjectHandle form, const char* key, const std::set<QPDFObjGen>& deleted,
                           std::map<QPDFObjGen, bool>& seen)
{
    QPDFObjectHandle old = form.getKey(key);
    if (!old.isArray()) {
        return;
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle node : old.aitems()) {
        if (!QpdfTools::pruneFieldTree(node, deleted, seen)) {
            kept.appendItem(node);
        }
    }
    form.replaceKey(key, kept);
}

// The picture as stored: at most the cap on its longer side, transparent
// parts white, 8-bit RGB.
QImage widgetsStoredPicture(const QImage& picture)
{
    QImage scaled = picture;
    if (picture.width() > widgetsMaxPicture || picture.height() > widgetsMaxPicture) {
        scaled = picture.scaled(widgetsMaxPicture, widgetsMaxPicture, Qt::KeepAspectRatio,
                                Qt::SmoothTransformation);
    }
    QImage stored(scaled.size(), QImage::Format_RGB888);
    stored.fill(Qt::white);
    QPainter painter(&stored);
    painter.drawImage(0, 0, scaled);
    painter.end();
    return stored;
}

// The rows of RGB bytes, top row first, without the padding QImage keeps at
// the end of each row.
QByteArray widgetsPixels(const QImage& rgb)
{
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    QByteArray data;
    data.reserve(rowBytes * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        data.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rowBytes);
    }
    return data;
}

// The four numbers of a /Rect; false when it is no array of four numbers.
bool widgetsRect(QPDFObjectHandle rect, double out[4])
{
    if (!rect.isArray() || rect.getArrayNItems() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = rect.getArrayItem(i);
        if (!item.isNumber() || !std::isfinite(item.getNumericValue())) {
            return false;
        }
        out[i] = item.getNumericValue();
    }
    return true;
}

} // namespace

bool QpdfTools::pruneFieldTree(QPDFObjectHandle node, const std::set<QPDFObjGen>& deleted,
                               std::map<QPDFObjGen, bool>& seen, int depth)
{
    if (!node.isIndirect()) {
        // A direct node is its own object: it cannot be a deleted widget, and
        // it holds its own kids.
        if (!node.isDictionary() || depth >= widgetsMaxTreeDepth) {
            return false;
        }
    } else {
        if (deleted.count(node.getObjGen()) > 0) {
            return true;
        }
        const auto known = seen.find(node.getObjGen());
        if (known != seen.end()) {
            return known->second;
        }
        // Met again while its own kids are walked (a cycle): it stays.
        seen.emplace(node.getObjGen(), false);
        if (!node.isDictionary() || depth >= widgetsMaxTreeDepth) {
            return false;
        }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) {
        return false;
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle kid : kids.aitems()) {
        if (!pruneFieldTree(kid, deleted, seen, depth + 1)) {
            kept.appendItem(kid);
        }
    }
    node.replaceKey("/Kids", kept);
    const bool gone = kept.getArrayNItems() == 0;
    if (node.isIndirect()) {
        seen[node.getObjGen()] = gone;
    }
    return gone;
}

QByteArray QpdfTools::deleteWidgets(const QByteArray& pdf, const QByteArray& password,
                                    const QList<QPair<int, int>>& widgets, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        const std::vector<QPDFObjectHandle> pages = allPages(qpdf);
        // Collected before anything changes, so that the indices all refer to
        // the document as it was.
        const WidgetsDeleted deleted = widgetsCollect(pages, widgets);
        if (deleted.empty()) {
            return {};
        }
        widgetsPrunePages(pages, deleted);
        QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
        if (form.isDictionary()) {
            std::map<QPDFObjGen, bool> seen;
            widgetsPruneFormArray(form, "/Fields", deleted.objects, seen);
            widgetsPruneFormArray(form, "/CO", deleted.objects, seen);
        }
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        reportFailure(error, QStringLiteral("delete fields"), e);
        return {};
    }
}

QByteArray QpdfTools::setTabOrder(const QByteArray& pdf, const QByteArray& password, int page,
                                  const QList<int>& order, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle pageDict = widgetsPage(allPages(qpdf), page);
        QPDFObjectHandle annots =
            pageDict.isDictionary() ? pageDict.getKey("/Annots") : QPDFObjectHandle::newNull();
        if (!annots.isArray()) {
            return {};
        }
        const std::vector<QPDFObjectHandle> old = annots.getArrayAsVector();
        const int count = int(old.size());
        QPDFObjectHandle sorted = QPDFObjectHandle::newArray();
        for (const QPDFObjectHandle& annot : old) {
            if (!widgetsIsWidget(annot)) {
                sorted.appendItem(annot);
            }
        }
        std::vector<bool> placed(old.size(), false);
        for (int index : order) {
            if (index >= 0 && index < count && !placed.at(size_t(index)) &&
                widgetsIsWidget(old.at(size_t(index)))) {
                placed.at(size_t(index)) = true;
                sorted.appendItem(old.at(size_t(index)));
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!placed.at(size_t(i)) && widgetsIsWidget(old.at(size_t(i)))) {
                sorted.appendItem(old.at(size_t(i)));
            }
        }
        pageDict.replaceKey("/Annots", sorted);
        pageDict.removeKey("/Tabs");
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        reportFailure(error, QStringLiteral("tab order"), e);
        return {};
    }
}

QByteArray QpdfTools::setFieldImage(const QByteArray& pdf, const QByteArray& password, int page, int index,
                                    const QImage& picture, QString* error)
{
    try {
        if (picture.isNull()) {
            return {};
        }
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle widget = widgetsAnnotAt(widgetsPage(allPages(qpdf), page), index);
        double r[4];
        if (!widgetsIsWidget(widget) || !widgetsRect(widget.getKey("/Rect"), r)) {
            return {};
        }
        const double boxWidth = std::abs(r[2] - r[0]);
        const double boxHeight = std::abs(r[3] - r[1]);

        const QImage stored = widgetsStoredPicture(picture);
        QPDFObjectHandle image = imageStream(qpdf, stored.size(), "/DeviceRGB", widgetsPixels(stored), ImageData::Raw);

        // Centred, keeping its proportions.
        const double scale = std::min(boxWidth / stored.width(), boxHeight / stored.height());
        const double drawnWidth = stored.width() * scale;
        const double drawnHeight = stored.height() * scale;
        const QByteArray content =
            "q " + PdfNumber::text(drawnWidth, 2, PdfNumber::Zeros::Kept) + " 0 0 " +
            PdfNumber::text(drawnHeight, 2, PdfNumber::Zeros::Kept) + ' ' +
            PdfNumber::text((boxWidth - drawnWidth) / 2, 2, PdfNumber::Zeros::Kept) + ' ' +
            PdfNumber::text((boxHeight - drawnHeight) / 2, 2, PdfNumber::Zeros::Kept) + " cm /Img Do Q\n";
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf, content.toStdString());
        QPDFObjectHandle formDict = form.getDict();
        formDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        formDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        formDict.replaceKey("/BBox", realArray({0, 0, boxWidth, boxHeight}));
        QPDFObjectHandle pictures = QPDFObjectHandle::newDictionary();
        pictures.replaceKey("/Img", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", pictures);
        formDict.replaceKey("/Resources", resources);

        QPDFObjectHandle looks = QPDFObjectHandle::newDictionary();
        looks.replaceKey("/N", form);
        widget.replaceKey("/AP", looks);
        if (!widget.getKey("/MK").isDictionary()) {
            widget.replaceKey("/MK", QPDFObjectHandle::newDictionary());
        }
        QPDFObjectHandle mk = widget.getKey("/MK");
        mk.replaceKey("/I", form);
        mk.replaceKey("/TP", QPDFObjectHandle::newInteger(1));
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        reportFailure(error, QStringLiteral("image field"), e);
        return {};
    }
}

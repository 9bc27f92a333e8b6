// AnnotDictionaries: annotation entries read through qpdf, matched to PDFium's annotations.
#include "annotations/AnnotDictionaries.h"
#include "attachments/QpdfToolsAttachments.h"

#include "annotations/AnnotRead.h"
#include "links/QpdfToolsLinks.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"

#include <QHash>
#include <QMultiHash>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace {

const QString dictionariesLog = QStringLiteral("qpdf.log");
// Annotations of one name compared with one of PDFium's at most: more (a page
// of many unnamed ones) are told apart by the document's current bytes.
constexpr qsizetype dictionariesMaxCandidates = 8;

// PDFium's subtype numbers by name; a name not here is PDFium's "unknown" (0).
int dictionariesSubtype(const QString& name)
{
    // The position gives the number, index plus one, so the order must stay as it is: "/Highlight"
    // at index 8 yields 9, and "/Widget" at index 19 yields 20. An entry inserted in the middle
    // would shift every number after it and break the comparison in dictionariesSame.
    static const std::array<const char*, 28> names = {
        "/Text",   "/Link",    "/FreeText",       "/Line",   "/Square",      "/Circle",    "/Polygon",
        "/PolyLine", "/Highlight", "/Underline",  "/Squiggly", "/StrikeOut", "/Stamp",     "/Caret",
        "/Ink",    "/Popup",   "/FileAttachment", "/Sound",  "/Movie",       "/Widget",    "/Screen",
        "/PrinterMark", "/TrapNet", "/Watermark", "/3D",     "/RichMedia",   "/XFAWidget", "/Redact",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names.at(i))) {
            return int(i) + 1;
        }
    }
    return 0;
}

// Reads one entry leniently: anything but a finite number counts as 0, so the comparisons and
// clamps built on it never see NaN or infinity. Callers check beforehand that array is an array
// with an entry at index.
double dictionariesNumber(QPDFObjectHandle array, int index)
{
    QPDFObjectHandle item = array.getArrayItem(index);
    const double value = item.isNumber() ? item.getNumericValue() : 0.0;
    return std::isfinite(value) ? value : 0.0;
}

// Whether dict is the annotation PDFium knows as annot: same subtype,
// rectangle (as PDFium holds it, in floats), /NM and /M.
bool dictionariesSame(QPDFObjectHandle dict, FPDF_ANNOTATION annot)
{
    // The dictionary test comes first because list entries arrive here unchecked, and the keys
    // below are read only from a dictionary.
    if (!dict.isDictionary() || dictionariesSubtype(QpdfTools::nameValue(dict.getKey("/Subtype"))) !=
                                    FPDFAnnot_GetSubtype(annot)) {
        return false;
    }
    FS_RECTF rect{};
    QPDFObjectHandle r = dict.getKey("/Rect");
    const bool hasRect = r.isArray() && r.getArrayNItems() >= 4;
    // Both sides must agree on whether there is a rectangle at all. When neither has one, the
    // names and dates below decide alone.
    if (FPDFAnnot_GetRect(annot, &rect) != hasRect) {
        return false;
    }
    if (hasRect) {
        const double x0 = dictionariesNumber(r, 0);
        const double y0 = dictionariesNumber(r, 1);
        const double x1 = dictionariesNumber(r, 2);
        const double y1 = dictionariesNumber(r, 3);
        const auto near = [](double a, float b) { return std::abs(a - double(b)) < 0.01; };
        // A /Rect may give its two corners in either order, so the smaller and larger of each pair
        // are compared: [300 50 100 80] matches left 100, right 300, bottom 50, top 80. The
        // tolerance absorbs the rounding of doubles to floats.
        if (!near(std::min(x0, x1), rect.left) || !near(std::max(x0, x1), rect.right) ||
            !near(std::min(y0, y1), rect.bottom) || !near(std::max(y0, y1), rect.top)) {
            return false;
        }
    }
    // An annotation whose /M has changed since loading fails here, which sends the lookup on to
    // the later sources instead of to its old entries.
    return QpdfTools::textValue(dict.getKey("/NM")) == AnnotRead::annotString(annot, "NM") &&
           QpdfTools::textValue(dict.getKey("/M")) == AnnotRead::annotString(annot, "M");
}

QPDFObjectHandle dictionariesNumberArray(const QList<double>& numbers)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (double number : numbers) {
        array.appendItem(QPDFObjectHandle::newReal(number, 6));
    }
    return array;
}

// What the engine wrote into annot when it added it, as a dictionary of the
// entries read here; null when annot is not one it added to this document
// (same page, subtype, rectangle and /M under its /NM), or when the entry
// asked for is one it does not keep.
QPDFObjectHandle dictionariesWritten(const AnnotWrittenTable* written, FPDF_ANNOTATION annot, int pageIndex,
                                     bool forFile)
{
    // The dictionary made below has no /FS, so a caller who wants the file must get null here;
    // otherwise the lookup would stop at a dictionary that seems to have no attachment.
    if (!written || forFile) {
        return QPDFObjectHandle::newNull();
    }
    const auto found = written->byName.constFind(AnnotRead::annotString(annot, "NM"));
    if (found == written->byName.cend() || found->page != pageIndex ||
        found->subtype != FPDFAnnot_GetSubtype(annot) ||
        found->modified != AnnotRead::annotString(annot, "M")) {
        return QPDFObjectHandle::newNull();
    }
    FS_RECTF rect{};
    const auto near = [](float a, float b) { return std::abs(double(a) - double(b)) < 0.01; };
    // The rectangle is compared too, so an annotation moved since it was recorded is not answered
    // from the record.
    if (!FPDFAnnot_GetRect(annot, &rect) || !near(rect.left, found->rect.left) ||
        !near(rect.right, found->rect.right) || !near(rect.bottom, found->rect.bottom) ||
        !near(rect.top, found->rect.top)) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    // Only /Rect and the colours are put in. With no /AP in it, appearancePlacement gives the
    // identity for such an annotation.
    dict.replaceKey("/Rect", dictionariesNumberArray({rect.left, rect.bottom, rect.right, rect.top}));
    if (!found->colour.isEmpty()) {
        dict.replaceKey("/C", dictionariesNumberArray(found->colour));
    }
    if (!found->interior.isEmpty()) {
        dict.replaceKey("/IC", dictionariesNumberArray(found->interior));
    }
    return dict;
}

// The numbers of an array of exactly count numbers; empty otherwise.
QList<double> dictionariesNumbers(QPDFObjectHandle array, int count)
{
    QList<double> numbers;
    // Unlike dictionariesNumber, this is all or nothing: a wrong length or a single bad entry
    // empties the result, since a box or matrix with a zero put in would place the appearance
    // wrongly.
    if (!array.isArray() || array.getArrayNItems() != count) {
        return numbers;
    }
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber() || !std::isfinite(item.getNumericValue())) {
            return {};
        }
        numbers.append(item.getNumericValue());
    }
    return numbers;
}

double dictionariesFraction(QPDFObjectHandle array, int index)
{
    // Limits a colour part to the range QColor accepts: 1.7 becomes 1, -0.2 becomes 0, and an
    // entry that is no number becomes 0.
    return std::clamp(dictionariesNumber(array, index), 0.0, 1.0);
}

} // namespace

// One document as qpdf read it, with its pages.
struct AnnotDictionariesView
{
    // Declared before qpdf so that it is destroyed after it; the bytes have to stay in place for
    // as long as qpdf may read from them.
    QByteArray bytes; // what qpdf reads in place, when it reads bytes
    QPDF qpdf;
    std::vector<QPDFObjectHandle> pages;
    // Per page looked at, the indices of its annotations by /NM.
    QHash<int, QMultiHash<QString, int>> byName;

    // The indices of the page's annotations named name (in no order).
    QList<int> named(int pageIndex, const QString& name)
    {
        // The index of a page is built at the first question about it and then reused, which holds
        // because the annotation lists of a view are not changed after it is read.
        auto page = byName.find(pageIndex);
        if (page == byName.end()) {
            page = byName.insert(pageIndex, {});
            QPDFObjectHandle list = annots(pageIndex);
            const int count =
                list.isArray() ? std::min(list.getArrayNItems(), AnnotRead::annotMaxPerPage) : 0;
            for (int i = 0; i < count; ++i) {
                QPDFObjectHandle annot = list.getArrayItem(i);
                // An entry that is no dictionary is filed under the empty name, so it can turn up
                // among the unnamed candidates; dictionariesSame rejects it there.
                page->insert(annot.isDictionary() ? QpdfTools::textValue(annot.getKey("/NM")) : QString(), i);
            }
        }
        return page->values(name);
    }

    QPDFObjectHandle annots(int pageIndex)
    {
        // The negative test must come before the cast, which would turn -1 into a huge index.
        // Pages beyond the end can be asked for, as the document may have gained pages since this
        // view was read.
        if (pageIndex < 0 || size_t(pageIndex) >= pages.size()) {
            return QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle list = pages.at(size_t(pageIndex)).getKey("/Annots");
        return list.isArray() ? list : QPDFObjectHandle::newNull();
    }
};

// Finds dictionaries for the public methods, trying the cheapest source first: the document as
// loaded, then the record of what was written, then the current bytes. Each view is opened at the
// first need. An unset optional means not tried yet, while a set one holding null means tried
// without success.
struct AnnotDictionaries::Impl
{
    std::function<bool(QPDF&)> openSource;
    std::function<QByteArray()> currentBytes;
    QByteArray password;
    std::shared_ptr<AnnotDictionariesView>* currentSlot = nullptr;
    std::shared_ptr<AnnotDictionariesView>* sourceSlot = nullptr;
    const AnnotWrittenTable* written = nullptr;
    std::optional<std::shared_ptr<AnnotDictionariesView>> source;  // tried once; null when it failed
    std::optional<std::shared_ptr<AnnotDictionariesView>> current; // the same

    AnnotDictionariesView* sourceView()
    {
        if (!source && sourceSlot && *sourceSlot) {
            source = *sourceSlot;
        }
        if (!source) {
            // Set before the attempt, so that a failure leaves null behind and later lookups of
            // this object do not open the document again.
            source.emplace();
            try {
                *source = readSource(openSource);
                // Only a successful read goes into the slot; after a failure the next object tries
                // afresh.
                if (sourceSlot && *source) {
                    *sourceSlot = *source;
                }
            } catch (const std::exception& e) {
                AppData::appendLog(dictionariesLog, QStringLiteral("annotation entries: %1").arg(QpdfFailure::logText(e)));
            }
        }
        return source->get();
    }

    AnnotDictionariesView* currentView()
    {
        if (!current && currentSlot && *currentSlot) {
            current = *currentSlot;
        }
        if (!current) {
            // As in sourceView, this marks the attempt as made, so a failure does not make every
            // further lookup write the whole document again.
            current.emplace();
            try {
                auto view = std::make_shared<AnnotDictionariesView>();
                // The bytes are stored in the view before it is opened, so qpdf reads from the
                // copy that lives as long as the view does.
                view->bytes = currentBytes();
                if (!view->bytes.isEmpty()) {
                    QpdfTools::openPdf(view->qpdf, view->bytes, password);
                    view->pages = QpdfTools::allPages(view->qpdf);
                    *current = std::move(view);
                    if (currentSlot) {
                        *currentSlot = *current;
                    }
                }
            } catch (const std::exception& e) {
                AppData::appendLog(dictionariesLog, QStringLiteral("annotation entries: %1").arg(QpdfFailure::logText(e)));
            }
        }
        return current->get();
    }

    // The dictionary of the index-th annotation of page pageIndex as PDFium
    // holds it now; null when it cannot be had. forFile: its /FS is wanted,
    // which only the document's bytes hold for an annotation added since.
    QPDFObjectHandle dictionary(FPDF_ANNOTATION annot, int pageIndex, int index, bool forFile = false)
    {
        try {
            if (AnnotDictionariesView* view = sourceView()) {
                QPDFObjectHandle list = view->annots(pageIndex);
                const int count =
                    list.isArray() ? std::min(list.getArrayNItems(), AnnotRead::annotMaxPerPage) : 0;
                // The usual case: nothing before this annotation was removed, so the index still
                // fits. It is compared all the same, because after a removal the same index holds
                // another annotation.
                if (index >= 0 && index < count && dictionariesSame(list.getArrayItem(index), annot)) {
                    return list.getArrayItem(index);
                }
                // Earlier annotations of the page removed since: the same one
                // elsewhere on the page, when nothing else there looks like it
                // (among a few of its name).
                const QList<int> candidates = view->named(pageIndex, AnnotRead::annotString(annot, "NM"));
                QPDFObjectHandle found = QPDFObjectHandle::newNull();
                int matches = 0;
                // Two matches already make the answer ambiguous, so the search stops at the
                // second.
                for (qsizetype i = 0; i < candidates.size() && i < dictionariesMaxCandidates && matches < 2; ++i) {
                    if (dictionariesSame(list.getArrayItem(candidates.at(i)), annot)) {
                        found = list.getArrayItem(candidates.at(i));
                        ++matches;
                    }
                }
                // With more candidates than were compared, even a single match proves nothing: of
                // nine unnamed annotations only eight are looked at, and the ninth might match as
                // well.
                if (matches == 1 && candidates.size() <= dictionariesMaxCandidates) {
                    return found;
                }
            }
            if (QPDFObjectHandle made = dictionariesWritten(written, annot, pageIndex, forFile); !made.isNull()) {
                return made;
            }
            // No comparison is needed here, since these bytes are the document as PDFium holds it
            // now and its page and index apply directly.
            if (AnnotDictionariesView* view = currentView()) {
                QPDFObjectHandle list = view->annots(pageIndex);
                if (list.isArray() && index >= 0 && index < list.getArrayNItems()) {
                    QPDFObjectHandle dict = list.getArrayItem(index);
                    return dict.isDictionary() ? dict : QPDFObjectHandle::newNull();
                }
            }
        } catch (const std::exception& e) {
            AppData::appendLog(dictionariesLog, QStringLiteral("annotation entries: %1").arg(QpdfFailure::logText(e)));
        }
        return QPDFObjectHandle::newNull();
    }
};

AnnotDictionaries::AnnotDictionaries(std::function<bool(QPDF&)> source, std::function<QByteArray()> current,
                                     QByteArray password, std::shared_ptr<AnnotDictionariesView>* currentSlot,
                                     const AnnotWrittenTable* written,
                                     std::shared_ptr<AnnotDictionariesView>* sourceSlot)
    : d(std::make_unique<Impl>())
{
    // Both slots belong to the caller and are written through later, at the first successful read,
    // so they must stay valid while this object is used.
    d->currentSlot = currentSlot;
    d->sourceSlot = sourceSlot;
    d->written = written;
    d->openSource = std::move(source);
    d->currentBytes = std::move(current);
    d->password = std::move(password);
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
AnnotDictionaries::~AnnotDictionaries() = default;

std::shared_ptr<AnnotDictionariesView> AnnotDictionaries::readSource(const std::function<bool(QPDF&)>& open)
{
    // Exceptions pass through to the caller on purpose; sourceView catches and logs them for
    // lookups made inside an engine job.
    auto view = std::make_shared<AnnotDictionariesView>();
    if (!open(view->qpdf)) {
        return {};
    }
    view->pages = QpdfTools::allPages(view->qpdf);
    return view;
}

QColor AnnotDictionaries::colour(FPDF_ANNOTATION annot, int pageIndex, int index, const char* key)
{
    try {
        QPDFObjectHandle dict = d->dictionary(annot, pageIndex, index);
        // When no dictionary was found, the null itself is passed on and fails the array test
        // below, giving an invalid colour.
        QPDFObjectHandle array = dict.isDictionary() ? dict.getKey(std::string("/") + key) : dict;
        if (!array.isArray()) {
            return {};
        }
        switch (array.getArrayNItems()) {
        case 1: {
            const double grey = dictionariesFraction(array, 0);
            return QColor::fromRgbF(float(grey), float(grey), float(grey));
        }
        case 3:
            return QColor::fromRgbF(float(dictionariesFraction(array, 0)), float(dictionariesFraction(array, 1)),
                                    float(dictionariesFraction(array, 2)));
        // Converted to RGB so that callers get one kind of colour whatever the file uses: 0 1 1 0
        // comes out as pure red.
        case 4:
            return QColor::fromCmykF(float(dictionariesFraction(array, 0)), float(dictionariesFraction(array, 1)),
                                     float(dictionariesFraction(array, 2)), float(dictionariesFraction(array, 3)))
                .toRgb();
        default:
            return {};
        }
    } catch (const std::exception& e) {
        AppData::appendLog(dictionariesLog, QStringLiteral("annotation colour: %1").arg(QpdfFailure::logText(e)));
    }
    return {};
}

QpdfTools::AttachmentRead AnnotDictionaries::file(FPDF_ANNOTATION annot, int pageIndex, int index, qint64 maxBytes,
                                                  QByteArray* out, const JobWatch& watch)
{
    out->clear();
    try {
        // Asking with forFile set skips the written record, so an attachment added since loading
        // is looked up in the current bytes.
        QPDFObjectHandle dict = d->dictionary(annot, pageIndex, index, true);
        if (!dict.isDictionary()) {
            return QpdfTools::AttachmentRead::None;
        }
        return QpdfTools::readFileSpec(dict.getKey("/FS"), maxBytes, out, watch);
    } catch (const std::exception& e) {
        AppData::appendLog(dictionariesLog, QStringLiteral("attached file: %1").arg(QpdfFailure::logText(e)));
    }
    // Cleared again because the read may have been cut short by the exception, and *out must be
    // empty for any result but Ok.
    out->clear();
    return QpdfTools::AttachmentRead::Unreadable;
}

QTransform AnnotDictionaries::appearancePlacement(FPDF_ANNOTATION annot, int pageIndex, int index)
{
    try {
        QPDFObjectHandle dict = d->dictionary(annot, pageIndex, index);
        QPDFObjectHandle ap = dict.isDictionary() ? dict.getKey("/AP") : dict;
        // Each step passes a null on to the next, so a missing dictionary, /AP or /N all end at
        // the stream test. An /N that is a dictionary of several states is no stream either and
        // gives the identity.
        QPDFObjectHandle stream = ap.isDictionary() ? ap.getKey("/N") : ap;
        if (!stream.isStream()) {
            return {};
        }
        const QList<double> box = dictionariesNumbers(stream.getDict().getKey("/BBox"), 4);
        const QList<double> rect = dictionariesNumbers(dict.getKey("/Rect"), 4);
        if (box.isEmpty() || rect.isEmpty()) {
            return {};
        }
        QTransform matrix;
        const QList<double> m = dictionariesNumbers(stream.getDict().getKey("/Matrix"), 6);
        // Without a usable /Matrix the default identity stays, which is also what PDF prescribes
        // for a missing one. The six numbers go in unchanged, as QTransform takes them in the same
        // order.
        if (!m.isEmpty()) {
            matrix = QTransform(m.at(0), m.at(1), m.at(2), m.at(3), m.at(4), m.at(5));
        }
        // mapRect gives the upright box around the transformed corners: a /BBox of 0 0 20 10
        // turned by the matrix 0 1 -1 0 0 0 becomes x from -10 to 0 and y from 0 to 20.
        const QRectF drawn = matrix.mapRect(QRectF(QPointF(box.at(0), box.at(1)), QPointF(box.at(2), box.at(3))).normalized());
        const QRectF target = QRectF(QPointF(rect.at(0), rect.at(1)), QPointF(rect.at(2), rect.at(3))).normalized();
        // The fit divides by both sizes, so an empty box has to leave before it.
        if (drawn.width() <= 0 || drawn.height() <= 0) {
            return {};
        }
        // QTransform products apply from left to right: move the box to the origin, scale it, move
        // it to the rectangle. A box 0 0 100 50 fitted to 200 300 400 400 is doubled and shifted,
        // so the point 10,10 lands on 220,320.
        const QTransform fit = QTransform::fromTranslate(-drawn.left(), -drawn.top()) *
                               QTransform::fromScale(target.width() / drawn.width(), target.height() / drawn.height()) *
                               QTransform::fromTranslate(target.left(), target.top());
        const QTransform placement = matrix * fit;
        const auto same = [](double a, double b) { return std::abs(a - b) < 0.0005; };
        // A placement that differs from the identity only by rounding is returned as the exact
        // identity; a shift of 0.0004 points counts as none.
        if (same(placement.m11(), 1) && same(placement.m12(), 0) && same(placement.m21(), 0) &&
            same(placement.m22(), 1) && same(placement.dx(), 0) && same(placement.dy(), 0)) {
            return {};
        }
        return placement;
    } catch (const std::exception& e) {
        AppData::appendLog(dictionariesLog, QStringLiteral("appearance placement: %1").arg(QpdfFailure::logText(e)));
    }
    return {};
}

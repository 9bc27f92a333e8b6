// Reading single values of an annotation: texts, names, colours, reply links.
#include "annotations/AnnotRead.h"

#include "PdfEngine.h"
#include "annotations/AnnotDictionaries.h"
#include "annotations/AnnotInfo.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The subtype numbers the records carry are the renderer's own.
static_assert(AnnotSubtype::Text == FPDF_ANNOT_TEXT);
// The comparison runs at compile time, so a number that differs between the two sets stops the
// build instead of sending an annotation down the wrong branch later.
static_assert(AnnotSubtype::Link == FPDF_ANNOT_LINK);
static_assert(AnnotSubtype::FreeText == FPDF_ANNOT_FREETEXT);
static_assert(AnnotSubtype::Line == FPDF_ANNOT_LINE);
static_assert(AnnotSubtype::Square == FPDF_ANNOT_SQUARE);
static_assert(AnnotSubtype::Circle == FPDF_ANNOT_CIRCLE);
static_assert(AnnotSubtype::Polygon == FPDF_ANNOT_POLYGON);
static_assert(AnnotSubtype::PolyLine == FPDF_ANNOT_POLYLINE);
static_assert(AnnotSubtype::Highlight == FPDF_ANNOT_HIGHLIGHT);
static_assert(AnnotSubtype::Underline == FPDF_ANNOT_UNDERLINE);
static_assert(AnnotSubtype::Squiggly == FPDF_ANNOT_SQUIGGLY);
static_assert(AnnotSubtype::StrikeOut == FPDF_ANNOT_STRIKEOUT);
static_assert(AnnotSubtype::Stamp == FPDF_ANNOT_STAMP);
static_assert(AnnotSubtype::Caret == FPDF_ANNOT_CARET);
static_assert(AnnotSubtype::Ink == FPDF_ANNOT_INK);
static_assert(AnnotSubtype::Popup == FPDF_ANNOT_POPUP);
static_assert(AnnotSubtype::FileAttachment == FPDF_ANNOT_FILEATTACHMENT);
static_assert(AnnotSubtype::Widget == FPDF_ANNOT_WIDGET);

namespace {

// Appearance streams looked at for a colour.
constexpr unsigned long annotReadMaxColourBytes = 4194304;
// The key PDFium puts into an annotation it drew an appearance for itself.
constexpr const char* annotReadRendererDrawnKey = "PDFIUM_HasGeneratedAP";

// Where the annotation lies, for its key (AnnotKeys::Print::place): its
// rectangle in hundredths of a point, all 0 without one. Numbers beyond any
// page are held at the largest page's size.
std::array<int, 4> readPlace(FPDF_ANNOTATION annot)
{
    FS_RECTF rect{};
    if (!FPDFAnnot_GetRect(annot, &rect)) {
        return {};
    }
    const auto hundredths = [](float value) {
        // Both limits fit an int easily: 14400 points times 100 is 1,440,000. Without them a huge
        // /Rect value could overflow the cast. A left edge of 72.126 points is kept as 7213.
        constexpr double bound = 14400.0 * 100.0;
        // Infinity and NaN become 0 first, because a clamp lets NaN through and rounding NaN has
        // no defined result.
        const double scaled = std::isfinite(value) ? double(value) * 100.0 : 0.0;
        return int(std::lround(std::clamp(scaled, -bound, bound)));
    };
    return {hundredths(rect.left), hundredths(rect.bottom), hundredths(rect.right), hundredths(rect.top)};
}

// A colour operator of a content stream: three numbers and RG (stroke) or rg
// (fill).
const QRegularExpression& annotReadColourOperator()
{
    // For "1 0.5 0 rg" the captures are 1, 0.5, 0 and rg. Grey and CMYK operators do not match, so
    // colours set through them are passed over. The expression is built once and shared by later
    // calls.
    static const QRegularExpression expression(
        QStringLiteral("([\\d.]+)\\s+([\\d.]+)\\s+([\\d.]+)\\s+(RG|rg)\\b"));
    return expression;
}

double annotReadFraction(const QString& text)
{
    return std::clamp(text.toDouble(), 0.0, 1.0);
}

// The first non-black, non-white stroke and fill colours the stream sets.
void annotReadAppearanceColours(const QString& stream, QColor* stroke, QColor* fill)
{
    QRegularExpressionMatchIterator matches = annotReadColourOperator().globalMatch(stream);
    // The scan ends once both colours are found; until then an operator whose colour is already
    // set changes nothing, so the first usable one of each kind wins.
    while (matches.hasNext() && !(stroke->isValid() && fill->isValid())) {
        const QRegularExpressionMatch match = matches.next();
        const double r = annotReadFraction(match.captured(1));
        const double g = annotReadFraction(match.captured(2));
        const double b = annotReadFraction(match.captured(3));
        // The test is exact and runs on the clamped values: "2 2 2 rg" counts as white and is
        // skipped, while a near black such as 0.01 0 0 is accepted.
        if ((r == 0 && g == 0 && b == 0) || (r == 1 && g == 1 && b == 1)) {
            continue;
        }
        QColor* target = match.captured(4) == QLatin1String("RG") ? stroke : fill;
        if (!target->isValid()) {
            *target = QColor::fromRgbF(float(r), float(g), float(b));
        }
    }
}

} // namespace

QString AnnotRead::annotString(FPDF_ANNOTATION annot, const char* key, unsigned long maxBytes)
{
    return readPdfiumUtf16(
        [&](void* buffer, unsigned long length) {
            return FPDFAnnot_GetStringValue(annot, key, static_cast<FPDF_WCHAR*>(buffer), length);
        },
        3, maxBytes);
}

unsigned long AnnotRead::annotStringBytes(FPDF_ANNOTATION annot, const char* key)
{
    // The key is asked for first because PDFium reports 2 bytes, a lone terminator, for a missing
    // key as well. So 0 means missing and 2 means present but empty.
    return FPDFAnnot_HasKey(annot, key) ? FPDFAnnot_GetStringValue(annot, key, nullptr, 0) : 0;
}

int AnnotRead::annotIndexByName(FPDF_PAGE page, const QString& name)
{
    // An annotation without /NM has no name to match: "" names none.
    if (name.isEmpty()) {
        return -1;
    }
    const int count = std::min(FPDFPage_GetAnnotCount(page), AnnotRead::annotMaxPerPage);
    // A name with "#" is settled here and does not reach the /NM scan. With 5 annotations "#4"
    // gives 4 and "#5" gives -1. A key made by AnnotKeys, such as "#k3", fails the number
    // conversion and gives -1 too.
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int index = name.mid(1).toInt(&ok);
        return ok && index >= 0 && index < count ? index : -1;
    }
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, i));
        // An entry that cannot be opened is passed over but still counts, so the result remains an
        // index into /Annots.
        if (annot && AnnotRead::annotString(annot.get(), "NM") == name) {
            return i;
        }
    }
    return -1;
}

QList<AnnotKeys::Print> AnnotRead::annotPrints(FPDF_PAGE page)
{
    QList<AnnotKeys::Print> prints;
    const int count = std::min(FPDFPage_GetAnnotCount(page), AnnotRead::annotMaxPerPage);
    prints.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, i));
        if (annot) {
            prints.append({FPDFAnnot_GetSubtype(annot.get()), AnnotRead::annotString(annot.get(), "NM"),
                           readPlace(annot.get())});
        } else {
            // The empty print keeps the place of an entry that cannot be opened. Callers use a
            // position in this list as the /Annots index, so leaving it out would shift the
            // entries after it onto the wrong annotation.
            prints.append(AnnotKeys::Print());
        }
    }
    return prints;
}

QString AnnotRead::annotOwnName(FPDF_ANNOTATION annot)
{
    // An empty result has a meaning for both callers: readInReplyTo then falls back to the index
    // form, and readAnnot leaves the spec without a name, so that adding it again makes a new one.
    const QString name = AnnotRead::annotString(annot, "NM");
    return name.startsWith(QLatin1Char('#')) ? QString() : name;
}

QColor AnnotRead::annotEntryColor(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type,
                                  AnnotDictionaries* dictionaries, int pageIndex, int index)
{
    // The flag picks the dictionary key, which has to match the colour type handed to PDFium: /IC
    // for the interior colour, /C otherwise.
    const bool interior = type == FPDFANNOT_COLORTYPE_InteriorColor;
    // PDFium reports a default colour for a missing entry: only the key counts.
    if (!FPDFAnnot_HasKey(annot, interior ? "IC" : "C")) {
        return {};
    }
    unsigned int r = 0;
    unsigned int g = 0;
    unsigned int b = 0;
    unsigned int a = 0;
    if (FPDFAnnot_GetColor(annot, type, &r, &g, &b, &a)) {
        // The alpha PDFium returns is dropped; opacity is read separately by annotOpacity.
        return QColor(int(std::min(r, 255u)), int(std::min(g, 255u)), int(std::min(b, 255u)));
    }
    // pageIndex and index matter on this path alone, which is why annotColor can default them to 0
    // when it has no dictionaries.
    return dictionaries ? dictionaries->colour(annot, pageIndex, index, interior ? "IC" : "C") : QColor();
}

double AnnotRead::annotOpacity(FPDF_ANNOTATION annot)
{
    float value = 1;
    // A value that is not finite has to be caught before the clamp, which would pass NaN on to the
    // callers.
    if (!FPDFAnnot_GetNumberValue(annot, "CA", &value) || !std::isfinite(value)) {
        return 1.0;
    }
    return std::clamp(double(value), 0.0, 1.0);
}

QColor AnnotRead::annotColor(FPDF_ANNOTATION annot, AnnotDictionaries* dictionaries, int pageIndex, int index)
{
    const QColor stored =
        AnnotRead::annotEntryColor(annot, FPDFANNOT_COLORTYPE_Color, dictionaries, pageIndex, index);
    // An invalid colour here means either that /C is missing or that it could not be read; both go
    // on to the appearance.
    if (stored.isValid()) {
        return stored;
    }
    // What PDFium drew for an annotation without an appearance (as it drew
    // the page) shows PDFium's own defaults, not the document's colour.
    if (FPDFAnnot_HasKey(annot, annotReadRendererDrawnKey)) {
        return {};
    }
    QColor stroke;
    QColor fill;
    annotReadAppearanceColours(AnnotRead::annotAppearanceText(annot, annotReadMaxColourBytes), &stroke,
                               &fill);
    const int subtype = FPDFAnnot_GetSubtype(annot);
    // With a stream that sets "1 0 0 RG" and "1 1 0 rg", a Highlight comes out yellow and a Square
    // red. The other colour serves when the preferred one was not found.
    if (subtype == FPDF_ANNOT_TEXT || subtype == FPDF_ANNOT_HIGHLIGHT) {
        return fill.isValid() ? fill : stroke;
    }
    return stroke.isValid() ? stroke : fill;
}

QString AnnotRead::readInReplyTo(FPDF_PAGE page, FPDF_ANNOTATION annot, const AnnotKeys::Page* keys)
{
    PdfiumAnnotation target(FPDFAnnot_GetLinkedAnnot(annot, "IRT"));
    // Without an /IRT target the engine's own text entry names the parent. keyFor turns that name
    // into the page's key, or hands it back unchanged when no annotation here bears it.
    if (!target) {
        const QString named = AnnotRead::annotString(annot, "QuorvaleIRT");
        return keys ? keys->keyFor(named) : named;
    }
    const int index = FPDFPage_GetAnnotIndex(page, target.get());
    // PDFium gives index -1 for a target that is not on this page, and such a target has no key
    // here, so its own /NM is used below.
    if (keys && index >= 0 && index < keys->keys.size()) {
        return keys->keys.at(index);
    }
    const QString name = AnnotRead::annotOwnName(target.get());
    // Without keys, an unnamed target at index 4 is called "#4", the form annotIndexByName
    // understands.
    return name.isEmpty() ? QStringLiteral("#%1").arg(index) : name;
}

QString AnnotRead::readReplyType(FPDF_ANNOTATION annot)
{
    QString type;
    // An /RT stored as a string counts as missing, so the engine's own entry is then read instead.
    if (FPDFAnnot_GetValueType(annot, "RT") == FPDF_OBJECT_NAME) {
        type = AnnotRead::annotString(annot, "RT");
    }
    if (type.isEmpty()) {
        type = AnnotRead::annotString(annot, "QuorvaleRT");
    }
    // Callers compare against bare names, so "/Group" becomes "Group".
    if (type.startsWith(QLatin1Char('/'))) {
        type.remove(0, 1);
    }
    return type;
}

bool AnnotRead::annotDrawsOwnAppearance(int subtype)
{
    // readAnnot asks this before it fetches appearance text. Line, Ink, FreeText and Stamp answer
    // false, so their look is carried along as text.
    switch (subtype) {
    case FPDF_ANNOT_TEXT:
    case FPDF_ANNOT_SQUARE:
    case FPDF_ANNOT_CIRCLE:
    case FPDF_ANNOT_HIGHLIGHT:
    case FPDF_ANNOT_UNDERLINE:
    case FPDF_ANNOT_SQUIGGLY:
    case FPDF_ANNOT_STRIKEOUT:
    case FPDF_ANNOT_POPUP:
        return true;
    default:
        return false;
    }
}

QRectF AnnotRead::annotViewRect(FPDF_PAGE page, FPDF_ANNOTATION annot)
{
    FS_RECTF rect{};
    if (!FPDFAnnot_GetRect(annot, &rect)) {
        return {};
    }
    // Two opposite corners are converted. On a rotated page they can swap sides and give a
    // negative width or height, which normalized() puts right.
    return QRectF(PdfEngine::pageToView(page, rect.left, rect.top), PdfEngine::pageToView(page, rect.right, rect.bottom))
        .normalized();
}

QPolygonF AnnotRead::annotInkPath(FPDF_PAGE page, FPDF_ANNOTATION annot, unsigned long index)
{
    // The call without a buffer returns the number of points, which is checked before it sizes the
    // vector.
    const unsigned long count = FPDFAnnot_GetInkListPath(annot, index, nullptr, 0);
    if (count < 1 || count > AnnotRead::annotMaxInkPoints) {
        return {};
    }
    std::vector<FS_POINTF> points(count);
    // A second count that differs would leave points at 0,0 or cut the path short, so the whole
    // path is given up.
    if (FPDFAnnot_GetInkListPath(annot, index, points.data(), count) != count) {
        return {};
    }
    QPolygonF path;
    path.reserve(qsizetype(count));
    for (const FS_POINTF& point : points) {
        path.append(PdfEngine::pageToView(page, point.x, point.y));
    }
    return path;
}

QString AnnotRead::annotAppearanceText(FPDF_ANNOTATION annot, unsigned long maxBytes)
{
    // The limit counts UTF-16 bytes, two to a character: the colour search's 4194304 bytes hold
    // 2097152 characters, terminator included.
    return readPdfiumUtf16(
        [&](void* buffer, unsigned long length) {
            return FPDFAnnot_GetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, static_cast<FPDF_WCHAR*>(buffer),
                                   length);
        },
        3, maxBytes);
}

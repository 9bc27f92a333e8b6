// Redactor: pictures under the marks replaced by copies with the marked samples painted over.
#include "security/RedactorContent.h"

#include "security/ContentRewriter.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Named colour spaces that name colour spaces again are followed this deep.
constexpr int imagesMaxColorSpaceDepth = 8;

// NaN gives 0 and larger values stop at a billion, which an int can hold, so the cast is defined.
int imagesTruncated(double value)
{
    if (!(value == value)) {
        return 0;
    }
    return int(std::clamp(std::trunc(value), -1e9, 1e9));
}

// The picture's dictionary entries that its copy does not take: how the old
// data was stored, its soft mask (painted separately), and what would show the
// picture unredacted (its metadata, alternate pictures and an external one).
bool imagesLeftOffCopy(const std::string& key)
{
    // The copy holds decoded samples, so keeping the old /Filter would make a viewer decode them a
    // second time. redactImage() puts the soft mask back once it has been painted as well.
    return key == "/Length" || key == "/Filter" || key == "/DecodeParms" || key == "/SMask" || key == "/DL" ||
           key == "/Metadata" || key == "/Alternates" || key == "/OPI";
}

// A new stream of data with the entries of dict that skip leaves out.
template <typename Skip>
QPDFObjectHandle imagesCopy(QPDF& document, const std::string& data, QPDFObjectHandle dict, Skip&& skip)
{
    QPDFObjectHandle copy = QPDFObjectHandle::newStream(&document, data);
    QPDFObjectHandle copyDict = copy.getDict();
    for (const std::string& key : dict.getKeys()) {
        if (!skip(key)) {
            copyDict.replaceKey(key, dict.getKey(key));
        }
    }
    return copy;
}

// The stream's data decoded with every filter qpdf knows; false when it can't.
bool imagesDecoded(QPDFObjectHandle stream, std::string* data)
{
    try {
        *data = Redactor::streamData(stream, qpdf_dl_all);
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the picture, so it is passed on instead of
        // counting as undecodable. This handler must stand before the next, which would catch it
        // too.
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// The number of samples per pixel, or 0 when it can't be told, which makes redactImage() give up
// on the picture. The depth ends names that lead back to each other, such as /A to /B to /A.
int imagesComponents(QPDFObjectHandle space, QPDFObjectHandle resources, int depth)
{
    if (depth > imagesMaxColorSpaceDepth) {
        return 0;
    }
    if (space.isName()) {
        const std::string name = space.getName();
        if (name == "/DeviceGray" || name == "/CalGray" || name == "/G") {
            return 1;
        }
        if (name == "/DeviceRGB" || name == "/CalRGB" || name == "/RGB") {
            return 3;
        }
        if (name == "/DeviceCMYK" || name == "/CMYK") {
            return 4;
        }
        // A name that isn't a built-in space has to be looked up in the resources.
        if (!resources.isInitialized() || !resources.isDictionary()) {
            return 0;
        }
        QPDFObjectHandle named = resources.getKey("/ColorSpace");
        if (!named.isDictionary() || !named.hasKey(name)) {
            return 0;
        }
        return imagesComponents(named.getKey(name), resources, depth + 1);
    }
    if (!space.isArray() || space.getArrayNItems() < 1) {
        return 0;
    }
    const std::string family = Redactor::nameOrEmpty(space.getArrayItem(0));
    const int items = space.getArrayNItems();
    if (family == "/ICCBased" && items >= 2) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        QPDFObjectHandle dict = profile.isStream() ? profile.getDict() : profile;
        // The profile's stream states its number of components in /N; 3 is assumed when it is
        // absent.
        const double n = dict.isDictionary() ? Redactor::numberOr(dict.getKey("/N"), 3) : 3;
        return imagesTruncated(n);
    }
    // One sample per pixel whatever the base space has: an index into a palette, a tint or a grey
    // level.
    if (family == "/Indexed" || family == "/I" || family == "/Separation" || family == "/CalGray") {
        return 1;
    }
    if (family == "/DeviceN" && items >= 2 && space.getArrayItem(1).isArray()) {
        // /DeviceN has one sample for each colorant it names.
        int names = 0;
        for (QPDFObjectHandle colorant : space.getArrayItem(1).aitems()) {
            names += colorant.isName() ? 1 : 0;
        }
        return names;
    }
    if (family == "/CalRGB" || family == "/Lab") {
        return 3;
    }
    return 0;
}

// Writes value into sample index (components × column + component) of a row.
void imagesSetSample(std::string& samples, qint64 rowStart, qint64 index, int bits, unsigned value)
{
    // Samples of 8 and 16 bits fill whole bytes; the 16-bit ones are stored with the high byte
    // first.
    if (bits == 8) {
        samples[std::size_t(rowStart + index)] = char(value);
        return;
    }
    if (bits == 16) {
        samples[std::size_t(rowStart + index * 2)] = char(value >> 8);
        samples[std::size_t(rowStart + index * 2 + 1)] = char(value & 0xFF);
        return;
    }
    // Smaller samples are packed from the high bit down and, as 1, 2 and 4 divide 8, don't cross a
    // byte. With 2 bits, index 5 starts at bit 10: byte 1, shift 4, mask 0x30.
    const qint64 bit = index * bits;
    const int shift = 8 - bits - int(bit % 8);
    const unsigned mask = ((1u << bits) - 1) << shift;
    char& byte = samples[std::size_t(rowStart + bit / 8)];
    // Only the masked bits change, because the rest of the byte can belong to pixels outside the
    // mark.
    byte = char((unsigned(std::uint8_t(byte)) & ~mask) | ((value << shift) & mask));
}

} // namespace

namespace Redactor {

int colorComponents(QPDFObjectHandle colorSpace, QPDFObjectHandle resources)
{
    return imagesComponents(colorSpace, resources, 0);
}

bool isDeviceCmyk(QPDFObjectHandle colorSpace)
{
    return colorSpace.isNameAndEquals("/DeviceCMYK") || colorSpace.isNameAndEquals("/CMYK");
}

// Maps each mark back into the unit square the picture is drawn in and overwrites the samples
// there. All checks come before the first write, so false means the samples are unchanged. True
// doesn't mean something was painted: there may be no marks, or none that touch the picture.
bool paintMarks(std::string& samples, int width, int height, int components, int bitsPerComponent, bool cmyk,
                const QTransform& ctm, const RewriteOptions& options, bool softMask)
{
    const int bits = bitsPerComponent;
    if (width <= 0 || height <= 0 || components <= 0 ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
        return false;
    }
    // Each row is padded to a whole byte: 10 pixels of one 1-bit component take (10 + 7) / 8 = 2
    // bytes.
    const qint64 rowBytes = (qint64(width) * components * bits + 7) / 8;
    // Too few samples would let the loops below write past the end of the string, and a matrix
    // without an inverse can't bring the marks back to the picture.
    if (qint64(samples.size()) < qint64(height) * rowBytes || !ctm.isInvertible()) {
        return false;
    }
    if (options.marks.isEmpty()) {
        return true;
    }
    const unsigned largest = (1u << bits) - 1;
    const QTransform toImage = ctm.inverted();
    for (const QRectF& mark : options.marks) {
        // For a turned or skewed picture this is the box around the mapped mark, so more than the
        // mark may be painted, but not less.
        const QRectF r = toImage.mapRect(mark);
        // r.bottom() is the larger y: the upper edge, which lies nearer the first row.
        const double x0 = std::max(0.0, std::floor(r.left() * width) - 1);
        const double x1 = std::min(width - 1.0, std::ceil(r.right() * width) + 1);
        // Rows count down from the top while y grows upwards, hence 1 - y. With 100 rows, a mark
        // from 0.2 to 0.5 covers rows 50 to 80, and one more on either side makes it 49 to 81.
        const double y0 = std::max(0.0, std::floor((1 - r.bottom()) * height) - 1);
        const double y1 = std::min(height - 1.0, std::ceil((1 - r.top()) * height) + 1);
        // A mark beside the picture ends here: with 100 columns and a left edge at 1.2, x0 is 119
        // and x1 is 99.
        if (!(x0 <= x1) || !(y0 <= y1)) {
            continue;
        }
        for (qint64 y = qint64(y0); y <= qint64(y1); ++y) {
            for (qint64 x = qint64(x0); x <= qint64(x1); ++x) {
                for (int c = 0; c < components; ++c) {
                    // Black is 0 in grey and RGB, but full black ink, the fourth component, in
                    // CMYK. In a soft mask the largest value is opaque, so that the painted patch
                    // shows.
                    const unsigned value = softMask || (cmyk && c == 3) ? largest : 0;
                    imagesSetSample(samples, y * rowBytes, x * components + c, bits, value);
                }
            }
        }
    }
    return true;
}

// Returns an empty handle when the picture can't be decoded or painted. The original isn't
// modified, so other places that draw it are unaffected.
QPDFObjectHandle redactImage(ContentRewriter& rewriter, QPDFObjectHandle image, const QTransform& ctm)
{
    QPDFObjectHandle dict = image.getDict();
    const int width = imagesTruncated(numberOr(dict.getKey("/Width"), 0));
    const int height = imagesTruncated(numberOr(dict.getKey("/Height"), 0));
    int components = 1;
    int bits = 1;
    QPDFObjectHandle imageMask = dict.getKey("/ImageMask");
    // A stencil mask has one bit per pixel and no colour space, so the values of 1 above stand for
    // it.
    if (!imageMask.isBool() || !imageMask.getBoolValue()) {
        bits = imagesTruncated(numberOr(dict.getKey("/BitsPerComponent"), 8));
        components = colorComponents(dict.getKey("/ColorSpace"), rewriter.resources());
    }
    std::string samples;
    // An unknown colour space is turned away before the costly decoding.
    if (components <= 0 || !imagesDecoded(image, &samples)) {
        return {};
    }
    const bool cmyk = isDeviceCmyk(dict.getKey("/ColorSpace"));
    if (!paintMarks(samples, width, height, components, bits, cmyk, ctm, rewriter.options(), false)) {
        return {};
    }
    QPDFObjectHandle copy = imagesCopy(rewriter.document(), samples, dict, imagesLeftOffCopy);
    QPDFObjectHandle softMask = dict.getKey("/SMask");
    // The soft mask may have a size of its own but covers the same unit square, so the same matrix
    // places the marks. If it can't be decoded or painted, the copy goes without one and is drawn
    // opaque.
    if (softMask.isStream()) {
        QPDFObjectHandle maskDict = softMask.getDict();
        std::string maskSamples;
        if (imagesDecoded(softMask, &maskSamples) &&
            paintMarks(maskSamples, imagesTruncated(numberOr(maskDict.getKey("/Width"), 0)),
                       imagesTruncated(numberOr(maskDict.getKey("/Height"), 0)), 1,
                       imagesTruncated(numberOr(maskDict.getKey("/BitsPerComponent"), 8)), false, ctm,
                       rewriter.options(), true)) {
            copy.getDict().replaceKey(
                "/SMask", imagesCopy(rewriter.document(), maskSamples, maskDict, [](const std::string& key) {
                    return key == "/Length" || key == "/Filter" || key == "/DecodeParms" || key == "/DL";
                }));
        }
    }
    return copy;
}

// Returns 0 to leave the picture as it is, 1 to draw what was written to replacement, and 2 to
// remove it. The replacement is set only with 1.
int rewriteImage(ContentRewriter& rewriter, const GraphicsState& state, QPDFObjectHandle image,
                 std::string* replacement)
{
    const RewriteOptions& options = rewriter.options();
    RewriteCounts& counts = rewriter.counts();
    // PDF draws a picture in the unit square, so mapping that square gives its place on the page.
    const QRectF box = state.ctm.mapRect(QRectF(0, 0, 1, 1));
    // Checked before the marks, so pictures outside the visible area go even when marks aren't
    // used.
    if (outsideVisibleArea(box, options.visibleArea)) {
        ++counts.imagesRemoved;
        return 2;
    }
    if (!options.useMarks || !boxHitsMarks(box, options)) {
        return 0;
    }
    QPDFObjectHandle copy = redactImage(rewriter, image, state.ctm);
    if (copy.isInitialized()) {
        ++counts.images;
        *replacement = rewriter.addXObject(copy) + " Do";
        return 1;
    }
    // Keeping a picture that couldn't be painted would leave what lies under the mark in place, so
    // it goes whole and a note tells why.
    ++counts.imagesRemoved;
    counts.notes.append(
        QStringLiteral(
            "A picture under a mark couldn't be changed (it is stored as %1), so it was removed whole.")
            .arg(QString::fromStdString(image.getDict().getKey("/Filter").unparse())));
    return 2;
}

} // namespace Redactor

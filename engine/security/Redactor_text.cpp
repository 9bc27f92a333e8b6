// Redactor: glyphs under the marks taken out of text-showing operators, the others kept in place.
#include "security/RedactorContent.h"

#include "security/ContentRewriter.h"
#include "security/Redactor.h"
#include "syntax/PdfNumber.h"

#include <cmath>

namespace {

// Whether the glyph whose box is this goes.
bool textGlyphGoes(const QRectF& box, const Redactor::RewriteOptions& options, int renderMode)
{
    if (options.useMarks) {
        const double area = box.width() * box.height();
        for (const QRectF& mark : options.marks) {
            if (mark.contains(box.center())) {
                return true;
            }
            if (area > 0 && Redactor::overlapArea(box, mark) >= 0.3 * area) {
                return true;
            }
        }
    }
    if (options.dropInvisibleText && renderMode == 3) {
        return true;
    }
    return !options.visibleArea.isEmpty() &&
           Redactor::overlapArea(box.adjusted(-0.5, -0.5, 0.5, 0.5), options.visibleArea) <= 0;
}

// The TJ that shows the glyphs that stay with their bytes as they stood, and
// puts an adjustment where glyphs went.
std::string textShowKept(const std::vector<Redactor::ShowSegment>& segments,
                         const Redactor::FontMetrics& font, const Redactor::GraphicsState& state)
{
    const double scale = (font.vertical ? 1.0 : state.horizontalScale) * state.fontSize;
    std::string out = "[";
    std::string pending;
    double adjustment = 0;
    auto flush = [&] {
        if (!pending.empty()) {
            out += Redactor::hexString(pending);
            pending.clear();
        }
    };
    auto writeAdjustment = [&] {
        if (std::fabs(adjustment) > 1e-6) {
            out += " " + PdfNumber::text(adjustment, 4).toStdString() + " ";
            adjustment = 0;
        }
    };
    for (const Redactor::ShowSegment& segment : segments) {
        if (segment.isNumber) {
            flush();
            adjustment += segment.number;
            continue;
        }
        for (std::size_t k = 0; k < segment.codes.size(); ++k) {
            if (segment.removed[k]) {
                flush();
                if (std::fabs(scale) > 1e-9) {
                    adjustment += segment.advances[k] / scale * -1000;
                }
            } else {
                writeAdjustment();
                pending += segment.codes[k];
            }
        }
    }
    flush();
    writeAdjustment();
    return out + "] TJ";
}

} // namespace

namespace Redactor {

std::string hexString(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    out.reserve(bytes.size() * 2 + 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out + ">";
}

void measureString(ContentRewriter& rewriter, const GraphicsState& state, const FontMetrics& font,
                   QTransform* textMatrix, const std::string& bytes, std::vector<ShowSegment>* segments)
{
    std::vector<int> lengths;
    const std::vector<std::uint32_t> codes = splitCodes(font, bytes, &lengths);
    const double unit = font.isType3 ? font.widthScale : 0.001;
    const QTransform size(state.fontSize * state.horizontalScale, 0, 0, state.fontSize, 0, state.rise);
    ShowSegment segment;
    std::size_t at = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        segment.codes.push_back(bytes.substr(at, std::size_t(lengths[k])));
        at += std::size_t(lengths[k]);
        const double w0 = codeWidth(font, codes[k]) * unit;
        const bool space = lengths[k] == 1 && codes[k] == 32;
        const QTransform glyph = size * *textMatrix * state.ctm;
        const QRectF local = font.vertical
                                 ? QRectF(QPointF(-0.5, -1), QPointF(0.5, 0))
                                 : QRectF(QPointF(0, font.descent), QPointF(std::max(0.05, w0), font.ascent));
        const QRectF box = glyph.mapRect(local);
        double advance = 0;
        if (font.vertical) {
            advance = state.charSpacing - state.fontSize + (space ? state.wordSpacing : 0);
            *textMatrix = QTransform::fromTranslate(0, advance) * *textMatrix;
        } else {
            advance = (w0 * state.fontSize + state.charSpacing + (space ? state.wordSpacing : 0)) *
                      state.horizontalScale;
            *textMatrix = QTransform::fromTranslate(advance, 0) * *textMatrix;
        }
        segment.advances.push_back(advance);
        segment.removed.push_back(textGlyphGoes(box, rewriter.options(), state.renderMode));
    }
    segments->push_back(std::move(segment));
}

bool rewriteShowText(ContentRewriter& rewriter, const GraphicsState& state, QTransform* textMatrix,
                     QPDFObjectHandle operand, bool isTJ, std::string* output)
{
    const FontMetrics& font = fontFor(rewriter, state.fontName);
    std::vector<ShowSegment> segments;
    if (operand.isString()) {
        measureString(rewriter, state, font, textMatrix, operand.getStringValue(), &segments);
    } else if (isTJ && operand.isArray()) {
        for (QPDFObjectHandle item : operand.aitems()) {
            if (item.isString()) {
                measureString(rewriter, state, font, textMatrix, item.getStringValue(), &segments);
            } else if (item.isInteger() || item.isReal()) {
                ShowSegment number;
                number.isNumber = true;
                number.number = item.getNumericValue();
                const double move = -number.number / 1000 * state.fontSize;
                *textMatrix = (font.vertical ? QTransform::fromTranslate(0, move)
                                             : QTransform::fromTranslate(move * state.horizontalScale, 0)) *
                              *textMatrix;
                segments.push_back(number);
            }
        }
    } else {
        return false;
    }
    int removed = 0;
    for (const ShowSegment& segment : segments) {
        for (bool goes : segment.removed) {
            removed += goes ? 1 : 0;
        }
    }
    if (removed == 0) {
        return false;
    }
    rewriter.counts().glyphs += removed;
    *output = textShowKept(segments, font, state);
    return true;
}

} // namespace Redactor

// Redactor: glyphs under the marks taken out of text-showing operators, the others kept in place.
#include "security/RedactorContent.h"

#include "security/ContentRewriter.h"
#include "security/Redactor.h"
#include "syntax/PdfNumber.h"

#include <algorithm>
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

// A glyph's box in its own text space before the font size: a horizontal
// font's from the origin to its width (at least a twentieth), between the
// descent and the ascent.
QRectF textGlyphLocal(const Redactor::FontMetrics& font, double width)
{
    return font.vertical ? QRectF(QPointF(-0.5, -1), QPointF(0.5, 0))
                         : QRectF(QPointF(0, font.descent), QPointF(std::max(0.05, width), font.ascent));
}

// The sum of the sizes of a matrix's entries.
double textNorm(const QTransform& m)
{
    return std::abs(m.m11()) + std::abs(m.m12()) + std::abs(m.m21()) + std::abs(m.m22()) + std::abs(m.dx()) +
           std::abs(m.dy());
}

// Whether no glyph of a string can go, so that none needs a box of its own:
// neither its render mode nor a visible area decides for it, and the box that
// holds every glyph's box meets no mark even grown by far more than rounding
// can move a corner (the glyph boxes are worked out step by step through the
// text matrix, this one through the first glyph's matrix and the advances).
// widths and advances: each glyph's, as measured.
bool textStringStays(const Redactor::RewriteOptions& options, const Redactor::GraphicsState& state,
                     const Redactor::FontMetrics& font, const QTransform& textMatrix,
                     const std::vector<double>& widths, const std::vector<double>& advances)
{
    // Rounding grows with every step: a string this long is measured glyph
    // by glyph.
    constexpr std::size_t longestString = 100000;
    if ((options.dropInvisibleText && state.renderMode == 3) || !options.visibleArea.isEmpty() ||
        widths.size() > longestString) {
        return false;
    }
    if (!options.useMarks || options.marks.isEmpty()) {
        return true;
    }
    // Every glyph's box in the first glyph's text space after the font size
    // (which scales across and up, then rises).
    const QTransform size(state.fontSize * state.horizontalScale, 0, 0, state.fontSize, 0, state.rise);
    const auto spanOf = [](double a, double b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
    const QRectF first = textGlyphLocal(font, 0);
    const auto [low, high] = spanOf(first.top() * size.m22(), first.bottom() * size.m22());
    double left = 0;
    double right = 0;
    double bottom = low + state.rise;
    double top = high + state.rise;
    double pen = 0;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        const QRectF local = textGlyphLocal(font, widths[k]);
        auto [from, to] = spanOf(local.left() * size.m11(), local.right() * size.m11());
        if (font.vertical) {
            bottom = std::min(bottom, low + state.rise + pen);
            top = std::max(top, high + state.rise + pen);
        } else {
            from += pen;
            to += pen;
        }
        left = k == 0 ? from : std::min(left, from);
        right = k == 0 ? to : std::max(right, to);
        pen += advances[k];
    }
    const QTransform toPage = textMatrix * state.ctm;
    const QRectF span = toPage.mapRect(QRectF(QPointF(left, bottom), QPointF(right, top)));
    const double reach =
        1 + std::max(std::abs(left), std::abs(right)) + std::max(std::abs(bottom), std::abs(top));
    const double scale =
        reach * (1 + textNorm(size)) * (1 + textNorm(textMatrix)) * (1 + textNorm(state.ctm));
    const double slack = 1e-9 * scale + 1e-9;
    if (!std::isfinite(slack) || !std::isfinite(span.left()) || !std::isfinite(span.right()) ||
        !std::isfinite(span.top()) || !std::isfinite(span.bottom())) {
        return false;
    }
    return std::none_of(options.marks.cbegin(), options.marks.cend(), [&](const QRectF& given) {
        const QRectF mark = given.normalized();
        return span.left() - slack <= mark.right() && mark.left() <= span.right() + slack &&
               span.top() - slack <= mark.bottom() && mark.top() <= span.bottom() + slack;
    });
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
        std::size_t at = 0;
        for (std::size_t k = 0; k < segment.lengths.size(); ++k) {
            const std::size_t length = std::size_t(segment.lengths[k]);
            if (segment.removed[k]) {
                flush();
                if (std::fabs(scale) > 1e-9) {
                    adjustment += segment.advances[k] / scale * -1000;
                }
            } else {
                writeAdjustment();
                pending.append(segment.bytes, at, length);
            }
            at += length;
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
    ShowSegment segment;
    segment.bytes = bytes;
    const std::vector<std::uint32_t> codes = splitCodes(font, bytes, &segment.lengths);
    const double unit = font.isType3 ? font.widthScale : 0.001;
    segment.removed.reserve(codes.size());
    segment.advances.reserve(codes.size());
    std::vector<double> widths;
    widths.reserve(codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const double w0 = codeWidth(font, codes[k]) * unit;
        const bool space = segment.lengths[k] == 1 && codes[k] == 32;
        widths.push_back(w0);
        segment.advances.push_back(
            font.vertical ? state.charSpacing - state.fontSize + (space ? state.wordSpacing : 0)
                          : (w0 * state.fontSize + state.charSpacing + (space ? state.wordSpacing : 0)) *
                                state.horizontalScale);
    }
    // Most strings lie far from every mark: their glyphs only move the text
    // matrix on.
    const bool boxEach =
        !textStringStays(rewriter.options(), state, font, *textMatrix, widths, segment.advances);
    const QTransform size(state.fontSize * state.horizontalScale, 0, 0, state.fontSize, 0, state.rise);
    for (std::size_t k = 0; k < codes.size(); ++k) {
        bool goes = false;
        if (boxEach) {
            const QTransform glyph = size * *textMatrix * state.ctm;
            goes = textGlyphGoes(glyph.mapRect(textGlyphLocal(font, widths[k])), rewriter.options(),
                                 state.renderMode);
        }
        // translate() moves the matrix on as a product with the translation
        // does, without working out the matrix's kind again for every glyph.
        const double advance = segment.advances[k];
        if (font.vertical) {
            textMatrix->translate(0, advance);
        } else {
            textMatrix->translate(advance, 0);
        }
        segment.removed.push_back(goes);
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

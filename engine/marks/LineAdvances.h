#pragma once

#include <QFont>
#include <QString>

#include <optional>

// The advance of a line of text in a font, exactly as Qt's full shaping
// (QFontMetricsF::horizontalAdvance) gives it, without shaping every line.
//
// Qt adds up per-glyph advances in 1/64 of a pixel, and in the measuring
// fonts of page marks a printable ASCII glyph's advance changes only by its
// pair kerning with the glyph after it. So a printable ASCII line's advance is
// the sum of its characters' advances and of the kerning of each neighbouring
// pair, both measured once per font by Qt itself and kept for the process:
// sums of whole 64ths, so the result is the same number, not a close one.
// Other lines, and every line of a font that is not installed as asked (a
// fallback face whose shaping may reach further), are shaped whole.
//
// Thread-safe; the kept measures are shared by every thread.
namespace LineAdvances {

// The line's advance in pixels of font from the kept measures; nothing when
// the line has to be shaped whole.
std::optional<double> fromPairs(const QFont& font, const QString& line);

// The line's advance in pixels of font, from the kept measures or shaped whole.
double advance(const QFont& font, const QString& line);

} // namespace LineAdvances

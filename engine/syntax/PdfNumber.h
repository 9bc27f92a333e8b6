#pragma once

#include <QByteArray>
#include <QString>

// Numbers as PDF writes them: in content streams, appearance streams,
// dictionaries and the comment files. PDF takes no exponent notation, so
// every number is written in fixed point, however large or small.
namespace PdfNumber {

// What happens to the zeros at the end of the decimals.
enum class Zeros {
    Trimmed, // "1.5", "2": the shortest text for the rounded value
    Kept,    // "1.50", "2.00": always exactly digits decimals
};

// value rounded to digits decimals (0 or more) in fixed point, never with an
// exponent. A value that is no finite number is written as 0, one beyond
// PDF's range of reals (a float's, about ±3.4e38) as the range's end, and one
// that rounds to zero is never written with a minus sign.
QByteArray text(double value, int digits, Zeros zeros = Zeros::Trimmed);

// The same as a string, for text built with QString.
QString string(double value, int digits, Zeros zeros = Zeros::Trimmed);

// The shortest fixed-point text that reads back as the same float, so that
// a coordinate read from the renderer is written back unchanged; 0 for a
// value that is no finite number.
QString shortest(float value);

} // namespace PdfNumber

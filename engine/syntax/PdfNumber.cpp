// PdfNumber: numbers written the way PDF reads them.
#include "syntax/PdfNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

QByteArray PdfNumber::text(double value, int digits, Zeros zeros)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    // Readers keep reals as single-precision floats: a larger magnitude would
    // read as infinite, or not at all.
    const double largest = double(std::numeric_limits<float>::max());
    value = std::clamp(value, -largest, largest);
    QByteArray out = QByteArray::number(value, 'f', std::max(digits, 0));
    if (zeros == Zeros::Trimmed && out.contains('.')) {
        while (out.endsWith('0')) {
            out.chop(1);
        }
        if (out.endsWith('.')) {
            out.chop(1);
        }
    }
    // "-0", "-0.00": a negative value that rounded away.
    if (out.startsWith('-') && out.count('0') == out.size() - 1 - out.count('.')) {
        out.remove(0, 1);
    }
    return out;
}

QString PdfNumber::string(double value, int digits, Zeros zeros)
{
    return QString::fromLatin1(text(value, digits, zeros));
}

QString PdfNumber::shortest(float value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(value)) {
        return QStringLiteral("0");
    }
    return QString::fromLatin1(buffer, end - buffer);
}

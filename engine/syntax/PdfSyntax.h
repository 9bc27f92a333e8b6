#pragma once

#include <QString>

// Small pieces of PDF's own syntax, shared by the readers that parse it
// without qpdf.

namespace PdfSyntax {

// The value of one hex digit, either case, or -1 for any other byte.
inline int pdfHexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// PDF's white space: NUL, tab, line feed, form feed, carriage return and space.
inline bool pdfIsWhite(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A part of a PDF date ("D:YYYYMMDDHHmmSS..."): the decimal number of the
// width characters at position, or fallback when the text ends before them or
// they are not all digits.
inline int pdfDatePart(const QString& text, int position, int width, int fallback)
{
    if (position + width > text.size()) {
        return fallback;
    }
    int value = 0;
    for (int i = position; i < position + width; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return fallback;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace PdfSyntax

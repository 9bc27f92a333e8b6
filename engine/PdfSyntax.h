#pragma once

// Small pieces of PDF's own syntax, shared by the readers that parse it
// without qpdf.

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

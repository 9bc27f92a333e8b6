#pragma once

#include <QString>

// Number and date texts that the annotations engine writes into appearance
// streams, annotation dictionaries and comment files. Any thread.

// x in fixed notation with at most two decimals, trailing zeros and a
// trailing point dropped, and "-0" written as "0": 12.5, 3, 1234.57, 0.
QString annotNumber(double x);

// The current local time as a PDF date with its offset from UTC, for example
// "D:20240131154500+05'30'" (a zero offset is written "+00'00'").
QString pdfDateNow();

// A new name for an annotation the system makes: "quorvale-" and a random
// UUID in lower-case hexadecimal groups 8-4-4-4-12.
QString newAnnotName();

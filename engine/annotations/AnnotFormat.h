#pragma once

#include <QString>

// Number and date texts that the annotations engine writes into appearance
// streams, annotation dictionaries and comment files. Any thread.

namespace AnnotFormat {

// The current local time as a PDF date with its offset from UTC, for example
// "D:20240131154500+05'30'" (a zero offset is written "+00'00'").
QString pdfDateNow();

// A new name for an annotation the system makes: "quorvale-" and a random
// UUID in lower-case hexadecimal groups 8-4-4-4-12.
QString newAnnotName();

} // namespace AnnotFormat

#pragma once

#include <QString>

// Counts in the program's sentences: the number with its noun, singular for
// exactly one and plural for every other count, 0 included ("1 page",
// "0 pages", "3 pages"). Every sentence that shows a count with a noun takes
// it from here, so that none reads "1 pages".
namespace Counted {

// The count and its noun: one when count is 1, many otherwise.
QString text(qint64 count, const char* one, const char* many);

// The noun alone, as text() would put it after count.
QString noun(qint64 count, const char* one, const char* many);

} // namespace Counted

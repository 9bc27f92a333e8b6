#pragma once

#include <QString>

// The sentences that scripted steps of several areas fail with, so that one
// failure reads the same in every area. Any thread.
namespace StepSentences {

// "No document is open.": a step that needs a document tab or its page view.
QString noDocument();
// "Page 6 isn't in this document (it has 1)." for the 0-based page.
QString missingPage(int page, int pageCount);
// The same sentence for the page as the step gave it (already quoted
// where it is no number).
QString missingPage(const QString& page, int pageCount);
// "The step takes 2 numbers (x,y), not 3."
QString numbers(int wanted, const QString& form, qsizetype given);
// "The step takes 2 fields (kind|path), not 1."
QString fields(int wanted, const QString& form, qsizetype given);
// "Couldn't save the picture <path>."
QString picture(const QString& path);
// "The step takes key=value."
QString keyValue();

} // namespace StepSentences

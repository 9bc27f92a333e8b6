#pragma once

#include "PageText.h"

#include <QList>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Find-and-redact: phrases and five kinds of personal data (phone numbers,
// e-mail addresses, US Social Security numbers, card numbers, dates) in the
// text of one page, with the areas to mark for each hit.
//
// Plain logic over a PageText that the caller fetched from the engine: it
// neither reads nor changes a document. Matching runs on the page's text with
// soft hyphens and the hyphens and dashes up to the en dash read as "-", and
// line breaks as blanks; the classes of the expressions (digits, word
// characters, white space, word boundaries) are ASCII classes. GUI thread.
namespace Redactor {

struct FindOptions
{
    QStringList phrases;     // one phrase each; blank ones are ignored
    bool matchCase = false;  // phrases match with case as typed
    bool wholeWords = false; // a phrase hit may not touch a word character
    QList<int> patterns;     // the pattern categories (see patternName), in the order given
};

// One hit on a page.
struct Hit
{
    int page = 0;
    int firstChar = 0;   // index in the PageText's characters
    int charCount = 0;   // first to last character, inclusive
    QString text;        // as matched, with the page's dashes and line breaks read as above
    QString context;     // the match with up to 30 units either side, white space simplified
    QString label;       // the trimmed phrase, or the category's name
    QList<QRectF> rects; // view points; never empty
};

// The longest phrase that is looked for, in characters after trimming: a
// longer one makes an expression the matcher can't take.
constexpr int maxPhraseLength = 1000;

// The hits of the phrases, then of the patterns, on the page, sorted by first
// character. A hit over the same characters as an earlier one is dropped, so
// phrases win over patterns; a hit whose characters have no boxes is dropped.
// A phrase past maxPhraseLength finds nothing (phrasesRefusal says so first).
QList<Hit> findMatches(const PageText& text, int page, const FindOptions& options);

// The sentence that refuses the options' phrases before a search, or empty:
// "A phrase to find can be at most 1000 characters long." when one is longer.
QString phrasesRefusal(const FindOptions& options);

// The name of a pattern category: 0 "Phone numbers", 1 "Email addresses", 2
// "Social Security numbers (US)", 3 "Credit card numbers", 4 "Dates"; empty for
// any other number.
QString patternName(int category);

// The category's expressions in the order they are tried; none for a number
// outside 0..4. Compiled once.
const QList<QRegularExpression>& patternExpressions(int category);
// The category's check on a trimmed match: 7 to 15 digits for phone numbers,
// 13 to 19 digits passing the Luhn test for card numbers, a plausible day and
// month for numeric dates; everything else passes.
bool passesCheck(int category, const QString& match);
// The boxes of the characters first .. end - 1 merged line by line (a box
// joins the last rectangle when they overlap vertically by more than half the
// smaller height and it starts at most 2 points left of it), each grown by
// half a point.
QList<QRectF> hitRects(const PageText& text, int first, int end);

} // namespace Redactor

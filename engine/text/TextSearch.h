#pragma once

#include "PageText.h"

#include <QList>
#include <QRectF>
#include <QString>

// Searching a page's kept text, so that a search needs no second pass of the
// library over the page. Shared by find in the view and find-and-redact.
//
// Matching runs on the page's text with soft hyphens and the hyphens and
// dashes up to the en dash read as "-", and line breaks as blanks; a blank in
// the phrase stands for any run of white space. Plain logic, any thread.
namespace TextSearch {

// The page's characters as one string to match on, and for each of its UTF-16
// units the index of the page character it came from. Most pages need no
// surrogate pairs: there unit and character are one and charOf stays empty.
struct PageString
{
    QString string;
    QList<int> charOf;

    int charAt(qsizetype unit) const { return charOf.isEmpty() ? int(unit) : charOf.at(unit); }
};

PageString pageString(const PageText& text);

// The phrase as an expression that matches it literally, any run of white
// space standing for each blank; with wholeWords, a hit may not touch an
// ASCII word character.
QString phrasePattern(const QString& phrase, bool wholeWords);

// The hits of the phrase on the page in text order, each with its character
// boxes merged line by line (at most 64); at most maxMatches hits. None for an
// empty phrase.
QList<FindMatch> find(const PageText& text, const QString& phrase, bool matchCase, bool wholeWord,
                      int maxMatches);

// The boxes of the characters first .. end - 1 merged line by line: a box
// joins the last rectangle when they overlap vertically by more than half the
// smaller height and it starts at most 2 points left of it. Characters without
// a box are passed over.
QList<QRectF> lineRects(const PageText& text, int first, int end);

} // namespace TextSearch

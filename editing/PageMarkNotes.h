#pragma once

#include "marks/PageMarks.h"

#include <QString>
#include <QStringList>

// The words of the page-mark commands: how each kind is named, the settings a
// new mark starts from, and what the user is told after a mark was drawn.
// Pure functions; the commands and the dialog call them.
namespace PageMarkNotes {

// "header & footer", "watermark", "background" or "Bates numbers": the noun of
// undo texts and notes.
QString noun(PageMarks::Kind kind);

// "Header & Footer", "Watermark", "Background" or "Bates Numbering": the word
// of the page-mark dialog's title.
QString titleWord(PageMarks::Kind kind);

// The settings a mark of kind starts from when the document has none: the
// defaults with kind set, and per kind a centred page footer, a red "DRAFT"
// watermark, an opaque full-size background or 9 pt Bates numbers.
PageMarks::Options startingOptions(PageMarks::Kind kind);

// "Update " or "Add " followed by the noun.
QString applyText(PageMarks::Kind kind, bool update);
// "Remove " followed by the noun.
QString removeText(PageMarks::Kind kind);

// What drawing options did: "<applyText>: N page(s)." and, for Bates numbers,
// " <first> to <last>." from options' start and result's next number, then
// the pages too small to hold their number (cutOffNote).
QString appliedNote(const QString& applyText, const PageMarks::Options& options,
                    const PageMarks::Result& result);

// " Page 3 is too small to hold its number, which runs off the page." (or
// the pages, 1-based, joined with ", ") for 0-based pages; empty for none.
QString cutOffNote(const QList<int>& pages);

// Why some lines were drawn as shapes: the font, and the lines themselves
// joined with ", " and cut after 120 characters.
QString missingExplanation(const QString& font, const QStringList& missing);

} // namespace PageMarkNotes

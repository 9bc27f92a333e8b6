#pragma once

#include <QString>

// Arabic shaping and right-to-left order: the text transformations between
// what a user types (base letters, logical order) and what a PDF text object
// holds (presentation forms, drawn order), and the two direction tests of the
// page text model.
//
// Everything works on UTF-16 code units: a character outside the Basic
// Multilingual Plane counts as two units, each tested on its own. Pure
// functions of their input; the letter tables are built once, on first use,
// safely from any thread.

// True when any unit lies in U+0600..U+06FF or U+FE70..U+FEFF.
bool hasArabic(const QString& text);

// True when fewer units have the bidirectional class L than R or AL; units of
// other classes do not count, and an empty text is not right-to-left.
bool mostlyRightToLeft(const QString& text);

// The letter takes an initial form: it joins the letter after it
// (dual-joining letters).
bool joinsForward(char16_t letter);

// The text with its Arabic letters in their contextual presentation forms
// (isolated, final, initial, medial) and lam followed directly by alef as one
// ligature; still in logical order. Units that are no Arabic letter of the
// table (spaces, digits, Latin, harakat) are copied as they are.
QString shapeArabic(const QString& text);

// The line in visual order when rtl is set (right-to-left runs reversed with
// their brackets mirrored, the runs themselves in reverse order); the line
// unchanged otherwise.
QString visualOrder(const QString& line, bool rtl);

// Presentation forms back to base letters; each lam-alef ligature becomes two
// letters, so the result can be longer than the text. Other units stay.
QString unshapeArabic(const QString& text);

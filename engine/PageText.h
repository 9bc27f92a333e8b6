#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>

#include <memory>

// The characters of one page with one box per character, in view points.
// Built once on the engine thread, then shared read-only between threads.
struct PageText
{
    QList<uint> codes;    // Unicode code of each character, in the library's text order
    QList<QRectF> boxes;  // loose box per character, normalised; null for generated characters
    // The tight box of each character in page space (PDF units, y upwards),
    // normalised; empty where the library gives none. Redaction tells by
    // these which characters lie under a mark. Only for those who ask for
    // them: the engine's kept page text has none (the list is empty).
    QList<QRectF> glyphBoxes;
};

using PageTextPtr = std::shared_ptr<const PageText>;

// One search hit on a page.
struct FindMatch
{
    int firstChar = 0;
    int charCount = 0;
    QList<QRectF> boxes;  // in view points, normalised, at most 64
};

// One font used in the document.
struct FontInfo
{
    QString baseFont;  // read as Latin-1
    bool embedded = false;
};

Q_DECLARE_METATYPE(PageTextPtr)
Q_DECLARE_METATYPE(FindMatch)
Q_DECLARE_METATYPE(FontInfo)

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

// FontNames: the base font names as documents store them.
#include "content/FontNames.h"

#include <QSet>

// Finds the name a document stores for an embedded font by pairing PDFium's name with the length
// of the font program, as in "Arial#51234". A font that cannot be matched keeps PDFium's name.
// OnPage caches these answers per font handle, and anyEmbedded tells whether a page has fonts
// worth looking up.
QString FontNames::key(const QString& untaggedName, qint64 programLength)
{
    return untaggedName + QLatin1Char('#') + QString::number(programLength);
}

QString FontNames::stored(FPDF_FONT font, const QString& name, const QHash<QString, QString>& names)
{
    if (names.isEmpty() || !font || FPDFFont_GetIsEmbedded(font) != 1) {
        return name;
    }
    size_t length = 0;
    // With no buffer the call only reports the program's length, so nothing is copied.
    if (!FPDFFont_GetFontData(font, nullptr, 0, &length) || length == 0) {
        return name;
    }
    return names.value(key(name, qint64(length)), name);
}

bool FontNames::anyEmbedded(FPDF_PAGE page)
{
    const int count = page ? FPDFPage_CountObjects(page) : 0;
    QSet<FPDF_FONT> seen;
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) {
            continue;
        }
        FPDF_FONT font = FPDFTextObj_GetFont(object);
        // Remembering fonts already found not embedded saves asking PDFium again for each text
        // object.
        if (font && !seen.contains(font)) {
            if (FPDFFont_GetIsEmbedded(font) == 1) {
                return true;
            }
            seen.insert(font);
        }
    }
    return false;
}

QString FontNames::OnPage::of(FPDF_FONT font)
{
    if (!font) {
        return {};
    }
    auto kept = m_read.constFind(font);
    if (kept == m_read.cend()) {
        kept = m_read.insert(font, stored(font, m_baseName(font), m_names));
    }
    return kept.value();
}

#pragma once

#include "pdfium/Pdfium.h"

#include <QHash>
#include <QString>

// The names fonts are stored under. For a simple font with an embedded
// program PDFium hands out the base font name without its subset tag
// ("ABCDEF+"), so that a subset would pass for a whole font. The document's
// own font dictionaries still have the tag (QpdfTools::subsetFontNames); they
// are matched with PDFium's fonts by the name PDFium gives and the length of
// the font program. Engine thread only for stored, any thread for key.
namespace FontNames {

// The look-up key of a font: its name without the tag, "#", and the length
// in bytes of its program as decoded.
QString key(const QString& untaggedName, qint64 programLength);

// name, the base font name PDFium gives for font, as the document stores it:
// with the tag that names (key -> stored name) knows for the font, else as
// it is.
QString stored(FPDF_FONT font, const QString& name, const QHash<QString, QString>& names);

// Whether a text object of the page (not inside another object) is in a
// font with an embedded program: only such fonts are looked up in names.
// Engine thread only.
bool anyEmbedded(FPDF_PAGE page);

// stored for the fonts of one loaded page, each font read once: a page draws
// many objects in few fonts. baseName reads the name PDFium gives a font.
// Valid while the page stays loaded (a font handle can name another font
// later). Engine thread only.
class OnPage
{
public:
    using BaseName = QString (*)(FPDF_FONT);
    OnPage(const QHash<QString, QString>& names, BaseName baseName) : m_names(names), m_baseName(baseName) {}

    // The font's stored name; empty for no font.
    QString of(FPDF_FONT font);

private:
    const QHash<QString, QString>& m_names;
    BaseName m_baseName;
    QHash<FPDF_FONT, QString> m_read;
};

} // namespace FontNames

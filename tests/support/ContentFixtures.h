#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

class TestEngine;
namespace TestPdf {
struct Document;
}

// Additions to TestPdf documents for the page content tests: fonts whose codes
// read as any text, pictures of a given size, and small font files.
namespace ContentFixtures {

// The document with a font /F3 in every page's resources: Helvetica whose
// one-byte codes read as the given texts through a ToUnicode map (code 0x41
// as "\u05D0", for example), so that content can show right-to-left or
// presentation-form text without a font that has those letters.
QByteArray withMappedFont(const QByteArray& pdf, const QMap<int, QString>& codes);

// The document with a black RGB picture of pixels drawn first on the page,
// filling placement (page space); each call adds one more picture.
QByteArray withPicture(const QByteArray& pdf, int page, QSize pixels, QRectF placement);

// A font file made of the given tables (tag, bytes), with a table directory
// that lists them in this order.
QByteArray fontFile(const QList<QPair<QByteArray, QByteArray>>& tables);

// An OS/2 table of ten bytes carrying fsType.
QByteArray os2Table(quint16 fsType);

// A naming table holding name 6 once per (platform, bytes) pair, in order.
QByteArray nameTable(const QList<QPair<quint16, QByteArray>>& postScriptNames);

// A line of text that PDFium writes into a page.
struct FontText
{
    int page = 0;
    QPointF origin; // page space, on the baseline
    double size = 12;
    QString text;
};

// The document with the texts added by PDFium in the installed font file
// (Liberation Sans when fontFile is empty), which PDFium embeds whole as it
// does for all new text: a Type0 font over one CIDFontType2 whose glyph ids
// are its codes, the program in /FontFile2. The PDFium work runs on the
// engine's thread; the engine keeps no document of it.
QByteArray withWholeFont(TestEngine& engine, const QByteArray& pdf, const QList<FontText>& texts,
                         const QString& fontFile = {});

// The document with its whole embedded fonts cut down to the glyphs shown
// (QpdfTools::subsetFonts over every font).
QByteArray subsetAll(const QByteArray& pdf);

// The document with the base font name of every composite font (its own, its
// descendant's and its descriptor's font name) set to name, e.g.
// "ABCDEF+ArialMT".
QByteArray withCompositeFontsNamed(const QByteArray& pdf, const QByteArray& name);

// One page showing text (Latin-1) in a simple TrueType font, /Subtype
// /TrueType with WinAnsiEncoding, whose program is the installed Liberation
// Sans embedded whole under the base font name name (such as
// "ABCDEF+LiberationSans": the shape office suites write their subsets in).
QByteArray simpleTrueTypePage(const QByteArray& name, const QByteArray& text);
// Adds that font to the document's objects; answers the index of its font
// dictionary, -1 when the font file is not installed.
int addSimpleTrueType(TestPdf::Document& document, const QByteArray& name);

// The file of an installed font family (regular), found as the text edit finds it.
QString installedFontFile(const QString& family);

// A copy of the font file with the fsType field of its OS/2 table set.
QByteArray withFsType(const QByteArray& fontFile, quint16 fsType);

// The document with the picture drawn first on the page, filling placement
// (page space): 1-bit grey for Format_Mono pictures, 8-bit grey for
// Format_Grayscale8 ones, RGB for all others. Each call adds one more picture.
QByteArray withImage(const QByteArray& pdf, int page, const QImage& picture, QRectF placement);

} // namespace ContentFixtures

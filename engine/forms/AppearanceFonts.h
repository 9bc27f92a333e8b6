#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <vector>

class QPDF;

// The fonts that field appearances show text in when the form's WinAnsi
// Helvetica can't: an installed TrueType font that has every character of the
// text, embedded as a Type0 font with Identity-H encoding (glyph ids as
// character codes), a width for each glyph and a ToUnicode map, so that the
// text reads back as it was written. Each font gets a resource name of its
// own ("/QvUni1", ...). The programs are cut down to the glyphs shown when
// finish() is called, which must happen before the document is written.
// Used by one thread at a time, with the QPDF it was made for.
class AppearanceFonts
{
public:
    explicit AppearanceFonts(QPDF& qpdf);
    ~AppearanceFonts();
    AppearanceFonts(const AppearanceFonts&) = delete;
    AppearanceFonts& operator=(const AppearanceFonts&) = delete;

    // Whether WinAnsi Helvetica shows every character of the lines as a
    // literal string (U+0020..U+007E and U+00A0..U+00FF; breaks and tabs count
    // as shown).
    static bool helveticaShows(const QStringList& lines);

    // The resource name of a font that has every character of the lines, or
    // empty when no installed font has them all; then missing() turns true.
    QByteArray fontFor(const QStringList& lines);
    // The hexadecimal string that shows text in the font named (from fontFor).
    QByteArray operand(const QByteArray& font, const QString& text);
    // Adds each of these fonts that content names with Tf to the font
    // resources.
    void addResources(QPDFObjectHandle fontResources, const QByteArray& content) const;

    // True once a text had a character no installed font has; clearMissing
    // starts over.
    bool missing() const { return m_missing; }
    void clearMissing() { m_missing = false; }

    // Embeds the programs cut down to what was shown, with their widths.
    void finish();

private:
    struct Font;
    Font* fontOfFile(const QString& file);

    QPDF& m_qpdf;
    std::vector<std::unique_ptr<Font>> m_fonts;
    bool m_missing = false;
};

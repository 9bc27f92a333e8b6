#include "TextObjectTexts.h"

#include "PdfFonts.h"

#include <QVarLengthArray>

#include <cmath>

namespace {

// Beyond this many UTF-16 units an object's text is left to textObjectText,
// which holds the cap on object texts.
constexpr qsizetype objectTextsMaxUnits = 1000000;

constexpr unsigned int objectTextsSpace = 0x20;
constexpr unsigned int objectTextsLastCodePoint = 0x10FFFF;

// Units an object's run of characters usually fits in without a heap buffer.
constexpr qsizetype objectTextsPendingUnits = 256;

} // namespace

TextObjectTexts::TextObjectTexts(FPDF_TEXTPAGE textPage) : m_textPage(textPage)
{
    if (m_textPage) {
        read();
    }
}

void TextObjectTexts::read()
{
    const int count = FPDFText_CountChars(m_textPage);
    FPDF_PAGEOBJECT previous = nullptr;
    // The previous object's reading; valid until the next insertion.
    Reading* current = nullptr;
    // Units of current read since its text was last written: added to it in
    // one step when another object's characters begin, or before anything
    // else goes into its text.
    QVarLengthArray<char16_t, objectTextsPendingUnits> pending;
    const auto flush = [&] {
        if (current && !pending.isEmpty()) {
            current->text.append(QStringView(pending.constData(), pending.size()));
        }
        pending.clear();
    };
    qint64 nonSpaces = 0;
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFText_GetTextObject(m_textPage, i);
        const unsigned int unicode = FPDFText_GetUnicode(m_textPage, i);
        if (object != previous) {
            flush();
            // A space of another object, or a generated one, right after an
            // object's character ends that object's word.
            if (current && unicode == objectTextsSpace) {
                current->text += QLatin1Char(' ');
            }
            current = object ? &m_readings[object] : nullptr;
            // A line feed comes only where other non-space characters came
            // between this object's characters.
            if (current && nonSpaces > current->nonSpaces) {
                double x = 0;
                double y = 0;
                FPDFText_GetCharOrigin(m_textPage, i, &x, &y);
                const float lineY = float(y);
                if (std::fabs(current->lineY - lineY) > 0) {
                    current->lineY = lineY;
                    if (!current->text.isEmpty()) {
                        current->text += QStringLiteral("\r\n");
                    }
                }
            }
        }
        previous = object;
        if (unicode != objectTextsSpace) {
            ++nonSpaces;
        }
        if (!current) {
            continue;
        }
        current->nonSpaces = nonSpaces;
        if (unicode > objectTextsLastCodePoint ||
            current->text.size() + pending.size() > objectTextsMaxUnits) {
            m_askPdfium.insert(object);
        } else if (unicode > 0xFFFF) {
            flush();
            const char32_t point = unicode;
            current->text += QString::fromUcs4(&point, 1);
        } else if (unicode != 0) {
            pending.append(char16_t(unicode));
        }
    }
    flush();
}

QString TextObjectTexts::text(FPDF_PAGEOBJECT textObject) const
{
    if (m_askPdfium.contains(textObject)) {
        return textObjectText(textObject, m_textPage);
    }
    return m_readings.value(textObject).text;
}

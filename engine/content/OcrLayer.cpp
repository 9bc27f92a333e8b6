// OcrLayer: page text facts and the invisible layer of recognised words.
#include "OcrLayer.h"

#include "FontLookup.h"
#include "PdfEngine.h"
#include "PdfFonts.h"
#include "TextModel.h"
#include "TextObjectTexts.h"
#include "pdfium/PdfiumHandle.h"

#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {

constexpr int ocrMaxObjects = 200000;
// Lines whose tallest word is at most this high (in points) are not written.
constexpr double ocrMinLineHeight = 0.5;
// Letters named in the message when no font has them all.
constexpr int ocrNamedLetters = 20;

const QString ocrNoFont =
    QStringLiteral("No installed font that may be embedded has every letter Tesseract recognized (%1).");

// The distinct letters of the words (code points, white space left out), in
// order of first appearance.
QList<char32_t> ocrLetters(const QList<QList<OcrWordBox>>& lines)
{
    QList<char32_t> letters;
    for (const QList<OcrWordBox>& line : lines) {
        for (const OcrWordBox& word : line) {
            for (char32_t c : word.text.toUcs4()) {
                if (!QChar::isSpace(c) && !letters.contains(c)) {
                    letters.append(c);
                }
            }
        }
    }
    return letters;
}

// The first of the installed stand-ins for Arial and Segoe UI that may be
// embedded and has every letter: a copy already in the document, or the file
// loaded into it.
bool ocrChooseFont(FPDF_DOCUMENT doc, FPDF_PAGE page, int pageIndex, const QList<char32_t>& letters,
                   NewTextFont* chosen)
{
    for (const char* family : {"Arial", "Segoe UI"}) {
        QString name;
        const QString path = findInstalledFont(FontStyle{QString::fromLatin1(family), false, false}, &name);
        if (useInstalledFont(doc, page, pageIndex, path, name, letters, nullptr, chosen) ==
            InstalledFontUse::Used) {
            return true;
        }
    }
    return false;
}

void ocrRemoveInvisibleText(FPDF_PAGE page)
{
    QList<FPDF_PAGEOBJECT> invisible;
    const int count = std::min(FPDFPage_CountObjects(page), ocrMaxObjects);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (object && FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_TEXT &&
            FPDFTextObj_GetTextRenderMode(object) == FPDF_TEXTRENDERMODE_INVISIBLE) {
            invisible.append(object);
        }
    }
    for (FPDF_PAGEOBJECT object : invisible) {
        if (FPDFPage_RemoveObject(page, object)) {
            FPDFPageObj_Destroy(object);
        }
    }
}

// How far a word's letters reach above and below the baseline, as parts of
// the font size. Capitals, digits and the tall small letters reach 0.72 up,
// the other small letters 0.52; g, j, p, q, y, Q, brackets and the like reach
// 0.2 down. A word with a letter of no known shape (another script, a sign)
// counts as reaching 0.72 up and 0.2 down, all its box.
struct OcrReach
{
    double up = 0.72;
    double down = 0.2;
};

OcrReach ocrReach(const QString& word)
{
    static const QString tall = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhijklt!?#$%&@/\\|()[]{}'\"");
    static const QString small = QStringLiteral("acegmnopqrsuvwxyz");
    static const QString hanging = QStringLiteral("gjpqyQ()[]{}|");
    static const QString level = QStringLiteral(".,:;-");
    OcrReach reach{0, 0};
    for (const QChar c : word) {
        if (tall.contains(c)) {
            reach.up = 0.72;
        } else if (small.contains(c)) {
            reach.up = std::max(reach.up, 0.52);
        } else if (!level.contains(c)) {
            return {};
        }
        reach.down = hanging.contains(c) ? 0.2 : reach.down;
    }
    return reach.up > 0 ? reach : OcrReach{};
}

// Writes one word; false when the text object could not even be made (which
// ends the whole layer). *written tells whether the word is on the page.
bool ocrWriteWord(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_FONT font, const OcrWordBox& word, double size,
                  const QTransform& viewToPage, double baselineY, bool* written)
{
    *written = false;
    FPDF_PAGEOBJECT object = FPDFPageObj_CreateTextObj(doc, font, float(size));
    if (!object) {
        return false;
    }
    const double natural = textWidth(font, word.text, size);
    const double stretch = natural > 0 ? word.box.width() / natural : 1.0;
    const QPointF zero = viewToPage.map(QPointF(0, 0));
    const QPointF right = viewToPage.map(QPointF(1, 0)) - zero;
    const QPointF up = viewToPage.map(QPointF(0, -1)) - zero;
    const QPointF origin = viewToPage.map(QPointF(word.box.left(), baselineY));
    const FS_MATRIX matrix{
        float(right.x() * stretch), float(right.y() * stretch), float(up.x()), float(up.y()),
        float(origin.x()),          float(origin.y())};
    if (!FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(word.text.utf16())) ||
        !FPDFPageObj_SetMatrix(object, &matrix) ||
        !FPDFTextObj_SetTextRenderMode(object, FPDF_TEXTRENDERMODE_INVISIBLE) ||
        !FPDFPage_InsertObject(page, object)) {
        FPDFPageObj_Destroy(object);
        return true;
    }
    *written = true;
    return true;
}

} // namespace

ContentJobs::PageTextInfo OcrLayer::pageTextInfo(FPDF_PAGE page, FPDF_TEXTPAGE textPage)
{
    qint64 visible = 0;
    qint64 invisible = 0;
    ContentJobs::PageTextInfo info;
    double largest = 0;
    const TextObjectTexts texts(textPage);
    const int count = std::min(FPDFPage_CountObjects(page), ocrMaxObjects);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        const int type = object ? FPDFPageObj_GetType(object) : 0;
        if (type == FPDF_PAGEOBJ_TEXT) {
            const qint64 chars = texts.text(object).trimmed().size();
            (FPDFTextObj_GetTextRenderMode(object) == FPDF_TEXTRENDERMODE_INVISIBLE ? invisible : visible) +=
                chars;
            continue;
        }
        if (type != FPDF_PAGEOBJ_IMAGE) {
            continue;
        }
        ++info.pictures;
        float left = 0;
        float bottom = 0;
        float right = 0;
        float top = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        FS_MATRIX m{};
        if (!FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top) ||
            !FPDFImageObj_GetImagePixelSize(object, &width, &height) || !FPDFPageObj_GetMatrix(object, &m)) {
            continue;
        }
        const double area = (double(top) - bottom) * (double(right) - left);
        if (!(area > largest)) {
            continue;
        }
        largest = area;
        const double inchesWide = std::hypot(double(m.a), double(m.b)) / 72.0;
        const double inchesHigh = std::hypot(double(m.c), double(m.d)) / 72.0;
        info.scanDpi =
            inchesWide > 0 && inchesHigh > 0 ? std::min(height / inchesHigh, width / inchesWide) : 0.0;
        FPDF_IMAGEOBJ_METADATA metadata{};
        info.bitsPerPixel =
            FPDFImageObj_GetImageMetadata(object, page, &metadata) ? int(metadata.bits_per_pixel) : 0;
    }
    info.visibleChars = int(std::min<qint64>(visible, INT_MAX));
    info.invisibleChars = int(std::min<qint64>(invisible, INT_MAX));
    return info;
}

OcrLayer::Outcome OcrLayer::addWords(FPDF_DOCUMENT doc, FPDF_PAGE page, int pageIndex,
                                     const QList<QList<OcrWordBox>>& lines, bool removeOldInvisibleText)
{
    Outcome outcome;
    if (removeOldInvisibleText) {
        ocrRemoveInvisibleText(page);
    }
    const QList<char32_t> letters = ocrLetters(lines);
    NewTextFont font;
    if (!ocrChooseFont(doc, page, pageIndex, letters, &font) && !letters.isEmpty()) {
        outcome.message = ocrNoFont.arg(
            QString::fromUcs4(letters.constData(), std::min<qsizetype>(letters.size(), ocrNamedLetters)));
        return outcome;
    }
    outcome.fontName = font.name;
    outcome.postScriptName = font.postScriptName;

    // View points to page space, through the page-to-view map sampled once.
    bool invertible = false;
    const QTransform viewToPage = pageViewTransform(page).inverted(&invertible);
    if (!invertible) {
        return outcome;
    }
    for (const QList<OcrWordBox>& line : lines) {
        double tallest = 0;
        double size = 0;
        double bottom = 0;
        double lowestDown = 0;
        for (const OcrWordBox& word : line) {
            tallest = std::max(tallest, word.box.height());
            // The size its letters' shapes give the word's box.
            const OcrReach reach = ocrReach(word.text.trimmed());
            size = std::max(size, word.box.height() / (reach.up + reach.down));
            if (word.box.bottom() > bottom) {
                bottom = word.box.bottom();
                lowestDown = reach.down;
            }
        }
        if (tallest <= ocrMinLineHeight) {
            continue;
        }
        // Every word of the line shares one size and one baseline, which the
        // lowest word stands on or hangs below by its reach.
        const double baselineY = bottom - lowestDown * size;
        for (const OcrWordBox& word : line) {
            if (word.text.trimmed().isEmpty() || !(word.box.width() > 0)) {
                continue;
            }
            bool written = false;
            if (!font.font ||
                !ocrWriteWord(doc, page, font.font, word, size, viewToPage, baselineY, &written)) {
                return outcome;
            }
            outcome.words += written ? 1 : 0;
        }
    }
    if (!FPDFPage_GenerateContent(page)) {
        outcome.words = 0;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// Font look-ups inside a PDFium document, text widths and the byte-array block reader.
#include "PdfFonts.h"

#include "FontSubset.h"
#include "TextModel.h"
#include "TextObjectTexts.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumText.h"
#include "save/SafeWrite.h"
#include "save/SaveJobs.h"

#include "FontLookup.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// Searches over the document stop after this many pages; pages with more
// objects than this are read only that far.
constexpr int pdfFontsMaxPages = 2000;
constexpr int pdfFontsMaxObjects = 200000;
// One text object's text: at most 2,000,000 UTF-16 units and the terminator.
constexpr unsigned long pdfFontsMaxTextBytes = 4000002;
constexpr size_t pdfFontsFirstBufferUnits = 512;
// Installed font files larger than this are passed over rather than read whole.
constexpr qint64 pdfFontsMaxFileBytes = 64 * 1024 * 1024;

// The length of the font program PDFium hands out for an embedded font; 0 for
// any other.
qint64 pdfFontsProgramLength(FPDF_FONT font)
{
    if (FPDFFont_GetIsEmbedded(font) != 1) {
        return 0;
    }
    size_t length = 0;
    if (!FPDFFont_GetFontData(font, nullptr, 0, &length)) {
        return 0;
    }
    return qint64(length);
}

// Calls visit(object, font) for every text object of the page that has a font.
template <typename Visit> void pdfFontsEachTextObject(FPDF_PAGE page, Visit&& visit)
{
    const int count = std::min(FPDFPage_CountObjects(page), pdfFontsMaxObjects);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) {
            continue;
        }
        if (FPDF_FONT font = FPDFTextObj_GetFont(object)) {
            if (!visit(object, font)) {
                return;
            }
        }
    }
}

// The font file last cut down for embedding, and what it became: the same
// installed font chosen again (the next edit, another document) is not cut
// again. One entry, shared by every thread.
struct PdfFontsLean
{
    std::mutex lock;
    QByteArray file;
    QByteArray lean;
};

// What of the font file goes into a document whose save cuts the fonts edits
// embed down to the glyphs its pages show: the file without the hinting and
// the tables that cut drops anyway (every glyph and character map kept), so
// that the renderer's write of the new font compresses only what the save
// keeps any of. The file itself when its licence forbids cutting it or
// HarfBuzz can't.
QByteArray pdfFontsEmbedded(const QByteArray& file, bool cutWhenSaved)
{
    if (!cutWhenSaved || subsetForbidden(file)) {
        return file;
    }
    static PdfFontsLean last;
    std::scoped_lock locked(last.lock);
    if (last.file != file) {
        const QByteArray lean = leanProgram(file);
        if (lean.isEmpty() || lean.size() >= file.size()) {
            return file;
        }
        last.file = file;
        last.lean = lean;
    }
    return last.lean;
}

} // namespace

QString fontKey(FPDF_FONT font)
{
    return baseFontName(font) + QLatin1Char('#') + QString::number(pdfFontsProgramLength(font));
}

QSet<char16_t> lettersShownWithFont(FPDF_DOCUMENT doc, const QString& key)
{
    QSet<char16_t> letters;
    const int pages = std::min(FPDF_GetPageCount(doc), pdfFontsMaxPages);
    for (int p = 0; p < pages; ++p) {
        PdfiumPage page(FPDF_LoadPage(doc, p));
        if (!page) {
            continue;
        }
        PdfiumTextPage textPage(FPDFText_LoadPage(page.get()));
        const TextObjectTexts texts(textPage.get());
        // Keys by font handle, for this page only: a handle can be reused by
        // another font once the page that held it is closed.
        QHash<FPDF_FONT, QString> keys;
        pdfFontsEachTextObject(page.get(), [&](FPDF_PAGEOBJECT object, FPDF_FONT font) {
            auto it = keys.find(font);
            if (it == keys.end()) {
                it = keys.insert(font, fontKey(font));
            }
            if (it.value() == key) {
                for (QChar c : texts.text(object)) {
                    letters.insert(c.unicode());
                }
            }
            return true;
        });
    }
    return letters;
}

FPDF_FONT findEmbeddedCopy(FPDF_DOCUMENT doc, FPDF_PAGE openPage, int openPageIndex,
                           const QString& postScriptName, qint64 fileSize, FPDF_PAGE* extraPage)
{
    if (extraPage) {
        *extraPage = nullptr;
    }
    if (postScriptName.isEmpty()) {
        return nullptr;
    }
    const int pages = std::min(FPDF_GetPageCount(doc), pdfFontsMaxPages);
    for (int p = 0; p < pages; ++p) {
        PdfiumPage loaded;
        FPDF_PAGE page = openPage;
        if (p != openPageIndex || !openPage) {
            loaded.reset(FPDF_LoadPage(doc, p));
            if (!loaded) {
                continue;
            }
            page = loaded.get();
        }
        // Each font once per page; see lettersShownWithFont on why not across pages.
        QSet<FPDF_FONT> seen;
        FPDF_FONT match = nullptr;
        pdfFontsEachTextObject(page, [&](FPDF_PAGEOBJECT, FPDF_FONT font) {
            if (seen.contains(font)) {
                return true;
            }
            seen.insert(font);
            if (FPDFFont_GetIsEmbedded(font) == 1 && baseFontName(font) == postScriptName &&
                pdfFontsProgramLength(font) == fileSize) {
                match = font;
                return false;
            }
            return true;
        });
        if (match) {
            // The font lives as long as a page that uses it stays loaded.
            if (loaded && extraPage) {
                *extraPage = loaded.release();
            } else if (loaded) {
                continue;
            }
            return match;
        }
    }
    return nullptr;
}

double textWidth(FPDF_FONT font, const QString& text, double size)
{
    double width = 0;
    for (QChar c : text) {
        float glyph = 0;
        if (font && FPDFFont_GetGlyphWidth(font, c.unicode(), float(size), &glyph)) {
            width += glyph;
        } else {
            width += size * 0.5;
        }
    }
    return width;
}

QString textObjectText(FPDF_PAGEOBJECT textObject, FPDF_TEXTPAGE textPage)
{
    // PDFium walks the whole text page for every call, so a first call with a
    // buffer that fits most objects saves asking for the length first.
    std::array<FPDF_WCHAR, pdfFontsFirstBufferUnits> first{};
    const unsigned long length = FPDFTextObj_GetText(textObject, textPage, first.data(), sizeof first);
    if (length <= 2 || length > pdfFontsMaxTextBytes) {
        return {};
    }
    if (length <= sizeof first) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(first.data()), qsizetype(length / 2 - 1));
    }
    return readPdfiumUtf16(
        [&](void* buffer, unsigned long size) {
            return FPDFTextObj_GetText(textObject, textPage, static_cast<FPDF_WCHAR*>(buffer), size);
        },
        3, pdfFontsMaxTextBytes);
}

bool rawFontHasEveryLetter(const QByteArray& fontFile, const QList<char32_t>& letters)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    const QRawFont raw(fontFile, 12);
    return raw.isValid() && std::all_of(letters.cbegin(), letters.cend(),
                                        [&](char32_t c) { return raw.supportsCharacter(c); });
}

InstalledFontUse useInstalledFont(FPDF_DOCUMENT doc, FPDF_PAGE page, int pageIndex, const QString& path,
                                  const QString& name, const QList<char32_t>& letters, int* permission,
                                  NewTextFont* chosen)
{
    if (permission) {
        *permission = 0;
    }
    // Through the checked reader: a font path names a regular file, never a
    // pipe or device the engine thread would wait on.
    QByteArray bytes;
    if (!SafeWrite::readFile(path, pdfFontsMaxFileBytes, &bytes).ok() || bytes.isEmpty()) {
        return InstalledFontUse::Unreadable;
    }
    const int allowed = embeddingPermission(bytes);
    if (permission) {
        *permission = allowed;
    }
    if (allowed != 0) {
        return InstalledFontUse::Restricted;
    }
    if (!rawFontHasEveryLetter(bytes, letters)) {
        return InstalledFontUse::LacksLetters;
    }
    const QString postScript = postScriptName(bytes);
    // A signed document's save appends to the signed bytes without cutting
    // anything down: it gets the whole file.
    QByteArray embedded = pdfFontsEmbedded(bytes, !SaveJobs::hasMadeSignature(doc));
    FPDF_PAGE extraPage = nullptr;
    FPDF_FONT font = findEmbeddedCopy(doc, page, pageIndex, postScript, embedded.size(), &extraPage);
    const bool reused = font != nullptr;
    const auto load = [doc](const QByteArray& program) {
        return FPDFText_LoadFont(doc, reinterpret_cast<const unsigned char*>(program.constData()),
                                 static_cast<unsigned int>(program.size()), FPDF_FONT_TRUETYPE, 1);
    };
    if (!font) {
        font = load(embedded);
    }
    // A cut-down program the renderer refuses leaves the file itself to try.
    if (!font && embedded.size() != bytes.size()) {
        embedded = bytes;
        font = load(embedded);
    }
    if (!font) {
        return InstalledFontUse::NotLoaded;
    }
    chosen->reset();
    chosen->font = font;
    chosen->loadedHere = !reused;
    chosen->extraPage = extraPage;
    chosen->name = name;
    chosen->postScriptName = postScript;
    chosen->addedBytes = reused ? 0 : embedded.size();
    chosen->reused = reused;
    return InstalledFontUse::Used;
}

int getBlockFromBytes(void* byteArray, unsigned long position, unsigned char* buffer, unsigned long size)
{
    const auto* bytes = static_cast<const QByteArray*>(byteArray);
    if (!bytes) {
        return 0;
    }
    // In the subtracting form: position + size could wrap around.
    const unsigned long total = static_cast<unsigned long>(bytes->size());
    if (position > total || size > total - position) {
        return 0;
    }
    if (size > 0) {
        std::memcpy(buffer, bytes->constData() + position, size);
    }
    return 1;
}

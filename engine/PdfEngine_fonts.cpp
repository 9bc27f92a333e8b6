// PdfEngine: the document's fonts: the font scan and the subset names the file keeps.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "content/FontNames.h"
#include "content/QpdfToolsContent.h"
#include "pdfium/PdfiumHandle.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>

#include <numeric>

namespace {

// Limits that keep any one scan bounded, whatever the document holds.
constexpr int fontsMaxObjects = 200000;
constexpr size_t fontsMaxNameBytes = 1024;

// The base font name, up to its first zero byte, as Latin-1; empty when the
// library gives none or it is over the cap.
QString fontsBaseName(FPDF_FONT font)
{
    const size_t length = FPDFFont_GetBaseFontName(font, nullptr, 0);
    if (length == 0 || length > fontsMaxNameBytes) {
        return {};
    }
    QByteArray buffer(qsizetype(length), '\0');
    FPDFFont_GetBaseFontName(font, buffer.data(), length);
    return QString::fromLatin1(buffer.constData(), qstrnlen(buffer.constData(), size_t(buffer.size())));
}

} // namespace

const QHash<QString, QString>& PdfEngine::subsetFontNames(OpenDocument& doc, const QList<int>& pages)
{
    OpenDocument::SubsetFontNames& kept = doc.subsetFontNames;
    if (kept.whole) {
        return kept.names;
    }
    // Pages are found in the file by the order the document was loaded in,
    // following the tree's counts; where they may have moved since, the
    // counts don't hold or the file's page tree doesn't lead to one, the
    // whole file's names are read, once.
    const bool byPage = doc.pageCountsHold && !kept.pagesMoved && kept.of == doc.doc;
    const int count = std::max(FPDF_GetPageCount(doc.doc), 0);
    QList<int> unread;
    for (int page : pages) {
        if (byPage && page >= 0 && page < count && !kept.pagesRead.contains(page)) {
            unread.append(page);
        }
    }
    if (byPage && unread.isEmpty()) {
        return kept.names;
    }
    bool pagesFound = false;
    trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("font names"), [&] {
        QPDF qpdf;
        if (!openSource(doc, qpdf)) {
            return;
        }
        pagesFound = byPage;
        for (qsizetype i = 0; pagesFound && i < unread.size(); ++i) {
            pagesFound = QpdfTools::addSubsetFontNamesOfPage(qpdf, unread.at(i), count, kept.names);
            if (pagesFound) {
                kept.pagesRead.insert(unread.at(i));
            }
        }
        if (!pagesFound) {
            kept.names = QpdfTools::subsetFontNames(qpdf);
        }
    });
    // A file that can't be read has no names to give and isn't read again.
    kept.whole = !pagesFound;
    return kept.names;
}

const QHash<QString, QString>& PdfEngine::subsetFontNamesOfPage(OpenDocument& doc, FPDF_PAGE loaded, int page)
{
    static const QHash<QString, QString> none;
    return FontNames::anyEmbedded(loaded) ? subsetFontNames(doc, {page}) : none;
}

void PdfEngine::requestFonts(int docId, int pages, quintptr owner)
{
    EngineJob job = requestJob(600000, owner, 0, docId, 0);
    job.kind = "font scan";
    job.work = [this, docId, pages, owner] { fontsJob(docId, pages, owner); };
    enqueue(std::move(job));
}

void PdfEngine::fontsJob(int docId, int pages, quintptr owner)
{
    QList<FontInfo> fonts;
    int scanned = 0;
    // The properties dialog waits for this answer: it comes even when the
    // scan fails half-way, with what was found until then.
    trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("font scan"), [&] {
        OpenDocument* record = findDocument(docId);
        FPDF_DOCUMENT doc = record ? record->doc : nullptr;
        if (!doc) {
            return;
        }
        scanned = std::max(0, std::min(pages, FPDF_GetPageCount(doc)));
        QList<int> scannedPages(scanned);
        std::iota(scannedPages.begin(), scannedPages.end(), 0);
        const QHash<QString, QString>& storedNames = subsetFontNames(*record, scannedPages);
        QSet<QString> seen;
        for (int i = 0; i < scanned; ++i) {
            PdfiumPage loaded(FPDF_LoadPage(doc, i));
            if (!loaded) {
                continue;
            }
            FontNames::OnPage names(storedNames, &fontsBaseName);
            const int objects = std::min(FPDFPage_CountObjects(loaded.get()), fontsMaxObjects);
            for (int k = 0; k < objects; ++k) {
                FPDF_PAGEOBJECT object = FPDFPage_GetObject(loaded.get(), k);
                if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) {
                    continue;
                }
                FPDF_FONT font = FPDFTextObj_GetFont(object);
                const QString name = names.of(font);
                if (name.isEmpty() || seen.contains(name)) {
                    continue;
                }
                seen.insert(name);
                fonts.append(FontInfo{name, FPDFFont_GetIsEmbedded(font) == 1});
            }
        }
    });
    emit fontsReady(docId, owner, fonts, scanned);
}

// The Office writer interface: opening, the choice of writer, words of a page.
#include "OfficeWriter.h"

#include "DocxWriter.h"
#include "OfficePackage.h"
#include "PptxWriter.h"
#include "XlsxWriter.h"

#include <algorithm>
#include <cmath>

namespace OfficeExport {

// Gives the format writers their shared package opening and closing, picks the writer for a
// format, and cuts a page's characters into words. The title kept by open goes into the core
// properties in finishPackage, and zip.add fails without an open archive, so open must come first.
bool Writer::open(int fd, const QString& path, const QString& title)
{
    this->title = title;
    return zip.open(fd, path);
}

bool Writer::finishPackage(const QString& contentTypes, const QString& mainPart,
                           const QList<PackagePart>& parts)
{
    const QList<PackagePart> common = {
        {QStringLiteral("[Content_Types].xml"), contentTypes.toUtf8()},
        {QStringLiteral("_rels/.rels"), rootRelsXml(QLatin1String(Ns::officeDocumentType), mainPart).toUtf8()},
        {QStringLiteral("docProps/core.xml"), corePropsXml(title).toUtf8()},
        {QStringLiteral("docProps/app.xml"), appPropsXml().toUtf8()},
    };
    // A failed part leaves the archive open; the ZipWriter's destructor closes it later.
    for (const auto& [name, data] : common + parts) {
        if (!zip.add(name, data, true)) {
            return false;
        }
    }
    return zip.close();
}

QSizeF usablePageSize(const QSizeF& size)
{
    // A zero or negative side, such as Page's default of -1 by -1, makes a size unusable.
    return size.isValid() && !size.isEmpty() ? size : QSizeF(612, 792);
}

std::unique_ptr<Writer> makeWriter(const WriterOptions& options)
{
    switch (options.kind) {
    case 0:
        return std::make_unique<DocxWriter>(options.keepDrawings);
    case 1:
        return std::make_unique<XlsxWriter>(options.oneWorksheet);
    case 2:
        return std::make_unique<PptxWriter>();
    default:
        return nullptr;
    }
}

QList<PageWord> groupWords(const PageText& text)
{
    QList<PageWord> words;
    PageWord current;
    const auto flush = [&words, &current] {
        // Characters such as a no-break space don't break a word below, so a word can still be all
        // white space here.
        if (!current.text.trimmed().isEmpty()) {
            words.append(current);
        }
        current = PageWord{};
    };
    for (qsizetype i = 0; i < text.codes.size(); ++i) {
        const uint code = text.codes.at(i);
        // A character beyond the end of boxes gets a null rectangle and so ends the word.
        const QRectF box = i < text.boxes.size() ? text.boxes.at(i) : QRectF();
        const bool breaks =
            code == 9 || code == 10 || code == 13 || code == 32 || !(box.width() > 0) || !(box.height() > 0);
        if (breaks) {
            flush();
            continue;
        }
        if (!current.text.isEmpty()) {
            const double centres = std::abs(box.center().y() - current.rect.center().y());
            const bool otherLine = centres > 0.6 * std::max(box.height(), current.rect.height());
            // With a box 10 points high, a gap of 4.5 starts a new word and one of 3 doesn't; a
            // box further left gives a negative gap and never splits on the same line.
            const bool apart =
                !otherLine && box.left() - current.rect.right() > 0.4 * std::max(1.0, box.height());
            if (otherLine || apart) {
                flush();
            }
        }
        current.text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        current.rect = current.rect.isNull() ? box : current.rect.united(box);
    }
    // The last word has no break after it.
    flush();
    return words;
}

} // namespace OfficeExport

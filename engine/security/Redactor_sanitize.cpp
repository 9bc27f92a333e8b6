// Redactor: sanitizing, the removal of what a document carries besides what its pages show.
#include "security/RedactorSanitize.h"

#include "attachments/QpdfToolsAttachments.h"
#include "forms/QpdfToolsForms.h"
#include "program/AppData.h"
#include "program/Counted.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/AnnotsWatch.h"
#include "qpdf/QpdfTools.h"
#include "security/RedactorContent.h"
#include "security/RedactorFonts.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <new>
#include <vector>

namespace {

const QString sanitizeFlattenFailed = QStringLiteral("The form fields couldn't be flattened: %1");

// The report lines, in their order.
const QString sanitizeFieldsLine =
    QStringLiteral("Form fields: %1 (flattened: what they show stays on the page)");
const QString sanitizeMetadataLine = QStringLiteral("Metadata: document information and XMP (%1)");
const QString sanitizeAttachmentsLine = QStringLiteral("Attached files: %1");
// The most files of the name tree counted one by one, as many as the
// attachments panel lists.
constexpr int sanitizeMaxCountedFiles = 10000;
const QString sanitizeBookmarksLine = QStringLiteral("Bookmarks");
const QString sanitizeCommentsLine = QStringLiteral("Comments and markup: %1");
const QString sanitizeLinksLine = QStringLiteral("Links, actions and JavaScript: %1");
const QString sanitizeThumbnailsLine = QStringLiteral("Page thumbnails: %1");
const QString sanitizePrivateLine = QStringLiteral("Private application data (PieceInfo): %1");
const QString sanitizeTextLine = QStringLiteral("Hidden or cropped-away text: %1");
const QString sanitizePicturesLine = QStringLiteral("Cropped-away pictures: %1");
const QString sanitizeDrawingsLine = QStringLiteral("Cropped-away drawings: %1");
const QString sanitizeHiddenPartsLine = QStringLiteral("Content on hidden layers: %1");

const QString sanitizeLayersLine = QStringLiteral("Hidden layers: %1");
const QString sanitizeRewrittenLine =
    QStringLiteral("Earlier versions of the document and unused objects (the file is written anew)");

const QString sanitizeLog = QStringLiteral("protect.log");

// The pages whose content couldn't be read: "Page 3's content couldn't be
// read, so its hidden text wasn't checked." or "The content of pages 2 and 3
// couldn't be read, ...".
QString sanitizeUnreadLine(const QList<int>& pages)
{
    if (pages.size() == 1) {
        return QStringLiteral("Page %1's content couldn't be read, so its hidden text wasn't checked.")
            .arg(pages.constFirst());
    }
    QStringList numbers;
    for (int page : pages) {
        numbers.append(QString::number(page));
    }
    const QString last = numbers.takeLast();
    return QStringLiteral("The content of pages %1 and %2 couldn't be read, so their hidden text wasn't checked.")
        .arg(numbers.join(QStringLiteral(", ")), last);
}

// Whether the file holds an earlier version under its last one (an update
// appended to it), which writing the file anew removes.
bool sanitizeHasEarlierVersions(const QByteArray& pdf)
{
    return pdf.count("startxref") > 1;
}

const QString sanitizeNothingFound = QStringLiteral("Nothing hidden was found.");

// The form-field walk stops below this depth; loops are cut by the visited set.
constexpr int sanitizeMaxFieldDepth = 64;

// The number of top-level form fields.
int sanitizeFieldCount(QPDF& qpdf)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    return fields.isArray() ? fields.getArrayNItems() : 0;
}

// The annotation's subtype with its slash; empty without one.
std::string sanitizeSubtype(QPDFObjectHandle annot)
{
    return annot.isDictionary() ? Redactor::nameOrEmpty(annot.getKey("/Subtype")) : std::string();
}

// The page's visible area, crop box within media box from the page's own
// entries; empty (not set) when they don't overlap.
QRectF sanitizeVisibleArea(QPDFObjectHandle page)
{
    const QRectF crop = Redactor::rectFromArray(page.getKey("/CropBox"));
    const QRectF media = Redactor::rectFromArray(page.getKey("/MediaBox"));
    if (crop.isEmpty()) {
        return media;
    }
    if (media.isEmpty()) {
        return crop;
    }
    return crop.intersected(media);
}

// One run over the working document. Every removal goes through remove or
// erase, which change nothing in a survey, so that both modes count at the
// same points.
class SanitizeRun
{
public:
    SanitizeRun(QPDF& qpdf, const Redactor::SanitizeOptions& options, bool survey)
        : m_qpdf(qpdf), m_options(options), m_survey(survey)
    {
        if (!survey) {
            QPDFPageDocumentHelper(qpdf).pushInheritedAttributesToPage();
        }
        m_pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        m_root = qpdf.getRoot();
    }

    void run()
    {
        if (m_options.metadata) {
            metadata();
        }
        if (m_options.attachments) {
            attachments();
        }
        if (m_options.bookmarks) {
            bookmarks();
        }
        if (m_options.comments) {
            comments();
        }
        if (m_options.links) {
            links();
        }
        if (m_options.thumbs) {
            thumbnails();
        }
        const std::set<QPDFObjGen> hidden =
            m_options.layers ? Redactor::hiddenLayers(m_qpdf) : std::set<QPDFObjGen>{};
        if (m_options.hiddenText || m_options.deleted || !hidden.empty()) {
            content(hidden);
        }
        if (!hidden.empty()) {
            lines.append(sanitizeLayersLine.arg(hidden.size()));
            if (!m_survey) {
                Redactor::removeHiddenLayers(m_qpdf, hidden);
            }
        }
        if (m_options.deleted) {
            lines.append(sanitizeRewrittenLine);
        }
    }

    QStringList lines;

private:
    // Takes key out of dict (in an apply run) when it is there; true then.
    bool remove(QPDFObjectHandle dict, const char* key)
    {
        if (!dict.isDictionary() || !dict.hasKey(key)) {
            return false;
        }
        if (!m_survey) {
            dict.removeKey(key);
        }
        return true;
    }

    void erase(QPDFObjectHandle array, int index)
    {
        if (!m_survey) {
            array.eraseItem(index);
        }
    }

    // Visits the page's annotations from the last to the first, so that
    // erasing one leaves the others where the walk expects them; visit answers
    // true for the ones to erase.
    template <typename Visit> void eachAnnot(QPDFObjectHandle page, Visit&& visit)
    {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) {
            return;
        }
        for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
            if (visit(annots.getArrayItem(i))) {
                erase(annots, i);
            }
        }
    }

    // The dictionary of every object of the document with key, in the order
    // qpdf lists them; the catalog is passed over when skipRoot is set.
    template <typename Visit> void eachObjectWith(const char* key, bool skipRoot, Visit&& visit)
    {
        for (QPDFObjectHandle object : m_qpdf.getAllObjects()) {
            if (skipRoot && m_root.isIndirect() && object.isIndirect() &&
                object.getObjGen() == m_root.getObjGen()) {
                continue;
            }
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            if (dict.isDictionary() && dict.hasKey(key)) {
                visit(dict);
            }
        }
    }

    void metadata()
    {
        int places = remove(m_qpdf.getTrailer(), "/Info") ? 1 : 0;
        places += remove(m_root, "/Metadata") ? 1 : 0;
        eachObjectWith("/Metadata", true,
                       [&](QPDFObjectHandle dict) { places += remove(dict, "/Metadata") ? 1 : 0; });
        if (places > 0) {
            lines.append(sanitizeMetadataLine.arg(Counted::text(places, "place", "places")));
        }
    }

    void attachments()
    {
        // Each file of the tree counts, as the attachments panel lists them;
        // a tree that lists none still goes, and counts once.
        const qsizetype files = QpdfTools::listAttachments(m_qpdf, sanitizeMaxCountedFiles).size();
        int count = remove(m_root.getKey("/Names"), "/EmbeddedFiles") ? int(std::max<qsizetype>(files, 1)) : 0;
        for (QPDFPageObjectHelper& page : m_pages) {
            eachAnnot(page.getObjectHandle(), [&](QPDFObjectHandle annot) {
                const bool attached = sanitizeSubtype(annot) == "/FileAttachment";
                count += attached ? 1 : 0;
                return attached;
            });
        }
        if (!m_survey) {
            m_root.removeKey("/AF");
        }
        if (count > 0) {
            lines.append(sanitizeAttachmentsLine.arg(count));
        }
    }

    void bookmarks()
    {
        if (!m_root.hasKey("/Outlines")) {
            return;
        }
        lines.append(sanitizeBookmarksLine);
        if (!m_survey) {
            m_root.removeKey("/Outlines");
            if (m_root.getKey("/PageMode").isNameAndEquals("/UseOutlines")) {
                m_root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseNone"));
            }
        }
    }

    void comments()
    {
        int count = 0;
        for (QPDFPageObjectHelper& page : m_pages) {
            eachAnnot(page.getObjectHandle(), [&](QPDFObjectHandle annot) {
                const std::string subtype = sanitizeSubtype(annot);
                const bool markup =
                    !subtype.empty() && subtype != "/Link" && subtype != "/Widget" && subtype != "/Redact";
                count += markup ? 1 : 0;
                return markup;
            });
        }
        if (count > 0) {
            lines.append(sanitizeCommentsLine.arg(count));
        }
    }

    void links()
    {
        int count = remove(m_root, "/OpenAction") ? 1 : 0;
        count += remove(m_root, "/AA") ? 1 : 0;
        count += remove(m_root.getKey("/Names"), "/JavaScript") ? 1 : 0;
        for (QPDFPageObjectHelper& page : m_pages) {
            QPDFObjectHandle dict = page.getObjectHandle();
            count += remove(dict, "/AA") ? 1 : 0;
            eachAnnot(dict, [&](QPDFObjectHandle annot) {
                if (sanitizeSubtype(annot) == "/Link") {
                    ++count;
                    return true;
                }
                count += remove(annot, "/A") ? 1 : 0;
                count += remove(annot, "/AA") ? 1 : 0;
                return false;
            });
        }
        count += outlineActions();
        QPDFObjectHandle form = m_root.getKey("/AcroForm");
        QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
        if (fields.isArray()) {
            std::set<QPDFObjGen> visited;
            for (QPDFObjectHandle field : fields.aitems()) {
                count += fieldActions(field, 0, visited);
            }
        }
        if (count > 0) {
            lines.append(sanitizeLinksLine.arg(count));
        }
    }

    // The bookmarks' actions that do more than go to a place in the document
    // (scripts, launching programs, opening addresses, ...) go, and so do the
    // actions that a go-to chains after itself; the bookmarks stay.
    int outlineActions()
    {
        QPDFObjectHandle outlines = m_root.getKey("/Outlines");
        if (!outlines.isDictionary()) {
            return 0;
        }
        int count = 0;
        std::set<QPDFObjGen> visited;
        std::vector<QPDFObjectHandle> pending{outlines.getKey("/First")};
        while (!pending.empty()) {
            QPDFObjectHandle item = pending.back();
            pending.pop_back();
            if (!item.isDictionary() || (item.isIndirect() && !visited.insert(item.getObjGen()).second)) {
                continue;
            }
            QPDFObjectHandle action = item.getKey("/A");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
                count += remove(action, "/Next") ? 1 : 0;
            } else {
                count += remove(item, "/A") ? 1 : 0;
            }
            pending.push_back(item.getKey("/Next"));
            pending.push_back(item.getKey("/First"));
        }
        return count;
    }

    int fieldActions(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& visited)
    {
        if (!node.isDictionary() || depth > sanitizeMaxFieldDepth ||
            (node.isIndirect() && !visited.insert(node.getObjGen()).second)) {
            return 0;
        }
        int count = remove(node, "/A") ? 1 : 0;
        count += remove(node, "/AA") ? 1 : 0;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.aitems()) {
                count += fieldActions(kid, depth + 1, visited);
            }
        }
        return count;
    }

    void thumbnails()
    {
        int thumbnails = 0;
        for (QPDFPageObjectHelper& page : m_pages) {
            thumbnails += remove(page.getObjectHandle(), "/Thumb") ? 1 : 0;
        }
        int privateData = 0;
        eachObjectWith("/PieceInfo", false,
                       [&](QPDFObjectHandle dict) { privateData += remove(dict, "/PieceInfo") ? 1 : 0; });
        if (thumbnails > 0) {
            lines.append(sanitizeThumbnailsLine.arg(thumbnails));
        }
        if (privateData > 0) {
            lines.append(sanitizePrivateLine.arg(privateData));
        }
    }

    // Text drawn invisibly, content outside the visible area and content on
    // hidden layers, page by page, through the content walk.
    void content(const std::set<QPDFObjGen>& hidden)
    {
        Redactor::RewriteCounts counts;
        for (QPDFPageObjectHelper& page : m_pages) {
            QPDFObjectHandle dict = page.getObjectHandle();
            Redactor::RewriteOptions options;
            options.dropInvisibleText = m_options.hiddenText;
            if (m_options.deleted) {
                options.visibleArea = sanitizeVisibleArea(dict);
            }
            options.hiddenGroups = hidden;
            // A page whose content can't be read keeps it as it is; the
            // other pages are still looked at.
            try {
                Redactor::RewriteCounts found;
                if (m_survey) {
                    Redactor::surveyPage(m_qpdf, page, options, &found);
                } else {
                    Redactor::rewritePage(m_qpdf, page, options, &found);
                }
                counts.glyphs += found.glyphs;
                counts.imagesRemoved += found.imagesRemoved;
                counts.inlineImages += found.inlineImages;
                counts.shapes += found.shapes;
                counts.hiddenParts += found.hiddenParts;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                unreadPages.append(int(&page - m_pages.data()) + 1);
                AppData::appendLog(sanitizeLog, QStringLiteral("page %1's content: %2")
                                                    .arg(unreadPages.constLast())
                                                    .arg(QpdfFailure::logText(e)));
            }
            if (!hidden.empty()) {
                eachAnnot(dict, [&](QPDFObjectHandle annot) {
                    QPDFObjectHandle group =
                        annot.isDictionary() ? annot.getKey("/OC") : QPDFObjectHandle::newNull();
                    const bool onHidden = group.isIndirect() && hidden.count(group.getObjGen()) != 0;
                    counts.hiddenParts += onHidden ? 1 : 0;
                    return onHidden;
                });
            }
        }
        if (counts.glyphs > 0) {
            lines.append(sanitizeTextLine.arg(Counted::text(counts.glyphs, "character", "characters")));
        }
        if (counts.imagesRemoved + counts.inlineImages > 0) {
            lines.append(sanitizePicturesLine.arg(counts.imagesRemoved + counts.inlineImages));
        }
        if (counts.shapes > 0) {
            lines.append(sanitizeDrawingsLine.arg(Counted::text(counts.shapes, "shape", "shapes")));
        }
        if (counts.hiddenParts > 0) {
            lines.append(sanitizeHiddenPartsLine.arg(Counted::text(counts.hiddenParts, "part", "parts")));
        }
    }

public:
    // Pages (from 1) whose content couldn't be read, in order.
    QList<int> unreadPages;

private:

    QPDF& m_qpdf;
    const Redactor::SanitizeOptions& m_options;
    const bool m_survey;
    std::vector<QPDFPageObjectHelper> m_pages;
    QPDFObjectHandle m_root;
};

} // namespace

namespace Redactor {

QByteArray sanitizeImpl(const QByteArray& pdf, const QByteArray& password, const SanitizeOptions& options,
                        SanitizeReport* report, QString* error, bool survey, QList<QPair<int, int>>* taken)
{
    try {
        QByteArray copy = pdf;
        QStringList fieldLines;
        QList<QPair<int, int>> flattened; // what the flattening took, in the document as it came
        if (options.fields) {
            int fields = 0;
            {
                QPDF first;
                QpdfTools::openPdf(first, copy, password);
                fields = sanitizeFieldCount(first);
            }
            if (fields > 0) {
                fieldLines.append(sanitizeFieldsLine.arg(fields));
                if (!survey) {
                    QString flattenError;
                    QStringList kept;
                    QByteArray flat = QpdfTools::flattenForm(copy, password, {}, &flattenError, &kept, &flattened);
                    if (!kept.isEmpty()) {
                        fieldLines.append(QpdfTools::keptFieldsSentence(kept));
                    }
                    if (!flat.isEmpty()) {
                        copy = std::move(flat);
                    } else if (kept.isEmpty()) {
                        *error = sanitizeFlattenFailed.arg(flattenError);
                        return {};
                    } else {
                        flattened.clear();
                    }
                }
            }
        }
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, copy, password);
        const AnnotsWatch watch(qpdf);
        SanitizeRun run(qpdf, options, survey);
        run.run();
        QStringList lines = fieldLines + run.lines;
        // Writing the file anew, which happens whatever the switches, removes
        // something only from a file with earlier versions; with nothing
        // removed the command failed.
        const bool earlier = sanitizeHasEarlierVersions(pdf);
        const bool removed = earlier || std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
                                 return line != sanitizeRewrittenLine;
                             });
        // What the rewrite removes is said even when it wasn't asked for.
        if (earlier && !lines.contains(sanitizeRewrittenLine)) {
            lines.append(sanitizeRewrittenLine);
        }
        if (!removed && !survey) {
            const QString why =
                run.unreadPages.isEmpty() ? sanitizeNothingFound : sanitizeUnreadLine(run.unreadPages);
            QpdfTools::refuse(error, why);
            if (report) {
                report->lines = {why};
            }
            return {};
        }
        if (!run.unreadPages.isEmpty()) {
            lines.append(sanitizeUnreadLine(run.unreadPages));
        }
        if (report) {
            report->lines = lines;
        }
        if (taken) {
            *taken = AnnotsWatch::oneAfterAnother(flattened, watch.taken());
        }
        return survey ? QByteArrayLiteral("ok") : QpdfTools::writePdf(qpdf);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        *error = QpdfFailure::logged(sanitizeLog, QStringLiteral("remove hidden information"), e,
                                     QStringLiteral("nothing was removed"));
    }
    return {};
}

QByteArray sanitize(const QByteArray& pdf, const QByteArray& password, const SanitizeOptions& options,
                    SanitizeReport* report, QString* error, QList<QPair<int, int>>* taken)
{
    return sanitizeImpl(pdf, password, options, report, error, false, taken);
}

SanitizeReport sanitizeSurvey(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    SanitizeReport report;
    QString ignored;
    if (sanitizeImpl(pdf, password, SanitizeOptions{}, &report, error ? error : &ignored, true).isEmpty()) {
        return {};
    }
    return report;
}

} // namespace Redactor

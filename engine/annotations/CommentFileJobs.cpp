// CommentFileJobs: exporting a document's comments and reading comment files against it.
#include "annotations/CommentFileJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotDictionaries.h"
#include "annotations/AnnotFormat.h"
#include "annotations/AnnotRead.h"
#include "annotations/CommentFiles.h"
#include "pdfium/PdfiumHandle.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace {

const QString commentJobsNotOpen = QStringLiteral("The document is not open.");

// A comment's text goes into a file whole up to this many bytes of UTF-16
// (32 million characters); a longer one leaves its comment out, named.
constexpr unsigned long commentJobsMaxTextBytes = 64UL * 1024 * 1024;

// One exported comment with the key it goes by in the document, and the key
// of the comment it replies to on that comment's page (or the name the reply
// gives, when no annotation bears it).
struct CommentJobsEntry
{
    CommentFiles::ExportRecord record;
    int page = 0;
    int index = 0;
    QString key;
    QString replyKey;
    int replyPage = 0;
    bool textTooLong = false; // left out of the file, and named
};

// The page's exportable comments as records, not named yet (commentJobsNamed).
// targetElsewhere gives a reply's target page and key when that is another
// page (PdfEngine::replyTargetElsewhere), else -1.
using CommentJobsTargetElsewhere = std::function<int(FPDF_PAGE, int, FPDF_ANNOTATION, QString*)>;

QList<CommentJobsEntry> commentJobsPageRecords(FPDF_PAGE page, int pageIndex, AnnotDictionaries* dictionaries,
                                               const AnnotKeys::Page& keys,
                                               const CommentJobsTargetElsewhere& targetElsewhere)
{
    QList<CommentJobsEntry> entries;
    for (int j = 0; j < keys.prints.size(); ++j) {
        if (!CommentFiles::kindBySubtype(keys.prints.at(j).subtype)) {
            continue;
        }
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, j));
        if (!annot) {
            continue;
        }
        AnnotSpec spec = PdfEngine::readAnnot(page, annot.get(), pageIndex, false, dictionaries, &keys);
        QString replyKey = spec.inReplyTo;
        int replyPage = targetElsewhere(page, pageIndex, annot.get(), &replyKey);
        if (replyPage < 0) {
            replyKey = spec.inReplyTo;
            replyPage = pageIndex;
        }
        // The listing's reading stops short of a long text; the file takes it whole.
        const unsigned long textBytes = AnnotRead::annotStringBytes(annot.get(), "Contents");
        if (textBytes > AnnotRead::annotMaxTextBytes && textBytes <= commentJobsMaxTextBytes) {
            spec.contents = AnnotRead::annotString(annot.get(), "Contents", commentJobsMaxTextBytes);
        }
        entries.append({CommentFiles::makeExportRecord(page, spec), pageIndex, j, keys.keys.at(j), replyKey,
                        replyPage, textBytes > commentJobsMaxTextBytes});
    }
    return entries;
}

// The entries named for one file, where every name is unique: a comment
// travels under its /NM when that is its page's only one of that text and
// no comment before it in the file took it; every other one under
// "quorvale-p<page from 1>-<index on the page>" (with "-2", "-3", ... while
// that is taken). A reply names its target by the target's name in the file,
// found by key on its page, else by /NM among the file's comments; a
// reply to itself, or to a target the file would name for another comment,
// becomes a plain comment.
void commentJobsNamed(QList<CommentJobsEntry>& entries)
{
    QSet<QString> used;
    QHash<QPair<int, QString>, QString> nameOf; // (page, key) -> name in the file
    QHash<QString, QString> byOwnName;          // a comment's /NM -> its name in the file, first one
    for (CommentJobsEntry& entry : entries) {
        const QString& own = entry.key;
        if (!AnnotKeys::isOwnKey(own) && !own.startsWith(QLatin1Char('#')) && !used.contains(own)) {
            used.insert(own);
            nameOf.insert({entry.page, own}, own);
            byOwnName.insert(own, own);
        }
    }
    for (CommentJobsEntry& entry : entries) {
        QString name = nameOf.value({entry.page, entry.key});
        if (name.isEmpty()) {
            const QString made = QStringLiteral("quorvale-p%1-%2").arg(entry.page + 1).arg(entry.index);
            name = made;
            for (int n = 2; used.contains(name); ++n) {
                name = made + QStringLiteral("-%1").arg(n);
            }
            used.insert(name);
            nameOf.insert({entry.page, entry.key}, name);
            if (!AnnotKeys::isOwnKey(entry.key) && !byOwnName.contains(entry.key)) {
                byOwnName.insert(entry.key, name);
            }
        }
        entry.record.spec.name = name;
    }
    for (CommentJobsEntry& entry : entries) {
        const QString& reply = entry.replyKey;
        QString target = nameOf.value({entry.replyPage, reply});
        if (target.isEmpty() && !reply.isEmpty() && !AnnotKeys::isOwnKey(reply)) {
            target = byOwnName.value(reply);
            // A name the file gives no comment of its own: kept, unless
            // another comment of the file goes by it.
            if (target.isEmpty() && !reply.startsWith(QLatin1Char('#')) && !used.contains(reply)) {
                target = reply;
            }
        }
        entry.record.spec.inReplyTo = target == entry.record.spec.name ? QString() : target;
    }
}

// The entries whose keys are in keys, with every reply to one kept, and every
// reply to those, in their order.
QList<CommentJobsEntry> commentJobsChosen(const QList<CommentJobsEntry>& entries, const QStringList& keys)
{
    using Place = QPair<int, QString>; // (page, key)
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QMultiHash<Place, Place> replies;
    QSet<Place> chosen;
    QList<Place> pending;
    for (const CommentJobsEntry& entry : entries) {
        if (!entry.replyKey.isEmpty()) {
            replies.insert({entry.replyPage, entry.replyKey}, {entry.page, entry.key});
        }
        if (wanted.contains(entry.key)) {
            chosen.insert({entry.page, entry.key});
            pending.append({entry.page, entry.key});
        }
    }
    while (!pending.isEmpty()) {
        const Place target = pending.takeLast();
        for (auto it = replies.constFind(target); it != replies.constEnd() && it.key() == target; ++it) {
            if (!chosen.contains(it.value())) {
                chosen.insert(it.value());
                pending.append(it.value());
            }
        }
    }
    QList<CommentJobsEntry> kept;
    for (const CommentJobsEntry& entry : entries) {
        if (chosen.contains({entry.page, entry.key})) {
            kept.append(entry);
        }
    }
    return kept;
}

// The names of the page's first annotations as the document has them.
QSet<QString> commentJobsNames(FPDF_PAGE page)
{
    QSet<QString> names;
    const int count = std::min(FPDFPage_GetAnnotCount(page), AnnotRead::annotMaxPerPage);
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, i));
        const QString name = annot ? AnnotRead::annotOwnName(annot.get()) : QString();
        if (!name.isEmpty()) {
            names.insert(name);
        }
    }
    return names;
}

// What makes a comment on a page the same one as an imported comment,
// whatever its name: its subtype, its rectangle within a point and its text
// and author.
struct CommentJobsLook
{
    int subtype = 0;
    std::array<double, 4> rect{}; // left, bottom, right, top
    QString contents;
    QString author;
    bool matched = false; // an imported comment was found to be this one
};

// A point of slack for the rectangle, which a file rounds.
constexpr double commentJobsSameRect = 1.0;

std::array<double, 4> commentJobsNormal(double left, double bottom, double right, double top)
{
    return {std::min(left, right), std::min(bottom, top), std::max(left, right), std::max(bottom, top)};
}

QList<CommentJobsLook> commentJobsLooks(FPDF_PAGE page)
{
    QList<CommentJobsLook> looks;
    const int count = std::min(FPDFPage_GetAnnotCount(page), AnnotRead::annotMaxPerPage);
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, i));
        FS_RECTF rect{};
        if (!annot || !FPDFAnnot_GetRect(annot.get(), &rect)) {
            continue;
        }
        looks.append({FPDFAnnot_GetSubtype(annot.get()),
                      commentJobsNormal(rect.left, rect.bottom, rect.right, rect.top),
                      AnnotRead::annotString(annot.get(), "Contents", commentJobsMaxTextBytes),
                      AnnotRead::annotString(annot.get(), "T", AnnotRead::annotMaxTextBytes)});
    }
    return looks;
}

// Whether the record is a comment the page has already (each comment of the
// page stands for one imported comment at most).
bool commentJobsAlreadyThere(QList<CommentJobsLook>& looks, const CommentFiles::ImportRecord& record)
{
    const std::array<double, 4> rect = commentJobsNormal(record.pageRect.at(0), record.pageRect.at(1),
                                                         record.pageRect.at(2), record.pageRect.at(3));
    for (CommentJobsLook& look : looks) {
        if (look.matched || look.subtype != record.spec.subtype || look.contents != record.spec.contents ||
            look.author != record.spec.author) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < rect.size(); ++i) {
            same = same && std::abs(rect[i] - look.rect[i]) <= commentJobsSameRect;
        }
        if (same) {
            look.matched = true;
            return true;
        }
    }
    return false;
}

} // namespace

PdfEngine& CommentFileJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

QByteArray CommentFileJobs::exportComments(int docId, bool xfdf, const QStringList& keys,
                                           const QString& pdfFileName, QStringList* leftOut)
{
    const CommentFileExport result =
        engine().call(&CommentFileJobs::exportCommentsJob, docId, xfdf, keys, pdfFileName);
    if (leftOut) {
        *leftOut = result.leftOut;
    }
    return result.bytes;
}

QList<AnnotSpec> CommentFileJobs::readCommentFile(int docId, const QByteArray& data, QString* error, int* skipped)
{
    const CommentFileImport result =
        engine().call(&CommentFileJobs::readCommentFileJob, docId, data);
    if (error) {
        *error = result.error;
    }
    if (skipped) {
        *skipped = result.skipped;
    }
    return result.specs;
}

CommentFileJobs::CommentFileExport CommentFileJobs::exportCommentsJob(int docId, bool xfdf, const QStringList& keys,
                                                                     const QString& pdfFileName)
{
    CommentFileExport result;
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc || !doc->doc) {
        return result;
    }
    const std::unique_ptr<AnnotDictionaries> dictionaries = engine().annotDictionaries(*doc);
    QList<CommentJobsEntry> entries;
    const CommentJobsTargetElsewhere targetElsewhere = [doc](FPDF_PAGE page, int pageIndex, FPDF_ANNOTATION annot,
                                                             QString* key) {
        return PdfEngine::replyTargetElsewhere(*doc, page, pageIndex, annot, key);
    };
    const int pages = FPDF_GetPageCount(doc->doc);
    for (int i = 0; i < pages; ++i) {
        PdfiumPage page = loadPdfiumPage(doc->doc, i);
        if (page) {
            entries += commentJobsPageRecords(page.get(), i, dictionaries.get(),
                                              PdfEngine::pageKeys(*doc, page.get(), i), targetElsewhere);
        }
    }
    if (!keys.isEmpty()) {
        entries = commentJobsChosen(entries, keys);
    }
    commentJobsNamed(entries);
    QList<CommentFiles::ExportRecord> records;
    QStringList tooLong;
    records.reserve(entries.size());
    for (const CommentJobsEntry& entry : std::as_const(entries)) {
        if (entry.textTooLong) {
            tooLong.append(
                QStringLiteral("%1 on page %2").arg(entry.record.spec.name).arg(entry.record.spec.page + 1));
        } else {
            records.append(entry.record);
        }
    }
    result.bytes = xfdf ? CommentFiles::writeXfdf(records, pdfFileName, &result.leftOut)
                        : CommentFiles::writeFdf(records, pdfFileName);
    result.leftOut = tooLong + result.leftOut;
    return result;
}

CommentFileJobs::CommentFileImport CommentFileJobs::readCommentFileJob(int docId, const QByteArray& data)
{
    CommentFileImport result;
    FPDF_DOCUMENT doc = engine().documentHandle(docId);
    if (!doc) {
        result.error = commentJobsNotOpen;
        return result;
    }
    const QList<CommentFiles::ImportRecord> records =
        CommentFiles::isXfdf(data) ? CommentFiles::readXfdf(data, &result.error)
                                   : CommentFiles::readFdf(data, &result.error);
    const int pageCount = FPDF_GetPageCount(doc);
    // Each page is loaded once and stays open for the job; its names are those
    // the document had when the job began.
    std::map<int, PdfiumPage> pages;
    QHash<int, QSet<QString>> existing;
    QHash<int, QList<CommentJobsLook>> looks;
    QSet<QString> given;
    // Names of the file that name an annotation by its index ("#0"), and the
    // names they are added under, for the replies to them.
    QHash<QString, QString> renamed;
    for (const CommentFiles::ImportRecord& record : records) {
        const int index = record.spec.page;
        if (index < 0 || index >= pageCount || record.pageRect.size() != 4 || record.tooLong) {
            ++result.skipped;
            continue;
        }
        auto loaded = pages.find(index);
        if (loaded == pages.end()) {
            loaded = pages.emplace(index, loadPdfiumPage(doc, index)).first;
            if (loaded->second) {
                existing.insert(index, commentJobsNames(loaded->second.get()));
                looks.insert(index, commentJobsLooks(loaded->second.get()));
            }
        }
        const QString& name = record.spec.name;
        const bool indexName = name.startsWith(QLatin1Char('#'));
        if (!loaded->second || (!name.isEmpty() && !indexName && existing.value(index).contains(name)) ||
            commentJobsAlreadyThere(looks[index], record)) {
            ++result.skipped;
            continue;
        }
        AnnotSpec spec = CommentFiles::importSpec(loaded->second.get(), record);
        // An ink comment without a stroke would be written without its ink list.
        if (spec.subtype == FPDF_ANNOT_INK && !spec.hasInkStroke()) {
            ++result.skipped;
            continue;
        }
        // A name of the index form would find another annotation; a second
        // comment of one name would not be found by its own.
        if (indexName || (!name.isEmpty() && given.contains(name))) {
            spec.name = AnnotFormat::newAnnotName();
            if (indexName) {
                renamed.insert(name, spec.name);
            }
        }
        // A reply to itself is a comment of its own: nothing else could
        // bear the link it names.
        if (!spec.inReplyTo.isEmpty() && (spec.inReplyTo == name || spec.inReplyTo == spec.name)) {
            spec.inReplyTo.clear();
            spec.replyType.clear();
        }
        spec.inReplyTo = renamed.value(spec.inReplyTo, spec.inReplyTo);
        given.insert(spec.name);
        result.specs.append(spec);
    }
    return result;
}

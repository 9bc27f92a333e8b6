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
#include <map>

namespace {

const QString commentJobsNotOpen = QStringLiteral("The document is not open.");

// "#n" (an annotation without a name, by its index) as the name it travels
// under: "quorvale-p<page from 1>-n".
QString commentJobsExportName(const QString& name, int page)
{
    return name.startsWith(QLatin1Char('#')) ? QStringLiteral("quorvale-p%1-%2").arg(page + 1).arg(name.mid(1))
                                             : name;
}

// One exported comment with the key it goes by in the document, and the key
// of the comment it replies to (or the name the reply gives, when no
// annotation of the page bears it).
struct CommentJobsEntry
{
    CommentFiles::ExportRecord record;
    QString key;
    QString replyKey;
};

// The page's exportable comments as records, names completed: an annotation
// travels under its own /NM, else its index on the page, and a reply names
// its target so.
QList<CommentJobsEntry> commentJobsPageRecords(FPDF_PAGE page, int pageIndex, AnnotDictionaries* dictionaries,
                                               const AnnotKeys::Page& keys)
{
    const auto nameAt = [&keys, pageIndex](int index) {
        const QString& own = keys.prints.at(index).name;
        return commentJobsExportName(own.isEmpty() || own.startsWith(QLatin1Char('#')) ? QStringLiteral("#%1").arg(index)
                                                                                        : own,
                                     pageIndex);
    };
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
        const QString replyKey = spec.inReplyTo;
        spec.name = nameAt(j);
        const int target = keys.indexOf(replyKey);
        spec.inReplyTo = target >= 0 ? nameAt(target) : commentJobsExportName(replyKey, pageIndex);
        entries.append({CommentFiles::makeExportRecord(page, spec), keys.keys.at(j), replyKey});
    }
    return entries;
}

// The entries whose keys are in keys, with every reply to one kept, and every
// reply to those, in their order.
QList<CommentJobsEntry> commentJobsChosen(const QList<CommentJobsEntry>& entries, const QStringList& keys)
{
    QMultiHash<QString, QString> replies;
    for (const CommentJobsEntry& entry : entries) {
        if (!entry.replyKey.isEmpty()) {
            replies.insert(entry.replyKey, entry.key);
        }
    }
    QSet<QString> chosen(keys.begin(), keys.end());
    QStringList pending = keys;
    while (!pending.isEmpty()) {
        const QString target = pending.takeLast();
        for (auto it = replies.constFind(target); it != replies.constEnd() && it.key() == target; ++it) {
            if (!chosen.contains(it.value())) {
                chosen.insert(it.value());
                pending.append(it.value());
            }
        }
    }
    QList<CommentJobsEntry> kept;
    for (const CommentJobsEntry& entry : entries) {
        if (chosen.contains(entry.key)) {
            kept.append(entry);
        }
    }
    return kept;
}

// The names of the page's first annotations as the document has them.
QSet<QString> commentJobsNames(FPDF_PAGE page)
{
    QSet<QString> names;
    const int count = std::min(FPDFPage_GetAnnotCount(page), annotMaxPerPage);
    for (int i = 0; i < count; ++i) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, i));
        const QString name = annot ? annotOwnName(annot.get()) : QString();
        if (!name.isEmpty()) {
            names.insert(name);
        }
    }
    return names;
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
    const int pages = FPDF_GetPageCount(doc->doc);
    for (int i = 0; i < pages; ++i) {
        PdfiumPage page = loadPdfiumPage(doc->doc, i);
        if (page) {
            entries += commentJobsPageRecords(page.get(), i, dictionaries.get(),
                                              PdfEngine::pageKeys(*doc, page.get(), i));
        }
    }
    if (!keys.isEmpty()) {
        entries = commentJobsChosen(entries, keys);
    }
    QList<CommentFiles::ExportRecord> records;
    records.reserve(entries.size());
    for (const CommentJobsEntry& entry : std::as_const(entries)) {
        records.append(entry.record);
    }
    result.bytes = xfdf ? CommentFiles::writeXfdf(records, pdfFileName, &result.leftOut)
                        : CommentFiles::writeFdf(records, pdfFileName);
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
            }
        }
        const QString& name = record.spec.name;
        const bool indexName = name.startsWith(QLatin1Char('#'));
        if (!loaded->second || (!name.isEmpty() && !indexName && existing.value(index).contains(name))) {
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
            spec.name = newAnnotName();
            if (indexName) {
                renamed.insert(name, spec.name);
            }
        }
        spec.inReplyTo = renamed.value(spec.inReplyTo, spec.inReplyTo);
        given.insert(spec.name);
        result.specs.append(spec);
    }
    return result;
}

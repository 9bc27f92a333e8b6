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

// The page's exportable comments as records, names completed.
QList<CommentFiles::ExportRecord> commentJobsPageRecords(FPDF_PAGE page, int pageIndex,
                                                         AnnotDictionaries* dictionaries)
{
    QList<CommentFiles::ExportRecord> records;
    const int count = std::min(FPDFPage_GetAnnotCount(page), annotMaxPerPage);
    for (int j = 0; j < count; ++j) {
        PdfiumAnnotation annot(FPDFPage_GetAnnot(page, j));
        if (!annot || !CommentFiles::kindBySubtype(FPDFAnnot_GetSubtype(annot.get()))) {
            continue;
        }
        AnnotSpec spec = PdfEngine::readAnnot(page, annot.get(), pageIndex, false, dictionaries);
        if (spec.name.isEmpty()) {
            spec.name = QStringLiteral("#%1").arg(j);
        }
        records.append(CommentFiles::makeExportRecord(page, spec));
    }
    for (CommentFiles::ExportRecord& record : records) {
        record.spec.name = commentJobsExportName(record.spec.name, pageIndex);
        record.spec.inReplyTo = commentJobsExportName(record.spec.inReplyTo, pageIndex);
    }
    return records;
}

// The records named in names, with every reply to a record kept, and every
// reply to those, in their order.
QList<CommentFiles::ExportRecord> commentJobsChosen(const QList<CommentFiles::ExportRecord>& records,
                                                    const QStringList& names)
{
    QMultiHash<QString, QString> replies;
    for (const CommentFiles::ExportRecord& record : records) {
        if (!record.spec.inReplyTo.isEmpty()) {
            replies.insert(record.spec.inReplyTo, record.spec.name);
        }
    }
    QSet<QString> chosen(names.begin(), names.end());
    QStringList pending = names;
    while (!pending.isEmpty()) {
        const QString target = pending.takeLast();
        for (auto it = replies.constFind(target); it != replies.constEnd() && it.key() == target; ++it) {
            if (!chosen.contains(it.value())) {
                chosen.insert(it.value());
                pending.append(it.value());
            }
        }
    }
    QList<CommentFiles::ExportRecord> kept;
    for (const CommentFiles::ExportRecord& record : records) {
        if (chosen.contains(record.spec.name)) {
            kept.append(record);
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

QByteArray CommentFileJobs::exportComments(int docId, bool xfdf, const QStringList& names,
                                           const QString& pdfFileName)
{
    return engine().call(&CommentFileJobs::exportCommentsJob, docId, xfdf, names, pdfFileName);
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

QByteArray CommentFileJobs::exportCommentsJob(int docId, bool xfdf, const QStringList& names,
                                              const QString& pdfFileName)
{
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc || !doc->doc) {
        return {};
    }
    const std::unique_ptr<AnnotDictionaries> dictionaries = engine().annotDictionaries(*doc);
    QList<CommentFiles::ExportRecord> records;
    const int pages = FPDF_GetPageCount(doc->doc);
    for (int i = 0; i < pages; ++i) {
        PdfiumPage page = loadPdfiumPage(doc->doc, i);
        if (page) {
            records += commentJobsPageRecords(page.get(), i, dictionaries.get());
        }
    }
    if (!names.isEmpty()) {
        records = commentJobsChosen(records, names);
    }
    // Empty bytes say that the file could not be made (the writer logged why).
    return xfdf ? CommentFiles::writeXfdf(records, pdfFileName) : CommentFiles::writeFdf(records, pdfFileName);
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

// PdfEngine: the steps around writing a page's content again (merging its streams, checking what it shows,
// putting a failed change back).
#include "content/ContentJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "content/PageRewrite.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"

#include <exception>

namespace {

const QString rewriteLog = QStringLiteral("edit.log");

} // namespace

QByteArray ContentJobs::bytesBeforeRewrite(OpenDocument& doc, int page, QString* message, bool* merged)
{
    PdfEngine& e = engine();
    *merged = false;
    // The page labels are left unread: neither the merged streams nor the
    // copy put back change the catalog's /PageLabels.
    QByteArray before = e.saveToMemory(doc, message);
    if (before.isEmpty()) {
        return {};
    }
    QByteArray oneStream;
    try {
        oneStream = PageRewrite::mergedStreams(before, doc.password, page);
    } catch (const std::exception& failure) {
        // The page is written as it is; the check after the writing still
        // stands guard.
        AppData::appendLog(rewriteLog, QStringLiteral("the content of page %1 couldn't be merged: %2")
                                           .arg(page + 1)
                                           .arg(QpdfFailure::logText(failure)));
    }
    if (!oneStream.isEmpty()) {
        QString error;
        *merged = e.reloadFromBytes(doc, std::move(oneStream), &error);
        if (!*merged) {
            AppData::appendLog(rewriteLog, QStringLiteral("page %1 with its content merged didn't load: %2")
                                               .arg(page + 1)
                                               .arg(error));
        }
    }
    return before;
}

bool ContentJobs::rewriteHolds(OpenDocument& doc, int page, const PageRewrite::PageShown& written)
{
    PdfiumPage again = loadPdfiumPage(doc.doc, page);
    const QString difference = again ? PageRewrite::firstDifference(written, PageRewrite::shownBy(again.get()))
                                     : QStringLiteral("it didn't load");
    if (difference.isEmpty()) {
        return true;
    }
    AppData::appendLog(rewriteLog, QStringLiteral("page %1 came out different when written again: %2")
                                       .arg(page + 1)
                                       .arg(difference));
    return false;
}

void ContentJobs::putBack(OpenDocument& doc, QByteArray before, const QString& change)
{
    QString error;
    if (!engine().reloadFromBytes(doc, std::move(before), &error)) {
        AppData::appendLog(rewriteLog,
                           QStringLiteral("the page of a failed %1 couldn't be put back: %2").arg(change, error));
    }
}

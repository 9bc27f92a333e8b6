// The Office export job: pages from the engine into a writer, then the package in place.
#include "OfficeJob.h"

#include "JobGuard.h"
#include "OfficeZipWriter.h"
#include "PdfEngine.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString officeJobLog = QStringLiteral("export.log");

} // namespace

OfficeJob::OfficeJob(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<OfficeJob::Summary>("OfficeJob::Summary");
}

OfficeJob::~OfficeJob()
{
    stop.exchange(true, std::memory_order_seq_cst);
    if (thread.joinable()) {
        thread.join();
    }
}

void OfficeJob::start()
{
    if (!thread.joinable()) {
        thread = std::thread([this] { run(); });
    }
}

OfficeExport::Page OfficeJob::readPage(int page) const
{
    OfficeExport::Page record;
    record.number = page + 1;
    record.size = page >= 0 && page < pageSizes.size() ? pageSizes.at(page) : QSizeF(-1, -1);
    if (!engine) {
        return record;
    }
    if (options.kind == 1) {
        const PageTextPtr text = engine->pageText(docId, page);
        if (text) {
            record.words = OfficeExport::groupWords(*text);
        }
        return record;
    }
    record.blocks = engine->textBlocks(docId, page);
    if (options.kind == 0) {
        record.runs = engine->textRuns(docId, page);
        record.pictures = engine->placedPictures(docId, page, 16);
    }
    record.background = engine->renderWithoutText(docId, page, pictureDpi / 72.0);
    return record;
}

void OfficeJob::exportPages(Summary* summary)
{
    const QString work = path + QStringLiteral(".part");
    QFile::remove(work);

    std::unique_ptr<OfficeExport::Writer> writer = OfficeExport::makeWriter(options);
    bool running = writer && writer->open(work, title);
    if (writer && !running) {
        // The work file is ours; the person knows only the file they asked for.
        AppData::appendLog(officeJobLog, writer->zip.error);
        writer->zip.error = OfficeExport::ZipWriter::notCreatedText(path);
    }
    int handed = 0;
    for (int page : pages) {
        if (!running) {
            break;
        }
        if (stop.load(std::memory_order_seq_cst)) {
            summary->cancelled = true;
            break;
        }
        running = writer->addPage(readPage(page));
        ++handed;
        emit progress(handed, int(pages.size()));
    }
    if (running && !summary->cancelled) {
        running = writer->finish();
    }
    if (writer) {
        summary->pages = writer->pages;
        summary->paragraphs = writer->paragraphs;
        summary->pictures = writer->pictures;
        summary->cells = writer->cells;
        summary->numbers = writer->numbers;
        summary->exactPages = writer->exactPages;
        summary->replacedFonts = writer->replacedFonts;
        if (!running && !summary->cancelled) {
            summary->error = !writer->errorText.isEmpty() ? writer->errorText : writer->zip.error;
        }
        writer.reset();
    }
    if (running && !summary->cancelled) {
        // One rename over the target: the target stays whole until the new
        // package is there, and stays as it was when the rename fails.
        int error = 0;
        if (SafeWrite::syncFile(work, &error) && SafeWrite::replace(work, path, &error)) {
            summary->ok = true;
        } else {
            summary->error = QStringLiteral("%1 couldn't be replaced (is it open in another program?).")
                                 .arg(QFileInfo(path).fileName());
            AppData::appendLog(
                officeJobLog,
                QStringLiteral("replacing %1 failed: %2").arg(path, SafeWrite::errorText(error)));
        }
    }
    if (!summary->ok) {
        QFile::remove(work);
    }
}

void OfficeJob::run()
{
    Summary summary;
    summary.path = path;
    const bool completed = trapErrors<bool>(officeJobLog, QStringLiteral("office export"), [&] {
        exportPages(&summary);
        return true;
    });
    if (!completed) {
        summary.ok = false;
        summary.error = QStringLiteral("The export stopped on an unexpected error.");
        QFile::remove(path + QStringLiteral(".part"));
    }
    if (!summary.ok && !summary.cancelled && !summary.error.isEmpty()) {
        AppData::appendLog(officeJobLog, QStringLiteral("export to %1 failed: %2").arg(path, summary.error));
    }
    emit finished(summary);
}

// The Office export job: pages from the engine into a writer, then the package in place.
#include "OfficeJob.h"

#include "JobGuard.h"
#include "OfficeZipWriter.h"
#include "PdfEngine.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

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

OfficeExport::Page OfficeJob::pageRecord(int page) const
{
    OfficeExport::Page record;
    record.number = page + 1;
    record.size = page >= 0 && page < pageSizes.size() ? pageSizes.at(page) : QSizeF(-1, -1);
    return record;
}

OfficeExport::Page OfficeJob::readPage(int page, QList<TextBlock> blocks) const
{
    OfficeExport::Page record = pageRecord(page);
    if (!engine) {
        return record;
    }
    record.blocks = std::move(blocks);
    if (options.kind == 0) {
        record.runs = engine->textRuns(docId, page);
        record.pictures = engine->placedPictures(docId, page, 16);
    }
    record.background = engine->renderWithoutText(docId, page, pictureDpi / 72.0);
    return record;
}

int OfficeJob::nextRun(int from) const
{
    int count = 1;
    while (count < pagesAhead && from + count < pages.size() && pages.at(from + count) == pages.at(from) + count) {
        ++count;
    }
    return count;
}

bool OfficeJob::addWordPages(OfficeExport::Writer& writer, Summary* summary)
{
    int handed = 0;
    bool running = true;
    const auto add = [&](int page, const PageTextPtr& text) {
        OfficeExport::Page record = pageRecord(page);
        if (text) {
            record.words = OfficeExport::groupWords(*text);
        }
        running = writer.addPage(record);
        ++handed;
        emit progress(handed, int(pages.size()));
        return running;
    };
    while (running && handed < pages.size()) {
        if (stop.load(std::memory_order_seq_cst)) {
            summary->cancelled = true;
            break;
        }
        if (!engine) {
            add(pages.at(handed), nullptr);
            continue;
        }
        // The page texts of a run of following pages in one call, taken as
        // they come: the engine's page-text children make their share.
        const int before = handed;
        engine->readPageTexts(docId, pages.at(handed), nextRun(handed), stop, add);
        if (handed == before && !stop.load(std::memory_order_seq_cst)) {
            writer.errorText = QStringLiteral("The text of page %1 couldn't be read.").arg(pages.at(handed) + 1);
            return false;
        }
    }
    return running;
}

bool OfficeJob::addBlockPages(OfficeExport::Writer& writer, Summary* summary)
{
    int handed = 0;
    QList<QList<TextBlock>> ahead; // the blocks of pages[handed] on
    for (int page : pages) {
        if (stop.load(std::memory_order_seq_cst)) {
            summary->cancelled = true;
            break;
        }
        if (ahead.isEmpty() && engine) {
            ahead = engine->textBlocksOfPages(docId, pages.mid(handed, pagesAhead));
        }
        if (!writer.addPage(readPage(page, ahead.isEmpty() ? QList<TextBlock>() : ahead.takeFirst()))) {
            return false;
        }
        ++handed;
        emit progress(handed, int(pages.size()));
    }
    return true;
}

void OfficeJob::exportPages(Summary* summary)
{
    // The package goes into a new file of the checked writer's making beside
    // the target, which is checked again here (it may have changed since it
    // was chosen): nothing of the user's is opened, truncated or removed.
    QString target;
    QString temp;
    int fd = -1;
    const SafeWrite::Outcome begun = SafeWrite::beginReplacement(path, &target, &temp, &fd);
    if (!begun.ok()) {
        summary->error = SafeWrite::targetRefusedText(begun, path);
        return;
    }
    // Whatever ends the export early (a stop, a failure, an exception) takes
    // the new file away again.
    struct Pending
    {
        QString temp;
        int fd = -1;
        ~Pending() { SafeWrite::discardReplacement(temp, fd); }
    } pending{temp, fd};
    std::unique_ptr<OfficeExport::Writer> writer = OfficeExport::makeWriter(options);
    bool running = writer && writer->open(fd, path, title);
    if (running && options.kind == 1) {
        running = addWordPages(*writer, summary);
    } else if (running) {
        running = addBlockPages(*writer, summary);
    }
    // The engine stops only when the program ends: pages read meanwhile came
    // back empty, and a package of them must not take the target's place.
    if (engine && engine->isStopping()) {
        summary->cancelled = true;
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
        // Closes the archive's own stream before the file is forced to the disk.
        writer.reset();
    }
    if (running && !summary->cancelled) {
        // One rename over the target: it stays whole until the new package
        // is there, and stays as it was when the rename fails.
        pending.temp.clear();
        pending.fd = -1;
        const SafeWrite::Outcome finished = SafeWrite::finishReplacement(temp, target, fd);
        summary->ok = finished.ok();
        if (!finished.ok()) {
            summary->error = SafeWrite::targetRefusedText({SafeWrite::Refusal::readOnly, finished.error}, path);
            AppData::appendLog(officeJobLog,
                               QStringLiteral("replacing %1 failed: %2").arg(path, SafeWrite::errorText(finished.error)));
        }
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
    }
    if (!summary.ok && !summary.cancelled && !summary.error.isEmpty()) {
        AppData::appendLog(officeJobLog, QStringLiteral("export to %1 failed: %2").arg(path, summary.error));
    }
    emit finished(summary);
}

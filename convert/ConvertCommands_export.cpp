// ConvertCommands: the export commands (a compressed copy, pictures, Office files),
// their actions and their scripted steps.
#include "ConvertCommands.h"

#include "BackgroundJob.h"
#include "CompressDialog.h"
#include "DesktopHandlers.h"
#include "DocumentTab.h"
#include "ExportImagesDialog.h"
#include "ExportOfficeDialog.h"
#include "ExportTexts.h"
#include "GateCategory.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "OfficeJob.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "TiffWriter.h"
#include "marks/PageMarks.h"
#include "program/App.h"
#include "program/Counted.h"
#include "save/SafeWrite.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>

#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// The wait cursor for as long as the object lives.
class WaitCursor
{
public:
    // Qt keeps override cursors on a stack, so this push needs exactly one pop. Leaving it to the
    // destructor gives the pop on an early return too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor a second time for a single push, taking away an override set
    // elsewhere.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// How long a scripted run waits for a compressed copy.
constexpr int compressStepMs = 300000;

// What one compression answers.
struct CompressOutcome
{
    PdfEngine::EditResult result;
    CompressReport report;
    bool stopped = false;
};

QString plural(qint64 count)
{
    // Zero takes the plural as well: 0 and 2 give "s", and only 1 gives nothing.
    return count == 1 ? QString() : QStringLiteral("s");
}

// Field i of a spec split at "|", empty (or fallback) when missing.
QString field(const QStringList& fields, int i, const QString& fallback = {})
{
    // The fallback stands in only for a field past the end of the list. A field that is present
    // but empty stays empty, so in "pages||200" field 1 is "" and not its fallback.
    return i < fields.size() ? fields.at(i) : fallback;
}

CompressOptions compressOptionsOfSpec(const QString& spec)
{
    // Splitting an empty string still gives one empty field, so at(0) is valid for an empty spec.
    const QStringList fields = spec.split(QLatin1Char('|'));
    const QString first = fields.at(0);
    CompressOptions options;
    // The mid(7) below drops "custom:", and the items are read by position.
    // "custom:150,225,60,1,0|web" gives a target of 150 ppi, a threshold of 225, quality 60,
    // lossless pictures converted, JPEGs not recompressed and fast web view on.
    if (first.startsWith(QLatin1String("custom:"))) {
        const QStringList items = first.mid(7).split(QLatin1Char(','));
        options.targetPpi = field(items, 0).toDouble();
        options.thresholdPpi = field(items, 1).toDouble();
        options.jpegQuality = field(items, 2).toInt();
        options.convertLossless = field(items, 3) == QLatin1String("1");
        options.recompressJpeg = field(items, 4) == QLatin1String("1");
    } else {
        // toInt() answers 0 for empty text, which is how an empty spec becomes the first level.
        options = CompressOptions::forLevel(first.toInt());
    }
    if (fields.contains(QStringLiteral("web"))) {
        options.fastWebView = true;
    }
    return options;
}

// Why a scripted compression names what the dialog doesn't offer: a level
// other than its presets (0 to 2), custom values outside its boxes, a switch
// other than 0 or 1, a further field other than "web". Empty when it is one
// the dialog can give (an empty spec is the first level).
QString compressSpecRefusal(const QString& spec)
{
    const QStringList fields = spec.split(QLatin1Char('|'));
    const QString first = fields.at(0).trimmed();
    // Field 0 is the level or the custom values and is judged further down; each later field has
    // to be exactly "web", without spaces around it.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        if (fields.at(i) != QLatin1String("web")) {
            return QStringLiteral("The compression takes a level or custom: values, then perhaps |web; not \u201C%1\u201D.")
                .arg(fields.at(i));
        }
    }
    if (!first.startsWith(QLatin1String("custom:"))) {
        // Empty text counts as level 0 and is not parsed, because toInt() would set ok to false
        // for it.
        bool ok = first.isEmpty();
        const int level = ok ? 0 : first.toInt(&ok);
        // The test of ok has to come along with the range: toInt() gives 0 for text such as
        // "high", which would otherwise pass as the first level.
        return ok && level >= 0 && level < CompressDialog::presetCount
                   ? QString()
                   : QStringLiteral("There's no compression level \u201C%1\u201D: the levels are 0, 1 and 2, or custom:.")
                         .arg(first);
    }
    const QStringList items = first.mid(7).split(QLatin1Char(','));
    // The rows stand in the order in which compressOptionsOfSpec reads the items, and the index
    // ties a row to its item. A new custom value has to go in at the same position in both places.
    const struct
    {
        const char* what;
        double least;
        double most;
    } ranges[] = {{"The target resolution", CompressDialog::leastPpi, CompressDialog::mostTargetPpi},
                  {"The threshold resolution", CompressDialog::leastPpi, CompressDialog::mostThresholdPpi},
                  {"The JPEG quality", CompressDialog::leastQuality, CompressDialog::mostQuality},
                  {"The lossless switch", 0, 1},
                  {"The JPEG switch", 0, 1}};
    // All five items are needed: a missing one reads as empty text, which isn't a number. With
    // "custom:150,225" and both values in range, the refusal comes at index 2 and names the JPEG
    // quality. Fractions such as 150.5 are refused too, since only whole numbers parse here.
    for (size_t i = 0; i < std::size(ranges); ++i) {
        const QString item = field(items, int(i)).trimmed();
        bool ok = false;
        const qlonglong value = item.toLongLong(&ok);
        if (!ok || value < ranges[i].least || value > ranges[i].most) {
            return QStringLiteral("%1 must be a whole number from %2 to %3.")
                .arg(QLatin1String(ranges[i].what))
                .arg(ranges[i].least)
                .arg(ranges[i].most);
        }
    }
    return {};
}

ExportImagesDialog::Options pictureOptionsOfSpec(const QString& spec, ExportImagesDialog::Options options)
{
    // The fields go by position: kind, format, dpi, JPEG quality, pages, parity, one TIFF, least
    // picture size, folder. "pages|jpg|200|80|1-3" draws pages 1 to 3 as JPEG at 200 dpi and
    // quality 80, with the fallbacks for what follows.
    const QStringList fields = spec.split(QLatin1Char('|'));
    options.storedPictures = field(fields, 0) == QLatin1String("pictures");
    options.format = field(fields, 1, QStringLiteral("png"));
    options.dpi = field(fields, 2, QStringLiteral("150")).toDouble();
    options.jpegQuality = field(fields, 3, QStringLiteral("90")).toInt();
    options.pages = field(fields, 4);
    options.parity = field(fields, 5).toInt();
    // Only an explicit "0" turns this off, so a spec that leaves the field out gets one TIFF for
    // all pages.
    options.oneTiff = field(fields, 6) != QLatin1String("0");
    options.minPictureSize = field(fields, 7, QStringLiteral("32")).toInt();
    options.folder = field(fields, 8);
    return options;
}

ExportOfficeDialog::Options officeOptionsOfSpec(const QString& spec, QString* path)
{
    const QStringList fields = spec.split(QLatin1Char('|'));
    ExportOfficeDialog::Options options;
    const QString target = field(fields, 0);
    // The number is an index into officeTargets for 0 to 2, while 3 sends exportToOffice on to the
    // picture export. Any other word, or none, means 0, Word.
    options.target = target == QLatin1String("excel")        ? 1
                     : target == QLatin1String("powerpoint") ? 2
                     : target == QLatin1String("pictures")   ? 3
                                                             : 0;
    options.pages = field(fields, 1);
    options.parity = field(fields, 2).toInt();
    options.oneWorksheet = field(fields, 3) == QLatin1String("1");
    // The 150 applies only when the spec has fewer than five fields; a fifth field that is there
    // but empty converts to 0.
    options.pictureDpi = (fields.size() < 5 ? QStringLiteral("150") : fields.at(4)).toDouble();
    *path = field(fields, 5);
    // On unless the field is exactly "0", so a short spec keeps the drawings.
    options.keepDrawings = field(fields, 6) != QLatin1String("0");
    return options;
}

struct OfficeTarget
{
    const char* filter;
    const char* extension;
    const char* kind;
};

// Indexed by ExportOfficeDialog::Options::target, so the order has to stay Word, Excel,
// PowerPoint. The extension carries its dot, which exportToOffice cuts off where only the suffix
// is wanted.
const OfficeTarget officeTargets[] = {
    {"Word document (*.docx)", ".docx", "Word"},
    {"Excel workbook (*.xlsx)", ".xlsx", "Excel"},
    {"PowerPoint presentation (*.pptx)", ".pptx", "PowerPoint"},
};

// The folder of the tab's file when it exists, else the home folder.
QString startFolder(const DocumentTab& tab)
{
    const QFileInfo file(tab.path);
    // A tab that was never saved has an empty path, and a saved file may have been moved or
    // deleted since; both cases start in the home folder.
    return !tab.path.isEmpty() && file.exists() ? file.absolutePath() : QDir::homePath();
}

// Writes picture as PNG or JPEG through the checked writer (a link is
// followed to its file, which is replaced whole; a folder, pipe or device is
// refused); empty on success, else the sentence.
QString writePicture(const QImage& picture, const QString& path, const QString& format, int quality)
{
    // The picture is encoded in memory first, so an encoding error is found before the target file
    // is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Every format other than "jpg" is written as PNG. TIFF doesn't come through here, since
    // pagePictures gives it to TiffWriter.
    QImageWriter writer(&buffer, format == QLatin1String("jpg") ? "jpeg" : "png");
    if (format == QLatin1String("jpg")) {
        writer.setQuality(quality);
    }
    if (!writer.write(picture)) {
        return QStringLiteral("Couldn't write %1: %2").arg(path, writer.errorString());
    }
    const SafeWrite::Outcome written = SafeWrite::writeWhole(path, bytes);
    return SafeWrite::targetRefusedText(written, path);
}

// One run of the picture export; the files written and the error met.
struct PictureRun
{
    PdfEngine* engine = nullptr;
    int docId = 0;
    QList<int> pages;
    QString base;
    int digits = 1;
    ExportImagesDialog::Options options;
    QProgressDialog* progress = nullptr;
    const MainWindow* window = nullptr;
    QStringList written;
    QString error;

    // Whether path may be written (see MainWindow::writeTargetRefusal); when
    // not, error says why.
    bool mayWrite(const QString& path)
    {
        error = window ? window->writeTargetRefusal(path) : QString();
        return error.isEmpty();
    }

    // Page indexes count from 0 and names from 1, with zeros in front up to the given width: index
    // 4 with three digits gives "005", so that sorting by name keeps the page order.
    QString pageNumber(int page) const { return QStringLiteral("%1").arg(page + 1, digits, 10, QLatin1Char('0')); }
    QString inFolder(const QString& name) const { return QDir(options.folder).filePath(name); }

    // False when the user stopped the run.
    bool tick(int done)
    {
        // Short runs and scripted ones have no dialog, and then nothing can stop the run.
        if (!progress) {
            return true;
        }
        // For a modal dialog setValue() also processes pending events. That is what lets a click
        // on Stop arrive while this loop holds the GUI thread, so it has to come before
        // wasCanceled() is asked.
        progress->setValue(done);
        return !progress->wasCanceled();
    }

    void storedPictures()
    {
        // The set spans all chosen pages, not one: a logo that stands on every page is written
        // once, under the first page where it is met.
        QSet<QByteArray> seen;
        for (int i = 0; i < pages.size(); ++i) {
            if (!tick(i)) {
                break;
            }
            const int page = pages.at(i);
            // Counts the new pictures of this page only, as it goes up after the check for
            // repeats. If a page holds a logo seen before and then a new photo, the photo is
            // "picture 1".
            int number = 0;
            const QList<PdfEngine::Picture> pictures = engine->pagePictures(docId, page, options.minPictureSize);
            for (const PdfEngine::Picture& picture : pictures) {
                // The digest is taken over the picture's data, so two pictures that look alike but
                // are stored differently both get a file.
                const QByteArray digest = QCryptographicHash::hash(picture.data, QCryptographicHash::Sha1);
                if (seen.contains(digest)) {
                    continue;
                }
                seen.insert(digest);
                const QString path = inFolder(QStringLiteral("%1 - page %2 - picture %3.%4")
                                                  .arg(base, pageNumber(page))
                                                  .arg(++number)
                                                  .arg(picture.suffix));
                // A refused target ends the whole run, not just this picture. The files written
                // before it stay in the list and are still reported.
                if (!mayWrite(path)) {
                    return;
                }
                const SafeWrite::Outcome outcome = SafeWrite::writeWhole(path, picture.data);
                if (outcome.ok()) {
                    written << path;
                } else {
                    error = SafeWrite::targetRefusedText(outcome, path);
                }
            }
        }
    }

    void pagePictures()
    {
        // An inch is 0.0254 m, so 150 dpi is 5905.5 dots per metre, rounded to 5906.
        const int dotsPerMetre = int(std::lround(options.dpi / 0.0254));
        // The switch has a meaning only for TIFF; with PNG or JPEG it may well be on, as that is
        // its default in a spec, and is ignored.
        const bool oneTiff = options.format == QLatin1String("tif") && options.oneTiff;
        std::unique_ptr<TiffWriter> tiff;
        const QString tiffPath = inFolder(base + QStringLiteral(".tif"));
        if (oneTiff) {
            tiff = std::make_unique<TiffWriter>();
            // Asked before open(), so that a refused target isn't opened at all. When open()
            // fails, its text lands in error and the loop condition below lets no page be drawn.
            if (!mayWrite(tiffPath)) {
                return;
            }
            tiff->open(tiffPath, &error);
        }
        for (int i = 0; i < pages.size() && error.isEmpty(); ++i) {
            if (!tick(i)) {
                break;
            }
            const int page = pages.at(i);
            // PDF lengths are in points, 72 to the inch, so the scale is dpi / 72: 144 dpi draws
            // at twice the size and 150 at about 2.08.
            QImage picture = engine->renderForPrint(docId, page, options.dpi / 72.0, true, false, true, false);
            if (picture.isNull()) {
                error = QStringLiteral("Page %1 couldn't be drawn.").arg(page + 1);
                break;
            }
            // Stores the resolution in the picture, so that a program which honours it shows or
            // prints the page at its real size.
            picture.setDotsPerMeterX(dotsPerMetre);
            picture.setDotsPerMeterY(dotsPerMetre);
            if (oneTiff) {
                // The result isn't tested here: a failure fills error, and the loop condition ends
                // the run before the next page.
                tiff->addPage(picture, options.dpi, pages.size() > 1, &error);
                continue;
            }
            const QString path =
                inFolder(QStringLiteral("%1 - page %2.%3").arg(base, pageNumber(page), options.format));
            if (!mayWrite(path)) {
                break;
            }
            if (options.format == QLatin1String("tif")) {
                TiffWriter single;
                // The three calls depend on each other in this order, and the first to fail skips
                // the rest and leaves its reason in error.
                if (!single.open(path, &error) || !single.addPage(picture, options.dpi, false, &error) ||
                    !single.finish(&error)) {
                    break;
                }
            } else {
                // RGB888 has no alpha channel, so PNG and JPEG both get plain opaque pixels.
                error = writePicture(picture.convertToFormat(QImage::Format_RGB888), path, options.format,
                                     options.jpegQuality);
                if (!error.isEmpty()) {
                    break;
                }
            }
            // Reached only when the page's file is complete, since each failure above leaves the
            // loop first.
            written << path;
        }
        // Also runs after a stop or a failed page. The separate finishError keeps a failure here
        // from covering the earlier error, which is the one that explains why the run ended.
        if (oneTiff) {
            QString finishError;
            if (tiff->finish(&finishError)) {
                written << tiffPath;
            } else if (error.isEmpty()) {
                error = finishError;
            }
        }
    }
};

// The options of an export dialog: in test mode those given (the dialog only
// pictured when a shot is asked for), else the user's; false on Cancel.
template <class Dialog>
bool chooseOptions(MainWindow& w, QString* shotPath, int pageCount, typename Dialog::Options* options)
{
    // Scripted runs can't answer a modal dialog, so the options pass through unchanged. The
    // exchange empties the shot path, so one request gives one picture and the next export takes
    // none.
    if (App::testMode()) {
        if (!shotPath->isEmpty()) {
            w.grabAndClose(new Dialog(*options, pageCount, &w), std::exchange(*shotPath, {}));
        }
        return true;
    }
    Dialog dialog(*options, pageCount, &w);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    *options = dialog.options();
    return true;
}

// The 0-based pages of a range text; empty, said in a note, when the text
// names pages that aren't there or none at all.
QList<int> chosenPages(MainWindow& w, const QString& range, int parity, int pageCount)
{
    bool ok = false;
    // The range text and the parity are applied together, so a valid range can still leave no
    // page; that gets the same note as a page number outside the document.
    const QList<int> pages = PageMarks::parsePageRange(range, parity, pageCount, &ok);
    if (!ok || pages.isEmpty()) {
        w.showNote(QStringLiteral("Those pages aren't in this document (it has %1).").arg(pageCount), 5000);
        return {};
    }
    return pages;
}

// Says why the Office export did not start.
void officeRefused(MainWindow& w, const QString& text)
{
    const QString message = QStringLiteral("The export failed: %1").arg(text);
    // A message box would hold up a scripted run until someone closed it, so test mode puts the
    // same text in a note.
    if (App::testMode()) {
        w.showNote(message, 2500);
    } else {
        QMessageBox::warning(&w, QStringLiteral("Export a PDF"), message);
    }
}

} // namespace

// ---- Compress a copy ----

CommandOutcome ConvertCommands::compressDocument()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (!w.securityAllows(tab, GateCategory::compress)) {
        return CommandOutcome::refusal();
    }
    PdfEngine* engine = tab->engine;
    const int docId = tab->doc.docId;
    const bool isSigned = engine->signatureCount(docId) > 0;

    CompressOptions options;
    if (App::testMode()) {
        // The spec is taken out as it is read, so it serves one compression; the next one without
        // its own spec falls back to the first level.
        options = compressOptionsOfSpec(std::exchange(nextCompressSpec, {}));
        if (!compressShotPath.isEmpty()) {
            w.grabAndClose(new CompressDialog(isSigned, &w), std::exchange(compressShotPath, {}));
        }
    } else {
        CompressDialog dialog(isSigned, &w);
        if (dialog.exec() != QDialog::Accepted) {
            // Cancelling isn't a refusal, so the plain outcome goes back. The same holds for an
            // empty path from the save dialog.
            return {};
        }
        options = dialog.options();
    }

    const QString folder = tab->path.isEmpty() ? QDir::currentPath() : QFileInfo(tab->path).absolutePath();
    const QString proposed = QDir(folder).filePath(exportBaseName(*tab) + QStringLiteral(" (compressed).pdf"));
    QString path = w.chooseSaveFile(QStringLiteral("Save the compressed copy"), proposed);
    if (path.isEmpty()) {
        return {};
    }
    // Only a name without any suffix gets one: "copy" becomes "copy.pdf", while "report.v2"
    // already has the suffix "v2" and stays as typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".pdf");
    }
    // Any tab's file counts, however it is named: writing the copy over a
    // file that a tab reads from would change that document under it.
    if (w.tabOfFile(path)) {
        const QString refusal =
            QStringLiteral("Choose another name: the compressed copy can't replace the file that is open.");
        w.showNote(refusal, 5000);
        return CommandOutcome::refusal(refusal);
    }

    // m_compressJob holds a single job. A second one would overwrite the pointer, and stopCompress
    // and waitForCompress would lose sight of the first.
    if (m_compressJob) {
        const QString refusal =
            QStringLiteral("A compressed copy is being made already: wait for it or stop it first.");
        w.showNote(refusal, 5000);
        return CommandOutcome::refusal(refusal);
    }
    // The job gets copies of the options and the path and touches neither the tab nor this object,
    // so the tab may close while it works. The engine is a bare pointer and has to outlive the
    // job.
    auto* job = new BackgroundJob(
        [engine, docId, options, path](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            CompressOutcome outcome;
            outcome.result = engine->compressCopy(docId, options, path, &outcome.report, {&stop, progress},
                                                  &outcome.stopped);
            return std::any(outcome);
        },
        &w);
    // Set before start(), so that the wait below finds the job and compressFinished has a pointer
    // to clear.
    m_compressJob = job;
    JobProgress* row = JobProgress::showFor(job, w.statusBar(), QStringLiteral("Compressing…"),
                                            QStringLiteral("compressProgress"), QStringLiteral("Compressing"));
    // Becomes null when the tab is closed during the work, which compressFinished checks before it
    // reads the tab.
    const QPointer<DocumentTab> guard(tab);
    // A job deleted by the window's shutdown may leave its call queued.
    const QPointer<BackgroundJob> live(job);
    // Connected before start(), so a job that ends quickly can't finish unheard.
    QObject::connect(job, &BackgroundJob::finished, &w, [this, live, row, guard, path] {
        if (live) {
            compressFinished(live, row, guard, path);
        }
    });
    job->start();
    if (App::testMode()) {
        // Scripted runs go on with the outcome, as the step before did.
        waitForCompress(compressStepMs);
    }
    // Outside test mode this returns while the copy is still being made; success or failure is
    // told later by compressFinished.
    return {};
}

void ConvertCommands::compressFinished(BackgroundJob* job, QWidget* row, const QPointer<DocumentTab>& tab,
                                       const QString& path)
{
    MainWindow& w = window();
    // removeWidget() only takes the row out of the status bar and hides it; deleting it is a
    // separate step.
    w.statusBar()->removeWidget(row);
    row->deleteLater();
    // Cleared before any message is shown. This is what ends waitForCompress, and it lets the user
    // begin another compression once the box is up.
    if (m_compressJob == job) {
        m_compressJob = nullptr;
    }
    // Deferred, because this runs in a handler of the job's own signal and the outcome read below
    // still lives inside the job.
    job->deleteLater();
    // The pointer form of any_cast gives null instead of throwing when the job holds no
    // CompressOutcome; that case is reported as an unknown error. The type has to match what the
    // job's function returns.
    const auto* outcome = std::any_cast<CompressOutcome>(&job->outcome());
    // Tested before result.ok, so that a stop asked for by the user isn't reported as a failure.
    if (outcome && outcome->stopped) {
        w.showNote(QStringLiteral("Stopped: no compressed copy was written."), 5000);
        return;
    }
    if (!outcome || !outcome->result.ok) {
        const QString reason = outcome ? outcome->result.message : QString();
        const QString message = QStringLiteral("Compress didn't work: %1")
                                    .arg(reason.isEmpty() ? QStringLiteral("unknown error") : reason);
        if (App::testMode()) {
            w.showNote(message, 2500);
        } else {
            QMessageBox::warning(&w, QStringLiteral("Compress a PDF"), message);
        }
        return;
    }
    const CompressReport& report = outcome->report;
    // The tab may have gone meanwhile: the copy is made, its sizes are still told.
    const QFileInfo file(tab ? tab->path : QString());
    // The file's size is a fair "before" only if the file matches what was compressed. With
    // unsaved changes, no file or a closed tab, the size from the report is used instead, and for
    // that case the message says it means the document as it is now.
    const bool onDisk = tab && tab->undoStack->isClean() && !tab->path.isEmpty() && file.exists();
    const qint64 before = onDisk ? file.size() : report.originalSize;
    const QString message = ExportTexts::compressMessage(
        before, onDisk ? QString() : QStringLiteral(" (this document as it is now)"), report);
    if (App::testMode()) {
        w.showNote(message, 2500);
        MainWindow::printTestLine(QStringLiteral("COMPRESSED<<%1|%2|images=%3|kept=%4|fonts=%5|extras=%6>>")
                                      .arg(before)
                                      .arg(report.newSize)
                                      .arg(report.picturesShrunk)
                                      .arg(report.picturesKept)
                                      .arg(report.fontsSubset)
                                      .arg(report.extrasRemoved)
                                      .toUtf8());
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Compress a PDF"), message, QMessageBox::NoButton, &w);
    QPushButton* open = box.addButton(QStringLiteral("Open the copy"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    if (box.clickedButton() == open) {
        w.openFile(path);
    }
}

void ConvertCommands::waitForCompress(int limitMs)
{
    // The job isn't stopped when the limit runs out; it goes on, and compressFinished still
    // reports it later.
    BackgroundJob::waitWhile([this] { return m_compressJob != nullptr; }, limitMs);
}

// The member is emptied before the delete begins, so nothing reached meanwhile finds a job that is
// going away. Without a job this deletes null, which does nothing.
void ConvertCommands::stopCompress()
{
    // The destructor stops the job and waits for its thread.
    delete std::exchange(m_compressJob, nullptr);
}

// ---- Export as pictures ----

void ConvertCommands::exportPictures()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || !w.securityAllows(tab, GateCategory::exportContent)) {
        return;
    }
    const int docId = tab->doc.docId;
    const int pageCount = int(tab->doc.pageSizes.size());

    ExportImagesDialog::Options options;
    options.folder = startFolder(*tab);
    if (App::testMode()) {
        options = pictureOptionsOfSpec(std::exchange(nextExportSpec, {}), options);
    }
    if (!chooseOptions<ExportImagesDialog>(w, &exportShotPath, pageCount, &options)) {
        return;
    }

    const QList<int> pages = chosenPages(w, options.pages, options.parity, pageCount);
    if (pages.isEmpty()) {
        return;
    }
    // mkpath() creates missing parent folders as well and also succeeds when the folder is already
    // there.
    if (!QDir().mkpath(options.folder)) {
        w.showNote(QStringLiteral("The folder %1 can't be made.").arg(options.folder), 5000);
        return;
    }

    PictureRun run;
    run.engine = tab->engine;
    run.window = &w;
    run.docId = docId;
    run.pages = pages;
    run.base = exportBaseName(*tab);
    // Taken from the whole document, not from the chosen pages, so separate exports of one
    // document get names of equal width: with 120 pages, page 7 is "007" even when exported alone.
    run.digits = int(QString::number(pageCount).size());
    run.options = options;
    std::unique_ptr<QProgressDialog> progress;
    // One or two pages run without a dialog, and so without a way to stop.
    if (!App::testMode() && pages.size() >= 3) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exporting…"), QStringLiteral("Stop"), 0,
                                                     int(pages.size()), &w);
        // Modality does two jobs: it makes setValue() process events, so Stop works, and it keeps
        // the user from closing the tab whose engine and docId the run is using.
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(400);
        run.progress = progress.get();
    }
    {
        // The inner block ends the wait cursor before any message appears.
        const WaitCursor wait;
        if (options.storedPictures) {
            run.storedPictures();
        } else {
            run.pagePictures();
        }
    }
    // Removes the dialog before the result is shown. run.progress points to nothing from here on,
    // so the run must not tick again.
    progress.reset();

    QString message;
    // A run that broke off partway still reports what it wrote, and the error is added after it:
    // "Exported 3 files to …" followed by the reason.
    if (!run.written.isEmpty()) {
        message = QStringLiteral("Exported %1 file%2 to %3.")
                      .arg(run.written.size())
                      .arg(plural(run.written.size()), QDir::toNativeSeparators(options.folder));
    } else if (options.storedPictures && run.error.isEmpty()) {
        message = QStringLiteral("This document has no pictures of that size on those pages.");
    } else {
        message = QStringLiteral("Nothing was exported.");
    }
    if (!run.error.isEmpty()) {
        message += QLatin1Char(' ') + run.error;
    }
    if (App::testMode()) {
        w.showNote(message, 2500);
        for (const QString& path : std::as_const(run.written)) {
            MainWindow::printTestLine("EXPORTED<<" + QFileInfo(path).fileName().toLocal8Bit() + ">>");
        }
        return;
    }
    w.showNote(message, 6000);
    if (!run.error.isEmpty()) {
        QMessageBox::warning(&w, QStringLiteral("Export a PDF"), message);
    }
}

// ---- Export to Office ----

CommandOutcome ConvertCommands::exportToOffice()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (!w.securityAllows(tab, GateCategory::exportContent)) {
        return CommandOutcome::refusal();
    }
    // Checked before the dialog opens, so nobody fills it in for nothing. The members for the job
    // and its status row have room for one export only.
    if (officeJob) {
        const QString refusal =
            QStringLiteral("An export is running: wait until it is done, or stop it (bottom right).");
        w.showNote(refusal, 4000);
        return CommandOutcome::refusal(refusal);
    }
    const int pageCount = int(tab->doc.pageSizes.size());

    ExportOfficeDialog::Options options;
    QString path;
    if (App::testMode()) {
        // A path in the spec also skips the file dialog further down, which a scripted run
        // couldn't answer.
        options = officeOptionsOfSpec(std::exchange(nextOfficeSpec, {}), &path);
    }
    if (!chooseOptions<ExportOfficeDialog>(w, &officeShotPath, pageCount, &options)) {
        return {};
    }
    // Keeps the value fit for use as an index: 3 leaves just below for the pictures, and 0 to 2
    // are the rows of officeTargets.
    options.target = std::clamp(options.target, 0, 3);
    if (options.target == 3) {
        // Only the choice of target carries over. The picture export starts with its own options
        // and, in normal use, its own dialog.
        exportPictures();
        return {};
    }

    const QList<int> pages = chosenPages(w, options.pages, options.parity, pageCount);
    if (pages.isEmpty()) {
        // No text is needed in the refusal, as chosenPages has already shown the note.
        return CommandOutcome::refusal();
    }
    const OfficeTarget& target = officeTargets[options.target];
    const QString extension = QLatin1String(target.extension);
    if (path.isEmpty()) {
        const QString proposed = QDir(startFolder(*tab)).filePath(exportBaseName(*tab) + extension);
        path = QFileDialog::getSaveFileName(&w, QStringLiteral("Export to"), proposed, QLatin1String(target.filter));
        if (path.isEmpty()) {
            return {};
        }
        // mid(1) drops the dot, turning ".docx" into "docx".
        path = SafeWrite::withExtension(path, extension.mid(1));
    }
    // The file of an open tab, a folder, a device or a read-only file is
    // refused before a page is read; the job checks the target again.
    if (const QString refusal = w.writeTargetRefusal(path); !refusal.isEmpty()) {
        officeRefused(w, refusal);
        return CommandOutcome::refusal(refusal);
    }

    // Everything the job reads is filled in before start(), because its thread may begin reading
    // at once.
    auto* job = new OfficeJob(&w);
    job->engine = tab->engine;
    job->docId = tab->doc.docId;
    job->pages = pages;
    job->pageSizes = tab->doc.pageSizes;
    job->options.kind = options.target;
    job->options.oneWorksheet = options.oneWorksheet;
    job->options.keepDrawings = options.keepDrawings;
    job->pictureDpi = options.pictureDpi;
    job->path = path;
    job->title = tab->title();
    // Set before start(), so that stopExportOf can find the job from its first moment and
    // officeExportFinished can recognise it.
    officeJob = job;

    // Created without a parent: the layout gives the label, bar and button to this widget, and
    // addPermanentWidget gives the widget to the status bar.
    m_officeStatus = new QWidget;
    auto* row = new QHBoxLayout(m_officeStatus);
    row->setContentsMargins(0, 0, 0, 0);
    m_officeLabel = new QLabel(QStringLiteral("Exporting…"));
    m_officeBar = new QProgressBar;
    m_officeBar->setRange(0, int(pages.size()));
    m_officeBar->setValue(0);
    m_officeBar->setFixedWidth(160);
    auto* stop = new QPushButton(QStringLiteral("Stop"));
    row->addWidget(m_officeLabel);
    row->addWidget(m_officeBar);
    row->addWidget(stop);
    w.statusBar()->addPermanentWidget(m_officeStatus);

    QLabel* label = m_officeLabel;
    QProgressBar* bar = m_officeBar;
    // Stop only raises a flag. The row stays, reading "Stopping…", until the job ends by itself
    // and officeExportFinished removes it. With the job as context, the connection goes when the
    // job does.
    QObject::connect(stop, &QPushButton::clicked, job, [job, label] {
        label->setText(QStringLiteral("Stopping…"));
        job->stop.exchange(true, std::memory_order_seq_cst);
    });
    QObject::connect(job, &OfficeJob::progress, &w, [bar, label](int done, int total) {
        bar->setValue(done);
        label->setText(QStringLiteral("Exporting: page %1 of %2").arg(done).arg(total));
    });
    const int kind = options.target;
    QObject::connect(job, &OfficeJob::finished, &w, [this, job, kind](const OfficeJob::Summary& summary) {
        officeExportFinished(job, kind, summary);
    });
    job->start();
    return {};
}

void ConvertCommands::officeExportFinished(OfficeJob* job, int target, const OfficeJob::Summary& summary)
{
    MainWindow& w = window();
    // Deleting the row takes the label and the bar along as its children, so all three pointers
    // are cleared together.
    if (m_officeStatus) {
        w.statusBar()->removeWidget(m_officeStatus);
        m_officeStatus->deleteLater();
        m_officeStatus = nullptr;
        m_officeLabel = nullptr;
        m_officeBar = nullptr;
    }
    if (officeJob == job) {
        // Lets waitForOfficeExport end and a new export begin, even while the message box below is
        // open. The comparison leaves a newer job alone.
        officeJob = nullptr;
    }
    // The job's own signal is being handled here, so it may only be deleted once control is back
    // in the event loop.
    job->deleteLater();

    QString message;
    // A cancelled run is told apart first, so that it isn't shown as a failure with an error text.
    if (summary.cancelled) {
        message = QStringLiteral("Stopped. Nothing was saved.");
    } else if (!summary.ok) {
        message = QStringLiteral("The export failed: %1").arg(summary.error);
    } else if (target == 1) {
        message = QStringLiteral("Exported %1 to Excel: %2, %3 of them %4.")
                      .arg(Counted::text(summary.pages, "page", "pages"))
                      .arg(Counted::text(summary.cells, "cell", "cells"))
                      .arg(summary.numbers)
                      .arg(Counted::noun(summary.numbers, "a number", "numbers"));
    } else {
        // Only 0 (Word) and 2 (PowerPoint) come here: Excel has its own branch, and 3 went to
        // exportPictures without an Office job. The index into officeTargets is therefore in
        // range.
        message = QStringLiteral("Exported %1 to %2: %3, %4.")
                      .arg(Counted::text(summary.pages, "page", "pages"),
                           QLatin1String(officeTargets[target].kind))
                      .arg(Counted::text(summary.paragraphs, "paragraph", "paragraphs"))
                      .arg(Counted::text(summary.pictures, "picture", "pictures"));
    }
    if (summary.ok && !summary.replacedFonts.isEmpty()) {
        message += QStringLiteral(" Fonts not on this PC were replaced: %1.")
                       .arg(summary.replacedFonts.join(QLatin1String(", ")));
    }
    if (summary.ok && summary.exactPages > 0) {
        message += QStringLiteral(" %1 page%2 laid out exactly (frames), as the text wouldn't flow on them.")
                       .arg(summary.exactPages)
                       .arg(plural(summary.exactPages));
    }

    if (App::testMode()) {
        w.showNote(message, 2500);
        MainWindow::printTestLine(
            QStringLiteral("OFFICE<<ok=%1|cancelled=%2|pages=%3|paragraphs=%4|pictures=%5|cells=%6|numbers=%7|exact=%8>>")
                .arg(int(summary.ok))
                .arg(int(summary.cancelled))
                .arg(summary.pages)
                .arg(summary.paragraphs)
                .arg(summary.pictures)
                .arg(summary.cells)
                .arg(summary.numbers)
                .arg(summary.exactPages)
                .toUtf8());
    } else if (summary.ok) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Export a PDF"),
                        message + QStringLiteral("\n\n") + QDir::toNativeSeparators(summary.path),
                        QMessageBox::NoButton, &w);
        QPushButton* open = box.addButton(QStringLiteral("Open it"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        box.setDefaultButton(open);
        box.exec();
        if (box.clickedButton() == open) {
            const QString refusal = DesktopHandlers::open(summary.path);
            if (!refusal.isEmpty()) {
                QMessageBox::information(&w, QStringLiteral("Export a PDF"), refusal);
            }
        }
    } else if (summary.cancelled) {
        w.showNote(message, 4000);
    } else {
        QMessageBox::warning(&w, QStringLiteral("Export a PDF"), message);
    }
}

void ConvertCommands::stopOfficeExport()
{
    // The pointer is emptied first and then deleted; with no export running this does nothing.
    delete std::exchange(officeJob, nullptr);
}

void ConvertCommands::stopExportOf(int docId)
{
    // Waits for the thread, so on return the job no longer reads this document and the caller can
    // go on to close it. An export of another document keeps running. officeJob isn't cleared
    // here; that is left to officeExportFinished.
    if (officeJob && officeJob->docId == docId) {
        officeJob->stop.exchange(true, std::memory_order_seq_cst);
        // Calling join() on a thread that isn't joinable, such as one already joined, is an error,
        // so a second call for the same document has to skip it.
        if (officeJob->thread.joinable()) {
            officeJob->thread.join();
        }
    }
}

// ---- Actions and scripted steps ----

void ConvertCommands::registerExportActions()
{
    MainWindow& w = window();
    w.addToolCommand(QStringLiteral("file.compress"), QStringLiteral("Compress a PDF…"),
                     [this] { return compressDocument(); });
    w.addObjectAction("file.export", QStringLiteral("Export a PDF as pictures…"), [this] { exportPictures(); });
    w.addToolCommand(QStringLiteral("file.exportOffice"), QStringLiteral("Export to Word, Excel or PowerPoint…"),
                     [this] { return exportToOffice(); });
}

bool ConvertCommands::runExportTestStep(const QString& step, bool* handled)
{
    *handled = true;
    // Each step only stores its text, and the next compression or picture export takes it out
    // again. These steps therefore have to come before the command they are meant for.
    const std::pair<const char*, QString*> steps[] = {
        {"nextcompress:", &nextCompressSpec},
        {"compressshot:", &compressShotPath},
        {"nextexport:", &nextExportSpec},
        {"exportshot:", &exportShotPath},
    };
    for (const auto& [prefix, member] : steps) {
        const QLatin1String start(prefix);
        if (!step.startsWith(start)) {
            continue;
        }
        // The next compression's settings, as its dialog would give them.
        if (member == &nextCompressSpec) {
            // Checked before the text is stored, so a refused spec leaves the earlier one in
            // place. handled stays true: the step was recognised here, and it failed.
            if (const QString refusal = compressSpecRefusal(step.mid(start.size())); !refusal.isEmpty()) {
                return window().failStep(refusal);
            }
        }
        *member = step.mid(start.size());
        return true;
    }
    *handled = false;
    // With handled false this result is no failure; it says that the step belongs to someone else.
    return false;
}

bool ConvertCommands::runOfficeTestStep(const QString& step, bool* handled)
{
    *handled = true;
    // Both prefixes, "nextoffice:" and "officeshot:", are 11 characters long, hence mid(11) twice.
    if (step.startsWith(QLatin1String("nextoffice:"))) {
        nextOfficeSpec = step.mid(11);
    } else if (step.startsWith(QLatin1String("officeshot:"))) {
        officeShotPath = step.mid(11);
    } else if (step == QLatin1String("officestop")) {
        // Passes even when no export is running, and doesn't wait for the end; an "officewait"
        // step does that.
        if (officeJob) {
            officeJob->stop.exchange(true, std::memory_order_seq_cst);
        }
    } else if (step.startsWith(QLatin1String("officewait"))) {
        return waitForOfficeExport(step);
    } else {
        *handled = false;
    }
    return true;
}

bool ConvertCommands::waitForOfficeExport(const QString& step)
{
    const int colon = step.indexOf(QLatin1Char(':'));
    // Without a colon the limit is 600000 ms, ten minutes; "officewait:5000" waits up to five
    // seconds.
    const qint64 limit = colon < 0 ? 600000 : step.mid(colon + 1).toLongLong();
    QElapsedTimer timer;
    timer.start();
    while (officeJob && timer.elapsed() < limit) {
        // The finished handler clears the job; the loop wakes for it (a
        // queued signal) or after 50 ms at the latest.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Passes as soon as the job is gone, whether the export worked or not; the OFFICE line printed
    // by officeExportFinished tells which. After a timeout the job keeps running.
    return !officeJob ||
           window().failStep(QStringLiteral("The export was still running after %1 ms.").arg(limit));
}

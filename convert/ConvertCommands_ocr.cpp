// ConvertCommands: text recognition: the command, its job's progress and end, the
// busy guard and the scripted steps.
#include "ConvertCommands.h"

#include "BackgroundJob.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "OcrDialog.h"
#include "PdfEngine.h"
#include "StepPages.h"
#include "StepSentences.h"
#include "ThumbnailPanel.h"
#include "WinOcr.h"
#include "marks/PageMarks.h"
#include "program/App.h"
#include "program/Counted.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

namespace {

// Runs text recognition on the current tab as a background job and makes the result one undoable
// edit. recognizeText collects the options from a dialog, or from a scripted spec in test mode,
// and startOcrJob takes a snapshot, enters the job in ocrJobs and starts its thread. The job's
// signals come back through ocrPageDone for each page and ocrFinished at the end, which either
// pushes an undo command or drops the snapshot. ocrJobs is the shared record of what is running:
// the busy guard, the stop calls and the scripted wait all read it.
const QString ocrBusyNote = QStringLiteral("Recognizing text: wait until it is done, or stop it (bottom right).");

// How long "ocrwait" waits without a limit of its own.
constexpr int ocrWaitDefaultMs = 600000;

QString ocrNoLanguageText()
{
    return QStringLiteral(
        "Tesseract doesn't have a text recognition (OCR) language installed, so Quorvale can't read scanned "
        "pages yet.\n\nTo add one, install the Tesseract language package of your language with your system's "
        "package manager (tesseract-ocr-eng for English, tesseract-ocr-deu for German, \u2026). Then choose "
        "Recognize text again.\n\nAn administrator can add it from a terminal, for example:\n"
        "sudo apt install tesseract-ocr-eng");
}

} // namespace

// The cast is unchecked: it holds only because this object is the ConvertCommands part of a
// MainWindow, so the class must not be instantiated on its own.
MainWindow& ConvertCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

void ConvertCommands::registerOcrActions()
{
    MainWindow& w = window();
    QAction* recognize = w.makeAction(QStringLiteral("ocr.recognize"), QStringLiteral("Recognize text (OCR)…"), {});
    // The window is the context object, so the connection goes away with it and the captured this
    // cannot outlive the object it points to.
    QObject::connect(recognize, &QAction::triggered, &w, [this] { recognizeText(); });
    w.documentActions.append(recognize);
}

// The command.

void ConvertCommands::recognizeText()
{
    MainWindow& w = window();
    // A QPointer, because the dialog and the message boxes below run their own event loops, in
    // which the tab can be deleted. It then reads as null.
    QPointer<DocumentTab> tab = w.currentTab();
    if (!tab || w.refusesEdit(tab, GateCategory::scan)) {
        return;
    }
    const QStringList languages = WinOcr::languages();
    // In test mode the environment variable takes the same branch as an empty language list, so
    // the message can be tried on a machine that has languages.
    if (languages.isEmpty() || (App::testMode() && qEnvironmentVariableIsSet("QUORVALE_TEST_NO_OCR_LANGUAGE"))) {
        showNoOcrLanguage();
        return;
    }
    OcrDialog::Options options;
    options.language = WinOcr::defaultLanguage();
    // Stays -1 for a run started from the dialog; only a scripted spec with a seventh field
    // changes it.
    int maxPages = -1;
    const int pageCount = int(tab->doc.pageSizes.size());
    if (App::testMode()) {
        takeOcrSpec(&options, &maxPages, pageCount, languages);
    } else {
        // The busy check after the dialog matters as much as the tab check: a second job for the
        // same tab would replace the first one's entry in ocrJobs.
        OcrDialog dialog(options, pageCount, languages, &w);
        // The tab may go while the dialog is open.
        if (dialog.exec() != QDialog::Accepted || !tab || ocrBusy(tab, true)) {
            return;
        }
        options = dialog.options();
    }
    bool ok = false;
    const QList<int> pages = PageMarks::parsePageRange(options.pages, options.subset, pageCount, &ok);
    // A range that doesn't parse and one that selects no page end the same way, before any
    // snapshot is taken.
    if (!ok || pages.isEmpty()) {
        w.showNote(QStringLiteral("Those pages aren't in this document (it has %1).").arg(pageCount), 5000);
        return;
    }
    // A text edit still open is part of the document before the copy for
    // undo is taken: undoing the recognition then keeps it.
    for (DocumentView* view : tab->views()) {
        view->commitTextEdit();
    }
    // The edit's report may have been a message box, while which the tab
    // could go.
    if (!tab) {
        return;
    }
    startOcrJob(tab, pages, options, maxPages);
}

void ConvertCommands::showNoOcrLanguage()
{
    MainWindow& w = window();
    if (!App::testMode()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Recognize text"), ocrNoLanguageText(),
                        QMessageBox::Close, &w);
        box.exec();
        return;
    }
    // The screenshot path is good for one use. It is cleared once taken, so a later dialog isn't
    // captured to the same file.
    if (!ocrShotPath.isEmpty()) {
        w.grabAndClose(new QMessageBox(QMessageBox::Information, QStringLiteral("Recognize text"),
                                       ocrNoLanguageText(), QMessageBox::Close, &w),
                       ocrShotPath);
        ocrShotPath.clear();
    }
    // This run ends before takeOcrSpec could consume the spec, so it is dropped here; otherwise it
    // would apply to the next run.
    nextOcrSpec.clear();
    w.showNote(ocrNoLanguageText(), 2500);
}

void ConvertCommands::takeOcrSpec(OcrDialog::Options* options, int* maxPages, int pageCount,
                                  const QStringList& languages)
{
    // Fields in order: pages, subset, language, deskew, redo, dpi, page limit. For example
    // "1-3|0|deu|0|1|200|2" gives pages 1-3, subset 0, language deu, no deskew, redo on, 200 dpi
    // and a limit of 2.
    const QStringList f = nextOcrSpec.split(QLatin1Char('|'));
    nextOcrSpec.clear();
    // A missing trailing field reads as empty, so a short spec, even an empty one, is valid.
    const auto field = [&f](int i) { return i < f.size() ? f.at(i) : QString(); };
    options->pages = field(0);
    options->subset = field(1).toInt();
    if (!field(2).isEmpty()) {
        options->language = field(2);
    }
    // The two switches have opposite defaults: deskew is on unless the field is "0", redo is off
    // unless it is "1".
    options->deskew = field(3) != QLatin1String("0");
    options->redo = field(4) == QLatin1String("1");
    // The default of 300 depends on the field being absent, not on its being empty: "1-3||||" has
    // five fields and gets 300.
    options->dpi = f.size() > 5 ? field(5).toDouble() : 300;
    if (!field(6).isEmpty()) {
        *maxPages = field(6).toInt();
    }
    if (!ocrShotPath.isEmpty()) {
        window().grabAndClose(new OcrDialog(*options, pageCount, languages, &window()), ocrShotPath);
        ocrShotPath.clear();
    }
}

void ConvertCommands::startOcrJob(DocumentTab* tab, const QList<int>& pages, const OcrDialog::Options& options,
                                  int maxPages)
{
    MainWindow& w = window();
    const int docId = tab->doc.docId;
    // This copy is owned by the run until ocrFinished hands it to the undo command or drops it. An
    // id of 0 means that no copy was made.
    const int before = tab->engine->snapshotNow(docId);
    if (before == 0) {
        // Without the copy the run could not be taken back.
        w.showNote(QStringLiteral("Text recognition didn't start: the document couldn't be copied for undo."),
                   5000);
        return;
    }

    // The window is the parent, but the job normally goes earlier: ocrFinished deletes it after a
    // run, stopAllOcr at shutdown.
    auto* job = new OcrJob(&w);
    job->maxPages = maxPages;
    job->engine = tab->engine;
    job->docId = docId;
    job->pages = pages;
    job->pageSizes = tab->doc.pageSizes;
    job->options = options;
    // From here ocrBusy answers true for this tab. The key is the bare pointer, so the entry can
    // still be found and removed after the tab is gone.
    ocrJobs.insert(tab, job);

    auto* progress = new QWidget;
    progress->setObjectName(QStringLiteral("ocrProgress"));
    auto* row = new QHBoxLayout(progress);
    row->setContentsMargins(6, 0, 6, 0);
    auto* label = new QLabel(QStringLiteral("Recognizing text…"));
    auto* bar = new QProgressBar;
    // One step for each chosen page, not for each page of the document: pages 5-8 give a range of
    // 0 to 4.
    bar->setRange(0, int(pages.size()));
    bar->setValue(0);
    bar->setFixedWidth(160);
    auto* stop = new QPushButton(QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("ocrStop"));
    row->addWidget(label);
    row->addWidget(bar);
    row->addWidget(stop);
    w.statusBar()->addPermanentWidget(progress, 0);

    // A click only raises the flag. The progress row, the entry in ocrJobs and the snapshot stay
    // until the finished signal is handled.
    QObject::connect(stop, &QPushButton::clicked, job, [job, label] {
        label->setText(QStringLiteral("Stopping…"));
        job->stop = true;
    });
    // A job deleted by the window's shutdown may leave calls queued behind it.
    const QPointer<OcrJob> live(job);
    const QPointer<DocumentTab> guard(tab);
    // With the window as context the lambda runs in the window's thread, even for a signal sent
    // from the worker thread, so it may touch widgets.
    QObject::connect(job, &OcrJob::pageDone, &w, [this, guard, live, label, bar](int done, int total, int page) {
        if (!live) {
            return;
        }
        bar->setValue(done);
        // Once stopped, the label keeps saying so until the page under way ends.
        if (!live->stop) {
            label->setText(QStringLiteral("Recognizing text: page %1 of %2").arg(done).arg(total));
        }
        ocrPageDone(guard, page);
    });
    // The tab is passed twice: the bare pointer serves only as the key in ocrJobs, while the
    // guarded one tells whether the tab still exists.
    QObject::connect(job, &OcrJob::finished, &w,
                     [this, tab, guard, live, progress, docId, before](const OcrJob::Summary& s) {
                         if (live) {
                             ocrFinished(tab, guard, live, progress, docId, before, s);
                         }
                     });
    // Started last, when the job's fields are filled and both signals are connected; an earlier
    // start could lose the first reports or read half-set fields.
    job->thread = std::thread([job] { job->run(); });
}

void ConvertCommands::ocrPageDone(const QPointer<DocumentTab>& tab, int page)
{
    if (!tab) {
        return;
    }
    for (DocumentView* view : tab->views()) {
        view->pagesChanged({page});
    }
    // A page straightened on the way shows straight in its thumbnail too.
    if (window().currentTab() == tab) {
        // The thumbnail panel follows the current tab, so a job running in a background tab must
        // not refresh it.
        window().thumbnailPanel->refreshPages({page});
    }
}

// Every path through here has to settle the "before" snapshot: pushOcrCommand takes it over, the
// others drop it. The key may point to a deleted tab and must not be dereferenced.
void ConvertCommands::ocrFinished(DocumentTab* key, const QPointer<DocumentTab>& tab, OcrJob* job,
                                  QWidget* progress, int docId, int before, const OcrJob::Summary& s)
{
    MainWindow& w = window();
    // Taking the widget out of the status bar only hides it, so it has to be deleted as well.
    w.statusBar()->removeWidget(progress);
    progress->deleteLater();
    // A new tab could have been given the address of a deleted one and have its own job under that
    // key, so the entry is removed only if it is this job's.
    if (ocrJobs.value(key) == job) {
        ocrJobs.remove(key);
    }
    // Taken from the job because the tab, the other holder of the engine pointer, may be gone.
    PdfEngine* engine = job->engine;
    job->deleteLater();
    // Without a tab there is no undo stack to keep the copy for.
    if (!tab) {
        engine->dropSnapshot(docId, before);
        return;
    }
    // Straightening alone changes the document too. A run stopped after 3 recognized pages
    // therefore gets an undo step, while one that skipped all its pages gets none.
    if (s.pages > 0 || s.deskewed > 0) {
        pushOcrCommand(tab, docId, before);
    } else {
        engine->dropSnapshot(docId, before);
    }

    const QString message = ocrSummaryText(s);
    if (App::testMode()) {
        w.showNote(message, 2500);
        MainWindow::printTestLine(
            QStringLiteral("OCR<<pages=%1|words=%2|deskewed=%3|skipped=%4|empty=%5|failed=%6|cancelled=%7|bw=%8|"
                           "lang=%9|font=%10>>")
                .arg(s.pages)
                .arg(s.words)
                .arg(s.deskewed)
                .arg(s.skipped)
                .arg(s.empty)
                .arg(s.failed)
                .arg(s.cancelled ? 1 : 0)
                .arg(s.bw)
                .arg(s.language, s.font)
                .toLocal8Bit());
        return;
    }
    w.showNote(message, 8000);
    // When some pages succeeded, the note with its failure count is enough; the warning is for a
    // run that failed without recognizing a page.
    if (s.failed > 0 && s.pages == 0) {
        w.showWarning(QStringLiteral("Recognize text"), message);
    }
}

void ConvertCommands::pushOcrCommand(DocumentTab* tab, int docId, int before)
{
    MainWindow* w = &window();
    PdfEngine* engine = tab->engine;
    // Taken now, while the document holds exactly the run's result; redo goes back to this state
    // instead of recognizing again.
    const int after = engine->snapshotNow(docId);
    auto* command = new EditCommand(
        QStringLiteral("Recognize text"), [engine, docId, before] { return engine->restoreSnapshotKeep(docId, before); },
        [engine, docId, after] { return engine->restoreSnapshotKeep(docId, after); },
        [w, guard = QPointer<DocumentTab>(tab)](const PdfEngine::EditResult& result, const QString& label) {
            w->applyPageResult(guard, result, label);
        });
    // From here both copies belong to the command, so ocrFinished must not drop "before" once it
    // has called this method.
    command->setRelease([engine, docId, before, after] {
        engine->dropSnapshot(docId, before);
        engine->dropSnapshot(docId, after);
    });
    // The pages are recognised already: the first redo only clears its flag.
    tab->undoStack->push(command);
    w->updateUndoActions();
    w->updateTabTitle(tab);
}

QString ConvertCommands::ocrSummaryText(const OcrJob::Summary& s)
{
    QStringList parts;
    // An unknown language leaves out its comma too: the brackets then hold just the word count.
    parts.append(QStringLiteral("%1 recognized (%2%3)")
                     .arg(Counted::text(s.pages, "page", "pages"))
                     .arg(Counted::text(s.words, "word", "words"))
                     .arg(s.language.isEmpty() ? QString() : QStringLiteral(", ") + s.language));
    if (s.deskewed > 0) {
        parts.append(QStringLiteral("%1 straightened").arg(s.deskewed));
    }
    if (s.skipped > 0) {
        parts.append(QStringLiteral("%1 already had text (skipped)").arg(s.skipped));
    }
    if (s.empty > 0) {
        parts.append(QStringLiteral("%1 with no text found").arg(s.empty));
    }
    if (s.failed > 0) {
        parts.append(QStringLiteral("%1 failed: %2").arg(s.failed).arg(s.firstError));
    }
    // A page's sentence at the end brings its own full stop.
    QString text = (s.cancelled ? QStringLiteral("Stopped. ") : QString()) + parts.join(QStringLiteral("; "));
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    return text;
}

// The guard, stopping and shutdown.

bool ConvertCommands::ocrBusy(DocumentTab* tab, bool tell)
{
    // A null tab counts as not busy, so callers can pass the current tab without checking it
    // first.
    if (!tab || !ocrJobs.contains(tab)) {
        return false;
    }
    if (tell) {
        window().showNote(ocrBusyNote, 4000);
    }
    return true;
}

void ConvertCommands::stopOcr(DocumentTab* tab)
{
    // The tab stays busy after this call, since the entry is removed only when the job reports its
    // end.
    if (OcrJob* job = ocrJobs.value(tab)) {
        job->stop = true;
    }
}

void ConvertCommands::stopAllOcr()
{
    // The list is copied and the map emptied first, so nothing that looks in ocrJobs during the
    // deletions finds a job that is half gone.
    const QList<OcrJob*> jobs = ocrJobs.values();
    ocrJobs.clear();
    // Each deletion stops its job and waits for the page under way.
    qDeleteAll(jobs);
}

void ConvertCommands::stopJobs()
{
    stopCreateJob();
    stopAllOcr();
    stopOfficeExport();
    stopCompress();
}

// Scripted steps.

void ConvertCommands::waitForOcr(int limitMs)
{
    // Waits for the jobs of all tabs, not just the current one. Reaching the limit stops none of
    // them; it only prints the note below.
    BackgroundJob::waitWhile([this] { return !ocrJobs.isEmpty(); }, limitMs);
    if (!ocrJobs.isEmpty()) {
        MainWindow::printTestLine(QByteArray("NOTE<<OCR still running after ") + QByteArray::number(limitMs) +
                                  " ms>>");
    }
}

// The two results work together: false with handled set means the step failed, false with handled
// cleared means it isn't one of these steps and another handler may try it.
bool ConvertCommands::runOcrTestStep(const QString& step, bool* handled)
{
    *handled = true;
    if (step.startsWith(QLatin1String("nextocr:"))) {
        // Only stored here; the next recognizeText in test mode reads and clears it, so this step
        // has to come before the command.
        nextOcrSpec = step.mid(8);
        return true;
    }
    if (step.startsWith(QLatin1String("ocrshot:"))) {
        ocrShotPath = step.mid(8);
        return true;
    }
    if (step.startsWith(QLatin1String("ocrwait"))) {
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        // "ocrwait" waits up to 600000 ms and "ocrwait:5000" up to 5000. Text after the colon that
        // isn't a number gives a limit of 0.
        waitForOcr(colon < 0 ? ocrWaitDefaultMs : step.mid(colon + 1).toInt());
        return true;
    }
    if (step == QLatin1String("ocrlangs")) {
        MainWindow::printTestLine(QStringLiteral("OCRLANGS<<%1|default=%2>>")
                                      .arg(WinOcr::languages().join(QLatin1Char(',')), WinOcr::defaultLanguage())
                                      .toLocal8Bit());
        return true;
    }
    if (step.startsWith(QLatin1String("pageinfo:"))) {
        DocumentTab* tab = window().currentTab();
        if (!tab) {
            return window().failStep(StepSentences::noDocument());
        }
        int page = 0;
        // Checked against the tab's page count before the engine is asked. A page that isn't
        // accepted fails the step, with handled still true.
        if (!StepPages::take(window(), step.mid(9), int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
            return false;
        }
        const PdfEngine::PageTextInfo info = tab->engine->pageTextInfo(tab->doc.docId, page);
        MainWindow::printTestLine(
            QStringLiteral("PAGEINFO<<visible=%1|invisible=%2|pictures=%3|scandpi=%4|bits=%5>>")
                .arg(info.visibleChars)
                .arg(info.invisibleChars)
                .arg(info.pictures)
                .arg(QString::number(info.scanDpi, 'f', 1))
                .arg(info.bitsPerPixel)
                .toUtf8());
        return true;
    }
    *handled = false;
    return false;
}

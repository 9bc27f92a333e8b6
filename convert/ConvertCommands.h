#pragma once

#include "CommandOutcome.h"
#include "Convert.h"
#include "CreateJob.h"
#include "OcrJob.h"
#include "OfficeJob.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

class BackgroundJob;
class DocumentTab;
class MainWindow;
class QLabel;
class QProgressBar;
class QWidget;

// The conversion area's part of MainWindow: creating PDFs, exports and text
// recognition. MainWindow derives from this class, so the window's callers
// reach these members directly. GUI thread only.
class ConvertCommands
{
public:
    // Text recognition (ConvertCommands_ocr.cpp).

    // "ocr.recognize", a document action.
    void registerOcrActions();
    // Asks for pages, language, straightening and resolution (test mode: takes
    // nextOcrSpec instead and asks nothing), then recognises the chosen pages
    // of the current tab on a job of its own, with a progress widget and Stop
    // in the status bar. The whole run is one undo step. Nothing on the Home
    // tab; a tab that already recognises, a tab in Protected View and a
    // machine without a recognition language are refused with a note or a box.
    void recognizeText();
    // Whether text is being recognised in the tab; with tell a note then says
    // to wait. Edits, undo, redo and saving of that tab are refused meanwhile.
    bool ocrBusy(DocumentTab* tab, bool tell);
    // Asks the tab's job, if any, to stop after its current page; its
    // finished handler still runs and keeps what was done.
    void stopOcr(DocumentTab* tab);
    // Deletes every job at once, each waiting for its current page: the
    // window's shutdown, while the engine still runs.
    void stopAllOcr();
    // Ends every background job of the window; the destructor's first act.
    void stopJobs();
    // The message of a finished run: "3 pages recognized (80 words, en-US);
    // 2 already had text (skipped)." and so on; "Stopped. " first when it was
    // stopped.
    static QString ocrSummaryText(const OcrJob::Summary& s);

    // The recognition steps of screenshot runs: "nextocr:" answers,
    // "ocrshot:" picture, "ocrwait[:ms]", "ocrlangs" and "pageinfo:" N, which
    // prints what page N (1-based) of the current document already holds as a
    // PAGEINFO line. *handled is false only for a step the area does not know;
    // "pageinfo:" without a current document tab fails.
    bool runOcrTestStep(const QString& step, bool* handled);

    // The running job of each tab, from its start until its finished handler
    // ran; at most one per tab.
    QHash<DocumentTab*, OcrJob*> ocrJobs;
    // Test mode: the answers of the next recognition, fields split at "|":
    // pages, subset, language, deskew, redo, dpi, maxPages.
    QString nextOcrSpec;
    // Test mode: the picture file the next recognition dialog (or the
    // no-language box) is saved to.
    QString ocrShotPath;

    // Creating PDFs (ConvertCommands_create.cpp).

    // "file.create" and "file.createClipboard".
    void registerCreateActions();
    // Makes one PDF from files and web pages. Given files start at once with
    // the stored options; without any, the user picks files and puts the
    // list together in CreateDialog. Test mode runs no dialog: the files come
    // from nextPaths when none are given, the options from nextCreateSpec,
    // and createShotPath, when set, gets a picture of the dialog. title names
    // the new tab; empty takes one from the sources.
    void createPdf(QStringList files, QString title);
    // A picture on the clipboard becomes a one-page PDF; else its text goes
    // through the text converter. The contents are kept in a "clipboard-"
    // folder of the work root until the stale clean-up removes it.
    void createFromClipboard();
    // Starts the creation job of items (not empty) with a progress widget and
    // Stop in the status bar. One job per window: check createJob first.
    void startCreateJob(const QStringList& items, const Convert::Options& options, QString title);
    // Opens the outcome of the job as a new unsaved tab and says what came of
    // it; total is the number of sources the job was given.
    void createFinished(const CreateJob::Summary& summary, const QString& title, int total);
    // The creation steps of screenshot runs: "nextcreate:" words,
    // "createshot:" path, "createstop" and "createwait[:ms]". *handled is
    // false for a step that is not one of them.
    bool runCreateTestStep(const QString& step, bool* handled);

    // The running creation, owned by the window; null when none runs.
    CreateJob* createJob = nullptr;
    // Test mode: the option words and the dialog picture path of the next
    // creation, taken and cleared by it.
    QString nextCreateSpec;
    QString createShotPath;
    // Exports. Each command works on the current tab and does nothing
    // without one.

    // Writes a smaller copy of the document to a new file, chosen by the
    // user, beside the window with progress and Stop in the status bar; the
    // open document and its file stay as they are. One copy at a time; a
    // scripted run waits for it.
    CommandOutcome compressDocument();
    // Stops the compression under way, if any, and waits for its thread;
    // nothing is written. The window's shutdown.
    void stopCompress();
    // Writes chosen pages as picture files (or one multi-page TIFF), or every
    // stored picture as it is, into a folder; on the GUI thread.
    void exportPictures();
    // Exports chosen pages to Word, Excel or PowerPoint in the background,
    // with progress and Stop in the status bar; one export at a time.
    CommandOutcome exportToOffice();
    // Deletes the running Office export, if any: stops it and waits for its
    // thread. No summary is shown.
    void stopOfficeExport();
    // Called before the engine closes a document: an Office export of it is
    // stopped and its thread joined, so it reports being stopped (or finishes
    // its last page) instead of reading pages of a closed document.
    void stopExportOf(int docId);

    // The scripted steps that queue the export commands' choices.
    // runExportTestStep takes "nextcompress:", "compressshot:", "nextexport:"
    // and "exportshot:"; runOfficeTestStep "nextoffice:", "officeshot:",
    // "officestop" and "officewait[:ms]". *handled is false for other steps.
    bool runExportTestStep(const QString& step, bool* handled);
    bool runOfficeTestStep(const QString& step, bool* handled);

    // The choices the next export command takes in test mode instead of
    // asking, and where it saves a picture of its dialog; each is cleared
    // when used.
    QString nextCompressSpec;
    QString compressShotPath;
    QString nextExportSpec;
    QString exportShotPath;
    QString nextOfficeSpec;
    QString officeShotPath;
    // The running Office export; null when none runs.
    OfficeJob* officeJob = nullptr;

protected:
    ConvertCommands() = default;
    // Removes the work folders of creations still kept (createFolders).
    ~ConvertCommands();
    ConvertCommands(const ConvertCommands&) = delete;
    ConvertCommands& operator=(const ConvertCommands&) = delete;

    void registerExportActions();

private:
    MainWindow& window();
    void grabCreateDialog(const QStringList& files, const Convert::Options& options);
    // False, after a NOTE line, when the creation still runs after limitMs.
    bool waitForCreateJob(int limitMs);
    // Deletes the running creation, which stops it and waits for its thread.
    void stopCreateJob();
    // The progress widget of the running creation.
    QWidget* m_createProgress = nullptr;
    // The work folders this window's creations still use, in the private
    // temp folder's "Quorvale-create": the clipboard's copy while its
    // creation runs, and a converted document's own folder while its tab is
    // open (the engine may read the file until the document is closed). Each
    // goes when it is no longer used, and all with the window.
    QStringList m_createFolders;
    QString m_clipboardFolder;
    void removeCreateFolder(const QString& folder);
    // Keeps the folder of the converted file of the tab's document until the
    // tab and its document are closed.
    void keepCreateFolder(DocumentTab* tab, const QString& folder);
    // The no-language box (test mode: its text as a note).
    void showNoOcrLanguage();
    // Reads nextOcrSpec into *options and *maxPages and empties it; saves the
    // dialog to ocrShotPath when one is set.
    void takeOcrSpec(OcrDialog::Options* options, int* maxPages, int pageCount, const QStringList& languages);
    void startOcrJob(DocumentTab* tab, const QList<int>& pages, const OcrDialog::Options& options, int maxPages);
    // The handlers get the tab twice: as the key of its job, and as a guard
    // that turns null once the tab is gone.
    void ocrPageDone(const QPointer<DocumentTab>& tab, int page);
    void ocrFinished(DocumentTab* key, const QPointer<DocumentTab>& tab, OcrJob* job, QWidget* progress,
                     int docId, int before, const OcrJob::Summary& s);
    // Pushes the run's undo step; both snapshots then belong to it.
    void pushOcrCommand(DocumentTab* tab, int docId, int before);
    void waitForOcr(int limitMs);

    // Reports the Office export that ended and lets a new one start.
    void officeExportFinished(OfficeJob* job, int target, const OfficeJob::Summary& summary);
    // "officewait" with its limit: false (a failed step) when the export
    // still runs after it.
    bool waitForOfficeExport(const QString& step);

    // Takes the outcome of a compression: the message, or why it failed.
    void compressFinished(BackgroundJob* job, QWidget* row, const QPointer<DocumentTab>& tab, const QString& path);
    void waitForCompress(int limitMs);
    // The compression under way; null when none runs.
    BackgroundJob* m_compressJob = nullptr;

    QWidget* m_officeStatus = nullptr;
    QLabel* m_officeLabel = nullptr;
    QProgressBar* m_officeBar = nullptr;
};

// The creation options stored under "create/" (the time limit is not stored;
// the paper is kept by its height as "a4", "legal" or "letter").
Convert::Options loadCreateOptions();
void saveCreateOptions(const Convert::Options& options);
// Options from "key=value" words separated by ";", over the defaults with
// Letter paper: fit, paper, font, size, webscripts, filescripts, office and
// timeout; other keys are ignored and a later word wins.
Convert::Options parseCreateSpec(const QString& spec);

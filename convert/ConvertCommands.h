#pragma once

#include "OfficeJob.h"

#include <QString>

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
    // The recognition steps of screenshot runs: "pageinfo:" N prints what page
    // N (1-based) of the current document already holds as a PAGEINFO line.
    // *handled is false only for a step the area does not know; a step without
    // a current document tab fails.
    bool runOcrTestStep(const QString& step, bool* handled);

    // Exports. Each command works on the current tab and does nothing
    // without one.

    // Writes a smaller copy of the document to a new file, chosen by the
    // user; the open document and its file stay as they are.
    void compressDocument();
    // Writes chosen pages as picture files (or one multi-page TIFF), or every
    // stored picture as it is, into a folder; on the GUI thread.
    void exportPictures();
    // Exports chosen pages to Word, Excel or PowerPoint in the background,
    // with progress and Stop in the status bar; one export at a time.
    void exportToOffice();
    // Deletes the running Office export, if any: stops it and waits for its
    // thread. No summary is shown.
    void stopOfficeExport();
    // Stops every background job of the window and waits for each; called
    // while the window is destroyed.
    void stopJobs();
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
    ~ConvertCommands() = default;
    ConvertCommands(const ConvertCommands&) = delete;
    ConvertCommands& operator=(const ConvertCommands&) = delete;

    void registerExportActions();

private:
    MainWindow& window();

    // Reports the Office export that ended and lets a new one start.
    void officeExportFinished(OfficeJob* job, int target, const OfficeJob::Summary& summary);
    void waitForOfficeExport(const QString& step);

    QWidget* m_officeStatus = nullptr;
    QLabel* m_officeLabel = nullptr;
    QProgressBar* m_officeBar = nullptr;
};

#pragma once

#include "OcrDialog.h"
#include "content/OcrWordBox.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <thread>

class PdfEngine;

// Makes the scanned pages of one open document searchable, on a thread of its
// own: each chosen page that holds (almost) no text is rendered, read by
// Tesseract (WinOcr) and given an invisible text layer by the engine, which
// leaves it looking as it did. Tilted scans are straightened first; scans of
// low resolution or one bit per pixel are read at 400 dpi. All document
// access goes through the engine's blocking calls.
//
// The window fills the members, starts thread with a function that calls run,
// and deletes the job on the GUI thread once finished has been handled (the
// destructor stops and joins the thread). stop is looked at only before each
// page: a page under way is always finished, its text written, so a stop
// during the last page ends like a full run.
class OcrJob : public QObject
{
    Q_OBJECT

public:
    // The outcome of a run; every count starts at 0.
    struct Summary
    {
        int pages = 0;          // pages given a text layer
        int words = 0;          // words written
        int skipped = 0;        // pages left alone because they already had text
        int deskewed = 0;       // pages straightened
        int empty = 0;          // pages recognised without finding a word
        int failed = 0;         // pages whose rendering, recognition or writing failed
        int bw = 0;             // pages read at 400 dpi for their coarse or 1-bit scan
        bool cancelled = false; // stopped before the end of the page list
        QString language;       // the tag of the last successful recognition
        QString font;           // the last font the engine reported using
        QString firstError;     // the run's first error sentence
    };

    explicit OcrJob(QObject* parent = nullptr);
    // Sets stop and waits for the thread when it still runs. GUI thread only,
    // never the job's own.
    ~OcrJob() override;

    // Handles the page list on the calling thread (the job's own) and emits
    // finished exactly once, as its last act.
    void run();

    // Joins recognised lines that lie on one text row into one line, so that
    // they share a baseline: three or more pieces always, two only when both
    // are narrower than 0.3 times the text's whole width (two wide lines side
    // by side are two columns). A joined line lists its pieces from left to
    // right and stands where its first piece stood; other lines are kept.
    static QList<QList<OcrWordBox>> layoutLines(const QList<QList<OcrWordBox>>& lines);

    int maxPages = -1; // stop after this many pages of the list; -1 = no limit
    PdfEngine* engine = nullptr;
    int docId = 0;
    QList<int> pages;        // 0-based, in this order
    QList<QSizeF> pageSizes; // the document's page sizes in points, by page number
    OcrDialog::Options options;
    std::atomic<bool> stop{false};
    std::thread thread;

signals:
    // After every page handled (recognised, skipped, empty or failed), on the
    // job's thread: pages handled so far, the length of the list, the page.
    void pageDone(int done, int total, int page);
    void finished(OcrJob::Summary s);

private:
    void handlePage(int page, Summary* summary);
    // The page's content alone (no annotations, no form fields) on white at
    // dpi, carrying the resolution it came out at; null on failure.
    QImage render(int page, double dpi) const;
    // The page's size in points; invalid for a page beyond pageSizes.
    QSizeF pageSize(int page) const;
    // Turns a tilted scan back; true when the page was straightened. Failures
    // are silent: the page goes on as it is.
    bool straighten(int page);
    void recognizePage(int page, double dpi, Summary* summary);
    void failPage(int page, const QString& error, Summary* summary);
};

Q_DECLARE_METATYPE(OcrJob::Summary)

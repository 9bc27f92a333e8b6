#pragma once

#include "OfficeWriter.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class PdfEngine;

// One Office export on a thread of its own: every chosen page is read from the
// engine (through its blocking calls) into a page record and handed to the
// writer of the format; at the end the writer finishes the package, which
// then takes the target's place in one rename. The package is written as the
// target followed by ".part" and removed whenever the export does not succeed;
// the target is never opened for writing, and a failed rename leaves it as it
// was.
//
// The window fills the members, calls start and deletes the job on the GUI
// thread after finished (the destructor stops and joins the thread). Stop is
// looked at only before each page: a stop raised during the last page does not
// cancel. The text blocks of the formats that use them are read pagesAhead
// pages at a time, in one engine call (the page-text children make them
// beside the engine), so a stop may wait for such a call. The page texts of
// the Excel export are read in runs of up to pagesAhead following pages, each
// handed to the writer as it comes (the children make their share there too).
class OfficeJob : public QObject
{
    Q_OBJECT

public:
    struct Summary
    {
        bool ok = false;        // the package was finished and replaced the target
        bool cancelled = false; // the stop request came before a page
        QString path;
        QString error; // empty when ok or cancelled
        int pages = 0;
        int paragraphs = 0;
        int pictures = 0;
        int cells = 0;
        int numbers = 0;
        int exactPages = 0;
        QStringList replacedFonts;
    };

    explicit OfficeJob(QObject* parent = nullptr);
    // Raises stop and waits for the thread. GUI thread only, never the job's.
    ~OfficeJob() override;

    // Runs run on the job's own thread; once.
    void start();
    // The whole export on the calling thread; emits finished exactly once.
    void run();

    PdfEngine* engine = nullptr;
    int docId = 0;
    QList<int> pages;        // 0-based, in export order
    QList<QSizeF> pageSizes; // points, by 0-based page
    OfficeExport::WriterOptions options;
    double pictureDpi = 150;
    QString path;  // the target file
    QString title; // written into the package
    std::atomic<bool> stop{false};
    std::thread thread;

    // How many pages' text blocks or texts are read in one engine call.
    static constexpr int pagesAhead = 128;

signals:
    // After each page handed to the writer: pages handed over so far, and
    // the number of pages to export.
    void progress(int done, int total);
    void finished(OfficeJob::Summary summary);

private:
    // The page's number and size, nothing read yet.
    OfficeExport::Page pageRecord(int page) const;
    // The page's record, with its text blocks as read ahead.
    OfficeExport::Page readPage(int page, QList<TextBlock> blocks) const;
    // How many pages from pages[from] on follow each other, at most pagesAhead.
    int nextRun(int from) const;
    // Every page through the writer, false once the writer fails: its words
    // (Excel) or its blocks and what else the format reads.
    bool addWordPages(OfficeExport::Writer& writer, Summary* summary);
    bool addBlockPages(OfficeExport::Writer& writer, Summary* summary);
    void exportPages(Summary* summary);
};

Q_DECLARE_METATYPE(OfficeJob::Summary)

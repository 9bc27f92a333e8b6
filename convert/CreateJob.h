#pragma once

#include "Convert.h"
#include "links/OutlineItem.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class PdfEngine;

// Makes one new PDF from an ordered list of sources on a thread of its own.
// Several sources (or a single PDF or picture) are assembled into a new engine
// document, one top-level bookmark per source that gave pages; a single source
// that needs a converter gives the converter's PDF file instead. Sources that
// cannot be used are left out with a reason and the others go on.
//
// The window fills the members, connects the signals, calls start and deletes
// the job on the GUI thread after finished (the destructor stops and joins).
class CreateJob : public QObject
{
    Q_OBJECT

public:
    struct Summary
    {
        int docId = 0;        // the new document; 0 when none was kept
        QString path;         // the PDF file of a single-source conversion
        uint pages = 0;       // pages of the new document
        int made = 0;         // sources that gave at least one page
        QStringList leftOut;  // "name: reason", in list order
        QStringList programs; // the programs that made pages, in order of first use
        bool cancelled = false;
    };

    explicit CreateJob(QObject* parent = nullptr);
    // Raises stop and waits for the thread. GUI thread only, never the job's.
    ~CreateJob() override;

    // Runs the job on its own thread; once.
    void start();

    PdfEngine* engine = nullptr;
    QStringList items; // file paths and web addresses
    Convert::Options options;
    std::atomic<bool> stop{false};
    std::thread thread;

    static void addLeftOut(Summary& summary, const QString& source, const QString& reason);
    static void addProgram(Summary& summary, const QString& program);
    // The pictures an Office source links to outside its folder, which its
    // conversion left out: a line each.
    static void addOutsidePictures(Summary& summary, const QString& source, Convert::Kind kind);

signals:
    // done: the 0-based source being worked on (total at the very end); an
    // empty what leaves the label as it is.
    void progress(int done, int total, QString what);
    void finished(CreateJob::Summary summary);

private:
    void run();
    void runJob(Summary& summary);
    void convertSingle(Summary& summary, const QString& work);
    void assemble(Summary& summary, const QString& work);
    // The pages of one picture source at index P; false when it was stopped.
    bool addPictures(Summary& summary, int docId, int index, const QString& source, int* pageCount);
    bool stopped() const;
    // Test runs can slow every source down by QUORVALE_TEST_CREATE_DELAY
    // milliseconds, to reach a run while it works; a stop request ends the
    // wait. Whether the job was asked to stop.
    bool waitTestDelay() const;
};

// A copy of the bookmarks with every destination moved by offset pages and
// marked for a new destination; entries without a page stay as they are.
QList<OutlineItem> shiftOutline(const QList<OutlineItem>& items, int offset);
// "Quorvale-create" in the private temp folder; empty when there is none.
QString createWorkRoot();
// Removes the run folders in the work root last changed over two days ago.
void removeStaleCreateFolders();

Q_DECLARE_METATYPE(CreateJob::Summary)

#pragma once

#include <QByteArray>
#include <QString>

#include <future>

struct OpenDocument;

// A save's one reading of the file a document held in memory began as
// (SaveJobs::heldFileUpdate): the save sees at its start whether the held
// bytes still begin with all of the file's, qpdf reads those bytes beside it,
// and the update's making waits for that answer instead of reading them
// again. Made and looked up on the engine thread for the save's length;
// answered once, from any thread.
class SaveHeldRead
{
public:
    explicit SaveHeldRead(const OpenDocument& doc);
    ~SaveHeldRead();
    SaveHeldRead(const SaveHeldRead&) = delete;
    SaveHeldRead& operator=(const SaveHeldRead&) = delete;

    // The size of the file the document began as, when its held bytes begin
    // with all of that file's; 0 for any other document.
    qint64 fileSize() const { return m_fileSize; }
    // The file's bytes among the held ones; empty when fileSize is 0.
    QByteArray fileBytes() const;
    // What keeps qpdf from reading the file's bytes cleanly (see
    // QpdfTools::strictReadProblem), empty when nothing does. Once.
    void answer(const QString& problem) { m_answer.set_value(problem); }
    // The answer, waited for. Once.
    QString problem() { return m_problem.get(); }

    // The reading of doc's file the save running on this thread made, or none.
    static SaveHeldRead* of(const OpenDocument& doc);

private:
    const OpenDocument* m_doc;
    qint64 m_fileSize;
    std::promise<QString> m_answer;
    std::future<QString> m_problem;
    SaveHeldRead* m_outer;
};

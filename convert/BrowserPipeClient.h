#pragma once

#include "BrowserPipeReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

// Prints one page to PDF with a headless browser (Chromium) driven over its
// remote-debugging pipe: the browser reads commands on its descriptor 3 and
// writes replies and events on its descriptor 4, one JSON object per message,
// each ended by a NUL byte. Unlike the browser's own print switch, the pipe
// lets the caller choose the paper.
//
// The browser runs in a process group of its own, and the whole run (start,
// load, print, close) is held to one time limit and the caller's stop
// request; the group is killed at the limit, at a stop and at the end of
// every run, so nothing the browser started outlives print(). Blocks the
// calling thread (the creation job's), polling every 200 ms. Failures come
// back as one sentence; what the browser said goes to the area's log. One
// print per client.
class BrowserPipeClient
{
public:
    struct Page
    {
        QString url;
        QSizeF paper;         // points, portrait; a page that names its own page size keeps it
        bool scripts = false; // the page's scripts get ten seconds of page time after it loaded
        // Decides every request of the page, its frames and workers by its
        // URL; those it refuses fail in the browser. Empty: all go.
        std::function<bool(const QString& url)> allowRequest;
    };

    // name is the browser's name in the sentences; seconds the limit of the
    // whole run; stopRequested may be empty.
    BrowserPipeClient(QString name, int seconds, std::function<bool()> stopRequested);
    ~BrowserPipeClient();
    BrowserPipeClient(const BrowserPipeClient&) = delete;
    BrowserPipeClient& operator=(const BrowserPipeClient&) = delete;

    // Starts program with the arguments and the pipe switch, loads the page
    // and prints it; the PDF's bytes in *pdf. False with one sentence in
    // *error: the time limit's, the stop's, a start or crash sentence, or
    // failedSentence when the browser ran but gave no PDF (the page did not
    // load, the browser refused a command, ended early or sent bytes that are
    // no message).
    bool print(const QString& program, const QStringList& arguments, const Page& page,
               const QString& failedSentence, QByteArray* pdf, QString* error);

    // The largest PDF taken from the browser. Its message carries it in
    // base64, a third larger.
    static constexpr qsizetype maxPdfBytes = qsizetype(512) << 20;

private:
    // Why a wait ended without what it waited for.
    enum class Failure { none, notStarted, stopped, timeLimit, ended, refused, broken };

    bool start(const QString& program, const QStringList& arguments);
    bool run(const Page& page, QByteArray* pdf);
    // Sends a command (in the page's session when session is not empty) and
    // waits for its reply; false on any failure, which is kept in m_failure.
    bool call(const QString& method, const QJsonObject& params, const QString& session, QJsonObject* result);
    // Waits for an event of the session.
    bool waitForEvent(const QString& method, const QString& session);
    // Page.printToPDF, printed again while a navigation the page started by
    // itself (a refresh, a script) was under way when the browser refused.
    bool printPage(const QJsonObject& print, const QString& session, QJsonObject* result);
    // Waits until a message arrives; false on a failure. Requests held for a
    // decision and frames or workers waiting for their start are answered
    // on the way.
    bool nextMessage(BrowserPipeReader::Message* message);
    // Holds every request of the page's session for m_allowRequest, and of
    // each frame or worker attached to it.
    bool holdRequests(const QString& session);
    void answerHeldRequest(const BrowserPipeReader::Message& message);
    void holdRequestsOfAttached(const BrowserPipeReader::Message& message);
    // Sends a command without waiting for its reply.
    bool send(const QString& method, const QJsonObject& params, const QString& session);
    // One round of reading: up to 200 ms for bytes from the pipe.
    bool readSome();
    bool writeAll(const QByteArray& bytes);
    bool checkLimits();
    void drainStandardError();
    void fail(Failure failure, const QString& detail);
    QString sentence(const QString& failedSentence);
    void close();

    QString m_name;
    int m_seconds;
    std::function<bool()> m_stopRequested;
    QProcess m_process;
    qint64 m_group = 0;
    int m_commands = -1; // our end of the browser's descriptor 3
    int m_replies = -1;  // our end of its descriptor 4
    BrowserPipeReader m_reader;
    QElapsedTimer m_clock;
    qint64 m_nextId = 1;
    Failure m_failure = Failure::none;
    QString m_detail;            // what the log says of the failure
    QSet<QString> m_events;      // "session/method" of the events seen since the navigation began
    QByteArray m_standardError;  // the last bytes the browser wrote there
    std::function<bool(const QString&)> m_allowRequest;
    qint64 m_refused = 0;        // requests refused, for the log
};

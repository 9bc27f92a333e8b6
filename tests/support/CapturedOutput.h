#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>

// Redirects standard output or standard error of the process (the file
// descriptor, so printf and direct writes alike) into a temporary file until
// text() is called or the object goes. For checking the machine-readable lines
// that components print in test mode.
class CapturedOutput
{
public:
    explicit CapturedOutput(std::FILE* stream);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Ends the capture (on the first call) and returns everything written.
    QByteArray text();
    // text() without the test library's warning lines ("QWARN ..."), which
    // the off-screen platform gives while a dialog is shown.
    QByteArray ownLines();

private:
    void restore();

    std::FILE* m_stream;
    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
    QByteArray m_text;
};

#pragma once

#include <QString>

class MainWindow;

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

protected:
    ConvertCommands() = default;
    ~ConvertCommands() = default;
    ConvertCommands(const ConvertCommands&) = delete;
    ConvertCommands& operator=(const ConvertCommands&) = delete;

private:
    MainWindow& window();
};

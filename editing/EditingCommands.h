#pragma once

#include <QString>

class MainWindow;

// The editing area's part of MainWindow: links, bookmarks, text blocks, page
// marks, page objects and cropping. MainWindow derives from this class, so the
// window's callers reach these members directly. GUI thread only.
class EditingCommands
{
public:
    // The area's steps of screenshot runs: "textruns:" PAGE prints one RUN line
    // per text object of the page, "textblocks:" PAGE one BLOCK line per text
    // block (PAGE 1-based; text that is no number counts as 0). *handled is
    // false only for a step the area does not know; a step without a current
    // document tab fails.
    bool runEditTestStep(const QString& step, bool* handled);

protected:
    EditingCommands() = default;
    ~EditingCommands() = default;
    EditingCommands(const EditingCommands&) = delete;
    EditingCommands& operator=(const EditingCommands&) = delete;

private:
    MainWindow& window();
};

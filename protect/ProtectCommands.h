#pragma once

#include <QString>

class MainWindow;
class PdfEngine;

// The protect, measure and compare area of the main window, a base of
// MainWindow: callers write window->runMeasureTestStep(...). Not a QObject;
// it reaches the window through window(). GUI thread only.
class ProtectCommands
{
public:
    // The area's scripted steps of screenshot runs, tried in their table's
    // order. *handled is false, and the result false, for a step that is not
    // the area's, and for a step that needs a document while the Home tab is
    // current; otherwise the step ran and the result is true.
    //
    // "compare:" old|new|graphics compares two documents through
    // runComparison: each side is "@tab" (the current tab's document, none on
    // the Home tab) or a file path; graphics is on when the third field is
    // "1" or missing.
    //
    // "annotlist:" page prints one line per annotation of that page of the
    // current document (links, pop-ups and widgets left out):
    // "ANNOT<<name|subtype|left,top,width,height|first 60 characters of the
    // contents>>", the rectangle in view points with one decimal.
    bool runMeasureTestStep(const QString& step, bool* handled);

    // Compares two documents, each given as the engine id of an open document
    // (path empty) or as a file (id 0), and shows the report in a new current
    // tab, "Compare report". Files are opened only for the comparison (in test
    // mode with the password in QUORVALE_TEST_PASSWORD) and closed again
    // afterwards. A side that cannot be had, or a comparison that fails, is
    // said in a note and makes no tab. In test mode the outcome is also
    // printed: a COMPARE line with the counts and a CHANGE line per change.
    void runComparison(int oldDocId, const QString& oldPath, int newDocId, const QString& newPath,
                       bool graphics);

protected:
    ProtectCommands() = default;
    ~ProtectCommands() = default;
    ProtectCommands(const ProtectCommands&) = delete;
    ProtectCommands& operator=(const ProtectCommands&) = delete;

private:
    MainWindow& window();
    PdfEngine& engine();
};

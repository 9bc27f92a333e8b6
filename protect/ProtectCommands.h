#pragma once

#include <QString>

class MainWindow;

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
    // "annotlist:" page prints one line per annotation of that page of the
    // current document (links, pop-ups and widgets left out):
    // "ANNOT<<name|subtype|left,top,width,height|first 60 characters of the
    // contents>>", the rectangle in view points with one decimal.
    bool runMeasureTestStep(const QString& step, bool* handled);

protected:
    ProtectCommands() = default;
    ~ProtectCommands() = default;
    ProtectCommands(const ProtectCommands&) = delete;
    ProtectCommands& operator=(const ProtectCommands&) = delete;

private:
    MainWindow& window();
};

#pragma once

#include <QLatin1String>
#include <QList>
#include <QPoint>
#include <QString>

class MainWindow;

// The step dispatcher's own steps (MainWindow::runStep), after the areas'
// handlers: the pointer and the keys, the window's scripted answers, files
// and tabs, pictures of dialogs, reports, the page organiser, the clipboard,
// settings and the update checks.
//
// Each step is one row of a table, a word and its handler (steps()): a word
// that ends in a colon takes the rest of the step as the handler's argument,
// any other word is the whole step. A handler returns whether the step was
// done, saying why not through MainWindow::failStep. MainWindow derives from
// this class. GUI thread only.
class CoreTestSteps
{
protected:
    CoreTestSteps() = default;
    ~CoreTestSteps() = default;
    CoreTestSteps(const CoreTestSteps&) = delete;
    CoreTestSteps& operator=(const CoreTestSteps&) = delete;

    // Runs step when it is one of these; *handled false (and the result
    // meaningless) for any other.
    bool runCoreTestStep(const QString& step, bool* handled);

private:
    using Handler = bool (CoreTestSteps::*)(const QString& argument);
    struct Step
    {
        QLatin1String word;
        Handler run;
    };
    // Every step, in the order they are looked at.
    static const QList<Step>& steps();
    MainWindow& window();

    // The pointer and the keys (CoreTestSteps_pointer.cpp).
    bool coreWait(const QString& milliseconds);
    bool coreDrag(const QString& points);
    bool coreDoubleClick(const QString& point);
    bool coreHandle(const QString& move);
    bool coreClick(const QString& point);
    // Parses a step's "x,y" and presses the left button there; false, with
    // the step failed, when it isn't two whole numbers or no page is shown.
    bool pressAtStepPoint(const QString& point, QPoint* at);
    bool coreStroke(const QString& points);
    bool coreKey(const QString& keys);

    // Runs the event loop for ms milliseconds, in slices of at most 20 ms.
    static void waitEvents(int ms);

    // The window and its scripted answers (CoreTestSteps.cpp).
    bool coreSize(const QString& size);
    bool coreFind(const QString& text);
    bool coreNextText(const QString& text);
    bool coreNextPaths(const QString& paths);
    bool coreNextPath(const QString& path);

    // Files and tabs (CoreTestSteps_files.cpp).
    bool coreSaveAs(const QString& path);
    bool coreSave(const QString&);
    bool coreReopen(const QString&);
    bool coreAttach(const QString& fields);
    bool corePrint(const QString& fields);
    bool corePrintShot(const QString& fields);
    bool coreCloseTab(const QString&);
    bool coreModified(const QString&);
    bool corePageBox(const QString& text);

    // Pictures and reports (CoreTestSteps_pictures.cpp).
    bool coreIcons(const QString&);
    bool coreShotNow(const QString& path);
    bool coreShotLoupe(const QString& path);
    bool coreProperties(const QString& fields);
    bool corePreferences(const QString& fields);
    bool coreAbout(const QString& path);
    bool coreLegal(const QString& fields);
    bool coreAnnots(const QString&);
    bool corePageText(const QString&);

    // The organiser, the clipboard, settings and updates (CoreTestSteps.cpp).
    bool coreOrganizeSelect(const QString& pages);
    bool coreOrganizeMove(const QString& place);
    bool coreClipImage(const QString& path);
    bool coreClipSet(const QString& text);
    bool coreClip(const QString&);
    bool coreSet(const QString& keyValue);
    bool coreStartupCheck(const QString& checks);
    bool coreUpdateCheck(const QString&);
    bool coreQuietUpdateCheck(const QString&);
    bool runUpdateCheck(bool quiet);
    bool coreCrash(const QString&);
};

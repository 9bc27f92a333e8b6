#pragma once

#include "CommandOutcome.h"
#include "DocInfo.h"
#include "EditResult.h"
#include "RedactLook.h"
#include "annotations/Measure.h"
#include "content/CompareJobs.h"
#include "security/Redactor.h"
#include "security/RedactorFind.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class BackgroundJob;
class DocumentTab;
class DocumentView;
class MainWindow;
class PdfEngine;
class QLabel;
class QToolBar;
class QWidget;

// The 0-based pages of a page list such as "1-3, 5" on a document of
// pageCount pages, in the order written, each once. A part is one number or
// two joined by "-" (either side may be missing: "-3" is 1 to 3, "5-" is 5);
// "3-1" is 3 alone; pages past the end, 0 and text that is no number add
// nothing.
QList<int> parseRedactPages(const QString& text, int pageCount);

// The protect, measure and compare area of the main window, a base of
// MainWindow: callers write window->runMeasureTestStep(...). Not a QObject;
// it reaches the window through window(). GUI thread only.
//
// The security slice (ProtectCommands_security.cpp, its steps in
// ProtectCommands_securitysteps.cpp): password and certificate security and
// their removal are undoable edits of the form runner; unlocking with the
// permissions password lasts until the document closes and is no edit. The
// engine itself refuses a change that needs the permissions password, so
// none of these consults the permission gate. Commands without a tab argument
// work on the current tab and do nothing on the Home tab.
//
// The redaction slice (ProtectCommands_redaction.cpp, its steps in
// ProtectCommands_redactsteps.cpp): marks of every kind (boxes and text
// dragged with the redaction tool, whole pages, find-and-redact hits) reach
// the document through addRedaction, which gives them the window's look;
// applying takes every mark of the document at once. The sanitize slice
// (ProtectCommands_sanitize.cpp) removes hidden information. Each mark, apply
// and sanitize is one undoable edit of the form runner that keeps a snapshot
// of the document from before, given back to the engine when its command
// goes. All of them ask the permission gate for "redact" first. The bars
// slice (ProtectCommands_bars.cpp) holds the actions and the Protect and
// Redact bars. The measure slice (ProtectCommands_measure.cpp) holds the
// Measure bar and its actions, the measuring tools and the drawing scales;
// each measurement is one undoable edit of the form runner. The compare
// slice (ProtectCommands_compare.cpp) turns a comparison into a report tab.
class ProtectCommands
{
public:
    // Makes the protect and redact actions, in order.
    void registerProtectActions();
    // Makes the Protect and Redact bars, hidden; after the actions exist.
    void buildProtectBars();
    // Shows or hides the Protect bar (showing it closes the other feature
    // bars and the organiser); "protect.toolbar" follows.
    void showProtectBar(bool on);
    // Shows or hides the Redact bar; showing it closes the other feature bars
    // and the organiser and makes the redaction tool current, hiding it
    // returns to the select tool only while the redaction tool is still
    // current. "redact.toolbar" follows.
    void showRedactBar(bool on);

    // Runs change (one blocking engine call that keeps a snapshot) as an
    // undoable edit through formEdit: undo restores the snapshot of the last
    // do or redo, redo runs change again. The security bar is refreshed on
    // the next turn of the event loop after every do or redo that worked and
    // after every undo. The snapshot the command holds is given back to the
    // engine when the command goes, and at once when the change failed.
    // True when the change was made.
    bool securityEdit(DocumentTab* tab, const QString& label, std::function<EditResult()> change);
    // The password security dialog, then the edit.
    void protectWithPassword();
    // The certificate security dialog, then the edit.
    void protectWithCertificate();
    // Removes password or certificate security, after a Yes/No question
    // (certificate security, or owner rights) or a prompt for the permissions
    // password. Test mode asks nothing: the password is
    // QUORVALE_TEST_PERMISSIONS_PASSWORD.
    CommandOutcome removeSecurityUi();
    // Asks for the permissions password (test mode: QUORVALE_TEST_PERMISSIONS_
    // PASSWORD) and gives the document every right until it is closed.
    CommandOutcome unlockDocument();
    // The security report in an information box (test mode: a SECURITYPROPS
    // line).
    void showSecurityProperties();
    // Sets the tab's security bar from what the document forbids and the
    // digital ID that opened it; a null tab does nothing.
    void showSecurityBar(DocumentTab* tab);
    // Opens a document encrypted for certificate recipients with one of the
    // user's digital IDs, asking for the ID's password up to three times
    // (test mode: QUORVALE_TEST_ID_PASSWORD, once). Document id 0 and a
    // sentence on failure.
    DocInfo openWithDigitalId(const QString& path);

    // The security, protect-dialog and gate steps of screenshot runs;
    // *handled false, and the result false, for a step that is none of them,
    // and for a step that needs a document on the Home tab.
    bool runProtectTestStep(const QString& step, bool* handled);

    // Redaction.

    // Boxes and text dragged with the redaction tool in view become marks on
    // the current tab.
    void connectRedaction(DocumentView* view);
    // Adds the marks, in the window's look and signed with the comment
    // author, as one undoable edit labelled label. False, and nothing said,
    // without a tab or marks; false after the gate's or the runner's note
    // when refused or failed.
    bool addRedaction(DocumentTab* tab, QList<Redactor::Mark> marks, const QString& label);
    // Asks for a page list (proposing the page shown) and marks those pages
    // whole.
    void redactPagesUi();
    // Marks the pages whole; "No pages chosen." when the list is empty.
    // True when the marks were added.
    bool redactPages(DocumentTab* tab, const QList<int>& pages);
    // Applies every mark of the current document, with the tab's words, as
    // one undoable edit; asks first and reports afterwards (test mode: no
    // question, a REDACT line).
    CommandOutcome applyRedactionsUi();
    // The look of new marks: read from the settings on first use, then kept.
    RedactLook redactLook();
    // Replaces the kept look (the settings stay as they are).
    void setRedactLook(const RedactLook& look);
    // The find-and-redact dialog on the current tab; marks what it found.
    void findAndRedact();
    // Marks the hits (each with its label as the mark's comment) after
    // remembering terms as the tab's words; "Nothing was marked." without
    // hits. The words stay remembered when the edit is refused or fails.
    void markHits(DocumentTab* tab, const QList<Redactor::Hit>& hits, const QStringList& terms);
    // Per tab, the words that applying also takes out of the metadata and
    // bookmarks; an entry goes with its tab.
    QHash<DocumentTab*, QStringList> redactTerms;

    // Hidden information.

    // The survey of the current document, the choice in HiddenInfoDialog
    // (sanitize: everything, unchangeable; test mode: no dialog, everything),
    // then runSanitize.
    void removeHiddenInformation(bool sanitize);
    // Removes what options name as one undoable edit and says what went (test
    // mode: a SANITIZE line).
    CommandOutcome runSanitize(DocumentTab* tab, const Redactor::SanitizeOptions& options);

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
    // "erase:" page|x,y;x,y;... erases pencil ink along the points as the
    // eraser tool does; "annotmove:" page|name|x,y,w,h|x,y,w,h moves or
    // resizes the comment from the first rectangle to the second through
    // transformMark, name being its key, an /NM (the first of several alike)
    // or "#" and its index in the page's /Annots, taken once for its key;
    // "opacity:" n sets the opacity of new marks;
    // "markrect:" page|x,y,w,h and "markline:" page|x1,y1,x2,y2 add a
    // rectangle or a line in the style of their tools, a command each.
    //
    // "measure.distance:", "measure.perimeter:" and "measure.area:"
    // page|x,y;x,y;... measure through finishMeasurement, the points snapped
    // through the active view; "measure.calibrate:" page|points|length unit
    // calibrates with that answer; "measure.setscale:" page value|page unit|
    // real value|real unit|decimals (2 when missing) sets the tab's scale;
    // "measure.snapoff", exactly, turns snapping off everywhere.
    //
    // "annotlist:" page prints one line per annotation of that page of the
    // current document (links, pop-ups and widgets left out):
    // "ANNOT<<key|subtype|left,top,width,height|first 60 characters of the
    // contents>>", the rectangle in view points with one decimal.
    bool runMeasureTestStep(const QString& step, bool* handled);

    // Measuring.

    // Makes the measure actions ("compare.files" first), in order.
    void registerMeasureActions();
    // Makes the Measure bar, hidden; after the actions exist.
    void buildMeasureBar();
    // Shows or hides the Measure bar; "measure.toolbar" follows. Showing it
    // closes the other feature bars and the organiser, refreshes the status
    // and makes the distance tool current; hiding it returns a measuring tool
    // to select.
    void showMeasureBar(bool on);
    // Gives a new view the window's snapping and turns its distance lines and
    // finished perimeter and area shapes into measurements.
    void connectMeasure(DocumentView* view);
    // A shape drawn on page of the current tab (view points): kind 0
    // distance, 1 perimeter, 2 area. Nothing without a tab or under two
    // points. While calibrating, a distance line sets the tab's scale
    // instead (test mode takes the length from pendingCalibration). A
    // measurement uses the drawing's own scale at the shape's centre when
    // the page has one (it is never stored), else the tab's. In test mode a
    // MEASURE line comes before the edit; the value becomes the tab's last
    // measurement in the status also when the edit is refused.
    CommandOutcome finishMeasurement(int kind, int page, const QPolygonF& points);
    // The bar's status text from the current tab's scale and its last
    // measurement; every view of every tab gets that scale for its labels.
    void updateMeasureStatus();
    // The "Scale" dialog for the current tab; nothing on the Home tab.
    void editDrawingScale();
    // The tab's drawing scale: its entry in measureScales, else 1 in = 1 in
    // with 2 decimals.
    Measure::Scale measureScale(DocumentTab* tab) const;
    // What a drawing scale takes, as the Scale and Calibrate dialogs allow
    // it: lengths from scaleSmallest to a million on the page and a billion
    // in reality, 0 to 6 decimals.
    static constexpr double scaleSmallest = 0.0001;
    static constexpr double scaleLargestOnPage = 1e6;
    static constexpr double scaleLargestReal = 1e9;
    static constexpr int scaleMostDecimals = 6;

    QToolBar* measureBar = nullptr;
    QLabel* measureStatus = nullptr;
    // The scale the user set for each tab; an entry goes with its tab.
    QHash<DocumentTab*, Measure::Scale> measureScales;
    // The next distance line calibrates instead of measuring.
    bool measureCalibrating = false;
    bool measureSnap = true;
    // The last measurement made on a tab ("Distance 5.00 m"), for the status
    // while that tab is current, and the tab's undo index after it: undone,
    // the measurement is forgotten. An entry goes with its tab.
    struct LastMeasurement
    {
        QString text;
        int undoIndex = 0;
    };
    QHash<DocumentTab*, LastMeasurement> lastMeasurements;
    // Keeps text as the tab's last measurement, as of its undo stack now.
    void rememberMeasurement(DocumentTab* tab, const QString& text);
    // Test mode: "length unit" that the next calibration takes instead of
    // asking.
    QString pendingCalibration;

    // The "Compare Files" dialog, then runComparison with what it chose.
    void compareFiles();
    // Compares two documents, each given as the engine id of an open document
    // (path empty) or as a file (id 0), beside the window with progress and
    // Stop in the status bar, and shows the report in a new current tab,
    // "Compare report", when it is ready. Files are opened only for the
    // comparison (in test mode with the password in QUORVALE_TEST_PASSWORD)
    // and closed again afterwards. A side that cannot be had, a comparison
    // that fails or is stopped, is said in a note and makes no tab. One
    // comparison at a time. In test mode the outcome is also printed: a
    // COMPARE line with the counts and a CHANGE line per change.
    // Done once the comparison is under way; refused while another runs,
    // failed when a side can't be opened.
    CommandOutcome runComparison(int oldDocId, const QString& oldPath, int newDocId, const QString& newPath,
                                 bool graphics);
    // Why the last comparison that ended made no report; empty when it made one.
    QString comparisonFailure;
    // The note after a comparison of that many changes, which says that
    // comments aren't compared.
    static QString comparisonNote(int changes);
    // Stops the running comparison, if any, and waits for its thread; no
    // report is made. The window's shutdown.
    void stopComparison();
    // Lets events through until no comparison runs, for at most limitMs
    // (scripted steps and tests).
    void waitForComparison(int limitMs);
    // The running comparison; null when none runs.
    BackgroundJob* compareJob = nullptr;

protected:
    ProtectCommands() = default;
    ~ProtectCommands() = default;
    ProtectCommands(const ProtectCommands&) = delete;
    ProtectCommands& operator=(const ProtectCommands&) = delete;

private:
    MainWindow& window();
    PdfEngine& engine();

    // The password of a protect prompt: in test mode the value of the
    // environment variable in UTF-8, else a masked text prompt. False when
    // the prompt was cancelled.
    bool protectPassword(const char* variable, const QString& title, const QString& label, QByteArray* password);
    // The steps that build their edit from the step's fields. A password the
    // preparation refuses is a note and a failed step.
    bool protectPasswordStep(DocumentTab* tab, const QString& arguments);
    bool protectCertificateStep(DocumentTab* tab, const QString& arguments);
    bool protectDialogShot(const QString& arguments);
    // Snapping of measure points on or off in every view; "measure.snap"
    // follows.
    void setMeasureSnapping(bool on);
    // Keeps scale as the tab's drawing scale, until the tab goes.
    void storeMeasureScale(DocumentTab* tab, const Measure::Scale& scale);
    // The "Calibrate" question for a line drawnPoints long: false when
    // cancelled.
    bool askCalibration(double drawnPoints, double* length, QString* unit);
    // The measure steps, as runMeasureTestStep.
    bool runMeasureToolStep(const QString& step, DocumentTab* tab, bool* handled);
    // Takes the outcome of the comparison: the report tab, or a note; then
    // closes the documents opened for it.
    void comparisonFinished(BackgroundJob* job, QWidget* row, const QList<int>& temporary);
    // Bookmarks and marks of a fresh comparison report.
    void markComparisonReport(DocumentTab* report, const Compare::Result& result,
                              const QList<CompareJobs::Placement>& placements);
    // The redaction and sanitize steps, as runProtectTestStep.
    bool runRedactTestStep(const QString& step, bool* handled);
    // The Redact bar's gesture handlers.
    void redactRectMarked(int page, const QRectF& rect);
    void redactTextMarked(const QMap<int, QList<QRectF>>& lines);
    // The question after applying: the report lines, then whether to remove
    // hidden information too.
    void askAfterRedacting(const Redactor::Report& report);

    QToolBar* m_protectBar = nullptr;
    QToolBar* m_redactBar = nullptr;
    RedactLook m_redactLook;
    bool m_redactLookRead = false;
};

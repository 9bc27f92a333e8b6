#pragma once

#include "DocInfo.h"
#include "EditResult.h"

#include <QString>

#include <functional>

class DocumentTab;
class MainWindow;
class PdfEngine;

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
class ProtectCommands
{
public:
    // Makes the security actions, in the Protect bar's order.
    void registerProtectActions();

    // Runs change (one blocking engine call that keeps a snapshot) as an
    // undoable edit through formEdit: undo restores the snapshot of the last
    // do or redo, redo runs change again. The security bar is refreshed on
    // the next turn of the event loop after every do or redo that worked and
    // after every undo. The snapshot the command holds is given back to the
    // engine when the command goes, and at once when the change failed.
    void securityEdit(DocumentTab* tab, const QString& label, std::function<EditResult()> change);
    // The password security dialog, then the edit.
    void protectWithPassword();
    // The certificate security dialog, then the edit.
    void protectWithCertificate();
    // Removes password or certificate security, after a Yes/No question
    // (certificate security, or owner rights) or a prompt for the permissions
    // password. Test mode asks nothing: the password is
    // QUORVALE_TEST_PERMISSIONS_PASSWORD.
    void removeSecurityUi();
    // Asks for the permissions password (test mode: QUORVALE_TEST_PERMISSIONS_
    // PASSWORD) and gives the document every right until it is closed.
    void unlockDocument();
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
    // resizes the named comment from the first rectangle to the second
    // through transformMark; "opacity:" n sets the opacity of new marks;
    // "markrect:" page|x,y,w,h and "markline:" page|x1,y1,x2,y2 add a
    // rectangle or a line in the style of their tools, a command each.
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

    // The password of a protect prompt: in test mode the value of the
    // environment variable in UTF-8, else a masked text prompt. False when
    // the prompt was cancelled.
    bool protectPassword(const char* variable, const QString& title, const QString& label, QByteArray* password);
    // The steps that build their edit from the step's fields.
    void protectPasswordStep(DocumentTab* tab, const QString& arguments);
    void protectCertificateStep(DocumentTab* tab, const QString& arguments);
    bool protectDialogShot(const QString& arguments);
};

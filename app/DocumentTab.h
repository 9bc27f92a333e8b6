#pragma once

#include "AttachmentInfo.h"
#include "DocInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class BackgroundJob;
class DocumentView;
class OrganizeView;
class PdfEngine;
class QFrame;
class QSplitter;
class QStackedWidget;
class QUndoStack;
class QVBoxLayout;

// One open document in a page of the main window's tab widget.
//
// The tab knows its document only by the engine's document id inside doc; the
// engine owns the document itself. The tab owns, through Qt parenting, its page
// views (one, or two one above the other when split), its page organiser, its
// message bars and its undo stack of at most 200 commands.
//
// Layout, top to bottom: the Protected View bar (only when created protected),
// the message bars (the bar set last on top, always below the Protected View
// bar, shown or hidden), then the stack of page views and organiser.
//
// GUI thread only.
class DocumentTab : public QWidget
{
    Q_OBJECT

public:
    DocumentTab(PdfEngine* engine, const DocInfo& info, bool protectedView, QWidget* parent = nullptr);
    // Emits nothing more: the undo stack's clearing no longer reaches any
    // handler.
    ~DocumentTab() override;

    // The file name of path; else displayName; else "Untitled".
    QString title() const;
    // The undo stack is not clean, or the document was never saved.
    bool isModified() const;
    bool isOrganizing() const;
    // Shows the organiser, with the document and the active view's current
    // page selected, or the page views again.
    void setOrganizing(bool on);
    // view, then splitView when split.
    QList<DocumentView*> views() const;
    // Takes a refreshed state after an edit or a save; ignored for document id
    // 0. The tab keeps its own path. The attachments listed for the old state
    // are forgotten. An organiser on screen takes the state and keeps its
    // selection.
    void setDocInfo(const DocInfo& info);
    // Moves the tab to the file at newPath, as it is on disk now (see
    // changedOnDisk).
    void setPath(const QString& newPath);
    // Whether the tab's file is no longer as the tab last read or wrote it:
    // its size or time of change differs from what was noted when the tab
    // opened it or last saved it there (another program, or another tab's
    // Save As, replaced it). False for a tab without a file.
    bool changedOnDisk() const;
    QString securityBarText() const { return securityText; }

    // Each replaces its bar (the old one goes with the widgets in it); an empty
    // text only removes it. The widgets become children of the new bar. A
    // warning form bar and signature kind 1 take the Protected View look,
    // signature kind 2 a red one.
    void setFormBar(const QString& html, const QList<QWidget*>& buttons, bool warning);
    void setSecurityBar(const QString& html, const QList<QWidget*>& buttons);
    void setSignatureBar(const QString& html, const QList<QWidget*>& buttons, int kind);

    // Leaves Protected View for good; nothing when not protected.
    void enableEditing();
    // Shows or removes the second view below the first.
    void setSplit(bool on);
    // Makes the view the active one whenever it gets the keyboard focus.
    void trackFocus(DocumentView* view);

    PdfEngine* engine;
    DocInfo doc;
    QStackedWidget* stack;
    QSplitter* splitter;
    OrganizeView* organizer;
    QFrame* protectedBar = nullptr;
    QFrame* formBar = nullptr;
    QFrame* securityBar = nullptr;
    QString securityText;
    QFrame* signatureBar = nullptr;
    DocumentView* view;
    DocumentView* splitView = nullptr;
    DocumentView* activeView;
    bool isProtected;
    QUndoStack* undoStack;
    QString path;
    QString displayName;
    // The file at path as noted when the tab opened or last saved it.
    struct DiskState
    {
        bool exists = false;
        qint64 size = -1;
        qint64 modified = 0; // milliseconds since the epoch
        bool operator==(const DiskState&) const = default;
    };
    DiskState diskState;
    // The document's attached files as the window last listed them: listed
    // once per state of the document, not at every visit of the tab. None
    // until listed and after every change (setDocInfo).
    std::optional<QList<AttachmentInfo>> attachments;
    // Drops attachments and counts the change, so that a listing begun
    // before it is not taken for the document's.
    void forgetAttachments();
    int attachmentsChanges = 0;
    // The listing under way beside the window (MainWindow::listAttachments),
    // owned by the window; null when none runs.
    BackgroundJob* attachmentListing = nullptr;
    // The feature bar open on the tab when the window last left it (its
    // object name; empty for none) and the tool then current (-1 before the
    // tab was ever left): the window shows them again when the tab comes
    // back.
    QByteArray featureBar;
    int featureTool = -1;
    // The user agreed to change this certified document although its
    // certification doesn't allow it: the window asks once per tab.
    bool certificationOverridden = false;
    // The user agreed to change the pages of this signed document although
    // its signatures won't hold afterwards: the window asks once per tab.
    bool signaturesOverridden = false;

signals:
    void viewAdded(DocumentView* view);
    void activeViewChanged(DocumentView* view);
    void protectionChanged(bool isProtected);
    void titleChanged();

private:
    enum class BarLook { Form, Protected, Red };

    void buildProtectedBar();
    // Replaces *bar with a new bar of that look, inserted on top of the other
    // message bars; an empty text leaves *bar null.
    void replaceBar(QFrame** bar, const QString& html, const QList<QWidget*>& buttons, BarLook look);

    QVBoxLayout* m_layout;
};

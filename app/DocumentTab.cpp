/*
 * Keeps the state of one open document and passes changes on to the widgets that show it. doc is
 * what they share: setDocInfo replaces it and hands it to the page views, while the organiser gets
 * it only when on screen and otherwise catches up when setOrganizing shows it. activeView follows
 * the keyboard focus through trackFocus, and setSplit moves it when the second view comes or goes.
 * The form, security and signature bars all pass through replaceBar, which counts on the Protected
 * View bar, if built, being first in the layout.
 */
#include "DocumentTab.h"

#include "DocumentView.h"
#include "OrganizeView.h"
#include "PdfEngine.h"
#include "Theme.h"
#include "save/SafeWrite.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// The undo history kept per document; beyond it the oldest change can no
// longer be undone and its command (with what it holds) goes.
constexpr int tabUndoLimit = 200;

// An empty path or a missing file gives the defaults (false, -1, 0), so a file deleted after it
// was noted compares as different.
DocumentTab::DiskState tabDiskState(const QString& path)
{
    DocumentTab::DiskState state;
    if (path.isEmpty()) {
        return state;
    }
    const QFileInfo info(path);
    state.exists = info.exists();
    if (state.exists) {
        state.size = info.size();
        state.modified = info.lastModified().toMSecsSinceEpoch();
    }
    return state;
}

// The organiser shows the document anew, its selection kept.
void tabRefreshOrganizer(OrganizeView* organizer, const DocInfo& doc)
{
    // Read before setDocInfo, so that the selection can be put back whatever the new state does to
    // it.
    const QList<int> selected = organizer->selectedPages();
    organizer->setDocInfo(doc);
    organizer->selectPages(selected);
}

} // namespace

DocumentTab::DocumentTab(PdfEngine* engine, const DocInfo& info, bool protectedView, QWidget* parent)
    : QWidget(parent), engine(engine), doc(info)
{
    setObjectName(QStringLiteral("DocumentTab"));
    stack = new QStackedWidget(this);
    splitter = new QSplitter(Qt::Vertical);
    organizer = new OrganizeView(engine);
    view = new DocumentView(engine, doc);
    // Not null from here on: setSplit points it back at view before it deletes the second one.
    activeView = view;
    isProtected = protectedView;
    undoStack = new QUndoStack(this);
    undoStack->setUndoLimit(tabUndoLimit);
    path = info.path;
    diskState = tabDiskState(path);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Added before everything else to take layout index 0, which replaceBar relies on.
    if (protectedView) {
        buildProtectedBar();
        m_layout->addWidget(protectedBar);
    }

    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(6);
    splitter->addWidget(view);
    // A stacked widget shows the first page it is given, so the tab starts on the page views and
    // isOrganizing() is false.
    stack->addWidget(splitter);
    stack->addWidget(organizer);
    m_layout->addWidget(stack, 1);

    setFocusProxy(view);
    trackFocus(view);
    connect(undoStack, &QUndoStack::cleanChanged, this, &DocumentTab::titleChanged);
    // The sizes open left out, which the view asks for once page 1 is on its way.
    connect(engine, &PdfEngine::pageSizesRead, this, [this](int docId, quintptr, const QList<QSizeF>& sizes) {
        // An answer counts only for this document, while sizes are still awaited and the page
        // count is unchanged: 10 sizes arriving when doc now has 9 pages are dropped.
        if (docId != doc.docId || !doc.pageSizesPending || sizes.size() != doc.pageSizes.size()) {
            return;
        }
        doc.pageSizes = sizes;
        doc.pageSizesPending = false;
        if (isOrganizing()) {
            tabRefreshOrganizer(organizer, doc);
        }
    });
}

// The bar is made without a parent; adding it to the tab's layout in the constructor gives it one.
void DocumentTab::buildProtectedBar()
{
    protectedBar = new QFrame;
    protectedBar->setObjectName(QStringLiteral("ProtectedBar"));
    auto* row = new QHBoxLayout(protectedBar);
    row->setContentsMargins(12, 6, 12, 6);
    auto* shield = new QLabel;
    shield->setPixmap(Theme::icon(QStringLiteral("shield")).pixmap(18, 18));
    row->addWidget(shield, 0);
    auto* text =
        new QLabel(QStringLiteral("<b>Protected View:</b> this file came from the internet and may be "
                                  "unsafe. It is open read-only; attachments stay closed."));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* enable = new QPushButton(QStringLiteral("Enable editing"));
    enable->setObjectName(QStringLiteral("enableEditing"));
    enable->setToolTip(QStringLiteral("Trust this file for now (Ctrl+Alt+E)"));
    connect(enable, &QPushButton::clicked, this, &DocumentTab::enableEditing);
    row->addWidget(enable);
}

DocumentTab::~DocumentTab()
{
    // The undo stack is a child, deleted after the tab's own members, and its
    // clearing then signals that the tab changed: a handler reached then (the
    // tab's title, the window's undo actions and attachments) would read a
    // tab that is half gone.
    undoStack->disconnect();
}

QString DocumentTab::title() const
{
    if (!path.isEmpty()) {
        return SafeWrite::shownName(path);
    }
    if (!displayName.isEmpty()) {
        return displayName;
    }
    return QStringLiteral("Untitled");
}

bool DocumentTab::isModified() const
{
    return !undoStack->isClean() || path.isEmpty();
}

bool DocumentTab::isOrganizing() const
{
    return stack->currentWidget() == organizer;
}

void DocumentTab::setOrganizing(bool on)
{
    // Without this, a repeated call would load the organiser again and reduce its selection to the
    // current page.
    if (on == isOrganizing()) {
        return;
    }
    if (on) {
        // Shown first: the organiser asks for thumbnails only while visible.
        stack->setCurrentWidget(organizer);
        organizer->setDocInfo(doc);
        organizer->selectPages({activeView->currentPage});
        organizer->setFocus(Qt::OtherFocusReason);
        setFocusProxy(organizer);
    } else {
        stack->setCurrentWidget(splitter);
        // The active view, not simply the first, so that a split tab returns to the half last
        // used.
        setFocusProxy(activeView);
        activeView->setFocus();
    }
}

QList<DocumentView*> DocumentTab::views() const
{
    QList<DocumentView*> all{view};
    if (splitView) {
        all.append(splitView);
    }
    return all;
}

void DocumentTab::forgetAttachments()
{
    attachments.reset();
    ++attachmentsChanges;
}

void DocumentTab::setDocInfo(const DocInfo& info)
{
    // Checked before anything is touched, so the tab keeps its old state and its listed
    // attachments.
    if (info.docId == 0) {
        return;
    }
    doc = info;
    // The tab's own path wins, which keeps path and doc.path equal even when info names another
    // file.
    doc.path = path;
    forgetAttachments();
    for (DocumentView* v : views()) {
        v->setDocInfo(doc);
    }
    if (isOrganizing()) {
        tabRefreshOrganizer(organizer, doc);
    }
}

void DocumentTab::setPath(const QString& newPath)
{
    // Call this once the file is written. The note taken here is what changedOnDisk compares with,
    // so a write that comes after it would look like another program's.
    path = newPath;
    doc.path = newPath;
    diskState = tabDiskState(path);
    emit titleChanged();
}

bool DocumentTab::changedOnDisk() const
{
    return !path.isEmpty() && tabDiskState(path) != diskState;
}

void DocumentTab::setFormBar(const QString& html, const QList<QWidget*>& buttons, bool warning)
{
    replaceBar(&formBar, html, buttons, warning ? BarLook::Protected : BarLook::Form);
}

void DocumentTab::setSecurityBar(const QString& html, const QList<QWidget*>& buttons)
{
    // Kept beside the bar for securityBarText(); an empty text clears both.
    securityText = html;
    replaceBar(&securityBar, html, buttons, BarLook::Protected);
}

void DocumentTab::setSignatureBar(const QString& html, const QList<QWidget*>& buttons, int kind)
{
    // Any kind other than 1 or 2 gets the plain form look.
    const BarLook look = kind == 1 ? BarLook::Protected : kind == 2 ? BarLook::Red : BarLook::Form;
    replaceBar(&signatureBar, html, buttons, look);
}

void DocumentTab::replaceBar(QFrame** bar, const QString& html, const QList<QWidget*>& buttons, BarLook look)
{
    // The old bar goes at once with its buttons, so pointers kept to them dangle. Deleting null,
    // when there was no bar, does nothing.
    delete *bar;
    *bar = nullptr;
    // The buttons passed with an empty text are not taken over; they stay with the caller.
    if (html.isEmpty()) {
        return;
    }
    auto* frame = new QFrame;
    // Red shares the FormBar name and differs only by the style sheet set below.
    frame->setObjectName(look == BarLook::Protected ? QStringLiteral("ProtectedBar")
                                                    : QStringLiteral("FormBar"));
    if (look == BarLook::Red) {
        frame->setStyleSheet(
            QStringLiteral("QFrame { background: #FBE3E1; border-bottom: 1px solid #E8A39C; } "
                           "QLabel { color: #5C1410; }"));
    }
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 5, 12, 5);
    auto* text = new QLabel(html);
    text->setObjectName(QStringLiteral("FormBarText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    for (QWidget* button : buttons) {
        row->addWidget(button, 0);
    }
    // Index 1 lies just below the Protected View bar. In a protected tab, setting the form bar and
    // then the security bar gives the order protected, security, form.
    m_layout->insertWidget(protectedBar ? 1 : 0, frame);
    *bar = frame;
}

void DocumentTab::enableEditing()
{
    if (!isProtected) {
        return;
    }
    isProtected = false;
    // Hidden, not deleted: the click that leads here comes from a button inside it, and replaceBar
    // still counts its place in the layout.
    protectedBar->hide();
    emit protectionChanged(false);
}

void DocumentTab::setSplit(bool on)
{
    if (on == (splitView != nullptr)) {
        return;
    }
    if (on) {
        splitView = new DocumentView(engine, doc);
        splitter->addWidget(splitView);
        trackFocus(splitView);
        // Sent before the view is scrolled or made active, so that receivers can connect to it
        // first.
        emit viewAdded(splitView);
        const int height = splitter->height();
        // The second half is the remainder, so no pixel is lost: 401 becomes 200 and 201.
        splitter->setSizes({height / 2, height - height / 2});
        splitView->copyViewFrom(activeView);
        activeView = splitView;
        emit activeViewChanged(splitView);
        splitView->setFocus();
        return;
    }
    DocumentView* second = splitView;
    // Cleared before any signal goes out, so that a handler calling views() no longer gets the
    // view that is leaving. The deletion comes last, when nothing in the tab points to it.
    splitView = nullptr;
    if (activeView == second) {
        activeView = view;
        emit activeViewChanged(view);
    }
    // The focus proxy may name the view that goes; point it at the one that stays.
    if (!isOrganizing()) {
        setFocusProxy(view);
    }
    delete second;
    view->setFocus();
}

void DocumentTab::trackFocus(DocumentView* v)
{
    connect(v, &DocumentView::focused, this, [this, v] {
        // Focus returning to the view already active, as after a dialog closes, sends no signal.
        if (activeView != v) {
            activeView = v;
            emit activeViewChanged(v);
        }
    });
}

// FindBar: the floating find field with its buttons, options menu and status.

#include "FindBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

// Each edit starts the wait again: keys at 0, 100 and 200 ms lead to one search, at 450 ms.
constexpr int findBarDebounceMs = 250;

// The button has no parent yet; the bar's layout gives it one.
QToolButton* findBarButton(const char* name, const QString& text, const QString& tip)
{
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

bool findBarIsEnter(int key)
{
    // Qt tells the main Return key from the keypad's Enter; both count here.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The field and the label get their parent from the layout below. The timer is in no layout, so it
// is given the bar as parent here.
FindBar::FindBar(QAction* matchCase, QAction* wholeWords, QAction* highlightAll, QWidget* parent)
    : QFrame(parent), m_field(new QLineEdit), m_status(new QLabel), m_debounce(new QTimer(this))
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(QStringLiteral("Find text"));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(240);
    // Lets eventFilter see the field's keys before the field does.
    m_field->installEventFilter(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    m_status->setMinimumWidth(110);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(findBarDebounceMs);

    QToolButton* previousButton = findBarButton("findPrevious", QStringLiteral("\u2039"),
                                                QStringLiteral("Previous match (Shift+Enter, Shift+F3)"));
    QToolButton* nextButton =
        findBarButton("findNext", QStringLiteral("\u203A"), QStringLiteral("Next match (Enter, F3)"));
    QToolButton* optionsButton =
        findBarButton("findOptions", QStringLiteral("Options"), QStringLiteral("Find options"));
    optionsButton->setPopupMode(QToolButton::InstantPopup);
    auto* options = new QMenu(optionsButton);
    options->setObjectName(QStringLiteral("findOptionsMenu"));
    // The menu only shows the caller's actions and doesn't own them, so their checked state is
    // shared with wherever else they appear.
    options->addAction(matchCase);
    options->addAction(wholeWords);
    options->addSeparator();
    options->addAction(highlightAll);
    optionsButton->setMenu(options);
    QToolButton* closeButton = findBarButton("findClose", QStringLiteral("\u2715"), QStringLiteral("Close (Esc)"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 6, 6);
    row->setSpacing(4);
    row->addWidget(m_field, 1);
    row->addWidget(m_status);
    row->addWidget(previousButton);
    row->addWidget(nextButton);
    row->addWidget(optionsButton);
    row->addWidget(closeButton);

    // The text is read when the timer fires, not when it was started, so the search gets the
    // latest typing.
    connect(m_debounce, &QTimer::timeout, this, [this] { emit searchChanged(m_field->text()); });
    // Typing only: text put in by code waits for no timer.
    connect(m_field, &QLineEdit::textEdited, this, [this] { m_debounce->start(); });
    // An emptied field clears the search at once, however it was emptied.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            // Deleting the last character is typing too and starts the timer; stopping it keeps a
            // second, empty search from following this one.
            m_debounce->stop();
            emit searchChanged(QString());
        }
    });
    connect(previousButton, &QToolButton::clicked, this, &FindBar::previous);
    connect(nextButton, &QToolButton::clicked, this, &FindBar::next);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::closed);
    // Highlighting all matches changes no search.
    connect(matchCase, &QAction::toggled, this, &FindBar::searchNow);
    connect(wholeWords, &QAction::toggled, this, &FindBar::searchNow);
}

void FindBar::activate()
{
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the first key typed replaces it.
    m_field->selectAll();
}

void FindBar::searchNow()
{
    m_debounce->stop();
    emit searchChanged(m_field->text());
}

void FindBar::setQuery(const QString& text)
{
    // setText emits textChanged but not textEdited, so only the handler for an emptied field can
    // react. Setting the text already there emits nothing.
    m_field->setText(text);
}

QString FindBar::query() const
{
    return m_field->text();
}

bool FindBar::isSearchPending() const
{
    return m_debounce->isActive();
}

void FindBar::setStatus(int current, int total, bool finished)
{
    // The field is asked first, so a late report for a search since cleared leaves the label
    // blank. A total with current below 1 means that matches exist but none is the current one:
    // (0, 5, true) gives "5 found", (2, 5, true) gives "2 of 5".
    if (m_field->text().isEmpty()) {
        m_status->clear();
    } else if (total != 0 && current >= 1) {
        m_status->setText(QStringLiteral("%1 of %2%3").arg(current).arg(total).arg(finished ? QString() : QStringLiteral("+")));
    } else if (total != 0) {
        m_status->setText(QStringLiteral("%1 found%2").arg(total).arg(finished ? QString() : QStringLiteral("\u2026")));
    } else {
        m_status->setText(finished ? QStringLiteral("No matches") : QStringLiteral("Searching\u2026"));
    }
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only key events of the field matter here; the rest takes the normal way.
    if (watched != m_field || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
        return QFrame::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = findBarIsEnter(key->key());
    if (!enter && key->key() != Qt::Key_Escape) {
        return QFrame::eventFilter(watched, event);
    }
    // Qt sends this event ahead of the key press to ask whether the widget wants the key.
    // Accepting it makes the key arrive as an ordinary KeyPress, which the code below then
    // handles.
    if (event->type() == QEvent::ShortcutOverride) {
        // The field takes these keys itself, before any window shortcut
        // (Escape also leaves read mode) can claim them.
        event->accept();
        return true;
    }
    if (enter) {
        // Otherwise next or previous would step through the matches of the text before the last
        // edit.
        if (m_debounce->isActive()) {
            searchNow();
        }
        if (key->modifiers() & Qt::ShiftModifier) {
            emit previous();
        } else {
            emit next();
        }
    } else {
        emit closed();
    }
    // Enter and Escape end here: the field doesn't see them, so its returnPressed isn't emitted.
    return true;
}

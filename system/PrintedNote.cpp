// PrintedNote: the status-bar note that offers to open printed documents.
#include "PrintedNote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Keeps the printed documents that wait for the user and shows one line of text for them beside
// two buttons. add appends to the list, rebuilds the text from it and shows the widget; the
// buttons lead to open and dismiss, which both empty the list and hide it. It starts hidden
// because nothing waits yet.
PrintedNote::PrintedNote(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
    , m_open(new QPushButton(QStringLiteral("Open"), this))
    , m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this))
{
    setObjectName(QStringLiteral("printedNote"));
    m_open->setObjectName(QStringLiteral("printedNoteOpen"));
    m_dismiss->setObjectName(QStringLiteral("printedNoteDismiss"));
    // The title is the sender's: shown as plain text, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    layout->addWidget(m_open);
    layout->addWidget(m_dismiss);
    connect(m_open, &QPushButton::clicked, this, &PrintedNote::open);
    connect(m_dismiss, &QPushButton::clicked, this, &PrintedNote::dismiss);
    hide();
}

void PrintedNote::add(const Printed& printed)
{
    m_waiting.append(printed);
    m_text->setText(text());
    show();
}

QString PrintedNote::text() const
{
    if (m_waiting.isEmpty()) {
        return {};
    }
    const QString title =
        m_waiting.last().title.isEmpty() ? QStringLiteral("Printed document") : m_waiting.last().title;
    // With three documents waiting, the text names the last one added "and 2 more".
    const qsizetype more = m_waiting.size() - 1;
    return more == 0 ? QStringLiteral("Printed to Quorvale PDF: \u201C%1\u201D").arg(title)
                     : QStringLiteral("Printed to Quorvale PDF: \u201C%1\u201D and %2 more").arg(title).arg(more);
}

void PrintedNote::open()
{
    // The list is emptied and the note hidden before the signal goes out, so a document added by a
    // receiver starts a new list and its note stays visible.
    const QList<Printed> printed = std::exchange(m_waiting, {});
    hide();
    emit openRequested(printed);
}

void PrintedNote::dismiss()
{
    m_waiting.clear();
    hide();
}

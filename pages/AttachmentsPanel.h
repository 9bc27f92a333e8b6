#pragma once

#include "AttachmentInfo.h"

#include <QList>
#include <QWidget>

class QLabel;
class QTreeWidget;

// The "Attachments" side panel: the current document's attached files with
// their sizes, and buttons to open or save the selected one. The panel only
// lists and asks: the window opens (with its checks and question) and saves.
//
// Each row keeps its attachment's index in the list last given (Qt::UserRole).
// A document without attachments shows a sentence saying so in the list's
// place.
//
// GUI thread only.
class AttachmentsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit AttachmentsPanel(QWidget* parent = nullptr);

    // Refills the list; the first attachment becomes current. With a
    // document and nothing to list the hint shows instead of the list.
    void setAttachments(const QList<AttachmentInfo>& list, bool hasDocument);
    // The current row's index into the list last given; -1 without one.
    int currentIndex() const;

    QTreeWidget* list() const { return m_list; }
    QLabel* hint() const { return m_hint; }

signals:
    void openRequested(int index);
    void saveRequested(int index);

private:
    // Emits signal with the current index when there is one.
    void request(void (AttachmentsPanel::*signal)(int));

    QTreeWidget* m_list = nullptr;
    QWidget* m_buttons = nullptr;
    QLabel* m_hint = nullptr;
};

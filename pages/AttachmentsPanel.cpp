/*
 * Shows attachments in a two-column tree and turns activating a row, or the Open and Save buttons,
 * into a signal with an index. setAttachments replaces all rows and stores each attachment's index
 * in its row; currentIndex reads it back and request emits it. An index therefore means something
 * only against the list last given, of which the panel keeps no copy.
 */
#include "AttachmentsPanel.h"

#include "Theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

AttachmentsPanel::AttachmentsPanel(QWidget* parent) : QWidget(parent)
{
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("AttachmentList"));
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    m_list->setRootIsDecorated(false);
    // By default the last column takes the spare width; here the name has to get it, and the size
    // only what its text needs.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { request(&AttachmentsPanel::openRequested); });

    m_buttons = new QWidget;
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(4, 4, 4, 4);
    const auto button = [row](const char* name, const QString& text, const char* icon, const QString& tip) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setIcon(Theme::icon(QLatin1String(icon)));
        b->setToolTip(tip);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->addWidget(b);
        return b;
    };
    connect(button("AttachmentOpen", QStringLiteral("Open"), "openExternal",
                   QStringLiteral("Open the attachment (asks first)")),
            &QToolButton::clicked, this, [this] { request(&AttachmentsPanel::openRequested); });
    connect(button("AttachmentSave", QStringLiteral("Save"), "save", QStringLiteral("Save the attachment as a file")),
            &QToolButton::clicked, this, [this] { request(&AttachmentsPanel::saveRequested); });
    row->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_buttons);
    column->addWidget(m_list, 1);
    // Why the list is empty, in its place: a label wraps at any width where
    // a list row would be cut.
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("AttachmentHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hint->setContentsMargins(6, 4, 6, 4);
    column->addWidget(m_hint, 1);
    // Comes last because it uses the list, the buttons and the hint. It leaves the panel in its
    // state without a document: an empty list with both buttons off.
    setAttachments({}, false);
}

void AttachmentsPanel::setAttachments(const QList<AttachmentInfo>& list, bool hasDocument)
{
    m_list->clear();
    const QIcon icon = Theme::icon(QStringLiteral("attachment"));
    const QLocale locale;
    // Made outside the list and added in one go: the list then takes them in
    // once instead of announcing each attachment.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        const AttachmentInfo& info = list.at(i);
        // An empty name and a negative size get texts of their own; a size of 1536 reads 1.50 KiB,
        // with the locale's decimal sign.
        auto* item = new QTreeWidgetItem(
            {info.name.isEmpty() ? QStringLiteral("(no name)") : info.name,
             info.size < 0 ? QStringLiteral("?")
                           : locale.formattedDataSize(info.size, 2, QLocale::DataSizeIecFormat)});
        item->setIcon(0, icon);
        item->setToolTip(0, info.description.isEmpty() ? info.name : info.description);
        item->setData(0, Qt::UserRole, i);
        rows.append(item);
    }
    m_list->addTopLevelItems(rows);
    if (!list.isEmpty()) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
    }
    // Without a document the list stays in view, empty, and the hint is hidden; the buttons go by
    // the list alone.
    const bool empty = hasDocument && list.isEmpty();
    m_hint->setText(empty ? QStringLiteral("This document has no attachments.") : QString());
    m_hint->setVisible(empty);
    m_list->setVisible(!empty);
    m_buttons->setEnabled(!list.isEmpty());
}

int AttachmentsPanel::currentIndex() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// The signal comes as a member pointer, so that opening and saving share one check. Without a
// current row nothing is emitted.
void AttachmentsPanel::request(void (AttachmentsPanel::*signal)(int))
{
    const int index = currentIndex();
    if (index >= 0) {
        emit(this->*signal)(index);
    }
}

// BatesFilesDialog: the files and the suffix of a Bates numbering run over several files.
#include "BatesFilesDialog.h"

#include "BatesFiles.h"
#include "FileListRows.h"
#include "save/SafeWrite.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Widgets are created without a parent and come to belong to the dialog once their layout is part
// of its top-level layout, so one left out of the layouts would be neither shown nor deleted with
// it.
BatesFilesDialog::BatesFilesDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Bates Numbering: several files"));
    resize(620, 380);
    auto* layout = new QVBoxLayout(this);

    auto* listRow = new QHBoxLayout;
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("BatesFiles"));
    // Rows can be dragged within the list only, and a drop moves the row instead of copying it.
    // Row order is numbering order, so dragging a row changes which numbers its file gets.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    listRow->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add files…"));
    add->setObjectName(QStringLiteral("BatesAddFiles"));
    auto* remove = new QPushButton(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("BatesRemove"));
    auto* up = new QPushButton(QStringLiteral("Move up"));
    up->setObjectName(QStringLiteral("BatesMoveUp"));
    auto* down = new QPushButton(QStringLiteral("Move down"));
    down->setObjectName(QStringLiteral("BatesMoveDown"));
    for (QPushButton* button : {add, remove, up, down}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    listRow->addLayout(buttons);
    layout->addLayout(listRow, 1);

    auto* form = new QFormLayout;
    // With the default suffix, "report.pdf" is saved as "report_Bates.pdf".
    m_suffix = new QLineEdit(QStringLiteral("_Bates"));
    m_suffix->setObjectName(QStringLiteral("BatesFileSuffix"));
    form->addRow(QStringLiteral("Save each as its name plus:"), m_suffix);
    layout->addLayout(form);

    auto* note = new QLabel(QStringLiteral("Numbers continue from one file to the next, in this order. Each "
                                           "numbered file is saved next to its original, which is left as it "
                                           "is. Next you choose the number's look and start."));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Next…"));
    layout->addWidget(box);

    connect(add, &QPushButton::clicked, this, [this] {
        // A cancelled file dialog returns an empty list, and addFiles then adds no row.
        addFiles(QFileDialog::getOpenFileNames(this, windowTitle(), QString(), QStringLiteral("PDF files (*.pdf)")));
    });
    // Deleting the item also takes its row out of the list. Without a current row the pointer is
    // null and the delete does nothing.
    connect(remove, &QPushButton::clicked, this, [this] { delete m_list->currentItem(); });
    connect(up, &QPushButton::clicked, this, [this] { FileListRows::moveCurrent(m_list, -1); });
    connect(down, &QPushButton::clicked, this, [this] { FileListRows::moveCurrent(m_list, 1); });
    // The renamed Ok button still emits accepted, so "Next…" goes through the checks in accept().
    connect(box, &QDialogButtonBox::accepted, this, &BatesFilesDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &BatesFilesDialog::reject);
}

void BatesFilesDialog::addFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(SafeWrite::shownName(path), m_list);
        // The row's text is only a display name, so the full path travels with the item as its
        // data and moves with it when rows are reordered.
        item->setData(Qt::UserRole, path);
        item->setToolTip(QDir::toNativeSeparators(path));
    }
}

QStringList BatesFilesDialog::files() const
{
    return FileListRows::paths(m_list);
}

// Both accept() and the caller get the trimmed text: " _A " counts as "_A", and a field of spaces
// becomes empty, which isUsableSuffix refuses as blank.
QString BatesFilesDialog::suffix() const
{
    return m_suffix->text().trimmed();
}

// Returning without the base call is what keeps the dialog open. Cancel goes to reject() and is
// not checked.
void BatesFilesDialog::accept()
{
    if (m_list->count() > 0 && BatesFiles::isUsableSuffix(suffix())) {
        QDialog::accept();
    }
}

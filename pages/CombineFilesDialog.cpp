/*
 * Builds a dialog around a reorderable list whose rows pair a shown text with a file path. Paths
 * enter through addFile, either directly or from addChosenFiles, which asks the callback given at
 * construction, so the dialog needs no file picker of its own. Nothing is joined here: the result
 * is what paths() gives, read from the rows in their order at the time of the call.
 */
#include "CombineFilesDialog.h"

#include "FileListRows.h"
#include "Theme.h"
#include "save/SafeWrite.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CombineFilesDialog::CombineFilesDialog(std::function<QStringList()> chooseFiles, QWidget* parent)
    : QDialog(parent), m_chooseFiles(std::move(chooseFiles))
{
    setObjectName(QStringLiteral("CombineFilesDialog"));
    setWindowTitle(QStringLiteral("Combine files"));
    resize(560, 420);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Files are combined in this order (drag to change it):")));

    auto* row = new QHBoxLayout;
    list = new QListWidget;
    list->setObjectName(QStringLiteral("combineList"));
    // InternalMove accepts drags from this list alone, and the move action makes a drop shift the
    // row instead of copying it.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    row->addWidget(list, 1);

    auto* buttons = new QVBoxLayout;
    const auto addButton = [buttons](const char* name, const QString& text) {
        auto* button = new QPushButton(text);
        button->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default, so Enter could press one of these; switching
        // that off leaves Enter to the button box.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    QPushButton* add = addButton("addFiles", QStringLiteral("Add files…"));
    add->setIcon(Theme::icon(QStringLiteral("open")));
    connect(add, &QPushButton::clicked, this, &CombineFilesDialog::addChosenFiles);
    connect(addButton("removeFile", QStringLiteral("Remove")), &QPushButton::clicked, this,
            &CombineFilesDialog::removeCurrent);
    connect(addButton("moveUp", QStringLiteral("Move up")), &QPushButton::clicked, this,
            [this] { moveCurrent(-1); });
    connect(addButton("moveDown", QStringLiteral("Move down")), &QPushButton::clicked, this,
            [this] { moveCurrent(1); });
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row, 1);

    auto* box = new QDialogButtonBox;
    QPushButton* combine = box->addButton(QStringLiteral("Combine"), QDialogButtonBox::AcceptRole);
    combine->setObjectName(QStringLiteral("Primary"));
    box->addButton(QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

void CombineFilesDialog::addFile(const QString& text, const QString& path)
{
    auto* item = new QListWidgetItem(text);
    // The path is kept apart from the text, so two files with the same shown name remain distinct
    // rows.
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
    list->addItem(item);
}

QStringList CombineFilesDialog::paths() const
{
    return FileListRows::paths(list);
}

void CombineFilesDialog::addChosenFiles()
{
    // Calling an empty std::function throws, so a missing callback counts as a cancelled choice
    // and adds nothing.
    const QStringList files = m_chooseFiles ? m_chooseFiles() : QStringList();
    for (const QString& file : files) {
        addFile(SafeWrite::shownName(file), file);
    }
}

void CombineFilesDialog::removeCurrent()
{
    // takeItem hands the row over to the caller, who must delete it; with no current row it
    // returns null, and deleting null does nothing.
    delete list->takeItem(list->currentRow());
}

void CombineFilesDialog::moveCurrent(int step)
{
    FileListRows::moveCurrent(list, step);
}

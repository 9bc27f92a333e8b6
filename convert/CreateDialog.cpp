// CreateDialog: the list of sources of a new PDF and its options.
#include "CreateDialog.h"

#include "OfficeToPdf.h"
#include "Prefs.h"
#include "Theme.h"
#include "content/FontLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Builds the dialog that gathers files and web addresses into an ordered list and lets the user
// choose how they become one PDF. The tree's top-level rows hold the sources themselves, and the
// option boxes keep each choice as item data, so items() and options() read the result straight
// from the widgets. The constructor makes the widgets, sets the choices and only then adds rows,
// since the later steps use what the earlier ones made. Rows come in through addItems, and
// updateNotes then asks Convert which program would handle each one, fills in the third column and
// decides whether Create is enabled.
const QString createDialogLastDir = QStringLiteral("lastDir");
// Serves both as the text the address prompt starts with and as the prefix put before an address
// typed without one.
const QString createDialogWebPreset = QStringLiteral("https://");

// Adds (text, data) pairs to a box.
void createDialogFill(QComboBox* box, const QList<std::pair<QString, QVariant>>& items)
{
    for (const auto& [text, data] : items) {
        // The data lands in Qt::UserRole, the role createDialogSelect searches and currentData()
        // reads back.
        box->addItem(text, data);
    }
}

// The text of a font choice: the face that draws the family, naming the
// family it stands in for when that is not installed, then the note.
QString createFontText(const QString& family, const QString& note)
{
    // "DejaVu Sans Mono, fixed width, in place of Consolas": the face that
    // draws the text first, then what it is and what it stands in for.
    const QString face = familyInUse(family);
    QStringList parts{face};
    if (!note.isEmpty()) {
        parts.append(note);
    }
    // Were familyInUse to give Carlito for Calibri, the text would be "Carlito, in place of
    // Calibri"; when the face is the family itself, the name stands alone.
    if (face != family) {
        parts.append(QStringLiteral("in place of %1").arg(family));
    }
    return parts.join(QStringLiteral(", "));
}

// The item whose data equals data exactly; the first when none does.
void createDialogSelect(QComboBox* box, const QVariant& data)
{
    // findData gives -1 when nothing matches, and max turns that into 0. A stored office choice of
    // 1 thus falls back to Automatic when Microsoft Office isn't in the box.
    box->setCurrentIndex(std::max(0, box->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

// The Office box's items: automatic, then each converter found, Microsoft
// Office only where it can run.
QList<std::pair<QString, QVariant>> createDialogOfficeChoices()
{
    // The numbers are the values of Options::office, where checkConverter reads 2 as LibreOffice.
    // They are not the Office kinds 0 to 2 that isInstalled takes below.
    QList<std::pair<QString, QVariant>> choices = {
        {QStringLiteral("Automatic (Microsoft Office for its files, LibreOffice for OpenDocument)"), 0}};
    if (OfficeToPdf::isInstalled(0) || OfficeToPdf::isInstalled(1) || OfficeToPdf::isInstalled(2)) {
        choices.append({QStringLiteral("Microsoft Office"), 1});
    }
    if (!Convert::findLibreOffice().isEmpty()) {
        choices.append({QStringLiteral("LibreOffice"), 2});
    }
    return choices;
}

} // namespace

// Tells the paper by its height in points alone, give or take less than one point: 842 is within
// 0.11 of 841.89 and gives "a4". Any other height, such as 792 or that of a sheet on its side,
// ends as "letter". The names must match the data of the paper box, or createDialogSelect won't
// find them.
QString createPaperName(const QSizeF& paper)
{
    if (std::abs(paper.height() - 841.89) < 1) {
        return QStringLiteral("a4");
    }
    if (std::abs(paper.height() - 1008) < 1) {
        return QStringLiteral("legal");
    }
    return QStringLiteral("letter");
}

CreateDialog::CreateDialog(const QStringList& items, const Convert::Options& options, QWidget* parent)
    : QDialog(parent)
{
    buildLayout();
    setChoices(options);
    // Connected after setChoices, so that setting the stored choice doesn't run updateNotes early;
    // addItems runs it once at the end, even for an empty list. Of the option boxes only this one
    // is watched, because checkConverter looks at no other option.
    connect(office, &QComboBox::currentIndexChanged, this, [this] { updateNotes(); });
    addItems(items);
}

void CreateDialog::buildLayout()
{
    setWindowTitle(QStringLiteral("Create a PDF"));
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Everything in the list becomes one PDF, in this order (drag to change "
                                            "it). Office files are opened read-only with their macros turned off."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* middle = new QHBoxLayout;
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("createSources"));
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("File or web page"), QStringLiteral("Kind"), QStringLiteral("Made with")});
    list->setRootIsDecorated(false);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    middle->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    auto* addFilesButton = new QPushButton(Theme::icon(QStringLiteral("open")), QStringLiteral("Add files…"), this);
    auto* addWebButton = new QPushButton(QStringLiteral("Add web page…"), this);
    auto* removeButton = new QPushButton(QStringLiteral("Remove"), this);
    auto* upButton = new QPushButton(QStringLiteral("Move up"), this);
    auto* downButton = new QPushButton(QStringLiteral("Move down"), this);
    for (QPushButton* button : {addFilesButton, addWebButton, removeButton, upButton, downButton}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);

    auto* group = new QGroupBox(QStringLiteral("Options"), this);
    auto* form = new QFormLayout(group);
    pictures = new QComboBox(group);
    createDialogFill(pictures, {{QStringLiteral("Fitted on the paper"), true},
                                {QStringLiteral("The picture's own size"), false}});
    paper = new QComboBox(group);
    createDialogFill(paper, {{QStringLiteral("Letter (8.5 x 11 in)"), QStringLiteral("letter")},
                             {QStringLiteral("A4 (210 x 297 mm)"), QStringLiteral("a4")},
                             {QStringLiteral("Legal (8.5 x 14 in)"), QStringLiteral("legal")}});
    font = new QComboBox(group);
    for (const auto& [family, note] : {std::pair(QStringLiteral("Consolas"), QStringLiteral("fixed width")),
                                       std::pair(QStringLiteral("Segoe UI"), QString()),
                                       std::pair(QStringLiteral("Calibri"), QString()),
                                       std::pair(QStringLiteral("Times New Roman"), QString())}) {
        // The data is the family asked for, not the face that stands in for it, so options()
        // returns "Consolas" whatever font draws it here.
        font->addItem(createFontText(family, note), family);
        font->setItemData(font->count() - 1, QFont(familyInUse(family)), Qt::FontRole);
    }
    size = new QDoubleSpinBox(group);
    size->setRange(6, 24);
    size->setSingleStep(0.5);
    size->setSuffix(QStringLiteral(" pt"));
    scripts = new QCheckBox(QStringLiteral("Run the scripts in HTML files (off: a saved page can't run anything; web "
                                           "addresses always run theirs, as in a browser)"),
                            group);
    office = new QComboBox(group);
    office->setObjectName(QStringLiteral("createOffice"));
    createDialogFill(office, createDialogOfficeChoices());
    form->addRow(QStringLiteral("Pictures:"), pictures);
    form->addRow(QStringLiteral("Paper (pictures and text):"), paper);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(font, 1);
    textRow->addWidget(size);
    form->addRow(QStringLiteral("Text files:"), textRow);
    form->addRow(QStringLiteral("Web pages:"), scripts);
    // A choice is offered only between converters that are there.
    if (office->count() > 2) {
        form->addRow(QStringLiteral("Office files with:"), office);
    } else {
        office->hide();
    }
    layout->addWidget(group);

    notes = new QLabel(this);
    notes->setWordWrap(true);
    // File names are shown as they are, never read as markup.
    notes->setTextFormat(Qt::PlainText);
    layout->addWidget(notes);

    auto* box = new QDialogButtonBox(this);
    createButton = box->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    createButton->setObjectName(QStringLiteral("Primary"));
    box->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(addFilesButton, &QPushButton::clicked, this, [this] { addFiles(); });
    connect(addWebButton, &QPushButton::clicked, this, [this] { addWebPage(); });
    connect(removeButton, &QPushButton::clicked, this, [this] {
        // Deleting an item also takes it out of the tree, and with no current row this deletes
        // null, which does nothing.
        delete list->currentItem();
        updateNotes();
    });
    connect(upButton, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(downButton, &QPushButton::clicked, this, [this] { moveCurrent(+1); });
}

void CreateDialog::setChoices(const Convert::Options& options)
{
    // The indexes follow the order in which buildLayout fills the box: fitted first, own size
    // second.
    pictures->setCurrentIndex(options.fitPaper ? 0 : 1);
    // An empty size is replaced before it is named; createPaperName would otherwise call it
    // "letter" whatever the default paper is.
    createDialogSelect(paper,
                       createPaperName(options.paper.isEmpty() ? Convert::defaultPaper() : options.paper));
    createDialogSelect(font, options.textFont);
    // The spin box holds values to its range, so a stored size of 30 becomes 24.
    size->setValue(options.textSize);
    scripts->setChecked(options.fileScripts);
    createDialogSelect(office, options.office);
}

// Gives the full sources in the order shown, taken from the row data because the visible text is
// only a name. Rows that can't be converted are included too.
QStringList CreateDialog::items() const
{
    QStringList sources;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        sources.append(list->topLevelItem(i)->data(0, Qt::UserRole).toString());
    }
    return sources;
}

// Starts from a fresh Options, so fields without a control here, such as timeout and webScripts,
// have that type's defaults and not the values given to the constructor. The paper comes back as
// one of the three named sizes.
Convert::Options CreateDialog::options() const
{
    Convert::Options options;
    options.fitPaper = pictures->currentData().toBool();
    options.paper = Convert::paperFromName(paper->currentData().toString());
    options.textFont = font->currentData().toString();
    options.textSize = size->value();
    options.fileScripts = scripts->isChecked();
    options.office = office->currentData().toInt();
    return options;
}

// The list owns the new row, which goes to its end. The third column stays blank until updateNotes
// runs, so callers must run it afterwards.
void CreateDialog::appendRow(const QString& source)
{
    auto* row = new QTreeWidgetItem(list);
    // A row that took drops could get another row as its child, and items() and updateNotes, which
    // walk only the top level, would miss that one.
    row->setFlags(row->flags() & ~Qt::ItemIsDropEnabled);
    row->setText(0, Convert::sourceName(source));
    row->setToolTip(0, source);
    row->setData(0, Qt::UserRole, source);
    row->setText(1, Convert::kindName(Convert::kindOf(source)));
}

void CreateDialog::addItems(const QStringList& sources)
{
    // The folder of the last file added is remembered, with one write.
    QString folder;
    for (const QString& source : sources) {
        if (source.isEmpty()) {
            continue;
        }
        appendRow(source);
        if (!Convert::isWebAddress(source)) {
            // Each file overwrites the folder of the one before: /a/x.txt, a web address and
            // /b/y.txt leave /b.
            folder = QFileInfo(source).absolutePath();
        }
    }
    if (!folder.isEmpty()) {
        Prefs::setValue(createDialogLastDir, folder);
    }
    updateNotes();
}

void CreateDialog::addFiles()
{
    const QString start = QSettings().value(createDialogLastDir).toString();
    // A cancelled file dialog gives an empty list, for which addItems adds no row and leaves the
    // remembered folder alone.
    addItems(QFileDialog::getOpenFileNames(this, QStringLiteral("Add files"), start, Convert::openFilter()));
}

void CreateDialog::addWebPage()
{
    bool ok = false;
    QString address = QInputDialog::getText(this, QStringLiteral("Add web page"), QStringLiteral("Web address:"),
                                            QLineEdit::Normal, createDialogWebPreset, &ok)
                          .trimmed();
    // The untouched preset counts as no address, just like an empty entry or Cancel.
    if (!ok || address.isEmpty() || address == createDialogWebPreset) {
        return;
    }
    if (!Convert::isWebAddress(address)) {
        // Without the prefix addItems would take the entry for a file and remember a folder for
        // it.
        address.prepend(createDialogWebPreset);
    }
    addItems({address});
}

// Moves the current row by delta places and does nothing when there is no such row or the target
// lies outside the list.
void CreateDialog::moveCurrent(int delta)
{
    QTreeWidgetItem* row = list->currentItem();
    if (!row) {
        return;
    }
    const int index = list->indexOfTopLevelItem(row);
    const int target = index + delta;
    if (index < 0 || target < 0 || target >= list->topLevelItemCount()) {
        return;
    }
    list->takeTopLevelItem(index);
    // The target needs no correction for the row just taken out: moving B down in A, B, C takes it
    // from 1, leaving A, C, and inserting at 2 gives A, C, B.
    list->insertTopLevelItem(target, row);
    // Taking the row out made another one current; setting it again lets repeated clicks move the
    // same row.
    list->setCurrentItem(row);
}

// Works everything out anew from the rows and the chosen options, so it must run after rows are
// added or removed or the Office choice changes. One convertible row is enough to enable Create;
// the others are named in the notes with their reasons. An empty list disables it.
void CreateDialog::updateNotes()
{
    const Convert::Options chosen = options();
    QStringList leftOut;
    bool convertible = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        const QString source = row->data(0, Qt::UserRole).toString();
        QString reason;
        const QString program = Convert::checkConverter(Convert::kindOf(source), source, chosen, &reason);
        if (!program.isEmpty()) {
            row->setText(2, program);
            // Clears the reason left from an earlier pass, for instance when a change of the
            // Office choice makes the row convertible.
            row->setToolTip(2, QString());
            convertible = true;
        } else {
            row->setText(2, QStringLiteral("Can't be converted"));
            row->setToolTip(2, reason);
            leftOut.append(QStringLiteral("%1: %2").arg(Convert::sourceName(source), reason));
        }
    }
    notes->setText(Convert::leftOutText(leftOut));
    createButton->setEnabled(convertible);
}

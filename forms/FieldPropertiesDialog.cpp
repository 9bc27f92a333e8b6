// The field properties dialog: its pages, colour buttons and the read-back of the edited field.
#include "FieldPropertiesDialog.h"

#include "FieldChoices.h"
#include "forms/Barcode.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds a tabbed dialog from a private copy of one field definition and turns its controls back
// into a definition on request. The field's kind and special decide which pages exist, and the
// builders fill their controls from m_field. A control pointer that stays null means its page was
// not built, and fieldDef relies on that to leave the matching members alone. Colours work
// differently: they are kept in m_colours, indexed by this enum together with m_colourButtons, and
// the buttons merely display them. The format, range and calculation readers run last, on the same
// result.
enum ColourIndex { borderColour, fillColour, textColour };

// An invalid colour stands for no colour here: it gives an empty grey box with a red stroke across
// it, while a valid one fills the box. The box is inset by one pixel, from 1 to 17 of the 18, so
// that its smoothed outline is not cut off at the edge.
QPixmap fieldPropsSwatch(const QColor& colour)
{
    QPixmap pixmap(18, 18);
    // A new pixmap starts with undefined content, so the area outside the rounded corners has to
    // be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, 16, 16);
    if (colour.isValid()) {
        p.setPen(QColor(0, 0, 0, 90));
        p.setBrush(colour);
        p.drawRoundedRect(box, 3, 3);
    } else {
        p.setPen(QPen(QColor(150, 150, 150), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QPen(QColor(217, 48, 37), 1.5));
        p.drawLine(QPointF(15, 3), QPointF(3, 15));
    }
    return pixmap;
}

// Selects the first item whose data equals value, else the first item.
void fieldPropsSelect(QComboBox* box, const QVariant& value)
{
    // findData gives -1 for a value that no item holds. The first item is then selected, and since
    // fieldDef reads the data of the selected item, that item's value is what comes back.
    const int index = box->findData(value);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// The text is for display; the value travels as item data, which fieldDef reads through
// currentData. Wording can therefore change without altering stored values. Order does matter,
// because fieldPropsSelect falls back to the first item and buildAppearance picks the thickness by
// position.
QComboBox* fieldPropsCombo(const QList<FieldChoices::Choice>& choices)
{
    // Made without a parent; the form row it is added to later hands it to the page, which then
    // owns it.
    auto* box = new QComboBox;
    for (const FieldChoices::Choice& choice : choices) {
        box->addItem(QString::fromUtf8(choice.text), choice.value);
    }
    return box;
}

QCheckBox* fieldPropsCheck(const char* text, bool on)
{
    auto* box = new QCheckBox(QString::fromUtf8(text));
    box->setChecked(on);
    return box;
}

QListWidgetItem* fieldPropsTickable(const QString& text, bool ticked)
{
    auto* item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A list item shows a check box once it has a check state, so the unticked state has to be set
    // explicitly too.
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

// General, Appearance and Options are built for every field. A plain button (kind 1) adds Actions,
// a date field adds Format, and an ordinary text field (kind 6 with neither special) adds Format,
// Validate and Calculate. An image button or a barcode stops at the first three.
FieldPropertiesDialog::FieldPropertiesDialog(const FieldDef& field, const QStringList& fieldNames,
                                             QWidget* parent)
    : QDialog(parent), m_field(field), m_names(fieldNames)
{
    setWindowTitle(QStringLiteral("%1 Properties").arg(kindName(field)));
    // The colours must be in place before buildAppearance runs, because colourRow paints each
    // button from m_colours straight away.
    m_colours[borderColour] = field.borderColor;
    m_colours[fillColour] = field.fillColor;
    m_colours[textColour] = field.textColor;
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("pages"));
    m_tabs->addTab(buildGeneral(), QStringLiteral("General"));
    m_tabs->addTab(buildAppearance(), QStringLiteral("Appearance"));
    m_tabs->addTab(buildOptions(), QStringLiteral("Options"));
    const bool barcode = field.special == QLatin1String("barcode");
    const bool date = field.special == QLatin1String("date");
    if (field.kind == 1 && field.special != QLatin1String("image") && !barcode) {
        m_tabs->addTab(buildActions(), QStringLiteral("Actions"));
    }
    // A date field gets Format but neither Validate nor Calculate, so its range and calculation
    // scripts go through fieldDef as they were.
    if (date || (field.kind == 6 && !barcode)) {
        m_tabs->addTab(buildFormat(), QStringLiteral("Format"));
    }
    if (field.kind == 6 && !barcode && !date) {
        m_tabs->addTab(buildValidate(), QStringLiteral("Validate"));
        m_tabs->addTab(buildCalculate(), QStringLiteral("Calculate"));
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK does no more than close the dialog with an accepted result; the caller collects the edits
    // through fieldDef.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(box);
    resize(520, 460);
}

FieldPropertiesDialog::~FieldPropertiesDialog() = default;

// The special marker is tested first because it gives a more exact title than the kind. Kinds
// count from 1, so 6 reads names[5], "Text Field". Clamping keeps the index inside the table: 0
// gives "Button" and 9 gives "Signature".
QString FieldPropertiesDialog::kindName(const FieldDef& field)
{
    if (field.special == QLatin1String("date")) {
        return QStringLiteral("Date Field");
    }
    if (field.special == QLatin1String("image")) {
        return QStringLiteral("Image Field");
    }
    if (field.special == QLatin1String("barcode")) {
        return QStringLiteral("Barcode Field");
    }
    static const char* const names[] = {"Button",   "Check Box",  "Radio Button", "Dropdown",
                                        "List Box", "Text Field", "Signature"};
    return QLatin1String(names[std::clamp(field.kind, 1, 7) - 1]);
}

void FieldPropertiesDialog::selectTab(const QString& title)
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabText(i) == title) {
            m_tabs->setCurrentIndex(i);
        }
    }
}

QWidget* FieldPropertiesDialog::buildGeneral()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_name = new QLineEdit(m_field.name);
    m_tooltip = new QLineEdit(m_field.tooltip);
    m_visibility = new QComboBox;
    m_visibility->addItems(
        {QStringLiteral("Visible"), QStringLiteral("Hidden"), QStringLiteral("Visible but doesn't print")});
    // One box stands for two flags, and hidden wins when both are set: such a field shows row 1
    // and reads back as hidden with noPrint off. fieldDef tests these same row numbers, so the
    // three texts must keep their order.
    m_visibility->setCurrentIndex(m_field.hidden ? 1 : m_field.noPrint ? 2 : 0);
    m_readOnly = fieldPropsCheck("Read only", m_field.readOnly);
    m_required = fieldPropsCheck("Required", m_field.required);
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Tooltip:"), m_tooltip);
    form->addRow(QStringLiteral("Form field:"), m_visibility);
    form->addRow(m_readOnly);
    form->addRow(m_required);
    return page;
}

QWidget* FieldPropertiesDialog::buildAppearance()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Border color:"), colourRow(borderColour, true));
    form->addRow(QStringLiteral("Fill color:"), colourRow(fillColour, true));
    m_thickness = fieldPropsCombo(FieldChoices::lineThicknesses());
    // Widths are sorted into three steps instead of being matched exactly: 1.0 selects row 0, 2.0
    // row 1 and 3.0 row 2. The list needs at least three entries, thinnest first. What reads back
    // is the value of the chosen row, not the original width.
    m_thickness->setCurrentIndex(m_field.borderWidth >= 2.5 ? 2 : m_field.borderWidth >= 1.5 ? 1 : 0);
    form->addRow(QStringLiteral("Line thickness:"), m_thickness);
    m_lineStyle = fieldPropsCombo(FieldChoices::lineStyles());
    fieldPropsSelect(m_lineStyle, m_field.borderStyle);
    form->addRow(QStringLiteral("Line style:"), m_lineStyle);
    m_fontSize = fieldPropsCombo(FieldChoices::fontSizes());
    fieldPropsSelect(m_fontSize, m_field.fontSize);
    form->addRow(QStringLiteral("Font size:"), m_fontSize);
    // Text gets no "No color" button, unlike border and fill.
    form->addRow(QStringLiteral("Text color:"), colourRow(textColour, false));
    form->addRow(new QLabel(QStringLiteral("Text uses Helvetica, a font every PDF app has.")));
    return page;
}

// Returns the bare colour button, or a row that pairs it with a "No color" button when allowNone
// is set. The index is captured by value in both handlers, since they run long after this call has
// returned.
QWidget* FieldPropertiesDialog::colourRow(int which, bool allowNone)
{
    auto* button = new QPushButton;
    // The button has to be stored before refreshColour, which reaches it through m_colourButtons.
    m_colourButtons[which] = button;
    refreshColour(which);
    connect(button, &QPushButton::clicked, this, [this, which] { pickColour(which); });
    if (!allowNone) {
        return button;
    }
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    auto* none = new QPushButton(QStringLiteral("No color"));
    connect(none, &QPushButton::clicked, this, [this, which] {
        // A default QColor is invalid, which is how "none" is stored, drawn and handed back by
        // fieldDef.
        m_colours[which] = QColor();
        refreshColour(which);
    });
    layout->addWidget(none);
    layout->addStretch();
    return row;
}

// Brings the button's icon and text in line with m_colours[which]. Nothing does this
// automatically, so code that changes a colour has to call it afterwards.
void FieldPropertiesDialog::refreshColour(int which)
{
    const QColor& colour = m_colours[which];
    m_colourButtons[which]->setIcon(fieldPropsSwatch(colour));
    m_colourButtons[which]->setText(colour.isValid() ? colour.name(QColor::HexRgb) : QStringLiteral("None"));
}

// Without a colour the picker opens on black, but that is just a starting point: cancelling leaves
// the stored colour invalid, so the button still says None.
void FieldPropertiesDialog::pickColour(int which)
{
    QColorDialog dialog(m_colours[which].isValid() ? m_colours[which] : QColor(Qt::black), this);
    if (dialog.exec() == QDialog::Accepted) {
        m_colours[which] = dialog.selectedColor();
    }
    refreshColour(which);
}

// Makes a page with text and no controls. No member pointer is set, so fieldDef has nothing to
// read from it.
QWidget* FieldPropertiesDialog::noteRow(const QString& text)
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    form->addRow(label);
    return page;
}

// Exactly one options page is built, and the pointers it sets tell fieldDef which kind of page it
// was. The barcode test comes before the kind tests, so a kind 6 field marked as a barcode gets
// the barcode page instead of the text page. Kinds outside 1 to 6 end at the signature note.
QWidget* FieldPropertiesDialog::buildOptions()
{
    const int kind = m_field.kind;
    if (m_field.special == QLatin1String("barcode")) {
        return buildBarcodeOptions();
    }
    if (kind == 6) {
        return buildTextOptions();
    }
    if (kind == 1 && m_field.special == QLatin1String("image")) {
        return noteRow(
            QStringLiteral("An image field: whoever fills in the form clicks it to choose a picture."));
    }
    if (kind == 1) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        m_caption = new QLineEdit(m_field.caption);
        form->addRow(QStringLiteral("Label:"), m_caption);
        return page;
    }
    if (kind == 2 || kind == 3) {
        return buildCheckOptions();
    }
    if (kind == 4 || kind == 5) {
        return buildChoiceOptions();
    }
    return noteRow(
        QStringLiteral("A signature field: click it (outside Prepare a form) to sign it with a digital ID."));
}

QWidget* FieldPropertiesDialog::buildBarcodeOptions()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_symbology = new QComboBox;
    // The list shows the display name but stores the plain kind string, which is what barcodeType
    // holds.
    for (const QString& kind :
         {QStringLiteral("QRCode"), QStringLiteral("PDF417"), QStringLiteral("DataMatrix")}) {
        m_symbology->addItem(Barcode::displayName(kind), kind);
    }
    fieldPropsSelect(m_symbology, m_field.barcodeType);
    form->addRow(QStringLiteral("Symbology:"), m_symbology);
    m_encode = new QListWidget;
    m_encode->setMinimumHeight(140);
    for (const QString& name : m_names) {
        // The barcode's own name is left out, so it cannot be chosen as part of its own content.
        if (name != m_field.name) {
            m_encode->addItem(
                fieldPropsTickable(name, m_field.barcodeFields.contains(name, Qt::CaseSensitive)));
        }
    }
    form->addRow(QStringLiteral("Encode these fields\n(none ticked = all):"), m_encode);
    // The items carry the actual separator characters as data, while the words are just labels.
    m_separator = fieldPropsCombo(
        {{"Tab", QStringLiteral("\t")}, {"Comma", QStringLiteral(",")}, {"New line", QStringLiteral("\n")}});
    fieldPropsSelect(m_separator, m_field.barcodeSeparator);
    form->addRow(QStringLiteral("Between values:"), m_separator);
    form->addRow(
        new QLabel(QStringLiteral("The barcode is drawn again whenever one of these fields changes.")));
    return page;
}

QWidget* FieldPropertiesDialog::buildTextOptions()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_alignment = new QComboBox;
    m_alignment->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    // Alignment doubles as the row number, so a value outside 0 to 2 is pulled to the nearest end:
    // 7 shows as Right.
    m_alignment->setCurrentIndex(std::clamp(m_field.alignment, 0, 2));
    form->addRow(QStringLiteral("Alignment:"), m_alignment);
    m_default = new QLineEdit(m_field.defaultValue);
    form->addRow(QStringLiteral("Default value:"), m_default);
    m_multiline = fieldPropsCheck("Multi-line", m_field.multiline);
    // The definition stores the negative, doNotScroll, while the box asks the positive question.
    // The value is flipped here and flipped back in fieldDef; the spelling box works the same way.
    m_scroll = fieldPropsCheck("Scroll long text", !m_field.doNotScroll);
    m_password = fieldPropsCheck("Password (shows dots)", m_field.password);
    m_spelling = fieldPropsCheck("Check spelling", !m_field.doNotSpellCheck);
    for (QCheckBox* box : {m_multiline, m_scroll, m_password, m_spelling}) {
        form->addRow(box);
    }
    auto* limitRow = new QWidget;
    auto* limit = new QHBoxLayout(limitRow);
    limit->setContentsMargins(0, 0, 0, 0);
    m_limit = fieldPropsCheck("Limit of", m_field.maxLen > 0);
    m_maxLen = new QSpinBox;
    // The range has to come before the value, because a spin box starts with a maximum of 99 and
    // would cut a limit of 250 down to that.
    m_maxLen->setRange(1, 10000);
    // With no limit the box offers 10 as a starting number. It has no effect until "Limit of" is
    // ticked, as fieldDef otherwise returns 0.
    m_maxLen->setValue(m_field.maxLen < 1 ? 10 : m_field.maxLen);
    limit->addWidget(m_limit);
    limit->addWidget(m_maxLen);
    limit->addWidget(new QLabel(QStringLiteral("characters")));
    limit->addStretch();
    form->addRow(limitRow);
    m_comb = fieldPropsCheck("Comb of characters (one per box; uses the limit)", m_field.comb);
    form->addRow(m_comb);
    return page;
}

// Serves check boxes and radio buttons alike; the kind changes the labels and adds the note about
// groups, while the controls and their read-back are the same.
QWidget* FieldPropertiesDialog::buildCheckOptions()
{
    const bool radio = m_field.kind == 3;
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_checkStyle = fieldPropsCombo(FieldChoices::checkStyles());
    fieldPropsSelect(m_checkStyle, m_field.checkStyle);
    form->addRow(radio ? QStringLiteral("Button style:") : QStringLiteral("Check box style:"), m_checkStyle);
    m_onState = new QLineEdit(m_field.onState);
    m_onState->setObjectName(QStringLiteral("onState"));
    form->addRow(radio ? QStringLiteral("Radio button choice:") : QStringLiteral("Export value:"), m_onState);
    m_defaultChecked = fieldPropsCheck("Checked by default", m_field.checkedByDefault);
    form->addRow(m_defaultChecked);
    if (radio) {
        form->addRow(new QLabel(QStringLiteral(
            "Radio buttons with the same name are one group: choosing one clears the others.")));
    }
    return page;
}

// The two text boxes at the top are for entry only. The list is the working copy of the options:
// the buttons change it directly, and fieldDef rebuilds options and exportValues from its rows.
QWidget* FieldPropertiesDialog::buildChoiceOptions()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_item = new QLineEdit;
    m_itemExport = new QLineEdit;
    m_itemExport->setPlaceholderText(QStringLiteral("(same as the item)"));
    form->addRow(QStringLiteral("Item:"), m_item);
    form->addRow(QStringLiteral("Export value:"), m_itemExport);
    m_items = new QListWidget;
    m_items->setMinimumHeight(110);
    for (int i = 0; i < m_field.options.size(); ++i) {
        const QString& option = m_field.options[i];
        // The export list may be shorter than the options; a missing entry falls back to the
        // item's own text. With options Red and Blue and the single export value r, Red exports r
        // and Blue exports Blue.
        const QString exported = m_field.exportValues.value(i, option);
        QListWidgetItem* item = fieldPropsTickable(
            option, m_field.value == option || m_field.value == m_field.exportValues.value(i));
        // Keeping the export value on the item itself means that it moves and disappears with the
        // item, so the two lists cannot drift apart.
        item->setData(Qt::UserRole, exported);
        m_items->addItem(item);
    }
    auto* buttonRow = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    const auto addButton = [this, buttons](const char* text, auto run) {
        auto* button = new QPushButton(QLatin1String(text));
        connect(button, &QPushButton::clicked, this, run);
        buttons->addWidget(button);
    };
    // Blank text adds nothing, and a blank export value becomes the item text, as the placeholder
    // promises. New items start unticked, and the boxes are emptied for the next entry.
    addButton("Add", [this] {
        const QString text = m_item->text().trimmed();
        if (text.isEmpty()) {
            return;
        }
        const QString exported = m_itemExport->text().trimmed();
        QListWidgetItem* item = fieldPropsTickable(text, false);
        item->setData(Qt::UserRole, exported.isEmpty() ? text : exported);
        m_items->addItem(item);
        m_item->clear();
        m_itemExport->clear();
    });
    // Deleting a list item also takes it out of the list. With no current row the pointer is null,
    // and deleting null does nothing.
    addButton("Delete", [this] { delete m_items->currentItem(); });
    addButton("Up", [this] { moveCurrentRow(m_items, -1); });
    addButton("Down", [this] { moveCurrentRow(m_items, 1); });
    buttons->addStretch();
    form->addRow(buttonRow);
    form->addRow(QStringLiteral("Items (tick = selected):"), m_items);
    // Just one of these two boxes is created. The pointer of the other stays null, so fieldDef
    // keeps that flag as it was in the field.
    if (m_field.kind == 4) {
        m_edit = fieldPropsCheck("Allow typing other text", m_field.edit);
        form->addRow(m_edit);
    } else {
        m_multiSelect = fieldPropsCheck("Multiple selection", m_field.multiSelect);
        form->addRow(m_multiSelect);
    }
    m_sort = fieldPropsCheck("Sort items", m_field.sort);
    form->addRow(m_sort);
    return page;
}

void FieldPropertiesDialog::moveCurrentRow(QListWidget* list, int step)
{
    const int row = list->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= list->count()) {
        return;
    }
    // The item is taken out before it is inserted, so the target counts in the shortened list,
    // which suits both directions. With A, B, C, moving A down takes it out and inserts it at 1,
    // giving B, A, C. It is the same item object, so its tick and export value come along.
    list->insertItem(to, list->takeItem(row));
    list->setCurrentRow(to);
}

QWidget* FieldPropertiesDialog::buildActions()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_action = fieldPropsCombo({{"None", QString()}, {"Reset the form", QStringLiteral("reset")}});
    fieldPropsSelect(m_action, m_field.buttonAction);
    form->addRow(QStringLiteral("When clicked:"), m_action);
    form->addRow(new QLabel(
        QStringLiteral("Quorvale never runs scripts, so buttons offer actions that don't need one.")));
    return page;
}

// Starts from the opened definition and overwrites the members whose controls exist. General and
// Appearance are read without a check because they are always built; each later block tests one
// pointer that stands for its whole page.
FieldDef FieldPropertiesDialog::fieldDef() const
{
    FieldDef def = m_field;
    const QString name = m_name->text().trimmed();
    // A name that is blank after trimming is ignored and the old one stays.
    def.name = name.isEmpty() ? m_field.name : name;
    def.tooltip = m_tooltip->text();
    def.hidden = m_visibility->currentIndex() == 1;
    def.noPrint = m_visibility->currentIndex() == 2;
    def.readOnly = m_readOnly->isChecked();
    def.required = m_required->isChecked();
    def.borderColor = m_colours[borderColour];
    def.fillColor = m_colours[fillColour];
    def.textColor = m_colours[textColour];
    def.borderWidth = m_thickness->currentData().toDouble();
    def.borderStyle = m_lineStyle->currentData().toString();
    def.fontSize = m_fontSize->currentData().toDouble();
    // m_alignment stands for the whole text page; its other controls are created along with it.
    if (m_alignment) {
        def.alignment = m_alignment->currentIndex();
        def.defaultValue = m_default->text();
        def.multiline = m_multiline->isChecked();
        def.password = m_password->isChecked();
        def.doNotScroll = !m_scroll->isChecked();
        def.doNotSpellCheck = !m_spelling->isChecked();
        def.maxLen = m_limit->isChecked() ? m_maxLen->value() : 0;
        // A comb divides the field by its character limit, so it needs one. This has to follow
        // maxLen: with the comb ticked but the limit off, maxLen is 0 and comb becomes false.
        def.comb = m_comb->isChecked() && def.maxLen > 0;
    }
    if (m_checkStyle) {
        def.checkStyle = m_checkStyle->currentData().toString();
        const QString onState = m_onState->text().trimmed();
        // A button needs a name for its ticked state, so a blank entry becomes Yes.
        def.onState = onState.isEmpty() ? QStringLiteral("Yes") : onState;
        def.checkedByDefault = m_defaultChecked->isChecked();
    }
    if (m_items) {
        // Both lists are cleared and refilled in the same loop, so that entry i of one always
        // belongs to entry i of the other.
        def.options.clear();
        def.exportValues.clear();
        QString chosen;
        for (int i = 0; i < m_items->count(); ++i) {
            const QListWidgetItem* item = m_items->item(i);
            def.options.append(item->text());
            def.exportValues.append(item->data(Qt::UserRole).toString());
            // The first ticked row in list order supplies the value, as item text and not as its
            // export value.
            if (chosen.isNull() && item->checkState() == Qt::Checked) {
                chosen = item->text();
            }
        }
        def.value = chosen.isNull() ? QString() : chosen;
        def.defaultValue = def.value;
        if (m_edit) {
            def.edit = m_edit->isChecked();
        }
        if (m_multiSelect) {
            def.multiSelect = m_multiSelect->isChecked();
        }
        def.sort = m_sort->isChecked();
    }
    if (m_caption) {
        def.caption = m_caption->text();
    }
    if (m_symbology) {
        def.barcodeType = m_symbology->currentData().toString();
        // The list is built anew in row order; with nothing ticked it comes back empty, the case
        // the label describes as all fields.
        def.barcodeFields.clear();
        for (int i = 0; i < m_encode->count(); ++i) {
            if (m_encode->item(i)->checkState() == Qt::Checked) {
                def.barcodeFields.append(m_encode->item(i)->text());
            }
        }
        def.barcodeSeparator = m_separator->currentData().toString();
    }
    if (m_action) {
        def.buttonAction = m_action->currentData().toString();
    }
    // These run after the rest because readFormatInto may also change def.special. Each returns at
    // once when its page was not built.
    readFormatInto(def);
    readValidateInto(def);
    readCalculateInto(def);
    return def;
}

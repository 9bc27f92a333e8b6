#pragma once

#include "forms/FieldDef.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QDoubleSpinBox;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QWidget;

// Everything about one form field in one dialog: name, tooltip, visibility
// and flags; border, fill and text look; the options of its kind (text
// limits, check styles, list items, button label and action, barcode
// contents), and for text fields their format, range check and
// calculation, as the scripts the program evaluates itself. It edits a copy of the definition and never
// touches the document; fieldDef gives the edited copy after OK. Fields whose controls the dialog did not
// build pass through unchanged. GUI thread only.
class FieldPropertiesDialog : public QDialog
{
public:
    // fieldNames: the document's field names, each once (the field's own
    // name may be among them); the barcode page offers the others.
    FieldPropertiesDialog(const FieldDef& field, const QStringList& fieldNames, QWidget* parent);
    ~FieldPropertiesDialog() override;

    // The field as the controls describe it now.
    FieldDef fieldDef() const;
    // Makes the tab with exactly this title current; none matching: no change.
    void selectTab(const QString& title);

    // "Button", "Check Box", ..., "Date Field", "Image Field", "Barcode Field".
    static QString kindName(const FieldDef& field);
    // Moves the list's current row one place up (step -1) or down (1) and
    // keeps it current; nothing without a current row or past either end.
    // The tab order dialog's Up and Down do the same.
    static void moveCurrentRow(QListWidget* list, int step);

private:
    struct Colour;

    QWidget* buildGeneral();
    QWidget* buildAppearance();
    QWidget* buildOptions();
    QWidget* buildBarcodeOptions();
    QWidget* buildTextOptions();
    QWidget* buildCheckOptions();
    QWidget* buildChoiceOptions();
    QWidget* buildActions();
    QWidget* noteRow(const QString& text);
    QWidget* colourRow(int which, bool allowNone);
    void refreshColour(int which);
    void pickColour(int which);

    // The script pages of text fields (FieldPropertiesDialog_scripts.cpp):
    // built from the scripts as opened, read back into def after the rest.
    QWidget* buildFormat();
    QWidget* buildValidate();
    QWidget* buildCalculate();
    void readFormatInto(FieldDef& def) const;
    void readValidateInto(FieldDef& def) const;
    void readCalculateInto(FieldDef& def) const;

    const FieldDef m_field;
    const QStringList m_names;
    QTabWidget* m_tabs = nullptr;
    QColor m_colours[3]; // border, fill, text
    QPushButton* m_colourButtons[3] = {};

    QLineEdit* m_name = nullptr;
    QLineEdit* m_tooltip = nullptr;
    QComboBox* m_visibility = nullptr;
    QCheckBox* m_readOnly = nullptr;
    QCheckBox* m_required = nullptr;
    QComboBox* m_thickness = nullptr;
    QComboBox* m_lineStyle = nullptr;
    QComboBox* m_fontSize = nullptr;

    QComboBox* m_symbology = nullptr;
    QListWidget* m_encode = nullptr;
    QComboBox* m_separator = nullptr;

    QComboBox* m_alignment = nullptr;
    QLineEdit* m_default = nullptr;
    QCheckBox* m_multiline = nullptr;
    QCheckBox* m_scroll = nullptr;
    QCheckBox* m_password = nullptr;
    QCheckBox* m_spelling = nullptr;
    QCheckBox* m_limit = nullptr;
    QSpinBox* m_maxLen = nullptr;
    QCheckBox* m_comb = nullptr;

    QComboBox* m_checkStyle = nullptr;
    QLineEdit* m_onState = nullptr;
    QCheckBox* m_defaultChecked = nullptr;

    QLineEdit* m_item = nullptr;
    QLineEdit* m_itemExport = nullptr;
    QListWidget* m_items = nullptr;
    QCheckBox* m_edit = nullptr;
    QCheckBox* m_multiSelect = nullptr;
    QCheckBox* m_sort = nullptr;

    QComboBox* m_category = nullptr;
    QStackedWidget* m_formatPanels = nullptr;
    QSpinBox* m_decimals = nullptr;
    QComboBox* m_sepStyle = nullptr;
    QComboBox* m_negStyle = nullptr;
    QLineEdit* m_currency = nullptr;
    QCheckBox* m_currencyBefore = nullptr;
    QComboBox* m_datePattern = nullptr;
    QComboBox* m_timePattern = nullptr;
    QComboBox* m_special = nullptr;
    QLineEdit* m_mask = nullptr;

    QCheckBox* m_hasMin = nullptr;
    QCheckBox* m_hasMax = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QDoubleSpinBox* m_max = nullptr;

    QComboBox* m_calcOp = nullptr;
    QListWidget* m_calcFields = nullptr;

    QLineEdit* m_caption = nullptr;
    QComboBox* m_action = nullptr;
};

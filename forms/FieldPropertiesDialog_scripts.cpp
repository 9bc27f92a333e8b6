// The field properties dialog: the Format, Validate and Calculate pages of text fields.
#include "FieldPropertiesDialog.h"

#include "forms/FieldScripts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Translates between a text field's script strings and plain controls, in both directions. Each
// build method parses the script the field was opened with and sets its controls from a recognised
// call; the matching read method derives the script from the controls again, or returns at once if
// its page was not built. These enum values double as row numbers of the category box and page
// numbers of the panel stack, so all three must keep the same order. Percentage shares the decimal
// places and separator style of Number, and picking Date also marks the field itself as a date.
enum Category { noFormat, numberFormat, percentFormat, dateFormat, timeFormat, specialFormat, maskFormat };

// The fallback covers a missing argument, not an unreadable one: text that is no whole number
// becomes 0. With one argument, index 1 uses the fallback, and the default empty text also gives
// 0.
int scriptsNumber(const QStringList& args, int index, const char* fallback = "")
{
    return (index < args.size() ? args[index] : QLatin1String(fallback)).toInt();
}

// Makes an argument usable as a row of the separator, negative or special box, each of which has
// four rows: 7 becomes 3, -1 becomes 0, and a missing argument gives 0.
int scriptsClamped(const QStringList& args, int index)
{
    return std::clamp(scriptsNumber(args, index), 0, 3);
}

// Returns a new page and passes its form layout back through the pointer. The caller reuses one
// variable, so rows added after a call go to the newest page. The page has no parent until the
// stack takes it.
QWidget* scriptsPanel(QFormLayout** form)
{
    auto* panel = new QWidget;
    *form = new QFormLayout(panel);
    return panel;
}

QLabel* scriptsWrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Creates the controls of every category up front and shows one page at a time, so entries survive
// switching back and forth. The saved script is parsed after that, when there are controls to
// receive its arguments.
QWidget* FieldPropertiesDialog::buildFormat()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QFormLayout;
    m_category = new QComboBox;
    m_category->setObjectName(QStringLiteral("category"));
    m_category->addItems({QStringLiteral("None"), QStringLiteral("Number"), QStringLiteral("Percentage"),
                          QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Special"),
                          QStringLiteral("Mask (Special: arbitrary)")});
    top->addRow(QStringLiteral("Format category:"), m_category);
    layout->addLayout(top);
    m_formatPanels = new QStackedWidget;
    layout->addWidget(m_formatPanels);
    layout->addStretch();

    // From here on, pages are added in the order of the Category enum; a new page must go into the
    // same place in the enum and in the category box.
    QFormLayout* form = nullptr;
    m_formatPanels->addWidget(scriptsPanel(&form));
    form->addRow(new QLabel(QStringLiteral("The value is shown as it was typed.")));

    m_formatPanels->addWidget(scriptsPanel(&form));
    m_decimals = new QSpinBox;
    m_decimals->setRange(0, 10);
    m_decimals->setValue(2);
    form->addRow(QStringLiteral("Decimal places:"), m_decimals);
    m_sepStyle = new QComboBox;
    m_sepStyle->setObjectName(QStringLiteral("sepStyle"));
    m_sepStyle->addItems({QStringLiteral("1,234.56"), QStringLiteral("1234.56"), QStringLiteral("1.234,56"),
                          QStringLiteral("1234,56")});
    form->addRow(QStringLiteral("Separator style:"), m_sepStyle);
    m_negStyle = new QComboBox;
    m_negStyle->addItems({QStringLiteral("Minus sign (-1,234.01)"), QStringLiteral("Red text"),
                          QStringLiteral("Parentheses (1,234.01)"), QStringLiteral("Red parentheses")});
    form->addRow(QStringLiteral("Negative numbers:"), m_negStyle);
    m_currency = new QLineEdit;
    m_currency->setPlaceholderText(QStringLiteral("$, \u20ac, \u00a3 or none"));
    form->addRow(QStringLiteral("Currency symbol:"), m_currency);
    m_currencyBefore = new QCheckBox(QStringLiteral("Symbol before the number"));
    m_currencyBefore->setChecked(true);
    form->addRow(m_currencyBefore);

    m_formatPanels->addWidget(scriptsPanel(&form));
    form->addRow(new QLabel(QStringLiteral("Uses the decimal places and separator style of Number.")));

    m_formatPanels->addWidget(scriptsPanel(&form));
    m_datePattern = new QComboBox;
    // Editable, so a pattern missing from the list can still be shown and typed. That is also why
    // the read-back takes currentText and not the row. The time pattern works alike.
    m_datePattern->setEditable(true);
    m_datePattern->addItems(
        {QStringLiteral("mm/dd/yyyy"), QStringLiteral("m/d/yyyy"), QStringLiteral("m/d/yy"),
         QStringLiteral("dd/mm/yyyy"), QStringLiteral("yyyy-mm-dd"), QStringLiteral("dd.mm.yyyy"),
         QStringLiteral("mmm d, yyyy"), QStringLiteral("mmmm d, yyyy"), QStringLiteral("d-mmm-yyyy")});
    form->addRow(QStringLiteral("Date pattern:"), m_datePattern);
    form->addRow(new QLabel(QStringLiteral("m month, d day, yy/yyyy year; mmm/mmmm month name.")));

    m_formatPanels->addWidget(scriptsPanel(&form));
    m_timePattern = new QComboBox;
    m_timePattern->setEditable(true);
    m_timePattern->addItems({QStringLiteral("h:MM tt"), QStringLiteral("HH:MM"), QStringLiteral("h:MM:ss tt"),
                             QStringLiteral("HH:MM:ss")});
    form->addRow(QStringLiteral("Time pattern:"), m_timePattern);

    m_formatPanels->addWidget(scriptsPanel(&form));
    m_special = new QComboBox;
    m_special->addItems({QStringLiteral("ZIP code"), QStringLiteral("ZIP code + 4"),
                         QStringLiteral("Phone number"), QStringLiteral("Social Security number")});
    form->addRow(QStringLiteral("Special:"), m_special);

    m_formatPanels->addWidget(scriptsPanel(&form));
    m_mask = new QLineEdit;
    m_mask->setObjectName(QStringLiteral("mask"));
    m_mask->setPlaceholderText(QStringLiteral("e.g. 999-AAA-9999"));
    form->addRow(QStringLiteral("Mask:"), m_mask);
    form->addRow(scriptsWrapped(QStringLiteral(
        "9 a digit, A a letter, O a letter or digit, X anything; other characters stay as they are.")));

    connect(m_category, &QComboBox::currentIndexChanged, m_formatPanels, &QStackedWidget::setCurrentIndex);

    // A mask is saved as a keystroke script with no format script, so the keystroke script is
    // consulted when the format script is empty. Otherwise a saved mask would open as None.
    const QString script = m_field.formatScript.isEmpty() ? m_field.keystrokeScript : m_field.formatScript;
    const FieldScripts::Call call = FieldScripts::parseCall(script);
    const QStringList& args = call.args;
    // A field marked as a date opens on the Date page even without a script; a recognised call
    // below replaces this choice.
    int category = m_field.special == QLatin1String("date") ? dateFormat : noFormat;
    if (call.name == QLatin1String("AFNumber_Format") || call.name == QLatin1String("AFNumber_Keystroke")) {
        category = numberFormat;
        // The call's arguments are decimals, separator style, negative style, currency style,
        // symbol and whether the symbol comes first; the currency style at index 3 is not used.
        // The arguments 2, 1, 0, 0, $, true give two decimals, 1234.56, a minus sign and a $ in
        // front.
        m_decimals->setValue(scriptsNumber(args, 0, "2"));
        m_sepStyle->setCurrentIndex(scriptsClamped(args, 1));
        m_negStyle->setCurrentIndex(scriptsClamped(args, 2));
        m_currency->setText(args.value(4));
        // Only the word false clears the tick, so a script that ends before this argument puts the
        // symbol first.
        m_currencyBefore->setChecked(args.value(5, QStringLiteral("true")) != QLatin1String("false"));
    } else if (call.name.startsWith(QLatin1String("AFPercent"))) {
        category = percentFormat;
        // These are the controls on the Number page, which Percentage borrows.
        m_decimals->setValue(scriptsNumber(args, 0, "2"));
        m_sepStyle->setCurrentIndex(scriptsClamped(args, 1));
    } else if (call.name.startsWith(QLatin1String("AFDate"))) {
        category = dateFormat;
        m_datePattern->setCurrentText(args.value(0, QStringLiteral("mm/dd/yyyy")));
    } else if (call.name.startsWith(QLatin1String("AFTime"))) {
        category = timeFormat;
        m_timePattern->setCurrentText(args.value(0, QStringLiteral("h:MM tt")));
    } else if (call.name == QLatin1String("AFSpecial_Format") ||
               call.name == QLatin1String("AFSpecial_Keystroke")) {
        category = specialFormat;
        m_special->setCurrentIndex(scriptsClamped(args, 0));
    } else if (call.name == QLatin1String("AFSpecial_KeystrokeEx")) {
        category = maskFormat;
        m_mask->setText(args.value(0));
    }
    m_category->setCurrentIndex(category);
    // The box sends no signal when its row does not change, so the page is also set directly.
    m_formatPanels->setCurrentIndex(category);
    return page;
}

// Both scripts are cleared first and then written as a pair for the chosen category, so None
// leaves them empty and nothing remains of an earlier category.
void FieldPropertiesDialog::readFormatInto(FieldDef& def) const
{
    if (!m_category) {
        return;
    }
    def.formatScript.clear();
    def.keystrokeScript.clear();
    const int decimals = m_decimals->value();
    const int sep = m_sepStyle->currentIndex();
    switch (m_category->currentIndex()) {
    case numberFormat: {
        const int neg = m_negStyle->currentIndex();
        const QString currency = m_currency->text();
        const bool before = m_currencyBefore->isChecked();
        // The format and keystroke scripts get identical arguments, so that typing and display
        // follow the same rules.
        def.formatScript = FieldScripts::numberFormat(decimals, sep, neg, currency, before);
        def.keystrokeScript = FieldScripts::numberKeystroke(decimals, sep, neg, currency, before);
        break;
    }
    case percentFormat:
        def.formatScript = FieldScripts::percentFormat(decimals, sep);
        def.keystrokeScript = FieldScripts::percentKeystroke(decimals, sep);
        break;
    case dateFormat:
        def.formatScript = FieldScripts::dateFormat(m_datePattern->currentText());
        def.keystrokeScript = FieldScripts::dateKeystroke(m_datePattern->currentText());
        break;
    case timeFormat:
        def.formatScript = FieldScripts::timeFormat(m_timePattern->currentText());
        def.keystrokeScript = FieldScripts::timeKeystroke(m_timePattern->currentText());
        break;
    case specialFormat:
        def.formatScript = FieldScripts::specialFormat(m_special->currentIndex());
        def.keystrokeScript = FieldScripts::specialKeystroke(m_special->currentIndex());
        break;
    case maskFormat:
        // A mask has a keystroke script alone, and an empty mask leaves both scripts empty, which
        // reopens as None.
        if (!m_mask->text().isEmpty()) {
            def.keystrokeScript = FieldScripts::specialKeystrokeEx(m_mask->text());
        }
        break;
    default:
        break;
    }
    // Keeps the field's marker in step with the category. Picking Date turns a text field into a
    // date field; moving a date field to Number clears the marker. A different special value is
    // left as it is.
    if (m_category->currentIndex() == dateFormat) {
        def.special = QStringLiteral("date");
    } else if (def.special == QLatin1String("date")) {
        def.special.clear();
    }
}

// Unlike the format page, this one always shows all its controls; a bound counts only while its
// box is ticked.
QWidget* FieldPropertiesDialog::buildValidate()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_hasMin = new QCheckBox(QStringLiteral("Value must be at least"));
    m_hasMax = new QCheckBox(QStringLiteral("Value must be at most"));
    m_hasMax->setObjectName(QStringLiteral("hasMax"));
    m_min = new QDoubleSpinBox;
    m_max = new QDoubleSpinBox;
    m_max->setObjectName(QStringLiteral("max"));
    for (QDoubleSpinBox* box : {m_min, m_max}) {
        // Set before any value, since a new box accepts only 0 to 99.99 and would cut larger
        // bounds. Four decimals also mean that finer bounds are rounded.
        box->setRange(-1e12, 1e12);
        box->setDecimals(4);
        box->setValue(0);
    }
    form->addRow(m_hasMin, m_min);
    form->addRow(m_hasMax, m_max);
    form->addRow(scriptsWrapped(
        QStringLiteral("A value outside the range is refused with a message, like in Acrobat.")));
    const FieldScripts::Call call = FieldScripts::parseCall(m_field.validateScript);
    if (call.name == QLatin1String("AFRange_Validate")) {
        // The arguments come in pairs, a flag and then its number, first for the minimum and then
        // for the maximum. The arguments true, 0, true, 100 tick both boxes and give 0 to 100. A
        // missing flag counts as not ticked.
        m_hasMin->setChecked(call.args.value(0) == QLatin1String("true"));
        m_min->setValue(call.args.value(1).toDouble());
        m_hasMax->setChecked(call.args.value(2) == QLatin1String("true"));
        m_max->setValue(call.args.value(3).toDouble());
    }
    return page;
}

void FieldPropertiesDialog::readValidateInto(FieldDef& def) const
{
    if (!m_hasMin) {
        return;
    }
    const bool hasMin = m_hasMin->isChecked();
    const bool hasMax = m_hasMax->isChecked();
    // The number of an unticked bound is passed along with its flag off. With neither ticked there
    // is no check, so the script is empty.
    def.validateScript = hasMin || hasMax
                             ? FieldScripts::rangeValidate(hasMin, m_min->value(), hasMax, m_max->value())
                             : QString();
}

QWidget* FieldPropertiesDialog::buildCalculate()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_calcOp = new QComboBox;
    m_calcOp->setObjectName(QStringLiteral("calcOp"));
    // The data is the operation code used in the script; the empty code of the first row means no
    // calculation.
    m_calcOp->addItem(QStringLiteral("Not calculated"), QString());
    m_calcOp->addItem(QStringLiteral("Sum (+) of"), QStringLiteral("SUM"));
    m_calcOp->addItem(QStringLiteral("Product (x) of"), QStringLiteral("PRD"));
    m_calcOp->addItem(QStringLiteral("Average of"), QStringLiteral("AVG"));
    m_calcOp->addItem(QStringLiteral("Minimum of"), QStringLiteral("MIN"));
    m_calcOp->addItem(QStringLiteral("Maximum of"), QStringLiteral("MAX"));
    form->addRow(QStringLiteral("The value is:"), m_calcOp);
    const FieldScripts::Calculation calc = FieldScripts::parseCalculation(m_field.calculateScript);
    m_calcFields = new QListWidget;
    // One row for each other field; the field itself is skipped so that it cannot be part of its
    // own result.
    for (const QString& name : m_names) {
        if (name == m_field.name) {
            continue;
        }
        auto* item = new QListWidgetItem(name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(calc.fields.contains(name, Qt::CaseSensitive) ? Qt::Checked : Qt::Unchecked);
        m_calcFields->addItem(item);
    }
    form->addRow(QStringLiteral("Fields:"), m_calcFields);
    form->addRow(new QLabel(QStringLiteral("Calculated again whenever one of these fields changes.")));
    // A script that is present but yields no operation is one the parser could not reduce to a
    // simple calculation, so the page says so while the box shows "Not calculated".
    if (!m_field.calculateScript.isEmpty() && calc.op.isEmpty()) {
        form->addRow(scriptsWrapped(
            QStringLiteral("This field has a custom calculation script, which Quorvale doesn't run.")));
    }
    const int index = m_calcOp->findData(calc.op);
    // The first row serves both a script without an operation and an operation that the box does
    // not offer.
    m_calcOp->setCurrentIndex(calc.op.isEmpty() || index < 0 ? 0 : index);
    return page;
}

// Has three outcomes: a new simple script, the old custom script, or none. A new one needs both an
// operation and at least one ticked field, and lists the fields in row order.
void FieldPropertiesDialog::readCalculateInto(FieldDef& def) const
{
    if (!m_calcOp) {
        return;
    }
    const QString op = m_calcOp->currentData().toString();
    QStringList ticked;
    for (int i = 0; i < m_calcFields->count(); ++i) {
        if (m_calcFields->item(i)->checkState() == Qt::Checked) {
            ticked.append(m_calcFields->item(i)->text());
        }
    }
    if (!op.isEmpty() && !ticked.isEmpty()) {
        def.calculateScript = FieldScripts::simpleCalculate(op, ticked);
        return;
    }
    // "Not calculated" is also how a custom script appears on this page, so leaving it selected
    // must not erase that script. For a script that was a simple sum the same choice is a real
    // one, and the result is empty.
    const bool custom = !m_field.calculateScript.isEmpty() &&
                        FieldScripts::parseCalculation(m_field.calculateScript).op.isEmpty();
    def.calculateScript = custom && op.isEmpty() ? m_field.calculateScript : QString();
}

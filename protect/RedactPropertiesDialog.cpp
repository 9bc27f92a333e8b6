/*
 * Lets the user edit a copy of a RedactLook and hands the result back through look(). The two
 * colours live in members, because their buttons only display them; the other choices are read
 * straight from the controls. Picking a code set fills the code box, whose current code is then
 * written into the overlay text field, so look() needs only that field whether the text was typed
 * or picked. Two check boxes decide whether the fill and the overlay text count, and also which
 * controls are enabled.
 */
#include "RedactPropertiesDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

void setColorButton(QPushButton* button, const QColor& color)
{
    if (!color.isValid()) {
        button->setText(QStringLiteral("None"));
        button->setStyleSheet(QString());
        return;
    }
    button->setText(color.name());
    // The text colour keeps the name readable on its own background: #808080 has lightness 128 and
    // gets black text, #7f7f7f has 127 and gets white.
    const QLatin1String text(color.lightness() > 127 ? "black" : "white");
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }").arg(color.name(), text));
}

// A look without fill still gives m_fill black, so that unchecking "No color (just remove)" has a
// valid colour to return to.
RedactPropertiesDialog::RedactPropertiesDialog(const RedactLook& look, QWidget* parent)
    : QDialog(parent), m_fill(look.fill.isValid() ? look.fill : QColor(Qt::black)), m_textColor(look.textColor)
{
    setWindowTitle(QStringLiteral("Redaction Properties"));
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("How new redaction marks look once applied:")));

    m_fillButton = new QPushButton;
    m_fillButton->setObjectName(QStringLiteral("fillColor"));
    setColorButton(m_fillButton, m_fill);
    m_noFill = new QCheckBox(QStringLiteral("No color (just remove)"));
    m_noFill->setObjectName(QStringLiteral("noFill"));
    m_noFill->setChecked(!look.fill.isValid());
    auto* fillRow = new QHBoxLayout;
    fillRow->addWidget(m_fillButton);
    fillRow->addWidget(m_noFill);
    form->addRow(QStringLiteral("Redacted area fill color:"), fillRow);

    m_useOverlay = new QCheckBox(QStringLiteral("Use overlay text"));
    m_useOverlay->setObjectName(QStringLiteral("useOverlay"));
    m_useOverlay->setChecked(!look.overlayText.isEmpty());
    form->addRow(m_useOverlay);

    m_codeSet = new QComboBox;
    m_codeSet->setObjectName(QStringLiteral("codeSet"));
    // Entry 0 stands for typed text, and codeSetChanged() relies on it being first. The other
    // entries are passed by their text to redactionCodes(), so a changed spelling here would leave
    // the code box empty.
    m_codeSet->addItems({QStringLiteral("(custom text)"), QStringLiteral("U.S. FOIA"), QStringLiteral("U.S. Privacy Act")});
    form->addRow(QStringLiteral("Redaction code set:"), m_codeSet);
    m_code = new QComboBox;
    m_code->setObjectName(QStringLiteral("code"));
    form->addRow(QStringLiteral("Code:"), m_code);
    m_overlayText = new QLineEdit(look.overlayText);
    m_overlayText->setObjectName(QStringLiteral("overlayText"));
    form->addRow(QStringLiteral("Overlay text:"), m_overlayText);

    m_fontSize = new QSpinBox;
    m_fontSize->setObjectName(QStringLiteral("fontSize"));
    m_fontSize->setRange(0, 72);
    // Qt shows the special text at the minimum, so the lower bound has to stay 0, the size that
    // means automatic.
    m_fontSize->setSpecialValueText(QStringLiteral("Auto-size"));
    // Cut toward zero, then kept in range; a stored NaN reads as automatic.
    const double size = std::isfinite(look.fontSize) ? std::trunc(look.fontSize) : 0.0;
    // For example, 10.9 becomes 10 and 100 becomes 72.
    m_fontSize->setValue(int(std::clamp(size, 0.0, 72.0)));
    form->addRow(QStringLiteral("Font size (Helvetica):"), m_fontSize);

    m_textColorButton = new QPushButton;
    m_textColorButton->setObjectName(QStringLiteral("fontColor"));
    setColorButton(m_textColorButton, m_textColor);
    form->addRow(QStringLiteral("Font color:"), m_textColorButton);

    m_repeat = new QCheckBox(QStringLiteral("Repeat overlay text"));
    m_repeat->setObjectName(QStringLiteral("repeat"));
    m_repeat->setChecked(look.repeat);
    form->addRow(m_repeat);

    m_alignment = new QComboBox;
    m_alignment->setObjectName(QStringLiteral("alignment"));
    // The order is the stored number, 0 left, 1 centred, 2 right, since look() returns the index
    // unchanged.
    m_alignment->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    // A number from the settings can be out of range: 7 selects Right, -1 selects Left.
    m_alignment->setCurrentIndex(std::clamp(look.alignment, 0, 2));
    form->addRow(QStringLiteral("Text alignment:"), m_alignment);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);

    // Connected only after the controls have their starting values, so setting them up runs none
    // of these slots and the overlay text passed in isn't replaced.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_fillButton, &QPushButton::clicked, this, &RedactPropertiesDialog::chooseFill);
    connect(m_textColorButton, &QPushButton::clicked, this, &RedactPropertiesDialog::chooseTextColor);
    connect(m_codeSet, &QComboBox::currentIndexChanged, this, &RedactPropertiesDialog::codeSetChanged);
    connect(m_code, &QComboBox::currentTextChanged, this, &RedactPropertiesDialog::codeChanged);
    connect(m_useOverlay, &QCheckBox::toggled, this, &RedactPropertiesDialog::updateEnabled);
    connect(m_noFill, &QCheckBox::toggled, this, &RedactPropertiesDialog::updateEnabled);
    m_code->setEnabled(false);
    // Called by hand, because the check boxes were set before their signals were connected.
    updateEnabled();
}

RedactLook RedactPropertiesDialog::look() const
{
    RedactLook look;
    look.fill = m_noFill->isChecked() ? QColor() : m_fill;
    look.overlayText = m_useOverlay->isChecked() ? m_overlayText->text() : QString();
    look.textColor = m_textColor;
    // The spin box holds whole points only, so a size of 10.5 passed in comes back as 10.
    look.fontSize = m_fontSize->value();
    look.repeat = m_repeat->isChecked();
    look.alignment = m_alignment->currentIndex();
    return look;
}

// Disabling a control keeps its content, so unchecking "Use overlay text" and checking it again
// brings back the earlier text, size and colour.
void RedactPropertiesDialog::updateEnabled()
{
    const bool overlay = m_useOverlay->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{m_codeSet, m_code, m_overlayText, m_fontSize,
                                                            m_textColorButton, m_repeat, m_alignment}) {
        control->setEnabled(overlay);
    }
    m_fillButton->setEnabled(!m_noFill->isChecked());
}

void RedactPropertiesDialog::chooseFill()
{
    const QColor chosen = QColorDialog::getColor(m_fill, this, QStringLiteral("Fill color"));
    // Cancelling the colour dialog returns an invalid colour; the earlier choice then stays.
    if (!chosen.isValid()) {
        return;
    }
    m_fill = chosen;
    setColorButton(m_fillButton, m_fill);
    // Choosing a colour means a fill is wanted, and look() would ignore m_fill while this box is
    // checked. If it was checked, the change also runs updateEnabled().
    m_noFill->setChecked(false);
}

void RedactPropertiesDialog::chooseTextColor()
{
    const QColor chosen = QColorDialog::getColor(m_textColor, this, QStringLiteral("Font color"));
    if (!chosen.isValid()) {
        return;
    }
    m_textColor = chosen;
    setColorButton(m_textColorButton, m_textColor);
}

void RedactPropertiesDialog::codeSetChanged(int index)
{
    // Clearing makes the current text empty, which codeChanged() ignores, so going back to custom
    // text keeps the last code in the overlay field as a starting point for typing.
    m_code->clear();
    if (index > 0) {
        // The first code becomes current, and with it the overlay text.
        m_code->addItems(redactionCodes(m_codeSet->itemText(index)));
    }
    m_code->setEnabled(index > 0);
}

// Runs when the user picks a code and also when codeSetChanged() refills the box.
void RedactPropertiesDialog::codeChanged(const QString& code)
{
    if (code.isEmpty()) {
        return;
    }
    m_overlayText->setText(code);
    // Without this, look() would return an empty overlay text despite the code just chosen.
    m_useOverlay->setChecked(true);
}

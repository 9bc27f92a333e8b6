#pragma once

#include "RedactLook.h"

#include <QColor>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Paints a colour button: its text is the colour's name ("#rrggbb"), or
// "None" for an invalid colour; its background is the colour, with black text
// on colours lighter than 127 (HSL lightness, 0 to 255) and white on the rest.
// An invalid colour leaves the button unstyled.
void setColorButton(QPushButton* button, const QColor& color);

// Where the look of new redaction marks is chosen: the fill (or none), and the
// overlay text, typed or taken from a legal code set, with its size, colour,
// repetition and alignment. Edits copies; look() is read after exec()
// returned Accepted. GUI thread.
class RedactPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RedactPropertiesDialog(const RedactLook& look, QWidget* parent = nullptr);

    // The look as chosen: no fill while "No color (just remove)" is checked,
    // no overlay text while "Use overlay text" is not.
    RedactLook look() const;
    // The overlay controls follow "Use overlay text", the fill button "No
    // color (just remove)".
    void updateEnabled();

private:
    void chooseFill();
    void chooseTextColor();
    void codeSetChanged(int index);
    void codeChanged(const QString& code);

    QColor m_fill;
    QColor m_textColor;
    QPushButton* m_fillButton = nullptr;
    QCheckBox* m_noFill = nullptr;
    QCheckBox* m_useOverlay = nullptr;
    QComboBox* m_codeSet = nullptr;
    QComboBox* m_code = nullptr;
    QLineEdit* m_overlayText = nullptr;
    QSpinBox* m_fontSize = nullptr;
    QPushButton* m_textColorButton = nullptr;
    QCheckBox* m_repeat = nullptr;
    QComboBox* m_alignment = nullptr;
};

#pragma once

#include "marks/PageMarks.h"

#include <QColor>
#include <QDialog>

#include <array>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

// The dialog in which the user sets up one page mark of one kind: a header and
// footer, a watermark, a background or Bates numbers. It shows only the groups
// of controls the kind uses, shows lengths in inches and opacity in percent,
// and hands back a complete options record; settings that no control of the
// kind shows pass through unchanged. It changes no document.
//
// OK accepts only a page range that names at least one page, and a picture
// when its path was chosen or typed in this dialog and names a regular file,
// or, untouched, when the document's mark already shows a picture, which the
// update then reuses: the stored name comes from the document and is never
// read. A refused field gets a red border and the focus; there is no message.
// GUI thread only.
class PageMarkDialog : public QDialog
{
public:
    // options must not be null. exists makes the title begin "Update "
    // rather than "Add "; pageCount is what the page range is checked
    // against.
    PageMarkDialog(PageMarks::Kind kind, const PageMarks::Options* options, bool exists, int pageCount,
                   QWidget* parent = nullptr);

    // The options as the controls now show them.
    PageMarks::Options options() const;

    // Why the controls of a dialog of this kind couldn't show options as
    // they are: a number outside its box's range, a page range OK would
    // refuse (pageCount pages), a font or a choice the dialog doesn't offer.
    // The sentence names the control; empty when every value fits.
    static QString optionsRefusal(const PageMarks::Options& options, int pageCount);

    void accept() override;

private:
    void buildFont(QVBoxLayout* layout);
    void buildMargins(QVBoxLayout* layout);
    void buildText(QVBoxLayout* layout);
    void buildBates(QVBoxLayout* layout);
    void buildSource(QVBoxLayout* layout);
    void buildAppearance(QVBoxLayout* layout);
    void buildPages(QVBoxLayout* layout);
    // A button that shows *colour and lets the user choose another.
    QPushButton* colorButton(QColor* colour, const QString& name);
    void updateBatesExample();
    // Types text at the cursor of the current header or footer box.
    void insertIntoBox(const QString& text);
    // Gives field the red border and the focus.
    void refuse(QWidget* field);

    const PageMarks::Kind m_kind;
    PageMarks::Options m_options;
    const int m_pageCount;

    QComboBox* m_font = nullptr;
    QDoubleSpinBox* m_size = nullptr;
    QPushButton* m_colorButton = nullptr;
    QColor m_color;

    std::array<QLineEdit*, 6> m_boxes{};
    QLineEdit* m_currentBox = nullptr;
    QSpinBox* m_firstNumber = nullptr;

    std::array<QDoubleSpinBox*, 4> m_margins{}; // top, bottom, left, right

    QLineEdit* m_pages = nullptr;
    QComboBox* m_subset = nullptr;

    QLineEdit* m_batesPrefix = nullptr;
    QLineEdit* m_batesSuffix = nullptr;
    QSpinBox* m_batesDigits = nullptr;
    QDoubleSpinBox* m_batesStart = nullptr;
    QComboBox* m_batesPlace = nullptr;
    QLabel* m_batesExample = nullptr;

    QRadioButton* m_textRadio = nullptr;
    QRadioButton* m_pictureRadio = nullptr;
    QRadioButton* m_colorRadio = nullptr;

    QPlainTextEdit* m_text = nullptr;
    QLineEdit* m_picturePath = nullptr;
    // Set once the picture path was chosen with "Browse…" or typed here.
    bool m_pictureChosen = false;
    // The document's mark of this kind shows a picture an update can reuse.
    bool m_pictureHeld = false;
    QDoubleSpinBox* m_scale = nullptr;
    QComboBox* m_rotation = nullptr;
    QSpinBox* m_opacity = nullptr;
    QComboBox* m_behind = nullptr;
    QComboBox* m_vAlign = nullptr;
    QComboBox* m_hAlign = nullptr;
    QDoubleSpinBox* m_offsetX = nullptr;
    QDoubleSpinBox* m_offsetY = nullptr;

    QPushButton* m_fillButton = nullptr;
    QColor m_fill;
};

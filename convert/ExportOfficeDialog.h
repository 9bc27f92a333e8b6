#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// Asks what to export a document to (Word, Excel, PowerPoint, or pictures,
// which the picture export asks about next) and which pages. Starts from the
// given options; stores nothing.
class ExportOfficeDialog : public QDialog
{
    Q_OBJECT

public:
    struct Options
    {
        int target = 0; // 0 Word, 1 Excel, 2 PowerPoint, 3 pictures
        QString pages;  // page range text; empty: every page
        int parity = 0; // 0 all, 1 odd, 2 even pages of the range
        bool oneWorksheet = false;
        bool keepDrawings = true;
        double pictureDpi = 150;
    };

    ExportOfficeDialog(const Options& initial, int pageCount, QWidget* parent = nullptr);

    Options options() const;

private:
    int target() const;
    // Shows the target's description and the rows that apply to it.
    void updateControls();

    QList<QRadioButton*> m_targets;
    QLabel* m_description;
    QLineEdit* m_pages;
    QComboBox* m_parity;
    QCheckBox* m_oneWorksheet;
    QCheckBox* m_keepDrawings;
    QComboBox* m_dpi;
};

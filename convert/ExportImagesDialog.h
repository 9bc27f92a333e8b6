#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Asks what to export as pictures: pages rendered as PNG, JPEG or TIFF (one
// file per page or one multi-page TIFF), or every stored picture as it is;
// which pages, and the folder. Starts from the given options; stores nothing.
class ExportImagesDialog : public QDialog
{
    Q_OBJECT

public:
    struct Options
    {
        bool storedPictures = false; // save the stored pictures instead of rendering pages
        QString format = QStringLiteral("png"); // "png", "jpg" or "tif"
        double dpi = 150;
        int jpegQuality = 90; // 10..100
        bool oneTiff = true;  // "tif": every page in one file
        int minPictureSize = 32; // stored pictures smaller than this both ways are left out
        QString pages;           // page range text; empty: every page
        int parity = 0;          // 0 all, 1 odd, 2 even pages of the range
        QString folder;
    };

    ExportImagesDialog(const Options& initial, int pageCount, QWidget* parent = nullptr);

    Options options() const;

private:
    // Enables each group and row for the mode and format chosen.
    void updateControls();
    void browse();

    QRadioButton* m_pagesButton;
    QRadioButton* m_storedButton;
    QGroupBox* m_pagesGroup;
    QGroupBox* m_picturesGroup;
    QComboBox* m_format;
    QComboBox* m_dpi;
    QSpinBox* m_quality;
    QCheckBox* m_oneTiff;
    QSpinBox* m_minSize;
    QLineEdit* m_pages;
    QComboBox* m_parity;
    QLineEdit* m_folder;
};

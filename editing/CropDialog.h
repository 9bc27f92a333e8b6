#pragma once

#include <QDialog>
#include <QSizeF>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

// "Crop Pages": the margins to take off each side of the pages (shown in
// inches), or one of two modes, cropping each page to what is drawn on it
// or showing whole pages again, and the pages to do it on. The result line
// says what the current page becomes, and turns red when the margins leave
// too little of it; the dialog still accepts, and the command refuses then.
class CropDialog : public QDialog
{
    Q_OBJECT

public:
    // The crop settings. Margins in points, measured from the page as shown.
    // With reset, white and the margins do not count; with white, the
    // margins do not.
    struct Options
    {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        bool white = false; // each page to what is drawn on it
        bool reset = false; // each whole page again
        QString pages;      // page range text; blank for every page
        int parity = 0;     // 0 every page of the range, 1 odd, 2 even
    };

    // Less of a page than this (points) either way counts as nothing left.
    static constexpr double smallestSide = 10.0;

    // currentPage (0-based) and pageSize (points) are only for the result
    // line, pageCount for the placeholder of the pages field.
    CropDialog(const Options& initial, int currentPage, const QSizeF& pageSize, int pageCount,
               QWidget* parent = nullptr);

    // The settings as the widgets hold them.
    Options options() const;
    // Enables the controls the modes leave in play and rewrites the result
    // line.
    void updatePreview();

private:
    QDoubleSpinBox* marginBox(const char* objectName, double points);

    int m_currentPage = 0;
    QSizeF m_pageSize;
    QDoubleSpinBox* m_top = nullptr;
    QDoubleSpinBox* m_bottom = nullptr;
    QDoubleSpinBox* m_left = nullptr;
    QDoubleSpinBox* m_right = nullptr;
    QLabel* m_result = nullptr;
    QCheckBox* m_white = nullptr;
    QCheckBox* m_reset = nullptr;
    QLineEdit* m_pages = nullptr;
    QComboBox* m_parity = nullptr;
};

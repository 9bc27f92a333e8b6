#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The Recognize Text dialog: which pages, in which language, straightened or
// not, pages that already have text skipped or read again, and at what
// resolution. It stores nothing; every run starts from the defaults.
class OcrDialog : public QDialog
{
    Q_OBJECT

public:
    // The choices of one text recognition run, as the dialog fills them and
    // OcrJob keeps them.
    struct Options
    {
        QString pages;      // page-range text as typed; empty: all pages
        int subset = 0;     // 0 all pages of the range, 1 odd pages only, 2 even pages only
        QString language;   // recognition language tag; empty: the user's own languages
        bool deskew = true; // straighten tilted scans first
        bool redo = false;  // recognise pages with invisible text again, replacing it
        double dpi = 300;   // resolution the pages are read at
    };

    // languages are the installed ones' tags; with none, "Recognize" stays
    // disabled.
    OcrDialog(const Options& initial, int pageCount, const QStringList& languages, QWidget* parent = nullptr);
    ~OcrDialog() override;

    Options options() const;

private:
    QLineEdit* m_pages = nullptr;
    QComboBox* m_subset = nullptr;
    QComboBox* m_language = nullptr;
    QComboBox* m_hasText = nullptr;
    QComboBox* m_dpi = nullptr;
    QCheckBox* m_deskew = nullptr;
};

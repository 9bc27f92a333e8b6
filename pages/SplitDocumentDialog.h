#pragma once

#include <QDialog>

class QRadioButton;
class QSpinBox;

// "Split document": a number of pages per file (proposed: half the document
// rounded up, at least 1), or one file per top-level bookmark when the document has an
// outline.
class SplitDocumentDialog : public QDialog
{
    Q_OBJECT

public:
    SplitDocumentDialog(int pageCount, bool hasOutline, QWidget* parent = nullptr);

    bool byBookmarks() const;
    int pagesPerFile() const;

    QRadioButton* byCount;
    QRadioButton* byOutline;
    QSpinBox* perFile;
};

#pragma once

#include "labels/PageLabels.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Page labels": a run of pages, a numbering style, a prefix and a first
// number, with a sample of the labels the choice makes. The page boxes keep
// within the document and may be given in either order.
class PageLabelsDialog : public QDialog
{
    Q_OBJECT

public:
    // pages: the selected pages, 0-based, ascending; none proposes every page.
    PageLabelsDialog(const QList<int>& pages, int pageCount, QWidget* parent = nullptr);

    // The largest number the labels may start at.
    static constexpr int largestStart = 99999;

    // The run chosen, 0-based, first not after last.
    int firstPage() const;
    int lastPage() const;
    // The range to merge over the run: style, prefix as typed, start.
    LabelRange range() const;
    // "Sample: " and the labels of three pages from the start, then ", …".
    QString sampleText() const;

    QSpinBox* fromBox;
    QSpinBox* toBox;
    QComboBox* style;
    QLineEdit* prefix;
    QSpinBox* start;
    QLabel* sample;

private:
    void updateSample();
};

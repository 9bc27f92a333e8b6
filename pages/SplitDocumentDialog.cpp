/*
 * Builds a form with two exclusive choices and answers from the live widgets: byBookmarks and
 * pagesPerFile keep no copy, so they must be asked while the dialog exists. pagesPerFile gives its
 * number even when bookmarks are chosen, so a caller asks byBookmarks first.
 */
#include "SplitDocumentDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

SplitDocumentDialog::SplitDocumentDialog(int pageCount, bool hasOutline, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SplitDocumentDialog"));
    setWindowTitle(QStringLiteral("Split document"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    byCount = new QRadioButton(QStringLiteral("Number of pages per file:"));
    byCount->setObjectName(QStringLiteral("byCount"));
    byCount->setChecked(true);
    perFile = new QSpinBox;
    perFile->setObjectName(QStringLiteral("pagesPerFile"));
    // The range comes before the value, because a spin box clamps a value to the range it has:
    // under the default top of 99, a 300-page document's 150 would be cut. A count below 2 leaves
    // the range 1 to 1.
    perFile->setRange(1, pageCount < 2 ? 1 : pageCount);
    // Half the document, rounded up: always two parts, never a third with one page.
    perFile->setValue(std::max((pageCount + 1) / 2, 1));
    byOutline = new QRadioButton(QStringLiteral("Top-level bookmarks (one file each)"));
    byOutline->setObjectName(QStringLiteral("byBookmarks"));
    byOutline->setEnabled(hasOutline);
    grid->addWidget(byCount, 0, 0);
    grid->addWidget(perFile, 0, 1);
    grid->addWidget(byOutline, 1, 0, 1, 2);
    layout->addLayout(grid);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

bool SplitDocumentDialog::byBookmarks() const
{
    return byOutline->isChecked();
}

int SplitDocumentDialog::pagesPerFile() const
{
    return perFile->value();
}

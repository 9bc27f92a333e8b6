/*
 * Offers two independent choices about an extraction and does none of the work itself: the page
 * list serves just for the sentence at the top, and the getters read the check boxes at the time
 * of the call.
 */
#include "ExtractPagesDialog.h"

#include "PageLists.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ExtractPagesDialog::ExtractPagesDialog(const QList<int>& pages, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExtractPagesDialog"));
    setWindowTitle(QStringLiteral("Extract pages"));
    auto* layout = new QVBoxLayout(this);
    // Both markers are filled in one call; the suffix follows "page" without a space, so it must
    // be empty for the singular.
    auto* what = new QLabel(QStringLiteral("Extract page%1 %2 as a new PDF.")
                                .arg(PageLists::pluralSuffix(pages.size()), pageListText(pages)));
    what->setObjectName(QStringLiteral("extractWhat"));
    layout->addWidget(what);
    // Made without a parent; adding it to the layout gives it to the dialog, which then deletes
    // it.
    separate = new QCheckBox(QStringLiteral("Extract each page as a separate file"));
    separate->setObjectName(QStringLiteral("separate"));
    layout->addWidget(separate);
    deleteAfter = new QCheckBox(QStringLiteral("Delete the pages from this document after extracting"));
    deleteAfter->setObjectName(QStringLiteral("deleteAfter"));
    layout->addWidget(deleteAfter);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

bool ExtractPagesDialog::eachSeparately() const
{
    return separate->isChecked();
}

bool ExtractPagesDialog::deleteAfterwards() const
{
    return deleteAfter->isChecked();
}

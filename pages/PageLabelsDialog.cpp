/*
 * Lets the user choose a run of pages and how their labels read, and shows three sample labels
 * while the choice changes. The constructor builds the controls and connects style, prefix and
 * start to updateSample, which rewrites the sample line. firstPage, lastPage and range read the
 * controls afresh at each call and store nothing, so they must be called while the dialog still
 * exists. The sample is made from the same range() that a caller gets, so the two agree. The boxes
 * count pages from 1, the methods from 0.
 */
#include "PageLabelsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The numbering styles in the order the dialog offers them.
struct LabelsDialogStyle
{
    const char* text;
    char style;
};

// The first entry is the one selected when the dialog opens. The style character travels as the
// combo box's item data, so the order here can change without touching range().
constexpr LabelsDialogStyle labelsDialogStyles[] = {
    {"1, 2, 3, …", 'D'}, {"i, ii, iii, …", 'r'}, {"I, II, III, …", 'R'},
    {"a, b, c, …", 'a'}, {"A, B, C, …", 'A'},     {"None (prefix only)", 0},
};

} // namespace

PageLabelsDialog::PageLabelsDialog(const QList<int>& pages, int pageCount, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PageLabelsDialog"));
    setWindowTitle(QStringLiteral("Page labels"));
    // Keeps the boxes' range valid, 1 to 1, for a document without pages.
    const int count = std::max(pageCount, 1);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    fromBox = new QSpinBox;
    fromBox->setObjectName(QStringLiteral("fromPage"));
    toBox = new QSpinBox;
    toBox->setObjectName(QStringLiteral("toPage"));
    for (QSpinBox* box : {fromBox, toBox}) {
        // The range has to be set before the values: a new spin box ends at 99 and would cut a
        // later page down to that.
        box->setRange(1, count);
    }
    // Only the ends of the selection count, so pages 2, 5 and 9 (0-based) propose 3 to 10, with
    // the pages between them included.
    fromBox->setValue(pages.isEmpty() ? 1 : pages.first() + 1);
    toBox->setValue(pages.isEmpty() ? count : pages.last() + 1);
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(fromBox);
    pagesRow->addWidget(new QLabel(QStringLiteral("to")));
    pagesRow->addWidget(toBox);
    pagesRow->addStretch(1);
    form->addRow(QStringLiteral("Pages:"), pagesRow);

    style = new QComboBox;
    style->setObjectName(QStringLiteral("labelStyle"));
    for (const LabelsDialogStyle& entry : labelsDialogStyles) {
        style->addItem(QString::fromUtf8(entry.text), int(entry.style));
    }
    form->addRow(QStringLiteral("Style:"), style);

    prefix = new QLineEdit;
    prefix->setObjectName(QStringLiteral("labelPrefix"));
    prefix->setPlaceholderText(QStringLiteral("e.g. A-"));
    form->addRow(QStringLiteral("Prefix:"), prefix);

    start = new QSpinBox;
    start->setObjectName(QStringLiteral("labelStart"));
    start->setRange(1, largestStart);
    start->setValue(1);
    form->addRow(QStringLiteral("Start at:"), start);

    sample = new QLabel;
    sample->setObjectName(QStringLiteral("labelSample"));
    // The prefix is shown as typed, never taken for markup.
    sample->setTextFormat(Qt::PlainText);
    form->addRow(sample);
    layout->addLayout(form);

    auto* note = new QLabel(QStringLiteral("The pages after these keep their labels. Labels are saved with the "
                                           "file, and Quorvale's page box and Go to page understand them."));
    note->setObjectName(QStringLiteral("Muted"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Connected only now, when sample and all three inputs exist, because updateSample reads them
    // all. The values set above raised no update, hence the direct call at the end.
    connect(style, &QComboBox::currentIndexChanged, this, &PageLabelsDialog::updateSample);
    connect(prefix, &QLineEdit::textChanged, this, &PageLabelsDialog::updateSample);
    connect(start, &QSpinBox::valueChanged, this, &PageLabelsDialog::updateSample);
    updateSample();
}

int PageLabelsDialog::firstPage() const
{
    // The boxes may stand in either order: 9 and 4 give 3 here and 8 from lastPage.
    return std::min(fromBox->value(), toBox->value()) - 1;
}

int PageLabelsDialog::lastPage() const
{
    return std::max(fromBox->value(), toBox->value()) - 1;
}

LabelRange PageLabelsDialog::range() const
{
    LabelRange out;
    // Undoes the int that the constructor stored with each entry; 0 stands for a prefix without a
    // number.
    out.style = char(style->currentData().toInt());
    out.prefix = prefix->text();
    out.start = start->value();
    return out;
}

QString PageLabelsDialog::sampleText() const
{
    const LabelRange chosen = range();
    QStringList labels;
    for (int k = 0; k < 3; ++k) {
        // With the prefix "A-", the style 'D' and the start 5, the labels are A-5, A-6 and A-7.
        labels.append(chosen.prefix + PageLabels::formatNumber(chosen.style, qint64(chosen.start) + k));
    }
    return QStringLiteral("Sample: %1, …").arg(labels.join(QStringLiteral(", ")));
}

void PageLabelsDialog::updateSample()
{
    sample->setText(sampleText());
}

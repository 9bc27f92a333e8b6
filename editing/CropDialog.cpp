/*
 * Lets the user choose crop margins or one of two modes, and the pages they apply to, with a line
 * that previews the result for the current page. Settings come in and go out in points, while the
 * margin boxes hold inches, so marginBox and options() convert in opposite directions. Each change
 * of a margin or mode runs updatePreview, which reads the widgets afresh, greys out what the mode
 * overrides and rewrites the result line. The page range and parity do not affect the preview. The
 * dialog crops nothing itself; its caller reads options().
 */
#include "CropDialog.h"
#include "DialogTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Margins and page sizes are in points, 72 to the inch: 36 points show as 0.50 in.
constexpr double cropPointsPerInch = 72.0;

// Two decimals, as in the margin boxes: 612 points give "8.50".
QString cropInches(double points)
{
    return QString::number(points / cropPointsPerInch, 'f', 2);
}

} // namespace

// The widgets get their starting values before the signals are connected, because updatePreview
// uses the four boxes, both check boxes and the result label, and would meet null pointers if it
// ran halfway through.
CropDialog::CropDialog(const Options& initial, int currentPage, const QSizeF& pageSize, int pageCount,
                       QWidget* parent)
    : QDialog(parent), m_currentPage(currentPage), m_pageSize(pageSize)
{
    setWindowTitle(QStringLiteral("Crop Pages"));
    auto* layout = new QVBoxLayout(this);

    auto* margins = new QGroupBox(QStringLiteral("Take off each side"));
    auto* grid = new QGridLayout(margins);
    m_top = marginBox("CropTop", initial.top);
    m_bottom = marginBox("CropBottom", initial.bottom);
    m_left = marginBox("CropLeft", initial.left);
    m_right = marginBox("CropRight", initial.right);
    grid->addWidget(new QLabel(QStringLiteral("Top:")), 0, 0);
    grid->addWidget(m_top, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bottom:")), 0, 2);
    grid->addWidget(m_bottom, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Left:")), 1, 0);
    grid->addWidget(m_left, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Right:")), 1, 2);
    grid->addWidget(m_right, 1, 3);
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("CropResult"));
    grid->addWidget(m_result, 2, 0, 1, 4);
    layout->addWidget(margins);

    m_white = new QCheckBox(QStringLiteral("Remove white margins (each page to what is drawn on it)"));
    m_white->setObjectName(QStringLiteral("CropWhite"));
    m_white->setChecked(initial.white);
    layout->addWidget(m_white);
    m_reset = new QCheckBox(QStringLiteral("Show the whole page again (remove cropping)"));
    m_reset->setObjectName(QStringLiteral("CropReset"));
    m_reset->setChecked(initial.reset);
    layout->addWidget(m_reset);

    auto* pagesBox = new QGroupBox(QStringLiteral("Pages"));
    auto* row = new QHBoxLayout(pagesBox);
    row->addWidget(new QLabel(QStringLiteral("Pages:")));
    m_pages = new QLineEdit(initial.pages);
    m_pages->setObjectName(QStringLiteral("CropPages"));
    m_pages->setPlaceholderText(DialogTexts::pageRangeHint(pageCount));
    row->addWidget(m_pages, 1);
    m_parity = new QComboBox;
    m_parity->addItems({QStringLiteral("All pages in range"), QStringLiteral("Odd pages only"),
                        QStringLiteral("Even pages only")});
    // The item index is the parity value itself, so the order of the items must stay all, odd,
    // even. A number outside 0 to 2 is brought to the nearest end: 5 selects "Even pages only".
    m_parity->setCurrentIndex(std::clamp(initial.parity, 0, 2));
    row->addWidget(m_parity);
    layout->addWidget(pagesBox);

    auto* hint = new QLabel(QStringLiteral(
        "Cropping hides what is outside; nothing is deleted, and it can be undone or removed again."));
    hint->setWordWrap(true);
    hint->setEnabled(false);
    layout->addWidget(hint);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    for (QDoubleSpinBox* box : {m_top, m_bottom, m_left, m_right}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, &CropDialog::updatePreview);
    }
    connect(m_white, &QCheckBox::toggled, this, &CropDialog::updatePreview);
    connect(m_reset, &QCheckBox::toggled, this, &CropDialog::updatePreview);
    // Starting values emit nothing to the slot, so this call writes the first result line and
    // applies a mode that is already ticked.
    updatePreview();
}

// The box keeps 0 to 100 inches at two decimals, so a margin may come back slightly changed: 10
// points become 0.14 in, which options() returns as 10.08 points. A negative margin becomes 0.
QDoubleSpinBox* CropDialog::marginBox(const char* objectName, double points)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(QLatin1String(objectName));
    box->setRange(0, 100);
    box->setDecimals(2);
    box->setSingleStep(0.1);
    box->setSuffix(QStringLiteral(" in"));
    box->setValue(points / cropPointsPerInch);
    return box;
}

// Margins are returned even when a mode overrides them, so whoever reads the result must test
// reset first, then white, then the margins, as CropPlan::build does.
CropDialog::Options CropDialog::options() const
{
    Options o;
    o.left = m_left->value() * cropPointsPerInch;
    o.top = m_top->value() * cropPointsPerInch;
    o.right = m_right->value() * cropPointsPerInch;
    o.bottom = m_bottom->value() * cropPointsPerInch;
    o.white = m_white->isChecked();
    o.reset = m_reset->isChecked();
    o.pages = m_pages->text().trimmed();
    o.parity = m_parity->currentIndex();
    return o;
}

// Reset outranks white, and white outranks the margins. Disabled controls keep their values, so
// unticking a mode brings the earlier settings back into play.
void CropDialog::updatePreview()
{
    const bool reset = m_reset->isChecked();
    const bool white = m_white->isChecked();
    for (QDoubleSpinBox* box : {m_top, m_bottom, m_left, m_right}) {
        box->setEnabled(!reset && !white);
    }
    m_white->setEnabled(!reset);
    // The label outlives each call, so the rich text format set for the red message has to be
    // undone before a plain one is written.
    m_result->setTextFormat(Qt::PlainText);
    if (reset) {
        m_result->setText(QStringLiteral("The pages show all of themselves again."));
        return;
    }
    if (white) {
        m_result->setText(QStringLiteral("Each page is cropped to what is drawn on it."));
        return;
    }
    // On a page 612 points wide, 1 in off the left and 1 in off the right leave 612 - 144 = 468
    // points, shown as 6.50 in.
    const double width = m_pageSize.width() - (m_left->value() + m_right->value()) * cropPointsPerInch;
    const double height = m_pageSize.height() - (m_top->value() + m_bottom->value()) * cropPointsPerInch;
    // Exactly 10 points still pass, the same limit as in CropPlan::build. Only the current page is
    // measured here, so a smaller page in the range can still be too small when this line is not
    // red.
    if (width < smallestSide || height < smallestSide) {
        m_result->setTextFormat(Qt::RichText);
        m_result->setText(
            QStringLiteral("<span style='color:#b00020'>The margins leave nothing of page %1.</span>")
                .arg(m_currentPage + 1));
        return;
    }
    m_result->setText(QStringLiteral("Page %1 becomes %2 × %3 in (from %4 × %5 in).")
                          .arg(QString::number(m_currentPage + 1), cropInches(width), cropInches(height),
                               cropInches(m_pageSize.width()), cropInches(m_pageSize.height())));
}

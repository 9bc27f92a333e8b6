/*
 * Offers four export targets and adapts the rest of the form to the one chosen. A single number
 * links the parts: the row in targetTexts, the position in m_targets and Options::target are the
 * same index. The constructor makes the buttons from the table and sets the starting values; a
 * toggled button then leads to updateControls, which asks target() for the index and shows what
 * belongs to it. options() reads the widgets back at the end.
 */
#include "ExportOfficeDialog.h"
#include "DialogTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both texts are UTF-8 literals and become QStrings where they are used.
struct TargetText
{
    const char* button;
    const char* description;
};

// The order is fixed by the target numbers, so moving a row changes what a given number means. The
// 3 in the constructor's clamp and in target() is the last index of this table.
const TargetText targetTexts[] = {
    {"Word document (.docx)",
     "Paragraphs with their fonts, sizes, colors and alignment, each page a section of its own size; table rows "
     "with tab stops. Drawings, shading and pictures can stay as a picture behind the text. Text recognized in "
     "scans is used as text."},
    {"Excel workbook (.xlsx)",
     "The text of each page in rows and columns, found from where it stands on the page; plain numbers become "
     "numbers. Works best for tables."},
    {"PowerPoint presentation (.pptx)",
     "A slide per page: the page's drawings and pictures as the slide's picture, each paragraph as an editable "
     "text box on top."},
    {"Pictures (PNG, JPEG or TIFF)",
     "Each page as a picture, or every picture in the document as it is stored (more choices next)."},
};

} // namespace

ExportOfficeDialog::ExportOfficeDialog(const Options& initial, int pageCount, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export a PDF"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* group = new QGroupBox(QStringLiteral("Export to"));
    auto* groupLayout = new QVBoxLayout(group);
    for (const TargetText& text : targetTexts) {
        auto* button = new QRadioButton(QString::fromUtf8(text.button));
        groupLayout->addWidget(button);
        m_targets << button;
    }
    // The clamp keeps at() inside the list, so a target of 7 starts as pictures. It also makes
    // sure that one button is checked from the start.
    m_targets.at(std::clamp(initial.target, 0, 3))->setChecked(true);
    layout->addWidget(group);

    m_description = new QLabel;
    m_description->setWordWrap(true);
    // Room for several lines is held even for a short description, so the rows below move less
    // when the target changes.
    m_description->setMinimumHeight(54);
    layout->addWidget(m_description);

    auto* form = new QFormLayout;
    m_pages = new QLineEdit(initial.pages);
    m_pages->setPlaceholderText(DialogTexts::pageRangeHint(pageCount));
    form->addRow(QStringLiteral("Pages:"), m_pages);
    m_parity = new QComboBox;
    m_parity->addItems(
        {QStringLiteral("All pages in the range"), QStringLiteral("Odd pages only"), QStringLiteral("Even pages only")});
    m_parity->setCurrentIndex(std::clamp(initial.parity, 0, 2));
    form->addRow(m_parity);
    m_oneWorksheet = new QCheckBox(QStringLiteral("All pages on one worksheet (otherwise a worksheet per page)"));
    m_oneWorksheet->setChecked(initial.oneWorksheet);
    form->addRow(m_oneWorksheet);
    m_keepDrawings = new QCheckBox(QStringLiteral("Keep drawings, shading and pictures (as a picture behind the text)"));
    m_keepDrawings->setChecked(initial.keepDrawings);
    form->addRow(m_keepDrawings);
    m_dpi = new QComboBox;
    for (int dpi : {100, 150, 200}) {
        m_dpi->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    }
    // A resolution that is not listed gives -1 and falls back to the first item: 150 finds the
    // second, 300 ends up as 100 dpi.
    m_dpi->setCurrentIndex(std::max(0, m_dpi->findData(int(initial.pictureDpi))));
    form->addRow(QStringLiteral("Page pictures:"), m_dpi);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // The accept role makes the button box emit accepted for this button, just as it would for a
    // standard OK button.
    QPushButton* primary = buttons->addButton(QStringLiteral("Export…"), QDialogButtonBox::AcceptRole);
    primary->setObjectName(QStringLiteral("Primary"));
    primary->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // as_const keeps the loop from detaching the list, which a range-for over a non-const QList
    // may do.
    for (QRadioButton* button : std::as_const(m_targets)) {
        connect(button, &QRadioButton::toggled, this, &ExportOfficeDialog::updateControls);
    }

    // The height is taken before updateControls hides rows, so it has room for both check boxes
    // although they are never shown together.
    resize(560, sizeHint().height());
    updateControls();
}

int ExportOfficeDialog::target() const
{
    // Pictures are the fallback: when none of the first three buttons is checked, the answer is 3.
    for (int i = 0; i < 3; ++i) {
        if (m_targets.at(i)->isChecked()) {
            return i;
        }
    }
    return 3;
}

void ExportOfficeDialog::updateControls()
{
    const int chosen = target();
    m_description->setText(QString::fromUtf8(targetTexts[chosen].description));
    // For pictures the range is greyed, because the picture export asks for pages itself. The two
    // check boxes below are hidden where they don't apply, while the resolution stays in sight and
    // is merely greyed.
    m_pages->setEnabled(chosen != 3);
    m_parity->setEnabled(chosen != 3);
    m_oneWorksheet->setVisible(chosen == 1);
    m_keepDrawings->setVisible(chosen == 0);
    m_dpi->setEnabled(chosen == 2);
}

ExportOfficeDialog::Options ExportOfficeDialog::options() const
{
    // Hidden and greyed rows are read as well, so a Word export can come back with oneWorksheet
    // set. Which values matter follows from target.
    Options options;
    options.target = target();
    options.pages = m_pages->text().trimmed();
    options.parity = m_parity->currentIndex();
    options.oneWorksheet = m_oneWorksheet->isChecked();
    options.keepDrawings = m_keepDrawings->isChecked();
    options.pictureDpi = m_dpi->currentData().toDouble();
    return options;
}

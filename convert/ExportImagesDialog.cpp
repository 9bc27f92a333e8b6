/*
 * Fills a form from a set of options and reads the same widgets back into a new set. The
 * constructor sets the starting values first, then connects the signals and calls updateControls
 * once, so the greyed-out parts match the starting choice. From then on the mode buttons and the
 * format box lead to updateControls and the folder button to browse. The widgets hold all the
 * state, so options() gives their values as they stand at the moment of the call.
 */
#include "ExportImagesDialog.h"
#include "DialogTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

ExportImagesDialog::ExportImagesDialog(const Options& initial, int pageCount, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export a PDF as pictures"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    // Both buttons end up as children of the dialog, and Qt makes radio buttons with one parent
    // exclusive: checking one clears the other.
    m_pagesButton = new QRadioButton(QStringLiteral("Each page as a picture"));
    m_storedButton =
        new QRadioButton(QStringLiteral("Every picture in the document, as stored (JPEGs exactly as they are)"));
    (initial.storedPictures ? m_storedButton : m_pagesButton)->setChecked(true);
    layout->addWidget(m_pagesButton);
    layout->addWidget(m_storedButton);

    m_pagesGroup = new QGroupBox(QStringLiteral("Pages as pictures"));
    auto* pagesForm = new QFormLayout(m_pagesGroup);
    m_format = new QComboBox;
    m_format->setObjectName(QStringLiteral("ExportFormat"));
    m_format->addItem(QStringLiteral("PNG (lossless)"), QStringLiteral("png"));
    m_format->addItem(QStringLiteral("JPEG (smaller)"), QStringLiteral("jpg"));
    m_format->addItem(QStringLiteral("TIFF (lossless, for archives and fax)"), QStringLiteral("tif"));
    // findData gives -1 for a format that is not listed, and max turns that into 0, so an unknown
    // format starts as PNG. The item's data, not its label, is what options() returns.
    m_format->setCurrentIndex(std::max(0, m_format->findData(initial.format)));
    pagesForm->addRow(QStringLiteral("Format:"), m_format);
    m_dpi = new QComboBox;
    for (int dpi : {72, 96, 150, 200, 300, 600}) {
        m_dpi->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    }
    // The items carry whole numbers, so the resolution is cut to an int for the search: 150.0
    // finds the third item, while 120 finds none and falls back to 72 dpi.
    m_dpi->setCurrentIndex(std::max(0, m_dpi->findData(int(initial.dpi))));
    pagesForm->addRow(QStringLiteral("Resolution:"), m_dpi);
    m_quality = new QSpinBox;
    // The range has to come before the value: a spin box starts with a maximum of 99 and would cut
    // a quality of 100 down to it.
    m_quality->setRange(10, 100);
    m_quality->setValue(initial.jpegQuality);
    pagesForm->addRow(QStringLiteral("JPEG quality:"), m_quality);
    m_oneTiff = new QCheckBox(QStringLiteral("All pages in one TIFF file"));
    m_oneTiff->setChecked(initial.oneTiff);
    pagesForm->addRow(m_oneTiff);
    layout->addWidget(m_pagesGroup);

    m_picturesGroup = new QGroupBox(QStringLiteral("Pictures"));
    auto* picturesForm = new QFormLayout(m_picturesGroup);
    m_minSize = new QSpinBox;
    // Set before the value for the same reason, as a size of 200 would otherwise become 99. A
    // starting value of 0 is raised to 1.
    m_minSize->setRange(1, 4000);
    m_minSize->setSuffix(QStringLiteral(" pixels"));
    m_minSize->setValue(initial.minPictureSize);
    picturesForm->addRow(QStringLiteral("Leave out pictures smaller than"), m_minSize);
    layout->addWidget(m_picturesGroup);

    auto* where = new QGroupBox(QStringLiteral("Pages and folder"));
    auto* whereForm = new QFormLayout(where);
    m_pages = new QLineEdit(initial.pages);
    // A placeholder is not part of text(), so a field left alone still reads as empty.
    m_pages->setPlaceholderText(DialogTexts::pageRangeHint(pageCount));
    m_parity = new QComboBox;
    m_parity->addItems(
        {QStringLiteral("All pages in range"), QStringLiteral("Odd pages only"), QStringLiteral("Even pages only")});
    // The index is the parity itself, so the items must stay in the order all, odd, even. The
    // clamp turns 5 into 2 and -1 into 0, as an index outside the list would leave nothing
    // selected.
    m_parity->setCurrentIndex(std::clamp(initial.parity, 0, 2));
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(m_pages, 1);
    pagesRow->addWidget(m_parity);
    whereForm->addRow(QStringLiteral("Pages:"), pagesRow);
    m_folder = new QLineEdit(initial.folder);
    auto* browseButton = new QPushButton(QStringLiteral("Browse…"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browseButton);
    whereForm->addRow(QStringLiteral("Save in:"), folderRow);
    layout->addWidget(where);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Export"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, &ExportImagesDialog::browse);
    // A change of mode toggles both buttons and so runs updateControls twice. That does no harm,
    // since it works out everything from the current state and adds nothing up.
    connect(m_pagesButton, &QRadioButton::toggled, this, &ExportImagesDialog::updateControls);
    connect(m_storedButton, &QRadioButton::toggled, this, &ExportImagesDialog::updateControls);
    connect(m_format, &QComboBox::currentIndexChanged, this, &ExportImagesDialog::updateControls);
    // The starting values were set before the connections existed, so none of them has reached
    // updateControls yet.
    updateControls();
}

void ExportImagesDialog::updateControls()
{
    const bool pages = m_pagesButton->isChecked();
    const QString format = m_format->currentData().toString();
    m_pagesGroup->setEnabled(pages);
    m_picturesGroup->setEnabled(m_storedButton->isChecked());
    // Quality and the one-file box depend on mode and format together: with pages and "jpg" the
    // quality is open and the box greyed, with "tif" the other way round, with "png" both are
    // greyed.
    m_quality->setEnabled(pages && format == QLatin1String("jpg"));
    m_oneTiff->setEnabled(pages && format == QLatin1String("tif"));
}

void ExportImagesDialog::browse()
{
    // Cancelling the folder dialog gives an empty string, and the folder typed before then stays.
    const QString folder = QFileDialog::getExistingDirectory(this, windowTitle(), m_folder->text());
    if (!folder.isEmpty()) {
        m_folder->setText(folder);
    }
}

ExportImagesDialog::Options ExportImagesDialog::options() const
{
    // Greyed fields are read too: with PNG chosen, a quality of 80 still comes back as 80. Page
    // text of nothing but blanks is trimmed to empty, which stands for the whole document. The
    // folder is passed on without a look at whether it exists.
    Options options;
    options.storedPictures = m_storedButton->isChecked();
    options.format = m_format->currentData().toString();
    options.dpi = m_dpi->currentData().toDouble();
    options.jpegQuality = m_quality->value();
    options.oneTiff = m_oneTiff->isChecked();
    options.minPictureSize = m_minSize->value();
    options.pages = m_pages->text().trimmed();
    options.parity = m_parity->currentIndex();
    options.folder = m_folder->text().trimmed();
    return options;
}

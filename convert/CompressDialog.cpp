/*
 * Builds the compression form and turns its controls into a CompressOptions. The controls are the
 * only store of the choices: picking a level writes that preset's values into them, and options()
 * reads them back, so a clean-up box changed after picking a preset still counts. The level's list
 * index links the parts: 0 to 2 are handed to CompressOptions::forLevel() as presets, and 3 is
 * Custom, which unlocks the picture group.
 */
#include "CompressDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Makes a box for whole ppi values with the shared lower bound. A value set from code is held to
// the same range as a typed one, so a preset outside it would be shown, and returned by options(),
// as the nearest bound. The box has no parent until a layout takes it.
QDoubleSpinBox* ppiBox(double maximum)
{
    auto* box = new QDoubleSpinBox;
    box->setRange(CompressDialog::leastPpi, maximum);
    box->setDecimals(0);
    box->setSuffix(QStringLiteral(" ppi"));
    return box;
}

QLabel* wrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

CompressDialog::CompressDialog(bool signedDocument, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Compress a PDF"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* levelRow = new QFormLayout;
    m_level = new QComboBox;
    m_level->setObjectName(QStringLiteral("CompressLevel"));
    // The order matters: the index goes straight to CompressOptions::forLevel(), and applyLevel()
    // and options() test for 3 as Custom. An entry added or moved here needs those places and
    // presetCount changed with it.
    m_level->addItems({QStringLiteral("Smallest file (for the screen: 96 ppi)"),
                       QStringLiteral("Balanced (e-mail and e-books: 150 ppi)"),
                       QStringLiteral("High quality (for printing: 300 ppi)"), QStringLiteral("Custom")});
    levelRow->addRow(QStringLiteral("Compress for:"), m_level);
    layout->addLayout(levelRow);

    m_pictures = new QGroupBox(QStringLiteral("Pictures"));
    auto* pictures = new QFormLayout(m_pictures);
    m_targetPpi = ppiBox(mostTargetPpi);
    // The threshold may go up to 2400 while the target stops at 1200, so even at the highest
    // target a picture can be required to be much sharper before it is scaled.
    m_thresholdPpi = ppiBox(mostThresholdPpi);
    auto* scale = new QHBoxLayout;
    scale->addWidget(m_targetPpi);
    scale->addWidget(new QLabel(QStringLiteral("when they are sharper than")));
    scale->addWidget(m_thresholdPpi);
    pictures->addRow(QStringLiteral("Scale pictures down to"), scale);
    m_quality = new QSpinBox;
    m_quality->setRange(leastQuality, mostQuality);
    pictures->addRow(QStringLiteral("JPEG quality (10-100):"), m_quality);
    m_convertLossless = new QCheckBox(
        QStringLiteral("Store lossless pictures as JPEG too (smaller, but not for sharp-edged line art)"));
    pictures->addRow(m_convertLossless);
    m_recompressJpeg = new QCheckBox(QStringLiteral("Store JPEG pictures again at this quality"));
    pictures->addRow(m_recompressJpeg);
    layout->addWidget(m_pictures);

    auto* cleanUp = new QGroupBox(QStringLiteral("Clean up"));
    auto* cleanLayout = new QVBoxLayout(cleanUp);
    m_subsetFonts = new QCheckBox(QStringLiteral("Keep only the letters used of fonts embedded whole"));
    m_removeExtras = new QCheckBox(QStringLiteral("Remove page thumbnails and other programs' private data"));
    m_removeXmp =
        new QCheckBox(QStringLiteral("Remove the XMP metadata (Title and Author in Document Properties stay)"));
    m_objectStreams = new QCheckBox(QStringLiteral("Pack the file's structure (object streams)"));
    m_fastWebView = new QCheckBox(QStringLiteral("Fast Web View (the first page shows while the rest downloads)"));
    // These boxes stay enabled at every level, unlike the picture group, so a preset's clean-up
    // can be adjusted without switching to Custom.
    for (QCheckBox* box : {m_subsetFonts, m_removeExtras, m_removeXmp, m_objectStreams, m_fastWebView}) {
        cleanLayout->addWidget(box);
    }
    layout->addWidget(cleanUp);

    layout->addWidget(
        wrappedLabel(QStringLiteral("The compressed copy is saved as a new file; this document stays as it is.")));
    if (signedDocument) {
        QLabel* warning = wrappedLabel(
            QStringLiteral("<b>This file is signed.</b> The compressed copy is a different file, so its signatures "
                           "won't be valid in it. Keep the signed original."));
        warning->setObjectName(QStringLiteral("CompressSigned"));
        layout->addWidget(warning);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Compress…"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Selected before the signal is connected, so this change does not reach applyLevel(); the
    // direct call below fills the controls once, when all of them exist.
    m_level->setCurrentIndex(1);
    connect(m_level, &QComboBox::currentIndexChanged, this, &CompressDialog::applyLevel);
    applyLevel();
}

// Runs on each change of level. Going from a preset to Custom leaves that preset's numbers as the
// starting point, while going from Custom to a preset overwrites what was entered, clean-up boxes
// included.
void CompressDialog::applyLevel()
{
    const int level = m_level->currentIndex();
    const bool custom = level == 3;
    if (!custom) {
        const CompressOptions preset = CompressOptions::forLevel(level);
        m_targetPpi->setValue(preset.targetPpi);
        m_thresholdPpi->setValue(preset.thresholdPpi);
        m_quality->setValue(preset.jpegQuality);
        m_convertLossless->setChecked(preset.convertLossless);
        m_recompressJpeg->setChecked(preset.recompressJpeg);
        m_subsetFonts->setChecked(preset.subsetFonts);
        m_removeExtras->setChecked(preset.removeThumbnailsAndPieceInfo);
        m_removeXmp->setChecked(preset.removeXmpMetadata);
        m_objectStreams->setChecked(preset.objectStreams);
        m_fastWebView->setChecked(preset.fastWebView);
    }
    // Disabling the group only blocks editing; its boxes keep their values, and options() reads
    // them for presets too.
    m_pictures->setEnabled(custom);
}

CompressOptions CompressDialog::options() const
{
    CompressOptions options;
    options.targetPpi = m_targetPpi->value();
    // The two boxes don't limit each other, so the order is enforced here: a target of 300 with a
    // threshold of 200 gives a threshold of 300.
    options.thresholdPpi = std::max(m_targetPpi->value(), m_thresholdPpi->value());
    options.jpegQuality = m_quality->value();
    options.convertLossless = m_convertLossless->isChecked();
    options.recompressJpeg = m_recompressJpeg->isChecked();
    // A preset's handling of scanned pages has no box of its own; Custom
    // leaves pictures to the boxes.
    options.recompressScans = CompressOptions::forLevel(m_level->currentIndex()).recompressScans &&
                              m_level->currentIndex() != 3;
    options.subsetFonts = m_subsetFonts->isChecked();
    options.removeThumbnailsAndPieceInfo = m_removeExtras->isChecked();
    options.removeXmpMetadata = m_removeXmp->isChecked();
    options.objectStreams = m_objectStreams->isChecked();
    options.fastWebView = m_fastWebView->isChecked();
    return options;
}

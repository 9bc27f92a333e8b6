#pragma once

#include "content/CompressOptions.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;

// Asks how to compress a copy of the document: a level, or custom picture
// settings, and the clean-up options. Opens with the balanced level; stores
// nothing.
class CompressDialog : public QDialog
{
    Q_OBJECT

public:
    // signedDocument shows the warning that the copy's signatures won't be
    // valid.
    explicit CompressDialog(bool signedDocument, QWidget* parent = nullptr);

    // The options of the controls; the threshold is never below the target.
    CompressOptions options() const;

    // The ranges of the picture boxes: target and threshold resolution in
    // ppi, JPEG quality; and the presets of the level list before "Custom".
    static constexpr double leastPpi = 36;
    static constexpr double mostTargetPpi = 1200;
    static constexpr double mostThresholdPpi = 2400;
    static constexpr int leastQuality = 10;
    static constexpr int mostQuality = 100;
    static constexpr int presetCount = 3;

private:
    // A preset sets every value, the clean-up boxes included; "Custom" keeps
    // the values shown and only enables the picture settings.
    void applyLevel();

    QComboBox* m_level;
    QGroupBox* m_pictures;
    QDoubleSpinBox* m_targetPpi;
    QDoubleSpinBox* m_thresholdPpi;
    QSpinBox* m_quality;
    QCheckBox* m_convertLossless;
    QCheckBox* m_recompressJpeg;
    QCheckBox* m_subsetFonts;
    QCheckBox* m_removeExtras;
    QCheckBox* m_removeXmp;
    QCheckBox* m_objectStreams;
    QCheckBox* m_fastWebView;
};

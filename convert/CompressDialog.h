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

#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;

// "Extract pages": whether the chosen pages go to one file or one file each,
// and whether they are deleted from the document afterwards. Both start off.
class ExtractPagesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExtractPagesDialog(const QList<int>& pages, QWidget* parent = nullptr);

    bool eachSeparately() const;
    bool deleteAfterwards() const;

    QCheckBox* separate;
    QCheckBox* deleteAfter;
};

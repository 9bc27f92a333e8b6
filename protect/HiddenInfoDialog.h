#pragma once

#include "security/Redactor.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;

// What to remove of the hidden information a document holds: ten check boxes,
// one per switch of Redactor::SanitizeOptions in its order, each listing the
// survey lines of its kind. In the sanitize mode every box is checked and
// fixed; otherwise a box starts checked when something of its kind was found.
// A signed document is told that its signatures will not hold afterwards.
// GUI thread.
class HiddenInfoDialog : public QDialog
{
    Q_OBJECT

public:
    HiddenInfoDialog(const QStringList& survey, bool sanitize, bool isSigned, QWidget* parent = nullptr);

    // Every switch as its box is checked.
    Redactor::SanitizeOptions options() const;

    // The survey's lines that name hidden information, in their order: every
    // kind a box lists except the earlier versions, which any save writes
    // anew, and without the sentences about pages that couldn't be read.
    // Empty when nothing hidden is left to offer for removal.
    static QStringList hiddenInformationLeft(const QStringList& survey);

private:
    QList<QCheckBox*> m_boxes;
};

#pragma once

#include <QDialog>

// The program's version and acknowledgements, with buttons that open the
// terms of use and the privacy policy over it. Run with exec() by its caller.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent);
};

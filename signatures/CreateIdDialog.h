#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// Asks for the name, organization, e-mail address and password of a new
// self-signed digital ID and has it made. It ends accepted only once the ID
// exists; refusals show in its red line and keep what was typed. GUI thread.
class CreateIdDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CreateIdDialog(QWidget* parent = nullptr);

    // The reference of the ID made; empty until one was.
    QString createdRef;

public slots:
    // The Create button: the passwords must match, then the ID is made.
    void tryCreate();

private:
    QLineEdit* m_name = nullptr;
    QLineEdit* m_organization = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_error = nullptr;
};

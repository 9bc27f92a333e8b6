#pragma once

#include <QDialog>
#include <QString>

class IdListing;
class QLabel;
class QPushButton;
class QTreeWidget;

// Lists the digital IDs the user can sign with and lets the user create,
// import and remove them and look at their certificates. Every change is
// made at once through WinCrypto and followed by a reload, so the list always
// shows what WinCrypto::digitalIds gives. Each row carries the ID's reference
// (Qt::UserRole) and, for IDs kept in files, the bytes of the certificate file
// beside it (Qt::UserRole + 1). GUI thread.
class DigitalIdsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DigitalIdsDialog(QWidget* parent = nullptr);

    // Lists the IDs anew beside the window and then shows them: the row of
    // selectRef becomes current, else the first.
    void reload(const QString& selectRef);
    // Whether the IDs are being listed.
    bool isListing() const;

public slots:
    void updateButtons();
    void createNew();
    void importFile();
    void removeSelected();
    void showDetails();

protected:
    // The list's viewport changing size fits the columns again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Columns 1 to 3 fit their texts, each within a fifth of the list's
    // width, so that the name keeps room to be read.
    void fitColumns();
    // Shows the IDs of the listing that ended.
    void showIds();

    QTreeWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_details = nullptr;
    QLabel* m_storesNote = nullptr;
    IdListing* m_listing = nullptr;
    QString m_selectRef;
};

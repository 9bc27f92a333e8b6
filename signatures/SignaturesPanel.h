#pragma once

#include "SignatureReport.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

// The Signatures side panel: one top-level item per signature field of the
// current document with its status, the details of the chosen one, and the
// buttons that act on it. The panel only shows and asks; the window does the
// work on the list it gave. Every index sent is a position in that list.
// GUI thread only.
class SignaturesPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SignaturesPanel(QWidget* parent = nullptr);

    // Shows reports; hasDocument tells which empty text an empty list gets.
    void setSignatures(const QList<SignatureReport>& reports, bool hasDocument);
    // Fills the details and the buttons from the tree's current item.
    void showDetails();

    // The colour of a status in the tree and the details heading.
    static QColor statusColor(int status);

    QTreeWidget* tree = nullptr;
    QLabel* details = nullptr;
    QLabel* emptyLabel = nullptr;
    QPushButton* validateButton = nullptr;
    QPushButton* signedVersionButton = nullptr;
    QPushButton* certificateButton = nullptr;
    QPushButton* trustButton = nullptr;
    QList<SignatureReport> reports;

signals:
    void validateRequested();
    void signedVersionRequested(int index);
    void certificateRequested(int index);
    void trustRequested(int index);
    void signatureActivated(int index);

private:
    // The report index of the current item's top-level item; -1 without one.
    int currentIndex() const;
    void setSignatureButtonsEnabled(bool on);
};

#pragma once

#include <QByteArray>
#include <QDialog>

// The certificate viewer: who a certificate was issued to and by, its serial
// number, validity, usages and fingerprints, and the chain it leads to with
// whether the chain is trusted. Read-only; GUI thread.
class CertificateDialog : public QDialog
{
    Q_OBJECT

public:
    // der: a DER certificate; bytes that aren't one show "This isn't a certificate."
    explicit CertificateDialog(const QByteArray& der, QWidget* parent = nullptr);
};

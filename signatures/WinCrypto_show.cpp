// WinCrypto: showing a certificate in the program's certificate viewer.
#include "WinCrypto.h"

#include "CertificateDialog.h"
#include "program/App.h"

void WinCrypto::showCertificate(const QByteArray& der, QWidget* owner)
{
    // Test runs show no dialogs; bytes that aren't a certificate show nothing.
    if (App::testMode() || certificateInfo(der).ref.isEmpty()) {
        return;
    }
    CertificateDialog dialog(der, owner);
    dialog.exec();
}

// The certificate-store module as the fuzz targets have it: never there. The
// readers of certificate and ID files don't need the user's database; the
// "MY" and "AddressBook" stores they link against report it missing, as on a
// machine without NSS.
#include "modules/CertStoreModule.h"

CertStoreModule::Module* CertStoreModule::module(QString* error)
{
    if (error) {
        *error = QStringLiteral("The certificate database isn't part of the fuzz targets.");
    }
    return nullptr;
}

bool CertStoreModule::askPin(const QString&, const QString&, QString*)
{
    return false;
}

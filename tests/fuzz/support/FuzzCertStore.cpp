// The certificate-store and network modules as the fuzz targets have them:
// never there. The readers of certificate and ID files don't need the user's
// database; the "MY" and "AddressBook" stores they link against report it
// missing, as on a machine without NSS.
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

#include "modules/NetworkModule.h"

// Nor the network: a time stamp asked for while signing finds no module.
NetworkModule::Module* NetworkModule::module(QString* error)
{
    if (error) {
        *error = QStringLiteral("The network isn't part of the fuzz targets.");
    }
    return nullptr;
}

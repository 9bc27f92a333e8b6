#include "TestStores.h"

#include <QDir>
#include <QFile>

namespace {

const QString storesSoftHsm = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QString storesPfxPassword = QStringLiteral("transfer");

bool storesWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs a tool; empty, or what it said when it failed.
QString storesRun(const QString& program, const QStringList& arguments)
{
    const TestCertificates::Tool tool = TestCertificates::runTool(program, arguments);
    if (tool.ran && tool.exitCode == 0) {
        return {};
    }
    return QStringLiteral("%1 %2: %3").arg(program, arguments.join(u' '), QString::fromUtf8(tool.output));
}

} // namespace

TestStores::Stores TestStores::make(const QString& folder)
{
    Stores stores;
    TestCertificates::Options rsa;
    rsa.rsa = true;
    stores.databaseId = TestCertificates::make(QStringLiteral("Database Signer"), nullptr, rsa);
    stores.tokenId = TestCertificates::make(QStringLiteral("Token Signer"), nullptr, rsa);
    stores.otherPerson = TestCertificates::make(QStringLiteral("Other Person"), nullptr, rsa);

    const QDir root(folder);
    const QString home = root.filePath(QStringLiteral("home"));
    const QString database = home + QStringLiteral("/.pki/nssdb");
    const QString staging = root.filePath(QStringLiteral("staging"));
    const QString tokens = root.filePath(QStringLiteral("tokens"));
    const QString config = root.filePath(QStringLiteral("softhsm2.conf"));
    for (const QString& path : {database, home + QStringLiteral("/.config/pkcs11/modules"), staging, tokens}) {
        root.mkpath(path);
    }
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("SOFTHSM2_CONF", QFile::encodeName(config));

    const QString databasePfx = root.filePath(QStringLiteral("database.p12"));
    const QString tokenPfx = root.filePath(QStringLiteral("token.p12"));
    const QString otherCer = root.filePath(QStringLiteral("other.cer"));
    // The user's own module file has the system's name, so that p11-kit
    // loads SoftHSM once, with this configuration.
    if (!storesWrite(config, QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\n")
                                 .arg(tokens).toUtf8()) ||
        !storesWrite(home + QStringLiteral("/.config/pkcs11/modules/softhsm2.module"),
                     QStringLiteral("module: %1\n").arg(storesSoftHsm).toUtf8()) ||
        !storesWrite(databasePfx, TestCertificates::pfx(*stores.databaseId, storesPfxPassword)) ||
        !storesWrite(tokenPfx, TestCertificates::pfx(*stores.tokenId, storesPfxPassword)) ||
        !storesWrite(otherCer, stores.otherPerson->der)) {
        stores.error = QStringLiteral("The files of the stores couldn't be written.");
        return stores;
    }
    const QString db = QStringLiteral("sql:") + database;
    const QString stage = QStringLiteral("sql:") + staging;
    const QList<QPair<QString, QStringList>> steps = {
        {QStringLiteral("softhsm2-util"),
         {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), tokenName,
          QStringLiteral("--pin"), tokenPin, QStringLiteral("--so-pin"), QStringLiteral("87654321")}},
        {QStringLiteral("certutil"),
         {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")}},
        {QStringLiteral("pk12util"),
         {QStringLiteral("-i"), databasePfx, QStringLiteral("-d"), db, QStringLiteral("-W"), storesPfxPassword}},
        {QStringLiteral("certutil"),
         {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"), QStringLiteral("Other Person"),
          QStringLiteral("-t"), QStringLiteral(",,"), QStringLiteral("-i"), otherCer}},
        // The token's ID goes in through a database of its own that has
        // SoftHSM added, so that the user's database doesn't list it.
        {QStringLiteral("certutil"),
         {QStringLiteral("-N"), QStringLiteral("-d"), stage, QStringLiteral("--empty-password")}},
        {QStringLiteral("modutil"),
         {QStringLiteral("-dbdir"), stage, QStringLiteral("-add"), QStringLiteral("SoftHSM"),
          QStringLiteral("-libfile"), storesSoftHsm, QStringLiteral("-force")}},
        {QStringLiteral("pk12util"),
         {QStringLiteral("-i"), tokenPfx, QStringLiteral("-d"), stage, QStringLiteral("-h"), tokenName,
          QStringLiteral("-W"), storesPfxPassword, QStringLiteral("-K"), tokenPin}},
    };
    for (const auto& [program, arguments] : steps) {
        stores.error = storesRun(program, arguments);
        if (!stores.error.isEmpty()) {
            break;
        }
    }
    return stores;
}

/*
 * Sets up a home folder of its own with an NSS database and SoftHSM tokens, and fills them with
 * test keys and certificates by running command-line tools. TestStores::make() writes the input
 * files first, then runs a list of steps in order, since later ones use the tokens and databases
 * that earlier ones create. It points HOME and SOFTHSM2_CONF at the new folders for the whole
 * process, and the tools inherit both. Errors travel as text: an empty string is success, and the
 * first failure ends the work.
 */
#include "TestStores.h"

#include <QDir>
#include <QFile>

#include <openssl/x509.h>

namespace {

// Protects the PKCS #12 files on their way from TestCertificates::pfx() to pk12util, so both sides
// have to use the same one.
const QString storesPfxPassword = QStringLiteral("transfer");
// Each token needs one when it is initialised; the later steps log in with tokenPin.
const QString storesSoPin = QStringLiteral("87654321");

bool storesWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when all bytes were accepted. An older file at path is replaced.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs a tool; empty, or what it said when it failed.
QString storesRun(const QString& program, const QStringList& arguments)
{
    // A tool that isn't installed also counts as failed; its output is empty then, so the message
    // ends after the colon. What a successful tool printed is dropped.
    const TestCertificates::Tool tool = TestCertificates::runTool(program, arguments);
    if (tool.ran && tool.exitCode == 0) {
        return {};
    }
    return QStringLiteral("%1 %2: %3").arg(program, arguments.join(u' '), QString::fromUtf8(tool.output));
}

// The DER of a key: PKCS #8 for the private key, SubjectPublicKeyInfo for its
// public half.
QByteArray storesPrivateDer(EVP_PKEY* key)
{
    // The result is not encrypted, so pkcs11-tool can read it without a password. The key itself
    // is only read and stays with its owner.
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    unsigned char* der = nullptr;
    const int size = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
    const QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char*>(der), size) : QByteArray();
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    return bytes;
}

QByteArray storesPublicDer(EVP_PKEY* key)
{
    // A null pointer makes i2d_PUBKEY allocate the buffer. The bytes are copied before it is
    // freed, and a failure gives an empty result.
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    const QByteArray bytes = size > 0 ? QByteArray(reinterpret_cast<const char*>(der), size) : QByteArray();
    OPENSSL_free(der);
    return bytes;
}

using StoresStep = QPair<QString, QStringList>;

// "--free" takes a slot that has no token yet, so repeated calls make separate tokens. The single
// step comes as a list so that make() can join several with +.
QList<StoresStep> storesInitToken(const QString& label)
{
    return {{QStringLiteral("softhsm2-util"),
             {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), label,
              QStringLiteral("--pin"), TestStores::tokenPin, QStringLiteral("--so-pin"), storesSoPin}}};
}

// pkcs11-tool writing one object of id onto the token of label, CKA_ID 01.
StoresStep storesWriteObject(const QString& label, const QString& file, const QString& type)
{
    // A token's key, certificate and public key share one ID, which is how programs find out that
    // they belong together. Both cards can use the same ID because the token label chooses between
    // them.
    return {QStringLiteral("pkcs11-tool"),
            {QStringLiteral("--module"), TestStores::softHsm, QStringLiteral("--token-label"), label,
             QStringLiteral("--login"), QStringLiteral("--pin"), TestStores::tokenPin, QStringLiteral("--write-object"),
             file, QStringLiteral("--type"), type, QStringLiteral("--id"), QStringLiteral("01"),
             QStringLiteral("--label"), QStringLiteral("card key")}};
}

} // namespace

// Adds the entry as text, without loading the library, so it works for one that is missing or
// can't be loaded. The leading newline sets it apart from the entry before it.
QString TestStores::registerModule(const QString& name, const QString& library)
{
    QFile list(QDir::homePath() + QStringLiteral("/.pki/nssdb/pkcs11.txt"));
    const QByteArray entry = QStringLiteral("\nlibrary=%1\nname=%2\n").arg(library, name).toUtf8();
    // Appending would create a missing file, so its existence is checked first. It is there only
    // once the database has been made, and homePath() follows HOME, so call this after make().
    if (!list.exists() || !list.open(QIODevice::Append) || list.write(entry) != entry.size()) {
        return QStringLiteral("%1 couldn't be added to %2.").arg(name, list.fileName());
    }
    return {};
}

// On failure the certificates are set all the same, but the stores may be half filled, so check
// error before using them.
TestStores::Stores TestStores::make(const QString& folder)
{
    Stores stores;
    TestCertificates::Options rsa;
    rsa.rsa = true;
    stores.databaseId = TestCertificates::make(QStringLiteral("Database Signer"), nullptr, rsa);
    stores.tokenId = TestCertificates::make(QStringLiteral("Token Signer"), nullptr, rsa);
    stores.cardId = TestCertificates::make(QStringLiteral("Card Signer"), nullptr, rsa);
    stores.bareCardId = TestCertificates::make(QStringLiteral("Bare Signer"), nullptr, rsa);
    stores.otherPerson = TestCertificates::make(QStringLiteral("Other Person"), nullptr, rsa);

    const QDir root(folder);
    const QString home = root.filePath(QStringLiteral("home"));
    const QString database = home + QStringLiteral("/.pki/nssdb");
    const QString staging = root.filePath(QStringLiteral("staging"));
    const QString tokens = root.filePath(QStringLiteral("tokens"));
    const QString config = root.filePath(QStringLiteral("softhsm2.conf"));
    // The tools are pointed at these folders, so they are made before any step runs.
    for (const QString& path : {database, staging, tokens}) {
        root.mkpath(path);
    }
    // Has to happen before the first tool starts, and stays in force after the return. Without
    // XDG_CONFIG_HOME, programs look for their settings below HOME, so the real user's are left
    // alone.
    qputenv("HOME", QFile::encodeName(home));
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("SOFTHSM2_CONF", QFile::encodeName(config));

    const QString databasePfx = root.filePath(QStringLiteral("database.p12"));
    const QString tokenPfx = root.filePath(QStringLiteral("token.p12"));
    const QString otherCer = root.filePath(QStringLiteral("other.cer"));
    // written and contents run in parallel: contents.at(i) goes into written.at(i). Whatever is
    // added to one has to be added to the other at the same place, as the loop below does with
    // three files for each card, ten in all.
    QStringList written = {config, databasePfx, tokenPfx, otherCer};
    QList<QByteArray> contents = {
        QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\n").arg(tokens).toUtf8(),
        TestCertificates::pfx(*stores.databaseId, storesPfxPassword),
        TestCertificates::pfx(*stores.tokenId, storesPfxPassword), stores.otherPerson->der};
    // The cards' objects, as DER files for pkcs11-tool.
    for (const auto& [name, id] : {std::pair{QStringLiteral("card"), stores.cardId.get()},
                                   std::pair{QStringLiteral("bare"), stores.bareCardId.get()}}) {
        written << root.filePath(name + QStringLiteral("-key.der")) << root.filePath(name + QStringLiteral("-pub.der"))
                << root.filePath(name + QStringLiteral("-cert.der"));
        contents << storesPrivateDer(id->key.get()) << storesPublicDer(id->key.get()) << id->der;
    }
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Empty contents mean that a key or PKCS #12 file couldn't be made, and are reported as a
        // failed write.
        if (contents.at(i).isEmpty() || !storesWrite(written.at(i), contents.at(i))) {
            stores.error = QStringLiteral("%1 couldn't be written.").arg(written.at(i));
            return stores;
        }
    }
    // The "sql:" prefix chooses NSS's SQLite format for the database.
    const QString db = QStringLiteral("sql:") + database;
    const QString stage = QStringLiteral("sql:") + staging;
    // The tokens come first, because pk12util and pkcs11-tool address them by label further down.
    QList<StoresStep> steps = storesInitToken(tokenName) + storesInitToken(cardName) + storesInitToken(bareCardName);
    // Each database is created before anything is imported into it, with an empty password so that
    // no tool stops to ask. The trust ",," gives the other person's certificate no trust of any
    // kind.
    steps += {
        {QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")}},
        {QStringLiteral("pk12util"),
         {QStringLiteral("-i"), databasePfx, QStringLiteral("-d"), db, QStringLiteral("-W"), storesPfxPassword}},
        {QStringLiteral("certutil"),
         {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"), QStringLiteral("Other Person"),
          QStringLiteral("-t"), QStringLiteral(",,"), QStringLiteral("-i"), otherCer}},
        // The token's ID goes in through a database of its own that has
        // SoftHSM added, so that the user's database doesn't hold it.
        {QStringLiteral("certutil"),
         {QStringLiteral("-N"), QStringLiteral("-d"), stage, QStringLiteral("--empty-password")}},
        {QStringLiteral("modutil"),
         {QStringLiteral("-dbdir"), stage, QStringLiteral("-add"), QStringLiteral("SoftHSM"), QStringLiteral("-libfile"),
          softHsm, QStringLiteral("-force")}},
        {QStringLiteral("pk12util"),
         {QStringLiteral("-i"), tokenPfx, QStringLiteral("-d"), stage, QStringLiteral("-h"), tokenName,
          QStringLiteral("-W"), storesPfxPassword, QStringLiteral("-K"), tokenPin}},
    };
    // Only the first card gets a public key object. On the bare one, a program has to take the
    // public key from the certificate.
    for (const auto& [label, name, withPublicKey] :
         {std::tuple{cardName, QStringLiteral("card"), true}, std::tuple{bareCardName, QStringLiteral("bare"), false}}) {
        steps.append(storesWriteObject(label, root.filePath(name + QStringLiteral("-key.der")), QStringLiteral("privkey")));
        steps.append(storesWriteObject(label, root.filePath(name + QStringLiteral("-cert.der")), QStringLiteral("cert")));
        if (withPublicKey) {
            steps.append(
                storesWriteObject(label, root.filePath(name + QStringLiteral("-pub.der")), QStringLiteral("pubkey")));
        }
    }
    // Stops at the first failure, as the steps after it may depend on what it should have made.
    for (const auto& [program, arguments] : steps) {
        stores.error = storesRun(program, arguments);
        if (!stores.error.isEmpty()) {
            return stores;
        }
    }
    // Comes last, so the imports into the user's database above ran without the tokens attached.
    // From here on, programs that open that database see SoftHSM's tokens as well.
    stores.error = storesRun(QStringLiteral("modutil"), {QStringLiteral("-dbdir"), db, QStringLiteral("-add"),
                                                        QStringLiteral("Test tokens"), QStringLiteral("-libfile"),
                                                        softHsm, QStringLiteral("-force")});
    return stores;
}

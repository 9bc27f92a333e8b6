// A certificate envelope from a document's /Recipients as the certificate
// store opens it, when the user's ID for it is kept in the shared NSS
// database: the store module's own file, with a database made once in this
// process's scratch folder (its HOME) that holds the ID of
// data/envelope-recipient.p12 (password "fuzz"). The seeds are made for that
// ID, so NSS finds its key and decrypts their envelopes.
// Covers: modules/CertStoreModule.cpp
#include "FuzzSupport.h"

#include "modules/CertStoreModule.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

extern "C" CertStoreModule::Module* quorvale_certstore_module();

namespace {

// How long one of NSS's tools may take to make the database.
constexpr int storeToolMs = 60000;

[[noreturn]] void storeSetUpFailed(const QString& what)
{
    std::fprintf(stderr, "the envelope store's database wasn't made: %s\n", qPrintable(what));
    std::abort();
}

void storeTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(storeToolMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        tool.kill();
        storeSetUpFailed(program + QLatin1Char(' ') + arguments.join(u' ') + QStringLiteral(": ") +
                         QString::fromLocal8Bit(tool.readAll()));
    }
}

// Makes HOME/.pki/nssdb in the scratch folder with the recipient's ID, points
// this process at it, lists the stores once (as the list of IDs does before
// an envelope is opened) and gives the DER of the ID's certificate.
QByteArray storeRecipient()
{
    const QString home = FuzzSupport::scratchFolder() + QStringLiteral("/home");
    const QString database = home + QStringLiteral("/.pki/nssdb");
    const QString tokens = FuzzSupport::scratchFolder() + QStringLiteral("/tokens");
    const QString softHsmConfig = FuzzSupport::scratchFolder() + QStringLiteral("/softhsm2.conf");
    QDir().mkpath(database);
    QDir().mkpath(tokens);
    QFile config(softHsmConfig);
    const QByteArray configText = QStringLiteral("directories.tokendir = %1\n").arg(tokens).toUtf8();
    if (!config.open(QIODevice::WriteOnly) || config.write(configText) != configText.size()) {
        storeSetUpFailed(softHsmConfig);
    }
    config.close();
    // The user's own module registrations and tokens stay out of it.
    ::setenv("HOME", QFile::encodeName(home).constData(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("SOFTHSM2_CONF", QFile::encodeName(softHsmConfig).constData(), 1);
    const QString db = QStringLiteral("sql:") + database;
    storeTool(QStringLiteral("certutil"),
              {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")});
    storeTool(QStringLiteral("pk12util"),
              {QStringLiteral("-i"), QStringLiteral(QUORVALE_FUZZ_DATA "/envelope-recipient.p12"),
               QStringLiteral("-d"), db, QStringLiteral("-W"), QStringLiteral("fuzz")});

    QStringList unanswered;
    QString error;
    const QList<CertStoreModule::Entry> entries = quorvale_certstore_module()->certificates(&unanswered, &error);
    for (const CertStoreModule::Entry& entry : entries) {
        if (entry.hasKey && !entry.onToken) {
            return entry.der;
        }
    }
    storeSetUpFailed(QStringLiteral("the ID isn't listed (%1 %2)").arg(error, unanswered.join(u' ')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QByteArray recipient = storeRecipient();
    QString error;
    quorvale_certstore_module()->openEnvelope(recipient, FuzzSupport::bytes(data, size), &error);
    return 0;
}

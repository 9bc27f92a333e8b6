// The update feed: its address, the signature check and the release list.

#include "Update.h"

#include "StaticTables.h"
#include "modules/CryptoModule.h"
#include "program/AppData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVersionNumber>

#include <cmath>

namespace {

// The feed folder of the release process. Its trailing slash matters: feed
// files are addressed by resolving their names against it.
const char updateBuiltinFeed[] = "https://downloads.tollervane.org/quorvale/latest/";

// The release process's Ed25519 public key. Only the public half exists in
// this repository; a list signed by anyone else never verifies.
const char updateBuiltinKey[] = "sMsIUNgFFP8jk/I3UkJwkpktVyRyVM8vWD4E6QbKd+4=";

const char updateVersion[] = "0.9.10";

const QString updateUntrusted = QStringLiteral("the update is not signed by a trusted key");


// The version with one leading "v" or "V" removed.
QString updateStripV(QString version)
{
    if (version.startsWith(QLatin1Char('v')) || version.startsWith(QLatin1Char('V'))) {
        version.remove(0, 1);
    }
    return version;
}

// Whether name is a plain archive name inside the feed folder.
bool updateUsableName(const QString& name)
{
    return name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

// The JSON number truncated towards zero; 0 for anything outside the range a
// release may have (so that no conversion of a huge value is attempted).
qint64 updateListedSize(const QJsonValue& value)
{
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 1.0 || number >= double(Update::maxReleaseBytes) + 1.0) {
        return 0;
    }
    return qint64(number);
}

// The listed SHA-256 digest as 64 lower-case hex digits; empty for anything
// else, so that a list naming no digest the download could match is refused.
QByteArray updateListedDigest(const QJsonValue& value)
{
    const QByteArray digest = value.toString().toLatin1().toLower();
    if (digest.size() != 64 || value.toString().size() != 64) {
        return {};
    }
    for (const char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return {};
        }
    }
    return digest;
}

} // namespace

QString Update::runningVersion()
{
    return QString::fromLatin1(updateVersion);
}

QUrl Update::feedUrl()
{
    if (feedOverride.isValid()) {
        return feedOverride;
    }
    return QUrl(QString::fromLatin1(updateBuiltinFeed));
}

void Update::setFeedOverride(const QUrl& feed, const QByteArray& key)
{
    feedOverride = feed;
    keyOverride = key;
}

QString Update::platformName()
{
    return QStringLiteral("Linux");
}

QByteArray Update::userAgent()
{
    return QStringLiteral("Quorvale/%1 (%2)").arg(runningVersion(), platformName()).toLatin1();
}

QList<QByteArray> Update::trustedKeys()
{
    const QString builtin =
        QSettings().value(QStringLiteral("update/publicKey"), QString::fromLatin1(updateBuiltinKey)).toString();
    QList<QByteArray> keys{QByteArray::fromBase64(builtin.toLatin1())};
    if (!keyOverride.isEmpty()) {
        keys.append(QByteArray::fromBase64(keyOverride));
    }
    return keys;
}

bool Update::ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    QString missing;
    CryptoModule::Module* crypto = CryptoModule::module(&missing);
    if (!crypto) {
        AppData::appendLog(QStringLiteral("update.log"), missing);
        return false;
    }
    return crypto->ed25519Verify(publicKey, message, signature);
}

bool Update::verifyManifest(const QByteArray& manifest, const QByteArray& signatureFile,
                            const QList<QByteArray>& keys, Release* release, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };

    const QJsonObject signature = QJsonDocument::fromJson(signatureFile).object();
    if (signature.value(QLatin1String("alg")).toString() != QLatin1String("ed25519")) {
        return fail(updateUntrusted);
    }
    // Without the module that checks it, the list is untrusted for that reason.
    QString missing;
    if (!CryptoModule::module(&missing)) {
        return fail(missing);
    }
    // The default decoding skips characters outside the Base64 alphabet.
    const QByteArray sig = QByteArray::fromBase64(signature.value(QLatin1String("sig")).toString().toLatin1());
    const QByteArray message = QByteArray(signedContextLine) + manifest;
    bool trusted = false;
    for (const QByteArray& key : keys) {
        if (ed25519Verify(key, message, sig)) {
            trusted = true;
            break;
        }
    }
    if (!trusted) {
        return fail(updateUntrusted);
    }

    const QJsonObject list = QJsonDocument::fromJson(manifest).object();
    if (list.value(QLatin1String("format")).toString() != QLatin1String("vantu-release-1") ||
        list.value(QLatin1String("app")).toString() != QLatin1String("quorvale")) {
        return fail(QStringLiteral("the signed update list is not for Quorvale"));
    }
    Release found;
    found.version = updateStripV(list.value(QLatin1String("version")).toString());
    if (found.version.isEmpty() || found.version.at(0) < QLatin1Char('0') || found.version.at(0) > QLatin1Char('9')) {
        return fail(QStringLiteral("the signed update list names no version"));
    }
    found.title = list.value(QLatin1String("title")).toString();
    found.notes = list.value(QLatin1String("notes")).toString();

    // The first usable name decides; later entries are never looked at.
    const QJsonArray files = list.value(QLatin1String("files")).toArray();
    bool chosen = false;
    for (const QJsonValue& entry : files) {
        const QJsonObject file = entry.toObject();
        const QString name = file.value(QLatin1String("name")).toString();
        if (!updateUsableName(name)) {
            continue;
        }
        found.file = name;
        found.size = updateListedSize(file.value(QLatin1String("size")));
        found.sha256 = updateListedDigest(file.value(QLatin1String("sha256")));
        chosen = true;
        break;
    }
    if (!chosen || found.sha256.isEmpty() || found.size < 1 || found.size > maxReleaseBytes) {
        return fail(QStringLiteral("the signed update list names no installer"));
    }
    if (release) {
        *release = found;
    }
    return true;
}

bool Update::isNewer(const QString& version)
{
    return QVersionNumber::compare(QVersionNumber::fromString(version),
                                   QVersionNumber::fromString(runningVersion())) > 0;
}

/*
 * Checks how update lists are found, verified and compared with the running version, with no
 * network access. Release lists are built as JSON from a valid default with a few fields changed,
 * signed through UpdateFixtures with fixed seeds, and handed to Update::verifyManifest with the
 * public keys of the same seeds, so a row fails for its changed field and not for a stray
 * signature error. The data functions supply the rows, and the slot of the same name runs once a
 * row. The tests share the static feed override in Update and one QSettings value, which cleanup()
 * resets between them.
 */
#include "TestRegistry.h"

#include "StaticTables.h"
#include "Update.h"
#include "UpdateFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

namespace {

// An Ed25519 seed is 32 bytes. A signs the lists by default; B is the signer whose key
// verifyManifestChecksSignatureThenList() leaves out of its key list.
const QByteArray updateSeedA(32, 'a');
const QByteArray updateSeedB(32, 'b');
// 64 lower-case hex digits, the length of a SHA-256 in hex. No archive has this digest: only the
// list is checked here. It must stay lower-case, as the upper-case row expects its digest to come
// out equal to this one.
const QByteArray updateDigest = QByteArray(64, 'c');

// The size is a QJsonValue so that rows can pass text, a fraction or a negative number; the digest
// is a QString so that it can hold characters outside Latin-1.
QJsonObject updateEntry(const QString& name, const QJsonValue& size = 1234,
                        const QString& digest = QString::fromLatin1(updateDigest))
{
    return {{"name", name}, {"size", size}, {"sha256", digest}};
}

// A release list with the given fields replaced.
QByteArray updateList(const QJsonObject& changes = {})
{
    // These defaults must make an acceptable list by themselves: each refused row changes one
    // field and expects the error that belongs to that field.
    QJsonObject list{{"format", "vantu-release-1"},
                     {"app", "quorvale"},
                     {"version", "1.2.0"},
                     {"title", "Quorvale 1.2"},
                     {"notes", "Faster saving."},
                     {"files", QJsonArray{updateEntry("Quorvale-1.2.0.zip")}}};
    // insert() overwrites a key that exists, so a change replaces the whole value: passing "files"
    // drops the default archive instead of adding to it.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        list.insert(it.key(), it.value());
    }
    // The signature covers bytes, not JSON values, so a test must sign and verify the same array.
    // QJsonObject keeps its keys sorted, so equal content gives equal bytes on each call.
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray updateSigned(const QByteArray& list)
{
    return UpdateFixtures::signatureFile(updateSeedA, list);
}

// Two digits make one byte: the 64 digits of a key give 32 bytes, the 128 of a signature 64.
QByteArray updateHex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

class UpdateTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, even when a check failed and
    // returned early, so an override can't leak into the next one.
    void cleanup()
    {
        Update::setFeedOverride(QUrl(), {});
        // With the setting gone the built-in key counts again, which
        // trustedKeysAreTheSettingThenTheOverride() expects at its start.
        QSettings().remove("update/publicKey");
    }

    // The checker reads the static tables: the override must land there.
    void feedOverrideFillsTheStaticTables()
    {
        const QUrl feed("file:///tmp/no-update-feed/");
        // The key is kept as given, not decoded at this point: this text is no Base64 key, yet it
        // comes back unchanged below.
        Update::setFeedOverride(feed, "key bytes");
        QCOMPARE(Update::feedOverride, feed);
        QCOMPARE(Update::keyOverride, QByteArray("key bytes"));
        QCOMPARE(Update::feedUrl(), feed);

        // An empty URL ends the override, and feedUrl() goes back to the built-in address.
        Update::setFeedOverride(QUrl(), {});
        QVERIFY(Update::feedOverride.isEmpty());
        QVERIFY(Update::keyOverride.isEmpty());
        // The built-in feed: a folder, so that feed files resolve inside it.
        QCOMPARE(Update::feedUrl().scheme(), QStringLiteral("https"));
        // Without the final slash, resolving a file name against the URL would replace "latest"
        // instead of going below it.
        QVERIFY(Update::feedUrl().path().endsWith("/quorvale/latest/"));
    }

    void requestsNameTheProgramAndPlatform()
    {
        // These values are fixed: the test holds for a Linux build of version 0.9.10 and must
        // change with the version, as must the rows of newerVersions_data().
        QCOMPARE(Update::platformName(), QStringLiteral("Linux"));
        QCOMPARE(Update::userAgent(), QByteArray("Quorvale/0.9.10 (Linux)"));
        // The context line is signed ahead of the list, so changing it makes existing signatures
        // fail.
        QCOMPARE(qstrlen(Update::signedContextLine), size_t(17));
    }

    void ed25519Verifies_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("valid");

        // The test vectors of RFC 8032, section 7.1.
        const QByteArray key1 = updateHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
        // A signature is R in bytes 0 to 31, then S in bytes 32 to 63; the flipped-bit rows below
        // pick their index by this.
        const QByteArray sig1 = updateHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                          "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        const QByteArray key2 = updateHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
        const QByteArray sig2 = updateHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                          "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
        const QByteArray key3 = updateHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
        const QByteArray sig3 = updateHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                                          "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
        QTest::newRow("RFC 8032 test 1, empty message") << key1 << QByteArray() << sig1 << true;
        QTest::newRow("RFC 8032 test 2, one byte") << key2 << updateHex("72") << sig2 << true;
        QTest::newRow("RFC 8032 test 3, two bytes") << key3 << updateHex("af82") << sig3 << true;

        // The array is taken by value, so the vectors stay intact for the rows that follow. Index
        // 5 falls in R, index 40 in S.
        const auto flipped = [](QByteArray bytes, int index) {
            bytes[index] = char(bytes.at(index) ^ 0x01);
            return bytes;
        };
        QTest::newRow("a flipped bit in the message") << key3 << updateHex("af83") << sig3 << false;
        QTest::newRow("a flipped bit in R") << key3 << updateHex("af82") << flipped(sig3, 5) << false;
        QTest::newRow("a flipped bit in S") << key3 << updateHex("af82") << flipped(sig3, 40) << false;
        QTest::newRow("a flipped bit in the key") << flipped(key3, 7) << updateHex("af82") << sig3 << false;
        QTest::newRow("another signer's key") << key2 << updateHex("af82") << sig3 << false;
        QByteArray highS = sig2;
        // The last byte of sig2 is 0x00 and becomes 0x20, which sets bit 253 of S. The group order
        // is only slightly above 2^252, so S is out of range and must be refused.
        highS[63] = char(highS.at(63) | 0x20);
        QTest::newRow("S with a high bit set") << key2 << updateHex("72") << highS << false;
        QTest::newRow("short key") << key2.left(31) << updateHex("72") << sig2 << false;
        // 65 bytes whose first 64 are a valid signature: a verifier that ignored the extra byte
        // would accept it.
        QTest::newRow("long signature") << key2 << updateHex("72") << sig2 + '\0' << false;
        QTest::newRow("no signature") << key2 << updateHex("72") << QByteArray() << false;
    }
    void ed25519Verifies()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        QTEST(Update::ed25519Verify(key, message, signature), "valid");
    }

    void verifyManifestChecksSignatureThenList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("digest");

        const QString untrusted = "the update is not signed by a trusted key";
        const QString notOurs = "the signed update list is not for Quorvale";
        const QString noVersion = "the signed update list names no version";
        const QString noInstaller = "the signed update list names no installer";
        const QString zip = "Quorvale-1.2.0.zip";
        // An empty error marks a row that must be accepted. Refused rows leave the remaining
        // columns at their defaults, as the test doesn't compare them.
        const auto row = [](const char* name, const QByteArray& list, const QByteArray& signature,
                            const QString& error, const QString& version = {}, const QString& file = {},
                            qint64 size = 0, const QByteArray& digest = {}) {
            QTest::newRow(name) << list << signature << error << version << file << size << digest;
        };
        const auto accepted = [&](const char* name, const QJsonObject& changes, const QString& version,
                                  const QString& file, qint64 size, const QByteArray& digest) {
            const QByteArray list = updateList(changes);
            row(name, list, updateSigned(list), QString(), version, file, size, digest);
        };
        // The changed list is signed properly, so the refusal must come from its content and not
        // from the signature.
        const auto refused = [&](const char* name, const QJsonObject& changes, const QString& error) {
            const QByteArray list = updateList(changes);
            row(name, list, updateSigned(list), error);
        };

        accepted("a signed list", {}, "1.2.0", zip, 1234, updateDigest);
        accepted("leading lower-case v", {{"version", "v1.2.0"}}, "1.2.0", zip, 1234, updateDigest);
        accepted("leading upper-case V", {{"version", "V3"}}, "3", zip, 1234, updateDigest);
        // Only one letter is dropped: "vv1.0" leaves "v1.0", which still doesn't start with a
        // digit.
        refused("two leading v letters", {{"version", "vv1.0"}}, noVersion);
        refused("a version that starts with a letter", {{"version", "beta1"}}, noVersion);
        refused("an empty version", {{"version", "v"}}, noVersion);
        refused("a version that is no text", {{"version", 12}}, noVersion);

        const QByteArray list = updateList();
        // Only the algorithm's name changes and the signature bytes stay valid, so this row shows
        // that the name is compared with case.
        QByteArray capital = updateSigned(list);
        capital.replace("ed25519", "Ed25519");
        row("alg with a capital E", list, capital, untrusted);
        row("signed by a key that isn't trusted", list, UpdateFixtures::signatureFile(updateSeedB, list),
            untrusted);
        // The signature is over the default list with version 1.2.0, while the list handed over
        // says 9.9.9.
        row("the list changed after signing", updateList({{"version", "9.9.9"}}), updateSigned(list), untrusted);
        row("a signature file that is no JSON", list, "sig=abc", untrusted);
        QByteArray noisy = updateSigned(list);
        // The searched text is 7 characters long, so +10 lands 3 characters into the Base64. The
        // inserted text is a JSON escape for a line break and two blanks; a raw line break would
        // make the JSON itself invalid. It relies on signatureFile() writing no blank after the
        // colon.
        noisy.insert(noisy.indexOf("\"sig\":\"") + 10, "\\n  ");
        row("blanks inside the Base64 are skipped", list, noisy, QString(), "1.2.0", zip, 1234, updateDigest);

        // A good signature isn't enough: the list must also name this program and this format.
        refused("another product", {{"app", "otherapp"}}, notOurs);
        refused("another list format", {{"format", "vantu-release-2"}}, notOurs);

        const QString good = QString::fromLatin1(updateDigest);
        // Four entries are passed over and the fifth is taken, which also shows that the ending is
        // matched without case. Its size of 99 tells it from the default 1234.
        accepted("names with paths, slashes and other endings are skipped",
                 {{"files", QJsonArray{updateEntry("../up.zip"), updateEntry("dir/in.zip"),
                                       updateEntry("dir\\in.zip"), updateEntry("setup.exe"),
                                       updateEntry("Quorvale-1.3.ZIP", 99)}}},
                 "1.2.0", "Quorvale-1.3.ZIP", 99, updateDigest);
        // The name alone makes a.zip the chosen entry. Its 63-digit digest then refuses the list,
        // and the valid b.zip behind it isn't tried.
        refused("the first usable entry decides, even with a short digest",
                {{"files", QJsonArray{updateEntry("a.zip", 10, good.left(63)), updateEntry("b.zip")}}}, noInstaller);
        refused("no archive at all", {{"files", QJsonArray{updateEntry("setup.exe")}}}, noInstaller);
        refused("no files", {{"files", QJsonArray{}}}, noInstaller);
        refused("size 0", {{"files", QJsonArray{updateEntry("a.zip", 0)}}}, noInstaller);
        refused("size -5", {{"files", QJsonArray{updateEntry("a.zip", -5)}}}, noInstaller);
        // The cap is 1024 * 1024 * 1024 = 1,073,741,824 bytes, itself still allowed as the row
        // "size at the cap" shows.
        refused("size over the cap", {{"files", QJsonArray{updateEntry("a.zip", 2000000000)}}}, noInstaller);
        refused("size as text", {{"files", QJsonArray{updateEntry("a.zip", "1234")}}}, noInstaller);
        accepted("size 1.9 reads as 1", {{"files", QJsonArray{updateEntry("a.zip", 1.9)}}}, "1.2.0", "a.zip", 1,
                 updateDigest);
        accepted("size at the cap", {{"files", QJsonArray{updateEntry("a.zip", 1073741824)}}}, "1.2.0", "a.zip",
                 1073741824, updateDigest);
        // Each digest keeps 64 characters, for example 7 + 1 + 56 with the bracket, so a length
        // check alone would let them pass.
        for (const auto& [name, digest] :
             std::initializer_list<std::pair<const char*, QString>>{
                 {"a digest with a character that is no hex digit", good.left(63) + "g"},
                 {"a digest with a bracket", good.left(7) + "]" + good.mid(8)},
                 {"a digest with a letter outside Latin-1", good.left(40) + QChar(0x1DE) + good.mid(41)},
                 {"a digest with a letter that Latin-1 lower-cases", good.left(63) + QChar(0xC0)},
                 {"a digest with a blank", good.left(63) + " "}}) {
            refused(name, {{"files", QJsonArray{updateEntry("a.zip", 10, digest)}}}, noInstaller);
        }
        accepted("an upper-case digest is stored lower-cased",
                 {{"files", QJsonArray{updateEntry("a.zip", 7, QString(64, 'C'))}}}, "1.2.0", "a.zip", 7,
                 updateDigest);
    }
    // The first key in the list matches no row's signature and seed A's stands second, so the
    // accepted rows also fail if only the first key is tried.
    void verifyManifestChecksSignatureThenList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, signature);
        QFETCH(QString, error);

        // A signature that verifies under any trusted key is accepted.
        const QList<QByteArray> keys{UpdateFixtures::publicKey(QByteArray(32, 'z')),
                                     UpdateFixtures::publicKey(updateSeedA)};
        Update::Release release;
        QString message;
        // The result and the message must agree: true with an empty message, or false with exactly
        // the row's text.
        QCOMPARE(Update::verifyManifest(list, signature, keys, &release, &message), error.isEmpty());
        QCOMPARE(message, error);
        if (error.isEmpty()) {
            QTEST(release.version, "version");
            QTEST(release.file, "file");
            QTEST(release.size, "size");
            QTEST(release.sha256, "digest");
            // No row changes the title or the notes, so the defaults of updateList() are expected.
            QCOMPARE(release.title, QStringLiteral("Quorvale 1.2"));
            QCOMPARE(release.notes, QStringLiteral("Faster saving."));
        } else {
            // A refused list must not leave a version behind that a caller could take for an
            // offer.
            QVERIFY(release.version.isEmpty());
        }
    }

    void trustedKeysAreTheSettingThenTheOverride()
    {
        // The built-in key: 32 bytes from the setting's default.
        const QList<QByteArray> builtin = Update::trustedKeys();
        QCOMPARE(builtin.size(), 1);
        QCOMPARE(builtin.first().size(), 32);

        const QByteArray a = UpdateFixtures::publicKey(updateSeedA);
        const QByteArray b = UpdateFixtures::publicKey(updateSeedB);
        // The setting holds the key as Base64 text. It replaces the built-in key, whereas the
        // override below adds a second one behind it.
        QSettings().setValue("update/publicKey", QString::fromLatin1(a.toBase64()));
        QCOMPARE(Update::trustedKeys(), QList<QByteArray>{a});
        Update::setFeedOverride(QUrl("http://127.0.0.1:1/"), b.toBase64());
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(Update::trustedKeys(), (QList<QByteArray>{a, b}));

        // Either key's signature is accepted.
        const QByteArray list = updateList();
        for (const QByteArray& seed : {updateSeedA, updateSeedB}) {
            // The release and the message are optional: a caller that wants only the verdict
            // passes null for both.
            QVERIFY(Update::verifyManifest(list, UpdateFixtures::signatureFile(seed, list), Update::trustedKeys(),
                                           nullptr, nullptr));
        }
    }

    void newerVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        // The rows are measured against the running version, 0.9.10. Segments compare as numbers:
        // 0.9.9 is older since 9 < 10, though as text it would sort later.
        QTest::newRow("next major") << "1.0.0" << true;
        QTest::newRow("the running version") << "0.9.10" << false;
        // Equal segments followed by one more count as newer, even when that segment is 0.
        QTest::newRow("one more segment") << "0.9.10.0" << true;
        QTest::newRow("older patch") << "0.9.9" << false;
        QTest::newRow("numbers, not text: 0.10") << "0.10" << true;
        QTest::newRow("a suffix is ignored") << "1.2.0-beta" << true;
        // The suffix is cut before comparing, which leaves 0.9.10, equal to the running version
        // and so not newer.
        QTest::newRow("the running version with a suffix") << "0.9.10-rc1" << false;
    }
    void newerVersions()
    {
        QFETCH(QString, version);
        QTEST(Update::isNewer(version), "newer");
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without
// it the class's meta-object code wouldn't be linked in.
QUORVALE_TEST(UpdateTest)
#include "UpdateTest.moc"

/*
 * Encrypts PDFs for the holders of certificates, opens them again, and checks the keys,
 * dictionaries, rights and messages on the way. Most tests build a small plain document, pass it
 * with its recipients to Security::applyCertificate, and then open the result with
 * Security::openCertificate; the PubSecState that both fill in carries the file key, cipher,
 * rights and encryption dictionary between the steps. Who can open a file depends on the wallet
 * last given to TestEnvelopes::install, which is shared by the whole process. Tests therefore
 * install another wallet midway to act as another person, and init() and cleanup() reset it around
 * each run. Later tests assemble files and dictionaries by hand, to cover forms that
 * applyCertificate doesn't write.
 */
#include "TestRegistry.h"

#include "TestEnvelopes.h"
#include "TestPdf.h"
#include "qpdf/QpdfTools.h"
#include "security/Security.h"

#include <QCryptographicHash>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

using Security::Permissions;

// The permission words of a recipient who may do nothing and of one who may do everything. They
// differ in the bits 0xF3C, which are the ones that grant something; the other bits are the same
// in both.
constexpr quint32 certificateTestNothing = 0xFFFFF0C0u;
constexpr quint32 certificateTestFull = 0xFFFFFFFCu;

// The exact text around the recipients in the dictionary that applyCertificate writes. Each
// envelope goes between the two parts as a space and a hex string, so a change of spacing or key
// order there fails the comparison in equalRightsShareOneEnvelope.
const QByteArray certificateTestBefore = QByteArrayLiteral(
    "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 5 /Length 256 /CF << /DefaultCryptFilter << "
    "/Type /CryptFilter /CFM /AESV3 /AuthEvent /DocOpen /Length 32 /EncryptMetadata true /Recipients [");
const QByteArray certificateTestAfter =
    QByteArrayLiteral(" ] >> >> /StmF /DefaultCryptFilter /StrF /DefaultCryptFilter /EncryptMetadata true >>");

// With full set, the recipient keeps the default permissions, which
// distinctRightsGetEnvelopesInBitOrder shows to be certificateTestFull. Otherwise all four fields
// are turned off, which gives certificateTestNothing.
Security::Recipient certificateTestRecipient(int id, bool full)
{
    Security::Recipient recipient;
    recipient.certificate = TestEnvelopes::certificate(id);
    if (!full) {
        recipient.permissions = Permissions{0, 0, false, false};
    }
    return recipient;
}

// The page text and the title both hold the word Private, so one search of an encrypted file
// covers page content and document information alike. The second page is empty and is there for
// the page count.
QByteArray certificateTestPlain()
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{{612, 792}, {QStringLiteral("Private words")}}, TestPdf::Page{}};
    document.info.insert(QStringLiteral("Title"), QStringLiteral("Private title"));
    return TestPdf::build(document);
}

// Has two different passwords, so tests can tell opening with the user password from holding the
// owner's rights.
QByteArray certificateTestRestricted()
{
    return TestPdf::encryptRestricted(certificateTestPlain(), QStringLiteral("user"), QStringLiteral("owner"));
}

int certificateTestPages(const QByteArray& pdf)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    return int(qpdf.getAllPages().size());
}

// The title is a string object, not stream data, so reading it back shows that strings were
// decrypted too.
QString certificateTestTitle(const QByteArray& pdf)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    return QpdfTools::textValue(qpdf.getTrailer().getKey("/Info").getKey("/Title"));
}

// The content of one envelope as the wallet's IDs open it.
QByteArray certificateTestContent(const QByteArray& envelope)
{
    // These three outputs are dropped, so a caller has to judge success by the content. The wallet
    // installed at the time of the call must hold an ID the envelope was made for.
    QString name;
    QString reference;
    QString error;
    return Security::envelopeFunctions().opener(envelope, {}, &name, &reference, &error);
}

// Parsing from text lets the dictionary rules be tested without a file, including values that are
// no dictionary at all, such as 42.
Security::PubSecDictionary certificateTestCheck(const char* text)
{
    return Security::checkPubSecDictionary(QPDFObjectHandle::parse(text));
}

} // namespace

// Lets QTest columns and QFETCH carry lists of recipients. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Security::Recipient>)

class SecurityCertificateTest : public QObject
{
    Q_OBJECT

private slots:
    // A wallet entry holds the person's number, the password of the ID, its reference and its
    // name; an empty password means the ID opens without asking. Qt Test calls this before each
    // row, but after the _data method has run, so code in a _data method can't count on this
    // wallet.
    void init() { TestEnvelopes::install({{0, {}, "file:zero", "Zero"}, {1, {}, "file:one", "One"}}); }
    // Runs after failed tests too, so a wallet installed midway doesn't leak into the next test.
    void cleanup() { TestEnvelopes::uninstall(); }

    void withoutEnvelopeFunctionsNothingWorks()
    {
        // Undoes what init() has just installed, for this test alone; cleanup() then uninstalls a
        // second time.
        TestEnvelopes::uninstall();
        const QString unavailable = QStringLiteral("Certificate security isn't available on this system yet.");
        QString error;
        QVERIFY(Security::applyCertificate(certificateTestPlain(), {}, {certificateTestRecipient(0, true)}, nullptr,
                                           &error)
                    .isEmpty());
        QCOMPARE(error, unavailable);
        // Cleared so that the second comparison can't pass on the message left by the first call.
        error.clear();
        QVERIFY(Security::openCertificate(certificateTestPlain(), {}, nullptr, nullptr, &error).isEmpty());
        QCOMPARE(error, unavailable);
    }

    // Each row breaks one condition and leaves the others in order, so the expected message can
    // come from that condition alone.
    void applyingRefuses_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QList<Security::Recipient>>("recipients");
        QTest::addColumn<QString>("error");
        const QList<Security::Recipient> one{certificateTestRecipient(0, true)};
        QTest::newRow("no recipients") << certificateTestPlain() << QByteArray() << QList<Security::Recipient>{}
                                       << "Add at least one recipient.";
        Security::Recipient unreadable;
        unreadable.certificate = "not a certificate";
        QTest::newRow("a certificate that doesn't read")
            << certificateTestPlain() << QByteArray() << QList<Security::Recipient>{unreadable}
            << "A recipient's certificate couldn't be read.";
        // The password does open the file, but only as a user. Replacing the security takes it off
        // first, and that needs the owner's password.
        QTest::newRow("opened with the open password")
            << certificateTestRestricted() << QByteArray("user") << one << "Removing this document's security needs its permissions password.";
    }

    void applyingRefuses()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(QList<Security::Recipient>, recipients);
        Security::PubSecState state;
        // A marker that a refused call must leave in place: the caller's state may describe a
        // document that is still open.
        state.certificateName = QStringLiteral("untouched");
        QString error;
        QVERIFY(Security::applyCertificate(pdf, password, recipients, &state, &error).isEmpty());
        QTEST(error, "error");
        QCOMPARE(state.certificateName, QStringLiteral("untouched"));
    }

    // Two people with the same rights go into a single envelope, so the file names one recipient
    // entry and either person can open it.
    void equalRightsShareOneEnvelope()
    {
        Security::PubSecState state;
        QString error;
        const QByteArray encrypted = Security::applyCertificate(
            certificateTestPlain(), {}, {certificateTestRecipient(0, true), certificateTestRecipient(1, true)},
            &state, &error);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(error));
        QVERIFY(!encrypted.contains("Private"));

        // Read back from the finished file, not from the state, so the two can be checked against
        // each other.
        const Security::PubSecDictionary read = Security::readPubSecDictionary(encrypted);
        QVERIFY2(read.valid, qPrintable(read.error));
        QCOMPARE(read.recipients.size(), 1);
        QCOMPARE(state.encryptDictionary,
                 certificateTestBefore + " <" + read.recipients.at(0).toHex() + ">" + certificateTestAfter);
        // The dictionary must stand in the file byte for byte, as later saves write the state's
        // text again.
        QVERIFY(encrypted.contains(state.encryptDictionary));
        QVERIFY(state.aes256 && state.encryptMetadata);
        // Whoever applies the security keeps the owner's rights, marked by -1. Someone who opens
        // the file gets the bits of the envelope instead, 0xFFFFFFFC further down. The certificate
        // name is empty because no ID has opened anything yet.
        QCOMPARE(state.permissions, -1);
        QVERIFY(state.certificateName.isEmpty());

        // The key is SHA-256 of the seed the envelope carries and the envelope.
        const QByteArray content = certificateTestContent(read.recipients.at(0));
        // 20 bytes of seed, then 4 bytes of permissions. Only the seed goes into the hash
        // directly, hence left(20) below; the permissions count through the envelope's bytes.
        QCOMPARE(content.size(), 24);
        QCOMPARE(state.fileKey,
                 QCryptographicHash::hash(content.left(20) + read.recipients.at(0), QCryptographicHash::Sha256));

        const Security::Info info = Security::certificateSecurityInfo(state);
        QVERIFY(info.encrypted && info.certificate && info.ownerRights);
        QCOMPARE(info.method, QStringLiteral("AES-256"));
        QCOMPARE(info.recipients, 1);

        // Either person opens it.
        for (int id : {0, 1}) {
            // Replaces the wallet with one ID, so a success can't be owed to the other person.
            TestEnvelopes::install({{id, {}, "file:id", "Person"}});
            Security::PubSecState opened;
            const QByteArray plain = Security::openCertificate(encrypted, {}, &opened, nullptr, &error);
            QVERIFY2(!plain.isEmpty(), qPrintable(error));
            QCOMPARE(certificateTestTitle(plain), QStringLiteral("Private title"));
            QCOMPARE(opened.fileKey, state.fileKey);
            QCOMPARE(quint32(opened.permissions), certificateTestFull);
            QCOMPARE(opened.certificateName, QStringLiteral("Person"));
        }
    }

    // Three recipients with two sets of rights give two envelopes. They are sorted by permission
    // bits, so 0xFFFFF0C0 comes before 0xFFFFFFFC although a person with full rights was listed
    // first.
    void distinctRightsGetEnvelopesInBitOrder()
    {
        Security::PubSecState state;
        QString error;
        const QByteArray encrypted = Security::applyCertificate(
            certificateTestPlain(), {},
            {certificateTestRecipient(0, true), certificateTestRecipient(1, false), certificateTestRecipient(2, true)},
            &state, &error);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(error));
        const Security::PubSecDictionary read = Security::readPubSecDictionary(encrypted);
        QCOMPARE(read.recipients.size(), 2);
        QCOMPARE(Security::certificateSecurityInfo(state).recipients, 2);

        // Each envelope needs a reader of its own: person 1 is in the first and person 2 in the
        // second. Person 0 is left out, which also shows that the third recipient joined the
        // full-rights envelope.
        TestEnvelopes::install({{1, {}, "file:one", "One"}, {2, {}, "file:two", "Two"}});
        const QByteArray nothing = certificateTestContent(read.recipients.at(0));
        const QByteArray full = certificateTestContent(read.recipients.at(1));
        // The permissions follow the seed with the high byte first.
        QCOMPARE(nothing.mid(20), QByteArray::fromHex("fffff0c0"));
        QCOMPARE(full.mid(20), QByteArray::fromHex("fffffffc"));
        // The seed must be the same in all envelopes. The file has one key, and each recipient
        // derives it from the seed in their own envelope.
        QCOMPARE(nothing.left(20), full.left(20));

        // Now only the person without rights is left, and the file has to open with exactly those
        // rights and not with the widest ones found in it.
        TestEnvelopes::install({{1, {}, "file:one", "One"}});
        Security::PubSecState opened;
        QVERIFY(!Security::openCertificate(encrypted, {}, &opened, nullptr, &error).isEmpty());
        QCOMPARE(quint32(opened.permissions), certificateTestNothing);
        const Security::Info info = Security::certificateSecurityInfo(opened);
        QVERIFY(!info.ownerRights);
        QCOMPARE(info.permissions, Permissions::fromBits(certificateTestNothing));
    }

    // Goes from password security to certificate security in one call, using the owner password
    // that applyingRefuses shows to be required.
    void passwordSecurityGivesWayWithThePermissionsPassword()
    {
        const QByteArray secured = certificateTestRestricted();
        Security::PubSecState state;
        QString error;
        const QByteArray encrypted =
            Security::applyCertificate(secured, "owner", {certificateTestRecipient(0, true)}, &state, &error);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(error));
        // Decrypts with the key in the state, without asking the wallet. The result must report no
        // encryption at all, so the old password security is gone as well.
        const QByteArray plain = Security::decryptAll(encrypted, state, &error);
        QVERIFY2(!plain.isEmpty(), qPrintable(error));
        QCOMPARE(certificateTestTitle(plain), QStringLiteral("Private title"));
        QVERIFY(!Security::readInfo(plain, {}).encrypted);
    }

    // The error "password" is a marker and not a sentence for the user: it says that an ID needs
    // its password, and the reference says which one. When no ID fits, there is nothing to ask for
    // and the reference stays empty.
    void openingReportsWhoCouldOpen_data()
    {
        QTest::addColumn<QList<TestEnvelopes::WalletEntry>>("wallet");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reference");
        // Envelopes in file order: person 1 (nothing allowed), then person 0.
        QTest::newRow("both want passwords: the first envelope's ID is asked for")
            << QList<TestEnvelopes::WalletEntry>{{0, "a", "file:zero", "Zero"}, {1, "b", "file:one", "One"}}
            << QString() << "password"
            << "file:one";
        // A wrong password gives the same result as a missing one, so the caller can simply ask
        // again for the same ID.
        QTest::newRow("a wrong password asks again")
            << QList<TestEnvelopes::WalletEntry>{{0, "a", "file:zero", "Zero"}} << "wrong"
            << "password"
            << "file:zero";
        QTest::newRow("nobody in the wallet is a recipient")
            << QList<TestEnvelopes::WalletEntry>{{3, {}, "file:three", "Three"}} << QString()
            << "None of your digital IDs can open this document: it was encrypted for other people's certificates."
            << QString();
        QTest::newRow("the right password opens")
            << QList<TestEnvelopes::WalletEntry>{{0, "a", "file:zero", "Zero"}} << "a" << QString() << QString();
    }

    // Makes one file for persons 0 and 1, then opens it with the wallet and password of the row.
    void openingReportsWhoCouldOpen()
    {
        QFETCH(QList<TestEnvelopes::WalletEntry>, wallet);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(QString, reference);
        QString made;
        const QByteArray encrypted = Security::applyCertificate(
            certificateTestPlain(), {}, {certificateTestRecipient(0, true), certificateTestRecipient(1, false)},
            nullptr, &made);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(made));

        // Installed after encrypting, so the row's wallet affects opening alone.
        TestEnvelopes::install(wallet);
        Security::PubSecState state;
        state.certificateName = QStringLiteral("untouched");
        QString got;
        QString asked;
        const QByteArray plain = Security::openCertificate(encrypted, password, &state, &asked, &got);
        QCOMPARE(got, error);
        QCOMPARE(asked, reference);
        // There is a document exactly when there is no error; a request for a password counts as
        // an error here.
        QCOMPARE(plain.isEmpty(), !error.isEmpty());
        // The marker is replaced only in the row that succeeds, where person 0 opens the file and
        // gives the name Zero.
        QCOMPARE(state.certificateName, error.isEmpty() ? QStringLiteral("Zero") : QStringLiteral("untouched"));
    }

    void openingKeepsTheLastEnvelopeSentence()
    {
        // The dictionary itself passes the checks, but its two recipients are just the bytes "00"
        // and "11". Opening therefore gets as far as the envelopes and fails there.
        const QByteArray file = TestPdf::withEncryptDictionary(
            certificateTestPlain(), certificateTestBefore + " <3030> <3131>" + certificateTestAfter);
        QString error;
        QVERIFY(Security::openCertificate(file, {}, nullptr, nullptr, &error).isEmpty());
        // The reason from the envelope reader must reach the user in place of the general sentence
        // that no digital ID fits. The rest of the text is left open, so only the start is
        // compared.
        QVERIFY2(error.startsWith(QStringLiteral("Reading the envelope")), qPrintable(error));
    }

    // Files written elsewhere: AES-128 with metadata left plain, or AES-256,
    // the recipients given as one string or an array.
    void opensFilesOfEitherCipher_data()
    {
        QTest::addColumn<bool>("aes256");
        QTest::addColumn<bool>("encryptMetadata");
        QTest::addColumn<bool>("singleString");
        QTest::newRow("AES-256, recipients in an array") << true << true << false;
        QTest::newRow("AES-128, metadata plain, one recipient string") << false << false << true;
    }

    // Plays the part of another program: it makes the seed, envelope, key and dictionary itself,
    // encrypts with them, and then expects openCertificate to find the same values from the file
    // alone.
    void opensFilesOfEitherCipher()
    {
        QFETCH(bool, aes256);
        QFETCH(bool, encryptMetadata);
        QFETCH(bool, singleString);
        const QByteArray seed = Security::randomBytes(20);
        QString error;
        // 0xFFFFF0C4 is one bit more than certificateTestNothing. As it matches neither constant,
        // finding it again below shows that the rights came from this envelope.
        const QByteArray envelope = Security::envelopeFunctions().maker(
            {TestEnvelopes::certificate(0)}, seed + QByteArray::fromHex("fffff0c4"), &error);
        QVERIFY2(!envelope.isEmpty(), qPrintable(error));
        const QByteArray metadata = encryptMetadata ? "true" : "false";
        const QByteArray recipients = singleString ? "<" + envelope.toHex() + ">" : "[<" + envelope.toHex() + ">]";

        Security::PubSecState written;
        written.aes256 = aes256;
        written.encryptMetadata = encryptMetadata;
        // The key depends on the metadata setting too, so the value passed here must agree with
        // the one written into the dictionary, or the opened key would differ.
        written.fileKey = Security::pubSecFileKey(seed, {envelope}, encryptMetadata, aes256);
        // The filter is called /PubSec, so the reader has to follow /StmF to find it. /V is 4 in
        // both rows, so the cipher must be taken from /CFM.
        written.encryptDictionary = "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /CF << /PubSec << "
                                    "/CFM /" +
                                    QByteArray(aes256 ? "AESV3" : "AESV2") + " /Recipients " + recipients +
                                    " >> >> /StmF /PubSec /StrF /PubSec /EncryptMetadata " + metadata + " >>";
        const QByteArray encrypted = Security::encryptAll(certificateTestPlain(), written, &error);
        QVERIFY2(!encrypted.isEmpty(), qPrintable(error));

        Security::PubSecState opened;
        const QByteArray plain = Security::openCertificate(encrypted, {}, &opened, nullptr, &error);
        QVERIFY2(!plain.isEmpty(), qPrintable(error));
        QCOMPARE(opened.fileKey, written.fileKey);
        // AES-256 takes a key of 32 bytes and AES-128 one of 16.
        QCOMPARE(opened.fileKey.size(), aes256 ? 32 : 16);
        QCOMPARE(opened.aes256, aes256);
        QCOMPARE(opened.encryptMetadata, encryptMetadata);
        QCOMPARE(quint32(opened.permissions), 0xFFFFF0C4u);
        QCOMPARE(certificateTestPages(plain), 2);
        QCOMPARE(certificateTestTitle(plain), QStringLiteral("Private title"));
    }

    // A file from elsewhere whose dictionary reaches its recipients through a
    // reference: the state keeps the dictionary whole, so the files written
    // from it (where that object number means something else) open again.
    void dictionaryWithReferencesIsKeptWhole()
    {
        // The seed is kept, because both the envelope and the file key below are made from it.
        const QByteArray seed = Security::randomBytes(20);
        QString error;
        const QByteArray envelope = Security::envelopeFunctions().maker(
            {TestEnvelopes::certificate(0)}, seed + QByteArray::fromHex("fffffffc"), &error);
        QVERIFY2(!envelope.isEmpty(), qPrintable(error));

        // The recipients live in an object of their own, hung from the
        // catalog; qpdf keeps its number when it writes its own output again.
        QByteArray laidOut;
        {
            const QByteArray plain = certificateTestPlain();
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, plain, {});
            // Replacing a catalog key ties the new array to the document; the writer leaves out
            // objects that nothing refers to.
            qpdf.getRoot().replaceKey("/QvRecipients", qpdf.makeIndirectObject(QPDFObjectHandle::newArray(
                                                            {QPDFObjectHandle::newString(envelope.toStdString())})));
            QPDFWriter writer(qpdf);
            // Keeps objects out of object streams, so each is written by itself under its own
            // number.
            writer.setObjectStreamMode(qpdf_o_disable);
            laidOut = Security::writeToMemory(writer);
        }
        // Opened again so that the array has the number it was given in the written file, which
        // the dictionary is going to refer to.
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, laidOut, {});
        QPDFObjectHandle recipients = qpdf.getRoot().getKey("/QvRecipients");
        Security::PubSecState written;
        written.fileKey = Security::pubSecFileKey(seed, {envelope}, true, true);
        // Encrypts the open document in place, with the key computed just above.
        QVERIFY(Security::cryptAll(qpdf, written, true, QPDFObjGen(), {}, &error));
        // The envelope is part of the document that was just encrypted, so its plain bytes are put
        // back. A reader needs them before it has any key.
        recipients.setArrayItem(0, QPDFObjectHandle::newString(envelope.toStdString()));
        // The handle is an indirect object, so unparse() gives a reference such as 12 0 R and not
        // the array itself.
        const QByteArray dict = "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 5 /CF << /DefaultCryptFilter "
                                "<< /CFM /AESV3 /Recipients " +
                                QByteArray::fromStdString(recipients.unparse()) + " >> >> >>";
        const QByteArray file = Security::writeWithEncryptDictionary(qpdf, dict, &error);
        QVERIFY2(!file.isEmpty(), qPrintable(error));

        Security::PubSecState opened;
        const QByteArray plain = Security::openCertificate(file, {}, &opened, nullptr, &error);
        QVERIFY2(!plain.isEmpty(), qPrintable(error));
        // A reference in PDF syntax ends in R after a space, so its absence shows that the
        // recipients were written out in place.
        QVERIFY2(!opened.encryptDictionary.contains(" R"), opened.encryptDictionary.constData());
        QCOMPARE(opened.fileKey, written.fileKey);

        // The full circle: the decrypted document is encrypted with the state from opening and
        // must open once more, now with the array inside the dictionary.
        const QByteArray again = Security::encryptAll(plain, opened, &error);
        QVERIFY2(!again.isEmpty(), qPrintable(error));
        const QByteArray reopened = Security::openCertificate(again, {}, nullptr, nullptr, &error);
        QVERIFY2(!reopened.isEmpty(), qPrintable(error));
        QCOMPARE(certificateTestTitle(reopened), QStringLiteral("Private title"));
    }

    // The key is a hash over the first 20 bytes of the seed, the envelopes in file order, and four
    // FF bytes when the metadata stays plain.
    void fileKeyFollowsThePublicKeyRule()
    {
        // 27 bytes long on purpose: the 7 after the seed stand where an envelope's permissions
        // would be and must not reach the hash.
        const QByteArray seed = QByteArray(20, 's') + "ignored";
        const QList<QByteArray> recipients{"first", "second"};
        const QByteArray material = QByteArray(20, 's') + "firstsecond";
        const QByteArray plainMetadata = material + QByteArray::fromHex("ffffffff");
        QCOMPARE(Security::pubSecFileKey(seed, recipients, true, true),
                 QCryptographicHash::hash(material, QCryptographicHash::Sha256));
        QCOMPARE(Security::pubSecFileKey(seed, recipients, false, true),
                 QCryptographicHash::hash(plainMetadata, QCryptographicHash::Sha256));
        // SHA-1 gives 20 bytes, of which AES-128 uses the first 16; the SHA-256 results above are
        // used whole.
        QCOMPARE(Security::pubSecFileKey(seed, recipients, false, false),
                 QCryptographicHash::hash(plainMetadata, QCryptographicHash::Sha1).left(16));
    }

    // The rows follow the order of the checks: kind of security, format and version, crypt filter,
    // cipher, recipients. A dictionary refused early still reports the starting values, true, true
    // and 0.
    void dictionaryIsChecked_data()
    {
        QTest::addColumn<QByteArray>("dict");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("aes256");
        QTest::addColumn<bool>("encryptMetadata");
        QTest::addColumn<int>("recipients");
        // No /StmF is given here, so the reader falls back to the filter called
        // /DefaultCryptFilter. Of the three array items, the number 7 is skipped and the two
        // strings count.
        const QByteArray cf = " /CF << /DefaultCryptFilter << /CFM /AESV3 /Recipients [<01> 7 <02>] >> >>";
        QTest::newRow("valid, array with a non-string item")
            << "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 5" + cf + " >>" << QString() << true << true
            << 2;
        QTest::newRow("standard security") << QByteArray("<< /Filter /Standard /V 5 >>")
                                            << "This isn't certificate security." << true << true << 0;
        QTest::newRow("no dictionary") << QByteArray("42") << "This isn't certificate security." << true << true
                                       << 0;
        QTest::newRow("s4 is named with its slash")
            << "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 4" + cf + " >>"
            << "This certificate security (/adbe.pkcs7.s4, version 4) isn't one Quorvale reads; it reads AES "
               "(adbe.pkcs7.s5)."
            << true << true << 0;
        QTest::newRow("version 2") << "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 2" + cf + " >>"
                                   << "This certificate security (/adbe.pkcs7.s5, version 2) isn't one Quorvale "
                                      "reads; it reads AES (adbe.pkcs7.s5)."
                                   << true << true << 0;
        // The dictionary has a usable filter, but /StmF names another one that isn't there. The
        // reader must not fall back in that case.
        QTest::newRow("crypt filter missing")
            << QByteArray("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /StmF /Other" + cf + " >>")
            << "The certificate security's crypt filter is missing." << true << true << 0;
        // This /V2 is the name of a cipher under /CFM and has nothing to do with the /V entry,
        // which is an accepted 4.
        QTest::newRow("RC4 crypt filter")
            << QByteArray("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /CF << /DefaultCryptFilter << "
                          "/CFM /V2 /Recipients [<01>] >> >> >>")
            << "This certificate security uses an old cipher (/V2) Quorvale doesn't read." << true << true << 0;
        // The array has items but none is a string, so it counts as empty. The cipher was already
        // read by then, which is why aes256 is false although the dictionary is refused.
        QTest::newRow("no recipients")
            << QByteArray("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /CF << /DefaultCryptFilter << "
                          "/CFM /AESV2 /Recipients [1 2] >> >> >>")
            << "The certificate security names no recipients." << false << true << 0;
        // The filter says true and the dictionary false, and false is expected. A single string in
        // place of an array counts as one recipient.
        QTest::newRow("named filter, AES-128, the dictionary's metadata entry wins")
            << QByteArray("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /StmF /PubSec /CF << /PubSec << "
                          "/CFM /AESV2 /EncryptMetadata true /Recipients <01> >> >> /EncryptMetadata false >>")
            << QString() << false << false << 1;
    }

    void dictionaryIsChecked()
    {
        QFETCH(QByteArray, dict);
        QFETCH(QString, error);
        const Security::PubSecDictionary read = certificateTestCheck(dict.constData());
        QCOMPARE(read.error, error);
        QCOMPARE(read.valid, error.isEmpty());
        QTEST(read.aes256, "aes256");
        QTEST(read.encryptMetadata, "encryptMetadata");
        QTEST(int(read.recipients.size()), "recipients");
    }

    // The same message must come through openCertificate, not just from the check itself. The
    // dictionary has no recipients either, but its format is refused first.
    void openingRefusesAnUnreadableDictionary()
    {
        const QByteArray file = TestPdf::withEncryptDictionary(
            certificateTestPlain(), "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 >>");
        QString error;
        QVERIFY(Security::openCertificate(file, {}, nullptr, nullptr, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("This certificate security (/adbe.pkcs7.s4, version 2) isn't one Quorvale "
                                       "reads; it reads AES (adbe.pkcs7.s5)."));
    }

    // The state is filled in by hand, and its dictionary is just the /Recipients entry: the report
    // counts the strings in that text and needs no complete dictionary.
    void reportOfTheState_data()
    {
        QTest::addColumn<qint32>("permissions");
        QTest::addColumn<bool>("aes256");
        QTest::addColumn<QByteArray>("dict");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("ownerRights");
        QTest::addColumn<int>("recipients");
        QTest::newRow("applied while open") << qint32(-1) << true << QByteArray("/Recipients [<01> <02> <03>]")
                                            << "AES-256" << true << 3;
        // The cast keeps the bits and makes the number negative: 0xFFFFF0C0 becomes -3904. Full
        // rights become -4, which must give owner's rights just as -1 does.
        QTest::newRow("nothing allowed, AES-128") << qint32(certificateTestNothing) << false
                                                  << QByteArray("/Recipients [<01>]") << "AES-128" << false << 1;
        QTest::newRow("full rights, one string") << qint32(certificateTestFull) << true
                                                 << QByteArray("/Recipients <01>") << "AES-256" << true << 1;
    }

    void reportOfTheState()
    {
        QFETCH(qint32, permissions);
        QFETCH(bool, aes256);
        QFETCH(QByteArray, dict);
        Security::PubSecState state;
        state.permissions = permissions;
        state.aes256 = aes256;
        state.encryptDictionary = dict;
        const Security::Info info = Security::certificateSecurityInfo(state);
        QVERIFY(info.encrypted && info.certificate);
        QTEST(info.method, "method");
        QTEST(info.ownerRights, "ownerRights");
        QTEST(info.recipients, "recipients");
        // The revision and the open password belong to password security, so they stay at zero and
        // false here.
        QCOMPARE(info.revision, 0);
        QVERIFY(!info.openPassword);
    }
};

QUORVALE_TEST(SecurityCertificateTest)
#include "SecurityCertificateTest.moc"

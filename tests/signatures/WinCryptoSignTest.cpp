/*
 * Signs byte ranges through WinCrypto::sign with certificates made on the spot, then takes the
 * resulting CMS message apart with OpenSSL, so the signing code is judged by another reader than
 * its own verifier. The helper functions parse the message, find its one signer and read out
 * attributes, certificates and the time-stamp token; the tests compare these with the certificate
 * and bytes they started from. IDs are written as numbered PKCS #12 files in a temporary folder
 * and opened by reference. The CertStore folder under the program's data is removed after each
 * test row, so nothing kept there reaches the next one.
 */
#include "TestRegistry.h"

#include "TestCertificates.h"
#include "WinCrypto.h"
#include "program/AppData.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

namespace {

// Lets a unique_ptr own an OpenSSL message, so a test that returns early from a failed QVERIFY
// still frees it.
struct SignTestCmsFree
{
    void operator()(CMS_ContentInfo* message) const { CMS_ContentInfo_free(message); }
};
using SignTestCms = std::unique_ptr<CMS_ContentInfo, SignTestCmsFree>;

// Null when der is empty or doesn't parse. The decoder advances the pointer it is given, hence the
// local copy. Bytes after the end of the message go unnoticed here.
SignTestCms signTestParse(const QByteArray& der)
{
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return SignTestCms(d2i_CMS_ContentInfo(nullptr, &data, long(der.size())));
}

// The signer belongs to the message and mustn't be used after it or freed. Null stands for no
// message, for one that isn't signed data, and for a number of signers other than one, so checking
// the result also checks that there is exactly one.
CMS_SignerInfo* signTestSigner(CMS_ContentInfo* message)
{
    STACK_OF(CMS_SignerInfo)* signers = message ? CMS_get0_SignerInfos(message) : nullptr;
    return signers && sk_CMS_SignerInfo_num(signers) == 1 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

// Whether the detached signature covers data, its signer's certificate
// taken as it is.
bool signTestVerifies(CMS_ContentInfo* message, const QByteArray& data)
{
    // The BIO reads data in place without copying it, so data has to outlive the verification.
    BIO* content = BIO_new_mem_buf(data.constData(), int(data.size()));
    // No certificates are passed in, so the signer's has to be found in the message itself. The
    // flags leave out the check of its chain, as a test certificate leads to no trusted root, and
    // keep OpenSSL from converting line ends, which would change the bytes that are hashed.
    const int verified = CMS_verify(message, nullptr, nullptr, content, nullptr,
                                    CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_DETACHED);
    BIO_free(content);
    // A failed verification is an expected answer here, and its entries in OpenSSL's error queue
    // would otherwise be read as those of a later call.
    ERR_clear_error();
    return verified == 1;
}

// Gives the attribute types as dotted numbers; the last argument of OBJ_obj2txt asks for these
// instead of names. A signer without signed attributes has a count of -1, so the loop doesn't run
// and the list is empty.
QStringList signTestSignedAttributes(CMS_SignerInfo* signer)
{
    QStringList oids;
    for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
        char text[80] = {};
        OBJ_obj2txt(text, sizeof text, X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(signer, i)), 1);
        oids.append(QString::fromLatin1(text));
    }
    // Sorted as text, so the order in the message doesn't matter: "…1.9.16.2.47" comes before
    // "…1.9.3" because '1' sorts before '3'.
    oids.sort();
    return oids;
}

// Returns the first value of an attribute as a whole DER SEQUENCE, its tag and length included.
// The result is empty when the attribute is missing and also when its value is of another type, so
// an OCTET STRING attribute such as the message digest can't be read with it.
QByteArray signTestAttributeValue(CMS_SignerInfo* signer, const char* oid, bool signedOne)
{
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    const int index = signedOne ? CMS_signed_get_attr_by_OBJ(signer, object, -1)
                                : CMS_unsigned_get_attr_by_OBJ(signer, object, -1);
    ASN1_OBJECT_free(object);
    if (index < 0) {
        return {};
    }
    X509_ATTRIBUTE* attribute =
        signedOne ? CMS_signed_get_attr(signer, index) : CMS_unsigned_get_attr(signer, index);
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // The value is a union, so its type has to be known before the sequence member is read.
    if (!value || value->type != V_ASN1_SEQUENCE) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(value->value.sequence->data), value->value.sequence->length);
}

// CMS_get1_certs hands out references of its own, so both the stack and the certificates in it are
// released below. It gives null for a message without certificates, which ends as an empty list.
QList<QByteArray> signTestCertificates(CMS_ContentInfo* message)
{
    QList<QByteArray> list;
    STACK_OF(X509)* certificates = CMS_get1_certs(message);
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
        list.append(WinCrypto::certificateDer(sk_X509_value(certificates, i)));
    }
    sk_X509_pop_free(certificates, X509_free);
    return list;
}

// Whether token is a time stamp of data's SHA-256 signed by authority.
bool signTestTokenVerifies(const QByteArray& token, const QByteArray& data, X509* authority)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(token.constData());
    PKCS7* message = d2i_PKCS7(nullptr, &bytes, long(token.size()));
    TS_VERIFY_CTX* context = TS_VERIFY_CTX_new();
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference; authority stays the caller's.
    X509_STORE_add_cert(store, authority);
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // The context takes over the imprint and the store and frees both with itself. The digest is
    // therefore copied into OpenSSL's memory: a pointer into the QByteArray would be freed twice.
    auto* imprint = static_cast<unsigned char*>(OPENSSL_memdup(digest.constData(), size_t(digest.size())));
    // Checks the signature with its chain up to the store, the digest and the token's version. The
    // nonce and policy of the request aren't compared, as the request isn't at hand here.
    TS_VERIFY_CTX_set_flags(context, TS_VFY_SIGNATURE | TS_VFY_IMPRINT | TS_VFY_VERSION);
    TS_VERIFY_CTX_set_store(context, store);
    TS_VERIFY_CTX_set_imprint(context, imprint, long(digest.size()));
    const bool verified = message && TS_RESP_verify_token(context, message) == 1;
    TS_VERIFY_CTX_free(context);
    PKCS7_free(message);
    ERR_clear_error();
    return verified;
}

// Whether the openssl command accepts token as a time stamp of data's
// SHA-256 by an authority under root; true when the command isn't installed.
bool signTestOpensslVerifies(const QTemporaryDir& dir, const QByteArray& token, const QByteArray& data,
                             const TestCertificates::Issued& root)
{
    // The names are fixed, so a later call with the same folder overwrites these files.
    QFile tokenFile(dir.filePath(QStringLiteral("token.der")));
    QFile rootFile(dir.filePath(QStringLiteral("root.pem")));
    const QByteArray rootPem = TestCertificates::pem({&root});
    if (!tokenFile.open(QIODevice::WriteOnly) || tokenFile.write(token) != token.size() ||
        !rootFile.open(QIODevice::WriteOnly) || rootFile.write(rootPem) != rootPem.size()) {
        return false;
    }
    // Closing writes out what QFile still buffers; the command would otherwise find short files.
    tokenFile.close();
    rootFile.close();
    // The command takes the digest in hex. With -token_in it expects the bare token, not the
    // server's whole response around it.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    const TestCertificates::Tool openssl = TestCertificates::runTool(
        QStringLiteral("openssl"), {QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-in"),
                                    tokenFile.fileName(), QStringLiteral("-token_in"), QStringLiteral("-digest"),
                                    digest, QStringLiteral("-CAfile"), rootFile.fileName()});
    // Both conditions together count as not installed. A command that ran and rejected the token
    // goes on to the exit code below and fails the check.
    if (!openssl.ran && openssl.exitCode == -1) {
        qWarning("openssl isn't installed; the token wasn't checked by it");
        return true;
    }
    if (openssl.exitCode != 0) {
        qWarning("%s", openssl.output.constData());
    }
    return openssl.exitCode == 0;
}

} // namespace

class WinCryptoSignTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Qt Test runs all rows on one object, so the count goes on through the run and no two IDs
    // share a file: id-1.pfx, id-2.pfx and so on.
    int m_files = 0;

    // Opens a test ID kept in a PKCS #12 file with others beside its key.
    std::shared_ptr<WinCrypto::Signer> signer(const TestCertificates::Issued& id,
                                              const QList<const TestCertificates::Issued*>& others = {})
    {
        const QString reference = TestCertificates::writeId(
            m_dir.filePath(QStringLiteral("id-%1.pfx").arg(++m_files)), id, QStringLiteral("pw"), others);
        QString error;
        return WinCrypto::openSigner(reference, QStringLiteral("pw"), &error);
    }

private slots:
    // Qt Test calls this after every row, not just once per test function. Without it an authority
    // trusted in one row would still be trusted in the next.
    void cleanup() { QDir(AppData::subfolder(QStringLiteral("CertStore"))).removeRecursively(); }

    void signatureCoversThePartsInOrder()
    {
        const auto person = TestCertificates::make(QStringLiteral("Person"));
        std::shared_ptr<WinCrypto::Signer> id = signer(*person);
        QVERIFY(id);
        const QList<QByteArray> parts{QByteArray("first range "), QByteArray("second range")};
        WinCrypto::TimestampInfo timestamp;
        QString error;
        const QByteArray der = WinCrypto::sign(*id, parts, {}, &timestamp, &error);
        QVERIFY2(!der.isEmpty(), qPrintable(error));
        // An empty server address asks for no time stamp, and the information has to say so.
        QVERIFY(!timestamp.present);

        SignTestCms message = signTestParse(der);
        QVERIFY(message);
        // Signed data with the content left out: the message holds the signature, and the signed
        // bytes have to be supplied again to verify it.
        QCOMPARE(OBJ_obj2nid(CMS_get0_type(message.get())), NID_pkcs7_signed);
        QVERIFY(CMS_is_detached(message.get()) == 1);
        QVERIFY(signTestVerifies(message.get(), "first range second range"));
        // One changed letter has to fail, and so do the same parts swapped, which shows that their
        // order is signed too.
        QVERIFY(!signTestVerifies(message.get(), "first range second rangE"));
        QVERIFY(!signTestVerifies(message.get(), "second rangefirst range "));
    }

    void signedAttributesAreExactlyTheThree()
    {
        const auto person = TestCertificates::make(QStringLiteral("Person"));
        std::shared_ptr<WinCrypto::Signer> id = signer(*person);
        QString error;
        const QByteArray der = WinCrypto::sign(*id, {QByteArray("data")}, {}, nullptr, &error);
        SignTestCms message = signTestParse(der);
        CMS_SignerInfo* info = signTestSigner(message.get());
        QVERIFY(info);
        // The signing certificate, the content type and the message digest. A signing time,
        // 1.2.840.113549.1.9.5, would make a fourth and fail the comparison.
        QCOMPARE(signTestSignedAttributes(info),
                 (QStringList{"1.2.840.113549.1.9.16.2.47", "1.2.840.113549.1.9.3", "1.2.840.113549.1.9.4"}));
        // OpenSSL reports -1, not 0, when the unsigned attributes are absent altogether.
        QCOMPARE(CMS_unsigned_get_attr_count(info), -1);
        const QByteArray hash = QCryptographicHash::hash(person->der, QCryptographicHash::Sha256);
        // Three nested SEQUENCEs around an OCTET STRING of 32 bytes: 0x20 is 32, then 0x22 = 32 +
        // 2, 0x24 = 34 + 2 and 0x26 = 36 + 2. No algorithm is named, because SHA-256 is the
        // default and DER leaves defaults out.
        QCOMPARE(signTestAttributeValue(info, "1.2.840.113549.1.9.16.2.47", true),
                 QByteArray::fromHex("3026302430220420") + hash);
    }

    void signatureCarriesTheChainWithoutItsRoot_data()
    {
        QTest::addColumn<bool>("issued");
        QTest::addColumn<bool>("chainInFile");
        QTest::addColumn<int>("count");

        QTest::newRow("self-signed signer") << false << false << 1;
        // Two are the signer and the intermediate. The file holds the root as well, so leaving it
        // out is up to the signing code.
        QTest::newRow("chain in the ID file") << true << true << 2;
        QTest::newRow("intermediate kept apart") << true << false << 2;
    }

    void signatureCarriesTheChainWithoutItsRoot()
    {
        QFETCH(bool, issued);
        QFETCH(bool, chainInFile);
        QFETCH(int, count);
        TestCertificates::Options ca;
        ca.ca = true;
        const auto root = TestCertificates::make(QStringLiteral("Root"), nullptr, ca);
        const auto intermediate = TestCertificates::make(QStringLiteral("Intermediate"), root.get(), ca);
        const auto person = TestCertificates::make(QStringLiteral("Person"), issued ? intermediate.get() : nullptr);
        QList<const TestCertificates::Issued*> others;
        if (chainInFile) {
            others = {intermediate.get(), root.get()};
        } else if (issued) {
            // The ID file lacks the intermediate in this row, so signing has to find it among the
            // kept certificates.
            QVERIFY(TestCertificates::keep(QStringLiteral("CA"), {intermediate.get()}));
        }
        std::shared_ptr<WinCrypto::Signer> id = signer(*person, others);
        QString error;
        SignTestCms message = signTestParse(WinCrypto::sign(*id, {QByteArray("data")}, {}, nullptr, &error));
        const QList<QByteArray> included = signTestCertificates(message.get());
        QCOMPARE(included.size(), count);
        QVERIFY(included.contains(person->der));
        QVERIFY(!included.contains(root->der));
        // Guards against a count that is right by chance: the intermediate belongs in the message
        // exactly when it issued the signer's certificate.
        QCOMPARE(included.contains(intermediate->der), issued);
    }

    void timeStampOutcomes_data()
    {
        using Answer = TestCertificates::TimestampServer::Answer;
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("trust"); // "authority", "root", "none"
        QTest::addColumn<QString>("address"); // "server", "dead", "ftp"
        QTest::addColumn<QString>("outcome"); // "trusted", "untrusted", "unusable", "no answer"
        QTest::addColumn<QString>("problem");

        // The two problems differ in where the chain stops: at a root that is present but not
        // trusted, or short of a root because the issuer isn't found.
        const QString selfSigned = QStringLiteral("its certificate leads to a root certificate Linux doesn't trust");
        const QString rootMissing =
            QStringLiteral("its certificate doesn't lead to a root certificate installed in Linux");
        QTest::newRow("granted") << int(Answer::Granted) << "none" << "server" << "untrusted" << selfSigned;
        QTest::newRow("granted by a trusted authority")
            << int(Answer::Granted) << "authority" << "server" << "trusted" << QString();
        QTest::newRow("authority named, root trusted") << int(Answer::Named) << "root" << "server" << "trusted"
                                                      << QString();
        QTest::newRow("authority named, root unknown")
            << int(Answer::Named) << "none" << "server" << "untrusted" << rootMissing;
        QTest::newRow("answer for another request")
            << int(Answer::Replayed) << "none" << "server" << "unusable" << QString();
        QTest::newRow("no time-stamp answer") << int(Answer::Garbage) << "none" << "server" << "unusable"
                                              << QString();
        QTest::newRow("HTTP 500") << int(Answer::Refused) << "none" << "server" << "unusable" << QString();
        // In the last two rows the address never leads to the test server, so the answer it would
        // give doesn't matter.
        QTest::newRow("nobody listening") << int(Answer::Granted) << "none" << "dead" << "no answer" << QString();
        QTest::newRow("not a web address") << int(Answer::Granted) << "none" << "ftp" << "no answer" << QString();
    }

    void timeStampOutcomes()
    {
        QFETCH(int, answer);
        QFETCH(QString, trust);
        QFETCH(QString, address);
        QFETCH(QString, outcome);
        QFETCH(QString, problem);
        TestCertificates::Options ca;
        ca.ca = true;
        const auto root = TestCertificates::make(QStringLiteral("Test Time Root"), nullptr, ca);
        const bool named = answer == int(TestCertificates::TimestampServer::Answer::Named);
        TestCertificates::TimestampServer authority(TestCertificates::TimestampServer::Answer(answer),
                                                    named ? root.get() : nullptr);
        QVERIFY(!authority.url().isEmpty());
        if (trust == QLatin1String("authority")) {
            // Without an issuer the authority's own certificate is the anchor, so that one is kept
            // as a root.
            QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {&authority.authority()}));
        } else if (trust == QLatin1String("root")) {
            QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {root.get()}));
        }
        QString url = authority.url();
        if (address == QLatin1String("dead")) {
            url = TestCertificates::deadUrl();
        } else if (address == QLatin1String("ftp")) {
            url.replace(QStringLiteral("http:"), QStringLiteral("ftp:"));
        }

        const auto person = TestCertificates::make(QStringLiteral("Person"));
        std::shared_ptr<WinCrypto::Signer> id = signer(*person);
        WinCrypto::TimestampInfo timestamp;
        QString error;
        // A second of slack on either side, as a stamp may carry whole seconds: one made at
        // 12:00:05.7 can read 12:00:05, which is before the call.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QByteArray der = WinCrypto::sign(*id, {QByteArray("part one"), QByteArray("part two")}, url,
                                               &timestamp, &error);
        // Whatever became of the time stamp, the document is signed.
        QVERIFY2(!der.isEmpty(), qPrintable(error));
        QVERIFY(error.isEmpty());
        // Present means that a time stamp was asked for, even if none came; valid says whether
        // there is a usable one. An untrusted authority still gives a valid stamp.
        QVERIFY(timestamp.present);
        SignTestCms message = signTestParse(der);
        QVERIFY(signTestVerifies(message.get(), "part onepart two"));
        CMS_SignerInfo* info = signTestSigner(message.get());
        // The token is an unsigned attribute, since it is made from the finished signature and
        // can't be covered by it.
        const QByteArray token = signTestAttributeValue(info, "1.2.840.113549.1.9.16.2.14", false);
        const bool valid = outcome == QLatin1String("trusted") || outcome == QLatin1String("untrusted");
        QCOMPARE(timestamp.valid, valid);
        // The server counts its requests, which shows that a failure with the other addresses came
        // without reaching it.
        QCOMPARE(authority.answered() > 0, address == QLatin1String("server"));
        if (!valid) {
            QVERIFY(token.isEmpty());
            const QString opening = outcome == QLatin1String("unusable")
                                        ? QStringLiteral("The timestamp server's answer couldn't be used (")
                                        : QStringLiteral("The timestamp server didn't answer (");
            QVERIFY2(timestamp.error.startsWith(opening) &&
                         timestamp.error.endsWith(QStringLiteral(". The document is signed without a timestamp.")),
                     qPrintable(timestamp.error));
            return;
        }
        QVERIFY2(timestamp.error.isEmpty(), qPrintable(timestamp.error));
        ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
        // What is stamped is the signature's value, not the document, so the token is checked
        // against these bytes. With one byte added the digest no longer matches.
        const QByteArray signatureValue(reinterpret_cast<const char*>(value->data), value->length);
        X509* anchor = named ? root->certificate.get() : authority.authority().certificate.get();
        QVERIFY(signTestTokenVerifies(token, signatureValue, anchor));
        QVERIFY(!signTestTokenVerifies(token, signatureValue + "x", anchor));
        QVERIFY(timestamp.time >= before && timestamp.time <= QDateTime::currentDateTime().addSecs(1));
        QCOMPARE(timestamp.authority, QStringLiteral("Test Time Authority"));
        QCOMPARE(timestamp.authorityTrusted, outcome == QLatin1String("trusted"));
        QCOMPARE(timestamp.authorityProblem, problem);
        if (named && trust == QLatin1String("root")) {
            QVERIFY(signTestOpensslVerifies(m_dir, token, signatureValue, *root));
        }
    }
};

QUORVALE_TEST(WinCryptoSignTest)
#include "WinCryptoSignTest.moc"

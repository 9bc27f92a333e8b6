/*
 * Checks how WinCrypto verifies detached CMS signatures and time-stamp tokens, with signatures
 * made through WinCrypto::sign or by OpenSSL directly, and then spoiled where a row asks for it.
 * One chain of root, intermediate and person is issued at the start; the root is put in the
 * certificate store before each row and the store is removed after it, so trust doesn't carry over
 * between rows. Tests that expect a log entry count the lines of signing.log before the check and
 * look only at what was added. Counting allocators under OpenSSL let one test show that repeated
 * refusals keep no memory.
 */
#include "TestRegistry.h"

#include "TestCertificates.h"
#include "TestLog.h"
#include "WinCrypto.h"
#include "program/AppData.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The bytes OpenSSL holds, counted by allocators of its own: installed when
// the program starts, before OpenSSL allocates anything.
std::atomic<qint64> verifyTestHeld{0};
// Room for the block's size in front of the bytes handed out. It must hold a size_t, and 16 rather
// than 8 keeps the returned pointer on the 16-byte alignment malloc gives on common 64-bit
// systems.
constexpr std::size_t verifyTestHeader = 16;

// Stores the requested size ahead of the memory, because the free callback isn't told it. A
// request for 100 bytes takes 116 from malloc, adds 100 to the count and returns the address 16
// bytes in.
void* verifyTestMalloc(std::size_t size, const char*, int)
{
    auto* block = static_cast<char*>(std::malloc(size + verifyTestHeader));
    if (!block) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    verifyTestHeld += qint64(size);
    return block + verifyTestHeader;
}

void verifyTestFree(void* memory, const char*, int)
{
    // Null has no header in front of it, so it must return before the step back.
    if (!memory) {
        return;
    }
    char* block = static_cast<char*>(memory) - verifyTestHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    verifyTestHeld -= qint64(size);
    std::free(block);
}

// Built from the malloc and free above so that the count stays right. When the new block can't be
// had, the old one is left untouched and still counted, as realloc's contract demands.
void* verifyTestRealloc(void* memory, std::size_t size, const char* file, int line)
{
    if (!memory) {
        return verifyTestMalloc(size, file, line);
    }
    void* moved = verifyTestMalloc(size, file, line);
    if (moved) {
        std::size_t old = 0;
        std::memcpy(&old, static_cast<char*>(memory) - verifyTestHeader, sizeof old);
        // Copies only what both blocks hold: 10 bytes when growing from 10 to 40, and also 10 when
        // shrinking from 40 to 10.
        std::memcpy(moved, memory, std::min(old, size));
        verifyTestFree(memory, file, line);
    }
    return moved;
}

// OpenSSL accepts new allocators only until its first allocation, hence a static initializer. The
// result is kept so that the memory test can refuse to run on a count that never moves.
const bool verifyTestCounting = CRYPTO_set_mem_functions(verifyTestMalloc, verifyTestRealloc, verifyTestFree) == 1;

const QString verifyTestUntrusted = QStringLiteral("its certificate leads to a root certificate Linux doesn't trust");

// A detached signature over data made by OpenSSL alone (its default signed
// attributes), with or without the signer's certificate in it.
QByteArray verifyTestPlainSignature(const TestCertificates::Issued& signer, const QByteArray& data, bool withCertificate)
{
    // The BIO reads data in place without copying it, so data has to outlive the signing call.
    BIO* input = BIO_new_mem_buf(data.constData(), int(data.size()));
    // CMS_BINARY keeps OpenSSL from translating line endings, so the digest covers exactly the
    // bytes in data. CMS_DETACHED leaves those bytes out of the message.
    const unsigned int flags = CMS_DETACHED | CMS_BINARY | (withCertificate ? 0 : CMS_NOCERTS);
    // No extra certificates are passed, so the message never carries the intermediate;
    // signatureMadeElsewhereVerifies relies on that.
    CMS_ContentInfo* message = CMS_sign(signer.certificate.get(), signer.key.get(), nullptr, input, flags);
    unsigned char* der = nullptr;
    const int length = message ? i2d_CMS_ContentInfo(message, &der) : -1;
    // A failure at either step ends as an empty array, which the callers that need a signature
    // test for.
    const QByteArray bytes = length > 0 ? QByteArray(reinterpret_cast<const char*>(der), length) : QByteArray();
    OPENSSL_free(der);
    CMS_ContentInfo_free(message);
    BIO_free(input);
    // Errors left in OpenSSL's queue here would be blamed on the check that follows;
    // unreadableSignaturesSayWhy expects the queue to be empty after it.
    ERR_clear_error();
    return bytes;
}

} // namespace

class WinCryptoVerifyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the identity files, id-1.pfx, id-2.pfx and so on, so that each call of sign() writes
    // its own.
    int m_ids = 0;
    TestCertificates::IssuedPtr m_root;
    TestCertificates::IssuedPtr m_intermediate;
    TestCertificates::IssuedPtr m_person;

    // A signature by the person (under the trusted root, through the
    // intermediate) over parts, with a time stamp from url when given.
    QByteArray sign(const QList<QByteArray>& parts, const QString& url = {})
    {
        // The intermediate goes along with the person's certificate, since only the root is in the
        // store and a check can't bridge the gap between them by itself.
        const QString reference =
            TestCertificates::writeId(m_dir.filePath(QStringLiteral("id-%1.pfx").arg(++m_ids)), *m_person,
                                      QStringLiteral("pw"), {m_intermediate.get()});
        QString error;
        std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(reference, QStringLiteral("pw"), &error);
        WinCrypto::TimestampInfo timestamp;
        const QByteArray der = signer ? WinCrypto::sign(*signer, parts, url, &timestamp, &error) : QByteArray();
        // A failed time stamp is only reported; the signature is still returned. Tests that need
        // the token have to check for it themselves.
        if (der.isEmpty() || (!url.isEmpty() && !timestamp.valid)) {
            qWarning() << error << timestamp.error;
        }
        return der;
    }

private slots:
    // Runs once, and the order matters: each certificate is issued by the one made before it, and
    // both issuers need the ca option.
    void initTestCase()
    {
        TestCertificates::Options ca;
        ca.ca = true;
        m_root = TestCertificates::make(QStringLiteral("Test Root"), nullptr, ca);
        m_intermediate = TestCertificates::make(QStringLiteral("Test Intermediate"), m_root.get(), ca);
        TestCertificates::Options person;
        person.email = QStringLiteral("pat@example.org");
        m_person = TestCertificates::make(QStringLiteral("Pat Signer"), m_intermediate.get(), person);
    }

    // Qt Test calls this before every data row, not just once per test function.
    void init() { QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {m_root.get()})); }
    // Takes away anything a row added as well, such as the time authority's root in
    // timeStampTokenIsChecked.
    void cleanup() { QDir(AppData::subfolder(QStringLiteral("CertStore"))).removeRecursively(); }

    void signatureIsCheckedOverItsParts_data()
    {
        // The index of the part to spoil after signing, or -1 to leave both as signed.
        QTest::addColumn<int>("changedPart");
        QTest::addColumn<bool>("valid");

        QTest::newRow("as signed") << -1 << true;
        QTest::newRow("a byte of the first part changed") << 0 << false;
        QTest::newRow("a byte of the second part changed") << 1 << false;
    }

    void signatureIsCheckedOverItsParts()
    {
        QFETCH(int, changedPart);
        QFETCH(bool, valid);
        QList<QByteArray> parts{QByteArray("%PDF-1.7 the first range "), QByteArray(" the second range %%EOF")};
        const QByteArray der = sign(parts);
        QVERIFY(!der.isEmpty());
        if (changedPart >= 0) {
            // Position 5 is the '1' of "%PDF-1.7" in the first part and the 's' of "second" in the
            // other, so writing 'X' is a real change in both.
            parts[changedPart][5] = 'X';
        }
        const qsizetype logged = TestLog::lines(QStringLiteral("signing.log")).size();

        const WinCrypto::Verification result = WinCrypto::verify(der, parts);
        QVERIFY(result.decoded);
        QCOMPARE(result.signatureValid, valid);
        QCOMPARE(result.error.isEmpty(), valid);
        // A good signature adds nothing to the log, a bad one exactly one line.
        QCOMPARE(TestLog::lines(QStringLiteral("signing.log")).size() - logged, valid ? 0 : 1);
        // The signer is named whether or not the bytes match.
        QCOMPARE(result.signerName, QStringLiteral("Pat Signer"));
        QCOMPARE(result.signerEmail, QStringLiteral("pat@example.org"));
        QCOMPARE(result.issuer, QStringLiteral("Test Intermediate"));
        QCOMPARE(result.signerCertificate, m_person->der);
        QCOMPARE(result.thumbprint, WinCrypto::thumbprint(m_person->certificate.get()));
        QVERIFY(!result.selfSigned);
        // Trust in the chain is judged apart from the bytes: it holds in the changed rows too.
        QVERIFY2(result.chainTrusted, qPrintable(result.chainProblem));
        QVERIFY(result.validFrom.isValid() && result.validFrom < result.validTo);
        QVERIFY(!result.timestamped);
        QVERIFY(!result.timestamp.present && !result.timestamp.valid && result.timestamp.authority.isEmpty() &&
                result.timestamp.error.isEmpty());
    }

    void unreadableSignaturesSayWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<bool>("signerNamed");

        QTest::newRow("no bytes") << "empty" << false << false;
        QTest::newRow("bytes that aren't DER") << "garbage" << false << false;
        QTest::newRow("a certificate, not a message") << "certificate" << false << false;
        QTest::newRow("a message without the signer's certificate") << "no certificate" << true << false;
        QTest::newRow("a message made elsewhere, bytes changed") << "changed" << true << true;
    }

    void unreadableSignaturesSayWhy()
    {
        QFETCH(QString, kind);
        QFETCH(bool, decoded);
        QFETCH(bool, signerNamed);
        const QByteArray data("the signed bytes");
        QByteArray der;
        if (kind == QLatin1String("garbage")) {
            static const char garbage[] = "\x30\x82\xff\xff not a message";
            // Leaves out the terminating zero that sizeof counts.
            der = QByteArray(garbage, qsizetype(sizeof garbage) - 1);
        } else if (kind == QLatin1String("certificate")) {
            der = m_person->der;
        } else if (kind != QLatin1String("empty")) {
            der = verifyTestPlainSignature(*m_person, data, kind != QLatin1String("no certificate"));
            QVERIFY(!der.isEmpty());
        }
        const qsizetype logged = TestLog::lines(QStringLiteral("signing.log")).size();

        // Puts a '-' into the data, so "the signed bytes" is checked as "the -signed bytes". Even
        // the intact message of the "changed" row therefore has to fail.
        const WinCrypto::Verification result = WinCrypto::verify(der, {data.left(4), QByteArray("-") + data.mid(4)});
        QCOMPARE(result.decoded, decoded);
        QVERIFY(!result.signatureValid);
        QVERIFY(!result.error.isEmpty());
        QVERIFY2(result.error.endsWith(QLatin1Char('.')), qPrintable(result.error));
        const QStringList added = TestLog::lines(QStringLiteral("signing.log")).mid(logged);
        QCOMPARE(added.size(), 1);
        QVERIFY2(added.at(0).contains(QLatin1String("Checking the signature failed: 0x")), qPrintable(added.at(0)));
        QCOMPARE(result.signerName.isEmpty(), !signerNamed);
        QCOMPARE(result.signerCertificate.isEmpty(), !signerNamed);
        // An error left in the queue could be taken for the failure of a later, unrelated OpenSSL
        // call.
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    // A digest algorithm the program doesn't know, in a message's list of
    // algorithms or as its signer's own, on every route that checks a CMS
    // message: the signature itself and its time-stamp token. Refused, and
    // nothing held on to however often it is checked.
    void unknownDigestAlgorithmIsRefusedWithoutHoldingMemory_data()
    {
        QTest::addColumn<bool>("token");
        // Indexes into places, the spots where the SHA-256 OID occurs in the message, in order. A
        // signature has 0 for its list and 1 for its signer; in a token the signer is 2, because
        // the imprint comes between.
        QTest::addColumn<QList<int>>("changed");

        QTest::newRow("signature: in the message's list") << false << QList<int>{0};
        QTest::newRow("signature: the signer's") << false << QList<int>{1};
        QTest::newRow("signature: both") << false << QList<int>{0, 1};
        QTest::newRow("time stamp: in the token's list") << true << QList<int>{0};
        QTest::newRow("time stamp: the token signer's") << true << QList<int>{2};
    }

    void unknownDigestAlgorithmIsRefusedWithoutHoldingMemory()
    {
        QFETCH(bool, token);
        QFETCH(QList<int>, changed);
        // Without the counting allocators the held bytes would stay at 0 and the last comparison
        // would pass whatever leaked.
        QVERIFY2(verifyTestCounting, "OpenSSL allocated before the test's allocators were installed");
        const QByteArray data("signed with an algorithm of its own");
        const QList<QByteArray> parts{data.left(6), data.mid(6)};
        TestCertificates::TimestampServer server;
        const QByteArray signature = token ? sign(parts, server.url()) : verifyTestPlainSignature(*m_person, data, true);
        QByteArray der = token ? TestCertificates::timestampToken(signature) : signature;
        // What the time stamp was made over; checkTimestamp needs it beside the token.
        const QByteArray value = TestCertificates::signatureValue(signature);
        QVERIFY(!der.isEmpty() && !value.isEmpty());
        // SHA-256's OID (2.16.840.1.101.3.4.2.1); its last arc becomes 127. A
        // token names it thrice: its list, its imprint, its signer.
        const QByteArray sha256 = QByteArray::fromHex("0609608648016503040201");
        QList<qsizetype> places;
        for (qsizetype at = der.indexOf(sha256); at >= 0; at = der.indexOf(sha256, at + 1)) {
            places.append(at);
        }
        // Makes sure the indexes in the rows exist and mean what the row names say before any byte
        // is changed.
        QCOMPARE(places.size(), token ? 3 : 2);
        for (int which : changed) {
            // 127 still fits in one byte of an OID, so the length stays the same and the message
            // can still be decoded.
            der[places.at(which) + sha256.size() - 1] = char(0x7f);
        }
        // True when the check refuses as it should. A signature must also still decode and name
        // its signer, which shows that the refusal isn't a mere parsing failure.
        const auto refused = [&] {
            if (token) {
                WinCrypto::TimestampInfo stamp;
                WinCrypto::checkTimestamp(der, value, &stamp);
                return !stamp.valid && stamp.error.endsWith(QLatin1Char('.'));
            }
            const WinCrypto::Verification result = WinCrypto::verify(der, parts);
            return result.decoded && !result.signatureValid && result.error.endsWith(QLatin1Char('.')) &&
                   result.signerName == QLatin1String("Pat Signer");
        };

        // The first check stays outside the measurement, since OpenSSL may set up things on first
        // use and keep them.
        QVERIFY(refused());
        const qint64 held = verifyTestHeld;
        for (int run = 0; run < 20; ++run) {
            QVERIFY(refused());
        }
        // Even one byte kept per check would show up here as 20.
        QCOMPARE(verifyTestHeld - held, 0);
    }

    void signatureMadeElsewhereVerifies()
    {
        const QByteArray data("signed by another program");
        const QByteArray der = verifyTestPlainSignature(*m_person, data, true);
        // Splits after "signed by". The signature covers the joined bytes, so the place of the cut
        // makes no difference.
        const WinCrypto::Verification result = WinCrypto::verify(der, {data.left(9), data.mid(9)});
        QVERIFY2(result.signatureValid, qPrintable(result.error));
        QCOMPARE(result.signerName, QStringLiteral("Pat Signer"));
        // The intermediate isn't in this message: the chain can't reach the root.
        QVERIFY(!result.chainTrusted);
        // Differs from verifyTestUntrusted, which is for a chain that does reach a root, but one
        // that isn't trusted.
        QCOMPARE(result.chainProblem,
                 QStringLiteral("its certificate doesn't lead to a root certificate installed in Linux"));
    }

    // A validation run reads the roots once and keeps them to its end; the
    // next check after it reads them again.
    void trustRunKeepsItsRootsToItsEnd()
    {
        const QList<QByteArray> parts{QByteArray("checked "), QByteArray("in one run")};
        const QByteArray der = sign(parts);
        QVERIFY(!der.isEmpty());
        const QString roots = AppData::subfolder(QStringLiteral("CertStore"));
        {
            // The inner block sets the run's length: its roots are dropped when run is destroyed
            // at the closing brace.
            const WinCrypto::TrustRun run;
            QVERIFY(WinCrypto::verify(der, parts).chainTrusted);
            QVERIFY(QDir(roots).removeRecursively());
            // A run opened inside another must go on with the roots already read; reading again
            // would find the store gone.
            const WinCrypto::TrustRun nested;
            QVERIFY(WinCrypto::verify(der, parts).chainTrusted);
        }
        // With the run over, the store is read afresh and found empty.
        QVERIFY(!WinCrypto::verify(der, parts).chainTrusted);
        QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {m_root.get()}));
        QVERIFY(WinCrypto::verify(der, parts).chainTrusted);
    }

    void timeStampTokenIsChecked_data()
    {
        QTest::addColumn<bool>("authorityTrusted");

        QTest::newRow("authority not trusted") << false;
        QTest::newRow("authority trusted") << true;
    }

    void timeStampTokenIsChecked()
    {
        QFETCH(bool, authorityTrusted);
        TestCertificates::TimestampServer server;
        QVERIFY(!server.url().isEmpty());
        if (authorityTrusted) {
            QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {&server.authority()}));
        }
        // A second of slack on both sides, as a token's time may lack fractions: a stamp made at
        // 5.7 seconds and written as 5 would otherwise lie before the start.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QList<QByteArray> parts{QByteArray("first "), QByteArray("second")};
        const QByteArray der = sign(parts, server.url());
        QVERIFY(!TestCertificates::timestampToken(der).isEmpty());

        const WinCrypto::Verification result = WinCrypto::verify(der, parts);
        QVERIFY(result.signatureValid);
        QVERIFY(result.timestamped);
        const WinCrypto::TimestampInfo& stamp = result.timestamp;
        QVERIFY(stamp.present);
        // Valid in both rows: whether the authority is trusted is reported separately and doesn't
        // spoil the token.
        QVERIFY2(stamp.valid, qPrintable(stamp.error));
        QVERIFY(stamp.time >= before && stamp.time <= QDateTime::currentDateTime().addSecs(1));
        QCOMPARE(stamp.authority, QStringLiteral("Test Time Authority"));
        QCOMPARE(stamp.authorityTrusted, authorityTrusted);
        QCOMPARE(stamp.authorityProblem, authorityTrusted ? QString() : verifyTestUntrusted);
    }

    void tokenThatDoesNotFitIsRefused_data()
    {
        QTest::addColumn<QString>("kind");

        QTest::newRow("a token for another signature value") << "other value";
        QTest::newRow("a token whose own signature is broken") << "broken";
        QTest::newRow("bytes that aren't a token") << "garbage";
    }

    void tokenThatDoesNotFitIsRefused()
    {
        QFETCH(QString, kind);
        TestCertificates::TimestampServer server;
        const QByteArray der = sign({QByteArray("data")}, server.url());
        QByteArray token = TestCertificates::timestampToken(der);
        QByteArray value = TestCertificates::signatureValue(der);
        QVERIFY(!token.isEmpty() && !value.isEmpty());
        if (kind == QLatin1String("other value")) {
            // Flipping the lowest bit changes the byte whatever it was. The token stays intact but
            // no longer matches this value.
            value[0] = char(value.at(0) ^ 1);
        } else if (kind == QLatin1String("broken")) {
            // The last bytes are the authority's signature value.
            token[token.size() - 3] = char(token.at(token.size() - 3) ^ 1);
        } else {
            token = QByteArrayLiteral("not a time-stamp token");
        }
        const qsizetype logged = TestLog::lines(QStringLiteral("signing.log")).size();

        WinCrypto::TimestampInfo stamp;
        WinCrypto::checkTimestamp(token, value, &stamp);
        QVERIFY(!stamp.valid);
        QVERIFY(!stamp.error.isEmpty());
        // A refused token must not leave a name or time behind that a caller could show as
        // checked.
        QVERIFY(stamp.authority.isEmpty() && !stamp.time.isValid());
        const QStringList added = TestLog::lines(QStringLiteral("signing.log")).mid(logged);
        QCOMPARE(added.size(), 1);
        QVERIFY2(added.at(0).contains(QLatin1String("Checking the timestamp failed: 0x")), qPrintable(added.at(0)));
    }
};

QUORVALE_TEST(WinCryptoVerifyTest)
#include "WinCryptoVerifyTest.moc"

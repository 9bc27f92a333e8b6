/*
 * Seals a short content for RSA certificates and opens it again with digital IDs kept on disk,
 * first through WinCrypto directly and in the last test through the PDF engine. A test imports the
 * IDs it needs from PFX files it writes to a temporary folder, and cleanup empties the digital-ID
 * folder afterwards, so openEnvelope can't find a key left by an earlier test. openEnvelope
 * answers through several out-parameters besides its result, and the tests pin down which of them
 * it sets and which it leaves alone.
 */
#include "TestRegistry.h"

#include "CertificateEnvelopes.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "WinCrypto.h"
#include "program/AppData.h"
#include "security/Security.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The 20 characters and the four bytes after them make up the length of 24. The bytes aren't valid
// UTF-8, so the content comes back equal only if it's carried as raw bytes.
const QByteArray envelopeTestContent("twenty bytes of seed" "\xff\xff\xf0\xc4", 24);


} // namespace

class WinCryptoEnvelopesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase and only read after that. The stranger's key is never imported, so
    // an envelope for that certificate finds no ID to open it.
    TestCertificates::IssuedPtr m_first;
    TestCertificates::IssuedPtr m_second;
    TestCertificates::IssuedPtr m_stranger;

    // Imports the person's key under password as a digital ID; its reference.
    QString importId(const TestCertificates::Issued& person, const QString& password, const QString& fileName)
    {
        const QString path = m_dir.filePath(fileName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        file.write(TestCertificates::pfx(person, password));
        // Closing flushes QFile's buffer; without it the import could read an incomplete file.
        file.close();
        QString reference;
        QString error;
        // An unwritable file and a refused import both give an empty reference, so a test that
        // depends on the ID checks for that first.
        return WinCrypto::importDigitalId(path, password, &reference, &error) ? reference : QString();
    }

private slots:
    void initTestCase()
    {
        TestCertificates::Options rsa;
        rsa.rsa = true;
        m_first = TestCertificates::make(QStringLiteral("First"), nullptr, rsa);
        m_second = TestCertificates::make(QStringLiteral("Second"), nullptr, rsa);
        m_stranger = TestCertificates::make(QStringLiteral("Stranger"), nullptr, rsa);
    }

    // Runs after each data row too, so the ID of one row can't open the envelope of the next.
    void cleanup() { QDir(WinCrypto::digitalIdsFolder()).removeRecursively(); }

    void envelopeForTwoOpensWithEither_data()
    {
        QTest::addColumn<bool>("second");
        QTest::newRow("first recipient") << false;
        QTest::newRow("second recipient") << true;
    }

    void envelopeForTwoOpensWithEither()
    {
        QFETCH(bool, second);
        const TestCertificates::Issued& person = second ? *m_second : *m_first;
        // Just one of the two recipients has an ID here, so each row shows that the envelope opens
        // for that person, whether first or second in the list.
        const QString reference = importId(person, QStringLiteral("pass-word"), QStringLiteral("mine.pfx"));
        QVERIFY(!reference.isEmpty());
        QString error;
        const QByteArray envelope = WinCrypto::makeEnvelope({m_first->der, m_second->der}, envelopeTestContent, &error);
        QVERIFY2(!envelope.isEmpty(), qPrintable(error));

        QString idName;
        QString passwordIdRef;
        QCOMPARE(WinCrypto::openEnvelope(envelope, QStringLiteral("pass-word"), &idName, &passwordIdRef, &error),
                 envelopeTestContent);
        QCOMPARE(idName, second ? QStringLiteral("Second") : QStringLiteral("First"));
        QVERIFY(passwordIdRef.isEmpty());
    }

    void passwordsAreAskedForAndTriedInTurn()
    {
        // The same key kept twice under different passwords.
        const QString one = importId(*m_first, QStringLiteral("password-one"), QStringLiteral("one.pfx"));
        const QString two = importId(*m_first, QStringLiteral("password-two"), QStringLiteral("two.pfx"));
        QVERIFY(!one.isEmpty() && !two.isEmpty());
        QString error;
        const QByteArray envelope = WinCrypto::makeEnvelope({m_first->der}, envelopeTestContent, &error);

        QString idName;
        QString passwordIdRef;
        error.clear();
        // A missing password isn't an error: the result is empty, the reference names the ID to
        // ask about, and the error stays empty.
        QVERIFY(WinCrypto::openEnvelope(envelope, {}, &idName, &passwordIdRef, &error).isEmpty());
        QCOMPARE(passwordIdRef, one);
        QVERIFY(error.isEmpty() && idName.isEmpty());

        passwordIdRef.clear();
        // This password fails on the first ID, which leaves its reference and the error behind,
        // and then opens the second. Success therefore shows in the returned content, not in an
        // empty error.
        QCOMPARE(WinCrypto::openEnvelope(envelope, QStringLiteral("password-two"), &idName, &passwordIdRef, &error),
                 envelopeTestContent);
        QCOMPARE(idName, QStringLiteral("First"));
        QCOMPARE(passwordIdRef, one);
        QCOMPARE(error, QStringLiteral("The password isn't right."));

        passwordIdRef.clear();
        error.clear();
        QVERIFY(WinCrypto::openEnvelope(envelope, QStringLiteral("neither"), &idName, &passwordIdRef, &error).isEmpty());
        // When no ID opens, the reference is that of the last one tried.
        QCOMPARE(passwordIdRef, two);
        QCOMPARE(error, QStringLiteral("The password isn't right."));
    }

    void envelopesForOthersStayClosed()
    {
        QVERIFY(!importId(*m_first, QStringLiteral("pass-word"), QStringLiteral("mine.pfx")).isEmpty());
        QString error;
        const QByteArray envelope = WinCrypto::makeEnvelope({m_stranger->der}, envelopeTestContent, &error);
        // Filled beforehand, so that even writing an empty string would show. An envelope for
        // somebody else asks for no password and reports no error.
        QString idName = QStringLiteral("untouched");
        QString passwordIdRef = QStringLiteral("untouched");
        error = QStringLiteral("untouched");
        QVERIFY(WinCrypto::openEnvelope(envelope, QStringLiteral("pass-word"), &idName, &passwordIdRef, &error)
                    .isEmpty());
        QCOMPARE(idName + passwordIdRef + error, QStringLiteral("untoucheduntoucheduntouched"));
    }

    void unreadableInputIsReported()
    {
        QString error;
        // One unreadable certificate refuses the whole envelope; it isn't made for the remaining
        // recipients alone.
        QVERIFY(WinCrypto::makeEnvelope({m_first->der, QByteArray("not a certificate")}, envelopeTestContent, &error)
                    .isEmpty());
        QCOMPARE(error, QStringLiteral("A recipient's certificate couldn't be read."));

        // Nothing at all, bytes that aren't DER, and well-formed DER that is a certificate rather
        // than an envelope.
        for (const QByteArray& envelope : {QByteArray(), QByteArray("garbage"), m_first->der}) {
            // Only lines added after this count are searched, or the line logged by an earlier
            // pass would satisfy the check.
            const qsizetype before = TestLog::lines(QStringLiteral("signing.log")).size();
            error.clear();
            QVERIFY(WinCrypto::openEnvelope(envelope, {}, nullptr, nullptr, &error).isEmpty());
            QVERIFY(!error.isEmpty());
            QVERIFY(TestLog::lines(QStringLiteral("signing.log"))
                        .mid(before)
                        .join(QLatin1Char('\n'))
                        .contains(QStringLiteral("Reading the envelope failed: 0x")));
        }
    }

    void engineEncryptsForDigitalIds()
    {
        const QString reference = importId(*m_second, QStringLiteral("pass-word"), QStringLiteral("mine.pfx"));
        // As the program entry does before it makes the engine.
        CertificateEnvelopes::install();
        TestEngine engine;
        // The engine reaches WinCrypto through these two pointers, so install() has to come before
        // the engine seals or opens anything.
        QVERIFY(Security::envelopeFunctions().maker == &WinCrypto::makeEnvelope);
        QVERIFY(Security::envelopeFunctions().opener == &WinCrypto::openEnvelope);

        const int docId = engine.openFixture(m_dir, TestPdf::pages(2));
        Security::Recipient recipient;
        recipient.certificate = m_second->der;
        recipient.name = QStringLiteral("Second");
        recipient.permissions.print = 1;
        PdfEngine::EditResult result = engine.applyCertificateSecurity(docId, {recipient});
        QVERIFY2(result.ok, qPrintable(result.message));
        const QString path = m_dir.filePath(QStringLiteral("recipients.pdf"));
        result = engine.save(docId, path, false);
        QVERIFY2(result.ok, qPrintable(result.message));
        engine.close(docId);

        // Without a password the engine passes the ID's reference on inside the error text, so its
        // caller knows which ID to ask about.
        QCOMPARE(engine.openCertificate(path, {}).error, QStringLiteral("idpassword:") + reference);
        const DocInfo opened = engine.openCertificate(path, QStringLiteral("pass-word"));
        QVERIFY2(opened.docId != 0, qPrintable(opened.error));
        QCOMPARE(opened.pageSizes.size(), 2);
        QCOMPARE(engine.certificateOpenedWith(opened.docId), QStringLiteral("Second"));
        // The permission given to the recipient before saving comes back when that recipient opens
        // the file.
        QCOMPARE(engine.securityInfo(opened.docId).permissions.print, 1);
    }
};

QUORVALE_TEST(WinCryptoEnvelopesTest)
#include "WinCryptoEnvelopesTest.moc"

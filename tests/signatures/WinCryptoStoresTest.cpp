/*
 * Checks the program against a real NSS certificate database and PKCS #11 tokens: which IDs and
 * recipients it lists, how it signs and opens envelopes with keys that stay in their store, and
 * when it asks for a PIN. initTestCase builds the stores and replaces the PIN prompt with a
 * function that counts its calls and answers from a variable. The order of the tests matters,
 * because a token stays logged in for the rest of the process once its right PIN was given, so the
 * tests that expect a PIN to be wanted come first. The last two tests start the program as a
 * separate process, where nothing is logged in yet, and have openssl or pdfsig judge the signed
 * files.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "TestFiles.h"
#include "WindowSteps.h"
#include "program/App.h"

#include "CertificateEnvelopes.h"
#include "ProgramRun.h"
#include "TestCertificates.h"
#include "TestPdf.h"
#include "TestStores.h"
#include "WinCrypto.h"
#include "modules/CertStoreModule.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/pem.h>

#include <algorithm>

namespace {

// What the PIN prompt was asked and answers.
int storesTestAsked = 0;
// Keeps the name from the latest prompt, so it says something about a call only if that call
// raised the count.
QString storesTestToken;
QString storesTestAnswer; // empty: the user cancels

// Stands in for the PIN dialog, with the signature CertStoreModule expects. A canceled prompt is
// counted too, so a test can tell "asked and canceled" from "never asked".
bool storesTestPrompt(const QString& tokenName, const QString& note, QString* pin)
{
    ++storesTestAsked;
    storesTestToken = tokenName;
    Q_UNUSED(note);
    *pin = storesTestAnswer;
    return !pin->isEmpty();
}

// The reference of an ID in a store. The prefix is six characters long, which the mid(6) calls
// below rely on to get at the thumbprint.
QString storesTestRef(const TestCertificates::Issued& id)
{
    return QStringLiteral("store:") + WinCrypto::thumbprint(id.certificate.get());
}

// The rows of a list, those of the tokens (after the first fixed ones) in
// the order of their names: tokens come in their module's slot order.
QList<QStringList> storesTestRows(const QList<WinCrypto::CertInfo>& list, int fixed)
{
    QList<QStringList> rows;
    for (const WinCrypto::CertInfo& info : list) {
        rows.append({info.name, info.keptIn, info.needsPassword ? QStringLiteral("password") : QString()});
    }
    // Rows compare by their first column, the name. The limit keeps the start inside the list:
    // with one row and fixed at 2 nothing is sorted, and the comparison fails in plain words
    // instead of the iterator running past the end.
    std::sort(rows.begin() + std::min<qsizetype>(fixed, rows.size()), rows.end());
    return rows;
}

// The signatures of a signed PDF in file order: each CMS message (cut to its
// DER length) with the bytes its byte range covers.
QList<QPair<QByteArray, QByteArray>> storesTestSignatures(const QByteArray& pdf)
{
    QList<QPair<QByteArray, QByteArray>> signatures;
    static const QRegularExpression byteRange(QStringLiteral("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)"));
    // Latin-1 turns each byte into one character, so the binary streams of the PDF can be searched
    // as text without loss.
    QRegularExpressionMatchIterator matches = byteRange.globalMatch(QString::fromLatin1(pdf));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype a = match.captured(1).toLongLong();
        const qsizetype b = match.captured(2).toLongLong();
        const qsizetype c = match.captured(3).toLongLong();
        const qsizetype d = match.captured(4).toLongLong();
        // The gap between the two ranges is the hex string with its angle brackets. With a = 0, b
        // = 100 and c = 300, '<' is at 100 and '>' at 299, so the digits start at 101 and number
        // 300 - 0 - 100 - 2 = 198.
        QByteArray der = QByteArray::fromHex(pdf.mid(a + b + 1, c - a - b - 2));
        // The space reserved for a signature is larger than the message and filled up with zeros,
        // which have to go. A set high bit in the second byte means that its low bits count the
        // length bytes that follow: 30 82 05 10 has two, giving 5 * 256 + 16 = 1296, so 2 + 2 +
        // 1296 = 1300 bytes are kept.
        if (der.size() > 4 && quint8(der.at(1)) & 0x80) {
            const int lengthBytes = quint8(der.at(1)) & 0x7f;
            qsizetype length = 0;
            for (int i = 0; i < lengthBytes; ++i) {
                length = length * 256 + quint8(der.at(2 + i));
            }
            der.truncate(2 + lengthBytes + length);
        }
        // The signature covers both ranges as one run of bytes, without the gap that holds the
        // signature itself.
        signatures.append({der, pdf.mid(a, b) + pdf.mid(c, d)});
    }
    return signatures;
}

// 24 bytes, two of them zero. The macro takes the length from the literal; made from a plain char
// pointer, the array would end at the first zero.
const QByteArray storesTestContent = QByteArrayLiteral("twenty-byte seed....\x00\x00\x0f\xfc");

// The file is closed on return, so a command started afterwards finds all the bytes.
bool storesTestWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The key is written without encryption, so the openssl command can read it without a password.
// Empty if OpenSSL can't write it.
QByteArray storesTestKeyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        // The pointer leads into the BIO's own memory, so the bytes are copied before the BIO is
        // freed.
        const long size = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, int(size));
    }
    BIO_free(bio);
    return pem;
}

} // namespace

// The user's certificate database and token as the platform's stores: listed
// IDs and recipients, signing with keys that stay where they are kept, and
// envelopes opened there.
class WinCryptoStoresTest : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the members that were made in it.
    QTemporaryDir m_dir;
    TestStores::Stores m_stores;
    // Lies in the program's own folder instead of a store. The "file" rows of the envelope tests
    // open with its key.
    TestCertificates::IssuedPtr m_fileId;

    // The ID a row names: "database", "token" (written through NSS's tools),
    // "card" (pkcs11-tool, with a public-key object) or "bare" (pkcs11-tool,
    // key and certificate only).
    const TestCertificates::Issued& storeId(const QString& id) const
    {
        // A name that isn't one of the three tokens gives the database ID, so a mistyped row would
        // test that one without complaint. The IDs exist from initTestCase on.
        return id == QLatin1String("token")  ? *m_stores.tokenId
               : id == QLatin1String("card") ? *m_stores.cardId
               : id == QLatin1String("bare") ? *m_stores.bareCardId
                                             : *m_stores.databaseId;
    }

    // pdfsig with a database of its own: it crashes on leaving when the
    // user's database lists SoftHSM's module.
    QStringList pdfsigOptions() const
    {
        const QString folder = m_dir.filePath(QStringLiteral("pdfsig-nssdb"));
        // The first call creates the database and later ones find its cert9.db and reuse it.
        // certutil needs the folder to exist, and with an empty password it doesn't stop to ask
        // for one.
        if (!QFile::exists(folder + QStringLiteral("/cert9.db"))) {
            QDir(m_dir.path()).mkpath(QStringLiteral("pdfsig-nssdb"));
            TestCertificates::runTool(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"),
                                                                    QStringLiteral("sql:") + folder,
                                                                    QStringLiteral("--empty-password")});
        }
        return {QStringLiteral("-nssdir"), QStringLiteral("sql:") + folder};
    }

    // The three tokens, as rows.
    static void tokenRows()
    {
        // Called from a test's _data function, so the column and rows go to that test. The names
        // are those storeId takes.
        QTest::addColumn<QString>("id");
        QTest::newRow("written through NSS's tools") << "token";
        QTest::newRow("pkcs11-tool, with a public-key object") << "card";
        QTest::newRow("pkcs11-tool, key and certificate only") << "bare";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_stores = TestStores::make(m_dir.path());
        QVERIFY2(m_stores.error.isEmpty(), qPrintable(m_stores.error));
        // From here on a PIN question in this process reaches the counting function instead of a
        // person.
        CertStoreModule::setPinPrompt(&storesTestPrompt);
        // One ID file of the program's own, listed before the stores' IDs.
        TestCertificates::Options rsa;
        rsa.rsa = true;
        m_fileId = TestCertificates::make(QStringLiteral("File Signer"), nullptr, rsa);
        const QString pfx = WinCrypto::digitalIdsFolder() + QStringLiteral("/File Signer.pfx");
        // The password has to stay the same as the one the envelope tests pass to openEnvelope.
        QVERIFY(!TestCertificates::writeId(pfx, *m_fileId, QStringLiteral("file-pass")).isEmpty());
        // Named after the whole file, "File Signer.pfx.cer". It holds the certificate in the clear
        // beside the ID, whose own content needs the password.
        QFile cer(pfx + QStringLiteral(".cer"));
        QVERIFY(cer.open(QIODevice::WriteOnly));
        cer.write(m_fileId->der);
    }

    void idsAreTheFilesThenTheDatabaseThenTheTokens()
    {
        QStringList unanswered;
        const QList<WinCrypto::CertInfo> ids = WinCrypto::digitalIds(&unanswered);
        const QList<QStringList> expected = {
            {"File Signer", "Quorvale", "password"},
            {"Database Signer", "Certificate database", ""},
            {"Bare Signer", "Smart card or token", ""},
            {"Card Signer", "Smart card or token", ""},
            {"Token Signer", "Smart card or token", ""},
        };
        // The first two rows are compared in the order they were listed, the three token rows
        // after sorting. An ID in a store never shows as needing a password, although a token will
        // want its PIN when it is used.
        QCOMPARE(storesTestRows(ids, 2), expected);
        QCOMPARE(unanswered, QStringList());
        QCOMPARE(ids.at(1).ref, storesTestRef(*m_stores.databaseId));
        QStringList refs;
        // The tokens' positions aren't fixed, so their references are looked for anywhere after
        // the first two.
        for (const WinCrypto::CertInfo& id : ids.mid(2)) {
            refs.append(id.ref);
        }
        for (const QString& id : QStringList{"token", "card", "bare"}) {
            QVERIFY2(refs.contains(storesTestRef(storeId(id))), qPrintable(id));
        }
    }

    void recipientsAreOtherPeopleThenTheIds()
    {
        // The ID file isn't among the recipients, though digitalIds lists it first. The other
        // person, whose key isn't here, comes before the user's own IDs.
        const QList<QStringList> expected = {
            {"Other Person", "Other people", ""},
            {"Database Signer", "Certificate database", ""},
            {"Bare Signer", "Smart card or token", ""},
            {"Card Signer", "Smart card or token", ""},
            {"Token Signer", "Smart card or token", ""},
        };
        const QList<WinCrypto::CertInfo> recipients = WinCrypto::windowsCertificates();
        QCOMPARE(storesTestRows(recipients, 2), expected);
        QCOMPARE(recipients.at(0).der, m_stores.otherPerson->der);
        // The prefix tells the two kinds apart: "cert:" for a certificate alone, "store:" for an
        // ID with its key.
        QCOMPARE(recipients.at(0).ref,
                 QStringLiteral("cert:") + WinCrypto::thumbprint(m_stores.otherPerson->certificate.get()));
    }

    void certificateBytes_data()
    {
        // The rows can use the stores' certificates, because Qt Test runs initTestCase before it
        // asks for them.
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("expected"); // "database", "token", "card", "bare" or empty
        QTest::newRow("database ID") << storesTestRef(*m_stores.databaseId) << "database";
        // The thumbprint has to be found whatever the case of its letters.
        QTest::newRow("token ID in upper case")
            << QStringLiteral("store:") + storesTestRef(*m_stores.tokenId).mid(6).toUpper() << "token";
        QTest::newRow("card with a public-key object") << storesTestRef(*m_stores.cardId) << "card";
        QTest::newRow("card with its key and certificate only") << storesTestRef(*m_stores.bareCardId) << "bare";
        // The certificate is in the database, but a "store:" reference promises a key, so nothing
        // is returned.
        QTest::newRow("another person has no key")
            << QStringLiteral("store:") + WinCrypto::thumbprint(m_stores.otherPerson->certificate.get()) << "";
        QTest::newRow("unknown thumbprint") << QStringLiteral("store:%1").arg(QString(40, u'0')) << "";
        // The same thumbprint finds the ID under "store:"; here the prefix alone makes the
        // difference.
        QTest::newRow("a certificate alone") << QStringLiteral("cert:") + storesTestRef(*m_stores.tokenId).mid(6) << "";
    }

    void certificateBytes()
    {
        QFETCH(QString, reference);
        QFETCH(QString, expected);
        const QByteArray der = expected.isEmpty() ? QByteArray() : storeId(expected).der;
        QCOMPARE(WinCrypto::certificateBytes(reference), der);
    }

    void removingAStoreIdIsRefused()
    {
        QString error;
        QVERIFY(!WinCrypto::removeDigitalId(storesTestRef(*m_stores.tokenId), &error));
        QCOMPARE(error, QStringLiteral("IDs in the certificate database or on a token are managed with the system's "
                                       "certificate tools."));
        // Still the file, the database ID and the three tokens: the refusal came before anything
        // was removed.
        QCOMPARE(WinCrypto::digitalIds().size(), 5);
    }

    // Before the token is logged in (signing below logs it in).
    void envelopesBeforeTheTokenIsOpen_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("asksForPin");
        QTest::addColumn<QString>("error");
        QTest::newRow("database ID opens at once") << "database" << "" << true << false << "";
        // Without a password the content stays closed and the reference of the ID whose PIN is
        // wanted comes back. The empty error means that the message isn't compared in such rows.
        QTest::newRow("token ID asks for its PIN") << "token" << "" << false << true << "";
        QTest::newRow("card ID asks for its PIN") << "card" << "" << false << true << "";
        QTest::newRow("card ID without a public key asks for its PIN") << "bare" << "" << false << true << "";
        QTest::newRow("token ID, wrong PIN") << "token" << "9999" << false << true << "The PIN isn't right.";
        QTest::newRow("card ID without a public key, wrong PIN") << "bare" << "9999" << false << true
                                                                 << "The PIN isn't right.";
    }

    void envelopesBeforeTheTokenIsOpen()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(bool, opens);
        QFETCH(bool, asksForPin);
        QFETCH(QString, error);
        const TestCertificates::Issued& issued = storeId(id);
        QString problem;
        // The other person comes first in the envelope and has no key here, so the opening has to
        // go on to the second recipient.
        const QByteArray envelope = WinCrypto::makeEnvelope({m_stores.otherPerson->der, issued.der}, storesTestContent,
                                                            &problem);
        QVERIFY2(!envelope.isEmpty(), qPrintable(problem));
        QString idName;
        QString passwordIdRef;
        storesTestAsked = 0;
        const QByteArray content = WinCrypto::openEnvelope(envelope, password, &idName, &passwordIdRef, &problem);
        QCOMPARE(content, opens ? storesTestContent : QByteArray());
        QCOMPARE(idName, opens ? WinCrypto::certificateInfo(issued.der).name : QString());
        // The caller learns from this which ID to ask a PIN for. After a wrong PIN it is set
        // again, so the question can be repeated.
        QCOMPARE(passwordIdRef, asksForPin ? storesTestRef(issued) : QString());
        if (!error.isEmpty()) {
            QCOMPARE(problem, error);
        }
        QCOMPARE(storesTestAsked, 0); // envelopes open on the engine thread: never a prompt
    }

    // Before the card is logged in: a document encrypted for the card's ID
    // asks for the card's PIN, and after a wrong one says so.
    void aWrongPinForAnEnvelopeIsSaid()
    {
        const QString certificate = m_dir.filePath(QStringLiteral("bare.cer"));
        QVERIFY(storesTestWrite(certificate, m_stores.bareCardId->der));
        const QString plain = TestPdf::write(m_dir.filePath(QStringLiteral("plain.pdf")), TestPdf::pages(1));
        const QString target = m_dir.filePath(QStringLiteral("for-the-card.pdf"));
        CertificateEnvelopes::install();
        const bool wasTestMode = App::testMode();
        // Test mode is on for the scripted steps and off again before the document is opened,
        // where the PIN questions have to come up as dialogs for ModalAnswers to see. The former
        // mode is put back at the end.
        App::setTestMode(true);
        MainWindow window;
        QVERIFY(window.openFile(plain));
        // Closing the tab matters: the encrypted document is then opened afresh from its file.
        const QByteArray out = windowSteps(
            window, {QStringLiteral("protect.certificate:%1|2|4|1").arg(certificate), "saveas:" + target, "closetab"});
        QVERIFY2(out.startsWith("RECIPIENTS<<1>>\nNOTE<<Certificate security applied>>\n"), out.constData());
        App::setTestMode(false);
        // No space follows the placeholder, because the note put there ends with its own line
        // break.
        const QString asked = QStringLiteral("Certificate security|%1for-the-card.pdf was encrypted for your digital ID "
                                             "\"Bare Signer\". Enter the PIN of \"Bare card\":");
        // The first question gets a wrong PIN and the second the right one, so the opening has to
        // survive one failure.
        ModalAnswers modal({ModalAnswers::type(QStringLiteral("0000")), ModalAnswers::type(TestStores::tokenPin)});
        const DocInfo info = window.openWithDigitalId(target);
        QVERIFY2(info.docId != 0, qPrintable(info.error));
        // SoftHSM says a wrong PIN was entered lately (the rows above tried
        // one), as a card counting its tries does.
        const QString lately = QStringLiteral("A wrong PIN was entered lately: the token allows only a few more tries.");
        // Exactly two questions, the second of which starts with what went wrong.
        QCOMPARE(modal.seen, (QStringList{asked.arg(lately + QStringLiteral("\n")),
                                          asked.arg(QStringLiteral("The PIN isn't right. ") + lately +
                                                    QStringLiteral("\n"))}));
        App::setTestMode(wasTestMode);
    }

    // In this order: the token is logged in from the first right PIN on, for
    // as long as the process lives.
    void signing_data()
    {
        QTest::addColumn<QString>("id");       // "database" or "token"
        QTest::addColumn<QString>("password"); // the PIN given with the ID
        QTest::addColumn<QString>("answer");   // the prompt's answer; empty cancels
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("error");
        QTest::newRow("database ID, no PIN") << "database" << "" << "" << 0 << "";
        // A wrong PIN given with the ID fails at once; the prompt isn't used as a second chance.
        QTest::newRow("token, wrong PIN given") << "token" << "9999" << "" << 0 << "The PIN isn't right.";
        // An empty answer cancels, and the error then names the token instead of calling the PIN
        // wrong.
        QTest::newRow("token, PIN prompt canceled")
            << "token" << "" << "" << 1 << "The PIN of \"Test token\" wasn't given.";
        QTest::newRow("token, wrong PIN typed") << "token" << "" << "0000" << 1 << "The PIN isn't right.";
        QTest::newRow("token, PIN asked once") << "token" << "" << TestStores::tokenPin << 1 << "";
        // The prompt would cancel if it were called, so success here shows that the login of the
        // row before still holds.
        QTest::newRow("token, logged in already") << "token" << "" << "" << 0 << "";
    }

    void signing()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(QString, answer);
        QFETCH(int, asked);
        QFETCH(QString, error);
        const TestCertificates::Issued& issued = storeId(id);
        storesTestAsked = 0;
        storesTestAnswer = answer;
        QString problem;
        std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(storesTestRef(issued), password, &problem);
        QCOMPARE(storesTestAsked, asked);
        if (asked > 0) {
            // The name is compared only if there was a prompt, as it would otherwise be left over
            // from an earlier row.
            QCOMPARE(storesTestToken, TestStores::tokenName);
        }
        QCOMPARE(problem, error);
        // A signer comes back exactly when no error is expected; a signer together with an error,
        // or neither, fails.
        QCOMPARE(signer == nullptr, !error.isEmpty());
        if (!signer) {
            return;
        }
        const QList<QByteArray> parts = {QByteArrayLiteral("%PDF-1.7 first part"), QByteArrayLiteral("second part")};
        // The empty address asks for no time stamp, so the test needs no server.
        const QByteArray signature = WinCrypto::sign(*signer, parts, QString(), nullptr, &problem);
        QVERIFY2(!signature.isEmpty(), qPrintable(problem));
        const WinCrypto::Verification verification = WinCrypto::verify(signature, parts);
        QVERIFY2(verification.signatureValid, qPrintable(verification.error));
        QCOMPARE(verification.signerCertificate, issued.der);
        // The same signature over the first part alone has to fail, which shows that the second
        // part is covered.
        QVERIFY(!WinCrypto::verify(signature, {parts.at(0)}).signatureValid);
    }

    void everyTokenSignsTwiceInOneSession_data() { tokenRows(); }

    // The key is found again for each signature, the token logged in once.
    void everyTokenSignsTwiceInOneSession()
    {
        QFETCH(QString, id);
        const TestCertificates::Issued& issued = storeId(id);
        const QList<QByteArray> parts = {QByteArrayLiteral("%PDF-1.7 first part"), QByteArrayLiteral("second part")};
        // The first round gives the PIN and the second none. As the prompt's answer is empty, a
        // question in the second round would cancel and fail, so that round works only through the
        // login that already exists.
        for (const QString& pin : {TestStores::tokenPin, QString()}) {
            storesTestAsked = 0;
            storesTestAnswer.clear();
            QString problem;
            // A new signer in each round, so the key is looked up from its reference again.
            std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(storesTestRef(issued), pin, &problem);
            QVERIFY2(signer, qPrintable(problem));
            QCOMPARE(storesTestAsked, 0);
            const QByteArray signature = WinCrypto::sign(*signer, parts, QString(), nullptr, &problem);
            QVERIFY2(!signature.isEmpty(), qPrintable(problem));
            const WinCrypto::Verification verification = WinCrypto::verify(signature, parts);
            QVERIFY2(verification.signatureValid, qPrintable(verification.error));
            QCOMPARE(verification.signerCertificate, issued.der);
        }
    }

    void envelopeForEveryTokenOpensWithIt_data() { tokenRows(); }

    void envelopeForEveryTokenOpensWithIt()
    {
        QFETCH(QString, id);
        const TestCertificates::Issued& issued = storeId(id);
        QString problem;
        const QByteArray envelope = WinCrypto::makeEnvelope({issued.der}, storesTestContent, &problem);
        QString idName;
        QString passwordIdRef;
        // The PIN is passed in any case, so the row doesn't depend on whether an earlier test
        // logged this token in.
        QCOMPARE(WinCrypto::openEnvelope(envelope, TestStores::tokenPin, &idName, &passwordIdRef, &problem),
                 storesTestContent);
        QCOMPARE(idName, WinCrypto::certificateInfo(issued.der).name);
        QVERIFY(passwordIdRef.isEmpty());

        // OpenSSL, with the ID's certificate and key exported, reads the
        // same content.
        const QString in = m_dir.filePath(id + QStringLiteral("-envelope.der"));
        const QString key = m_dir.filePath(id + QStringLiteral("-key.pem"));
        const QString certificate = m_dir.filePath(id + QStringLiteral(".pem"));
        const QString out = m_dir.filePath(id + QStringLiteral("-content.bin"));
        QVERIFY(storesTestWrite(in, envelope));
        QVERIFY(storesTestWrite(certificate, TestCertificates::pem({&issued})));
        // The test still holds the key outside the token, which is what makes this second opinion
        // possible: openssl decrypts without going near the token.
        QVERIFY(storesTestWrite(key, storesTestKeyPem(issued.key.get())));
        const TestCertificates::Tool openssl = TestCertificates::runTool(
            QStringLiteral("openssl"), {"cms", "-decrypt", "-inform", "DER", "-in", in, "-recip", certificate,
                                        "-inkey", key, "-binary", "-out", out});
        // The command has to be there: if it can't be run the row fails, it isn't skipped.
        QVERIFY2(openssl.ran && openssl.exitCode == 0, openssl.output.constData());
        QCOMPARE(TestFiles::bytes(out), storesTestContent);
    }

    // An envelope whose encrypted content isn't data is no /Recipients
    // envelope: refused by every route, and by the store module before NSS's
    // decoder sees it (that decoder keeps memory for such content).
    void envelopesOfOtherContentAreRefused_data()
    {
        QTest::addColumn<QString>("route"); // "file", "database" or "module" (the store module itself)
        QTest::addColumn<QByteArray>("type"); // the encrypted content's type, DER
        QTest::addColumn<QString>("error");   // empty: opens
        // The three types are each 11 bytes long, so one can replace another inside the envelope
        // without upsetting the DER lengths around it.
        const QByteArray data = QByteArray::fromHex("06092a864886f70d010701");
        const QByteArray unknown = QByteArray::fromHex("06092a864d86f70d010701"); // 1.2.845.113549.1.7.1
        const QByteArray signedData = QByteArray::fromHex("06092a864886f70d010702");
        const QString damaged = QStringLiteral("The certificate security can't be read: it is damaged.");
        const QString notData = QStringLiteral("Reading the envelope failed: what it encrypts isn't data.");
        for (const QString& route : QStringList{"file", "database", "module"}) {
            // The module names the reason, while the ways through WinCrypto report damage for the
            // same envelope.
            const QString error = route == QLatin1String("module") ? notData : damaged;
            QTest::addRow("%s, data", qPrintable(route)) << route << data << "";
            QTest::addRow("%s, unknown type", qPrintable(route)) << route << unknown << error;
            QTest::addRow("%s, signed data", qPrintable(route)) << route << signedData << error;
        }
    }

    void envelopesOfOtherContentAreRefused()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, type);
        QFETCH(QString, error);
        const TestCertificates::Issued& issued = route == QLatin1String("file") ? *m_fileId : *m_stores.databaseId;
        QString problem;
        QByteArray envelope = WinCrypto::makeEnvelope({issued.der}, storesTestContent, &problem);
        QVERIFY2(!envelope.isEmpty(), qPrintable(problem));
        const QByteArray data = QByteArray::fromHex("06092a864886f70d010701");
        // replace() changes each occurrence, so there has to be just one, the type of the
        // encrypted content. In the "data" rows the replacement changes nothing and the envelope
        // must still open, which shows that the others fail because of the type.
        QCOMPARE(envelope.count(data), 1);
        envelope.replace(data, type);
        QByteArray content;
        if (route == QLatin1String("module")) {
            CertStoreModule::Module* module = CertStoreModule::module(&problem);
            QVERIFY2(module, qPrintable(problem));
            // Goes straight to the module, past the checks in WinCrypto. No PIN is passed, as the
            // key in the database needs none.
            content = module->openEnvelope(issued.der, envelope, &problem);
        } else {
            QString idName;
            QString passwordIdRef;
            // The password belongs to the ID file. The database route is given it as well and
            // opens regardless.
            content = WinCrypto::openEnvelope(envelope, QStringLiteral("file-pass"), &idName, &passwordIdRef, &problem);
        }
        QCOMPARE(content, error.isEmpty() ? storesTestContent : QByteArray());
        if (!error.isEmpty()) {
            QCOMPARE(problem, error);
        }
    }

    void twoSignaturesInOneRun_data() { tokenRows(); }

    // The program signs twice in one run with each token's ID, its PIN given
    // once: the second signature reaches the key as the first did. pdfsig
    // and the openssl command find both valid.
    void twoSignaturesInOneRun()
    {
        QFETCH(QString, id);
        TestPdf::Page page;
        page.lines = {"Two signatures"};
        const QString input = TestPdf::write(m_dir.filePath(id + QStringLiteral("-twice.pdf")), TestPdf::build({page}));
        const QString first = m_dir.filePath(id + QStringLiteral("-first.pdf"));
        const QString second = m_dir.filePath(id + QStringLiteral("-second.pdf"));
        QDir(m_dir.path()).mkpath(QStringLiteral("twice"));
        QProcessEnvironment env = ProgramRun::environment(m_dir.filePath(QStringLiteral("twice")));
        // Keeps the data of the started program in the test's temporary folder.
        env.insert(QStringLiteral("LOCALAPPDATA"), m_dir.filePath(QStringLiteral("twice/data")));
        // The steps run in order within one process. One "signwith" with the PIN serves both
        // boxes, and a "nextpath" before each box sets where its result is saved.
        const ProgramRun::Result run = ProgramRun::run(
            BuildTree::program(),
            {"--screenshot", input, m_dir.filePath(QStringLiteral("twice.png")),
             "signwith:" + storesTestRef(storeId(id)) + "|" + TestStores::tokenPin + "|Twice|name", "nextpath:" + first,
             "signbox:1|72,72,200,60", "nextpath:" + second, "signbox:1|72,300,200,60"},
            env);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString signer = WinCrypto::certificateInfo(storeId(id).der).name;
        for (const QString& path : {first, second}) {
            QVERIFY2(run.out.contains("Signed as " + signer.toUtf8()), run.out.constData());
            QVERIFY2(run.out.contains(" and saved to " + path.toUtf8() + ".>>"), run.out.constData());
        }
        // The second file is read because it holds both signatures: signing again keeps the first
        // one and adds to the document.
        const QList<QPair<QByteArray, QByteArray>> signatures = storesTestSignatures(TestFiles::bytes(second));
        QCOMPARE(signatures.size(), 2);
        for (qsizetype i = 0; i < signatures.size(); ++i) {
            const QString cms = m_dir.filePath(id + QStringLiteral("-%1.p7s").arg(i));
            const QString content = m_dir.filePath(id + QStringLiteral("-%1.bin").arg(i));
            QVERIFY(storesTestWrite(cms, signatures.at(i).first));
            QVERIFY(storesTestWrite(content, signatures.at(i).second));
            // The signed bytes are passed with -content, as the message doesn't hold them.
            // -noverify leaves out the signer's chain, which leads to no root openssl knows, but
            // the signature itself is still checked.
            const TestCertificates::Tool verify = TestCertificates::runTool(
                QStringLiteral("openssl"), {"cms", "-verify", "-binary", "-inform", "DER", "-noverify", "-in", cms,
                                            "-content", content, "-out", "/dev/null"});
            QVERIFY2(verify.ran && verify.exitCode == 0, verify.output.constData());
        }
        const TestCertificates::Tool pdfsig =
            TestCertificates::runTool(QStringLiteral("pdfsig"), pdfsigOptions() + QStringList{second});
        // By now openssl has accepted both signatures, so a missing pdfsig costs only the second
        // opinion.
        if (!pdfsig.ran) {
            QSKIP("pdfsig isn't installed");
        }
        const QMap<QString, QString> verdicts = TestCertificates::pdfsigVerdicts(second, pdfsigOptions());
        QCOMPARE(verdicts.size(), 2);
        for (const QString& verdict : verdicts) {
            QCOMPARE(verdict, QStringLiteral("Signature is Valid."));
        }
        // The verdicts don't say who signed, so the names are counted in pdfsig's own output: once
        // for each signature.
        QCOMPARE(pdfsig.output.count("Signer Certificate Common Name: " + signer.toUtf8()), 2);
    }

    // The program signs with both store IDs through the signing steps: a
    // certified document with a box, then an approval with a box and an
    // invisible one. pdfsig finds every signature valid and names its signer;
    // a wrong PIN writes nothing.
    void scriptedSigningWithStoreIds()
    {
        TestPdf::Page page;
        page.lines = {"Contract"};
        const QString input = TestPdf::write(m_dir.filePath(QStringLiteral("contract.pdf")), TestPdf::build({page}));
        // Kept to show at the end that neither run wrote to the input file.
        const QByteArray original = TestFiles::bytes(input);
        const QString never = m_dir.filePath(QStringLiteral("never.pdf"));
        const QString certified = m_dir.filePath(QStringLiteral("certified.pdf"));
        const QString approved = m_dir.filePath(QStringLiteral("approved.pdf"));
        const QString invisible = m_dir.filePath(QStringLiteral("invisible.pdf"));
        const QString token = storesTestRef(*m_stores.tokenId);
        const QString database = storesTestRef(*m_stores.databaseId);
        QDir(m_dir.path()).mkpath(QStringLiteral("outside"));
        QProcessEnvironment env = ProgramRun::environment(m_dir.filePath(QStringLiteral("outside")));
        env.insert(QStringLiteral("LOCALAPPDATA"), m_dir.filePath(QStringLiteral("outside/data")));
        // A signing with the wrong PIN fails and ends its run, before the
        // token was ever logged in to.
        const ProgramRun::Result wrong = ProgramRun::run(
            BuildTree::program(),
            {"--screenshot", input, m_dir.filePath(QStringLiteral("outside.png")),
             "signwith:" + token + "|9999|Wrong|name", "nextpath:" + never, "signbox:1|72,72,200,60", "modified"},
            env);
        QCOMPARE(wrong.exitCode, 4);
        QVERIFY2(wrong.err.endsWith("step failed: signbox:1|72,72,200,60: Sign failed: The PIN isn't right.\n"),
                 wrong.err.constData());
        // The whole output is compared, so it also shows that the failed step reported no saved
        // file.
        QCOMPARE(wrong.out, QByteArray("NOTE<<Sign failed: The PIN isn't right.>>\n"));
        // The certifying signature has to come first, since a PDF can be certified only before it
        // is signed. The PIN is given with the first "signwith"; the last one leaves it empty and
        // relies on the login made earlier in the same process. A box without width or height
        // gives the invisible signature.
        const ProgramRun::Result run = ProgramRun::run(
            BuildTree::program(),
            {"--screenshot", input, m_dir.filePath(QStringLiteral("outside.png")),
             "signwith:" + token + "|" + TestStores::tokenPin + "|Certified|name|2", "nextpath:" + certified,
             "certifybox:1|72,72,200,60",
             "signwith:" + database + "||Approved|name", "nextpath:" + approved, "signbox:1|72,300,200,60",
             "signwith:" + token + "||Seen|none", "nextpath:" + invisible, "signbox:1|0,0,0,0"},
            env);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The file named for the signing with the wrong PIN must not exist, not even empty.
        QVERIFY(!QFile::exists(never));
        QCOMPARE(TestFiles::bytes(input), original);
        for (const QString& path : {certified, approved, invisible}) {
            QVERIFY2(run.out.contains(" and saved to " + path.toUtf8() + ".>>"), run.out.constData());
        }
        // The last file carries the two earlier signatures as well, so checking it alone covers
        // all three and shows that the later ones didn't break those before them.
        const TestCertificates::Tool pdfsig =
            TestCertificates::runTool(QStringLiteral("pdfsig"), pdfsigOptions() + QStringList{invisible});
        if (!pdfsig.ran) {
            QSKIP("pdfsig isn't installed");
        }
        const QMap<QString, QString> verdicts = TestCertificates::pdfsigVerdicts(invisible, pdfsigOptions());
        QCOMPARE(verdicts.size(), 3);
        for (const QString& verdict : verdicts) {
            QCOMPARE(verdict, QStringLiteral("Signature is Valid."));
        }
        // The token signed first and last, the database ID in between: 2 + 1 makes the three
        // verdicts.
        QCOMPARE(pdfsig.output.count("Signer Certificate Common Name: Token Signer"), 2);
        QCOMPARE(pdfsig.output.count("Signer Certificate Common Name: Database Signer"), 1);
    }
};

QUORVALE_TEST(WinCryptoStoresTest)
#include "WinCryptoStoresTest.moc"

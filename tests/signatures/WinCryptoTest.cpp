#include "TestRegistry.h"

#include "CertificateBundle.h"
#include "CertificateEnvelopes.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "WinCrypto.h"
#include "program/AppData.h"
#include "security/Security.h"
#include "signing/QpdfToolsSign.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509err.h>

#include <sys/stat.h>

namespace {

// Sets (or, for an empty value, removes) an environment variable for one
// scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedEnvironment() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class WinCryptoTest : public QObject
{
    Q_OBJECT

    // Opens a file secured for one of the user's digital IDs whose envelope
    // was damaged after saving; the sentence the opening gives.
    QString openWithDamagedEnvelope(const QTemporaryDir& dir)
    {
        TestCertificates::Options rsa;
        rsa.rsa = true;
        const auto person = TestCertificates::make(QStringLiteral("Person"), nullptr, rsa);
        const QString id = dir.filePath(QStringLiteral("person.pfx"));
        QString reference;
        QString error;
        if (TestCertificates::writeId(id, *person, QStringLiteral("pw")).isEmpty() ||
            !WinCrypto::importDigitalId(id, QStringLiteral("pw"), &reference, &error)) {
            return QStringLiteral("no digital ID: ") + error;
        }
        CertificateEnvelopes::install();
        TestEngine engine;
        const int docId = engine.openFixture(dir, TestPdf::pages(1));
        Security::Recipient recipient;
        recipient.certificate = person->der;
        recipient.name = QStringLiteral("Person");
        const QString path = dir.filePath(QStringLiteral("secured.pdf"));
        if (!engine.applyCertificateSecurity(docId, {recipient}).ok || !engine.save(docId, path, false).ok) {
            return QStringLiteral("not secured");
        }
        engine.close(docId);
        // The envelope is a hex string: its first bytes (the DER header) become zeros.
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) {
            return QStringLiteral("not readable");
        }
        QByteArray bytes = file.readAll();
        const qsizetype envelope = bytes.indexOf('<', bytes.indexOf("/Recipients"));
        if (envelope < 0 || bytes.at(envelope + 1) == '<') {
            return QStringLiteral("no envelope found");
        }
        bytes.replace(envelope + 1, 8, "00000000");
        file.seek(0);
        file.write(bytes);
        file.close();
        const QString opened = engine.openCertificate(path, QStringLiteral("pw")).error;
        WinCrypto::removeDigitalId(reference, &error);
        return opened;
    }

private slots:
    void cleanup() { QDir(AppData::subfolder(QStringLiteral("CertStore"))).removeRecursively(); }

    void failureTextNamesTheFirstError_data()
    {
        QTest::addColumn<int>("library");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("OpenSSL's own text") << ERR_LIB_ASN1 << ASN1_R_WRONG_TAG << QString() << "Wrong tag."
                                            << QStringLiteral("Signing failed: 0x%1 Wrong tag.")
                                                   .arg(quint32(ERR_PACK(ERR_LIB_ASN1, 0, ASN1_R_WRONG_TAG)), 8, 16,
                                                        QLatin1Char('0'));
        QTest::newRow("a failure of our own") << ERR_LIB_USER << 1 << "no answer within 20 seconds"
                                              << "No answer within 20 seconds."
                                              << "Signing failed: 0x40000001 No answer within 20 seconds.";
        QTest::newRow("no text") << ERR_LIB_USER << 5 << QString() << "Signing failed (0x40000005)."
                                 << "Signing failed: 0x40000005 ";
        QTest::newRow("nothing on the queue") << 0 << 0 << QString() << "Signing failed (0x00000000)."
                                              << "Signing failed: 0x00000000 ";
    }

    void failureTextNamesTheFirstError()
    {
        QFETCH(int, library);
        QFETCH(int, reason);
        QFETCH(QString, data);
        QFETCH(QString, sentence);
        QFETCH(QString, logLine);
        ERR_clear_error();
        if (!data.isEmpty()) {
            ERR_raise_data(library, reason, "%s", data.toUtf8().constData());
        } else if (library != 0) {
            ERR_raise(library, reason);
        }
        // A later error on the queue is not the cause.
        if (library != 0) {
            ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
        }
        const qsizetype before = TestLog::lines(QStringLiteral("signing.log")).size();
        QCOMPARE(WinCrypto::failureText(QStringLiteral("Signing")), sentence);
        const QStringList added = TestLog::lines(QStringLiteral("signing.log")).mid(before);
        QCOMPARE(added.size(), 1);
        QVERIFY2(added.at(0).endsWith(QLatin1Char(' ') + logLine), qPrintable(added.at(0)));
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void chainReasonsComeInTheirOrder_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QString>("reasons");

        QTest::newRow("untrusted root and expired")
            << quint32(0x21)
            << "its certificate leads to a root certificate Linux doesn't trust; a certificate in its chain is "
               "expired or not yet valid";
        QTest::newRow("partial chain") << quint32(0x10000)
                                       << "its certificate doesn't lead to a root certificate installed in Linux";
        QTest::newRow("revoked, signature and usage")
            << quint32(0x1C)
            << "a certificate in its chain was revoked; a certificate in its chain isn't correctly signed; its "
               "certificate isn't meant for this use";
        QTest::newRow("another bit") << quint32(0x40000) << "Linux couldn't confirm its certificate chain (0x40000)";
    }

    void chainReasonsComeInTheirOrder()
    {
        QFETCH(quint32, status);
        QFETCH(QString, reasons);
        QCOMPARE(WinCrypto::chainReasons(status), reasons);
    }

    void chainsAreCheckedAgainstTheTrustedRoots_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("problem");

        const QString untrusted = QStringLiteral("its certificate leads to a root certificate Linux doesn't trust");
        QTest::newRow("self-signed") << "self-signed" << untrusted;
        QTest::newRow("self-signed and expired")
            << "self-signed expired"
            << untrusted + QStringLiteral("; a certificate in its chain is expired or not yet valid");
        QTest::newRow("trusted root, intermediate given") << "given" << QString();
        QTest::newRow("trusted root, intermediate kept") << "kept" << QString();
        QTest::newRow("intermediate missing")
            << "missing" << "its certificate doesn't lead to a root certificate installed in Linux";
        QTest::newRow("expired intermediate") << "expired" << "a certificate in its chain is expired or not yet valid";
        QTest::newRow("expired intermediate, root not found")
            << "expired, no root"
            << "its certificate doesn't lead to a root certificate installed in Linux; a certificate in its chain is "
               "expired or not yet valid";
        QTest::newRow("root not trusted") << "untrusted root" << untrusted;
        QTest::newRow("usage not listed") << "wrong usage" << "its certificate isn't meant for this use";
        QTest::newRow("usage listed") << "usage" << QString();
        QTest::newRow("no usages listed") << "no usages" << QString();
    }

    void chainsAreCheckedAgainstTheTrustedRoots()
    {
        QFETCH(QString, situation);
        QFETCH(QString, problem);
        TestCertificates::Options ca;
        ca.ca = true;
        ca.validToDays = situation.startsWith(QLatin1String("expired")) ? -2 : 365;
        ca.validFromDays = situation.startsWith(QLatin1String("expired")) ? -10 : -1;
        TestCertificates::Options root;
        root.ca = true;
        const auto rootCa = TestCertificates::make(QStringLiteral("Root"), nullptr, root);
        const auto intermediate = TestCertificates::make(QStringLiteral("Intermediate"), rootCa.get(), ca);
        TestCertificates::Options leaf;
        if (situation == QLatin1String("self-signed expired")) {
            leaf.validFromDays = -10;
            leaf.validToDays = -1;
        }
        if (situation == QLatin1String("wrong usage")) {
            leaf.extendedUsage = QStringLiteral("emailProtection");
        }
        if (situation == QLatin1String("usage")) {
            leaf.extendedUsage = QStringLiteral("timeStamping,emailProtection");
        }
        const bool selfSigned = situation.startsWith(QLatin1String("self-signed"));
        const auto person =
            TestCertificates::make(QStringLiteral("Person"), selfSigned ? nullptr : intermediate.get(), leaf);
        if (situation != QLatin1String("untrusted root") && situation != QLatin1String("expired, no root")) {
            QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {rootCa.get()}));
        }
        if (situation == QLatin1String("kept")) {
            QVERIFY(TestCertificates::keep(QStringLiteral("CA"), {intermediate.get()}));
        }
        QList<X509*> additional;
        if (situation != QLatin1String("kept") && situation != QLatin1String("missing")) {
            additional.append(intermediate->certificate.get());
        }
        if (situation == QLatin1String("untrusted root")) {
            // The signature carries its root, which isn't trusted here.
            additional.append(rootCa->certificate.get());
        }
        const char* usage =
            situation.contains(QLatin1String("usage")) ? "1.3.6.1.5.5.7.3.8" : nullptr;
        QString found = QStringLiteral("untouched");
        const bool trusted = WinCrypto::checkChain(person->certificate.get(), additional, usage, &found);
        QCOMPARE(trusted, problem.isEmpty());
        QCOMPARE(found, problem.isEmpty() ? QStringLiteral("untouched") : problem);
    }

    // The system's roots: the hashed folder SSL_CERT_DIR names, and the
    // bundle SSL_CERT_FILE names when it is set (read only for the names a
    // chain asks for).
    void systemRootsAreTrusted_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("trusted");

        QTest::newRow("root in the hashed folder") << "folder" << true;
        QTest::newRow("root in the bundle file named") << "bundle" << true;
        QTest::newRow("root among others in the bundle") << "among others" << true;
        QTest::newRow("root as a trusted certificate block") << "trusted block" << true;
        QTest::newRow("intermediate and root in the bundle") << "intermediate" << true;
        QTest::newRow("another root of the same name in the bundle") << "same name" << false;
        QTest::newRow("root in neither") << "" << false;
    }

    void systemRootsAreTrusted()
    {
        QFETCH(QString, place);
        QFETCH(bool, trusted);
        TestCertificates::Options ca;
        ca.ca = true;
        const auto root = TestCertificates::make(QStringLiteral("System Root"), nullptr, ca);
        const auto middle = TestCertificates::make(QStringLiteral("System Intermediate"), root.get(), ca);
        const bool throughMiddle = place == QLatin1String("intermediate");
        const auto person = TestCertificates::make(QStringLiteral("Person"), throughMiddle ? middle.get() : root.get());
        const auto other = TestCertificates::make(QStringLiteral("Other Root"), nullptr, ca);
        const auto impostor = TestCertificates::make(QStringLiteral("System Root"), nullptr, ca);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(folder));
        const QString bundle = dir.filePath(QStringLiteral("bundle.pem"));
        QByteArray contents = TestCertificates::pem({root.get()});
        if (place == QLatin1String("among others")) {
            contents = TestCertificates::pem({other.get()}) + "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" +
                       TestCertificates::pem({person.get(), root.get(), other.get()});
        } else if (place == QLatin1String("trusted block")) {
            BIO* out = BIO_new(BIO_s_mem());
            QVERIFY(PEM_write_bio_X509_AUX(out, root->certificate.get()) == 1);
            char* data = nullptr;
            const long length = BIO_get_mem_data(out, &data);
            contents = QByteArray(data, int(length));
            BIO_free(out);
            QVERIFY(contents.startsWith("-----BEGIN TRUSTED CERTIFICATE-----"));
        } else if (throughMiddle) {
            contents = TestCertificates::pem({other.get(), middle.get(), root.get()});
        } else if (place == QLatin1String("same name")) {
            contents = TestCertificates::pem({impostor.get()});
        } else if (place.isEmpty()) {
            contents = TestCertificates::pem({person.get()});
        }
        int ok = 0;
        const unsigned long hash = X509_NAME_hash_ex(X509_get_subject_name(root->certificate.get()), nullptr, nullptr, &ok);
        QVERIFY(ok == 1);
        QFile file(place == QLatin1String("folder")
                       ? QDir(folder).filePath(QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0')))
                       : bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        const ScopedEnvironment folderSetting("SSL_CERT_DIR", QFile::encodeName(folder));
        const ScopedEnvironment fileSetting(
            "SSL_CERT_FILE", place == QLatin1String("folder") ? QByteArray() : QFile::encodeName(bundle));
        QString problem;
        const bool found = WinCrypto::checkChain(person->certificate.get(), {}, nullptr, &problem);
        QVERIFY2(found == trusted, qPrintable(problem));
    }

    // The bundle's index is kept between checks, but never past a change of
    // the file: roots written over one another at the same path, at once
    // (the same name and size, within one tick of the file clock), each
    // decide the next check.
    void aBundleWrittenAgainIsReadAgain()
    {
        TestCertificates::Options ca;
        ca.ca = true;
        const auto root = TestCertificates::make(QStringLiteral("System Root"), nullptr, ca);
        const auto impostor = TestCertificates::make(QStringLiteral("System Root"), nullptr, ca);
        const auto person = TestCertificates::make(QStringLiteral("Person"), root.get());
        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("bundle.pem"));
        const ScopedEnvironment folderSetting("SSL_CERT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("none"))));
        const ScopedEnvironment fileSetting("SSL_CERT_FILE", QFile::encodeName(bundle));
        const std::pair<const TestCertificates::Issued*, bool> steps[] = {
            {root.get(), true}, {impostor.get(), false}, {root.get(), true}, {nullptr, false}};
        for (const auto& [written, trusted] : steps) {
            QFile file(bundle);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (written) {
                file.write(TestCertificates::pem({written}));
            }
            file.close();
            QString problem;
            QVERIFY2(WinCrypto::checkChain(person->certificate.get(), {}, nullptr, &problem) == trusted,
                     qPrintable(problem));
        }
    }

    // A certificate's subject as the bundle reads it from the DER alone.
    void bundleSubjectsComeFromTheDer()
    {
        const auto person = TestCertificates::make(QStringLiteral("Person"));
        unsigned char* data = nullptr;
        const int length = i2d_X509_NAME(X509_get_subject_name(person->certificate.get()), &data);
        QVERIFY(length > 0);
        const QByteArray subject(reinterpret_cast<const char*>(data), length);
        OPENSSL_free(data);
        QCOMPARE(CertificateBundle::subjectDer(person->der), subject);
        QVERIFY(CertificateBundle::subjectDer(person->der.left(person->der.indexOf(subject) + 4)).isEmpty());
        QVERIFY(CertificateBundle::subjectDer("not a certificate").isEmpty());
        QVERIFY(CertificateBundle::subjectDer({}).isEmpty());
    }

    void derElementsCarryTheirLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("head");

        QTest::newRow("empty") << 0 << QByteArray::fromHex("0400");
        QTest::newRow("127") << 127 << QByteArray::fromHex("047f");
        QTest::newRow("128") << 128 << QByteArray::fromHex("048180");
        QTest::newRow("256") << 256 << QByteArray::fromHex("04820100");
        QTest::newRow("65536") << 65536 << QByteArray::fromHex("0483010000");
    }

    void derElementsCarryTheirLength()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, head);
        const QByteArray contents(length, 'x');
        QCOMPARE(WinCrypto::derElement(0x04, contents), head + contents);
    }

    void certificatesHaveThumbprintsAndTimes()
    {
        TestCertificates::Options options;
        options.validFromDays = -3;
        const auto person = TestCertificates::make(QStringLiteral("Person"), nullptr, options);
        QCOMPARE(WinCrypto::thumbprint(person->certificate.get()),
                 QString::fromLatin1(QCryptographicHash::hash(person->der, QCryptographicHash::Sha1).toHex()));
        QVERIFY(WinCrypto::thumbprint(nullptr).isEmpty());

        ASN1_TIME* fixed = ASN1_TIME_new();
        QVERIFY(ASN1_TIME_set_string(fixed, "20240229235959Z") == 1);
        QCOMPARE(WinCrypto::localTime(fixed), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC).toLocalTime());
        QCOMPARE(WinCrypto::localTime(fixed).timeSpec(), Qt::LocalTime);
        ASN1_TIME_free(fixed);
        QVERIFY(!WinCrypto::localTime(nullptr).isValid());

        QCOMPARE(WinCrypto::certificateDer(WinCrypto::parseCertificate(person->der).get()), person->der);
        QVERIFY(!WinCrypto::parseCertificate("not a certificate"));
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void digitalIdsOpenForSigning_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");

        QTest::newRow("right password") << "id.pfx" << "file:" << "secret" << QString();
        QTest::newRow("old protection") << "legacy.pfx" << "file:" << "secret" << QString();
        QTest::newRow("empty password") << "empty.pfx" << "file:" << QString() << QString();
        QTest::newRow("wrong password") << "id.pfx" << "file:" << "wrong" << "The password isn't right.";
        QTest::newRow("missing file") << "gone.pfx" << "file:" << "secret" << "The digital ID file is missing.";
        QTest::newRow("a named pipe, never opened")
            << "pipe.pfx" << "file:" << "secret" << "pipe.pfx isn't a regular file, so Quorvale won't read it.";
        QTest::newRow("a folder") << "folder.pfx" << "file:" << "secret"
                                  << "folder.pfx isn't a regular file, so Quorvale won't read it.";
        QTest::newRow("too large") << "huge.pfx" << "file:" << "secret"
                                   << "huge.pfx is larger than 16 MiB, so Quorvale won't read it.";
        QTest::newRow("no private key") << "nokey.pfx" << "file:" << "secret" << "The digital ID wasn't found.";
        QTest::newRow("your certificate store") << "0123ABCD" << "store:" << QString()
                                                << "The digital ID wasn't found.";
        QTest::newRow("unknown prefix") << "id.pfx" << "File:" << "secret" << "The digital ID wasn't found.";
        // The sentence for the person; OpenSSL's reason goes to the log.
        QTest::newRow("not a digital ID") << "garbage.pfx" << "file:" << "secret" << "*";
    }

    void digitalIdsOpenForSigning()
    {
        QFETCH(QString, file);
        QFETCH(QString, prefix);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const auto person = TestCertificates::make(QStringLiteral("Person"));
        const QMap<QString, QByteArray> files{
            {QStringLiteral("id.pfx"), TestCertificates::pfx(*person, QStringLiteral("secret"))},
            {QStringLiteral("legacy.pfx"), TestCertificates::pfx(*person, QStringLiteral("secret"), {}, true)},
            {QStringLiteral("empty.pfx"), TestCertificates::pfx(*person, QString())},
            {QStringLiteral("nokey.pfx"), TestCertificates::pfx(*person, QStringLiteral("secret"), {}, false, false)},
            {QStringLiteral("garbage.pfx"), QByteArray("no PKCS #12 here")}};
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QVERIFY(!it.value().isEmpty());
            QFile out(dir.filePath(it.key()));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(it.value());
        }
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.pfx")).constData(), 0600), 0);
        QVERIFY(QDir(dir.path()).mkdir("folder.pfx"));
        // Sparse: its size is refused before a byte is read.
        QFile huge(dir.filePath("huge.pfx"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(WinCrypto::maxIdFileBytes + 1));
        huge.close();
        const QString reference = prefix + (prefix == QLatin1String("store:") ? file : dir.filePath(file));
        const qsizetype before = TestLog::lines(QStringLiteral("signing.log")).size();
        QString message;
        std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(reference, password, &message);
        if (error.isEmpty()) {
            QVERIFY2(signer, qPrintable(message));
            QCOMPARE(WinCrypto::certificateDer(signer->certificate.get()), person->der);
            QVERIFY(signer->key);
            return;
        }
        QVERIFY(!signer);
        if (error == QLatin1String("*")) {
            QCOMPARE(message, QStringLiteral("This file isn't a digital ID Quorvale can read (.pfx or .p12)."));
            QVERIFY(TestLog::lines(QStringLiteral("signing.log"))
                        .mid(before)
                        .join(QLatin1Char('\n'))
                        .contains(QStringLiteral("Opening the digital ID failed: 0x")));
        } else {
            QCOMPARE(message, error);
        }
        // Passwords never reach the log.
        QVERIFY(!TestLog::lines(QStringLiteral("signing.log")).join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
    }

    void libraryFailuresReadAsSentences_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("logged"); // the library's own words in "signing.log"

        QTest::newRow("signing a file with an open password")
            << "sign" << "This document is password-protected (encrypted); Quorvale can't sign encrypted files yet."
            << "prepare failed: .*invalid password";
        QTest::newRow("importing a certificate as a digital ID")
            << "import" << "This file isn't a digital ID Quorvale can read (.pfx or .p12)."
            << "Opening the digital ID failed: 0x[0-9a-f]{8} \\S";
        QTest::newRow("opening a file whose envelope is damaged")
            << "open" << "The certificate security can't be read: it is damaged."
            << "Reading the envelope failed: 0x[0-9a-f]{8} \\S";
    }

    void libraryFailuresReadAsSentences()
    {
        QFETCH(QString, entry);
        QFETCH(QString, sentence);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const qsizetype before = TestLog::lines(QStringLiteral("signing.log")).size();
        QString error;
        if (entry == QLatin1String("sign")) {
            QpdfTools::PreparedSignature prepared;
            QVERIFY(!QpdfTools::prepareSignature(TestPdf::encrypt(TestPdf::pages(1), "user", "owner"),
                                                 QpdfTools::SignRequest(), &prepared, &error));
        } else if (entry == QLatin1String("import")) {
            const auto person = TestCertificates::make(QStringLiteral("Person"));
            const QString path = dir.filePath(QStringLiteral("person.cer"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(TestCertificates::pem({person.get()})) > 0);
            file.close();
            QString reference;
            QVERIFY(!WinCrypto::importDigitalId(path, QStringLiteral("pw"), &reference, &error));
        } else {
            error = openWithDamagedEnvelope(dir);
        }
        QCOMPARE(error, sentence);
        const QString log = TestLog::lines(QStringLiteral("signing.log")).mid(before).join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QRegularExpression(logged)), qPrintable(log));
    }

    void pkcs12StoreKeepsEveryCertificate()
    {
        TestCertificates::Options ca;
        ca.ca = true;
        const auto root = TestCertificates::make(QStringLiteral("Root"), nullptr, ca);
        const auto person = TestCertificates::make(QStringLiteral("Person"), root.get());
        QString error;
        std::unique_ptr<WinCrypto::Store> store =
            WinCrypto::importPfx(TestCertificates::pfx(*person, QStringLiteral("pw"), {root.get()}), "pw", &error);
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(store->certificates.size(), size_t(2));
        WinCrypto::Certificate withKey = WinCrypto::certificateWithKey(*store);
        QCOMPARE(WinCrypto::certificateDer(withKey.get()), person->der);
    }
};

QUORVALE_TEST(WinCryptoTest)
#include "WinCryptoTest.moc"

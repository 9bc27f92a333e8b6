/*
 * Follows digital IDs through creating, importing, listing, opening for signing and removal, then
 * checks how certificate files are read and described. Ann's ID is made once in initTestCase and
 * shared: cleanup deletes the other IDs but keeps hers, so tests may rely on m_ann and compare
 * folder listings before and after a call. A reference to an ID file is "file:" followed by its
 * path, which is why mid(5) turns one into a path. OpenSSL's own functions and command check the
 * results independently of WinCrypto.
 */
#include "TestRegistry.h"

#include "TestCertificates.h"
#include "TestFiles.h"
#include "WinCrypto.h"
#include "program/AppData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

namespace {

// Six characters, exactly the shortest password that createDigitalId accepts.
const QString idsTestPassword = QStringLiteral("secret");

// Sorted by name, so two listings can be compared directly. The .cer companions are included, so a
// call that leaves just one of an ID's two files behind is noticed as well.
QStringList idsTestFiles()
{
    return QDir(WinCrypto::digitalIdsFolder()).entryList(QDir::Files, QDir::Name);
}

// QVERIFY and QCOMPARE leave the function they stand in with a plain return, so this must return
// void, and after a failed write the calling test still runs on, already marked as failed.
void idsTestWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The mask drops the file-type bits, leaving the permissions alone. A file that can't be examined
// gives -1, which no masked mode can equal, so a missing file fails the comparison.
int idsTestMode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A PKCS #7 bundle of certificates, DER or PEM.
QByteArray idsTestBundle(const QList<const TestCertificates::Issued*>& certificates, bool pem)
{
    PKCS7* bundle = PKCS7_new();
    // The type has to be set before certificates are added, since only the signed kinds of PKCS #7
    // can hold them. Nobody signs the bundle; it merely carries the certificates.
    PKCS7_set_type(bundle, NID_pkcs7_signed);
    PKCS7_content_new(bundle, NID_pkcs7_data);
    for (const TestCertificates::Issued* item : certificates) {
        // The bundle takes its own reference to the certificate, so freeing the bundle leaves the
        // caller's certificate alive.
        PKCS7_add_certificate(bundle, item->certificate.get());
    }
    BIO* out = BIO_new(BIO_s_mem());
    if (pem) {
        PEM_write_bio_PKCS7(out, bundle);
    } else {
        i2d_PKCS7_bio(out, bundle);
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    // The data pointer leads into the BIO's own buffer, so the bytes must be copied before
    // BIO_free.
    const QByteArray bytes(data, qsizetype(length));
    BIO_free(out);
    PKCS7_free(bundle);
    return bytes;
}

QStringList idsTestExtendedUsages(X509* certificate)
{
    QStringList oids;
    // Gives a new object that must be freed here, or null when the certificate has no such
    // extension. The loop's condition and the free both cope with null, so that case returns an
    // empty list.
    auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
    for (int i = 0; usages && i < sk_ASN1_OBJECT_num(usages); ++i) {
        char text[80] = {};
        // The final 1 asks for dotted numbers even where OpenSSL knows a name, so the result can
        // be compared with numeric OIDs.
        OBJ_obj2txt(text, sizeof text, sk_ASN1_OBJECT_value(usages, i), 1);
        oids.append(QString::fromLatin1(text));
    }
    EXTENDED_KEY_USAGE_free(usages);
    return oids;
}

} // namespace

class WinCryptoIdsTest : public QObject
{
    Q_OBJECT

    QString m_ann;
    // Source files are written here, outside the digital-ID folder, so the copy an import keeps
    // can be told from the file it came from.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QString error;
        // The blanks around the name are deliberate: the tests below expect "Ann" both in the
        // certificate and in the file name, so the name has to be trimmed.
        QVERIFY2(WinCrypto::createDigitalId(QStringLiteral(" Ann "), QStringLiteral("Example Ltd"),
                                            QStringLiteral("ann@example.org"), idsTestPassword, &m_ann, &error),
                 qPrintable(error));
    }

    void cleanup()
    {
        QDir(AppData::subfolder(QStringLiteral("CertStore"))).removeRecursively();
        for (const QString& name : idsTestFiles()) {
            // The prefix covers Ann.pfx and Ann.pfx.cer, while "Ann 2.pfx" doesn't match and is
            // removed.
            if (!name.startsWith(QLatin1String("Ann.pfx"))) {
                QFile::remove(QDir(WinCrypto::digitalIdsFolder()).filePath(name));
            }
        }
    }

    void createdIdIsAPasswordProtectedSelfSignedId()
    {
        const QString path = WinCrypto::digitalIdsFolder() + QStringLiteral("/Ann.pfx");
        QCOMPARE(m_ann, QStringLiteral("file:") + path);
        QCOMPARE(idsTestMode(path), 0600);
        // The certificate lies beside the ID in a file of its own, so certificateBytes can return
        // it without the password. It's kept as private to the user as the key file.
        QCOMPARE(idsTestMode(path + QStringLiteral(".cer")), 0600);

        WinCrypto::Certificate certificate = WinCrypto::parseCertificate(WinCrypto::certificateBytes(m_ann));
        QVERIFY(certificate);
        X509* made = certificate.get();
        WinCrypto::CertInfo info;
        WinCrypto::describeCertificate(made, info);
        QCOMPARE(info.name, QStringLiteral("Ann"));
        QCOMPARE(info.organization, QStringLiteral("Example Ltd"));
        QCOMPARE(info.email, QStringLiteral("ann@example.org"));
        QCOMPARE(info.issuer, QStringLiteral("Ann"));
        QVERIFY(info.selfSigned);
        // The end must be counted from the very moment stored as the start; a second reading of
        // the clock could differ by a second and fail here.
        QCOMPARE(info.validTo.toUTC(), WinCrypto::endOfValidity(info.validFrom));
        // The start may lie up to ten minutes to either side of now.
        QVERIFY(qAbs(info.validFrom.secsTo(QDateTime::currentDateTime())) < 600);

        QCOMPARE(EVP_PKEY_get_base_id(X509_get0_pubkey(made)), EVP_PKEY_RSA);
        QCOMPARE(EVP_PKEY_get_bits(X509_get0_pubkey(made)), 3072);
        QCOMPARE(X509_get_signature_nid(made), NID_sha256WithRSAEncryption);
        // Compared as a whole, so an extra usage fails as much as a missing one. The two
        // encipherment bits stand beside the signing bits because the same ID also opens
        // envelopes.
        QCOMPARE(X509_get_key_usage(made), uint32_t(KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION |
                                                     KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT));
        // The search begins after index -1, that is, with the first extension. Key usage must be
        // critical and extended key usage must not, so a reader that doesn't know the latter may
        // pass over it.
        QCOMPARE(X509_EXTENSION_get_critical(X509_get_ext(made, X509_get_ext_by_NID(made, NID_key_usage, -1))), 1);
        QCOMPARE(X509_EXTENSION_get_critical(X509_get_ext(made, X509_get_ext_by_NID(made, NID_ext_key_usage, -1))), 0);
        // Lists compare in order, so rearranging the purposes in the certificate fails too.
        QCOMPARE(idsTestExtendedUsages(made), (QStringList{"1.3.6.1.4.1.311.10.3.12", "1.2.840.113583.1.1.5",
                                                           "1.3.6.1.5.5.7.3.4"}));

        QString error;
        std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(m_ann, idsTestPassword, &error);
        QVERIFY2(signer, qPrintable(error));
        // Differs from the right password in the case of one letter, so a comparison that ignores
        // case would be caught.
        QVERIFY(!WinCrypto::openSigner(m_ann, QStringLiteral("Secret"), &error));
        QCOMPARE(error, QStringLiteral("The password isn't right."));
    }

    void createdIdIsProtectedWithAes()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // The command is an optional outside check, so its absence skips the test instead of
        // failing it.
        if (openssl.isEmpty()) {
            QSKIP("the openssl command isn't installed");
        }
        QProcess process;
        // With -info and -noout the command describes how the file is protected without printing
        // the key or the certificates.
        process.start(openssl, {QStringLiteral("pkcs12"), QStringLiteral("-info"), QStringLiteral("-noout"),
                                QStringLiteral("-in"), m_ann.mid(5), QStringLiteral("-passin"),
                                QStringLiteral("pass:") + idsTestPassword});
        QVERIFY(process.waitForFinished(20000));
        // Both channels are joined because openssl writes the -info description to standard error.
        const QByteArray report = process.readAllStandardOutput() + process.readAllStandardError();
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(report.contains("MAC: sha256"), report.constData());
        // Two matches are expected because the certificates and the private key are encrypted
        // separately, and both must use AES.
        QCOMPARE(report.count("PBES2, PBKDF2, AES-256-CBC"), 2);
        QCOMPARE(report.count("PRF hmacWithSHA256"), 2);
        QVERIFY(!report.contains("RC2") && !report.contains("3DES"));
    }

    void idFilesAreNamedAfterTheirOwner()
    {
        QString second;
        QString error;
        // The owner's name is already taken by Ann.pfx, so the file gets a number instead of
        // replacing the earlier ID.
        QVERIFY2(WinCrypto::createDigitalId(QStringLiteral("Ann"), {}, {}, QStringLiteral("another"), &second, &error),
                 qPrintable(error));
        QString zoe;
        // The two escaped bytes are one character in UTF-8. That character, the slash and both
        // quotes each become an underscore in the file name, giving "Zo__Ann _Q_.pfx", while the
        // certificate keeps the name as typed.
        const QString name = QString::fromUtf8("Zo\xc3\xab/Ann \"Q\"");
        QVERIFY2(WinCrypto::createDigitalId(name, QStringLiteral(" "), {}, QStringLiteral("zzzzzz"), &zoe, &error),
                 qPrintable(error));
        QCOMPARE(QFileInfo(second.mid(5)).fileName(), QStringLiteral("Ann 2.pfx"));
        QCOMPARE(QFileInfo(zoe.mid(5)).fileName(), QStringLiteral("Zo__Ann _Q_.pfx"));
        QCOMPARE(WinCrypto::certificateInfo(WinCrypto::certificateBytes(zoe)).name, name);
        WinCrypto::Certificate certificate = WinCrypto::parseCertificate(WinCrypto::certificateBytes(zoe));
        // A blank organization and an empty address add nothing to the subject, so the name is its
        // single entry.
        QCOMPARE(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 1);

        const QList<WinCrypto::CertInfo> ids = WinCrypto::digitalIds();
        QStringList files;
        for (const WinCrypto::CertInfo& id : ids) {
            files.append(QFileInfo(id.ref.mid(5)).fileName());
            QVERIFY(id.needsPassword);
            QCOMPARE(id.keptIn, QStringLiteral("Quorvale"));
        }
        // The order is that of the file names, not of creation: the space in "Ann 2.pfx" sorts
        // before the dot in "Ann.pfx".
        QCOMPARE(files, (QStringList{"Ann 2.pfx", "Ann.pfx", "Zo__Ann _Q_.pfx"}));
        QCOMPARE(ids.at(1).ref, m_ann);
    }

    void missingNameOrShortPasswordIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // One character below the minimum of six. The other two rows have a long enough password,
        // so there the name alone is the reason.
        QTest::newRow("five characters") << "Bob" << "12345";
        QTest::newRow("no name") << "" << "123456";
        QTest::newRow("blank name") << "   " << "123456";
    }

    void missingNameOrShortPasswordIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        const QStringList before = idsTestFiles();
        QString reference;
        QString error;
        QVERIFY(!WinCrypto::createDigitalId(name, {}, {}, password, &reference, &error));
        QCOMPARE(error, QStringLiteral("A name and a password of at least 6 characters are needed."));
        // A refusal must leave neither an ID nor a companion file behind.
        QCOMPARE(idsTestFiles(), before);
    }

    void validityEndsFiveYearsLater_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("end");
        QTest::newRow("any day") << QDateTime(QDate(2023, 3, 1), QTime(8, 9, 10), Qt::UTC)
                                 << QDateTime(QDate(2028, 3, 1), QTime(8, 9, 10), Qt::UTC);
        // 2029 has no 29 February, so the end moves back to the 28th and not on to 1 March.
        QTest::newRow("29 February") << QDateTime(QDate(2024, 2, 29), QTime(23, 0), Qt::UTC)
                                     << QDateTime(QDate(2029, 2, 28), QTime(23, 0), Qt::UTC);
        // 01:00 on 1 March at three hours ahead of UTC is 22:00 on 29 February in UTC. Five years
        // later that day doesn't exist, so the end is 22:00 on 28 February 2029.
        QTest::newRow("counted in UTC") << QDateTime(QDate(2024, 3, 1), QTime(1, 0), QTimeZone(3 * 3600))
                                        << QDateTime(QDate(2029, 2, 28), QTime(22, 0), Qt::UTC);
    }

    void validityEndsFiveYearsLater()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, end);
        QCOMPARE(WinCrypto::endOfValidity(now), end);
    }

    void importCopiesTheFileUnchanged()
    {
        const auto person = TestCertificates::make(QStringLiteral("Team"), nullptr, {});
        const QString source = m_dir.filePath(QStringLiteral("team.id.pfx"));
        // The password has two characters: the minimum of six holds for IDs created here, not for
        // imported ones, whose password was chosen elsewhere.
        const QByteArray bytes = TestCertificates::pfx(*person, QStringLiteral("pw"), {}, true);
        idsTestWrite(source, bytes);
        QString first;
        QString second;
        QString error;
        QVERIFY2(WinCrypto::importDigitalId(source, QStringLiteral("pw"), &first, &error), qPrintable(error));
        // Importing the same file again is allowed and makes a second copy. Its number goes before
        // the last suffix only, so "team.id.pfx" becomes "team.id 2.pfx".
        QVERIFY2(WinCrypto::importDigitalId(source, QStringLiteral("pw"), &second, &error), qPrintable(error));
        QCOMPARE(QFileInfo(first.mid(5)).fileName(), QStringLiteral("team.id.pfx"));
        QCOMPARE(QFileInfo(second.mid(5)).fileName(), QStringLiteral("team.id 2.pfx"));
        // The copy is byte for byte the source and isn't encrypted anew, so the password the file
        // came with goes on opening it.
        QCOMPARE(TestFiles::bytes(first.mid(5)), bytes);
        QCOMPARE(WinCrypto::certificateBytes(second), person->der);
        QCOMPARE(idsTestMode(first.mid(5)), 0600);
        std::shared_ptr<WinCrypto::Signer> signer = WinCrypto::openSigner(second, QStringLiteral("pw"), &error);
        QVERIFY2(signer, qPrintable(error));
    }

    void importRefusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // No test writes absent.pfx, so this row stands for a file that can't be opened. The other
        // two files are written afresh for every row.
        QTest::newRow("unreadable") << "absent.pfx" << "pw" << "The file couldn't be read.";
        QTest::newRow("wrong password") << "id.pfx" << "nope" << "The password isn't right.";
        QTest::newRow("no private key") << "certificate.pfx" << "pw" << "This file has no private key, so it can't sign.";
    }

    void importRefusals()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, error);
        const auto person = TestCertificates::make(QStringLiteral("Person"));
        idsTestWrite(m_dir.filePath(QStringLiteral("id.pfx")), TestCertificates::pfx(*person, QStringLiteral("pw")));
        // This PFX holds the certificate without its key. It opens with the right password and
        // must still be refused, since nothing could be signed with it.
        idsTestWrite(m_dir.filePath(QStringLiteral("certificate.pfx")),
                     TestCertificates::pfx(*person, QStringLiteral("pw"), {}, false, false));
        const QStringList before = idsTestFiles();
        QString reference;
        QString message;
        QVERIFY(!WinCrypto::importDigitalId(m_dir.filePath(file), password, &reference, &message));
        QCOMPARE(message, error);
        QCOMPARE(idsTestFiles(), before);
    }

    // A device, a pipe or a huge file named as an ID or a certificate is
    // refused at once, without a byte read into memory or a wait for a
    // writer.
    void specialAndHugeFilesAreRefusedUnread_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("importError");
        QTest::addColumn<QString>("readError");
        // The message starts with the file's name, so the test has to call its file "source" in
        // every row.
        const QString special = "source isn't a regular file, so Quorvale won't read it.";
        QTest::newRow("a link to a device that never ends") << "zero" << special << special;
        QTest::newRow("a pipe without a writer") << "pipe" << special << special;
        const QString large = "This file is too large to be a digital ID.";
        QTest::newRow("a 17 MB file") << "sparse" << large << large;
    }
    void specialAndHugeFilesAreRefusedUnread()
    {
        QFETCH(QString, kind);
        QFETCH(QString, importError);
        QFETCH(QString, readError);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("source"));
        if (kind == QLatin1String("zero")) {
            // The path is a link, so the check has to look at what it leads to. Reading this
            // device to its end would never finish.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("pipe")) {
            // Opening a pipe for reading normally waits until somebody opens it for writing, so
            // its kind must be noticed without such a wait.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // Sparse: it takes no room on the disk.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(17LL * 1024 * 1024));
        }
        const QStringList before = idsTestFiles();
        QElapsedTimer clock;
        clock.start();
        QString reference;
        QString message;
        QVERIFY(!WinCrypto::importDigitalId(path, QStringLiteral("pw"), &reference, &message));
        QCOMPARE(message, importError);
        // Both calls are expected to give the same text, so without clearing it the import's
        // message could pass for the second one.
        message.clear();
        QVERIFY(WinCrypto::readCertificateFile(path, &message).isEmpty());
        QCOMPARE(message, readError);
        // The limit covers both calls together.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(idsTestFiles(), before);
    }

    void idsWithoutTheirCertificateAreNotListed()
    {
        const QString folder = WinCrypto::digitalIdsFolder();
        // The first ID has no companion certificate and the second has one that can't be parsed.
        // Both are left out of the list without disturbing Ann's.
        idsTestWrite(folder + QStringLiteral("/lonely.pfx"), "x");
        idsTestWrite(folder + QStringLiteral("/broken.pfx"), "x");
        idsTestWrite(folder + QStringLiteral("/broken.pfx.cer"), "no certificate");
        for (const WinCrypto::CertInfo& id : WinCrypto::digitalIds()) {
            QVERIFY2(id.ref == m_ann, qPrintable(id.ref));
        }
    }

    void removal_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("error");
        QTest::newRow("an ID file") << "id" << QString();
        // This reference names no real certificate; the "store:" prefix alone is enough for the
        // refusal.
        QTest::newRow("your certificate store")
            << "store"
            << "IDs in the certificate database or on a token are managed with the system's certificate tools.";
        // Removal deletes files, so a reference must not reach beyond the digital-ID folder, even
        // to a genuine ID.
        QTest::newRow("a file elsewhere") << "elsewhere" << "The digital ID wasn't found.";
        QTest::newRow("not an ID file") << "companion" << "The digital ID wasn't found.";
    }

    void removal()
    {
        QFETCH(QString, which);
        QFETCH(QString, error);
        const auto person = TestCertificates::make(QStringLiteral("Gone"));
        const QString source = m_dir.filePath(QStringLiteral("gone.pfx"));
        idsTestWrite(source, TestCertificates::pfx(*person, QStringLiteral("pw")));
        // With a companion of its own the source looks just like a kept ID, so only its folder can
        // be the reason for the refusal.
        idsTestWrite(source + QStringLiteral(".cer"), person->der);
        QString imported;
        QString message;
        QVERIFY(WinCrypto::importDigitalId(source, QStringLiteral("pw"), &imported, &message));
        const QMap<QString, QString> references{{QStringLiteral("id"), imported},
                                                {QStringLiteral("store"), QStringLiteral("store:0123abcd")},
                                                {QStringLiteral("elsewhere"), QStringLiteral("file:") + source},
                                                {QStringLiteral("companion"), imported + QStringLiteral(".cer")}};
        // An empty expected error marks the row in which removal succeeds.
        QCOMPARE(WinCrypto::removeDigitalId(references.value(which), &message), error.isEmpty());
        if (error.isEmpty()) {
            QVERIFY(!QFileInfo::exists(imported.mid(5)));
            // The companion must go together with the ID.
            QVERIFY(!QFileInfo::exists(imported.mid(5) + QStringLiteral(".cer")));
            return;
        }
        QCOMPARE(message, error);
        // After a refusal the kept pair and the source pair are both still there.
        QVERIFY(QFileInfo::exists(imported.mid(5)) && QFileInfo::exists(imported.mid(5) + QStringLiteral(".cer")));
        QVERIFY(QFileInfo::exists(source) && QFileInfo::exists(source + QStringLiteral(".cer")));
    }

    void certificateFilesAreReadInEveryForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");

        static const auto one = TestCertificates::make(QStringLiteral("One"));
        static const auto two = TestCertificates::make(QStringLiteral("Two"));
        QTest::newRow("DER") << one->der << 1 << QString();
        QTest::newRow("PEM, two") << TestCertificates::pem({one.get(), two.get()}) << 2 << QString();
        QTest::newRow("PKCS #7") << idsTestBundle({one.get(), two.get()}, false) << 2 << QString();
        QTest::newRow("PKCS #7 in PEM") << idsTestBundle({two.get()}, true) << 1 << QString();
        // Plain Base64 with a line end, lacking the BEGIN and END lines by which PEM is
        // recognized.
        QTest::newRow("Base64 without markers") << one->der.toBase64(QByteArray::Base64Encoding) + "\n" << 1
                                                << QString();
        // Pairs of digits separated by spaces, so the reader has to skip the gaps.
        QTest::newRow("hexadecimal") << one->der.toHex(' ') << 1 << QString();
        QTest::newRow("no certificate") << QByteArray("hello") << 0
                                        << "This file isn't a certificate Quorvale can read (.cer, .crt, .pem, .p7b "
                                           "or .p7c).";
        // A well-formed bundle that holds nothing gets a message of its own, different from that
        // for a file that can't be understood.
        QTest::newRow("empty bundle") << idsTestBundle({}, false) << 0 << "There's no certificate in this file.";
    }

    void certificateFilesAreReadInEveryForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, count);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(QStringLiteral("read.crt"));
        idsTestWrite(path, bytes);
        QString message;
        const QList<QByteArray> certificates = WinCrypto::readCertificateFile(path, &message);
        QCOMPARE(certificates.size(), count);
        QCOMPARE(message, error);
        for (const QByteArray& der : certificates) {
            QVERIFY(WinCrypto::parseCertificate(der));
        }
        // OpenSSL keeps errors in a queue for each thread. Entries left by a form that didn't fit
        // could later be taken for the failure of an unrelated call, so the queue must be empty
        // even after a successful read.
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void certificatesAreDescribed()
    {
        TestCertificates::Options options;
        options.email = QStringLiteral("person@example.org");
        const auto person = TestCertificates::make(QStringLiteral("Person"), nullptr, options);
        const WinCrypto::CertInfo info = WinCrypto::certificateInfo(person->der);
        QCOMPARE(info.ref, QStringLiteral("cert:") + WinCrypto::thumbprint(person->certificate.get()));
        QCOMPARE(info.name, QStringLiteral("Person"));
        QCOMPARE(info.email, QStringLiteral("person@example.org"));
        // Describing a certificate leaves der empty; the caller already has those bytes.
        QVERIFY(info.selfSigned && info.der.isEmpty() && !info.needsPassword);
        // A "cert:" reference holds only the thumbprint, and this certificate is kept nowhere, so
        // no bytes can be found for it.
        QVERIFY(WinCrypto::certificateBytes(info.ref).isEmpty());

        // Unreadable bytes give a blank description and no error text, so an empty ref is how a
        // caller can tell.
        const WinCrypto::CertInfo none = WinCrypto::certificateInfo("garbage");
        QVERIFY(none.ref.isEmpty() && none.name.isEmpty() && !none.validFrom.isValid() && !none.selfSigned);
    }

    void recipientsComeFromTheAddressBook()
    {
        TestCertificates::Options rsa;
        rsa.rsa = true;
        const auto bob = TestCertificates::make(QStringLiteral("Bob"), nullptr, rsa);
        const auto carol = TestCertificates::make(QStringLiteral("Carol"), nullptr, rsa);
        const auto curve = TestCertificates::make(QStringLiteral("Curve"));
        const QString book = WinCrypto::certStoreFolder(QStringLiteral("AddressBook"));
        // The letters at the start of the names fix the order in which the files are listed, and
        // so the order expected below.
        idsTestWrite(book + QStringLiteral("/a-bob.cer"), bob->der);
        idsTestWrite(book + QStringLiteral("/b-others.pem"), TestCertificates::pem({curve.get(), carol.get()}));
        idsTestWrite(book + QStringLiteral("/c-notes.txt"), "not a certificate");
        const QList<WinCrypto::CertInfo> recipients = WinCrypto::windowsCertificates();
        // The two readable files hold three certificates. Curve, made without the RSA option, is
        // left out although Carol from the same file is listed, and the text file is passed over
        // silently.
        QCOMPARE(recipients.size(), 2);
        QCOMPARE(recipients.at(0).name, QStringLiteral("Bob"));
        QCOMPARE(recipients.at(1).name, QStringLiteral("Carol"));
        // Unlike certificateInfo, this list fills in der, so a chosen recipient's certificate can
        // be used directly to seal an envelope.
        QCOMPARE(recipients.at(0).der, bob->der);
        QCOMPARE(recipients.at(0).ref, QStringLiteral("cert:") + WinCrypto::thumbprint(bob->certificate.get()));
        QCOMPARE(recipients.at(1).keptIn, QStringLiteral("Other people (your certificate store)"));
    }
};

QUORVALE_TEST(WinCryptoIdsTest)
#include "WinCryptoIdsTest.moc"

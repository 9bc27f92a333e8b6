/*
 * Runs the security features through the engine as a user would meet them: applying, saving,
 * reopening, unlocking, removing and undoing password and certificate security. Each test starts
 * its own TestEngine, opens a small document and checks the returned result along with the
 * password, key state and permissions that the engine holds for it. Certificate tests depend on a
 * wallet of digital IDs that is installed before each test and taken away afterwards. A file for
 * certain recipients has to be saved before the wallet is changed to the ID that opens it.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "TestEnvelopes.h"
#include "TestPdf.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


namespace {

using Security::Permissions;

// All 32 bits set: the answer for a document without restrictions and also for an unknown one.
// Owner rights on a password-secured document differ from it in the two lowest bits, so the two
// cases can be told apart.
constexpr unsigned int jobsTestAll = 0xFFFFFFFFu;
// What PDFium reports for a password-secured document open with owner
// rights: every bit the standard handler defines.
constexpr unsigned int jobsTestOwner = 0xFFFFFFFCu;
const QString jobsTestRefusal = QStringLiteral("Your certificate doesn't allow changing this document's security.");

// Three pages whose words and title are stored without compression, so that
// a raw search finds them in any file that keeps them in clear.
QByteArray jobsTestPlain()
{
    TestPdf::Document document;
    // The three pages give the tests a count to check: a change of security reports pages 0, 1 and
    // 2 as changed, and reopened files must have three page sizes.
    for (int i = 0; i < 3; ++i) {
        document.pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Confidential page %1").arg(i + 1)}});
    }
    document.info.insert(QStringLiteral("Title"), QStringLiteral("Confidential title"));
    document.compressStreams = false;
    return TestPdf::build(document);
}

// The first password opens the document with restrictions, the second gives full rights. Tests
// open it with "user" and then try to gain the rights of "owner".
QByteArray jobsTestRestricted()
{
    return TestPdf::encryptRestricted(jobsTestPlain(), QStringLiteral("user"), QStringLiteral("owner"));
}

// The id picks a test certificate and corresponds to the number at the start of a wallet entry:
// the file made for recipient 0 is opened by the wallet entry that begins with 0.
Security::Recipient jobsTestRecipient(int id, bool full)
{
    Security::Recipient recipient;
    recipient.certificate = TestEnvelopes::certificate(id);
    if (!full) {
        // A full recipient keeps the default permissions. The restricted set here is repeated in
        // the expected values of openingWithADigitalId, so both places have to change together.
        recipient.permissions = Permissions{1, 0, false, true};
    }
    return recipient;
}

QByteArray jobsTestPassword(TestEngine& engine, int docId)
{
    // The function runs on the engine's own record and returns a copy of the password. The test
    // can compare it later without holding on to the record.
    return engine.onRecord<QByteArray>(docId, [](OpenDocument& doc) { return doc.password; });
}

Security::PubSecState jobsTestState(TestEngine& engine, int docId)
{
    // The state is copied as well, so what a test has read stays the same when the engine changes
    // or closes the document.
    return engine.onRecord<Security::PubSecState>(docId, [](OpenDocument& doc) { return doc.security; });
}

QStringList jobsTestLog()
{
    QFile file(AppData::subfolder(QStringLiteral("logs")) + QStringLiteral("/protect.log"));
    // A log that can't be opened counts as one without lines. A test that compares line counts
    // then expects exactly one line after the first entry.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The file is read without text translation, so its line ends are still \r\n. Skipping empty
    // parts keeps the line end after the last entry from counting as another line.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// qpdf's view of a file: its exit code and output for the arguments.
QPair<int, QString> jobsTestQpdf(const QStringList& arguments)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    // Failing to start, running longer than 30 seconds and crashing all give -1, which can't be
    // confused with the exit code that a test expects.
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit) {
        return {-1, {}};
    }
    return {qpdf.exitCode(), QString::fromUtf8(qpdf.readAllStandardOutput())};
}

// Page numbers start at 0, so a count of 3 gives 0, 1, 2, the form in which changedPages lists
// every page.
QList<int> jobsTestPages(int count)
{
    QList<int> pages;
    for (int i = 0; i < count; ++i) {
        pages.append(i);
    }
    return pages;
}

// Stands in for the function that makes the envelopes: it returns nothing and leaves the error
// text alone, which forces the engine to find a sentence itself.
QByteArray jobsTestEmptyMaker(const QList<QByteArray>&, const QByteArray&, QString*)
{
    return {};
}

} // namespace

class SecurityJobsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Certificate security applied in this engine for two people, one of
    // them restricted; the path of the saved file.
    QString certificateFile(TestEngine& engine)
    {
        const int docId = engine.openFixture(m_dir, jobsTestPlain());
        // Recipient 0 has full rights and recipient 1 is restricted. One file therefore serves the
        // tests of both kinds, depending on the wallet that opens it.
        const EditResult applied =
            engine.applyCertificateSecurity(docId, {jobsTestRecipient(0, true), jobsTestRecipient(1, false)});
        if (!applied.ok) {
            qWarning() << applied.message;
            return {};
        }
        // The directory is shared by all tests of this object. The counter goes up before it is
        // used, so the first file is recipients-1.pdf and a later one doesn't overwrite it.
        const QString path = m_dir.filePath(QStringLiteral("recipients-%1.pdf").arg(++m_files));
        const EditResult saved = engine.save(docId, path, false);
        if (!saved.ok) {
            qWarning() << saved.message;
        }
        // The document is closed so that opening the file later starts from the saved bytes and
        // doesn't find rights left over from the engine that applied the security.
        engine.close(docId);
        return path;
    }
    // Qt Test runs the test functions on one object, so the counter keeps rising from one test to
    // the next.
    int m_files = 0;

    // The file of certificateFile opened by the one digital ID of the wallet;
    // the document id, 0 when it did not open.
    int openCertificateFileAs(TestEngine& engine, const TestEnvelopes::WalletEntry& id)
    {
        // The file is written first and the wallet replaced second. From then on the given ID is
        // the only one that can open the file.
        const QString path = certificateFile(engine);
        TestEnvelopes::install({id});
        return engine.openCertificate(path, {}).docId;
    }

private slots:
    // Runs before every test and every data row. An entry holds the certificate number, the
    // password of the ID, its reference and the name shown for it. Tests that need other IDs
    // install their own list on top of this.
    void init() { TestEnvelopes::install({{0, {}, "file:zero", "Zero"}, {1, {}, "file:one", "One"}}); }
    void cleanup() { TestEnvelopes::uninstall(); }

    void unknownDocumentGetsDefaults()
    {
        TestEngine engine;
        // No document has the number 7 in a fresh engine. All four changes fail with an empty
        // message, while the questions further down still get harmless default answers.
        for (const EditResult& result :
             {engine.applyPasswordSecurity(7, {}), engine.applyCertificateSecurity(7, {}), engine.removeSecurity(7, {}),
              engine.unlock(7, {})}) {
            QVERIFY(!result.ok);
            QVERIFY(result.message.isEmpty());
        }
        QCOMPARE(engine.securityInfo(7).encrypted, false);
        QCOMPARE(engine.securityInfo(7).method, QString());
        QCOMPARE(engine.effectivePermissions(7), jobsTestAll);
        QCOMPARE(engine.certificateOpenedWith(7), QString());
    }

    void aNewDocumentWithoutSecurityAllowsEverything()
    {
        TestEngine engine;
        const int created = engine.createDocument();
        QVERIFY(created != 0);
        QVERIFY(engine.insertBlankPage(created, 0, QSizeF(612, 792)).ok);
        // A document made from scratch has no file and no password behind it, and it must report
        // the same full permissions as one without security.
        QCOMPARE(engine.effectivePermissions(created), jobsTestAll);
        QCOMPARE(engine.securityInfo(created).encrypted, false);
    }

    void passwordSecurityKeepsOwnerRights_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("permissions");
        QTest::addColumn<QByteArray>("held");
        // The last column is the password the engine must keep afterwards: the permissions
        // password if there is one, otherwise the open password. Keeping the weaker one of two
        // would cost the person who set them the owner rights.
        QTest::newRow("both: the permissions password") << QByteArray("open") << QByteArray("own") << QByteArray("own");
        QTest::newRow("only an open password") << QByteArray("open") << QByteArray() << QByteArray("open");
        QTest::newRow("only a permissions password") << QByteArray() << QByteArray("own") << QByteArray("own");
    }

    void passwordSecurityKeepsOwnerRights()
    {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, permissions);
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestPlain());
        Security::PasswordOptions options;
        options.openPassword = open;
        options.permissionsPassword = permissions;
        // These permissions allow as little as possible. If the engine opened the new bytes with
        // the open password, the check for owner rights below would see the restrictions.
        options.permissions = Permissions{0, 0, false, false};
        const EditResult result = engine.applyPasswordSecurity(docId, options);
        QVERIFY2(result.ok, qPrintable(result.message));
        // A token above 0 means that the change can be undone. Failed changes and unlocking return
        // 0.
        QVERIFY(result.undoToken > 0);
        QCOMPARE(result.changedPages, jobsTestPages(3));
        QTEST(jobsTestPassword(engine, docId), "held");
        QCOMPARE(engine.effectivePermissions(docId), jobsTestOwner);
        const Security::Info info = engine.securityInfo(docId);
        QVERIFY(info.encrypted && info.ownerRights);
        QCOMPARE(info.method, QStringLiteral("AES-256"));
        // A permissions password alone still encrypts the file, but nobody is asked for a password
        // on opening, so the flag follows the open password only.
        QCOMPARE(info.openPassword, !open.isEmpty());
    }

    void savedPasswordSecurityIsRevisionSixAndUndoes()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestPlain());
        const QByteArray before = engine.content(docId);
        Security::PasswordOptions options;
        // Without an open password the saved file is encrypted and yet opens for everyone. The
        // check of qpdf's exit code below relies on that.
        options.permissionsPassword = "own";
        const EditResult applied = engine.applyPasswordSecurity(docId, options);
        QVERIFY2(applied.ok, qPrintable(applied.message));
        QCOMPARE(jobsTestPassword(engine, docId), QByteArray("own"));

        const QString path = m_dir.filePath(QStringLiteral("own.pdf"));
        const EditResult saved = engine.save(docId, path, false);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        const auto shown = jobsTestQpdf({QStringLiteral("--show-encryption"), QStringLiteral("--password=own"), path});
        // These two texts come from a separate program that reads the saved file, so they confirm
        // the AES-256 format without trusting the engine's own report.
        QVERIFY2(shown.second.contains(QStringLiteral("R = 6")), qPrintable(shown.second));
        QVERIFY2(shown.second.contains(QStringLiteral("AESv3")), qPrintable(shown.second));
        // Exit code 3 means that the file is encrypted but opens without the password being given.
        // A file that asks for a password on opening would give 0.
        QCOMPARE(jobsTestQpdf({QStringLiteral("--requires-password"), path}).first, 3);

        // Undo: the bytes and the empty password come back.
        const EditResult undone = engine.restoreSnapshot(docId, applied.undoToken);
        QVERIFY2(undone.ok, qPrintable(undone.message));
        QCOMPARE(jobsTestPassword(engine, docId), QByteArray());
        // Comparing the content as well as the password shows that undo brings back both together.
        // Plain bytes with a leftover password, or the reverse, would be a broken record.
        QCOMPARE(engine.content(docId), before);
        QVERIFY(!engine.securityInfo(docId).encrypted);
    }

    void failingEditChangesNothingAndLogsOneLine_data()
    {
        QTest::addColumn<bool>("silentMaker");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // The same sentence has to reach the user and the log, where the name of the action
        // precedes it. In the second row nothing explains the failure: the user gets a general
        // sentence, and the log line ends after the colon.
        QTest::newRow("the transform's sentence")
            << false << "Choose a password to open the document, a permissions password, or both."
            << "apply password security: Choose a password to open the document, a permissions password, or both.";
        QTest::newRow("no sentence") << true << "Couldn't apply certificate security."
                                     << "apply certificate security: ";
    }

    void failingEditChangesNothingAndLogsOneLine()
    {
        QFETCH(bool, silentMaker);
        QFETCH(QString, message);
        QFETCH(QString, line);
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestPlain());
        const QByteArray before = engine.content(docId);
        // Other tests write to the same log, so the number of lines is taken first and only the
        // growth by one is checked.
        const qsizetype lines = jobsTestLog().size();
        EditResult result;
        if (silentMaker) {
            // Replaces the envelope functions for this row. The second one can be null because no
            // file is opened here, and init installs the usual wallet again before the next test.
            Security::setEnvelopeFunctions({&jobsTestEmptyMaker, nullptr});
            result = engine.applyCertificateSecurity(docId, {jobsTestRecipient(0, true)});
        } else {
            result = engine.applyPasswordSecurity(docId, {});
        }
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.undoToken, 0);
        const QStringList log = jobsTestLog();
        QCOMPARE(log.size(), lines + 1);
        // Only the end of the line is compared, so whatever the log puts in front of the action
        // doesn't matter here.
        QVERIFY2(log.last().endsWith(line), qPrintable(log.last()));
        QCOMPARE(engine.content(docId), before);
        QVERIFY(!jobsTestState(engine, docId).isActive());
    }

    void passwordsNeverReachTheLog()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestRestricted(), "user");
        // Both attempts fail on purpose, since failures write a log line. A wrong password and a
        // refused pair are the cases where a secret could slip into the message.
        const EditResult removed = engine.removeSecurity(docId, "secret-guess");
        QCOMPARE(removed.message, QStringLiteral("Removing this document's security needs its permissions password."));
        const EditResult same = engine.applyPasswordSecurity(docId, {"twice", "twice", {}, true});
        QCOMPARE(same.message, QStringLiteral("The two passwords must be different."));
        const QString log = jobsTestLog().join(QLatin1Char('\n'));
        // The whole log is searched, including lines from earlier tests. A log message that merely
        // used the word "user" would make this fail too.
        for (const char* secret : {"secret-guess", "twice", "user"}) {
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
        }
    }

    void unlockHoldsThePermissionsPassword()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestRestricted(), "user");
        const unsigned int restricted = engine.effectivePermissions(docId);
        QVERIFY(restricted != jobsTestAll);
        QVERIFY(!engine.securityInfo(docId).ownerRights);

        // "user" does open this document, but without owner rights. Unlocking must tell the two
        // apart, and the password held so far has to stay in place after the refusal.
        const EditResult wrong = engine.unlock(docId, "user");
        QVERIFY(!wrong.ok);
        QCOMPARE(wrong.message, QStringLiteral("That isn't the permissions password."));
        QCOMPARE(jobsTestPassword(engine, docId), QByteArray("user"));

        const EditResult unlocked = engine.unlock(docId, "owner");
        QVERIFY2(unlocked.ok, qPrintable(unlocked.message));
        // Unlocking replaces the held password and leaves the document's bytes alone. There is
        // nothing to undo, no page to draw again and no snapshot to keep.
        QCOMPARE(unlocked.undoToken, 0);
        QVERIFY(unlocked.changedPages.isEmpty());
        QCOMPARE(jobsTestPassword(engine, docId), QByteArray("owner"));
        QCOMPARE(engine.effectivePermissions(docId), jobsTestOwner);
        QVERIFY(engine.securityInfo(docId).ownerRights);
        QCOMPARE(engine.snapshotCount(docId), 0);
    }

    void removingPasswordSecurity_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QString>("message");
        // An empty message stands for success, and the test derives its other expectations from
        // it: the held password is cleared and the document is no longer encrypted, or both stay
        // as they were.
        QTest::newRow("the permissions password") << QByteArray("owner") << QString();
        QTest::newRow("none: the open password is used")
            << QByteArray() << "Removing this document's security needs its permissions password.";
    }

    void removingPasswordSecurity()
    {
        QFETCH(QByteArray, given);
        QFETCH(QString, message);
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestRestricted(), "user");
        const EditResult removed = engine.removeSecurity(docId, given);
        QCOMPARE(removed.message, message);
        QCOMPARE(removed.ok, message.isEmpty());
        // After success the bytes are plain and a held password would no longer fit them. After a
        // refusal the password is still needed to read the document.
        QCOMPARE(jobsTestPassword(engine, docId), message.isEmpty() ? QByteArray() : QByteArray("user"));
        QCOMPARE(engine.securityInfo(docId).encrypted, !message.isEmpty());
    }

    void certificateSecurityIsHeldPlainAndUndoes()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestPlain(), {});
        const QByteArray before = engine.content(docId);
        const EditResult applied = engine.applyCertificateSecurity(
            docId, {jobsTestRecipient(0, true), jobsTestRecipient(1, false), jobsTestRecipient(2, true)});
        QVERIFY2(applied.ok, qPrintable(applied.message));
        QCOMPARE(applied.changedPages, jobsTestPages(3));

        const Security::PubSecState state = jobsTestState(engine, docId);
        QVERIFY(state.isActive());
        // As an unsigned number, -1 has all 32 bits set. That is why effectivePermissions returns
        // the value for full access further down.
        QCOMPARE(state.permissions, -1);
        QCOMPARE(jobsTestPassword(engine, docId), QByteArray());
        // Certificate security takes effect on saving. Until then the engine works on readable
        // bytes, so the title is still found in them and no password is held.
        QVERIFY(engine.bytes(docId).contains("Confidential title"));
        const Security::Info info = engine.securityInfo(docId);
        QVERIFY(info.certificate && info.ownerRights);
        QCOMPARE(info.method, QStringLiteral("AES-256"));
        QCOMPARE(info.recipients, 2);
        // The security was applied in this engine, not met on opening a file, so there is no
        // digital ID to name.
        QCOMPARE(engine.certificateOpenedWith(docId), QString());
        QCOMPARE(engine.effectivePermissions(docId), jobsTestAll);

        const EditResult undone = engine.restoreSnapshot(docId, applied.undoToken);
        QVERIFY2(undone.ok, qPrintable(undone.message));
        QVERIFY(!jobsTestState(engine, docId).isActive());
        QCOMPARE(engine.content(docId), before);
    }

    void savedCertificateSecurityKeepsNothingInClearAndReopens()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestPlain());
        const EditResult applied = engine.applyCertificateSecurity(docId, {jobsTestRecipient(0, true)});
        QVERIFY2(applied.ok, qPrintable(applied.message));
        const QString path = m_dir.filePath(QStringLiteral("saved.pdf"));
        const EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QCOMPARE(saved.info.pageSizes.size(), 3);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        QVERIFY(raw.contains("/Adobe.PubSec"));
        // One search covers the page words and the title, as both contain this word. The third
        // check makes sure that the name used for masking doesn't end up in a saved file.
        QVERIFY(!raw.contains("Confidential"));
        QVERIFY(!raw.contains("/QvCrypt"));

        // The engine goes on with the document; the file opens anew with a
        // digital ID only.
        QVERIFY(engine.bytes(docId).contains("Confidential title"));
        // This error is a fixed word and not a sentence: it tells the caller to try
        // openCertificate, as a password can't open the file.
        QCOMPARE(engine.open(path, {}).error, QStringLiteral("certificate"));
        const DocInfo reopened = engine.openCertificate(path, {});
        QVERIFY2(reopened.docId > 0, qPrintable(reopened.error));
        QCOMPARE(reopened.pageSizes.size(), 3);
        QCOMPARE(engine.certificateOpenedWith(reopened.docId), QStringLiteral("Zero"));

        // Saved again from the reopened document: the same recipients, and
        // the file still reopens.
        const QString again = m_dir.filePath(QStringLiteral("again.pdf"));
        // No recipients are passed this time. Saving has to encrypt from the state that was kept
        // when the file was opened.
        const EditResult resaved = engine.save(reopened.docId, again, false);
        QVERIFY2(resaved.ok, qPrintable(resaved.message));
        QCOMPARE(engine.openCertificate(again, {}).pageSizes.size(), 3);
    }

    void openingWithADigitalId_data()
    {
        QTest::addColumn<QList<TestEnvelopes::WalletEntry>>("wallet");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("name");
        QTest::addColumn<unsigned int>("permissions");
        // Opening with full rights gives 0xFFFFFFFC, whereas applying the security in the engine
        // leaves all 32 bits set. The expected values differ although both mean full access.
        QTest::newRow("full rights") << QList<TestEnvelopes::WalletEntry>{{0, {}, "file:zero", "Zero"}} << QString()
                                     << QString() << "Zero" << 0xFFFFFFFCu;
        QTest::newRow("restricted, with its password")
            << QList<TestEnvelopes::WalletEntry>{{1, "pw", "file:one", "One"}} << "pw" << QString() << "One"
            << Permissions{1, 0, false, true}.toBits();
        // The error joins a fixed word and the reference of the ID, so the caller knows which ID
        // to ask a password for. Rows with an error leave the permissions at 0, as the test
        // returns before it looks at them.
        QTest::newRow("an ID that needs its password")
            << QList<TestEnvelopes::WalletEntry>{{1, "pw", "file:one", "One"}} << QString() << "idpassword:file:one"
            << QString() << 0u;
        // Certificate 3 isn't among the recipients of the file, which was made for 0 and 1.
        QTest::newRow("nobody's ID") << QList<TestEnvelopes::WalletEntry>{{3, {}, "file:three", "Three"}} << QString()
                                     << "None of your digital IDs can open this document: it was encrypted for "
                                        "other people's certificates."
                                     << QString() << 0u;
    }

    void openingWithADigitalId()
    {
        QFETCH(QList<TestEnvelopes::WalletEntry>, wallet);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(QString, name);
        QFETCH(unsigned int, permissions);
        TestEngine engine;
        const QString path = certificateFile(engine);
        QVERIFY(!path.isEmpty());
        TestEnvelopes::install(wallet);
        // Counted after certificateFile has closed its own document, so a failed opening that
        // leaves a record behind shows up as a higher number.
        const int openBefore = engine.openDocumentCount();
        const DocInfo info = engine.openCertificate(path, password);
        QCOMPARE(info.error, error);
        // The path is returned on failure too, so a caller can repeat the attempt with a password
        // without remembering the file itself.
        QCOMPARE(info.path, path);
        if (!error.isEmpty()) {
            QCOMPARE(info.docId, 0);
            QCOMPARE(engine.openDocumentCount(), openBefore);
            return;
        }
        QVERIFY(info.docId > 0);
        QCOMPARE(info.pageSizes.size(), 3);
        QCOMPARE(engine.certificateOpenedWith(info.docId), name);
        QCOMPARE(engine.effectivePermissions(info.docId), permissions);
        // The info holds the permissions as a structure and the column holds bits, so this also
        // checks that both forms describe the same rights.
        QCOMPARE(engine.securityInfo(info.docId).permissions, Permissions::fromBits(permissions));
        QCOMPARE(jobsTestPassword(engine, info.docId), QByteArray());
    }

    void openingAMissingFile()
    {
        TestEngine engine;
        const DocInfo info = engine.openCertificate(m_dir.filePath(QStringLiteral("missing.pdf")), {});
        QCOMPARE(info.docId, 0);
        // A missing file gets a sentence for the user, unlike the fixed words that ask for a
        // certificate or the password of an ID.
        QCOMPARE(info.error, QStringLiteral("Could not open the file."));
    }

    // Whoever holds a restricted envelope may neither take the security off
    // nor replace it: either would drop the restrictions.
    void restrictedRecipientCannotChangeTheSecurity()
    {
        TestEngine engine;
        const int docId = openCertificateFileAs(engine, {1, {}, "file:one", "One"});
        QVERIFY(docId > 0);
        const QByteArray before = engine.content(docId);
        Security::PasswordOptions options;
        options.openPassword = "open";
        // All three calls are made before the loop looks at the first result. The last one tries
        // to give certificate 1 full rights, which would let the restricted person lift the limits
        // alone.
        for (const EditResult& result : {engine.removeSecurity(docId, {}), engine.applyPasswordSecurity(docId, options),
                                         engine.applyCertificateSecurity(docId, {jobsTestRecipient(1, true)})}) {
            QVERIFY(!result.ok);
            QCOMPARE(result.message, jobsTestRefusal);
        }
        // The checks come after all three attempts, so they also catch a call that reports a
        // refusal but has already dropped the key or changed the content.
        QVERIFY(jobsTestState(engine, docId).isActive());
        QCOMPARE(engine.content(docId), before);
    }

    void fullRecipientRemovesByForgettingTheKey()
    {
        TestEngine engine;
        const int docId = openCertificateFileAs(engine, {0, {}, "file:zero", "Zero"});
        QVERIFY(docId > 0);
        const QByteArray before = engine.content(docId);
        const EditResult removed = engine.removeSecurity(docId, {});
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QVERIFY(!jobsTestState(engine, docId).isActive());
        // The content is the same before and after, because the engine already holds it decrypted.
        // Removing the security means that the next save has no key to encrypt with.
        QCOMPARE(engine.content(docId), before);
        QCOMPARE(engine.certificateOpenedWith(docId), QString());

        // Undo gives the key back.
        QVERIFY(engine.restoreSnapshot(docId, removed.undoToken).ok);
        QCOMPARE(engine.certificateOpenedWith(docId), QStringLiteral("Zero"));
    }

    void passwordSecurityReplacesCertificateSecurity()
    {
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, jobsTestPlain());
        QVERIFY(engine.applyCertificateSecurity(docId, {jobsTestRecipient(0, true)}).ok);
        Security::PasswordOptions options;
        options.openPassword = "open";
        const EditResult replaced = engine.applyPasswordSecurity(docId, options);
        QVERIFY2(replaced.ok, qPrintable(replaced.message));
        QVERIFY(!jobsTestState(engine, docId).isActive());
        QCOMPARE(jobsTestPassword(engine, docId), QByteArray("open"));
        // Both kinds of security report AES-256, so the method alone doesn't show that the
        // replacement happened. The certificate flag in the next check does.
        QCOMPARE(engine.securityInfo(docId).method, QStringLiteral("AES-256"));
        QVERIFY(!engine.securityInfo(docId).certificate);
    }
};

QUORVALE_TEST(SecurityJobsTest)
#include "SecurityJobsTest.moc"

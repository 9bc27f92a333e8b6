/*
 * Checks the password half of the Security code: reading and writing permission bits, describing
 * them, reporting how a PDF is secured, and applying or removing passwords. Helpers build
 * documents in memory with qpdf at several security revisions, and a second helper reopens results
 * directly through qpdf, so what was written is judged apart from Security::readInfo. Qt Test runs
 * a slot ending in _data first to fill a table, then runs the slot of the same name once per row,
 * matching columns by their string names. Tests share no state; documents and options are made
 * anew for them.
 */
#include "TestRegistry.h"

#include "TestPdf.h"
#include "qpdf/QpdfTools.h"
#include "security/Security.h"

#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

using Security::Permissions;

// Leaves clear the bits that the rows below switch on one by one: 0x4, 0x8, 0x10, 0x20, 0x100,
// 0x200, 0x400 and 0x800. The higher bits and 0xC0 stay set, and the lowest two stay clear, so a
// row's expected value is this base with its flags or-ed in.
constexpr quint32 passwordTestBase = 0xFFFFF0C0u;

// Sets the four fields without checking ranges, which lets the describe test pass print 7 and
// changes -1. In the tables print runs from 0 to 2 and changes from 0 to 4.
Permissions passwordTestLevels(int print, int changes, bool copy, bool screenReaders)
{
    Permissions levels;
    levels.print = print;
    levels.changes = changes;
    levels.copy = copy;
    levels.screenReaders = screenReaders;
    return levels;
}

// A document with qpdf's revision-6 security: everything allowed, or when
// restricted everything but changes beyond commenting.
QByteArray passwordTestSecured(const char* user, const char* owner, bool restricted)
{
    // The passwords are read as UTF-8, so a literal such as "caf\xC3\xA9" reaches TestPdf as the
    // four characters of "café".
    const QString userText = QString::fromUtf8(user);
    const QString ownerText = QString::fromUtf8(owner);
    return restricted ? TestPdf::encryptRestricted(TestPdf::pages(1), userText, ownerText)
                      : TestPdf::encrypt(TestPdf::pages(1), userText, ownerText);
}

// A document with an older standard handler. When blank is given, its first
// occurrence loses the part from "/Length" on to spaces of the same length.
QByteArray passwordTestOlder(int revision, const QByteArray& blank)
{
    // Here revision is a selector rather than the number written to the file: 2 and 3 stand for
    // themselves, 4 gives revision 4 with RC4, and 41 gives revision 4 with AES. The open password
    // is empty in these documents, so they open without one, and "owner" is the permissions
    // password.
    QPDF qpdf;
    const QByteArray plain = TestPdf::pages(1);
    QpdfTools::openPdf(qpdf, plain, {});
    QPDFWriter writer(qpdf);
    // A fixed file ID keeps the output the same from run to run. The ID also goes into the key of
    // these older revisions, so it has to be settled before writing.
    writer.setStaticID(true);
    if (revision == 2) {
        writer.setR2EncryptionParametersInsecure("", "owner", true, true, true, true);
    } else if (revision == 3) {
        writer.setR3EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full);
    } else {
        // The last two arguments are whether metadata is encrypted and whether AES is used, so
        // only selector 41 turns AES on.
        writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                                 true, revision == 41);
    }
    QByteArray bytes = Security::writeToMemory(writer);
    if (!blank.isEmpty()) {
        // Spaces of equal length keep the byte offsets in the cross-reference data valid. With
        // "/Filter /Standard /Length 128", "/Length" starts at 18 of 29 characters, so the first
        // 18 stay and the last 11 are blanked. The caller must pass text that contains "/Length"
        // and that qpdf writes in exactly this form.
        const qsizetype at = bytes.indexOf(blank) + blank.indexOf("/Length");
        const qsizetype length = blank.size() - blank.indexOf("/Length");
        bytes.replace(at, length, QByteArray(length, ' '));
    }
    return bytes;
}

// What qpdf itself says about a document. The defaults double as the answer for a document that
// doesn't open, and revision 0 also stands for one that has no encryption.
struct PasswordTestOpened
{
    bool opens = false;
    bool owner = false;
    int revision = 0;
    quint32 bits = 0;
    bool encryptMetadata = true;
};

// Turns a failed open into a result instead of an exception, so tests can compare "doesn't open"
// like any other outcome.
PasswordTestOpened passwordTestOpen(const QByteArray& pdf, const QByteArray& password)
{
    PasswordTestOpened opened;
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        int p = 0;
        // For a document without encryption qpdf returns false and leaves both arguments alone, so
        // revision stays 0. The removal test relies on that.
        qpdf.isEncrypted(opened.revision, p);
        // Set only once opening has succeeded. The metadata lookup comes last, so an exception
        // there would still leave the fields before it filled in.
        opened.opens = true;
        opened.owner = qpdf.ownerPasswordMatched();
        // qpdf hands the permissions over as a signed number, while the tests compare unsigned
        // bits: -4 becomes 0xFFFFFFFC.
        opened.bits = quint32(p);
        QPDFObjectHandle metadata = qpdf.getTrailer().getKey("/Encrypt").getKey("/EncryptMetadata");
        // The key is optional and counts as true when absent, so only an explicit false means that
        // metadata was left plain.
        opened.encryptMetadata = !metadata.isBool() || metadata.getBoolValue();
    } catch (const std::exception&) {
    }
    return opened;
}

} // namespace

// Lets Qt Test store Permissions in a data column and fetch it again. The macro belongs at global
// scope, outside the unnamed namespace, and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(Security::Permissions)

class SecurityPasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void bitsReadAsLevels_data()
    {
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<Permissions>("levels");
        // A default Permissions means full rights: print 2, changes 4, copying and screen readers
        // allowed. Other tables use Permissions{} in the same sense.
        QTest::newRow("every bit") << 0xFFFFFFFCu << Permissions{};
        QTest::newRow("the base value") << passwordTestBase << passwordTestLevels(0, 0, false, false);
        QTest::newRow("0x400 and 0x100: the 0x100 test comes first")
            << (passwordTestBase | 0x400 | 0x100) << passwordTestLevels(0, 2, false, false);
        QTest::newRow("0x200 without 0x10: readers, not copying")
            << (passwordTestBase | 0x200) << passwordTestLevels(0, 0, false, true);
        QTest::newRow("print low") << (passwordTestBase | 0x4) << passwordTestLevels(1, 0, false, false);
        // 0x800 only raises the quality of printing that 0x4 grants. Without 0x4 the level is 0,
        // not 2.
        QTest::newRow("high resolution needs printing too")
            << (passwordTestBase | 0x800) << passwordTestLevels(0, 0, false, false);
        QTest::newRow("commenting") << (passwordTestBase | 0x20 | 0x100) << passwordTestLevels(0, 3, false, false);
        QTest::newRow("pages") << (passwordTestBase | 0x400) << passwordTestLevels(0, 1, false, false);
    }

    void bitsReadAsLevels()
    {
        QFETCH(quint32, bits);
        QFETCH(Permissions, levels);
        QCOMPARE(Permissions::fromBits(bits), levels);
    }

    // The change levels aren't cumulative in bits: 1 writes 0x400, 2 writes 0x100, 3 writes 0x120
    // and 4 writes 0x528. Level 2 thus doesn't include the page bit of level 1.
    void levelsWriteBits_data()
    {
        QTest::addColumn<Permissions>("levels");
        QTest::addColumn<quint32>("bits");
        QTest::newRow("full rights") << Permissions{} << 0xFFFFFFFCu;
        QTest::newRow("nothing") << passwordTestLevels(0, 0, false, false) << passwordTestBase;
        QTest::newRow("print low, pages")
            << passwordTestLevels(1, 1, false, false) << (passwordTestBase | 0x4 | 0x400);
        QTest::newRow("forms") << passwordTestLevels(0, 2, false, false) << (passwordTestBase | 0x100);
        QTest::newRow("comments, readers")
            << passwordTestLevels(0, 3, false, true) << (passwordTestBase | 0x120 | 0x200);
        // The flags add up to 0xD3C, giving 0xFFFFFDFC. That is full rights less 0x200: copying
        // alone doesn't make toBits write the screen reader bit.
        QTest::newRow("any change, copying") << passwordTestLevels(2, 4, true, false)
                                             << (passwordTestBase | 0x4 | 0x800 | 0x528 | 0x10);
    }

    void levelsWriteBits()
    {
        QFETCH(Permissions, levels);
        QFETCH(quint32, bits);
        QCOMPARE(levels.toBits(), bits);
        // Back again; copying always reads back with screen readers.
        Permissions back = levels;
        // Reading back isn't an exact inverse. The row with copying but no screen readers writes
        // 0x10 without 0x200, yet fromBits reports both as allowed, so the expected value is
        // adjusted before comparing.
        back.screenReaders = levels.screenReaders || levels.copy;
        QCOMPARE(Permissions::fromBits(bits), back);
    }

    void describeNamesEachLevel_data()
    {
        QTest::addColumn<Permissions>("levels");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("full rights") << Permissions{}
                                     << QStringList{"Printing: High resolution",
                                                    "Changes allowed: Any except extracting pages",
                                                    "Copying text, images and other content: Allowed",
                                                    "Text access for screen readers: Allowed"};
        QTest::newRow("nothing") << passwordTestLevels(0, 0, false, false)
                                 << QStringList{"Printing: Not allowed", "Changes allowed: None",
                                                "Copying text, images and other content: Not allowed",
                                                "Text access for screen readers: Not allowed"};
        // Print 7 is described like 2 and changes -1 like 0, so describe has to clamp its input
        // before it picks a text.
        QTest::newRow("out of range reads as the nearest level")
            << passwordTestLevels(7, -1, false, true)
            << QStringList{"Printing: High resolution", "Changes allowed: None",
                           "Copying text, images and other content: Not allowed",
                           "Text access for screen readers: Allowed"};
        QTest::newRow("middle levels")
            << passwordTestLevels(1, 3, true, true)
            << QStringList{"Printing: Low resolution (150 dpi)",
                           "Changes allowed: Commenting, filling in form fields and signing",
                           "Copying text, images and other content: Allowed",
                           "Text access for screen readers: Allowed"};
    }

    void describeNamesEachLevel()
    {
        QFETCH(Permissions, levels);
        // QTEST compares with the column of that name in the current row, so the string must match
        // the one given to addColumn.
        QTEST(levels.describe(), "lines");
    }

    void reportDescribesTheSecurity_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("ownerRights");
        QTest::addColumn<bool>("openPassword");
        QTest::addColumn<int>("changes");

        // An unencrypted document counts as opened with owner rights and every change allowed,
        // while its method is empty and its revision 0.
        QTest::newRow("plain") << TestPdf::pages(1) << QByteArray() << false << QString() << 0 << true << false << 4;
        QTest::newRow("AES-256, open password given")
            << passwordTestSecured("user", "owner", true) << QByteArray("user") << true << "AES-256" << 6 << false
            << true << 3;
        QTest::newRow("AES-256, permissions password given")
            << passwordTestSecured("user", "owner", true) << QByteArray("owner") << true << "AES-256" << 6 << true
            << true << 3;
        // The empty password matches the open password here, not "owner". Owner rights are still
        // expected, because the permissions hold nothing back. openPassword is false since nothing
        // has to be typed to open the document.
        QTest::newRow("AES-256 allowing everything opens with owner rights")
            << passwordTestSecured("", "owner", false) << QByteArray() << true << "AES-256" << 6 << true << false
            << 4;
        QTest::newRow("AES-128") << passwordTestOlder(41, {}) << QByteArray() << true << "AES-128" << 4 << true
                                 << false << 4;
        QTest::newRow("RC4 with its length") << passwordTestOlder(3, {}) << QByteArray() << true << "RC4 128-bit"
                                             << 3 << true << false << 4;
        // With "/Length 40" blanked, the report has to fall back on the 40 bits that version 1
        // implies.
        QTest::newRow("RC4, version 1 without a length")
            << passwordTestOlder(2, "/Length 40") << QByteArray() << true << "RC4 40-bit" << 2 << true << false
            << 4;
        // The longer text ties the match to the encryption dictionary, as streams carry a /Length
        // of their own. The 128 bits must then be worked out without that entry.
        QTest::newRow("RC4, version 4 without a length")
            << passwordTestOlder(4, "/Filter /Standard /Length 128") << QByteArray() << true << "RC4 128-bit" << 4
            << true << false << 4;
    }

    void reportDescribesTheSecurity()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        const Security::Info info = Security::readInfo(pdf, password);
        // Checked first so that a failed read shows its message instead of a row of confusing
        // mismatches.
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QTEST(info.encrypted, "encrypted");
        QTEST(info.method, "method");
        QTEST(info.revision, "revision");
        QTEST(info.ownerRights, "ownerRights");
        QTEST(info.openPassword, "openPassword");
        QTEST(info.permissions.changes, "changes");
        QVERIFY(!info.certificate);
        QCOMPARE(info.recipients, 0);
    }

    void reportFindsCertificateSecurityInTheTrailer_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("certificate");
        QTest::newRow("the trailer names the public-key filter")
            << TestPdf::withEncryptDictionary(TestPdf::pages(1),
                                              "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s4 /V 2 >>")
            << true;
        TestPdf::Document mentions;
        mentions.pages = {TestPdf::Page{}};
        // Puts both key names into the bytes of an unencrypted document, so a plain search for
        // them finds the same words as in a secured one.
        mentions.info.insert(QStringLiteral("Title"), QStringLiteral("About /Adobe.PubSec and /Encrypt keys"));
        QTest::newRow("the words only appear in a title") << TestPdf::build(mentions) << false;
    }

    void reportFindsCertificateSecurityInTheTrailer()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, certificate);
        // Expected to be true for both rows, including the one with the words in its title. A true
        // answer is therefore only a hint, and readInfo has to settle the matter from the trailer.
        QVERIFY(Security::isCertificateSecured(pdf));
        const Security::Info info = Security::readInfo(pdf, {});
        QCOMPARE(info.certificate, certificate);
        QCOMPARE(info.encrypted, certificate);
        QCOMPARE(info.method, certificate ? QStringLiteral("certificate") : QString());
    }

    // A wrong password gives an error and still reports the document as encrypted, so a caller can
    // tell it from bytes that aren't a PDF, where encrypted stays false.
    void reportOfAPasswordThatOpensNothingIsEncryptedWithTheCause()
    {
        const Security::Info info = Security::readInfo(passwordTestSecured("user", "owner", true), "wrong");
        QCOMPARE(info.error, QStringLiteral("The password doesn't open this document."));
        QVERIFY(info.encrypted);
        QVERIFY(!Security::readInfo(QByteArray("not a document"), {}).encrypted);
    }

    void permissionsPasswordIsTheOwnersOrAnyForFullRights_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("owner");
        const QByteArray restricted = passwordTestSecured("user", "owner", true);
        QTest::newRow("owner password") << restricted << QByteArray("owner") << true;
        QTest::newRow("open password of a restricted document") << restricted << QByteArray("user") << false;
        QTest::newRow("wrong password") << restricted << QByteArray("nope") << false;
        // The open password counts here because the document restricts nothing; the same password
        // is turned down for the restricted one above.
        QTest::newRow("open password of a document allowing everything")
            << passwordTestSecured("user", "owner", false) << QByteArray("user") << true;
        QTest::newRow("any password of a plain document") << TestPdf::pages(1) << QByteArray("any") << true;
    }

    void permissionsPasswordIsTheOwnersOrAnyForFullRights()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QTEST(Security::isPermissionsPassword(pdf, password), "owner");
    }

    void applyingRefuses_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("permissions");
        QTest::addColumn<QString>("error");
        const QByteArray restricted = passwordTestSecured("user", "owner", true);
        const QString needsOwner =
            QStringLiteral("This document's security can only be changed with its permissions password.");
        QTest::newRow("no password") << TestPdf::pages(1) << QByteArray() << QByteArray() << QByteArray()
                                     << "Choose a password to open the document, a permissions password, or both.";
        QTest::newRow("the same password twice") << TestPdf::pages(1) << QByteArray() << QByteArray("same")
                                                 << QByteArray("same") << "The two passwords must be different.";
        QTest::newRow("opened with the open password")
            << restricted << QByteArray("user") << QByteArray("a") << QByteArray("b") << needsOwner;
        QTest::newRow("a password that opens nothing")
            << restricted << QByteArray("nope") << QByteArray("a") << QByteArray("b")
            << "The password doesn't open this document.";
        // The document opens with the empty password, but only with the rights of its open
        // password, so replacing its security is refused.
        QTest::newRow("opened without a password, which it needs none for")
            << passwordTestSecured("", "owner", true) << QByteArray() << QByteArray("a") << QByteArray("b")
            << needsOwner;
        // The explicit size 5 keeps the bytes after the NUL. Without it QByteArray would stop
        // there and the row would test the ordinary password "ab".
        QTest::newRow("a NUL, which qpdf would cut the password at")
            << TestPdf::pages(1) << QByteArray() << QByteArray("ab\0cd", 5) << QByteArray()
            << "A password can't contain the character U+0000.";
        // Both passwords are 128 bytes long and differ in the last one alone. Cut to 127 bytes
        // they are equal, so the comparison has to be made on the shortened form.
        QTest::newRow("passwords that differ only past the 127 bytes PDF keeps")
            << TestPdf::pages(1) << QByteArray() << QByteArray(127, 'p') + "a" << QByteArray(127, 'p') + "b"
            << "The two passwords must be different.";
        // An empty error column means that some message is required but its wording isn't fixed.
        QTest::newRow("no PDF") << QByteArray("not a document") << QByteArray() << QByteArray("a") << QByteArray()
                                << "";
    }

    void applyingRefuses()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, permissions);
        QFETCH(QString, error);
        Security::PasswordOptions options;
        options.openPassword = open;
        options.permissionsPassword = permissions;
        QString got;
        // A refusal returns no bytes, so a caller can test the result alone and read the message
        // afterwards.
        QVERIFY(Security::applyPassword(pdf, password, options, &got).isEmpty());
        if (error.isEmpty()) {
            QVERIFY(!got.isEmpty());
        } else {
            QCOMPARE(got, error);
        }
    }

    void applyingWritesRevisionSix_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("permissions");
        QTest::addColumn<Permissions>("levels");
        QTest::addColumn<bool>("encryptMetadata");
        QTest::addColumn<QByteArray>("owner");      // the password that opens with owner rights
        QTest::addColumn<bool>("opensWithout");     // opens without a password
        QTest::addColumn<Permissions>("granted");   // what the written bits allow

        const Permissions restricted = passwordTestLevels(1, 2, false, true);
        QTest::newRow("only a permissions password")
            << QByteArray() << QByteArray("own") << restricted << true << QByteArray("own") << true << restricted;
        // Levels that forbid everything go in and full rights come out: with no separate
        // permissions password, whoever can open the document holds owner rights, and "open" is
        // expected to match as the owner password.
        QTest::newRow("only an open password: levels don't count")
            << QByteArray("open") << QByteArray() << passwordTestLevels(0, 0, false, false) << true
            << QByteArray("open") << false << Permissions{};
        QTest::newRow("both, metadata plain")
            << QByteArray("open") << QByteArray("own") << passwordTestLevels(2, 3, true, true) << false
            << QByteArray("own") << false << passwordTestLevels(2, 3, true, true);
        // qpdf's writer always grants text access for screen readers from
        // revision 3 on.
        QTest::newRow("pages only") << QByteArray() << QByteArray("own") << passwordTestLevels(0, 1, false, false)
                                    << true << QByteArray("own") << true << passwordTestLevels(0, 1, false, true);
        QTest::newRow("any change") << QByteArray() << QByteArray("own") << passwordTestLevels(2, 4, false, false)
                                    << true << QByteArray("own") << true << passwordTestLevels(2, 4, false, true);
    }

    void applyingWritesRevisionSix()
    {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, permissions);
        QFETCH(Permissions, levels);
        QFETCH(bool, encryptMetadata);
        QFETCH(QByteArray, owner);
        QFETCH(bool, opensWithout);
        QFETCH(Permissions, granted);
        Security::PasswordOptions options;
        options.openPassword = open;
        options.permissionsPassword = permissions;
        options.permissions = levels;
        options.encryptMetadata = encryptMetadata;
        QString error;
        const QByteArray secured = Security::applyPassword(TestPdf::pages(1), {}, options, &error);
        QVERIFY2(!secured.isEmpty(), qPrintable(error));

        // Opens with the owner password, since the revision, the metadata flag and the bits can be
        // read only after a successful open.
        const PasswordTestOpened asOwner = passwordTestOpen(secured, owner);
        QVERIFY(asOwner.opens && asOwner.owner);
        QCOMPARE(asOwner.revision, 6);
        QCOMPARE(asOwner.encryptMetadata, encryptMetadata);
        QCOMPARE(Permissions::fromBits(asOwner.bits), granted);
        // An empty password works exactly when no open password was set, even if a permissions
        // password exists.
        QCOMPARE(passwordTestOpen(secured, {}).opens, opensWithout);
    }

    void changingSecurityNeedsThePermissionsPassword()
    {
        const QByteArray secured = passwordTestSecured("user", "owner", true);
        Security::PasswordOptions options;
        options.permissionsPassword = "new";
        QString error;
        const QByteArray changed = Security::applyPassword(secured, "owner", options, &error);
        QVERIFY2(!changed.isEmpty(), qPrintable(error));
        QVERIFY(passwordTestOpen(changed, "new").owner);
        // Owner is false both when the document doesn't open and when it opens with lesser rights;
        // either way the old permissions password has lost its power.
        QVERIFY(!passwordTestOpen(changed, "owner").owner);
        // A document that already allows everything may be changed by whoever opens it.
        QVERIFY(!Security::applyPassword(passwordTestSecured("user", "owner", false), "user", options, &error)
                     .isEmpty());
    }

    void removingTakesTheEncryptionOff_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("error");
        const QByteArray restricted = passwordTestSecured("user", "owner", true);
        const QString needsOwner = QStringLiteral("Removing this document's security needs its permissions password.");
        QTest::newRow("permissions password") << restricted << QByteArray("owner") << QString();
        QTest::newRow("open password") << restricted << QByteArray("user") << needsOwner;
        // Removal gives the same message for a password that opens nothing as for the open
        // password, whereas applyPassword has a separate text for the first case.
        QTest::newRow("a password that opens nothing") << restricted << QByteArray("nope") << needsOwner;
        // The document is secured with é as one character, U+00E9, and the password typed is e
        // followed by the combining accent U+0301. The bytes differ, so the row passes only if
        // both forms are brought to the same one before matching.
        QTest::newRow("the permissions password as typed, decomposed")
            << passwordTestSecured("user", "caf\xC3\xA9", true) << QByteArray("cafe\xCC\x81") << QString();
        QTest::newRow("plain document is written again") << TestPdf::pages(1) << QByteArray() << QString();
    }

    void removingTakesTheEncryptionOff()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(QString, error);
        QString got;
        const QByteArray plain = Security::removePassword(pdf, password, &got);
        QCOMPARE(got, error);
        // Bytes and error exclude each other: a refusal yields a message and no output, a success
        // yields output and an empty message.
        QCOMPARE(plain.isEmpty(), !error.isEmpty());
        if (!plain.isEmpty()) {
            const PasswordTestOpened opened = passwordTestOpen(plain, {});
            QVERIFY(opened.opens);
            // Opening without a password isn't proof enough, as a document with only a permissions
            // password does that too. Revision 0 shows that the encryption itself is gone.
            QCOMPARE(opened.revision, 0);
        }
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a source file:
// its generated meta-object code, through which Qt Test finds the slots, must be compiled in this
// unit after the class.
QUORVALE_TEST(SecurityPasswordTest)
#include "SecurityPasswordTest.moc"

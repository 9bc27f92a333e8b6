/*
 * Checks the functions that turn a document's security into words for the reader. Permission bits
 * become a list of forbidden actions, that list and the name of a digital ID become the bar's rich
 * text, and a Security::Info becomes the lines of the properties. Each test is a table: Qt Test
 * runs the _data slot first, then calls the slot of the same name once per row. The tests share no
 * state, and nothing here opens a document or a window.
 */
#include "TestRegistry.h"

#include "SecurityTexts.h"

#include <QTest>

// The security bar's words and text, and the lines of the security
// properties.
class SecurityTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void barWordsFollowTheClearBits_data()
    {
        // The rows must stream exactly this type, which is why the masks below carry the u suffix.
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("every bit") << 0xffffffffu << QStringList();
        // Clears the low twelve bits except 0x40 and 0x80. Ten cleared bits give only five words,
        // so some have no word of their own, and the order of the words is part of what is
        // compared.
        QTest::newRow("nothing allowed")
            << 0xfffff0c0u << QStringList{"printing", "copying", "changes", "comments", "filling in forms"};
        QTest::newRow("no printing, no copying") << (0xffffffffu & ~0x4u & ~0x10u)
                                                 << QStringList{"printing", "copying"};
        // Clearing 0x200 and 0x800 must add no word, so a document that lacks just these two shows
        // no restriction in the bar.
        QTest::newRow("bits the bar does not name") << (0xffffffffu & ~0x200u & ~0x800u) << QStringList();
        // Here forms are the only thing forbidden, not the only thing allowed: 0x100 is the one
        // bit cleared.
        QTest::newRow("forms only") << (0xffffffffu & ~0x100u) << QStringList{"filling in forms"};
    }
    void barWordsFollowTheClearBits()
    {
        QFETCH(quint32, bits);
        QTEST(SecurityTexts::securityBarWords(bits), "words");
    }

    void barTextNamesWhatIsForbidden_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("idName");
        QTest::addColumn<QString>("text");
        // With neither a forbidden action nor an ID the text is empty.
        QTest::newRow("no bar") << QStringList() << "" << "";
        QTest::newRow("password security")
            << QStringList{"printing", "copying"} << ""
            << "<b>This document is protected.</b> Its security doesn't allow: printing, copying.";
        // An ID name alone switches the headline from "protected" to "encrypted with
        // certificates". The sentence about the ID brings its own trailing space, which stays when
        // no restriction follows it.
        QTest::newRow("opened with an ID, full access")
            << QStringList() << "Alex"
            << "<b>This document is encrypted with certificates.</b> Opened with your digital ID Alex. ";
        // The name comes from a certificate and lands in rich text, so <, > and & must arrive
        // escaped while the bar's own <b> stays markup.
        QTest::newRow("opened with an ID whose name looks like markup")
            << QStringList{"copying", "changes", "comments"} << "<i>Alex & Sam</i>"
            << "<b>This document is encrypted with certificates.</b> Opened with your digital ID "
               "&lt;i&gt;Alex &amp; Sam&lt;/i&gt;. Its security doesn't allow: copying, changes, comments.";
    }
    void barTextNamesWhatIsForbidden()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, idName);
        QTEST(SecurityTexts::securityBarText(words, idName), "text");
    }

    void propertiesDescribeTheSecurity_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("certificate");
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<QString>("openedWith");
        QTest::addColumn<QString>("lines");

        // What the restricted rows expect: print and changes at 0 and copy off. Screen reader
        // access stays allowed because the test leaves that field at its default.
        const QString levels = "For people without the permissions password: | Printing: Not allowed | Changes "
                               "allowed: None | Copying text, images and other content: Not allowed | Text access "
                               "for screen readers: Allowed";
        // What a default-constructed set of permissions reads as, since unrestricted rows change
        // none of its fields.
        const QString full = "For people without the permissions password: | Printing: High resolution | Changes "
                             "allowed: Any except extracting pages | Copying text, images and other content: "
                             "Allowed | Text access for screen readers: Allowed";
        // The Info still carries a method, an open password and two recipients here; with
        // encrypted false none of them may show.
        QTest::newRow("no security") << false << false << false << "" << "Security method: No security";
        // The double bar comes from an empty line in the list: joining "a", "" and "b" with " | "
        // gives "a |  | b".
        QTest::newRow("password, restricted")
            << true << false << true << ""
            << "Security method: Password security | Encryption: AES-256 | Document open password: Yes | "
               "Permissions password: Yes |  | " +
                   levels + " |  | You opened it with restrictions.";
        QTest::newRow("password, every permission")
            << true << false << false << ""
            << "Security method: Password security | Encryption: AES-256 | Document open password: Yes | "
               "Permissions password: No |  | " +
                   full + " |  | You have full access to this document.";
        QTest::newRow("certificate, opened with an ID")
            << true << true << true << "Alex"
            << "Security method: Certificate security | Encryption: AES-256 | Recipients: 2 envelopes | "
               "Opened with your digital ID: Alex |  | " +
                   levels + " |  | You opened it with restrictions.";
        // Without an ID name the "Opened with" line is left out altogether, so the empty line
        // follows the recipients directly.
        QTest::newRow("certificate, applied here")
            << true << true << false << ""
            << "Security method: Certificate security | Encryption: AES-256 | Recipients: 2 envelopes |  | " +
                   full + " |  | You have full access to this document.";
    }
    void propertiesDescribeTheSecurity()
    {
        QFETCH(bool, encrypted);
        QFETCH(bool, certificate);
        QFETCH(bool, restricted);
        QFETCH(QString, openedWith);
        Security::Info info;
        info.encrypted = encrypted;
        info.certificate = certificate;
        info.method = QStringLiteral("AES-256");
        // Set for certificate rows too, where the expected lines have no "Document open password",
        // just as password rows don't mention the two recipients.
        info.openPassword = true;
        info.recipients = 2;
        // Decides the closing sentence: "You have full access" or "You opened it with
        // restrictions".
        info.ownerRights = !restricted;
        if (restricted) {
            info.permissions.print = 0;
            info.permissions.changes = 0;
            info.permissions.copy = false;
        }
        QTEST(SecurityTexts::securityPropertiesLines(info, openedWith).join(QLatin1String(" | ")), "lines");
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp; without it
// the class has no meta-object code to link.
QUORVALE_TEST(SecurityTextsTest)
#include "SecurityTextsTest.moc"

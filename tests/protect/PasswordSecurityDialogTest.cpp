/*
 * Drives two dialogs through their child widgets, found by object name, and compares what they
 * show with what they hand over. The larger part sets password fields and check boxes and then
 * reads the message, the OK button and options(). Tables of rows feed the validation, strength and
 * length tests, while the others walk one dialog through a sequence of changes. The dialogs are
 * never shown, so the checks rely on enabled state, text and visibility relative to the dialog.
 * The free functions passwordStrength() and makeLevelCombo() are called directly.
 */
#include "TestRegistry.h"

#include "PasswordSecurityDialog.h"
#include "PermissionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The password security dialog's checks and result, the strength rating and
// the permissions dialog of one recipient.
class PasswordSecurityDialogTest : public QObject
{
    Q_OBJECT

    template<typename T>
    static T* control(QWidget& dialog, const char* name)
    {
        // Both the type and the object name must match. Taking a plain QWidget lets the same
        // helper serve the password dialog and the permissions dialog.
        T* found = dialog.findChild<T*>(QLatin1String(name));
        // With assertions on, a renamed or retyped widget stops here instead of at a null pointer
        // later in the test.
        Q_ASSERT(found);
        return found;
    }
    static QPushButton* okButton(QWidget& dialog)
    {
        // The button is looked up by its standard role, so its translated or changed caption
        // doesn't matter.
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }

private slots:
    void validateShowsTheFirstProblem_data()
    {
        // The values in each row below are streamed in the order of these columns, and their types
        // must match. A new column therefore needs a value at the same place in every row.
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("openText");
        QTest::addColumn<QString>("openConfirm");
        QTest::addColumn<bool>("restrict");
        QTest::addColumn<QString>("permissionsText");
        QTest::addColumn<QString>("permissionsConfirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("okEnabled");

        // With neither box ticked there is nothing to protect, so the dialog starts with a problem
        // shown and OK disabled.
        QTest::newRow("fresh dialog") << false << "" << "" << false << "" << ""
                                      << "Choose an open password, permissions, or both." << true << false;
        QTest::newRow("open checked, empty") << true << "" << "" << false << "" << ""
                                             << "Type the document open password." << true << false;
        // The two differ only in the case of the first letter: the comparison is case-sensitive.
        QTest::newRow("open passwords differ") << true << "secret" << "Secret" << false << "" << ""
                                               << "The open passwords don't match." << true << false;
        QTest::newRow("permissions checked, empty") << false << "" << "" << true << "" << ""
                                                    << "Type the permissions password." << true << false;
        // The confirmation has one trailing blank. Blanks count as part of the password and aren't
        // trimmed.
        QTest::newRow("permissions passwords differ") << false << "" << "" << true << "owner" << "owner "
                                                      << "The permissions passwords don't match." << true << false;
        QTest::newRow("the same password twice")
            << true << "same-one" << "same-one" << true << "same-one" << "same-one"
            << "The open password and the permissions password must be different." << true << false;
        // A weak password is rated but not refused: the message isn't red and OK is enabled.
        QTest::newRow("valid open password alone") << true << "abcdefgh" << "abcdefgh" << false << "" << ""
                                                   << "Open password strength: Weak" << false << true;
        // Only the open password gets a strength rating, so the message is empty here. The red
        // style stays set, which shows nothing without text, and OK is enabled all the same.
        QTest::newRow("valid permissions password alone")
            << false << "" << "" << true << "owner" << "owner" << "" << true << true;
        // Twelve units of upper-case, lower-case and digits reach Strong.
        QTest::newRow("both valid") << true << "Abcdef123456" << "Abcdef123456" << true << "owner" << "owner"
                                    << "Open password strength: Strong" << false << true;
        // Passwords are compared as PDF keeps them: the first 127 bytes.
        QTest::newRow("the same password in the 127 bytes PDF keeps")
            << true << QString(127, 'p') + "a" << QString(127, 'p') + "a" << true << QString(127, 'p') + "b"
            << QString(127, 'p') + "b" << "The open password and the permissions password must be different." << true
            << false;
        // The first form has e-acute as one character, U+00E9; the second has a plain e followed
        // by the combining accent U+0301. Their bytes differ, yet they must count as one password,
        // so a plain comparison of the typed text isn't enough.
        QTest::newRow("the same password composed and decomposed")
            << true << QString::fromUtf8("caf\xC3\xA9") << QString::fromUtf8("caf\xC3\xA9") << true
            << QString::fromUtf8("cafe\xCC\x81") << QString::fromUtf8("cafe\xCC\x81")
            << "The open password and the permissions password must be different." << true << false;
        // The message names the offending character by its code point; a tab is U+0009.
        QTest::newRow("a control character in the open password")
            << true << "tab\there" << "tab\there" << false << "" << ""
            << "A password can't contain control, formatting or private-use characters (here U+0009)." << true
            << false;
        // The UTF-8 bytes EE 80 80 are U+E000, the code point the message has to name. The
        // permissions password is held to the same rule as the open one.
        QTest::newRow("a private-use character in the permissions password")
            << false << "" << "" << true << QString::fromUtf8("own\xEE\x80\x80") << QString::fromUtf8("own\xEE\x80\x80")
            << "A password can't contain control, formatting or private-use characters (here U+E000)." << true
            << false;
        // The open fields hold two different texts, which would be a mismatch if their box were
        // ticked. Unticked, they are passed over and the valid permissions password alone enables
        // OK.
        QTest::newRow("disabled fields keep their text but do not count")
            << false << "typed" << "other" << true << "owner" << "owner" << "" << true << true;
    }
    void validateShowsTheFirstProblem()
    {
        QFETCH(bool, open);
        QFETCH(QString, openText);
        QFETCH(QString, openConfirm);
        QFETCH(bool, restrict);
        QFETCH(QString, permissionsText);
        QFETCH(QString, permissionsConfirm);
        PasswordSecurityDialog dialog;
        // Text first and boxes last: validate runs on every change, and the
        // disabled rows keep what was typed.
        control<QLineEdit>(dialog, "openPassword")->setText(openText);
        control<QLineEdit>(dialog, "openPasswordConfirm")->setText(openConfirm);
        control<QLineEdit>(dialog, "permissionsPassword")->setText(permissionsText);
        control<QLineEdit>(dialog, "permissionsPasswordConfirm")->setText(permissionsConfirm);
        control<QCheckBox>(dialog, "requireOpenPassword")->setChecked(open);
        control<QCheckBox>(dialog, "restrictPermissions")->setChecked(restrict);

        QLabel* message = control<QLabel>(dialog, "securityMessage");
        QTEST(message->text(), "message");
        QFETCH(bool, red);
        // The whole style sheet is compared, so a message that isn't a problem must have an empty
        // one, not just another colour.
        QCOMPARE(message->styleSheet(), red ? QStringLiteral("color: #C0392B;") : QString());
        QTEST(okButton(dialog)->isEnabled(), "okEnabled");
        // Each group of controls follows its own box, whether or not the passwords are valid.
        QCOMPARE(control<QLineEdit>(dialog, "openPassword")->isEnabled(), open);
        QCOMPARE(control<QComboBox>(dialog, "printLevel")->isEnabled(), restrict);
        QCOMPARE(control<QLineEdit>(dialog, "permissionsPasswordConfirm")->isEnabled(), restrict);
    }

    void strengthCountsClassesAndUtf16Units_data()
    {
        // The rows fit two thresholds: Medium from eight units with two classes, Strong from
        // twelve units with three. Missing either half keeps the lower rating.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("strength");
        // No password gives no rating at all, not Weak.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("eight lower-case letters") << "abcdefgh" << "Weak";
        // Two classes, but one unit short of eight.
        QTest::newRow("seven of two classes") << "abcdef1" << "Weak";
        QTest::newRow("eight of lower-case and digits") << "abcdef12" << "Medium";
        QTest::newRow("twelve of three classes") << "abcdefGH1234" << "Strong";
        // All four classes don't make up for the one unit missing from twelve.
        QTest::newRow("eleven of all four classes") << "abcD12!xyz9" << "Medium";
        // Long enough for Strong, but with two classes only.
        QTest::newRow("twelve of two classes") << "abcdefgh1234" << "Medium";
        // Four characters outside the basic plane are eight UTF-16 units;
        // with a digit that makes two classes.
        QTest::newRow("units, not characters") << QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F6001")
                                               << "Medium";
        // Four units are too short for Medium, whatever classes are counted.
        QTest::newRow("blanks and accents are the fourth class") << QString::fromUtf8("aé b") << "Weak";
    }
    void strengthCountsClassesAndUtf16Units()
    {
        QFETCH(QString, password);
        QTEST(passwordStrength(password), "strength");
    }

    void optionsGrantEverythingWithoutPermissionsPassword()
    {
        PasswordSecurityDialog dialog;
        control<QCheckBox>(dialog, "requireOpenPassword")->setChecked(true);
        // The o-umlaut takes two bytes in UTF-8, so these six characters must come back as seven
        // bytes.
        control<QLineEdit>(dialog, "openPassword")->setText(QString::fromUtf8("öffnen"));
        control<QLineEdit>(dialog, "openPasswordConfirm")->setText(QString::fromUtf8("öffnen"));
        control<QCheckBox>(dialog, "restrictPermissions")->setChecked(true);
        // The index in the combo box is the level itself: index 0 must come back as print level 0,
        // and index 1 below as change level 1.
        control<QComboBox>(dialog, "printLevel")->setCurrentIndex(0);
        control<QComboBox>(dialog, "changeLevel")->setCurrentIndex(1);
        control<QCheckBox>(dialog, "allowCopy")->setChecked(false);
        control<QLineEdit>(dialog, "permissionsPassword")->setText("owner");
        control<QLineEdit>(dialog, "permissionsPasswordConfirm")->setText("owner");

        Security::PasswordOptions options = dialog.options();
        QCOMPARE(options.openPassword, QString::fromUtf8("öffnen").toUtf8());
        QCOMPARE(options.permissionsPassword, QByteArray("owner"));
        QCOMPARE(options.permissions.print, 0);
        QCOMPARE(options.permissions.changes, 1);
        QVERIFY(!options.permissions.copy);
        // This box hasn't been touched yet, so metadata encryption is on by default.
        QVERIFY(options.encryptMetadata);

        // The permissions password stays in its disabled field, but options() must now leave it
        // out and grant the top levels, 2 for printing and 4 for changes, whatever the combo boxes
        // show.
        control<QCheckBox>(dialog, "restrictPermissions")->setChecked(false);
        // Metadata encryption is a choice of its own and must not be reset along with the
        // permissions.
        control<QCheckBox>(dialog, "encryptMetadata")->setChecked(false);
        options = dialog.options();
        QVERIFY(options.permissionsPassword.isEmpty());
        QCOMPARE(options.permissions.print, 2);
        QCOMPARE(options.permissions.changes, 4);
        QVERIFY(options.permissions.copy && options.permissions.screenReaders);
        QVERIFY(!options.encryptMetadata);
        // The disabled controls still show what was chosen.
        QCOMPARE(control<QComboBox>(dialog, "printLevel")->currentIndex(), 0);
    }

    void longPasswordsSayWhatPdfKeeps_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<QString>("note"); // empty: hidden
        const QString e = QString::fromUtf8("\xC3\xA9");
        // Exactly 127 bytes still fit, so there is no note. The letters differ because two equal
        // passwords would be refused.
        QTest::newRow("both fit") << QString(127, 'o') << QString(127, 'p') << "";
        // Each e-acute is two bytes, so 64 of them make 128. The cut after byte 127 falls inside
        // the last one, leaving 63 whole characters, or 126 bytes, and the note counts only whole
        // characters.
        QTest::newRow("64 e-acute open password")
            << e.repeated(64) << ""
            << "PDF keeps the first 127 bytes of a password: here its first 63 characters.";
        QTest::newRow("a long permissions password") << "" << QString(130, 'p')
                                                     << "PDF keeps the first 127 bytes of a password: here its "
                                                        "first 127 characters.";
        // When both are cut the note gives each its own count, since characters and bytes only
        // agree for plain ASCII.
        QTest::newRow("both long")
            << e.repeated(64) << QString(130, 'p')
            << "PDF keeps the first 127 bytes of a password: here the first 63 characters of the open password and "
               "the first 127 of the permissions password.";
    }
    void longPasswordsSayWhatPdfKeeps()
    {
        QFETCH(QString, open);
        QFETCH(QString, permissions);
        QFETCH(QString, note);
        PasswordSecurityDialog dialog;
        // A box is ticked only if its password isn't empty; a ticked box with an empty field would
        // disable OK and fail the check below.
        control<QCheckBox>(dialog, "requireOpenPassword")->setChecked(!open.isEmpty());
        control<QCheckBox>(dialog, "restrictPermissions")->setChecked(!permissions.isEmpty());
        for (const char* name : {"openPassword", "openPasswordConfirm"}) {
            control<QLineEdit>(dialog, name)->setText(open);
        }
        for (const char* name : {"permissionsPassword", "permissionsPasswordConfirm"}) {
            control<QLineEdit>(dialog, name)->setText(permissions);
        }
        QLabel* kept = control<QLabel>(dialog, "passwordKeptNote");
        QCOMPARE(kept->text(), note);
        // The dialog is never shown, so isVisible() would be false in every row. isVisibleTo()
        // tells whether the label would appear along with the dialog.
        QCOMPARE(kept->isVisibleTo(&dialog), !note.isEmpty());
        // A password that is too long brings a note, not a problem, so OK stays enabled.
        QVERIFY(okButton(dialog)->isEnabled());
        // What the dialog hands over is what PDF keeps.
        QCOMPARE(dialog.options().openPassword, open.toUtf8().left(127));
        // For the 130-letter password this is 127 letters; where none was typed both sides are
        // empty.
        QCOMPARE(dialog.options().permissionsPassword, permissions.toUtf8().left(127));
    }

    void levelCombosHoldTheNamesInLevelOrder()
    {
        // The arguments are the names, how many of them to take and the index to select. The combo
        // box has no parent here, so the unique_ptr has to delete it.
        std::unique_ptr<QComboBox> combo(makeLevelCombo(changeLevelNames, 5, 3));
        QCOMPARE(combo->count(), 5);
        QCOMPARE(combo->currentIndex(), 3);
        QCOMPARE(combo->itemText(4), QStringLiteral("Any except extracting pages"));
        // The items carry no data of their own, so the order of the names is what ties an entry to
        // its level. Reordering them would change what a choice means.
        QVERIFY(!combo->itemData(4).isValid());
        // The count may be smaller than the range of levels: print level 2 exists, but only levels
        // 0 and 1 are offered here.
        std::unique_ptr<QComboBox> print(makeLevelCombo(printLevelNames, 2, 1));
        QCOMPARE(print->count(), 2);
        QCOMPARE(print->currentText(), QStringLiteral("Low resolution (150 dpi)"));
    }

    void fullAccessOverridesAndGivesBackTheLevels()
    {
        Security::Permissions lowered;
        lowered.print = 1;
        lowered.changes = 2;
        lowered.copy = false;
        PermissionsDialog dialog(lowered);
        QCheckBox* full = control<QCheckBox>(dialog, "fullAccess");
        QVERIFY(!full->isChecked());
        QVERIFY(control<QComboBox>(dialog, "printLevel")->isEnabled());
        // Nothing has been touched, so the levels must pass through the controls and come back
        // unchanged.
        QCOMPARE(dialog.permissions(), lowered);

        full->setChecked(true);
        QVERIFY(!control<QComboBox>(dialog, "printLevel")->isEnabled());
        // Full access wins over the lowered levels while it is ticked.
        QVERIFY(dialog.permissions().isFull());
        // Unticking must bring back print 1, changes 2 and no copying, so ticking the box may
        // disable the other controls but not overwrite them.
        full->setChecked(false);
        QCOMPARE(dialog.permissions(), lowered);

        // Default-constructed permissions count as full, so the box starts ticked and the single
        // rights are locked from the beginning.
        PermissionsDialog fresh{Security::Permissions{}};
        QVERIFY(control<QCheckBox>(fresh, "fullAccess")->isChecked());
        QVERIFY(!control<QCheckBox>(fresh, "allowScreenReaders")->isEnabled());
    }
};

QUORVALE_TEST(PasswordSecurityDialogTest)
#include "PasswordSecurityDialogTest.moc"

/*
 * Drives the list of digital IDs and the dialog that creates one, against real ID files in a
 * temporary folder. Tests put an ID into the program's folder by importing a .p12 or by filling in
 * the create dialog, then read the rows, their hidden data and the state of the buttons. Questions
 * and nested dialogs block their caller, so a ModalAnswers object has to be in place before the
 * call that opens them. The folder is emptied before every test, since all of them share one
 * temporary directory.
 */
#include "TestRegistry.h"

#include "CreateIdDialog.h"
#include "DigitalIdsDialog.h"
#include "ModalAnswers.h"
#include "TestCertificates.h"
#include "TestModeScope.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class DigitalIdsDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the directory it was given.
    std::unique_ptr<TestModeScope> m_testMode;

    // Matches the whole visible text, including an & that marks a shortcut key, and returns null
    // when no button has it.
    static QPushButton* button(const QDialog& dialog, const QString& text)
    {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    // Plain file names without the path. A folder that doesn't exist gives an empty list too, so
    // this works right after init() has removed it.
    static QStringList idFiles() { return QDir(WinCrypto::digitalIdsFolder()).entryList(QDir::Files); }

    // Only types into the fields. Callers start the creation themselves with tryCreate().
    static void fill(CreateIdDialog& dialog, const QString& name, const QString& password, const QString& confirm)
    {
        dialog.findChild<QLineEdit*>("IdName")->setText(name);
        dialog.findChild<QLineEdit*>("IdPassword")->setText(password);
        dialog.findChild<QLineEdit*>("IdPassword2")->setText(confirm);
    }

private slots:
    void init()
    {
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        // Done with the test mode scope already in place, so the folder asked for is the one the
        // dialogs will use. IDs left by an earlier test would otherwise turn up as extra rows.
        QDir(WinCrypto::digitalIdsFolder()).removeRecursively();
    }
    void cleanup() { m_testMode.reset(); }

    void listsTheIdsWithTheirCertificates()
    {
        DigitalIdsDialog empty;
        auto* list = empty.findChild<QTreeWidget*>("DigitalIds");
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(!button(empty, "Remove")->isEnabled());
        QVERIFY(!button(empty, "Certificate details")->isEnabled());

        TestCertificates::Options options;
        options.email = "zoe@example.org";
        const TestCertificates::IssuedPtr zoe = TestCertificates::make("Zoe", nullptr, options);
        const QString source = TestCertificates::writeId(m_dir.filePath("zoe.p12"), *zoe, "pw");
        QString reference;
        QString error;
        // writeId() returns a reference, "file:" followed by the path; mid(5) cuts those five
        // characters off because the import takes the bare path.
        QVERIFY2(WinCrypto::importDigitalId(source.mid(5), "pw", &reference, &error), qPrintable(error));

        DigitalIdsDialog dialog;
        // From here on the pointer means the second dialog's list. The first dialog was built
        // before the import.
        list = dialog.findChild<QTreeWidget*>("DigitalIds");
        QCOMPARE(list->topLevelItemCount(), 1);
        // Nobody clicked a row: the dialog has to make the first one current by itself, which is
        // also what enables the two buttons.
        const QTreeWidgetItem* row = list->currentItem();
        QVERIFY(row);
        QCOMPARE(row->text(0), QStringLiteral("Zoe <zoe@example.org>"));
        QCOMPARE(row->text(1), QStringLiteral("(self-signed)"));
        QCOMPARE(row->text(2), QStringLiteral("Quorvale"));
        // The row carries its ID's reference under UserRole and the certificate's DER bytes under
        // UserRole + 1, apart from the texts shown.
        QCOMPARE(row->data(0, Qt::UserRole).toString(), reference);
        QCOMPARE(row->data(0, Qt::UserRole + 1).toByteArray(), zoe->der);
        QVERIFY(button(dialog, "Remove")->isEnabled());
        QVERIFY(button(dialog, "Certificate details")->isEnabled());
        // Takes the first label found in the dialog, so the note must stay ahead of any other
        // label.
        const auto* note = dialog.findChildren<QLabel*>().value(0);
        QVERIFY(note->text().contains("IDs in the certificate database or on a token are managed with the system's "
                                      "certificate tools."));

        // Removing asks with the row's whole name, and then lists what is left.
        {
            // Answers the question that removeSelected() waits on. What was asked is recorded as
            // "title|text", so section 0 is the title. The block ends this object before the one
            // that answers Yes is made.
            ModalAnswers no({ModalAnswers::press("No")});
            dialog.removeSelected();
            QCOMPARE(no.seen.value(0).section('|', 0, 0), QStringLiteral("Remove digital ID"));
            QVERIFY(no.seen.value(0).contains("Remove the digital ID \"Zoe <zoe@example.org>\" from Quorvale?"));
            QCOMPARE(list->topLevelItemCount(), 1);
        }
        ModalAnswers yes({ModalAnswers::press("Yes")});
        dialog.removeSelected();
        QCOMPARE(list->topLevelItemCount(), 0);
        // The ID's files must be gone from the folder, not just the row from the list.
        QCOMPARE(idFiles(), QStringList());
        QVERIFY(!button(dialog, "Remove")->isEnabled());
    }

    // An issuer with a long name keeps to its share of the list and shows
    // whole in its tool tip; the name stays readable.
    void longTextsLeaveTheNameRoom()
    {
        const QString authority =
            QStringLiteral("Example Trust Services Qualified Signature Authority G2");
        TestCertificates::Options caOptions;
        caOptions.ca = true;
        const TestCertificates::IssuedPtr ca = TestCertificates::make(authority, nullptr, caOptions);
        // Issued by the authority above, so the second column shows that long name where a
        // self-signed ID would show "(self-signed)".
        const TestCertificates::IssuedPtr ann = TestCertificates::make("Ann Long", ca.get());
        const QString source = TestCertificates::writeId(m_dir.filePath("ann.p12"), *ann, "pw");
        QString reference;
        QString error;
        QVERIFY2(WinCrypto::importDigitalId(source.mid(5), "pw", &reference, &error), qPrintable(error));

        DigitalIdsDialog dialog;
        dialog.show();
        // The widths below depend on the size of the viewport, which is settled only once the
        // window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* list = dialog.findChild<QTreeWidget*>("DigitalIds");
        const QTreeWidgetItem* row = list->topLevelItem(0);
        QVERIFY(row);
        QCOMPARE(row->text(1), authority);
        const int room = list->viewport()->width();
        // The name gets at least two fifths of the width, less one pixel for rounding: with room
        // at 700 that is 279. The issuer gets at most a fifth, 140.
        QVERIFY2(list->columnWidth(0) >= room * 2 / 5 - 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(list->columnWidth(0)).arg(room)));
        QVERIFY(list->columnWidth(1) <= room / 5);
        QCOMPARE(row->toolTip(1), authority);
        // Made wider, the list gives the issuer more room again.
        const int before = list->columnWidth(1);
        // The columns follow the resize through events, so the new width is waited for and not
        // read at once.
        dialog.resize(1400, 380);
        QTRY_VERIFY(list->columnWidth(1) > before);
    }

    void creatingNeedsMatchingPasswords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error");
        QTest::newRow("passwords differ") << "secret-1" << "secret-2" << "The passwords don't match.";
        // Passwords are compared with their case.
        QTest::newRow("differ only in case") << "secret" << "Secret" << "The passwords don't match.";
        // Both entries match, so only the length can fail: five characters, one short of the
        // minimum.
        QTest::newRow("too short") << "12345" << "12345"
                                   << "A name and a password of at least 6 characters are needed.";
    }
    void creatingNeedsMatchingPasswords()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        CreateIdDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Create a digital ID"));
        fill(dialog, "Ann", password, confirm);
        dialog.tryCreate();
        QTEST(dialog.findChild<QLabel*>("IdError")->text(), "error");
        // A new QDialog has this result as well, so it shows that tryCreate() didn't accept the
        // dialog. The empty reference and folder show that nothing was made.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.createdRef, QString());
        QCOMPARE(idFiles(), QStringList());
        // What was typed stays in the field after the error, so it can be corrected.
        QCOMPARE(dialog.findChild<QLineEdit*>("IdPassword")->text(), password);
    }

    void aCreatedIdBecomesTheCurrentRow()
    {
        DigitalIdsDialog dialog;
        // Runs while createNew() waits on the nested dialog. A failed QVERIFY in here leaves only
        // the lambda, though the test is still marked as failed.
        ModalAnswers answers({[](QWidget* widget) {
            auto* create = qobject_cast<CreateIdDialog*>(widget);
            QVERIFY(create);
            fill(*create, "Lee Writer", "lee-pass1", "lee-pass1");
            create->tryCreate();
        }});
        dialog.createNew();
        auto* list = dialog.findChild<QTreeWidget*>("DigitalIds");
        QCOMPARE(list->topLevelItemCount(), 1);
        // Compares the first two words only, whatever the row shows after the name.
        QCOMPARE(list->currentItem()->text(0).section(' ', 0, 1), QStringLiteral("Lee Writer"));
        // The file is named after the person, and the reference is "file:" plus its full path.
        QCOMPARE(list->currentItem()->data(0, Qt::UserRole).toString(),
                 "file:" + WinCrypto::digitalIdsFolder() + "/Lee Writer.pfx");
        QVERIFY(button(dialog, "Remove")->isEnabled());
        QVERIFY(button(dialog, "Certificate details")->isEnabled());
    }
};

// As a class declared in a .cpp needs, its moc output is included below.
QUORVALE_TEST(DigitalIdsDialogTest)
#include "DigitalIdsDialogTest.moc"

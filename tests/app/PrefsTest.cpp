/*
 * Checks how preference records are spelt, defaulted, written and read back through QSettings, and
 * that test settings keep to a folder of their own. initTestCase() renames the application and
 * points the settings at a folder inside a temporary directory, where most of the tests then work.
 * The settings path and the application's names are shared by the whole process, so a test that
 * points them elsewhere has to point them back at its end. Tests that store a single value remove
 * it again, which lets later ones find the default.
 */
#include "TestRegistry.h"

#include "Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Nothing is cleared automatically between these tests. A value left behind would be read by the
// next one, so each test has to tidy up after itself.
class PrefsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // A folder below m_dir rather than m_dir itself, because useTestSettings() empties it while
    // other tests keep their own folders beside it.
    QString m_folder;
    // The names in use before initTestCase(), which cleanupTestCase() puts back.
    QString m_oldOrganization;
    QString m_oldApplication;

    // QSettings builds the path from folder, organization and application, so this holds only
    // while the names set in initTestCase() are in force.
    QString settingsPath() const { return m_folder + "/Tollervane-Test/Quorvale.conf"; }

    // A value of the record's type that is not its default.
    static QVariant otherValue(const Prefs::Key& key)
    {
        // Depends on the default alone, so calling it again gives the same value and nothing needs
        // to be remembered between writing and reading. For example, true becomes false, 20
        // becomes 27 and 11.0 becomes 12.5.
        const QVariant& value = key.defaultValue;
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            return !value.toBool();
        case QMetaType::Int:
            return value.toInt() + 7;
        case QMetaType::Double:
            return value.toDouble() + 1.5;
        case QMetaType::QStringList:
            // The settings file separates list items by commas, so an item with a comma inside
            // shows whether it is quoted and comes back as one.
            return QStringList{"Approved, with comma", "Seen"};
        default:
            // The suffix makes even an empty default differ, and its accented letter tests the
            // encoding of the file.
            return value.toString() + QStringLiteral("-changed \u00E9");
        }
    }

    // Points the settings of a normal run at folder, as a home of its own.
    static void useHome(const QString& folder)
    {
        // Affects only QSettings objects created afterwards. One that already exists keeps its old
        // file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }

    // Finds a record by its key exactly as declared, not as stored. The result is null for an
    // unknown key, which the caller has to check.
    static const Prefs::Key* record(const QString& key)
    {
        for (const Prefs::Key* k : Prefs::allKeys()) {
            if (QLatin1String(k->key) == key) {
                return k;
            }
        }
        return nullptr;
    }

    // Takes the entry out altogether, so that reading falls back to the default. Writing the
    // default instead would leave an entry behind.
    static void removeStored(const Prefs::Key& key)
    {
        QSettings settings;
        settings.remove(Prefs::storedKey(QLatin1String(key.key)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Saved before the new names are set, or the old ones would be lost.
        m_oldOrganization = QCoreApplication::organizationName();
        m_oldApplication = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName("Tollervane-Test");
        QCoreApplication::setApplicationName("Quorvale");

        // A folder left over from an earlier run, with a stale value in it.
        m_folder = m_dir.path() + "/quorvale-test-settings";
        // The organization's folder has to exist first, since opening a file for writing creates
        // no folders.
        QVERIFY(QDir().mkpath(m_folder + "/Tollervane-Test"));
        QFile stale(settingsPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // QSettings keeps keys without a group under [General], so a real group of that name is
        // written as [%General]. The value "light" is not the default, so it would show if this
        // file were still read.
        stale.write("[%General]\ntheme=light\n");
        stale.close();

        // Must come after the stale file is closed, so that there is something to empty.
        QVERIFY(Prefs::useTestSettings(m_folder));
    }

    void cleanupTestCase()
    {
        QCoreApplication::setOrganizationName(m_oldOrganization);
        QCoreApplication::setApplicationName(m_oldApplication);
    }

    // QSettings writes a group called "general", in whatever case, as [%General] and reads it back
    // as "General". Where keys are case-sensitive, a value stored as "general/theme" would be lost
    // after a restart, so storedKey() uses the capital from the start.
    void storedKeysSpellTheGeneralGroupSoThatItReadsBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("the general group") << "general/theme" << "General/theme";
        QTest::newRow("in capitals") << "GENERAL/theme" << "General/theme";
        QTest::newRow("already so spelt") << "General/theme" << "General/theme";
        QTest::newRow("deeper keys") << "general/a/b" << "General/a/b";
        QTest::newRow("another group") << "pageDisplay/defaultZoom" << "pageDisplay/defaultZoom";
        // The whole first part has to match: "generally" only begins with the word and stays as it
        // is.
        QTest::newRow("a group that only begins so") << "generally/x" << "generally/x";
        // Without a slash this is a key, not a group, so its spelling is left alone.
        QTest::newRow("a key of that name") << "general" << "general";
        QTest::newRow("a key without group") << "lastDir" << "lastDir";
    }
    void storedKeysSpellTheGeneralGroupSoThatItReadsBack()
    {
        QFETCH(QString, key);
        QTEST(Prefs::storedKey(key), "stored");
    }

    // As a normal run keeps them: every record written, then read by a new
    // run (a fresh copy of the file, which this process has never read), and
    // a file of an earlier version read as it was written.
    void settingsOfANormalRunSurviveARestart()
    {
        // Uses another organization name than the test settings, which is why the paths below say
        // Tollervane.
        QCoreApplication::setOrganizationName("Tollervane");
        const QString before = m_dir.path() + "/home-before";
        const QString after = m_dir.path() + "/home-after";
        useHome(before);
        for (const Prefs::Key* key : Prefs::allKeys()) {
            Prefs::setValue(*key, otherValue(*key));
        }
        // QFile::copy() creates no folders, so the target's has to be made first.
        QVERIFY(QDir().mkpath(after + "/Tollervane"));
        QVERIFY(QFile::copy(before + "/Tollervane/Quorvale.conf", after + "/Tollervane/Quorvale.conf"));
        useHome(after);
        for (const Prefs::Key* key : Prefs::allKeys()) {
            const QVariant written = otherValue(*key);
            QVariant read = Prefs::value(*key);
            // The file keeps numbers and truth values as text, so what was read is first converted
            // to the type that was written. A failed conversion reports the key.
            QVERIFY2(read.convert(written.metaType()), key->key);
            QCOMPARE(read, written);
        }

        const QString earlier = m_dir.path() + "/home-earlier";
        QVERIFY(QDir().mkpath(earlier + "/Tollervane"));
        QFile file(earlier + "/Tollervane/Quorvale.conf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written by hand rather than through Prefs, so it fixes the format of the file itself.
        // Its values all differ from the defaults, for instance 6 against 0, so a file that is not
        // found cannot pass.
        file.write("[%General]\nacceptedTermsVersion=6\ncheckUpdates=false\ntheme=light\n\n"
                   "[pageDisplay]\ndefaultZoom=fitWidth\n");
        file.close();
        useHome(earlier);
        QCOMPARE(Prefs::value(Prefs::general::acceptedTermsVersion).toInt(), 6);
        QCOMPARE(Prefs::value(Prefs::general::checkUpdates).toBool(), false);
        QCOMPARE(Prefs::value(Prefs::general::theme).toString(), QStringLiteral("light"));
        QCOMPARE(Prefs::value(Prefs::pageDisplay::defaultZoom).toString(), QStringLiteral("fitWidth"));

        // Name and folder both go back, as settingsPath() and the following tests count on them.
        QCoreApplication::setOrganizationName("Tollervane-Test");
        QVERIFY(Prefs::useTestSettings(m_folder));
    }

    void testSettingsStartEmptyInTheirOwnFolder()
    {
        // Relies on the last useTestSettings() call having emptied the folder: the stale file is
        // gone, and no new one appears until something is written.
        QVERIFY(!QFile::exists(settingsPath()));
        QCOMPARE(Prefs::value(Prefs::general::theme).toString(), QStringLiteral("dark"));

        Prefs::setValue(Prefs::documents::maxRecent, 7);
        // The file is there right after setValue(), so a value does not wait for the end of the
        // program to reach the disk.
        QVERIFY(QFile::exists(settingsPath()));
        // Opened by its path, which proves that the value landed in this very file.
        QSettings file(settingsPath(), QSettings::NativeFormat);
        QCOMPARE(file.value("documents/maxRecent").toInt(), 7);
        removeStored(Prefs::documents::maxRecent);
    }

    // The settings folder is given as a link to a folder with a file in it. Emptying must remove
    // the link itself and leave the file behind it alone.
    void emptyingTheFolderFollowsNoLink()
    {
        const QString target = m_dir.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(target));
        QFile keep(target + "/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const QString link = m_dir.path() + "/linked-settings";
        QVERIFY(QFile::link(target, link));

        QVERIFY(Prefs::useTestSettings(link));
        QVERIFY(QFile::exists(target + "/keep.txt"));
        // isDir() follows links and would be true for the old link as well, so the next check is
        // needed to show that a real folder took its place.
        QVERIFY(QFileInfo(link).isDir());
        QVERIFY(!QFileInfo(link).isSymLink());
        // Without this, later tests would write to the folder made in place of the link.
        QVERIFY(Prefs::useTestSettings(m_folder));
    }

    void testSettingsFolderIsInsidePrivateRuntimeFolder()
    {
        const QString folder = Prefs::testSettingsFolder();
        QCOMPARE(folder, qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quorvale/quorvale-test-settings"));
    }

    void everyRecordHasItsDefault_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QVariant>("expected");
        int index = 0;
        // Numbers the rows as they are added, and names each after its key. A new record therefore
        // needs its row at the same place as in allKeys().
        const auto row = [&index](const char* key, const QVariant& expected) {
            QTest::newRow(key) << index++ << expected;
        };
        row("general/theme", QStringLiteral("dark"));
        row("general/checkUpdates", true);
        row("general/lastUpdateCheck", QString());
        row("general/declinedUpdate", QString());
        row("general/acceptedTermsVersion", 0);
        row("pageDisplay/defaultZoom", QStringLiteral("automatic"));
        row("pageDisplay/defaultLayout", QStringLiteral("singleScrolling"));
        row("pageDisplay/useLogicalPageNumbers", true);
        row("documents/reopenAtLastPage", true);
        row("documents/maxRecent", 20);
        row("accessibility/fontPercent", 100);
        row("accessibility/strongFocus", false);
        row("security/protectedView", QStringLiteral("internet"));
        // An invalid value marks a default that depends on who runs the test.
        row("commenting/author", QVariant()); // the environment rule has a test of its own
        row("commenting/customStamps", QStringList());
        row("forms/highlightFields", true);
        // Written as 11.0 because the types are compared too: a plain 11 would be an int and fail.
        row("forms/fillTextSize", 11.0);
        row("signatures/timestamp", false);
        row("signatures/timestampServer", QStringLiteral("sectigo"));
        row("signatures/timestampCustomUrl", QString());
        row("signatures/lastDigitalId", QString());
        row("signatures/trustedCertificates", QStringList());
        row("signatures/reason", QString());
        row("signatures/location", QString());
        row("signatures/look", QStringLiteral("name"));
        row("signatures/picture", QString());
        row("signatures/validateOnOpen", true);
        row("readAloud/voice", QString());
        row("readAloud/rate", 0);
        row("readAloud/volume", 80);
    }

    // The row's position is the record's place in the declaration order.
    void everyRecordHasItsDefault()
    {
        QFETCH(int, index);
        QFETCH(QVariant, expected);
        // Guards the at() below when there are fewer records than rows.
        QVERIFY(index < Prefs::allKeys().size());
        const Prefs::Key& k = *Prefs::allKeys().at(index);
        // The row's name is the expected key, so a record out of order fails here.
        QCOMPARE(QLatin1String(k.key), QLatin1String(QTest::currentDataTag()));
        if (!expected.isValid()) {
            expected = k.defaultValue;
            // With no fixed value to expect, only the type is checked, and the record's own
            // default stands in for the rest of the test.
            QCOMPARE(expected.metaType(), QMetaType::fromType<QString>());
        }
        // Checked apart from the value, because variants holding an int and a double of the same
        // amount compare as equal.
        QCOMPARE(k.defaultValue.metaType(), expected.metaType());
        QCOMPARE(k.defaultValue, expected);

        // Clears what an earlier test may have stored, so value() has to fall back to the default.
        removeStored(k);
        const QVariant read = Prefs::value(k);
        QCOMPARE(read.metaType(), expected.metaType());
        QCOMPARE(read, expected);
    }

    // The rows above notice a missing record, but not one added after the last. This count does.
    void thereAreThirtyRecords() { QCOMPARE(Prefs::allKeys().size(), 30); }

    // Follows the order USERNAME, then USER, then the account database, each used only when those
    // before it are empty.
    void authorDefaultsToTheUserName()
    {
        QString expected = qEnvironmentVariable("USERNAME");
        if (expected.isEmpty()) {
            expected = qEnvironmentVariable("USER");
        }
        if (expected.isEmpty()) {
            const passwd* account = ::getpwuid(::getuid());
            // getpwuid() gives null when the user has no entry. Its result lies in storage that
            // later calls may overwrite, so the name is copied at once.
            expected = account ? QString::fromLocal8Bit(account->pw_name) : QString();
        }
        QCOMPARE(Prefs::commenting::author.defaultValue.toString(), expected);
        QVERIFY(!expected.isEmpty());
    }

    void writtenValueReadsBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("written");
        QTest::newRow("string") << "general/theme" << QVariant(QStringLiteral("light"));
        QTest::newRow("string equal to the default") << "general/theme" << QVariant(QStringLiteral("dark"));
        QTest::newRow("int") << "documents/maxRecent" << QVariant(3);
        QTest::newRow("negative int") << "readAloud/rate" << QVariant(-10);
        QTest::newRow("int equal to the default") << "general/acceptedTermsVersion" << QVariant(0);
        QTest::newRow("bool against a true default") << "general/checkUpdates" << QVariant(false);
        QTest::newRow("double") << "forms/fillTextSize" << QVariant(9.5);
        QTest::newRow("string list") << "commenting/customStamps"
                                     << QVariant(QStringList{"Approved, with comma", "Seen"});
        // Bars, colons and hyphens must come through as plain text and not split the value.
        QTest::newRow("string with separators")
            << "general/declinedUpdate" << QVariant(QStringLiteral("1.2.3|2024-05-01T10:00:00Z"));
        QTest::newRow("non-Latin text") << "commenting/author" << QVariant(QStringLiteral("Zoë Ångström 李"));
    }

    void writtenValueReadsBack()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, written);
        const Prefs::Key* k = record(key);
        QVERIFY(k);
        Prefs::setValue(*k, written);
        QVariant read = Prefs::value(*k);
        // Brings the value to the written type first, since a store may return another one, such
        // as text for a number.
        QVERIFY(read.convert(written.metaType()));
        QCOMPARE(read, written);

        // Several rows share a key, so each one leaves it unset for the next.
        removeStored(*k);
    }

    // Reading does no checking of types: text stored for a number comes back as that text, not as
    // the default 20. A caller using toInt() then gets 0.
    void foreignTypeIsReturnedAsStored()
    {
        {
            // The inner block ends this object before the value is read, so its change is written
            // out by then.
            QSettings settings;
            settings.setValue("documents/maxRecent", "abc");
        }
        const QVariant read = Prefs::value(Prefs::documents::maxRecent);
        QCOMPARE(read.toString(), QStringLiteral("abc"));
        QCOMPARE(read.toInt(), 0);
        removeStored(Prefs::documents::maxRecent);
    }

    void choicesHoldTheDefaults()
    {
        QCOMPARE(Prefs::zoomChoices.size(), 11);
        QCOMPARE(Prefs::zoomChoices.first().first, QStringLiteral("automatic"));
        QCOMPARE(Prefs::layoutChoices.size(), 4);
        // The default layout is the second choice, not the first, so nobody may take the first
        // item for the default.
        QCOMPARE(Prefs::layoutChoices.at(1).first, QStringLiteral("singleScrolling"));

        QStringList zoomKeys;
        for (const auto& choice : Prefs::zoomChoices) {
            zoomKeys << choice.first;
        }
        QVERIFY(!zoomKeys.contains("100"));
        // removeDuplicates() returns how many entries it took out, so 0 means that no stored zoom
        // value is offered twice.
        QCOMPARE(zoomKeys.removeDuplicates(), 0);
        QVERIFY(zoomKeys.contains(Prefs::pageDisplay::defaultZoom.defaultValue.toString()));
        QCOMPARE(Prefs::layoutChoices.at(1).first, Prefs::pageDisplay::defaultLayout.defaultValue.toString());
    }
};

QUORVALE_TEST(PrefsTest)
#include "PrefsTest.moc"

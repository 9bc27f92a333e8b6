/*
 * Writes details into the settings and checks what Identity makes of them: a full name, and a list
 * of suggestions for a form field with the best match first. Identity isn't handed the details in
 * its calls, so store() has to run before them. The settings are the only state the tests share,
 * which is why they are emptied between rows.
 */
#include "TestRegistry.h"

#include "Identity.h"

#include <QSettings>
#include <QTest>

// The user's details offered to form fields, read from the settings.
class IdentityTest : public QObject
{
    Q_OBJECT

    static void store(const QVariantMap& details)
    {
        // Replaces the whole identity group rather than adding to it: remove() on a group's name
        // also deletes the keys below it, so a detail missing from the map is missing from the
        // settings too, and an empty map just clears.
        QSettings settings;
        settings.remove(QStringLiteral("identity"));
        for (auto it = details.cbegin(); it != details.cend(); ++it) {
            settings.setValue(QStringLiteral("identity/") + it.key(), it.value());
        }
    }

private slots:
    // Qt Test runs this after each data row as well, so no row sees details left by the one
    // before.
    void cleanup() { store({}); }

    void theFullNameTakesWhatIsThere_data()
    {
        QTest::addColumn<QVariantMap>("details");
        QTest::addColumn<QString>("expected");
        // The blanks around Lee are trimmed before the names are joined by one space.
        QTest::newRow("both") << QVariantMap{{"firstName", "Ann"}, {"lastName", " Lee "}} << "Ann Lee";
        QTest::newRow("last name alone") << QVariantMap{{"lastName", "Lee"}} << "Lee";
        QTest::newRow("none") << QVariantMap{} << "";
    }
    void theFullNameTakesWhatIsThere()
    {
        QFETCH(QVariantMap, details);
        QFETCH(QString, expected);
        store(details);
        QCOMPARE(Identity::fullName(), expected);
    }

    void theFittingDetailComesFirst_data()
    {
        const QVariantMap everyone{{"firstName", "Ann"},     {"lastName", "Lee"},   {"organization", "Acme"},
                                   {"city", "Springfield"}, {"state", "OR"},       {"zip", "97477"},
                                   {"email", "ann@x.org"},   {"phone", "555-0100"}};
        // The expected order is Identity's own; a QVariantMap sorts by key and can't be its
        // source.
        const QStringList plain{"Ann Lee", "Ann", "Lee", "Acme", "Springfield", "OR", "97477",
                                "555-0100", "ann@x.org", "Springfield, OR 97477"};
        QTest::addColumn<QVariantMap>("details");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no name: plain order") << everyone << "" << "" << plain;
        QTest::newRow("e-mail") << everyone << "Your e-mail" << ""
                                << QStringList{"ann@x.org", "Ann Lee", "Ann", "Lee", "Acme", "Springfield", "OR",
                                               "97477", "555-0100", "Springfield, OR 97477"};
        // Company name also contains the word name, so the order in which the rules are tried
        // decides: Acme leads, and the others keep the plain order behind it.
        QTest::newRow("organisation rule before the name rule")
            << everyone << "Company name" << ""
            << QStringList{"Acme", "Ann Lee", "Ann", "Lee", "Springfield", "OR", "97477", "555-0100", "ann@x.org",
                           "Springfield, OR 97477"};
        QTest::newRow("name is the full name") << everyone << "Name" << "" << plain;
        QTest::newRow("tooltip counts") << everyone << "f7" << "Surname"
                                        << QStringList{"Lee", "Ann Lee", "Ann", "Acme", "Springfield", "OR", "97477",
                                                       "555-0100", "ann@x.org", "Springfield, OR 97477"};
        QTest::newRow("matching detail empty: order kept")
            << QVariantMap{{"firstName", "Ann"}, {"lastName", "Lee"}} << "Country" << ""
            << QStringList{"Ann Lee", "Ann", "Lee"};
        QTest::newRow("no zip: the address line ends after the state")
            << QVariantMap{{"city", "Springfield"}, {"state", "OR"}} << "" << ""
            << QStringList{"Springfield", "OR", "Springfield, OR"};
        QTest::newRow("a value under two details is listed once")
            << QVariantMap{{"phone", "555-0100"}, {"address1", "555-0100"}} << "" << ""
            << QStringList{"555-0100"};
    }
    void theFittingDetailComesFirst()
    {
        QFETCH(QVariantMap, details);
        QFETCH(QString, fieldName);
        QFETCH(QString, tooltip);
        QFETCH(QStringList, expected);
        store(details);
        QCOMPARE(Identity::suggestions(fieldName, tooltip), expected);
    }
};

QUORVALE_TEST(IdentityTest)
#include "IdentityTest.moc"

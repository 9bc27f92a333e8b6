/*
 * Pins down three constant tables that other code relies on: the month-name pattern, the blocked
 * attachment suffixes and the tools catalogue. The pattern is run against rows of sample words,
 * while the two lists are walked entry by entry and their sizes compared with fixed counts. Adding
 * or removing an entry therefore means changing the counts here as well.
 */
#include "TestRegistry.h"

#include "StaticTables.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

class StaticTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void monthNamePatternMatchesWholeNamesAndAbbreviations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        for (const char* name :
             {"Jan",  "January",   "Feb",  "February", "Mar",  "March",    "Apr",    "April",
              "May",  "Jun",       "June", "Jul",      "July", "Aug",      "August", "Sep",
              "Sept", "September", "Oct",  "October",  "Nov",  "November", "Dec",    "December"}) {
            // The name is both the row's tag and its input, so a failure names the word that went
            // wrong.
            QTest::newRow(name) << name << true;
        }
        QTest::newRow("half an abbreviation") << "Janu" << false;
        QTest::newRow("longer than a name") << "Mayday" << false;
        QTest::newRow("Septem") << "Septem" << false;
        QTest::newRow("not a month") << "Monday" << false;
        QTest::newRow("empty") << "" << false;
    }

    void monthNamePatternMatchesWholeNamesAndAbbreviations()
    {
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // The anchors go straight around the pattern, so its alternatives must sit in a group of
        // their own. In a bare "^Jan|May|Dec$" the anchors would bind only the outer two, and
        // "Janu" and "Mayday" would match.
        const QRegularExpression whole("^" + monthNamePattern + "$");
        QVERIFY(whole.isValid());
        QCOMPARE(whole.match(text).hasMatch(), matches);
        // Without capturing groups the pattern can be put into a larger expression and leave that
        // one's group numbers alone.
        QCOMPARE(whole.captureCount(), 0);
    }

    void blockedSuffixesAreBareLowerCaseAndDistinct()
    {
        QCOMPARE(blockedAttachmentExtensions.size(), 43);
        // A set drops duplicates, so an equal size means that no suffix is listed twice.
        QCOMPARE(QSet<QString>(blockedAttachmentExtensions.begin(), blockedAttachmentExtensions.end()).size(),
                 43);
        for (const QString& suffix : blockedAttachmentExtensions) {
            QVERIFY2(!suffix.isEmpty() && !suffix.startsWith('.') && suffix == suffix.toLower(),
                     qPrintable(suffix));
        }
        QCOMPARE(blockedAttachmentExtensions.first(), QStringLiteral("exe"));
        QCOMPARE(blockedAttachmentExtensions.last(), QStringLiteral("library-ms"));
    }

    void catalogueHasSixCategoriesOfDistinctTools()
    {
        QCOMPARE(allToolsCatalogue.size(), 6);
        QStringList titles;
        QSet<QString> ids;
        int tools = 0;
        for (const AllToolsCategory& category : allToolsCatalogue) {
            titles << QString::fromUtf8(category.title);
            QVERIFY(!category.entries.isEmpty());
            for (const AllToolsEntry& entry : category.entries) {
                ++tools;
                ids.insert(QString::fromLatin1(entry.id));
                QVERIFY2(qstrlen(entry.label) > 0, entry.id);
                // Stage 1 would bypass the panel's list of available tools.
                QVERIFY2(entry.stage > 1, entry.id);
            }
        }
        // The first number counts entries and the second distinct ids; both being 27 shows that no
        // id is used twice, even across categories.
        QCOMPARE(tools, 27);
        QCOMPARE(ids.size(), 27);
        QCOMPARE(titles, QStringList({"Most used", "Create & convert", "Forms & signatures", "Edit",
                                      "Protect", "Pro"}));
    }
};

QUORVALE_TEST(StaticTablesTest)
#include "StaticTablesTest.moc"

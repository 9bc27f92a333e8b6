/*
 * Runs PdfDate::parse over a table of date texts, from full dates with an offset down to texts
 * that hold no date. Qt Test calls the _data slot first and then runs the slot of the same name
 * once per row, so the two names have to stay in step. An invalid QDateTime as the expected value
 * means that parse must return an invalid one too.
 */
#include "TestRegistry.h"

#include "syntax/PdfDate.h"

#include <QTest>
#include <QTimeZone>

class PdfDateTest : public QObject
{
    Q_OBJECT

private slots:
    // The one reading of stored dates, used by the comments panel, the
    // comment summary and the signature list alike.
    void readsStoredDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: no date

        // For texts that name their own offset, so the expected moment does not depend on the
        // machine's time zone: 14:22:33 at +01'00' is 13:22:33 here.
        const auto utc = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
        };
        // Without a zone argument QDateTime means local time, which is how a text without an
        // offset has to be read.
        const auto local = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
        };
        QTest::newRow("offset east") << "D:20240305142233+01'00'" << utc(2024, 3, 5, 13, 22, 33);
        QTest::newRow("offset west with minutes") << "D:20240305142233-05'30'" << utc(2024, 3, 5, 19, 52, 33);
        QTest::newRow("offset hours only") << "D:20240102120000+01" << utc(2024, 1, 2, 11);
        QTest::newRow("UTC, white space around") << " D:20240305142233Z " << utc(2024, 3, 5, 14, 22, 33);
        QTest::newRow("no zone, local") << "D:20240305142233" << local(2024, 3, 5, 14, 22, 33);
        QTest::newRow("date only, local midnight") << "D:20240102" << local(2024, 1, 2);
        QTest::newRow("without the prefix") << "20240102" << local(2024, 1, 2);
        QTest::newRow("hours and minutes only") << "D:202401021304" << local(2024, 1, 2, 13, 4);
        QTest::newRow("year alone") << "2024" << local(2024, 1, 1);
        QTest::newRow("a month cut short takes the default") << "D:20243" << local(2024, 1, 1);
        // A stray character after a complete time counts as no zone, while a letter inside a
        // field, as in the rows below, makes the whole text invalid.
        QTest::newRow("another character after the time") << "D:20240305142233x" << local(2024, 3, 5, 14, 22, 33);
        QTest::newRow("letters are no year") << "D:garbage" << QDateTime();
        QTest::newRow("four letters are no year") << "D:abcd" << QDateTime();
        QTest::newRow("a year of three digits") << "D:202" << QDateTime();
        QTest::newRow("letters in the month") << "D:2024XX02" << QDateTime();
        QTest::newRow("a letter in the month") << "D:2024O3" << QDateTime();
        QTest::newRow("a letter in the day") << "D:202403x5" << QDateTime();
        QTest::newRow("a letter in the hour") << "D:20240305x4" << QDateTime();
        QTest::newRow("a letter in the seconds") << "D:2024030514223x" << QDateTime();
        QTest::newRow("lower-case prefix is not dropped") << "d:2024" << QDateTime();
        QTest::newRow("month 13") << "D:20241301" << QDateTime();
        QTest::newRow("hour 25") << "D:2024010125" << QDateTime();
        QTest::newRow("an offset of 99 hours") << "D:20240102120000+99'00'" << QDateTime();
        QTest::newRow("an offset of 75 minutes") << "D:20240102120000-01'75'" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void readsStoredDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime read = PdfDate::parse(text);
        QCOMPARE(read.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(read, expected);
            // QDateTime compares moments, so a UTC result would pass the line above; this holds
            // parse to returning local time.
            QCOMPARE(read.timeSpec(), Qt::LocalTime);
        }
    }
};

QUORVALE_TEST(PdfDateTest)
#include "PdfDateTest.moc"

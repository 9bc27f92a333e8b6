/*
 * Reads page fields through StepPages against a count of three pages, first one at a time and then
 * as comma-separated lists. A page that is read comes back 0-based whatever base the field was
 * written in, while a refusal names it counted from 1. Each result starts from a marker value, so
 * the rows also show what a refusal leaves behind.
 */
#include "TestRegistry.h"

#include "StepPages.h"

#include <QTest>

// How a step's page field reads on a document of three pages.
class StepPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void pageFieldsReadAsWholeNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("page");        // 0-based; -1 when refused
        QTest::addColumn<QString>("refusal"); // empty when read
        const QString missing = QStringLiteral("Page %1 isn't in this document (it has 3).");
        QTest::newRow("the first page from 1") << "1" << 1 << 0 << QString();
        QTest::newRow("the last page from 1, in blanks") << " 3 " << 1 << 2 << QString();
        QTest::newRow("the first page from 0") << "0" << 0 << 0 << QString();
        QTest::newRow("a leading plus and zeros") << "+02" << 1 << 1 << QString();
        QTest::newRow("past the last from 1") << "4" << 1 << -1 << missing.arg(4);
        // From 0, a 3 means the fourth page, so the sentence says 4; in the same way -1 becomes 0.
        QTest::newRow("past the last from 0, said from 1") << "3" << 0 << -1 << missing.arg(4);
        QTest::newRow("0 from 1") << "0" << 1 << -1 << missing.arg(0);
        QTest::newRow("negative from 1") << "-5" << 1 << -1 << missing.arg(-5);
        QTest::newRow("negative from 0, said from 1") << "-1" << 0 << -1 << missing.arg(0);
        // Text that isn't a whole number is quoted, while a number appears bare.
        QTest::newRow("a word") << "two" << 1 << -1 << missing.arg(QStringLiteral("\u201Ctwo\u201D"));
        QTest::newRow("empty") << "" << 0 << -1 << missing.arg(QStringLiteral("\u201C\u201D"));
        QTest::newRow("a fraction") << "1.0" << 1 << -1 << missing.arg(QStringLiteral("\u201C1.0\u201D"));
        // This is the largest 64-bit number, so adding 1 to count it from 1 would overflow; it is
        // shown as given.
        QTest::newRow("beyond any int, said as given")
            << "9223372036854775807" << 0 << -1 << missing.arg(QStringLiteral("9223372036854775807"));
        QTest::newRow("below any int, said as given")
            << "-9223372036854775808" << 1 << -1 << missing.arg(QStringLiteral("-9223372036854775808"));
        // Too long even for 64 bits, it is treated like a word and quoted.
        QTest::newRow("beyond a 64-bit number")
            << "99999999999999999999" << 1 << -1 << missing.arg(QStringLiteral("\u201C99999999999999999999\u201D"));
    }
    void pageFieldsReadAsWholeNumbers()
    {
        QFETCH(QString, field);
        QFETCH(int, base);
        int page = -1;
        QTEST(StepPages::refusal(field, 3, StepPages::Base(base), &page), "refusal");
        QTEST(page, "page");
    }

    void aListIsReadWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("in the order given, empty parts skipped") << "3,,1" << QList<int>{2, 0} << QString();
        QTest::newRow("nothing") << "" << QList<int>{} << QString();
        // Pages 1 and 2 exist, yet neither is stored: the list keeps its 99.
        QTest::newRow("one page past the last refuses all")
            << "1,4,2" << QList<int>{99} << QStringLiteral("Page 4 isn't in this document (it has 3).");
    }
    void aListIsReadWholeOrNotAtAll()
    {
        QFETCH(QString, fields);
        // The 99 tells the outcomes apart: a list that is read replaces it, even with nothing, and
        // a refused one leaves it.
        QList<int> pages{99};
        QTEST(StepPages::listRefusal(fields, 3, StepPages::fromOne, &pages), "refusal");
        QTEST(pages, "pages");
    }
};

QUORVALE_TEST(StepPagesTest)
#include "StepPagesTest.moc"

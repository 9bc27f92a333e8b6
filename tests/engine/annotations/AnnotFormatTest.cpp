/*
 * Checks the texts written for annotations: numbers with at most two decimals, the current time as
 * a PDF date with its zone offset, and fresh annotation names. The number and date tests run once
 * for each row of their _data slots. The date depends on the process's time zone, so its test sets
 * TZ through a scoped object that puts the old value back even when a check returns early.
 */
#include "TestRegistry.h"

#include "annotations/AnnotFormat.h"
#include "syntax/PdfNumber.h"

#include <QRegularExpression>
#include <QTest>

#include <ctime>

namespace {

// Sets the process's time zone for the life of the object.
class FormatTimeZone
{
public:
    // Both members are read before the body changes TZ. qgetenv gives an empty value for an unset
    // TZ as well as for an empty one, so m_hadOld tells the destructor which to restore.
    explicit FormatTimeZone(const QByteArray& zone) : m_old(qgetenv("TZ")), m_hadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it read last; tzset makes it read TZ again.
        tzset();
    }
    ~FormatTimeZone()
    {
        if (m_hadOld) {
            qputenv("TZ", m_old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray m_old;
    bool m_hadOld;
};

} // namespace

class AnnotFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void annotNumberWritesAtMostTwoDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 12.5 << "12.5";
        QTest::newRow("whole number") << 3.0 << "3";
        QTest::newRow("zeros before the point stay") << 100.0 << "100";
        QTest::newRow("rounded to two decimals") << 1234.567 << "1234.57";
        QTest::newRow("tiny negative is zero") << -0.004 << "0";
        QTest::newRow("small negative is zero") << -0.001 << "0";
        QTest::newRow("negative kept") << -7.25 << "-7.25";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void annotNumberWritesAtMostTwoDecimals()
    {
        QFETCH(double, value);
        QTEST(PdfNumber::string(value, 2), "text");
    }

    void pdfDateNowCarriesTheOffset_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("ending");
        QTest::newRow("UTC") << QByteArray("UTC") << "+00'00'";
        // A POSIX zone counts its offset west of UTC, so 3 gives -03'00' and -5:30 gives +05'30'.
        QTest::newRow("three hours behind") << QByteArray("<-03>3") << "-03'00'";
        QTest::newRow("half-hour zone ahead") << QByteArray("<+0530>-5:30") << "+05'30'";
    }
    void pdfDateNowCarriesTheOffset()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, ending);
        FormatTimeZone timeZone(zone);
        const QString date = AnnotFormat::pdfDateNow();
        QVERIFY2(QRegularExpression(QStringLiteral("^D:\\d{14}[+-]\\d\\d'\\d\\d'$")).match(date).hasMatch(),
                 qPrintable(date));
        QVERIFY2(date.endsWith(ending), qPrintable(date));
    }

    void newAnnotNameIsAFreshLowerCaseUuid()
    {
        const QRegularExpression form(
            QStringLiteral("^quorvale-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"));
        const QString first = AnnotFormat::newAnnotName();
        // The prefix has 9 characters and the UUID 36.
        QCOMPARE(first.size(), 45);
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY(AnnotFormat::newAnnotName() != first);
    }
};

QUORVALE_TEST(AnnotFormatTest)
#include "AnnotFormatTest.moc"

#include "TestRegistry.h"

#include "ProgramSources.h"
#include "text/IdleCores.h"

#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <limits>

class IdleCoresTest : public QObject
{
    Q_OBJECT

private slots:
    // The program's own share of the load never counts against it; what
    // others keep busy does, rounded to whole processors.
    void othersLoadCountsTheProgramsOwnDoesNot_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("own");
        QTest::addColumn<int>("idle");
        QTest::newRow("quiet machine") << 2 << 0.1 << 0.0 << 2;
        QTest::newRow("the program's own steady work") << 2 << 1.0 << 1.0 << 2;
        QTest::newRow("another program's steady work") << 2 << 1.0 << 0.0 << 1;
        QTest::newRow("both") << 2 << 2.0 << 1.0 << 1;
        QTest::newRow("own share above the load (it lags)") << 2 << 0.4 << 1.0 << 2;
        QTest::newRow("others round to whole processors") << 4 << 3.2 << 0.5 << 1;
        QTest::newRow("others just under a half") << 4 << 0.9 << 0.5 << 4;
        QTest::newRow("overloaded") << 2 << 9.0 << 1.0 << 0;
        QTest::newRow("a negative share counts as none") << 2 << 1.0 << -3.0 << 1;
        QTest::newRow("no load readable") << 2 << std::numeric_limits<double>::quiet_NaN() << 0.0 << 2;
        QTest::newRow("no processors") << 0 << 0.0 << 0.0 << 0;
    }
    void othersLoadCountsTheProgramsOwnDoesNot()
    {
        QFETCH(int, cores);
        QFETCH(double, load);
        QFETCH(double, own);
        QFETCH(int, idle);
        QCOMPARE(IdleCores::from(cores, load, own), idle);
    }

    // The share follows the kernel's one-minute average: a minute of one
    // busy processor brings it to 1 - 1/e, a long stretch to the rate, and
    // an empty span leaves it as it was.
    void theOwnShareAveragesLikeTheLoad_data()
    {
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("own");
        QTest::newRow("a minute busy from idle") << 0.0 << 1.0 << 60.0 << 1 - std::exp(-1.0);
        QTest::newRow("an hour busy") << 0.0 << 1.0 << 3600.0 << 1.0;
        QTest::newRow("a minute idle after busy") << 1.0 << 0.0 << 60.0 << std::exp(-1.0);
        QTest::newRow("no time passed") << 0.7 << 2.0 << 0.0 << 0.7;
        QTest::newRow("time going back") << 0.7 << 2.0 << -5.0 << 0.7;
        QTest::newRow("an unreadable rate") << 0.7 << std::numeric_limits<double>::infinity() << 10.0 << 0.7;
        QTest::newRow("a negative rate counts as idle") << 1.0 << -4.0 << 60.0 << std::exp(-1.0);
    }
    void theOwnShareAveragesLikeTheLoad()
    {
        QFETCH(double, previous);
        QFETCH(double, rate);
        QFETCH(double, seconds);
        QFETCH(double, own);
        QVERIFY2(std::abs(IdleCores::ownAfter(previous, rate, seconds) - own) < 1e-9,
                 qPrintable(QString::number(IdleCores::ownAfter(previous, rate, seconds))));
    }

    // Work the program does itself raises its share.
    void theProgramsOwnWorkRaisesItsShare()
    {
        const double before = IdleCores::ownLoad();
        QElapsedTimer timer;
        timer.start();
        volatile double sink = 0;
        while (timer.elapsed() < 600) {
            for (int i = 0; i < 10000; ++i) {
                sink = sink + std::sqrt(double(i));
            }
        }
        QVERIFY2(IdleCores::ownLoad() > before, qPrintable(QString::number(before)));
    }
    // The machine's load is read in one place, where the program's own share
    // comes off it: a rule reading it elsewhere would count the program's
    // own work as other programs'. A new reader fails here with its line.
    void onlyIdleCoresReadsTheMachinesLoad()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                return line.contains(QLatin1String("getloadavg")) || line.contains(QLatin1String("loadavg\""))
                           ? QStringList{QStringLiteral("the load")}
                           : QStringList();
            },
            {QStringLiteral("engine/text/IdleCores.cpp: the load")});
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(IdleCoresTest)
#include "IdleCoresTest.moc"

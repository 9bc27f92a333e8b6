/*
 * Checks how many processors count as idle, given the machine's load, the program's own part in it
 * and, for a program held to some processors, the idle share of those. The calculations are tested
 * with plain numbers from tables, so most cases do not depend on the machine running them. One
 * test does real work and watches the program's own share rise. The last one searches the
 * program's sources for other places that read the load.
 */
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
        // 0.4 - 1.0 is below zero and counts as no load by others; otherwise the answer could
        // exceed the 2 processors there are.
        QTest::newRow("own share above the load (it lags)") << 2 << 0.4 << 1.0 << 2;
        // Others keep 3.2 - 0.5 = 2.7 busy, which rounds to 3 of the 4.
        QTest::newRow("others round to whole processors") << 4 << 3.2 << 0.5 << 1;
        // 0.9 - 0.5 = 0.4 rounds to 0, so all 4 are idle.
        QTest::newRow("others just under a half") << 4 << 0.9 << 0.5 << 4;
        // Others ask for 8 of 2 processors; the answer stops at 0 and does not go negative.
        QTest::newRow("overloaded") << 2 << 9.0 << 1.0 << 0;
        // Taken as it stands, -3.0 would add to the others' load, 1.0 + 3.0 = 4, and leave nothing
        // idle.
        QTest::newRow("a negative share counts as none") << 2 << 1.0 << -3.0 << 1;
        // A load that is not a number gives all processors as idle.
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

    // A program held to some of the machine's processors judges those: the
    // machine's load says nothing of them. The whole machine judges by its
    // load as before, whatever its processors' idle share.
    void aProgramHeldToSomeProcessorsJudgesThose_data()
    {
        const double unknown = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<int>("machine");
        QTest::addColumn<int>("usable");
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("ownLoad");
        QTest::addColumn<double>("usableIdle");
        QTest::addColumn<double>("ownRate");
        QTest::addColumn<int>("idle");
        QTest::newRow("held to idle processors of a busy machine") << 8 << 2 << 7.5 << 0.0 << 0.97 << 0.0 << 2;
        QTest::newRow("held to processors others keep busy") << 8 << 2 << 2.0 << 0.0 << 0.02 << 0.0 << 0;
        // The idle share of these two is 0, but the program's own rate of 2.0 is added back, so
        // both count as free for it.
        QTest::newRow("held to processors the program keeps busy") << 8 << 2 << 7.5 << 2.0 << 0.0 << 2.0 << 2;
        QTest::newRow("held to processors, one busy with others") << 8 << 2 << 0.1 << 0.0 << 0.5 << 0.0 << 1;
        // The results for a held program work out as share times usable processors plus own rate,
        // rounded: 0.9 * 4 + 0.3 = 3.9, so 4. The host's load of 60 has no part in it.
        QTest::newRow("a container's set on a busy host") << 64 << 4 << 60.0 << 0.0 << 0.9 << 0.3 << 4;
        // An unknown share gives none idle, the opposite of an unknown load for the whole machine.
        QTest::newRow("held, idle share not known yet") << 8 << 2 << 7.5 << 0.0 << unknown << 0.0 << 0;
        // A share above one is cut to one: 1.5 * 2 would otherwise give 3 of 2 processors.
        QTest::newRow("held, idle share above one") << 8 << 2 << 7.5 << 0.0 << 1.5 << 0.0 << 2;
        // Usable equals machine here, so the load decides: 7.5 rounds to 8 and leaves 0, although
        // the idle share says 0.97.
        QTest::newRow("the whole machine, busy") << 8 << 8 << 7.5 << 0.0 << 0.97 << 0.0 << 0;
        QTest::newRow("the whole machine, quiet") << 8 << 8 << 0.2 << 0.0 << 0.0 << 0.0 << 8;
        QTest::newRow("the whole machine, its own work") << 8 << 8 << 3.0 << 3.0 << 0.6 << 3.0 << 8;
        QTest::newRow("no processors") << 8 << 0 << 0.0 << 0.0 << 1.0 << 0.0 << 0;
    }
    void aProgramHeldToSomeProcessorsJudgesThose()
    {
        QFETCH(int, machine);
        QFETCH(int, usable);
        QFETCH(double, load);
        QFETCH(double, ownLoad);
        QFETCH(double, usableIdle);
        QFETCH(double, ownRate);
        QFETCH(int, idle);
        // load and ownLoad belong together for the whole machine, usableIdle and ownRate for a
        // held set. Swapping the two own values would go unnoticed in the rows where they are
        // equal.
        IdleCores::Reading reading;
        reading.machine = machine;
        reading.usable = usable;
        reading.load = load;
        reading.ownLoad = ownLoad;
        reading.usableIdle = usableIdle;
        reading.ownRate = ownRate;
        QCOMPARE(IdleCores::judged(reading), idle);
    }

    // Only the numbered lines of the processors asked for count, idle and
    // waiting for the disk both as idle, guest time not twice.
    void theTicksAreThoseOfTheProcessorsAskedFor_data()
    {
        // The columns are user, nice, system, idle, iowait, irq, softirq, steal, guest and guest
        // nice. The first line, without a number, sums up the machine and must not be counted.
        const QByteArray stat = "cpu  900 0 100 9000 50 0 0 0 40 0\n"
                                "cpu0 100 0 10 1000 5 0 0 0 0 0\n"
                                "cpu1 200 5 20 800 10 1 2 3 40 0\n"
                                "cpu10 300 0 30 700 0 0 0 0 0 0\n"
                                "intr 12345 0 0\n"
                                "ctxt 999\n";
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<QList<int>>("cpus");
        QTest::addColumn<qint64>("idle");
        QTest::addColumn<qint64>("total");
        // Idle is 1000 + 5 = 1005, and the total adds 100 + 10 to that, 1115.
        QTest::newRow("one") << stat << QList<int>{0} << qint64(1005) << qint64(1115);
        // Processor 1 adds 800 + 10 = 810 idle and 1041 in total. Its 40 guest ticks are already
        // in its user time; with them the total would be 2196.
        QTest::newRow("two, guest left out") << stat << QList<int>{0, 1} << qint64(1815) << qint64(2156);
        // The number has to match whole, since "cpu1" is also the start of "cpu10".
        QTest::newRow("ten is not one") << stat << QList<int>{10} << qint64(700) << qint64(1030);
        QTest::newRow("one not listed") << stat << QList<int>{3} << qint64(0) << qint64(0);
        QTest::newRow("no statistics") << QByteArray() << QList<int>{0} << qint64(0) << qint64(0);
        // A line too short to hold the idle time adds nothing, not even the 100 it does show.
        QTest::newRow("a cut line") << QByteArray("cpu0 100 0\n") << QList<int>{0} << qint64(0) << qint64(0);
    }
    void theTicksAreThoseOfTheProcessorsAskedFor()
    {
        QFETCH(QByteArray, stat);
        QFETCH(QList<int>, cpus);
        QFETCH(qint64, idle);
        QFETCH(qint64, total);
        const IdleCores::Ticks ticks = IdleCores::ticksOf(stat, cpus);
        QCOMPARE(ticks.idle, idle);
        QCOMPARE(ticks.total, total);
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
        // The old share fades by e^(-seconds/60) and the rate fills the rest: after 60 seconds 0 *
        // 0.368 + 1 * 0.632.
        QTest::newRow("a minute busy from idle") << 0.0 << 1.0 << 60.0 << 1 - std::exp(-1.0);
        QTest::newRow("an hour busy") << 0.0 << 1.0 << 3600.0 << 1.0;
        QTest::newRow("a minute idle after busy") << 1.0 << 0.0 << 60.0 << std::exp(-1.0);
        QTest::newRow("no time passed") << 0.7 << 2.0 << 0.0 << 0.7;
        QTest::newRow("time going back") << 0.7 << 2.0 << -5.0 << 0.7;
        // An infinite rate would stay in the average for good, so the previous share is kept.
        QTest::newRow("an unreadable rate") << 0.7 << std::numeric_limits<double>::infinity() << 10.0 << 0.7;
        // With -4.0 taken as it is the share would fall to about -2.16; counted as 0 it fades to
        // 0.368.
        QTest::newRow("a negative rate counts as idle") << 1.0 << -4.0 << 60.0 << std::exp(-1.0);
    }
    void theOwnShareAveragesLikeTheLoad()
    {
        QFETCH(double, previous);
        QFETCH(double, rate);
        QFETCH(double, seconds);
        QFETCH(double, own);
        // The margin takes in rounding and what the hour row leaves over, e^-60.
        QVERIFY2(std::abs(IdleCores::ownAfter(previous, rate, seconds) - own) < 1e-9,
                 qPrintable(QString::number(IdleCores::ownAfter(previous, rate, seconds))));
    }

    // Work the program does itself raises its share.
    void theProgramsOwnWorkRaisesItsShare()
    {
        // The share has to be read before the work starts, as the test compares it with the one
        // after.
        const double before = IdleCores::ownLoad();
        QElapsedTimer timer;
        timer.start();
        // volatile keeps the compiler from dropping a loop whose result nobody uses.
        volatile double sink = 0;
        // The clock is read once per 10000 roots, so nearly all of the 600 ms is processor time.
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
        // Sources that could not be read properly would make the search below pass for want of
        // lines.
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                // The closing quote in two of the patterns limits them to a string literal that
                // ends there. The three patterns share one label, which is why a single entry in
                // the list below covers them.
                return line.contains(QLatin1String("getloadavg")) || line.contains(QLatin1String("loadavg\"")) ||
                               line.contains(QLatin1String("/proc/stat\""))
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

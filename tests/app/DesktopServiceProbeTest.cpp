/*
 * Tests the probes against fake services that listen in one temporary folder. A row of the first
 * test starts a fake in a chosen mode, or none, builds an address for it and compares the outcome
 * and the time taken. Later tests go through the environment: variables name the fakes, the silent
 * ones are set aside, and the variables are read back. A fake has to be listening before its probe
 * starts and live until the probe returns.
 */
#include "TestRegistry.h"

#include "DesktopServiceProbe.h"
#include "EnvironmentScope.h"
#include "FakeDesktopService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using ProbeOutcome = DesktopServiceProbe::Outcome;

// Short, so that a silent service costs the test little; one that answers
// does so in far less.
constexpr int probeTestLimitMs = 400;

// Kept in the int column "service", where it picks the probe function a row calls.
enum ProbedService { sessionBus, sessionManager };

} // namespace

// Whether the desktop's services answer, judged before the toolkit starts: a
// service that takes connections and never answers is told from one that
// answers, and from none at all, within the limit.
class DesktopServiceProbeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Starts a fake at name in the shared folder and hands it to the caller, whose pointer decides
    // how long it lives. Null means it couldn't listen, so callers check the result before using
    // it. The mode is an int because the data tables hold modes in int columns; their -1 for no
    // fake must not be passed on to here.
    std::unique_ptr<FakeDesktopService> fake(const QString& name, int mode)
    {
        auto made = std::make_unique<FakeDesktopService>(m_dir.filePath(name), FakeDesktopService::Mode(mode));
        return made->isListening() ? std::move(made) : nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void probesTellTheServicesApart_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<int>("mode");         // -1: nothing at the path
        QTest::addColumn<QString>("address");  // "%1" stands for the fake's path
        QTest::addColumn<ProbeOutcome>("outcome");
        const QString bus = QStringLiteral("unix:path=%1");
        const QString manager = QStringLiteral("local/host:%1");
        QTest::newRow("bus: takes connections, never answers")
            << int(sessionBus) << int(FakeDesktopService::silent) << bus << ProbeOutcome::silent;
        // Hello is a client's first call on a bus. This fake stops after the greeting, so a probe
        // that took the greeting for an answer would fail here.
        QTest::newRow("bus: greets, never answers Hello")
            << int(sessionBus) << int(FakeDesktopService::busGreetsOnly) << bus << ProbeOutcome::silent;
        QTest::newRow("bus: answers") << int(sessionBus) << int(FakeDesktopService::busAnswersOnce) << bus
                                      << ProbeOutcome::answered;
        // A closed connection is an end, not a wait, so it counts as absent and not as silent.
        QTest::newRow("bus: closes every connection")
            << int(sessionBus) << int(FakeDesktopService::closes) << bus << ProbeOutcome::absent;
        QTest::newRow("bus: nothing at the path") << int(sessionBus) << -1 << bus << ProbeOutcome::absent;
        // Bus entries are separated by semicolons. The first names a socket that doesn't exist, so
        // the probe must go on to the second, and it must end that path at the comma before guid.
        QTest::newRow("bus: a dead entry, then a silent one")
            << int(sessionBus) << int(FakeDesktopService::silent)
            << QStringLiteral("unix:path=%1-none;unix:path=%1,guid=0a1b") << ProbeOutcome::silent;
        QTest::newRow("bus: a network address") << int(sessionBus) << -1
                                                << QStringLiteral("tcp:host=localhost,port=1")
                                                << ProbeOutcome::notProbed;
        QTest::newRow("bus: a runtime-folder entry")
            << int(sessionBus) << -1 << QStringLiteral("unix:runtime=yes") << ProbeOutcome::notProbed;
        QTest::newRow("manager: takes connections, never answers")
            << int(sessionManager) << int(FakeDesktopService::silent) << manager << ProbeOutcome::silent;
        QTest::newRow("manager: answers") << int(sessionManager) << int(FakeDesktopService::answersAnything)
                                          << manager << ProbeOutcome::answered;
        QTest::newRow("manager: nothing at the path") << int(sessionManager) << -1 << manager << ProbeOutcome::absent;
        // Session manager ids are separated by commas instead, and both the local/ and the unix/
        // form have the socket's path after the colon.
        QTest::newRow("manager: a dead id, then a silent one")
            << int(sessionManager) << int(FakeDesktopService::silent)
            << QStringLiteral("local/host:%1-none,unix/host:%1") << ProbeOutcome::silent;
        QTest::newRow("manager: a network id") << int(sessionManager) << -1 << QStringLiteral("tcp/host:5000")
                                               << ProbeOutcome::notProbed;
    }
    void probesTellTheServicesApart()
    {
        QFETCH(int, service);
        QFETCH(int, mode);
        QFETCH(QString, address);
        QFETCH(ProbeOutcome, outcome);
        // Declared outside the if, so that the fake still listens while the probe runs.
        std::unique_ptr<FakeDesktopService> served;
        if (mode >= 0) {
            served = fake(QStringLiteral("service"), mode);
            QVERIFY(served);
        }
        // arg() fills every %1 of the address with the same path, but warns when there is no
        // marker, as in the network rows.
        if (address.contains(QLatin1String("%1"))) {
            address = address.arg(m_dir.filePath("service"));
        }
        QElapsedTimer took;
        took.start();
        const QByteArray encoded = QFile::encodeName(address);
        QCOMPARE(service == sessionBus ? DesktopServiceProbe::probeSessionBus(encoded, probeTestLimitMs)
                                       : DesktopServiceProbe::probeSessionManager(encoded, probeTestLimitMs),
                 outcome);
        // With a limit of 400 ms the bound is 1400 ms: the extra second leaves room for a slow
        // machine, while a probe that overruns by more fails even with the right outcome.
        QVERIFY2(took.elapsed() < probeTestLimitMs + 1000, qPrintable(QString::number(took.elapsed())));
    }

    // Paths are %-escaped in bus addresses.
    void busPathsAreUnescaped()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("a folder")));
        const auto served = fake(QStringLiteral("a folder/bus"), FakeDesktopService::busAnswersOnce);
        QVERIFY(served);
        // a%20folder must be turned back into the folder made above, or the probe looks for a
        // socket that isn't there.
        const QByteArray address = "unix:path=" + QFile::encodeName(m_dir.path()) + "/a%20folder/bus";
        QCOMPARE(DesktopServiceProbe::probeSessionBus(address, probeTestLimitMs), ProbeOutcome::answered);
    }

    // A silent service is set aside for the process; any other is left as it
    // is.
    void onlyASilentServiceIsSetAside_data()
    {
        QTest::addColumn<int>("busMode");
        QTest::addColumn<int>("managerMode");
        QTest::addColumn<QStringList>("setAside");
        QTest::newRow("both silent") << int(FakeDesktopService::silent) << int(FakeDesktopService::silent)
                                     << QStringList{"session bus", "session manager"};
        QTest::newRow("a silent bus") << int(FakeDesktopService::silent) << int(FakeDesktopService::answersAnything)
                                      << QStringList{"session bus"};
        QTest::newRow("a silent manager") << int(FakeDesktopService::busAnswersOnce)
                                          << int(FakeDesktopService::silent) << QStringList{"session manager"};
        QTest::newRow("both answer") << int(FakeDesktopService::busAnswersOnce)
                                     << int(FakeDesktopService::answersAnything) << QStringList{};
        QTest::newRow("both closing") << int(FakeDesktopService::closes) << int(FakeDesktopService::closes)
                                      << QStringList{};
    }
    void onlyASilentServiceIsSetAside()
    {
        QFETCH(int, busMode);
        QFETCH(int, managerMode);
        QFETCH(QStringList, setAside);
        const auto bus = fake(QStringLiteral("bus"), busMode);
        const auto manager = fake(QStringLiteral("manager"), managerMode);
        // Both pointers are used below for addresses and modes, so a fake that couldn't listen has
        // to end the row here.
        QVERIFY(bus && manager);
        const QByteArray managerIds = "local/host:" + QFile::encodeName(m_dir.filePath("manager"));
        const EnvironmentScope busAddress("DBUS_SESSION_BUS_ADDRESS", bus->address());
        const EnvironmentScope managerAddress("SESSION_MANAGER", managerIds);

        const QStringList sentences = DesktopServiceProbe::setAsideSilentServices(probeTestLimitMs);

        QStringList expected;
        // The arg() with two texts fills %1 and %2 in one pass; the arg() with the number then
        // takes the lowest marker left, %3, so the sentence says "within 400 ms".
        const QString sentence = QStringLiteral("the %1 at %2 took the connection and didn't answer within %3 ms: "
                                                "this run goes on without it");
        const bool busSetAside = setAside.contains(QLatin1String("session bus"));
        const bool managerSetAside = setAside.contains(QLatin1String("session manager"));
        if (busSetAside) {
            expected.append(sentence.arg("session bus", QString::fromLocal8Bit(bus->address())).arg(probeTestLimitMs));
        }
        if (managerSetAside) {
            expected.append(sentence.arg("session manager", QString::fromLocal8Bit(managerIds)).arg(probeTestLimitMs));
        }
        // The order counts too: the bus is reported before the manager.
        QCOMPARE(sentences, expected);
        // A bus set aside gets an address that leads nowhere instead of losing its variable:
        // without an address, clients would turn to the runtime folder and could meet the silent
        // bus again.
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                 busSetAside ? QByteArray(DesktopServiceProbe::nowhere) : bus->address());
        // The session manager's variable is removed instead, and in the rows that don't set it
        // aside it must still be there.
        QCOMPARE(qEnvironmentVariableIsSet("SESSION_MANAGER"), !managerSetAside);
        // Bus clients now find no bus at once.
        QCOMPARE(DesktopServiceProbe::probeSessionBus(DesktopServiceProbe::nowhere, probeTestLimitMs),
                 ProbeOutcome::absent);
    }

    // Without an address bus clients look for the runtime folder's bus.
    void theBusAddressFallsBackToTheRuntimeFolder()
    {
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        // The address of the desktop that runs the test would otherwise be taken first, and the
        // fallback never reached.
        const EnvironmentScope address("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        const EnvironmentScope folder("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Asked before the fake exists: the folder is there but holds no bus, so the address is
        // empty. The same call must find the socket once it appears, so an earlier answer can't be
        // kept.
        QCOMPARE(DesktopServiceProbe::sessionBusAddress(), QByteArray());
        FakeDesktopService served(runtime + QStringLiteral("/bus"), FakeDesktopService::silent);
        QVERIFY(served.isListening());
        QCOMPARE(DesktopServiceProbe::sessionBusAddress(), served.address());
    }
};

QUORVALE_TEST(DesktopServiceProbeTest)
#include "DesktopServiceProbeTest.moc"

/*
 * Tests how the theme picks its colour table, builds its style sheet and shows on real widgets.
 * For the "system" choice a private bus daemon carries a fake desktop portal, which tells dark
 * from light and announces changes. The tests run on the GUI thread while the portal answers from
 * a thread of its own, and one test starts the whole program against a bus that falls silent. The
 * widget tests grab pictures and count or compare pixels. After each test the dark default is put
 * back, because the theme belongs to the application.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "DesktopServiceProbe.h"
#include "FakeDesktopService.h"
#include "ProgramRun.h"
#include "TestPdf.h"
#include "Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>

namespace {

const QString themeTestPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString themeTestPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString themeTestPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");

QApplication* themeTestApp()
{
    return static_cast<QApplication*>(QCoreApplication::instance());
}

// A session bus of our own: listens in the given folder, activates no
// services, lets anyone own any name.
QByteArray themeTestBusConfig(const QString& folder)
{
    // With "unix:dir=" the daemon picks a socket name in the folder by itself, so the address is
    // known only once the daemon has printed it.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           QFile::encodeName(folder) +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// The largest lightness difference from background inside rect.
int themeTestContrast(const QImage& image, const QRect& rect, const QColor& background)
{
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Lightness runs from 0 to 255, and the difference counts in either direction, so one
            // measure serves light text on dark and dark on light.
            most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - background.lightness()));
        }
    }
    return most;
}

// Pixels inside rect within 12 of colour in every channel.
int themeTestCount(const QImage& image, const QRect& rect, const QColor& colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The margin lets smoothed edges close to the colour count as well, while clearly
            // different colours stay out.
            if (std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12 &&
                std::abs(c.blue() - colour.blue()) <= 12) {
                ++count;
            }
        }
    }
    return count;
}

// The rows of the tests that look at both tables.
void themeTestBothTables()
{
    // A _data slot calls this to run its test once for each table; the test then fetches "dark".
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// Applies the dark or the light table and answers its colours.
const Theme::Colors& themeTestApplyTable(bool dark)
{
    Theme::apply(themeTestApp(), dark ? Theme::Dark : Theme::Light, 100, false);
    return dark ? Theme::darkColors() : Theme::lightColors();
}

} // namespace

// The desktop portal's Settings interface on a private bus. It lives on a
// thread of its own so that it answers while the GUI thread waits for it.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Both values are set by the test on the GUI thread and read by the slots on the portal's
    // thread, hence the atomics.
    std::atomic<uint> scheme{0};
    std::atomic<bool> hasReadOne{true};

    // Must run on the portal's own thread, so the test posts it there instead of calling it.
    void announce()
    {
        emit SettingChanged("org.freedesktop.appearance", "color-scheme",
                            QDBusVariant(QVariant(scheme.load())));
    }

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key)
    {
        // Answers as a portal without this method would, which makes the caller fall back to Read.
        if (!hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, "No such method");
            // The error has already been sent as the reply, so this value goes nowhere.
            return {};
        }
        return answer(group, key);
    }

    // Older portals wrap the value in one more variant.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // The caller gets a variant that holds a variant that holds the number, and has to unwrap
        // twice where ReadOne needs one step.
        return QDBusVariant(QVariant::fromValue(answer(group, key)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusVariant answer(const QString& group, const QString& key)
    {
        // Only the one setting exists here. Any other question gets an error, so a wrong group or
        // key in the theme shows up as a missing portal setting.
        if (group != "org.freedesktop.appearance" || key != "color-scheme") {
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        // The scheme travels as an unsigned number. By the rows of applyChoosesTheTable, 1 stands
        // for dark, 2 for light and 0 for no preference.
        return QDBusVariant(QVariant(scheme.load()));
    }
};

// Sees the portal's change notices the way the theme does.
class PortalProbe : public QObject
{
    Q_OBJECT

signals:
    // Carries no values; the test only counts how many notices have arrived.
    void seen();

public slots:
    void settingChanged(const QString&, const QString&, const QDBusVariant&) { emit seen(); }
};

// The members describe one private bus, set up once for the whole class. Tests that need the
// portal check m_portal first and skip themselves when it is null.
class ThemeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_daemon;
    // The address the daemon printed; it stays empty when there is no daemon.
    QString m_address;
    QThread m_portalThread;
    // Null without a bus daemon. Otherwise it lives on m_portalThread and is deleted there by
    // cleanupTestCase, so it has no parent.
    FakePortal* m_portal = nullptr;

    // The last two differ in one method: ReadOnePortal answers ReadOne, while ReadOnlyPortal
    // refuses it and leaves only Read.
    enum Portal { NoPortal, ReadOnePortal, ReadOnlyPortal };

    // Finds the connection that initTestCase opened under this name; it doesn't open a new one.
    QDBusConnection portalBus() const { return QDBusConnection(QStringLiteral("quorvale-fake-portal")); }

    // Puts the portal into the state a test row wants. It acts on the bus directly from the GUI
    // thread, and does nothing when there is no daemon.
    void setPortal(Portal portal, uint scheme)
    {
        if (!m_portal) {
            return;
        }
        // The answers are set before the name is registered, so nobody who finds the portal can
        // read the previous row's scheme.
        m_portal->scheme = scheme;
        m_portal->hasReadOne = portal == ReadOnePortal;
        QDBusConnection bus = portalBus();
        if (portal == NoPortal) {
            // Giving up the name is enough: without an owner, calls to the service fail as if no
            // portal were installed, though the object stays registered.
            bus.unregisterService(themeTestPortalService);
        } else {
            QVERIFY(bus.registerService(themeTestPortalService));
        }
    }

    void announce()
    {
        // Returns before the signal is sent. Callers therefore wait for the effect with
        // QTRY_COMPARE and don't check it at once.
        QMetaObject::invokeMethod(
            m_portal, [portal = m_portal] { portal->announce(); }, Qt::QueuedConnection);
    }

    static void restoreDefaults()
    {
        Theme::apply(themeTestApp(), Theme::Dark, 100, false);
        Theme::clearIconCache();
    }

private slots:
    // A private bus, set up before anything here touches the session bus, so
    // that the desktop this runs on never decides the outcome. Without the bus
    // daemon the address leads nowhere and only the portal-less cases run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) {
            // Nothing listens at this path, so connecting fails at once and the real desktop's bus
            // is not reached by mistake.
            qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + m_dir.path() + "/no-bus"));
            return;
        }
        const QString config = m_dir.path() + "/bus.conf";
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(themeTestBusConfig(m_dir.path()));
        file.close();
        // With --nofork the daemon stays this process's child, so terminating m_daemon later
        // really ends it. The address goes to descriptor 1, the output that is read here.
        m_daemon.start(daemon, {"--config-file=" + config, "--nofork", "--print-address=1"});
        QVERIFY(m_daemon.waitForStarted());
        // The output may arrive in pieces, so the loop waits for a complete line; half an address
        // would be useless.
        while (!m_daemon.canReadLine()) {
            QVERIFY2(m_daemon.waitForReadyRead(10000), "the bus daemon printed no address");
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Qt opens the session bus once and keeps that connection, so the variable must be set
        // before its first use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

        // The portal's bus objects must be made in its own thread.
        m_portalThread.start();
        // Made without a parent, as an object that has one can't be moved to another thread.
        m_portal = new FakePortal;
        m_portal->moveToThread(&m_portalThread);
        bool registered = false;
        // Blocking, because the lambda writes to a local variable of this function and the result
        // is needed right after.
        QMetaObject::invokeMethod(
            m_portal,
            [this, &registered] {
                // A named connection apart from QDBusConnection::sessionBus(), so portal and theme
                // talk over the bus like two programs.
                QDBusConnection bus = QDBusConnection::connectToBus(m_address, "quorvale-fake-portal");
                // The object is registered before the service name, so whoever sees the name finds
                // something that answers. The chain stops at the first step that fails.
                registered =
                    bus.isConnected() &&
                    bus.registerObject(themeTestPortalPath, m_portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                    bus.registerService(themeTestPortalService);
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(registered);
    }

    void cleanupTestCase()
    {
        restoreDefaults();
        if (m_portal) {
            // The connection is closed and the portal deleted on the portal's own thread, which
            // must still be running its event loop. Blocking makes sure that both are done before
            // the thread is told to quit.
            QMetaObject::invokeMethod(
                m_portal,
                [portal = m_portal] {
                    QDBusConnection::disconnectFromBus("quorvale-fake-portal");
                    delete portal;
                },
                Qt::BlockingQueuedConnection);
            m_portal = nullptr;
            m_portalThread.quit();
            // A QThread destroyed while it still runs ends the program, so the thread has to be
            // finished before this object goes.
            m_portalThread.wait();
            m_daemon.terminate();
            // The daemon goes last, when the portal no longer uses it.
            m_daemon.waitForFinished();
        }
    }

    // Runs after every test row, also after one that failed or was skipped halfway.
    void cleanup() { restoreDefaults(); }

    // The probe made before the toolkit starts finds a real bus answering.
    void theStartsProbeFindsTheBusAnswering()
    {
        if (!m_portal) {
            QSKIP("no bus daemon");
        }
        // Uses the same time limit as the program's own start, but on a bus that does answer.
        QCOMPARE(DesktopServiceProbe::probeSessionBus(m_address.toUtf8(), DesktopServiceProbe::answerLimitMs),
                 DesktopServiceProbe::Outcome::answered);
    }

    // The program following the desktop's scheme starts, shows its window
    // and ends by itself with a bus that takes connections and doesn't
    // answer: silent from the first (set aside before the toolkit starts) or
    // from the second on (the scheme's question waits its limit, then the
    // default table is used; the run ends with the bus still on it).
    void theWindowStartsWhateverTheBus_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<int>("connections");
        // The probe's connection alone: nothing connects to a bus set aside.
        QTest::newRow("silent at once") << int(FakeDesktopService::silent)
                                        << QByteArray("took the connection and didn't answer within 2000 ms") << 1;
        QTest::newRow("silent once connected")
            << int(FakeDesktopService::busAnswersOnce) << QByteArray("the session bus didn't answer within 1000 ms") << 2;
    }
    void theWindowStartsWhateverTheBus()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, logged);
        // Each mode gets a folder of its own, so the log and the picture of one row can't satisfy
        // the checks of the other.
        const QString tmp = m_dir.filePath(QStringLiteral("run-%1").arg(mode));
        QVERIFY(QDir().mkpath(tmp));
        FakeDesktopService bus(tmp + QStringLiteral("/bus"), FakeDesktopService::Mode(mode));
        QVERIFY(bus.isListening());
        QProcessEnvironment env = ProgramRun::environment(tmp);
        // Only the started program sees this address; this process stays on the private bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(bus.address()));
        const QString document = TestPdf::write(tmp + QStringLiteral("/one.pdf"), TestPdf::pages(1));
        const QString picture = tmp + QStringLiteral("/shot.png");
        // The waits for the bus, the screenshot run's own 2.5 s and a margin
        // for a loaded machine; far less than a wait without end.
        constexpr int runLimitMs = 30000;

        QElapsedTimer took;
        took.start();
        // The theme is set to "system" for this run, because only then does the program have a
        // question for the bus.
        const ProgramRun::Result run =
            ProgramRun::run(BuildTree::program(),
                            {QStringLiteral("--screenshot"), document, picture, QStringLiteral("set:general/theme=system")},
                            env, {}, runLimitMs);
        QVERIFY2(took.elapsed() < runLimitMs, qPrintable(QString::number(took.elapsed())));
        // QTEST compares with the row's "connections" column: one for the probe alone, two when
        // the toolkit connects after it.
        QTEST(bus.connections(), "connections");
        QFile log(tmp + QStringLiteral("/quorvale/quorvale-test-logs/logs/desktop.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        // The log tells which of the two waits ended the silence, which the exit code and the
        // picture can't show. On failure the whole log is printed.
        QVERIFY2(lines.contains(logged), lines.constData());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFile::exists(picture));
    }

    void modeFromSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("mode");
        QTest::newRow("dark") << "dark" << 0;
        QTest::newRow("light") << "light" << 1;
        QTest::newRow("system") << "system" << 2;
        // The comparison is case-sensitive, and whatever isn't recognised falls back to 0, dark.
        QTest::newRow("capitalised Light") << "Light" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unknown word") << "sepia" << 0;
    }

    void modeFromSetting()
    {
        QFETCH(QString, value);
        QFETCH(int, mode);
        QCOMPARE(Theme::modeFromSetting(value), mode);
    }

    void applyChoosesTheTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("portal");
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        // In this row and the next the portal says the opposite of the chosen mode, so a theme
        // that asked it anyway would fail.
        QTest::newRow("dark, whatever the desktop") << 0 << int(ReadOnePortal) << 2u << true;
        QTest::newRow("light") << 1 << int(ReadOnePortal) << 1u << false;
        // A number that is none of the modes gives the light table, unlike an unknown setting
        // word, which modeFromSetting turns into dark.
        QTest::newRow("unknown mode number") << 7 << int(NoPortal) << 0u << false;
        QTest::newRow("system, no portal, no desktop palette") << 2 << int(NoPortal) << 0u << true;
        QTest::newRow("system, portal says dark") << 2 << int(ReadOnePortal) << 1u << true;
        QTest::newRow("system, portal says light") << 2 << int(ReadOnePortal) << 2u << false;
        QTest::newRow("system, older portal says light") << 2 << int(ReadOnlyPortal) << 2u << false;
        // No preference counts like no portal at all: both end in the dark table.
        QTest::newRow("system, portal has no preference") << 2 << int(ReadOnePortal) << 0u << true;
    }

    void applyChoosesTheTable()
    {
        QFETCH(int, mode);
        QFETCH(int, portal);
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        // Fixed modes don't depend on the portal, so their rows still run without a daemon.
        if (portal != NoPortal && !m_portal && mode == Theme::System) {
            QSKIP("no bus daemon to stand in for the desktop portal");
        }
        setPortal(Portal(portal), scheme);
        // Start from the other table, so that nothing passes by staying put.
        Theme::apply(themeTestApp(), dark ? Theme::Light : Theme::Dark, 100, false);

        Theme::apply(themeTestApp(), mode, 100, false);

        const Theme::Colors& table = dark ? Theme::darkColors() : Theme::lightColors();
        QCOMPARE(Theme::canvasColor(), table.canvas);
        // Written out as numbers and not taken from the table, so a changed icon colour is
        // noticed.
        QCOMPARE(Theme::iconColor(), dark ? QColor(0xD8DCDEu) : QColor(0x333A3Eu));
        QCOMPARE(themeTestApp()->styleSheet(), Theme::styleSheet(table, false));
        // Without its sheet the application shows the style underneath: Fusion.
        themeTestApp()->setStyleSheet(QString());
        // The theme may wrap Fusion in a proxy style of its own, and then the name to check is
        // that of the style inside.
        const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        QCOMPARE((proxy ? proxy->baseStyle() : QApplication::style())->name(), QStringLiteral("fusion"));
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window), table.window);
        QCOMPARE(palette.color(QPalette::Base), table.panel);
        QCOMPARE(palette.color(QPalette::Active, QPalette::Text), table.text);
        // Disabled text has its own colour in the palette, so widgets that paint from it and not
        // from the sheet are dimmed as well.
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), table.textDim);
        QCOMPARE(palette.color(QPalette::Highlight), QColor(Theme::accent));
    }

    void systemModeFollowsTheDesktopUntilLeft()
    {
        if (!m_portal) {
            QSKIP("no bus daemon to stand in for the desktop portal");
        }
        // Starts with the portal saying light, so the later step to dark is a visible change.
        setPortal(ReadOnePortal, 2);
        Theme::apply(themeTestApp(), Theme::System, 100, false);
        // Measured at 100 percent, the size that the 125 percent check below multiplies.
        const qreal base = QApplication::font().pointSizeF();
        // Applies system mode a second time with other options; the later change must use these
        // and not the ones from the first call.
        Theme::apply(themeTestApp(), Theme::System, 125, true);
        QCOMPARE(Theme::canvasColor(), Theme::lightColors().canvas);
        // Kept so that its cache key can be compared after the change.
        const QIcon before = Theme::icon("open");

        // The scheme is stored first, because announce sends whatever is stored when it runs.
        m_portal->scheme = 1;
        announce();
        // The notice crosses the bus and is handled in this thread's event loop, so the change is
        // waited for.
        QTRY_COMPARE(Theme::canvasColor(), Theme::darkColors().canvas);
        // The latest font size and focus frame stay, and icons drawn from now on match.
        QCOMPARE(themeTestApp()->styleSheet(), Theme::styleSheet(Theme::darkColors(), true));
        QCOMPARE(QApplication::font().pointSizeF(), base * 1.25);
        QVERIFY(Theme::icon("open").cacheKey() != before.cacheKey());

        // After a fixed choice a change is ignored. The probe sees two notices:
        // by the second the theme has handled the first.
        PortalProbe probe;
        // Joined by SLOT with a signature, whose types must match the signal's: two strings and a
        // variant.
        QVERIFY(QDBusConnection::sessionBus().connect(themeTestPortalService, themeTestPortalPath,
                                                      themeTestPortalInterface, "SettingChanged", &probe,
                                                      SLOT(settingChanged(QString, QString, QDBusVariant))));
        QSignalSpy seen(&probe, &PortalProbe::seen);
        Theme::apply(themeTestApp(), Theme::Dark, 100, false);
        m_portal->scheme = 2;
        announce();
        announce();
        // Waiting for the probe is what gives the next check its meaning: without it the colour
        // would be compared before any notice had arrived.
        QTRY_COMPARE(seen.count(), 2);
        QCOMPARE(Theme::canvasColor(), Theme::darkColors().canvas);
        QDBusConnection::sessionBus().disconnect(themeTestPortalService, themeTestPortalPath,
                                                 themeTestPortalInterface, "SettingChanged", &probe,
                                                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

    void fontPercentScalesTheFirstSize_data()
    {
        QTest::addColumn<QList<int>>("percents");
        QTest::addColumn<qreal>("factor");
        QTest::newRow("125") << QList<int>{125} << 1.25;
        // The percentage is held between 80 and 200: 50 gives a factor of 0.8, and 300 gives 2.0.
        QTest::newRow("below the range") << QList<int>{50} << 0.8;
        QTest::newRow("above the range") << QList<int>{300} << 2.0;
        // If each call scaled the current font, the result would be 1.5 * 1.5 = 2.25. The size
        // must be worked out from the first one.
        QTest::newRow("150 twice does not compound") << QList<int>{150, 150} << 1.5;
        QTest::newRow("back to 100") << QList<int>{200, 100} << 1.0;
    }

    void fontPercentScalesTheFirstSize()
    {
        QFETCH(QList<int>, percents);
        QFETCH(qreal, factor);
        Theme::apply(themeTestApp(), Theme::Dark, 100, false);
        // 100 percent is applied just before, so this is the unscaled size whatever ran earlier.
        const qreal base = QApplication::font().pointSizeF();
        QVERIFY(base > 0);
        for (const int percent : percents) {
            Theme::apply(themeTestApp(), Theme::Dark, percent, false);
        }
        QCOMPARE(QApplication::font().pointSizeF(), base * factor);
    }

    void styleSheetLeavesNoPlaceholder_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("strongFocus");
        QTest::newRow("dark") << true << false;
        QTest::newRow("light") << false << false;
        QTest::newRow("dark with strong focus") << true << true;
        QTest::newRow("light with strong focus") << false << true;
    }

    void styleSheetLeavesNoPlaceholder()
    {
        QFETCH(bool, dark);
        QFETCH(bool, strongFocus);
        const Theme::Colors& table = dark ? Theme::darkColors() : Theme::lightColors();
        const QString sheet = Theme::styleSheet(table, strongFocus);

        // Finds a dollar sign followed by a letter, digit or underscore, which is how an
        // unreplaced name in the template looks.
        static const QRegularExpression placeholder(R"(\$\w)");
        const QRegularExpressionMatch left = placeholder.match(sheet);
        // The message quotes the sheet from 20 characters before the leftover, enough to find the
        // rule it belongs to.
        QVERIFY2(!left.hasMatch(), qPrintable(sheet.mid(left.capturedStart() - 20, 40)));
        for (const QColor& colour :
             {table.window, table.panel, table.raised, table.border, table.text, table.textDim, table.hover,
              table.checkedBg, table.checkedText, table.field}) {
            // Each of these colours must turn up somewhere in the sheet, so a table entry that no
            // rule uses any more is noticed.
            QVERIFY2(sheet.contains(colour.name()), qPrintable(colour.name()));
        }

        // The last line tells how the sheet ends. The strong focus rule has to stand there, since
        // among rules of equal weight the later one wins.
        const QStringList rules = sheet.trimmed().split('\n');
        if (strongFocus) {
            QCOMPARE(rules.last().trimmed(),
                     QStringLiteral("*:focus { outline: none; border: 2px solid #2FA86B; }"));
        } else {
            QCOMPARE(
                rules.last().trimmed(),
                QStringLiteral("QListWidget#PrefCategories::item:selected { background: %1; color: %2; }")
                    .arg(table.checkedBg.name(), table.checkedText.name()));
        }
    }

    void disabledMenuEntriesReadDimmer_data() { themeTestBothTables(); }
    void disabledMenuEntriesReadDimmer()
    {
        QFETCH(bool, dark);
        themeTestApplyTable(dark);
        QMenu menu;
        QAction* enabled = menu.addAction(QStringLiteral("Print document"));
        // The same words as above, so the two entries differ in nothing but their state and their
        // contrasts can be compared.
        QAction* disabled = menu.addAction(QStringLiteral("Print document"));
        disabled->setEnabled(false);
        // The menu is never shown, only grabbed, so it has to be given its size by hand.
        menu.resize(menu.sizeHint());
        const QImage shot = menu.grab().toImage();
        const QRect on = menu.actionGeometry(enabled);
        const QRect off = menu.actionGeometry(disabled);
        // A spot near the entry's top right corner, clear of the text, gives the plain background.
        const QColor background = shot.pixelColor(on.right() - 2, on.top() + 2);
        // A lighter copy of the text beside it (etching) would stand out more
        // than the text itself on the dark table.
        const int onContrast = themeTestContrast(shot, on, background);
        const int offContrast = themeTestContrast(shot, off, background);
        // The disabled text must stay below three quarters of the enabled contrast: with 160 for
        // the enabled entry, 119 passes and 120 fails.
        QVERIFY2(offContrast < onContrast * 3 / 4,
                 qPrintable(QStringLiteral("%1 %2").arg(offContrast).arg(onContrast)));
        // Asks the style itself as well, since a faint etched copy might slip under the contrast
        // limit.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_EtchDisabledText), 0);
    }

    void dropDownListsShowTheirChosenRow_data() { themeTestBothTables(); }
    void dropDownListsShowTheirChosenRow()
    {
        QFETCH(bool, dark);
        themeTestApplyTable(dark);
        QComboBox box;
        box.addItems({QStringLiteral("Decimal"), QStringLiteral("Roman"), QStringLiteral("Letters")});
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.showPopup();
        QAbstractItemView* list = box.view();
        QTRY_VERIFY(list->isVisible());
        // The second row is made current, so the first, which the box has selected from the start,
        // can't be mistaken for it.
        list->setCurrentIndex(box.model()->index(1, 0));
        const QRect row = list->visualRect(box.model()->index(1, 0));
        // visualRect answers in the viewport's coordinates, so the viewport is grabbed and not the
        // whole list.
        const QImage shot = list->viewport()->grab().toImage();
        // Mostly the accent, with the entry's text in white on it.
        const QRect inside = row.adjusted(2, 2, -2, -2) & shot.rect();
        QVERIFY(inside.width() > 20);
        QVERIFY(themeTestCount(shot, inside, QColor(Theme::accent)) > inside.width() * inside.height() / 2);
        QVERIFY(themeTestCount(shot, inside, Qt::white) > 0);
        // The popup is a window of its own; it is closed before the box goes.
        box.hidePopup();
    }

    void spinBoxesShowTheirArrows_data() { themeTestBothTables(); }
    void spinBoxesShowTheirArrows()
    {
        QFETCH(bool, dark);
        const Theme::Colors& table = themeTestApplyTable(dark);
        QSpinBox spin;
        spin.setRange(0, 10);
        // In the middle of the range, so both arrows are enabled; at 0 or 10 one of them would be
        // drawn as disabled.
        spin.setValue(5);
        spin.resize(120, spin.sizeHint().height());
        const QImage shot = spin.grab().toImage();
        QStyleOptionSpinBox option;
        // Fills in the size, state and palette only; the parts of the spin box are asked for on
        // the next line.
        option.initFrom(&spin);
        option.subControls = QStyle::SC_All;
        for (const QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            // The style tells where each button lies, so the test doesn't depend on fixed
            // positions.
            const QRect rect = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, button, &spin);
            QVERIFY(!rect.isEmpty());
            // Four pixels in the text colour are enough for a small arrow, while an empty button
            // has none.
            QVERIFY2(themeTestCount(shot, rect, table.text) >= 4, qPrintable(QString::number(int(button))));
        }
    }

    void keyboardFocusShows_data() { themeTestBothTables(); }
    void keyboardFocusShows()
    {
        QFETCH(bool, dark);
        const QColor accent(Theme::accent);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QPushButton(QStringLiteral("First"));
        auto* second = new QPushButton(QStringLiteral("Second"));
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(list);
        themeTestApplyTable(dark);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The first button takes the focus so that the other two can be measured without it.
        first->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(first->hasFocus());

        // Counts accent-coloured pixels over the whole widget. A figure means something only next
        // to another from the same widget, as it may show the accent without focus too.
        const auto marks = [&accent](QWidget* widget) {
            const QImage shot = widget->grab().toImage();
            return themeTestCount(shot, shot.rect(), accent);
        };
        const int unfocused = marks(second);
        const int listUnfocused = marks(list);
        // A real Tab press moves the focus, so the widget learns that it came from the keyboard
        // and draws its mark accordingly.
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(second->hasFocus());
        const int thin = marks(second);
        QVERIFY2(thin > unfocused, qPrintable(QStringLiteral("%1 %2").arg(thin).arg(unfocused)));
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(marks(list) > listUnfocused);

        // The accessibility option makes the mark stronger.
        Theme::apply(themeTestApp(), dark ? Theme::Dark : Theme::Light, 100, true);
        // The focus is on the list by now. Giving the Tab reason brings it back to the second
        // button as the keyboard would.
        second->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(second->hasFocus());
        // Compared with the normal mark of the same button, so only the option can account for the
        // extra pixels.
        QVERIFY(marks(second) > thin);
    }

    void tabsAndToolsThatDoNotFitCanBeReached_data() { themeTestBothTables(); }
    void tabsAndToolsThatDoNotFitCanBeReached()
    {
        QFETCH(bool, dark);
        const Theme::Colors& table = themeTestApplyTable(dark);

        // Tabs: scroll arrows that show, and no line along the strip.
        QTabWidget tabs;
        tabs.setDocumentMode(true);
        // Six such names are far wider than the 400 pixels set below, so the tab bar has to offer
        // scrolling.
        for (int i = 0; i < 6; ++i) {
            tabs.addTab(new QWidget, QStringLiteral("a-long-document-name-%1.pdf").arg(i));
        }
        tabs.resize(400, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QVERIFY(!tabs.tabBar()->drawBase());
        const QImage strip = tabs.tabBar()->grab().toImage();
        // The tab bar's two scroll buttons are its own children, created by Qt, and can only be
        // reached by searching.
        const QList<QToolButton*> arrows = tabs.tabBar()->findChildren<QToolButton*>();
        QCOMPARE(arrows.size(), 2);
        for (QToolButton* arrow : arrows) {
            QVERIFY(arrow->isVisible());
            // Something drawn on the button that stands out from its background.
            const QRect shown = arrow->geometry() & strip.rect();
            QVERIFY(!shown.isEmpty());
            const int contrast = themeTestContrast(strip, shown, table.window);
            QVERIFY2(contrast > 40,
                     qPrintable(QStringLiteral("%1: %2").arg(int(arrow->arrowType())).arg(contrast)));
        }

        // Tool bars: an overflow button wide enough to see.
        QMainWindow window;
        auto* bar = new QToolBar;
        // Twelve labelled commands don't fit into the 300 pixels of the window, which brings up
        // the overflow button.
        for (int i = 0; i < 12; ++i) {
            bar->addAction(QStringLiteral("Command %1").arg(i));
        }
        window.addToolBar(bar);
        window.setCentralWidget(new QWidget);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This is the object name Qt gives the button inside its tool bars; there is no public
        // function that returns it.
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more);
        // The button appears once the layout has found out what doesn't fit, which may be after
        // the window is shown.
        QTRY_VERIFY(more->isVisible());
        QVERIFY2(more->width() >= 20, qPrintable(QString::number(more->width())));
    }

    // "$text" begins "$textDim": replacing the shorter first would leave
    // "#xxxxxxDim" behind.
    void longerPlaceholdersAreReplacedFirst()
    {
        // A copy, so the real light table stays as it is. Three text colours get values that are
        // easy to spot, and the others remain those of the light table.
        Theme::Colors colours = Theme::lightColors();
        colours.text = QColor(0x111111u);
        colours.textDim = QColor(0x222222u);
        colours.checkedText = QColor(0x333333u);
        const QString sheet = Theme::styleSheet(colours, false);
        // This is what a wrong order would leave: "$text" replaced inside "$textDim" gives
        // "#111111" followed by "Dim".
        QVERIFY(!sheet.contains("#111111Dim"));
        // One rule for each of the three names shows that every placeholder got its own colour and
        // not that of a similar one.
        QVERIFY(sheet.contains("QLabel#FindStatus { color: #222222; }"));
        QVERIFY(sheet.contains("QTabBar::tab:selected { color: #111111;"));
        QVERIFY(sheet.contains("QToolButton:checked { background: #ddf2e6; color: #333333; }"));
    }
};

QUORVALE_TEST(ThemeTest)
#include "ThemeTest.moc"

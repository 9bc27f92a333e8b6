#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "HeldSettings.h"
#include "MainWindow.h"
#include "PreferencesDialog.h"
#include "Prefs.h"
#include "ProgramSources.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QHash>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A settings object that can write (not const), one made to write at once,
// or a write through a temporary object.
const QRegularExpression settingsWriter(QStringLiteral(
    R"((?<![\w:])(?<!const )(QSettings\s+\w+|QSettings\s*[&*]|new\s+QSettings|QSettings\(\)\s*\.\s*(?:setValue|remove|clear|sync|beginWriteArray)))"));

const QHash<QString, const char*> settingsWritersKept = {
    {"app/Prefs.cpp: QSettings settings", "Prefs::setValues, the one writer: on the window thread it runs beside the "
                                          "window"},
};

} // namespace

// Writing the settings file flushes it to disk, which takes a while on a busy
// disk: every write goes through one writer, which runs beside the window, so
// the window answers meanwhile, and a read made after it sees it.
class SettingsWritesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;

    QString document() const { return m_dir.filePath("three.pdf"); }

private slots:
    void initTestCase()
    {
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        QVERIFY(!TestPdf::write(document(), TestPdf::textPages(3)).isEmpty());
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { QSettings().clear(); }

    // Reads the program's sources: a settings object that can write, made
    // anywhere but in the one writer, fails.
    void everyWriteGoesThroughTheOneWriter()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                QStringList writers;
                for (auto it = settingsWriter.globalMatch(line); it.hasNext();) {
                    writers.append(it.next().captured(1));
                }
                return writers;
            },
            settingsWritersKept.keys());
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }

    // Window routes that write settings, each with a settings format whose
    // writes wait for the window to handle an event: a write made on the
    // window thread waits out its limit.
    void theWindowAnswersWhileSettingsAreWritten_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written");
        QTest::newRow("a setting of a step") << QStringList{"set:general/theme=light"} << "General/theme"
                                             << "light";
        QTest::newRow("the signer's details") << QStringList{"identity:email=ann@example.org"} << "identity/email"
                                              << "ann@example.org";
        QTest::newRow("the fill text size") << QStringList{"fillsize:14"} << "forms/fillTextSize" << "14";
        QTest::newRow("the time stamp server") << QStringList{"timestamp:digicert"}
                                               << "signatures/timestampServer" << "digicert";
        QTest::newRow("closing a tab remembers its page") << QStringList{"closetab"} << "documents/lastPages"
                                                          << "0";
        QTest::newRow("the open dialog's folder") << QStringList{"nextpaths:" + document(), "file.open"} << "lastDir"
                                                  << m_dir.path();
    }
    void theWindowAnswersWhileSettingsAreWritten()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, key);
        MainWindow window;
        QVERIFY(window.openFile(document()));
        int waitedOut = 0;
        QVariant read;
        {
            const HeldSettingsScope held;
            const CapturedOutput out(stdout);
            for (const QString& step : steps) {
                QVERIFY2(window.runTestStep(step), qPrintable(step));
            }
            waitedOut = HeldSettings::waitedOut();
            read = QSettings().value(key);
        }
        QCOMPARE(waitedOut, 0);
        // The write has ended: a read now sees it.
        if (key == QLatin1String("documents/lastPages")) {
            QCOMPARE(read.toMap().size(), 1);
            QTEST(read.toMap().first().toString(), "written");
        } else {
            QTEST(read.toString(), "written");
        }
    }

    // OK or Apply in Preferences writes every setting of the dialog at once,
    // beside the window.
    void preferencesAreWrittenBesideTheWindow()
    {
        const MainWindow window;
        PreferencesDialog dialog(nullptr);
        dialog.findChild<QLineEdit*>("author")->setText("Ann");
        int waitedOut = 0;
        int writes = 0;
        QString author;
        {
            const HeldSettingsScope held;
            QVERIFY(dialog.apply());
            writes = HeldSettings::writes();
            waitedOut = HeldSettings::waitedOut();
            author = Prefs::value(Prefs::commenting::author).toString();
        }
        QCOMPARE(waitedOut, 0);
        // Flushed once for the whole dialog.
        QCOMPARE(writes, 1);
        QCOMPARE(author, "Ann");
    }
};

QUORVALE_TEST(SettingsWritesTest)
#include "SettingsWritesTest.moc"

/*
 * Checks the list of installed fonts: that expected families appear with existing files, that a
 * font in the user's own directory follows the machine's, and that a test can replace the list and
 * get the real one back. The list outlives a single call, so the tests clear it whenever the next
 * call has to look again.
 */
#include "TestRegistry.h"

#include "content/InstalledFonts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Keeps the order of the list, which the test of machine and user fonts relies on when it takes
// the first and last match.
QList<InstalledFont> installedNamed(const QList<InstalledFont>& fonts, const QString& name)
{
    QList<InstalledFont> out;
    for (const InstalledFont& font : fonts) {
        if (font.name == name) {
            out.append(font);
        }
    }
    return out;
}

// Sets an environment variable for the life of the object.
class InstalledEnvironment
{
public:
    InstalledEnvironment(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name))
    {
        // Has to be asked before qputenv below, after which the variable is always set. The flag
        // is needed because qgetenv gives an empty value both for an unset variable and for an
        // empty one.
        m_had = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~InstalledEnvironment()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
    QByteArray m_old;
    bool m_had = false;
};

} // namespace

class InstalledFontsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, failed ones included, so no list
    // filled or found by one test reaches the next.
    void cleanup() { InstalledFonts::clearListForTests(); }

    void theStandInFamiliesAreListedWithTheirFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Liberation Sans") << "Liberation Sans (TrueType)";
        QTest::newRow("Liberation Serif Bold") << "Liberation Serif Bold (TrueType)";
        QTest::newRow("Carlito") << "Carlito (TrueType)";
        QTest::newRow("Caladea Italic") << "Caladea Italic (TrueType)";
        QTest::newRow("DejaVu Sans") << "DejaVu Sans (TrueType)";
    }
    void theStandInFamiliesAreListedWithTheirFiles()
    {
        QFETCH(QString, name);
        const QList<InstalledFont> found = installedNamed(InstalledFonts::list(), name);
        // Stops here on an empty result, since first() below needs at least one entry.
        QVERIFY2(!found.isEmpty(), "the setup installs the stand-in fonts");
        QVERIFY(QDir::isAbsolutePath(found.first().file));
        QVERIFY(found.first().file.endsWith(QLatin1String(".ttf")));
        QVERIFY(QFile::exists(found.first().file));
    }

    void theUsersFontsComeAfterTheMachines()
    {
        const QList<InstalledFont> machine =
            installedNamed(InstalledFonts::list(), QStringLiteral("Liberation Sans (TrueType)"));
        QVERIFY(!machine.isEmpty());

        QTemporaryDir home;
        // Declared after the directory, so the variables are restored before it is deleted.
        InstalledEnvironment homeVariable("HOME", QFile::encodeName(home.path()));
        InstalledEnvironment dataVariable("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
        InstalledEnvironment cacheVariable("XDG_CACHE_HOME", QFile::encodeName(home.filePath(".cache")));
        QVERIFY(QDir().mkpath(home.filePath(".local/share/fonts")));
        // The file name differs from the font's, yet the copy is looked up as Liberation Sans: the
        // listed name has to come from the font itself.
        const QString copy = home.filePath(".local/share/fonts/MySans.ttf");
        QVERIFY(QFile::copy(machine.first().file, copy));
        InstalledFonts::clearListForTests();

        const QList<InstalledFont> both =
            installedNamed(InstalledFonts::list(), QStringLiteral("Liberation Sans (TrueType)"));
        // Counted against the earlier result because the machine may list several files under this
        // name.
        QCOMPARE(both.size(), machine.size() + 1);
        QCOMPARE(both.first().file, machine.first().file);
        QCOMPARE(both.last().file, copy);
    }

    void testsFillTheList()
    {
        const QList<InstalledFont> mine = {
            {QStringLiteral("Only (TrueType)"), QStringLiteral("/nowhere/only.ttf")}};
        InstalledFonts::setListForTests(mine);
        QCOMPARE(InstalledFonts::list().size(), 1);
        QCOMPARE(InstalledFonts::list().first().file, mine.first().file);
        InstalledFonts::clearListForTests();
        // The filled list had exactly one entry, so more than one shows that it is gone.
        QVERIFY(InstalledFonts::list().size() > 1);
    }
};

QUORVALE_TEST(InstalledFontsTest)
#include "InstalledFontsTest.moc"

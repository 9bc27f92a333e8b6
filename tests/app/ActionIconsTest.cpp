/*
 * Checks the table that pairs commands with icons, the icons the window really carries, and their
 * colour after a theme change. Each test runs on a fresh MainWindow from init; cleanup destroys it
 * and then removes the stored theme, so that no test inherits another's setting. Colours are
 * judged by drawn pixels: shownIcons picks one icon from each of four places, and
 * iconsStrokeColour reads its stroke.
 */
#include "TestRegistry.h"

#include "MainWindow.h"
#include "Prefs.h"
#include "Theme.h"

#include <QAction>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The colour of the most opaque pixel of the icon at 24 x 24: the stroke's,
// give or take the rounding of partly covered pixels.
QColor iconsStrokeColour(const QIcon& icon)
{
    // ARGB32 isn't premultiplied, so a partly covered pixel keeps the stroke's colour instead of a
    // darkened one.
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent: an empty icon ends as black, which is outside the tolerance of
    // both themes.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > qAlpha(best)) {
                best = image.pixel(x, y);
            }
        }
    }
    return QColor(qRed(best), qGreen(best), qBlue(best));
}

} // namespace

// The commands' line icons, and how applying preferences redraws them.
class ActionIconsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    // The icons the window shows: a command's, a rail entry's, the menu
    // button's and that of the global bar's button for what does not fit.
    QList<QIcon> shownIcons() const
    {
        // Qt itself gives the toolbar's extension button the name looked up below.
        const auto* bar = m_window->findChild<QToolBar*>("GlobalBar");
        return {m_window->action("file.open")->icon(), m_window->railActions.at(5)->icon(),
                m_window->findChild<QToolButton*>("menuButton")->icon(),
                bar->findChild<QToolButton*>("qt_toolbar_ext_button")->icon()};
    }

private slots:
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup()
    {
        m_window.reset();
        QSettings().remove(Prefs::storedKey("general/theme"));
    }

    void theTableNamesEachCommandOnceWithAKnownIcon()
    {
        const auto& table = MainWindow::actionIconTable();
        // A new command changes this count; the count of icons below changes only if its icon is
        // new to the table. 166 commands share 120 icons, so an icon may repeat but an id may not.
        QCOMPARE(table.size(), 166);
        QSet<QString> ids;
        QSet<QString> icons;
        const QStringList names = Theme::iconNames();
        for (const auto& [id, icon] : table) {
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            icons.insert(icon);
            QVERIFY2(names.contains(icon), qPrintable(icon));
        }
        QCOMPARE(icons.size(), 120);
        // Same address, so each call hands out one table and not a new copy.
        QCOMPARE(&MainWindow::actionIconTable(), &table);
    }

    void registeredCommandsOfTheTableShowTheirIcon()
    {
        for (const auto& [id, icon] : MainWindow::actionIconTable()) {
            // The table may name commands that this window hasn't registered; those are passed
            // over.
            if (QAction* a = m_window->action(id)) {
                QVERIFY2(!a->icon().isNull(), qPrintable(id));
                // QIcon has no comparison, so both are drawn at the same size and their pixels
                // compared.
                QCOMPARE(a->icon().pixmap(24).toImage(), Theme::icon(icon).pixmap(24).toImage());
            }
        }
        // These commands must be registered but carry no icon; action's result is used without a
        // null check.
        for (const char* id : {"tab.next", "tab.previous", "view.leaveMode", "view.previousPane",
                               "find.matchCase", "find.wholeWords", "find.highlightAll"}) {
            QVERIFY2(m_window->action(id)->icon().isNull(), id);
        }
        for (const QIcon& icon : shownIcons()) {
            QVERIFY(!icon.isNull());
        }
    }

    void aThemeChangeRedrawsEveryIconInItsColour_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("light") << "light" << QColor(0x33, 0x3A, 0x3E);
        QTest::newRow("dark") << "dark" << QColor(0xD8, 0xDC, 0xDE);
    }
    void aThemeChangeRedrawsEveryIconInItsColour()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, colour);
        // From the other theme to this one.
        Prefs::setValue(Prefs::general::theme, theme == "light" ? "dark" : "light");
        // The window takes on the other theme first. Otherwise its icons might have the expected
        // colour from the start, and the test would pass without any redraw.
        m_window->applyPreferences();
        QVERIFY(m_window->runTestStep("set:general/theme=" + theme));
        for (const QIcon& icon : shownIcons()) {
            const QColor stroke = iconsStrokeColour(icon);
            // Two steps per channel allow for rounding: light's red of 0x33 (51) accepts 49 to 53.
            QVERIFY2(qAbs(stroke.red() - colour.red()) <= 2 && qAbs(stroke.green() - colour.green()) <= 2 &&
                         qAbs(stroke.blue() - colour.blue()) <= 2,
                     qPrintable(stroke.name()));
        }
    }
};

QUORVALE_TEST(ActionIconsTest)
#include "ActionIconsTest.moc"

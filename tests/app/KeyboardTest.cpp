#include "TestRegistry.h"

#include "MainWindow.h"
#include "TabStops.h"
#include "TestPdf.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// What a test calls a control: its object name, a tool button's action id, or
// its class.
QString stopName(const QWidget* widget)
{
    if (!widget) {
        return QStringLiteral("(none)");
    }
    if (!widget->objectName().isEmpty()) {
        return widget->objectName();
    }
    if (const auto* button = qobject_cast<const QToolButton*>(widget)) {
        if (button->defaultAction() && !button->defaultAction()->objectName().isEmpty()) {
            return button->defaultAction()->objectName();
        }
        return button->text();
    }
    return QString::fromLatin1(widget->metaObject()->className());
}

// The controls Tab reaches from the first one, once round, pressing the key
// on whatever holds the focus, as a user does.
QStringList tabRound(QWidget* window, Qt::Key key)
{
    QStringList names;
    const QList<QWidget*> stops = TabStops::inReadingOrder(window);
    if (stops.isEmpty()) {
        return names;
    }
    stops.first()->setFocus(Qt::OtherFocusReason);
    for (qsizetype i = 0; i <= stops.size(); ++i) {
        names.append(stopName(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    return names;
}

} // namespace

// Everything in the main window is reachable from the keyboard: Tab goes
// through the controls in reading order, Return presses the one that has the
// focus.
class KeyboardTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_three;
    std::unique_ptr<MainWindow> m_window;
    // The popup open while a key's own event loop ran.
    QString m_opened;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_three = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
    }
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1400, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void tabGoesThroughTheWindowInReadingOrder_data()
    {
        QTest::addColumn<bool>("organiser");
        QTest::addColumn<QStringList>("stops");
        // The global bar, the tools list, the tabs, the page (or the
        // organiser's bar and pages), the side panel and its rail, and the
        // status bar's page and zoom controls.
        const QStringList bar{"menuButton", "tab.home", "view.toolsPanel", "searchField", "file.print",
                              "file.open",  "AllToolsPanel", "qt_tabwidget_tabbar"};
        const QStringList side{"panel.pages",  "rail.pages",  "rail.bookmark",    "rail.attachment",
                               "rail.comment", "rail.layers", "rail.certificate", "pageField",
                               "zoomOutButton", "zoomCombo",  "zoomInButton"};
        QTest::newRow("page view") << false << bar + QStringList{"DocumentView"} + side;
        // The organiser's bar shows what fits and offers the rest behind its
        // extension button.
        const QStringList organiser{"OrganizeInsert", "Rotate left",           "Rotate right", "Delete",
                                    "Extract…",       "qt_toolbar_ext_button", "OrganizeGrid"};
        QTest::newRow("organiser") << true << bar + organiser + side;
    }
    void tabGoesThroughTheWindowInReadingOrder()
    {
        QFETCH(bool, organiser);
        QFETCH(QStringList, stops);
        QVERIFY(m_window->openFile(m_three));
        if (organiser) {
            m_window->action(QStringLiteral("pages.organize"))->trigger();
        }
        const QStringList forward = tabRound(m_window.get(), Qt::Key_Tab);
        QCOMPARE(forward, stops + stops.mid(0, 1));
        // Shift+Tab goes back the same way.
        QStringList backward = tabRound(m_window.get(), Qt::Key_Backtab);
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, stops + stops.mid(0, 1));
    }

    // A control hidden while it has the focus hands it on to the control
    // after it, not back to the start of the window.
    void hidingTheFocusMovesItToTheNextControl()
    {
        QVERIFY(m_window->openFile(m_three));
        m_window->searchField->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), m_window->searchField);
        m_window->searchField->hide();
        QCOMPARE(stopName(QApplication::focusWidget()), QStringLiteral("file.print"));
    }

    void returnOnTheMenuButtonOpensTheMenu()
    {
        auto* button = m_window->findChild<QToolButton*>(QStringLiteral("menuButton"));
        QVERIFY(button);
        // Reached as a user reaches it: Shift+Tab from the page.
        QVERIFY(m_window->openFile(m_three));
        m_window->searchField->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 8 && QApplication::focusWidget() != button; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        }
        QCOMPARE(QApplication::focusWidget(), button);
        m_opened.clear();
        // The menu runs its own loop until it closes: it is read and closed
        // from inside that loop.
        QTimer::singleShot(0, this, [this] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                m_opened = popup->objectName();
                popup->close();
            }
        });
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(m_opened, QStringLiteral("globalMenu"));
    }
};

QUORVALE_TEST(KeyboardTest)
#include "KeyboardTest.moc"

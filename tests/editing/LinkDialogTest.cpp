/*
 * Drives the link dialog through its named child widgets and checks the link it hands back. Each
 * test fills a LinkInfo, builds a dialog from it and the view's state, acts on the widgets or
 * through applyTestAnswer, then reads dialog.link(). No state is shared: each test or data row
 * builds its own dialogs. Pages are counted from 0 in the link and from 1 on screen, and -1 stands
 * for no height or no target page.
 */
#include "TestRegistry.h"

#include "LinkDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

class LinkDialogTest : public QObject
{
    Q_OBJECT

    template <typename T> static T* child(LinkDialog& dialog, const char* name)
    {
        // The lookup goes by object name and type, so renaming a widget in the dialog breaks these
        // tests at run time, not at compile time. qFatal ends the whole test program, so callers
        // can use the result without a null check.
        auto* found = dialog.findChild<T*>(QLatin1String(name));
        if (!found) {
            qFatal("no %s", name);
        }
        return found;
    }

    static void pressOk(LinkDialog& dialog)
    {
        // Clicking the real button runs the dialog's own check of the input, which calling
        // accept() directly could bypass.
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }

private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
    // each row.
    void startsFromTheLinkAndHandsItBack_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QChar>("highlight");
        QTest::addColumn<QString>("thickness");
        QTest::addColumn<double>("widthBack");
        QTest::addColumn<QString>("highlightShown");
        // Widths snap to whole points with halves going up: 2.4 comes back as 2, 2.5 as 3 and 1.4
        // as 1. An untouched dialog can therefore still change a fractional width.
        QTest::newRow("2.4 points is medium") << 2.4 << QChar('I') << "Medium" << 2.0 << "Invert";
        QTest::newRow("2.5 points is thick") << 2.5 << QChar('N') << "Thick" << 3.0 << "None";
        QTest::newRow("under 1.5 points is thin") << 1.4 << QChar('O') << "Thin" << 1.0 << "Outline";
        QTest::newRow("push is inset") << 1.0 << QChar('P') << "Thin" << 1.0 << "Inset";
        QTest::newRow("an unknown highlight is none") << 1.0 << QChar('X') << "Thin" << 1.0 << "None";
    }
    void startsFromTheLinkAndHandsItBack()
    {
        QFETCH(double, width);
        QFETCH(QChar, highlight);
        LinkInfo link;
        link.annotIndex = 3;
        link.page = 1;
        link.rect = QRectF(10, 20, 30, 40);
        link.action = 1;
        link.targetPage = 4;
        link.targetTop = 120;
        link.border = true;
        link.color = QColor(0x11, 0x22, 0x33);
        link.borderWidth = width;
        link.dashed = true;
        link.highlight = highlight;
        // The view is at page 0, height 50, while the link points to page 4, height 120. Getting 4
        // and 120 back shows that an existing link's target wins over the view.
        LinkDialog dialog(link, 10, 0, 50, false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Link properties"));
        QTEST(child<QComboBox>(dialog, "LinkThickness")->currentText(), "thickness");
        QTEST(child<QComboBox>(dialog, "LinkHighlight")->currentText(), "highlightShown");
        QCOMPARE(child<QSpinBox>(dialog, "LinkPage")->value(), 5);
        QCOMPARE(child<QPushButton>(dialog, "LinkColor")->text(), QStringLiteral("#112233"));

        const LinkInfo back = dialog.link();
        QCOMPARE(back.annotIndex, 3);
        QCOMPARE(back.page, 1);
        QCOMPARE(back.rect, link.rect);
        QCOMPARE(back.targetPage, 4);
        QCOMPARE(back.targetTop, 120.0);
        QTEST(back.borderWidth, "widthBack");
        QVERIFY(back.dashed);
        QCOMPARE(back.color, link.color);
        // A highlight the dialog doesn't know isn't preserved: X is shown as None and returned as
        // N.
        QCOMPARE(back.highlight, highlight == QChar('X') ? QChar('N') : highlight);
    }

    void newLinkStartsAtTheViewsPage()
    {
        LinkInfo link;
        link.action = 1;
        // The link names no target page, so the view's page index 2 fills the box, shown as 3 of
        // 10.
        LinkDialog dialog(link, 10, 2, -1, true);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Create link"));
        QCOMPARE(dialog.width(), 560);
        auto* page = child<QSpinBox>(dialog, "LinkPage");
        QCOMPARE(page->value(), 3);
        QCOMPARE(page->suffix(), QStringLiteral(" of 10"));
        // Without a current page there is no height to keep.
        child<QPushButton>(dialog, "LinkUseView")->click();
        QVERIFY(!child<QCheckBox>(dialog, "LinkAtHeight")->isChecked());
        QCOMPARE(dialog.link().targetTop, -1.0);
        QCOMPARE(dialog.link().targetPage, 2);

        // The same button with a height of 240 ticks the height box and passes the height on.
        LinkDialog looking(link, 10, 6, 240, true);
        child<QPushButton>(looking, "LinkUseView")->click();
        QVERIFY(child<QCheckBox>(looking, "LinkAtHeight")->isChecked());
        QCOMPARE(looking.link().targetPage, 6);
        QCOMPARE(looking.link().targetTop, 240.0);
    }

    void hiddenRectangleDisablesItsLook()
    {
        LinkInfo link;
        link.action = 1;
        link.border = false;
        link.borderWidth = 3;
        link.dashed = true;
        LinkDialog dialog(link, 1, 0, -1, true);
        QVERIFY(!child<QPushButton>(dialog, "LinkColor")->isEnabled());
        QVERIFY(!child<QComboBox>(dialog, "LinkThickness")->isEnabled());
        QVERIFY(!child<QComboBox>(dialog, "LinkStyle")->isEnabled());
        QVERIFY(child<QComboBox>(dialog, "LinkHighlight")->isEnabled());
        // Disabled controls still hand back their values, so hiding the rectangle doesn't lose its
        // width or dashes. No colour was set here, and blue comes back.
        const LinkInfo back = dialog.link();
        QVERIFY(!back.border);
        QCOMPARE(back.borderWidth, 3.0);
        QVERIFY(back.dashed);
        QCOMPARE(back.color, QColor(0, 0, 255));
        child<QCheckBox>(dialog, "LinkVisible")->setChecked(true);
        QVERIFY(child<QComboBox>(dialog, "LinkThickness")->isEnabled());
    }

    void webAddressesAreCheckedAndCompleted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<QString>("uri");
        const auto refused = [](const QString& address) {
            return QStringLiteral("A link can't open \u201C%1\u201D: it takes http, https and mailto addresses.")
                .arg(address);
        };
        QTest::newRow("a host and a path get https")
            << " example.org/a b " << QString() << "https://example.org/a%20b";
        QTest::newRow("mail in capitals keeps its scheme") << "MAILTO:ann@example.org" << QString()
                                                           << "mailto:ann@example.org";
        QTest::newRow("http stays") << "http://example.org/" << QString() << "http://example.org/";
        // The escape is U+00FC, whose UTF-8 bytes C3 BC are each percent-encoded.
        QTest::newRow("letters beyond ASCII are encoded")
            << "example.org/\u00FCber" << QString() << "https://example.org/%C3%BCber";
        QTest::newRow("ftp is refused") << "ftp://example.org/file" << refused("ftp://example.org/file") << "";
        QTest::newRow("file is refused") << "file:///etc/passwd" << refused("file:///etc/passwd") << "";
        QTest::newRow("a script is refused") << "javascript:alert(1)" << refused("javascript:alert(1)") << "";
        QTest::newRow("nothing is refused") << "   " << "Type the web address the link opens." << "";
    }
    void webAddressesAreCheckedAndCompleted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        const bool accepted = refusal.isEmpty();
        LinkInfo link;
        LinkDialog dialog(link, 1, 0, -1, true);
        // The dialog must be shown first: a hidden one would fail the visibility check for refused
        // rows and could never take focus.
        dialog.show();
        dialog.applyTestAnswer(QStringLiteral("web"), typed, false);
        auto* url = child<QLineEdit>(dialog, "LinkUrl");
        // The refusal is read before OK is pressed, so it has to follow from the fields as they
        // stand.
        QCOMPARE(dialog.refusal(), refusal);
        pressOk(dialog);
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(url->styleSheet(), accepted ? QString() : QStringLiteral("border: 1px solid #D93025;"));
        if (accepted) {
            QCOMPARE(dialog.link().action, 2);
            QTEST(dialog.link().uri, "uri");
        } else {
            // Focus may arrive only once the event loop has run, so this retries instead of
            // checking once.
            QTRY_VERIFY(url->hasFocus());
        }
    }

    void emptyFileKeepsTheDialogOpen()
    {
        LinkInfo link;
        LinkDialog dialog(link, 1, 0, -1, true);
        dialog.show();
        dialog.applyTestAnswer(QStringLiteral("file"), QStringLiteral("  "), true);
        // A name made only of blanks counts as empty, so OK leaves the dialog open and the same
        // dialog can be answered again.
        pressOk(dialog);
        QVERIFY(dialog.isVisible());
        dialog.applyTestAnswer(QStringLiteral("file"), QStringLiteral(" appendix.pdf "), true);
        pressOk(dialog);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.link().file, QStringLiteral("appendix.pdf"));
        QCOMPARE(dialog.link().targetPage, -1);
        QVERIFY(dialog.link().border);
    }

    void testAnswersChooseAPage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("targetPage");
        // The dialog has 5 pages and the view is on index 1. Typed numbers count from 1, so 999 is
        // held to page 5, index 4, and 3 gives index 2. Text that isn't a number gives index 0,
        // not the view's page.
        QTest::newRow("past the end is the last page") << "page" << "999" << 4;
        QTest::newRow("empty keeps the view's page") << "page" << "" << 1;
        QTest::newRow("an unknown kind is a page") << "other" << "3" << 2;
        QTest::newRow("not a number is the first page") << "page" << "x" << 0;
    }
    void testAnswersChooseAPage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        LinkInfo link;
        // Starting from a web link shows that choosing a page also clears the old address, not
        // just the action.
        link.action = 2;
        link.uri = QStringLiteral("https://example.org/");
        LinkDialog dialog(link, 5, 1, -1, true);
        dialog.applyTestAnswer(kind, text, false);
        QCOMPARE(dialog.link().action, 1);
        QTEST(dialog.link().targetPage, "targetPage");
        QVERIFY(dialog.link().uri.isEmpty());
    }
};

QUORVALE_TEST(LinkDialogTest)
#include "LinkDialogTest.moc"

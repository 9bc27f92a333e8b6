/*
 * Sends one key press to a text box placed between a line edit and a button, then checks where the
 * focus went and what the box holds. The three rows differ only in the modifier. The dialog is
 * really shown and activated, because focus moves only inside an active window.
 */
#include "TestRegistry.h"

#include "TextBoxTabs.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// A multi-line text box of a dialog: Tab and Shift+Tab leave it for the next
// and the previous control, Ctrl+Tab types a tab.
class TextBoxTabsTest : public QObject
{
    Q_OBJECT

private slots:
    void tabsLeaveTheBoxAndCtrlTabTypesOne_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focused"); // object name of the control with the focus after the key
        QTest::addColumn<QString>("text");
        QTest::newRow("Tab") << int(Qt::NoModifier) << "after" << "abc";
        QTest::newRow("Shift+Tab") << int(Qt::ShiftModifier) << "before" << "abc";
        QTest::newRow("Ctrl+Tab") << int(Qt::ControlModifier) << "box" << "abc\t";
    }
    void tabsLeaveTheBoxAndCtrlTabTypesOne()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, focused);
        QFETCH(QString, text);
        QDialog dialog;
        auto* column = new QVBoxLayout(&dialog);
        auto* before = new QLineEdit;
        before->setObjectName("before");
        auto* box = new QPlainTextEdit(QStringLiteral("abc"));
        box->setObjectName("box");
        auto* after = new QPushButton(QStringLiteral("OK"));
        after->setObjectName("after");
        column->addWidget(before);
        column->addWidget(box);
        column->addWidget(after);
        // Left alone, a QPlainTextEdit takes Tab as text, so the behaviour under test comes from
        // this call.
        TextBoxTabs::install(box);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        box->setFocus();
        // With the cursor behind "abc", a typed tab gives "abc\t" and not "\tabc".
        box->moveCursor(QTextCursor::End);
        QTRY_VERIFY(box->hasFocus());
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, so sending Key_Tab with Shift
        // would not be what a keyboard produces.
        const Qt::Key key = modifiers == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab;
        QTest::keyClick(box, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QCOMPARE(box->toPlainText(), text);
    }
};

QUORVALE_TEST(TextBoxTabsTest)
#include "TextBoxTabsTest.moc"

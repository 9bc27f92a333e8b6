#include "TestRegistry.h"

#include "CompareFilesDialog.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class CompareFilesDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        m_window = std::make_unique<MainWindow>();
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_testMode.reset();
    }

    void bothListsProposeTheOpenDocuments_data()
    {
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<int>("oldAt"); // the entries the lists start at
        QTest::addColumn<int>("newAt");
        QTest::newRow("no tab: a file on both sides") << 0 << 0 << 0;
        QTest::newRow("one tab on both sides") << 1 << 0 << 0;
        QTest::newRow("two tabs: the second is the new one") << 2 << 0 << 1;
        QTest::newRow("three tabs") << 3 << 0 << 1;
    }
    void bothListsProposeTheOpenDocuments()
    {
        QFETCH(int, tabCount);
        QFETCH(int, oldAt);
        QFETCH(int, newAt);
        QList<DocumentTab*> tabs;
        QStringList titles;
        for (int i = 0; i < tabCount; ++i) {
            const QString name = QStringLiteral("side-%1.pdf").arg(i);
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath(name), TestPdf::pages(1))));
            tabs.append(m_window->currentTab());
            titles.append(name);
        }
        CompareFilesDialog dialog(tabs);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Compare Files"));
        for (const char* side : {"oldFile", "newFile"}) {
            auto* list = dialog.findChild<QComboBox*>(side);
            QVERIFY(list);
            QStringList shown;
            for (int i = 0; i < list->count(); ++i) {
                shown.append(list->itemText(i));
            }
            QCOMPARE(shown, titles + QStringList{QStringLiteral("Choose a file…")});
            QVERIFY(!list->itemData(list->count() - 1).isValid());
        }
        QCOMPARE(dialog.findChild<QComboBox*>("oldFile")->currentIndex(), oldAt);
        QCOMPARE(dialog.findChild<QComboBox*>("newFile")->currentIndex(), newAt);
        QCOMPARE(dialog.oldTab(), tabs.value(oldAt));
        QCOMPARE(dialog.newTab(), tabs.value(newAt));
        QVERIFY(dialog.graphics());
        // "Choose a file…" carries no tab.
        dialog.findChild<QComboBox*>("newFile")->setCurrentIndex(tabCount);
        QCOMPARE(dialog.newTab(), nullptr);
        dialog.findChild<QCheckBox*>("graphics")->setChecked(false);
        QVERIFY(!dialog.graphics());
        while (m_window->currentTab()) {
            QVERIFY(m_window->runTestStep("file.close"));
        }
    }
};

QUORVALE_TEST(CompareFilesDialogTest)
#include "CompareFilesDialogTest.moc"

/*
 * Checks which documents the Compare Files dialog proposes for its old and new side, and what
 * happens when a file is chosen instead. A real MainWindow opens small PDFs, and its tabs are
 * handed to the dialog together with the current one and a function that asks for a file. Both
 * lists hold the tabs in order and then "Choose a file…", so the index of that last entry equals
 * the number of tabs. The window is shared by all rows, so each test closes its tabs at the end.
 */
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
    // The order of these members matters: they are destroyed in reverse, so the window goes before
    // the test mode and the test mode before the directory, as in cleanupTestCase.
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

    // The new side is the current tab, the old one the first other tab.
    void bothListsProposeTheOpenDocuments_data()
    {
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<int>("oldAt");   // the entries the lists start at
        QTest::addColumn<int>("newAt");
        // With no tab, index 0 is already the file entry.
        QTest::newRow("no tab: a file on both sides") << 0 << -1 << 0 << 0;
        // The only tab is current and becomes the new side, so the old side starts at index 1, the
        // file entry after it.
        QTest::newRow("one tab: the old one is a file") << 1 << 0 << 1 << 0;
        QTest::newRow("two tabs, the second current") << 2 << 1 << 0 << 1;
        QTest::newRow("two tabs, the first current") << 2 << 0 << 1 << 0;
        QTest::newRow("three tabs, the last current") << 3 << 2 << 0 << 2;
        // With no current tab the two sides still start at different documents.
        QTest::newRow("two tabs, none current") << 2 << -1 << 0 << 1;
    }
    void bothListsProposeTheOpenDocuments()
    {
        QFETCH(int, tabCount);
        QFETCH(int, current);
        QFETCH(int, oldAt);
        QFETCH(int, newAt);
        QList<DocumentTab*> tabs;
        QStringList titles;
        for (int i = 0; i < tabCount; ++i) {
            const QString name = QStringLiteral("side-%1.pdf").arg(i);
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath(name), TestPdf::pages(1))));
            // The file just opened is the window's current tab. The one the dialog treats as
            // current is passed separately, so a row can name another.
            tabs.append(m_window->currentTab());
            titles.append(name);
        }
        // value(-1) gives a null tab, which stands for no current one. The function that asks for
        // a file is left empty because this test never chooses the file entry.
        CompareFilesDialog dialog(tabs, tabs.value(current), {});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Compare Files"));
        for (const char* side : {"oldFile", "newFile"}) {
            auto* list = dialog.findChild<QComboBox*>(side);
            QVERIFY(list);
            QStringList shown;
            for (int i = 0; i < list->count(); ++i) {
                shown.append(list->itemText(i));
            }
            QCOMPARE(shown, titles + QStringList{QStringLiteral("Choose a file…")});
            // The file entry carries no data, which sets it apart from the documents.
            QVERIFY(!list->itemData(list->count() - 1).isValid());
        }
        QCOMPARE(dialog.findChild<QComboBox*>("oldFile")->currentIndex(), oldAt);
        QCOMPARE(dialog.findChild<QComboBox*>("newFile")->currentIndex(), newAt);
        // value() past the end gives null. For one tab with oldAt 1 the old side must therefore
        // report no tab.
        QCOMPARE(dialog.oldTab(), tabs.value(oldAt));
        QCOMPARE(dialog.newTab(), tabs.value(newAt));
        QVERIFY(dialog.graphics());
        dialog.findChild<QCheckBox*>("graphics")->setChecked(false);
        QVERIFY(!dialog.graphics());
        while (m_window->currentTab()) {
            QVERIFY(m_window->runTestStep("file.close"));
        }
    }

    // Choosing "Choose a file…" asks for the file at once, under the side's
    // own title; the file then stands in the list, and a cancelled question
    // puts the entry chosen before back. Nothing is compared meanwhile.
    void choosingAFileAsksAtOnce_data()
    {
        QTest::addColumn<bool>("newSide");
        QTest::addColumn<QString>("answer");
        QTest::newRow("old, a file") << false << "old.pdf";
        QTest::newRow("new, a file") << true << "new.pdf";
        QTest::newRow("old, cancelled") << false << "";
        QTest::newRow("new, cancelled") << true << "";
    }
    void choosingAFileAsksAtOnce()
    {
        QFETCH(bool, newSide);
        QFETCH(QString, answer);
        QList<DocumentTab*> tabs;
        for (const char* name : {"a.pdf", "b.pdf"}) {
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath(name), TestPdf::pages(1))));
            tabs.append(m_window->currentTab());
        }
        QStringList asked;
        const QString path = answer.isEmpty() ? QString() : m_dir.filePath(answer);
        // Takes the place of the file dialog: it notes the title it was asked under and returns
        // the path, an empty one meaning cancelled. The file itself is never written, so the
        // dialog has to list it without opening it.
        CompareFilesDialog dialog(tabs, tabs.last(), [&](const QString& title) {
            asked.append(title);
            return path;
        });
        auto* list = dialog.findChild<QComboBox*>(newSide ? "newFile" : "oldFile");
        const int before = list->currentIndex();
        // Setting the index from code doesn't emit activated, which Qt sends only for a choice by
        // the user, so the signal is emitted by hand.
        list->setCurrentIndex(list->count() - 1);
        emit list->activated(list->count() - 1);
        QCOMPARE(asked, QStringList{newSide ? "Choose the new document" : "Choose the old document"});
        // result() stays 0 until the dialog is accepted, so choosing a file must not confirm it.
        QVERIFY(!dialog.result());
        if (answer.isEmpty()) {
            QCOMPARE(list->currentIndex(), before);
            QCOMPARE(newSide ? dialog.newPath() : dialog.oldPath(), QString());
        } else {
            QCOMPARE(list->currentText(), answer);
            // Two tabs, the file just chosen and "Choose a file…" make four.
            QCOMPARE(list->count(), 4);
            QCOMPARE(newSide ? dialog.newPath() : dialog.oldPath(), path);
            // A side gives either a path or a tab: once a file is chosen its tab is null.
            QCOMPARE(newSide ? dialog.newTab() : dialog.oldTab(), nullptr);
            // The other side stays as it was.
            QCOMPARE(newSide ? dialog.oldTab() : dialog.newTab(), newSide ? tabs.first() : tabs.last());
        }
        // A tab left open would still be in the window when the next row starts.
        while (m_window->currentTab()) {
            QVERIFY(m_window->runTestStep("file.close"));
        }
    }
};

QUORVALE_TEST(CompareFilesDialogTest)
#include "CompareFilesDialogTest.moc"

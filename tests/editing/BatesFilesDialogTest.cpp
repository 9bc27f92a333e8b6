/*
 * Drives the dialog that gathers PDFs and a suffix for Bates numbering, finding its widgets
 * through their object names and clicking its buttons without showing it. One test checks which
 * inputs OK lets through, the other how rows move, leave and come back from files().
 */
#include "TestRegistry.h"

#include "BatesFilesDialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

class BatesFilesDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void batesFilesNeedRowsAndASuffixBesideThem_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a file and the default") << QStringList{"/d/a.pdf"} << "_Bates" << true;
        QTest::newRow("no file") << QStringList{} << "_Bates" << false;
        QTest::newRow("a blank suffix") << QStringList{"/d/a.pdf"} << "  " << false;
        QTest::newRow("a parent folder") << QStringList{"/d/a.pdf"} << "../x" << false;
        QTest::newRow("a sub-folder") << QStringList{"/d/a.pdf"} << "a/b" << false;
    }
    void batesFilesNeedRowsAndASuffixBesideThem()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, suffix);
        QFETCH(bool, accepted);
        BatesFilesDialog dialog;
        dialog.addFiles(files);
        dialog.findChild<QLineEdit*>("BatesFileSuffix")->setText(suffix);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        // QDialog's result starts out as Rejected, so a click that OK refuses reads as not
        // accepted here.
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(),
                 QStringLiteral("Next…"));
    }

    void batesFilesMoveAndRemoveTheCurrentRow()
    {
        BatesFilesDialog dialog;
        dialog.addFiles({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/a.pdf"});
        auto* list = dialog.findChild<QListWidget*>("BatesFiles");
        QCOMPARE(list->item(1)->text(), QStringLiteral("b.pdf"));
        list->setCurrentRow(0);
        // Row 0 can't go up, so only the step down counts: b, a, c, a, with the selection
        // following the moved file to row 1.
        dialog.findChild<QPushButton*>("BatesMoveUp")->click();
        dialog.findChild<QPushButton*>("BatesMoveDown")->click();
        QCOMPARE(list->currentRow(), 1);
        list->setCurrentRow(3);
        // The last row can't go down, so Remove takes the second a.pdf and leaves b, a, c. A path
        // listed twice is two separate rows.
        dialog.findChild<QPushButton*>("BatesMoveDown")->click();
        dialog.findChild<QPushButton*>("BatesRemove")->click();
        QCOMPARE(dialog.files(), (QStringList{"/d/b.pdf", "/d/a.pdf", "/d/c.pdf"}));
        QCOMPARE(dialog.suffix(), QStringLiteral("_Bates"));
    }
};

QUORVALE_TEST(BatesFilesDialogTest)
#include "BatesFilesDialogTest.moc"

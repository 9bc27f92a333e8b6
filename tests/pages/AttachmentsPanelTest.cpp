/*
 * Fills an AttachmentsPanel through setAttachments, which takes the attachments and whether a
 * document is open, then reads its rows and hint and watches openRequested and saveRequested. Both
 * signals carry the attachment's index in the list, not its name. After a filling the first row is
 * current; after an empty one currentIndex is -1 and both buttons are off. The buttons are looked
 * up by object name, so the names are part of what the tests rely on.
 */
#include "TestRegistry.h"

#include "AttachmentsPanel.h"

#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

// The Attachments side panel: rows, sizes, the placeholder and what its
// buttons and activations ask for.
class AttachmentsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void rowsShowNameSizeAndDescription_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownSize");
        QTest::addColumn<QString>("tip");
        // The expected size is formatted with the running locale, since the decimal separator
        // differs between machines; 1536 bytes are 1.5 KiB.
        QTest::newRow("named and described") << "data.csv" << "The figures" << qint64(1536) << "data.csv"
                                             << QLocale().formattedDataSize(1536, 2, QLocale::DataSizeIecFormat)
                                             << "The figures";
        QTest::newRow("no description: the name as tip")
            << "a.txt" << "" << qint64(0) << "a.txt" << QLocale().formattedDataSize(0, 2, QLocale::DataSizeIecFormat)
            << "a.txt";
        QTest::newRow("no name nor description") << "" << "" << qint64(10) << "(no name)"
                                                 << QLocale().formattedDataSize(10, 2, QLocale::DataSizeIecFormat)
                                                 << "";
        // A negative size stands for an unknown one and shows as "?", while 0 above is a real size
        // and is formatted.
        QTest::newRow("no size given") << "b.bin" << "" << qint64(-1) << "b.bin" << "?" << "b.bin";
    }
    void rowsShowNameSizeAndDescription()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(qint64, size);
        QFETCH(QString, shownName);
        QFETCH(QString, shownSize);
        QFETCH(QString, tip);
        AttachmentsPanel panel;
        panel.setAttachments({AttachmentInfo{name, description, size, {}}}, true);
        const QTreeWidgetItem* row = panel.list()->topLevelItem(0);
        QCOMPARE(row->text(0), shownName);
        QCOMPARE(row->text(1), shownSize);
        QCOMPARE(row->toolTip(0), tip);
        QCOMPARE(panel.currentIndex(), 0);
    }

    void theButtonsAskForTheCurrentAttachment()
    {
        AttachmentsPanel panel;
        panel.setAttachments({{"one.txt", {}, 1, {}}, {"two.txt", {}, 2, {}}}, true);
        QSignalSpy opened(&panel, &AttachmentsPanel::openRequested);
        QSignalSpy saved(&panel, &AttachmentsPanel::saveRequested);
        // The first attachment is current after a refill, without a click.
        panel.findChild<QToolButton*>("AttachmentSave")->click();
        // Moving to the second row after the save click tells the two apart: the save carried
        // index 0, and what follows carries 1.
        panel.list()->setCurrentItem(panel.list()->topLevelItem(1));
        panel.findChild<QToolButton*>("AttachmentOpen")->click();
        // Stands for a double click or Enter on the row. It is the second openRequested, after the
        // button's, so the check at(1) below reads this one.
        emit panel.list()->itemActivated(panel.list()->topLevelItem(1), 0);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toInt(), 0);
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(1).at(0).toInt(), 1);
    }

    void anEmptyListShowsAHintThatAsksNothing_data()
    {
        QTest::addColumn<bool>("hasDocument");
        QTest::addColumn<QString>("text");
        QTest::newRow("a document without attachments") << true << "This document has no attachments.";
        QTest::newRow("no document") << false << "";
    }
    void anEmptyListShowsAHintThatAsksNothing()
    {
        QFETCH(bool, hasDocument);
        QFETCH(QString, text);
        AttachmentsPanel panel;
        // Filled first, so that the empty refill has to take a row away and switch the buttons off
        // again.
        panel.setAttachments({{"old.txt", {}, 1, {}}}, true);
        panel.setAttachments({}, hasDocument);
        QCOMPARE(panel.list()->topLevelItemCount(), 0);
        QCOMPARE(panel.hint()->text(), text);
        // The panel is never shown, so isVisible would be false throughout; isVisibleTo asks
        // whether the widget would show with it. Hint and list take turns: without a document the
        // empty list stays.
        QCOMPARE(panel.hint()->isVisibleTo(&panel), hasDocument);
        QCOMPARE(panel.list()->isVisibleTo(&panel), !hasDocument);
        QVERIFY(!panel.findChild<QToolButton*>("AttachmentOpen")->isEnabled());
        QVERIFY(!panel.findChild<QToolButton*>("AttachmentSave")->isEnabled());
        QSignalSpy opened(&panel, &AttachmentsPanel::openRequested);
        // QAbstractButton::click does nothing on a disabled button, so no request with index -1
        // goes out.
        panel.findChild<QToolButton*>("AttachmentOpen")->click();
        QCOMPARE(opened.count(), 0);
        QCOMPARE(panel.currentIndex(), -1);
    }
};

QUORVALE_TEST(AttachmentsPanelTest)
#include "AttachmentsPanelTest.moc"

/*
 * Tests page labelling through a real main window and, for its defaults and sample text, through
 * the labels dialog alone. The scripted-step tests open a generated five-page PDF, run steps and
 * compare exactly what they print, while the ten-page test applies ranges directly and compares
 * the tab's labels with the engine's ranges. The folder and the test mode scope last for the whole
 * class. The window is made anew for each test function and data row, so no row sees another's
 * undo history.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PageLabelsDialog.h"
#include "PagesFixture.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

// Page labels: the dialog, the undoable command and the scripted steps.
class PageLabelCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made only after the folder is known to be valid, and released in cleanupTestCase, after the
    // last window is gone.
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_five;
    QString m_ten;
    std::unique_ptr<MainWindow> m_window;

    // The step's result is ignored here, so a failed print shows up as a text mismatch in the
    // caller. The capture covers this one step, which keeps the labels apart from notes the caller
    // captures itself.
    QByteArray printLabels()
    {
        CapturedOutput out(stdout);
        m_window->runTestStep("labelsprint");
        return out.text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_five = TestPdf::write(m_dir.filePath("five.pdf"), TestPdf::pages(5));
        m_ten = TestPdf::write(m_dir.filePath("ten.pdf"), TestPdf::pages(10));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void labelStepsLabelARunOfPages_data()
    {
        // A step reads labels:first,last,style,prefix,start with one-based pages. With
        // labels:2,3,R,A-,1 pages 2 and 3 become A-I and A-II, and pages 4 and 5 stay 4 and 5
        // instead of counting on from the run.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QByteArray>("labels");
        QTest::newRow("upper-case roman with a prefix")
            << "labels:2,3,R,A-,1" << QByteArray("Label pages 2-3") << QByteArray("1 A-I A-II 4 5");
        QTest::newRow("lower-case roman, no prefix")
            << "labels:1,3,r,,1" << QByteArray("Label pages 1-3") << QByteArray("i ii iii 4 5");
        QTest::newRow("style none: the prefix alone")
            << "labels:1,2,none,Cover,1" << QByteArray("Label pages 1-2") << QByteArray("Cover Cover 3 4 5");
        // The prefix keeps its leading space, so two spaces stand before B-7 in the expected text:
        // the separator and the prefix's own.
        QTest::newRow("empty style: decimal, untrimmed prefix")
            << "labels:4,5,, B-,7" << QByteArray("Label pages 4-5") << QByteArray("1 2 3  B-7  B-8");
        // No letter stands for -3, so the page is labelled as if the start were 1.
        QTest::newRow("letters from a start below one")
            << "labels:5,5,a,,-3" << QByteArray("Label page 5") << QByteArray("1 2 3 4 a");
        QTest::newRow("a style word counts by its first letter")
            << "labels:1,1,Roman,,4" << QByteArray("Label page 1") << QByteArray("IV 2 3 4 5");
        QTest::newRow("lower-case roman over the whole document")
            << "labels:1,5,r,,1" << QByteArray("Label pages 1-5") << QByteArray("i ii iii iv v");
    }
    void labelStepsLabelARunOfPages()
    {
        QFETCH(QString, step);
        QFETCH(QByteArray, note);
        QFETCH(QByteArray, labels);
        QVERIFY(m_window->openFile(m_five));
        // Starts once the file is open, so nothing printed while opening gets into the exact
        // comparison below.
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep(step));
        QCOMPARE(out.text(), "NOTE<<" + note + ">>\n");
        QCOMPARE(printLabels(), "LABELS<<" + labels + ">>\n");
        // Undo gives the document back its labels: none.
        QVERIFY(m_window->runTestStep("edit.undo"));
        // A document without labels prints (none), not its plain page numbers 1 2 3 4 5.
        QCOMPARE(printLabels(), QByteArray("LABELS<<(none)>>\n"));
        QVERIFY(m_window->runTestStep("edit.redo"));
        QCOMPARE(printLabels(), "LABELS<<" + labels + ">>\n");
    }

    void labelStepsFailWithoutADocumentOrFiveParts_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("step");
        // The prefix is missing here. An empty prefix still needs its comma, as in
        // labels:1,3,r,,1.
        QTest::newRow("four parts") << true << "labels:1,3,r,1";
        QTest::newRow("six parts") << true << "labels:1,3,r,,1,2";
        // The step itself is well formed, so only the missing document can make it fail.
        QTest::newRow("labels on the Home tab") << false << "labels:1,1,D,,1";
        QTest::newRow("printing on the Home tab") << false << "labelsprint";
    }
    void labelStepsFailWithoutADocumentOrFiveParts()
    {
        QFETCH(bool, document);
        QFETCH(QString, step);
        if (document) {
            QVERIFY(m_window->openFile(m_five));
        }
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep(step));
        // A failing step reports through its return value alone and prints nothing.
        QCOMPARE(out.text(), QByteArray());
    }

    // Only the numbering styles PDF knows: any other letter fails the step
    // (a run then ends with exit 4) and labels nothing.
    void labelStepsRefuseStylesPdfDoesNotKnow_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("another letter") << "X";
        // Case matters: r and R are both styles, but decimal is only the capital D.
        QTest::newRow("lower-case d") << "d";
        QTest::newRow("a digit") << "7";
        // QChar::toLatin1 gives 0 for such a character, and 0 is the style value for no number, so
        // a plain conversion would label with the prefix alone instead of failing.
        QTest::newRow("a letter beyond Latin-1") << QString(QChar(0x3A9));
    }
    void labelStepsRefuseStylesPdfDoesNotKnow()
    {
        QFETCH(QString, style);
        QVERIFY(m_window->openFile(m_five));
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep("labels:1,5," + style + ",,1"));
        QCOMPARE(out.text(), QByteArray());
        QCOMPARE(printLabels(), QByteArray("LABELS<<(none)>>\n"));
        // No command may be pushed either, or the user would get an undo entry that changes
        // nothing.
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
    }

    void laterPagesKeepTheirLabelsAndUndoRestoresTheRanges()
    {
        QVERIFY(m_window->openFile(m_ten));
        DocumentTab* tab = m_window->currentTab();
        LabelRange roman;
        roman.style = 'r';
        // Page indices are zero-based here and the last one is included: 0 to 3 labels pages 1 to
        // 4, unlike the one-based steps.
        QVERIFY(m_window->applyPageLabels(tab, 0, 3, roman));
        QCOMPARE(tab->doc.pageLabels, QList<QString>({"i", "ii", "iii", "iv", "5", "6", "7", "8", "9", "10"}));
        const QList<LabelRange> twoRanges = tab->engine->pageLabelRanges(tab->doc.docId);
        // A PDF label range runs until the next one begins. The roman range therefore needs a
        // second range at index 4 with start 5, or page 5 would read v.
        QCOMPARE(twoRanges.size(), 2);
        QCOMPARE(twoRanges.at(1).firstPage, 4);
        QCOMPARE(twoRanges.at(1).start, 5);

        // Style and start keep their defaults, which the expected A-1 and A-2 show to be decimal
        // from 1.
        LabelRange appendix;
        appendix.prefix = "A-";
        QVERIFY(m_window->applyPageLabels(tab, 8, 9, appendix));
        QCOMPARE(tab->doc.pageLabels.mid(7), QList<QString>({"8", "A-1", "A-2"}));
        tab->undoStack->undo();
        // Undo has to put the ranges back as well as the visible labels: the roman range and the
        // one behind it remain, and the appendix is gone.
        QCOMPARE(tab->engine->pageLabelRanges(tab->doc.docId).size(), 2);
        QCOMPARE(tab->doc.pageLabels.mid(7), QList<QString>({"8", "9", "10"}));
    }

    void dialogProposesTheSelectionOrTheWholeDocument_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("no selection: every page") << QList<int>{} << 1 << 10;
        QTest::newRow("one page") << QList<int>{3} << 4 << 4;
        // Only the ends of the selection count. Indices 2, 3 and 7 propose pages 3 to 8, with the
        // unselected pages between them included.
        QTest::newRow("a run") << QList<int>{2, 3, 7} << 3 << 8;
    }
    void dialogProposesTheSelectionOrTheWholeDocument()
    {
        QFETCH(QList<int>, pages);
        PageLabelsDialog dialog(pages, 10);
        QTEST(dialog.fromBox->value(), "from");
        QTEST(dialog.toBox->value(), "to");
        for (const QSpinBox* box : {dialog.fromBox, dialog.toBox}) {
            QCOMPARE(box->minimum(), 1);
            QCOMPARE(box->maximum(), 10);
        }
    }

    void dialogOffersTheSixStylesAndShowsASample()
    {
        PageLabelsDialog dialog({}, 5);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Page labels"));
        QStringList texts;
        QList<int> styles;
        for (int i = 0; i < dialog.style->count(); ++i) {
            texts.append(dialog.style->itemText(i));
            styles.append(dialog.style->itemData(i).toInt());
        }
        QCOMPARE(texts, QStringList({"1, 2, 3, …", "i, ii, iii, …", "I, II, III, …", "a, b, c, …", "A, B, C, …",
                                     "None (prefix only)"}));
        // Each entry carries its style letter as a number, with 0 for no number. The order matters
        // to the tests that choose by index: 2 is R, 3 is a and 5 is none.
        QCOMPARE(styles, QList<int>({'D', 'r', 'R', 'a', 'A', 0}));
        QCOMPARE(dialog.style->currentIndex(), 0);
        QCOMPARE(dialog.prefix->placeholderText(), QStringLiteral("e.g. A-"));
        QCOMPARE(dialog.start->minimum(), 1);
        QCOMPARE(dialog.start->maximum(), 99999);
        QCOMPARE(dialog.start->value(), 1);
        auto* muted = dialog.findChild<QLabel*>("Muted");
        QVERIFY(muted && muted->wordWrap());
        QCOMPARE(muted->text(), QStringLiteral("The pages after these keep their labels. Labels are saved with the "
                                               "file, and Quorvale's page box and Go to page understand them."));

        QCOMPARE(dialog.sample->text(), QStringLiteral("Sample: 1, 2, 3, …"));
        dialog.prefix->setText("A-");
        QCOMPARE(dialog.sample->text(), QStringLiteral("Sample: A-1, A-2, A-3, …"));
        dialog.style->setCurrentIndex(2);
        dialog.start->setValue(4);
        // The sample follows every change at once: start 4 in capital roman gives IV, V, VI behind
        // the prefix.
        QCOMPARE(dialog.sample->text(), QStringLiteral("Sample: A-IV, A-V, A-VI, …"));
        dialog.style->setCurrentIndex(5);
        dialog.prefix->setText("<b>Cover</b> ");
        QCOMPARE(dialog.sample->text(), QStringLiteral("Sample: <b>Cover</b> , <b>Cover</b> , <b>Cover</b> , …"));
        // A QLabel left to detect the format itself would show this prefix in bold instead of as
        // typed.
        QCOMPARE(dialog.sample->textFormat(), Qt::PlainText);
        const LabelRange range = dialog.range();
        QCOMPARE(int(range.style), 0);
        QCOMPARE(range.prefix, QStringLiteral("<b>Cover</b> "));
        // The start is kept even though a style without numbers doesn't show it.
        QCOMPARE(range.start, 4);
    }

    void dialogTakesThePageBoxesInEitherOrder()
    {
        QVERIFY(m_window->openFile(m_five));
        // The answer has to be in place before editPageLabels opens the dialog. It overrides the
        // proposed page 1 with 4 and 2, which must come out as pages 2 to 4.
        ModalAnswers answers({[](QWidget* dialog) {
            auto* labels = qobject_cast<PageLabelsDialog*>(dialog);
            labels->fromBox->setValue(4);
            labels->toBox->setValue(2);
            labels->style->setCurrentIndex(3);
            labels->accept();
        }});
        CapturedOutput out(stdout);
        m_window->editPageLabels({0});
        QCOMPARE(answers.seen, QStringList({"Page labels"}));
        QCOMPARE(PagesFixture::withoutWarnings(out.text()), QByteArray("NOTE<<Label pages 2-4>>\n"));
        QCOMPARE(m_window->currentTab()->doc.pageLabels, QList<QString>({"1", "a", "b", "c", "5"}));
    }

    void cancelledDialogChangesNothing()
    {
        QVERIFY(m_window->openFile(m_five));
        ModalAnswers answers({ModalAnswers::cancel()});
        CapturedOutput out(stdout);
        m_window->editPageLabels({1});
        QCOMPARE(PagesFixture::withoutWarnings(out.text()), QByteArray());
        // Cancelling leaves no undo entry, just as it prints no note.
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
    }
};

QUORVALE_TEST(PageLabelCommandsTest)
#include "PageLabelCommandsTest.moc"

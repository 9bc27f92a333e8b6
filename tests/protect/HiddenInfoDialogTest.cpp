/*
 * Builds the dialog straight from lists of survey lines, without showing it or opening a document,
 * and checks the state it comes up in. The constructor takes the survey, whether the document is
 * being sanitized and whether it is signed. The tests then find the widgets by object name, read
 * their text and state, and get the resulting choice back through options(). The static filter
 * hiddenInformationLeft() needs no dialog and is run over a table of surveys. Each test makes its
 * own dialog, so no state passes between them.
 */
#include "TestRegistry.h"

#include "HiddenInfoDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// The choice of hidden information to remove: which survey lines each box
// lists, how the two modes start, and the options read back.
class HiddenInfoDialogTest : public QObject
{
    Q_OBJECT

    static QList<QCheckBox*> boxes(HiddenInfoDialog& dialog)
    {
        QList<QCheckBox*> list;
        for (int i = 0; i < 10; ++i) {
            // The place in the list is the number in the object name, so list.at(6) is hidden6. A
            // name that isn't found would put a null in the list, which the tests go on to
            // dereference.
            list.append(dialog.findChild<QCheckBox*>(QStringLiteral("hidden%1").arg(i)));
        }
        return list;
    }

private slots:
    void nothingFoundLeavesEveryBoxUnchecked()
    {
        HiddenInfoDialog dialog({}, false, false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Remove Hidden Information"));
        const QList<QCheckBox*> list = boxes(dialog);
        QCOMPARE(list.at(0)->text(), QStringLiteral("Metadata (none found)"));
        QCOMPARE(list.at(9)->text(), QStringLiteral("Page thumbnails and private application data (none found)"));
        for (QCheckBox* box : list) {
            QVERIFY(box->text().endsWith(QLatin1String(" (none found)")));
            QVERIFY(!box->isChecked());
            // Nothing found doesn't lock the box: the user can still tick it.
            QVERIFY(box->isEnabled());
        }
        QCOMPARE(dialog.findChild<QPushButton*>("accept")->text(), QStringLiteral("Remove"));
        // Every box unchecked: every switch off.
        const Redactor::SanitizeOptions options = dialog.options();
        QVERIFY(!options.metadata && !options.bookmarks && !options.layers && !options.deleted && !options.thumbs);
    }

    void sanitizingChecksAndFixesEveryBox()
    {
        // The survey names bookmarks only, yet all ten boxes must come up ticked: in this mode the
        // survey doesn't decide what is removed.
        HiddenInfoDialog dialog({QStringLiteral("Bookmarks")}, true, false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sanitize Document"));
        for (QCheckBox* box : boxes(dialog)) {
            QVERIFY(box->isChecked());
            // Ticked and disabled together mean that no item can be left out.
            QVERIFY(!box->isEnabled());
        }
        QCOMPARE(dialog.findChild<QPushButton*>("accept")->text(), QStringLiteral("Sanitize"));
        const Redactor::SanitizeOptions options = dialog.options();
        QVERIFY(options.metadata && options.bookmarks && options.layers && options.thumbs);
    }

    void surveyLinesGoUnderTheirItems()
    {
        // The lines don't come in box order. Each has to reach its box by its text, and the first
        // one must reach none.
        const QStringList survey = {
            QStringLiteral("The form fields couldn't be flattened: broken"),
            QStringLiteral("Metadata: document information and XMP (2 places)"),
            QStringLiteral("Bookmarks"),
            QStringLiteral("Content on hidden layers: 3 parts"),
            QStringLiteral("Hidden layers: 2"),
            QStringLiteral("Earlier versions of the document and unused objects (the file is written anew)"),
        };
        HiddenInfoDialog dialog(survey, false, false);
        const QList<QCheckBox*> list = boxes(dialog);
        // What the box says is not said again.
        QCOMPARE(list.at(0)->text(), QStringLiteral("Metadata: document information and XMP (2 places)"));
        // This survey line is just the label of its box. With no detail to add, the box only says
        // that something was found.
        QCOMPARE(list.at(2)->text(), QStringLiteral("Bookmarks (found)"));
        // Two lines share this box and are joined by a semicolon. The survey has the content line
        // first, so the order inside a box is not the survey's.
        QCOMPARE(list.at(6)->text(), QStringLiteral("Hidden layers: 2; Content on hidden layers: 3 parts"));
        // This line doesn't begin with the label of its box, so the label is put in front of it
        // with a colon.
        QCOMPARE(list.at(8)->text(), QStringLiteral("Deleted or cropped content, earlier versions: Earlier versions "
                                                    "of the document and unused objects (the file is written anew)"));
        // The line of fields that could not be flattened belongs to no item.
        QCOMPARE(list.at(4)->text(), QStringLiteral("Form fields (flattened) (none found)"));
        QVERIFY(list.at(2)->isChecked() && list.at(6)->isChecked() && list.at(8)->isChecked());
        QVERIFY(list.at(0)->isChecked() && !list.at(4)->isChecked());

        // The options come from the boxes as they stand now, not from the survey: layers were
        // found, but unticking box 6 switches them off, while bookmarks and deleted content stay
        // on untouched. Box 0 was ticked already and must stay on.
        list.at(6)->setChecked(false);
        list.at(0)->setChecked(true);
        const Redactor::SanitizeOptions options = dialog.options();
        QVERIFY(options.metadata && options.bookmarks && options.deleted);
        QVERIFY(!options.layers && !options.fields && !options.comments);
    }

    // What is still hidden after redacting, as the offer to remove it names it.
    void theOfferNamesWhatIsLeft_data()
    {
        // In the table below this line and the unread page's line are dropped from the result,
        // while the other lines pass through with their text unchanged.
        const QString earlier =
            QStringLiteral("Earlier versions of the document and unused objects (the file is written anew)");
        const QString metadata = QStringLiteral("Metadata: document information and XMP (2 places)");
        const QString unread = QStringLiteral("Page 3's content couldn't be read, so its hidden text wasn't checked.");
        QTest::addColumn<QStringList>("survey");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("an unreadable document") << QStringList{} << QStringList{};
        QTest::newRow("only earlier versions") << QStringList{earlier} << QStringList{};
        // A page that couldn't be read is no finding in itself, so there is nothing to offer here.
        QTest::newRow("a page not read, nothing found") << QStringList{earlier, unread} << QStringList{};
        QTest::newRow("metadata") << QStringList{metadata, earlier} << QStringList{metadata};
        QTest::newRow("attachments") << QStringList{"Attached files: 1", earlier}
                                     << QStringList{"Attached files: 1"};
        QTest::newRow("scripts") << QStringList{"Links, actions and JavaScript: 3", earlier}
                                 << QStringList{"Links, actions and JavaScript: 3"};
        // The content line stays ahead of the layers line, as in the survey. The box text in the
        // dialog turns these two round.
        QTest::newRow("hidden layers and what is on them")
            << QStringList{"Content on hidden layers: 4 parts", "Hidden layers: 1", earlier}
            << QStringList{"Content on hidden layers: 4 parts", "Hidden layers: 1"};
        QTest::newRow("cropped-away content")
            << QStringList{"Cropped-away pictures: 2", earlier} << QStringList{"Cropped-away pictures: 2"};
        QTest::newRow("private data beside a page not read")
            << QStringList{"Private application data (PieceInfo): 1", earlier, unread}
            << QStringList{"Private application data (PieceInfo): 1"};
        // Six lines go in and five come out in the same order; only the earlier versions are
        // missing.
        QTest::newRow("several, in the survey's order")
            << QStringList{"Form fields: 2 (flattened: what they show stays on the page)", metadata, "Bookmarks",
                           "Comments and markup: 5", "Page thumbnails: 3", earlier}
            << QStringList{"Form fields: 2 (flattened: what they show stays on the page)", metadata, "Bookmarks",
                           "Comments and markup: 5", "Page thumbnails: 3"};
    }
    void theOfferNamesWhatIsLeft()
    {
        QFETCH(QStringList, survey);
        // QTEST looks up the expected value by column name, so the string must match the one given
        // to addColumn.
        QTEST(HiddenInfoDialog::hiddenInformationLeft(survey), "left");
    }

    void onlyASignedDocumentIsWarnedAboutItsSignatures_data()
    {
        QTest::addColumn<bool>("sanitize");
        QTest::addColumn<bool>("isSigned");
        // Both modes appear with a signed document, since the warning depends on the signature and
        // not on the mode.
        QTest::newRow("removing from a signed document") << false << true;
        QTest::newRow("sanitizing a signed document") << true << true;
        QTest::newRow("removing from an unsigned document") << false << false;
    }
    void onlyASignedDocumentIsWarnedAboutItsSignatures()
    {
        QFETCH(bool, sanitize);
        QFETCH(bool, isSigned);
        HiddenInfoDialog dialog({}, sanitize, isSigned);
        const auto* warning = dialog.findChild<QLabel*>("HiddenInfoSigned");
        // findChild also finds hidden widgets, so for an unsigned document the label must not
        // exist at all; hiding it would fail here.
        QCOMPARE(warning != nullptr, isSigned);
        // Null is the right result in the unsigned row, so the text is only read where there is a
        // label.
        if (warning) {
            QVERIFY(warning->text().contains("signatures will no longer be valid"));
        }
    }
};

// The class is declared in a source file, so moc's output has to be included after it. Qt finds
// the test slots through that meta-object.
QUORVALE_TEST(HiddenInfoDialogTest)
#include "HiddenInfoDialogTest.moc"

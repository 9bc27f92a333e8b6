/*
 * Builds the page mark dialog on its own, without a main window, and checks it from both sides:
 * what its controls show for given options, and what options() returns once they are set. Controls
 * are found by object name, so renaming one in the dialog breaks these tests. The options come
 * from PageMarkNotes::startingOptions or, where a stored mark is meant, from JSON. Calling
 * accept() shows whether the dialog takes the input or marks a field as refused, and ModalAnswers
 * answers the file dialog that Browse opens.
 */
#include "TestRegistry.h"

#include "ModalAnswers.h"
#include "PageMarkDialog.h"
#include "PageMarkNotes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The style sheet of a refused field. Tests compare it as a whole string, so it has to match the
// dialog's own to the character; an accepted field has none.
const QString markTestRefused = QStringLiteral("border: 1px solid #D93025;");

// What a control shows: a combo its current text, a spin box its text, a
// field its text.
QString markTestShown(QWidget* widget)
{
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentText();
    }
    // Casting to the base class covers whole and decimal spin boxes alike. Their text() includes
    // the suffix, so a margin reads "0.50 in" and not "0.50".
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        return spin->text();
    }
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        return field->text();
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        return text->toPlainText();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    // Any other control gives an empty string, which no row expects, so such a row fails.
    return {};
}

// The options of a JSON object, kind included.
PageMarks::Options markTestOptions(const QJsonObject& json)
{
    // An object without a kind gives a header, whose dialog has the margins, text boxes and date
    // format that several rows look at.
    return PageMarks::Options::fromJson(json);
}

// A file dialog answered with one chosen file.
ModalAnswers::Answer markTestChoose(const QString& path)
{
    // Takes the path by value, because the answer runs later, when the dialog is up. accept() is
    // protected in QFileDialog, so it is called by name through the meta-object. A dialog of
    // another type is left alone.
    return [path](QWidget* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            files->selectFile(path);
            QMetaObject::invokeMethod(files, "accept");
        }
    };
}

} // namespace

// Each dialog here is built from four things: the kind, the options to start from, whether the
// document already has such a mark, and a page count of 3, which the page range is checked
// against.
class PageMarkDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // Tab reaches every control of the watermark dialog once, top to bottom
    // and left to right, and leaves the text box like any other control.
    void tabGoesThroughTheWatermarkDialogInReadingOrder()
    {
        PageMarks::Options options;
        options.kind = PageMarks::Watermark;
        PageMarkDialog dialog(PageMarks::Watermark, &options, false, 3);
        dialog.show();
        // Focus moves only in an active window. Without this wait, focusWidget() could still be
        // null when the walk below begins.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget* first = dialog.findChild<QRadioButton*>(QStringLiteral("MarkTextRadio"));
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Goes on until Tab is back at the first control; i == 0 lets the first pass run while the
        // focus is still there. The limit of 40 is well above the 19 stops expected, so a Tab that
        // gets stuck ends in a failed comparison and not in an endless loop.
        for (int i = 0; i < 40 && (i == 0 || QApplication::focusWidget() != first); ++i) {
            QWidget* focus = QApplication::focusWidget();
            // A control without an object name is listed by its text, so a button appears under
            // its caption.
            reached.append(focus->objectName().isEmpty() ? focus->property("text").toString()
                                                         : focus->objectName());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // The picture's radio button shares the text's stop: arrow keys move
        // between the two.
        const QStringList order{"MarkTextRadio", "WatermarkText", "MarkPicturePath", "MarkBrowse", "MarkScale",
                                "MarkFont",      "MarkSize",      "MarkColor",       "MarkRotation", "MarkOpacity",
                                "MarkBehind",    "MarkVAlign",    "MarkHAlign",      "MarkOffsetX", "MarkOffsetY",
                                "MarkPages",     "MarkSubset",    "OK",              "Cancel"};
        QCOMPARE(reached, order);
    }

    void titlesAndGroupsFollowTheKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("header") << int(PageMarks::Header) << false << "Add Header & Footer"
                                << QStringList{"Font", "Margins", "Text", "Pages"};
        QTest::newRow("watermark") << int(PageMarks::Watermark) << true << "Update Watermark"
                                   << QStringList{"Source", "Font", "Appearance and position", "Pages"};
        // A background is a colour or a picture and has no text, hence no Font group.
        QTest::newRow("background") << int(PageMarks::Background) << false << "Add Background"
                                    << QStringList{"Source", "Appearance and position", "Pages"};
        QTest::newRow("Bates") << int(PageMarks::Bates) << false << "Add Bates Numbering"
                               << QStringList{"Font", "Margins", "Bates number", "Pages"};
    }
    void titlesAndGroupsFollowTheKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, exists);
        const PageMarks::Options options = PageMarkNotes::startingOptions(PageMarks::Kind(kind));
        PageMarkDialog dialog(PageMarks::Kind(kind), &options, exists, 3);
        QTEST(dialog.windowTitle(), "title");
        QStringList groups;
        // The order counts too: findChildren goes through the child widgets in turn, and string
        // lists are compared entry by entry.
        for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
            groups.append(group->title());
        }
        QTEST(groups, "groups");
        if (kind == PageMarks::Header) {
            QCOMPARE(dialog.width(), 760);
        }
        // The watermark's text box lets Tab go on to the next control.
        if (auto* text = dialog.findChild<QPlainTextEdit*>("WatermarkText")) {
            QVERIFY(text->tabChangesFocus());
        }
    }

    void okChecksThePageRange_data()
    {
        QTest::addColumn<QString>("range");
        // The index in the subset box: 0 takes all pages of the range, 1 the odd ones and 2 the
        // even ones.
        QTest::addColumn<int>("subset");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty: every page") << "" << 0 << true;
        // Pages count from 1, so 0 is refused even though it is a number.
        QTest::newRow("a page that is none") << "0" << 0 << false;
        QTest::newRow("past the last page") << "5-2" << 0 << false;
        QTest::newRow("not a range") << "one" << 0 << false;
        // The range is valid, but page 2 isn't odd, so no page would be left to mark and OK must
        // refuse. In the next row the even pages of 1-3 leave page 2, which is enough.
        QTest::newRow("odd pages of page 2") << "2" << 1 << false;
        QTest::newRow("even pages of 1-3") << "1-3" << 2 << true;
    }
    void okChecksThePageRange()
    {
        QFETCH(QString, range);
        QFETCH(int, subset);
        QFETCH(bool, accepted);
        const PageMarks::Options options = PageMarkNotes::startingOptions(PageMarks::Header);
        PageMarkDialog dialog(PageMarks::Header, &options, false, 3);
        auto* pages = dialog.findChild<QLineEdit*>("MarkPages");
        pages->setText(range);
        dialog.findChild<QComboBox*>("MarkSubset")->setCurrentIndex(subset);
        dialog.accept();
        // result() is Rejected from the start and a refused accept() leaves it so, which makes it
        // enough to tell the two outcomes apart.
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(pages->styleSheet(), accepted ? QString() : markTestRefused);
        if (!accepted) {
            // Asks the dialog and not the application, because this one is never shown: it names
            // the child that would have the focus once the window is active.
            QCOMPARE(dialog.focusWidget(), pages);
        }
        QCOMPARE(pages->placeholderText(), QStringLiteral("All 3 pages, or for example 1-3, 6"));
    }

    void controlsShowTheStoredOptions_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown");
        // Font names are matched without regard to case, a name that isn't known falls back to
        // Helvetica, and the hyphen of Courier-Bold is shown as a space.
        QTest::newRow("a font in lower case") << QJsonObject{{"font", "helvetica"}} << "MarkFont" << "Helvetica";
        QTest::newRow("a font that is none") << QJsonObject{{"font", "Comic"}} << "MarkFont" << "Helvetica";
        QTest::newRow("a bold font") << QJsonObject{{"font", "Courier-Bold"}} << "MarkFont" << "Courier Bold";
        // A number out of range goes to the nearest end: 7 shows the last subset, and in the next
        // two rows a Bates box of -1 shows the first place and 9 the last.
        QTest::newRow("subset 7") << QJsonObject{{"subset", 7}} << "MarkSubset" << "Even pages only";
        QTest::newRow("Bates box -1") << QJsonObject{{"kind", "Bates"}, {"batesBox", -1}} << "BatesPlace"
                                      << "Header, left";
        QTest::newRow("Bates box 9") << QJsonObject{{"kind", "Bates"}, {"batesBox", 9}} << "BatesPlace"
                                     << "Footer, right";
        // Margins are stored in points and shown in inches: 36 / 72 = 0.50. The opacity of the
        // next row is likewise stored as a fraction and shown in percent.
        QTest::newRow("36 pt margin") << QJsonObject{{"marginTop", 36}} << "MarkMarginTop" << "0.50 in";
        QTest::newRow("opacity 0.35") << QJsonObject{{"kind", "Watermark"}, {"opacity", 0.35}} << "MarkOpacity"
                                      << "35 %";
        // A stored text that is empty shows as the DRAFT a new watermark starts with.
        QTest::newRow("an empty watermark text") << QJsonObject{{"kind", "Watermark"}, {"text", ""}}
                                                 << "WatermarkText" << "DRAFT";
        // A value that isn't among the entries is shown as stored and isn't moved to the nearest
        // one. The date format below even keeps its trailing space.
        QTest::newRow("a rotation of no entry") << QJsonObject{{"kind", "Watermark"}, {"rotation", 12.5}}
                                                << "MarkRotation" << "12.5";
        QTest::newRow("a date format of no entry") << QJsonObject{{"dateFormat", "dd.MM. yyyy "}} << "DateFormat"
                                                   << "dd.MM. yyyy ";
        // The label shows rich text, so the ampersand and the less-than sign of the prefix must be
        // escaped, or the latter could be read as the start of a tag. The number 101 is filled up
        // to six digits.
        QTest::newRow("an escaped Bates example")
            << QJsonObject{{"kind", "Bates"}, {"batesPrefix", "A&B<"}, {"batesStart", 101}} << "BatesExample"
            << "For example: <b>A&amp;B&lt;000101</b>";
    }
    void controlsShowTheStoredOptions()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, control);
        const PageMarks::Options options = markTestOptions(stored);
        // The kind comes from the row's JSON, so a row picks its dialog by its "kind" key.
        PageMarkDialog dialog(options.kind, &options, true, 3);
        auto* widget = dialog.findChild<QWidget*>(control);
        QVERIFY(widget);
        QTEST(markTestShown(widget), "shown");
    }

    // What reads back after a control was set: the option's JSON value.
    void optionsReadBackFromTheControls_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed"); // empty: the control as shown
        // The key as toJson() writes it, which can differ from the one in stored: the first row
        // gives marginTop and reads back mt.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // A control nobody touched must return what was stored: 36 points are shown as 0.50 in,
        // and 0.50 * 72 is 36 again.
        QTest::newRow("36 pt margin") << QJsonObject{{"marginTop", 36}} << "MarkMarginTop" << "" << "mt"
                                      << QJsonValue(36.0);
        QTest::newRow("opacity 35 %") << QJsonObject{{"kind", "Watermark"}, {"opacity", 0.35}} << "MarkOpacity"
                                      << "" << "opacity" << QJsonValue(0.35);
        QTest::newRow("DRAFT for no text") << QJsonObject{{"kind", "Watermark"}} << "WatermarkText" << ""
                                           << "text" << QJsonValue("DRAFT");
        QTest::newRow("rotation 30") << QJsonObject{{"kind", "Watermark"}} << "MarkRotation" << "30" << "rotation"
                                     << QJsonValue(30.0);
        QTest::newRow("rotation abc") << QJsonObject{{"kind", "Watermark"}} << "MarkRotation" << "abc"
                                      << "rotation" << QJsonValue(0.0);
        QTest::newRow("rotation nan") << QJsonObject{{"kind", "Watermark"}} << "MarkRotation" << "nan"
                                      << "rotation" << QJsonValue(0.0);
        QTest::newRow("a date format as typed") << QJsonObject{} << "DateFormat" << " yyyy" << "dateFormat"
                                                << QJsonValue(" yyyy");
        // Spaces around a header text are part of it and stay, as they do in a date format. The
        // page range in the next row is trimmed.
        QTest::newRow("header text untrimmed") << QJsonObject{} << "MarkBox0" << " left " << "h0"
                                               << QJsonValue(" left ");
        QTest::newRow("pages trimmed") << QJsonObject{} << "MarkPages" << " 1-2 " << "pages" << QJsonValue("1-2");
        // Twelve digits don't fit into 32 bits, so the field, the options and the JSON all have to
        // carry a wider number.
        QTest::newRow("a Bates start") << QJsonObject{{"kind", "Bates"}} << "BatesStart" << "123456789012"
                                       << "batesStart" << QJsonValue(123456789012.0);
        // The control is set by the name it shows, with a space, while the option holds the font's
        // own name with a hyphen.
        QTest::newRow("a font") << QJsonObject{} << "MarkFont" << "Times Bold" << "font" << QJsonValue("Times-Bold");
        // The Bates dialog shows no watermark text, so options() has to build on the options it
        // was given; starting from new ones would lose "kept".
        QTest::newRow("a setting no control shows") << QJsonObject{{"kind", "Bates"}, {"text", "kept"}}
                                                    << "BatesPrefix" << "" << "text" << QJsonValue("kept");
    }
    void optionsReadBackFromTheControls()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        const PageMarks::Options options = markTestOptions(stored);
        PageMarkDialog dialog(options.kind, &options, true, 3);
        QWidget* widget = dialog.findChild<QWidget*>(control);
        QVERIFY(widget);
        if (!typed.isEmpty()) {
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                // An editable combo takes any text, which the abc and nan rows need. In one that
                // isn't editable, setCurrentText picks the entry with that text and changes
                // nothing if there is none.
                combo->isEditable() ? combo->setEditText(typed) : combo->setCurrentText(typed);
            } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget)) {
                spin->setValue(typed.toDouble());
            } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
                field->setText(typed);
            }
        }
        QTEST(dialog.options().toJson().value(key), "value");
    }

    void insertButtonsTypeIntoTheBoxLastEdited()
    {
        const PageMarks::Options options = PageMarkNotes::startingOptions(PageMarks::Header);
        PageMarkDialog dialog(PageMarks::Header, &options, false, 3);
        auto* date = dialog.findChild<QPushButton*>("InsertDate");
        // Before any cursor moved: the footer centre.
        date->click();
        // Boxes 0 to 2 are the header and 3 to 5 the footer, each from left to right, so 4 is the
        // footer centre. A new header starts with a page count there, and the date goes behind it.
        QCOMPARE(dialog.findChild<QLineEdit*>("MarkBox4")->text(), QStringLiteral("Page <<page>> of <<pages>><<date>>"));
        auto* left = dialog.findChild<QLineEdit*>("MarkBox0");
        // Typing moves the cursor in this box, which makes it the target of the next insert. The
        // full stop typed afterwards must land behind <<date>>, so the cursor has to end up after
        // the inserted text.
        QTest::keyClicks(left, "On ");
        date->click();
        QTest::keyClicks(left, ".");
        QCOMPARE(left->text(), QStringLiteral("On <<date>>."));
        QCOMPARE(dialog.options().headers[0], QStringLiteral("On <<date>>."));
    }

    void aPictureIsTakenOnlyWhenChosenHere_data()
    {
        QTest::addColumn<bool>("stored"); // the document's mark shows a picture, named pic.png
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("read"); // the file the update reads; empty: the document's own picture
        QTest::newRow("an existing picture typed") << false << "pic.png" << false << true << "pic.png";
        QTest::newRow("a typed picture since deleted") << false << "pic.png" << true << false << "";
        // The folder exists, so a check for mere existence would let it through. Only a file will
        // do.
        QTest::newRow("a folder typed") << false << "." << false << false << "";
        QTest::newRow("no picture chosen and none held") << false << "" << false << false << "";
        QTest::newRow("the document's picture kept") << true << "" << false << true << "";
        // For a picture held in the document the name is just a label, so it makes no difference
        // that no file has it any more.
        QTest::newRow("the document's picture kept, its name's file gone") << true << "" << true << true << "";
        QTest::newRow("another picture typed over the document's") << true << "pic.png" << false << true
                                                                  << "pic.png";
    }
    void aPictureIsTakenOnlyWhenChosenHere()
    {
        QFETCH(bool, stored);
        QFETCH(QString, typed);
        QFETCH(bool, deleted);
        QFETCH(bool, accepted);
        QFETCH(QString, read);
        const QString picture = m_dir.filePath("pic.png");
        QFile file(picture);
        // Made again for each row, as an earlier one may have deleted it. The file stays empty, so
        // accept() is tested for finding a file, not for reading a picture from it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        PageMarks::Options options = PageMarkNotes::startingOptions(PageMarks::Watermark);
        options.useImage = true;
        options.imagePath = stored ? QStringLiteral("pic.png") : QString();
        PageMarkDialog dialog(PageMarks::Watermark, &options, stored, 3);
        auto* path = dialog.findChild<QLineEdit*>("MarkPicturePath");
        if (!typed.isEmpty()) {
            path->setFocus();
            path->selectAll();
            // Typed key by key because setText() doesn't send textEdited, the signal for a user's
            // edit. With everything selected first, the path replaces the stored name and isn't
            // added to it.
            QTest::keyClicks(path, m_dir.filePath(typed));
        }
        // The file goes after its path was typed, so a check made during typing would have passed.
        // The dialog has to look again on accept().
        if (deleted) {
            QVERIFY(QFile::remove(picture));
        }
        dialog.accept();
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(path->styleSheet(), accepted ? QString() : markTestRefused);
        if (accepted) {
            const PageMarks::Options chosen = dialog.options();
            // pictureFile is the full path of a file to read now, and stays empty when the
            // document's own picture is kept. imagePath is the bare name in both cases.
            QCOMPARE(chosen.pictureFile, read.isEmpty() ? QString() : m_dir.filePath(read));
            QCOMPARE(chosen.imagePath, QStringLiteral("pic.png"));
        }
    }

    void browsingChoosesThePicture()
    {
        const QString picture = m_dir.filePath("chosen.png");
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const PageMarks::Options options = PageMarkNotes::startingOptions(PageMarks::Background);
        PageMarkDialog dialog(PageMarks::Background, &options, false, 3);
        // A new background starts with the colour chosen, so the picture button found checked
        // below shows that Browse switched it.
        QVERIFY(dialog.findChild<QRadioButton*>("MarkColorRadio")->isChecked());
        {
            // The answer must be in place before the click, because click() doesn't return until
            // the file dialog has closed.
            ModalAnswers answers({markTestChoose(picture)});
            dialog.findChild<QPushButton*>("MarkBrowse")->click();
            // Exactly one dialog came up, and it carried the title of the mark dialog that opened
            // it.
            QCOMPARE(answers.seen, QStringList{"Add Background"});
        }
        QVERIFY(dialog.findChild<QRadioButton*>("MarkPictureRadio")->isChecked());
        const PageMarks::Options chosen = dialog.options();
        QVERIFY(chosen.useImage);
        QCOMPARE(chosen.pictureFile, picture);
        QCOMPARE(chosen.imagePath, QStringLiteral("chosen.png"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QUORVALE_TEST(PageMarkDialogTest)
#include "PageMarkDialogTest.moc"

/*
 * Runs table-driven checks on the form-preparing functions: each row feeds plain values to a
 * function and compares the result with a written-out expectation. All tests but one come in
 * pairs, where the slot ending in _data fills the rows and Qt Test then calls the slot of the same
 * name once per row. QFETCH reads the columns by name, so its names and types must match those
 * given to addColumn. Field definitions and lists are built anew in each run, so no row depends on
 * another and rows can be added or reordered freely.
 */
#include "TestRegistry.h"

#include "FieldChoices.h"
#include "PrepareForm.h"
#include "TestFieldDef.h"

#include <QTest>

namespace {

// Sets just the two members that the tab-order test needs. The widget number tells the fields
// apart after sorting, while the rectangle decides their order.
FormField prepareWidget(int widget, const QRectF& rect)
{
    FormField field;
    field.widget = widget;
    field.rect = rect;
    return field;
}

// A 20 x 10 widget whose centre lies at (x, y).
QRectF centredAt(double x, double y)
{
    // Half the width and half the height are taken off the centre to get the top left corner, so
    // (300, 5) becomes QRectF(290, 0, 20, 10).
    return QRectF(x - 10, y - 5, 20, 10);
}

} // namespace

// The rules of Prepare a form that need no window: the tools' starting
// definitions, the names the program makes, aligning and the tab-order sorts,
// and the scripted field properties.
class PrepareFormTest : public QObject
{
    Q_OBJECT

private slots:
    // A row lists just the members it cares about, keyed by name, so a definition may gain members
    // without breaking it. The tool travels as an int because the column is declared as int, and
    // the test casts it back.
    void toolsStartFromTheirDefinitions_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("text") << int(DocumentView::fieldText) << "Text"
                              << QVariantMap{
                                     {"kind", 6}, {"borderColor", QColor(64, 64, 64)}, {"widget", -1}};
        QTest::newRow("radio") << int(DocumentView::fieldRadio) << "Group"
                               << QVariantMap{{"kind", 3}, {"checkStyle", "circle"}, {"borderWidth", 1.0}};
        QTest::newRow("list") << int(DocumentView::fieldList) << "List Box"
                              << QVariantMap{{"kind", 5},
                                             {"options", QStringList{"Item 1", "Item 2", "Item 3"}}};
        // Both scripts must carry the same pattern, because one formats the finished value and the
        // other checks it as it is typed.
        QTest::newRow("date") << int(DocumentView::fieldDate) << "Date"
                              << QVariantMap{{"kind", 6},
                                             {"special", "date"},
                                             {"formatScript", "AFDate_FormatEx(\"mm/dd/yyyy\");"},
                                             {"keystrokeScript", "AFDate_KeystrokeEx(\"mm/dd/yyyy\");"}};
        QTest::newRow("image") << int(DocumentView::fieldImage) << "Image"
                               << QVariantMap{{"kind", 1},
                                              {"special", "image"},
                                              {"fillColor", QColor(244, 245, 246)}};
        // A default QColor is invalid and stands here for no colour, which differs from black or
        // white.
        QTest::newRow("the barcode has no border")
            << int(DocumentView::fieldBarcode) << "Barcode"
            << QVariantMap{{"kind", 6}, {"readOnly", true}, {"borderColor", QColor()}, {"borderWidth", 0.0}};
        // A tool that makes no field falls back to the text definition and its name instead of
        // failing.
        QTest::newRow("not a field tool") << int(DocumentView::hand) << "Text" << QVariantMap{{"kind", 6}};
    }
    void toolsStartFromTheirDefinitions()
    {
        QFETCH(int, tool);
        QFETCH(QString, base);
        QFETCH(QVariantMap, expected);
        QCOMPARE(fieldToolBaseName(DocumentView::Tool(tool)), base);
        TestFieldDef::compareMembers(defaultFieldDef(DocumentView::Tool(tool)), expected);
    }

    // The number is joined straight to the base and counting starts at 1. A name in use blocks a
    // number only if it matches exactly.
    void madeNamesTakeTheSmallestFreeNumber_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("name");
        // Text1 is taken and Text2 is free, so the search stops there and does not go on past the
        // highest number, which would give Text4.
        QTest::newRow("a gap is filled") << "Text" << QStringList{"Text1", "Text3"} << "Text2";
        QTest::newRow("names are compared with case") << "Text" << QStringList{"text1"} << "Text1";
        QTest::newRow("a base with a blank") << "Check Box" << QStringList{} << "Check Box1";
    }
    void madeNamesTakeTheSmallestFreeNumber()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, names);
        QFETCH(QString, name);
        QCOMPARE(nextFreeFieldName(base, names), name);
    }

    void foundLabelsBecomeFieldNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::newRow("brackets dropped, slashes spaced") << "Date (mm/dd/yyyy)"
                                                          << "Date mm dd yyyy";
        QTest::newRow("apostrophes and braces") << "Owner's {name} <x>"
                                                << "Owners name x";
        // Removing the signs leaves runs of blanks inside and at the end. The expected \"No of\"
        // shows that runs shrink to one blank and that the ends are trimmed.
        QTest::newRow("full stops, percent and number signs") << "No.#  of  %"
                                                              << "No of";
        QTest::newRow("at most 60 characters") << QString(61, 'a') << QString(60, 'a');
        // A label made up of dropped characters gives an empty name, so a caller has to be ready
        // for that.
        QTest::newRow("nothing left") << " () "
                                      << "";
    }
    void foundLabelsBecomeFieldNames()
    {
        QFETCH(QString, label);
        QFETCH(QString, name);
        QCOMPARE(cleanFieldName(label), name);
    }

    void foundNamesAreMadeUnique()
    {
        QStringList names{"Text1"};
        // Each result joins the list before the next call, so later calls see the names already
        // given out. The capture has to be by reference, or the second \"Name\" would come back
        // unchanged.
        const auto take = [&names](const QString& name) {
            names.append(uniqueDetectedName(name, names));
            return names.last();
        };
        QCOMPARE(take("Name"), "Name");
        QCOMPARE(take("Name"), "Name 2");
        QCOMPARE(take("Name"), "Name 3");
        // The suffix is a blank and a number starting at 2, even when the name already ends in a
        // digit: Text1 becomes \"Text1 2\" and not Text2.
        QCOMPARE(take("Text1"), "Text1 2");
    }

    void foundFieldsNamedForSignaturesOrDatesChangeKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("newKind");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QRectF>("rect");
        const QRectF box(10, 100, 200, 20);
        // y grows downwards, so the bottom edge is 100 + 20 = 120. With a height of 30 the top has
        // to move up to 90 to keep that edge in place.
        QTest::newRow("a signature is 30 points tall on the same bottom")
            << 6 << "Signature of applicant" << 7 << "" << QRectF(10, 90, 200, 30);
        QTest::newRow("case is ignored") << 6 << "SIGN here" << 7 << "" << QRectF(10, 90, 200, 30);
        // The word must stand on its own: \"Designer\" contains \"sign\" but stays a text field
        // with its rectangle untouched.
        QTest::newRow("sign inside a word") << 6 << "Designer" << 6 << "" << box;
        QTest::newRow("a date") << 6 << "Date mm dd yyyy" << 6 << "date" << box;
        QTest::newRow("date inside a word") << 6 << "Updated" << 6 << "" << box;
        // Kind 2 is left alone whatever its name says; the rows that change all start from kind 6.
        QTest::newRow("a check box stays") << 2 << "Sign" << 2 << "" << box;
    }
    void foundFieldsNamedForSignaturesOrDatesChangeKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, newKind);
        QFETCH(QString, special);
        QFETCH(QRectF, rect);
        FieldDef def;
        def.kind = kind;
        def.name = name;
        def.rect = QRectF(10, 100, 200, 20);
        applyDetectedKind(def);
        QCOMPARE(def.kind, newKind);
        QCOMPARE(def.special, special);
        QCOMPARE(def.rect, rect);
        // A format script may be present exactly when the field became a date, so signatures and
        // unchanged fields must have none.
        QCOMPARE(def.formatScript.isEmpty(), special.isEmpty());
    }

    void rectanglesAreAlignedToTheFirst_data()
    {
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<QRectF>>("expected");
        // The first rectangle is the reference and never moves. Position words change x or y
        // alone, and size words change width or height alone.
        const QRectF a(100, 40, 40, 20);
        const QRectF b(150, 60, 60, 30);
        QTest::newRow("left") << QList<QRectF>{a, b} << "left" << QList<QRectF>{a, QRectF(100, 60, 60, 30)};
        QTest::newRow("right") << QList<QRectF>{a, b} << "right" << QList<QRectF>{a, QRectF(80, 60, 60, 30)};
        QTest::newRow("B first") << QList<QRectF>{b, a} << "left"
                                 << QList<QRectF>{b, QRectF(150, 40, 40, 20)};
        QTest::newRow("top") << QList<QRectF>{a, b} << "top" << QList<QRectF>{a, QRectF(150, 40, 60, 30)};
        // The reference ends at 40 + 20 = 60, so a rectangle 30 high has to start at 30.
        QTest::newRow("bottom") << QList<QRectF>{a, b} << "bottom"
                                << QList<QRectF>{a, QRectF(150, 30, 60, 30)};
        // The reference centre is 100 + 40 / 2 = 120, and a width of 60 puts the left edge at 120
        // - 30 = 90.
        QTest::newRow("hcenter") << QList<QRectF>{a, b} << "hcenter"
                                 << QList<QRectF>{a, QRectF(90, 60, 60, 30)};
        QTest::newRow("vcenter") << QList<QRectF>{a, b} << "vcenter"
                                 << QList<QRectF>{a, QRectF(150, 35, 60, 30)};
        QTest::newRow("width keeps the left edge")
            << QList<QRectF>{a, b} << "width" << QList<QRectF>{a, QRectF(150, 60, 40, 30)};
        QTest::newRow("height keeps the top edge")
            << QList<QRectF>{a, b} << "height" << QList<QRectF>{a, QRectF(150, 60, 60, 20)};
        QTest::newRow("size keeps the corner")
            << QList<QRectF>{a, b} << "size" << QList<QRectF>{a, QRectF(150, 60, 40, 20)};
        // The ends are the outermost centres by position, not the first and last in the list. Here
        // they are 100 and 300, so the one at 130 moves to 200 while the list keeps its order.
        QTest::newRow("distH over three")
            << QList<QRectF>{centredAt(300, 5), centredAt(100, 9), centredAt(130, 50)} << "distH"
            << QList<QRectF>{centredAt(300, 5), centredAt(100, 9), centredAt(200, 50)};
        // Four centres from 100 to 400 leave three gaps of 300 / 3 = 100 each, so the inner two
        // land on 200 and 300.
        QTest::newRow("distH over four")
            << QList<QRectF>{centredAt(100, 0), centredAt(110, 0), centredAt(120, 0), centredAt(400, 0)}
            << "distH"
            << QList<QRectF>{centredAt(100, 0), centredAt(200, 0), centredAt(300, 0), centredAt(400, 0)};
        QTest::newRow("distV keeps the ends")
            << QList<QRectF>{centredAt(0, 10), centredAt(5, 20), centredAt(9, 110)} << "distV"
            << QList<QRectF>{centredAt(0, 10), centredAt(5, 60), centredAt(9, 110)};
        // With two rectangles both are ends, so there is nothing between them to spread.
        QTest::newRow("distH over two moves nothing")
            << QList<QRectF>{a, b} << "distH" << QList<QRectF>{a, b};
        // The words are matched with case, so \"Left\" is unknown and leaves the list as it was.
        QTest::newRow("another word moves nothing") << QList<QRectF>{a, b} << "Left" << QList<QRectF>{a, b};
    }
    void rectanglesAreAlignedToTheFirst()
    {
        QFETCH(QList<QRectF>, rects);
        QFETCH(QString, how);
        QFETCH(QList<QRectF>, expected);
        // The call changes the list in place. QFETCH made a local copy, so the row's own data
        // stays intact.
        alignFieldRects(rects, how);
        QCOMPARE(rects, expected);
    }

    void tabOrderSortsUseASixPointTolerance_data()
    {
        QTest::addColumn<QList<QRectF>>("rects"); // widget i has rects[i]
        QTest::addColumn<bool>("byRows");
        QTest::addColumn<QList<int>>("order");
        // Within the tolerance both fields count as one row, so x decides: the field at 100 comes
        // before the one at 200 although it lies 5 points lower.
        QTest::newRow("rows 5 points apart are one row")
            << QList<QRectF>{centredAt(200, 100), centredAt(100, 105)} << true << QList<int>{1, 0};
        // At 7 points the rows separate and the upper one goes first, even though its field lies
        // further right.
        QTest::newRow("rows 7 points apart are two")
            << QList<QRectF>{centredAt(200, 100), centredAt(100, 107)} << true << QList<int>{0, 1};
        QTest::newRow("columns go left to right")
            << QList<QRectF>{centredAt(200, 10), centredAt(100, 500)} << false << QList<int>{1, 0};
        // The centres at 104 and 100 differ by less than the tolerance and form one column, so y
        // alone decides the order.
        QTest::newRow("one column goes top to bottom")
            << QList<QRectF>{centredAt(104, 300), centredAt(100, 200), centredAt(100, 100)} << false
            << QList<int>{2, 1, 0};
    }
    void tabOrderSortsUseASixPointTolerance()
    {
        QFETCH(QList<QRectF>, rects);
        QFETCH(bool, byRows);
        QFETCH(QList<int>, order);
        QList<FormField> fields;
        for (int i = 0; i < rects.size(); ++i) {
            fields.append(prepareWidget(i, rects[i]));
        }
        QList<int> sorted;
        // Widget numbers equal positions in the row's list, so the sorted numbers can be compared
        // directly with the expected order.
        for (const FormField& field : sortedForTabOrder(fields, byRows)) {
            sorted.append(field.widget);
        }
        QCOMPARE(sorted, order);
    }

    void scriptedPropertiesChangeTheDefinition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("expected");
        // \"true\" is accepted without a refusal but still means false, so scripts must write 1.
        QTest::newRow("only 1 is true")
            << "required=true;readonly=1" << QVariantMap{{"required", false}, {"readOnly", true}};
        QTest::newRow("colours and none")
            << "border=none;fill=#ff0000;textcolor=nocolour"
            << QVariantMap{
                   {"borderColor", QColor()}, {"fillColor", QColor(255, 0, 0)}, {"textColor", QColor()}};
        // Text that is no number ends up as 0, the Auto size, and the entries after it are still
        // applied. A real number missing from the list, such as 13, is refused instead.
        QTest::newRow("a number that does not parse")
            << "fontsize=big;maxlen=7" << QVariantMap{{"fontSize", 0.0}, {"maxLen", 7}};
        // Options are split at the bar and keep their leading blank. Old export values must go,
        // since they would no longer match the new options.
        QTest::newRow("options drop export values")
            << "options=A| B"
            << QVariantMap{{"options", QStringList{"A", " B"}}, {"exportValues", QStringList{}}};
        QTest::newRow("the values the dialog offers")
            << "borderwidth=2;borderstyle=U;fontsize=24;checkstyle=star;align=2;maxlen=10000;action=reset"
            << QVariantMap{{"borderWidth", 2.0}, {"borderStyle", "U"},    {"fontSize", 24.0}, {"checkStyle", "star"},
                           {"alignment", 2},     {"maxLen", 10000},       {"buttonAction", "reset"}};
        // Five values become six arguments: a fixed 0 is put in before the currency, and the last
        // 0 turns into false, which places the currency after the number.
        QTest::newRow("a number format, currency after")
            << "format=number:2,1,0,EUR,0"
            << QVariantMap{{"formatScript", "AFNumber_Format(2, 1, 0, 0, \"EUR\", false);"},
                           {"keystrokeScript", "AFNumber_Keystroke(2, 1, 0, 0, \"EUR\", false);"}};
        // Just the first colon ends the format's kind; later ones belong to the pattern.
        QTest::newRow("a date pattern keeps its colons")
            << "format=date:mm/dd/yyyy HH:MM"
            << QVariantMap{{"special", "date"}, {"formatScript", "AFDate_FormatEx(\"mm/dd/yyyy HH:MM\");"}};
        QTest::newRow("a mask sets only the keystroke")
            << "format=mask:999"
            << QVariantMap{{"formatScript", ""}, {"keystrokeScript", "AFSpecial_KeystrokeEx(\"999\");"}};
        // Entries are applied from left to right, so the later one wins over the number format set
        // before it.
        QTest::newRow("format none removes both")
            << "format=number:2;format=none" << QVariantMap{{"formatScript", ""}, {"keystrokeScript", ""}};
        // The empty part before the comma switches the lower limit off, giving false and a filler
        // 0, while 100 switches the upper limit on.
        QTest::newRow("only a maximum")
            << "validate=range:,100"
            << QVariantMap{{"validateScript", "AFRange_Validate(false, 0, true, 100);"}};
        QTest::newRow("a sum") << "calc=SUM:A|B"
                               << QVariantMap{{"calculateScript",
                                               "AFSimple_Calculate(\"SUM\", new Array (\"A\", \"B\"));"}};
        QTest::newRow("separators and barcode names")
            << "sep=newline;encode="
            << QVariantMap{{"barcodeSeparator", "\n"}, {"barcodeFields", QStringList{}}};
        QTest::newRow("keys are compared with case") << "Name=X;name=Y" << QVariantMap{{"name", "Y"}};
    }
    void scriptedPropertiesChangeTheDefinition()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, expected);
        FieldDef def;
        // Starts with an export value so that the options row can show it being cleared; an empty
        // list would pass either way.
        def.exportValues = {QStringLiteral("x")};
        // An empty string means that the whole text was accepted; otherwise the result is the
        // message to show.
        QCOMPARE(applyFieldPropsText(def, text), QString());
        TestFieldDef::compareMembers(def, expected);
    }

    // Only what the properties dialog offers reaches the document; one value
    // it does not offer leaves the whole definition as it was.
    void scriptedPropertiesRefuseWhatTheDialogDoesNotOffer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        // A valid name comes before the bad style on purpose: if entries were written as they are
        // read, the name would already be X when the refusal comes.
        QTest::newRow("a style that is no PDF border style")
            << "name=X;borderstyle=evil" << "The line style is S, D, B, I or U.";
        QTest::newRow("a style in lower case") << "borderstyle=s" << "The line style is S, D, B, I or U.";
        QTest::newRow("a negative width") << "borderwidth=-3" << "The line thickness is 1, 2 or 3.";
        QTest::newRow("a width between the three") << "borderwidth=1.5" << "The line thickness is 1, 2 or 3.";
        // The bar at the end opens a fourth, empty option, and that refuses the whole list.
        QTest::newRow("an empty last option")
            << "options=A|B|(c)|" << "A list item can't be empty.";
        QTest::newRow("a blank option") << "options=A| |B" << "A list item can't be empty.";
        QTest::newRow("a font size the list lacks")
            << "fontsize=13" << "The font size is 0 (Auto) or one of 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20 and 24.";
        QTest::newRow("a check style the list lacks")
            << "checkstyle=heart" << "The check style is check, circle, cross, diamond, square or star.";
        QTest::newRow("an alignment past right") << "align=3" << "The alignment is 0 (left), 1 (center) or 2 (right).";
        QTest::newRow("a negative limit") << "maxlen=-1" << "The character limit is 0 (none) or 1 to 10000.";
        QTest::newRow("an action that needs a script")
            << "action=javascript" << "A button's action is empty (none) or reset.";
    }
    void scriptedPropertiesRefuseWhatTheDialogDoesNotOffer()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        FieldDef def;
        def.name = QStringLiteral("Before");
        QCOMPARE(applyFieldPropsText(def, text), refusal);
        QCOMPARE(def.name, QStringLiteral("Before"));
        // Compared with a fresh definition instead of fixed values, so the check still holds if
        // the defaults change.
        QCOMPARE(def.borderStyle, FieldDef().borderStyle);
        QCOMPARE(def.borderWidth, FieldDef().borderWidth);
        QVERIFY(def.options.isEmpty());
    }

    // The second column is the field's present full name. Its parent part, \"address.\" in
    // \"address.city\", may be repeated in the new name, and the period rule applies to what
    // follows it.
    void fieldNamesMayNotHoldAPeriodOfTheirOwn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("present");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a plain name") << "total" << "Text1" << false;
        QTest::newRow("a period in a top-level field's name") << "a.b" << "Text1" << true;
        QTest::newRow("a trailing period") << "a." << "Text1" << true;
        QTest::newRow("a child renamed under its parent") << "address.town" << "address.city" << false;
        QTest::newRow("a child given its own part alone") << "town" << "address.city" << false;
        // After \"address.\" the rest is \"town.x\", which still holds a period.
        QTest::newRow("a child given a period of its own") << "address.town.x" << "address.city" << true;
        // \"other.\" is not the present parent, so its period counts against the name: renaming
        // can't move a field to another parent.
        QTest::newRow("a child moved under another name") << "other.town" << "address.city" << true;
    }
    void fieldNamesMayNotHoldAPeriodOfTheirOwn()
    {
        QFETCH(QString, name);
        QFETCH(QString, present);
        QFETCH(bool, refused);
        QCOMPARE(FieldChoices::nameRefusal(name, present),
                 refused ? QStringLiteral("A field name can't contain a period.") : QString());
    }
};

// The moc file has to be included after the class because Q_OBJECT stands in a source file and the
// generated code needs the full definition. Without it the class would lack the meta-object
// through which Qt Test finds the slots.
QUORVALE_TEST(PrepareFormTest)
#include "PrepareFormTest.moc"

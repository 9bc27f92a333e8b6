/*
 * Checks the calculation and barcode passes on plain lists of form fields, with no document,
 * window or engine behind them. Small builders make the fields; the tests that settle calculations
 * then number them, run rounds that write the results back into the list, and read a field's value
 * by name. The numbering has to come first, because a write names its target by widget number and
 * the rounds use that number as a list index. The barcode tests call the pass functions directly
 * and compare the text or the list of writes they return.
 */
#include "TestRegistry.h"

#include "FormPasses.h"
#include "forms/FormField.h"

#include <QTest>

namespace {

constexpr int passesCheck = 2;

FormField passesField(const QString& name, const QString& value, int type = FieldKind::Text)
{
    FormField field;
    field.type = type;
    field.name = name;
    field.value = value;
    return field;
}

// The operands are pasted as they are between the Array's parentheses, so the caller quotes the
// names: "A", "B" gives new Array ("A", "B"). The value starts empty, so even a sum of 0 is a
// change to write.
FormField passesSum(const QString& name, const QString& operands, const QString& op = "SUM")
{
    FormField field = passesField(name, QString());
    field.calculateScript = QStringLiteral("AFSimple_Calculate(\"%1\", new Array (%2));").arg(op, operands);
    return field;
}

// The export value is set on an unchecked toggle too, so a pass that counted it without looking at
// the state would give a wrong result here.
FormField passesToggle(const QString& name, int type, const QString& exportValue, bool checked)
{
    FormField field = passesField(name, checked ? exportValue : QStringLiteral("Off"), type);
    field.exportValue = exportValue;
    field.checked = checked;
    return field;
}

// Without a list the barcode encodes the named fields it finds, and without a separator it puts a
// tab between them.
FormField passesBarcode(const QStringList& listed = {}, const QString& separator = {})
{
    FormField field = passesField("code", QString());
    field.barcodeType = "QRCode";
    field.barcodeFields = listed;
    field.barcodeSeparator = separator;
    return field;
}

// Runs rounds of calculations as the pass does, writing by name; the number of
// rounds that wrote something.
int passesSettle(QList<FormField>* fields, int rounds = 5)
{
    for (int round = 0; round < rounds; ++round) {
        // The list changes only after this call has returned, so a sum that uses another sum
        // listed after it sees that result one round later.
        const QList<FormPasses::Write> writes = FormPasses::calculations(*fields);
        if (writes.isEmpty()) {
            return round;
        }
        // The widget number serves as the index into the list, which holds only for lists that
        // went through passesNumbered.
        for (const FormPasses::Write& write : writes) {
            (*fields)[write.widget].value = write.text;
        }
    }
    // The limit was reached without a round that had nothing to write. That is how a cycle shows,
    // but a list that settled in the last allowed round ends here too.
    return rounds;
}

QList<FormField> passesNumbered(QList<FormField> fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        fields[i].widget = i;
    }
    return fields;
}

// Gives the first match. The "(none)" keeps a missing field apart from one whose value is empty.
QString passesValue(const QList<FormField>& fields, const QString& name)
{
    for (const FormField& field : fields) {
        if (field.name == name) {
            return field.value;
        }
    }
    return "(none)";
}

} // namespace

// The rules of the recalculation and barcode passes, on widget lists.
class FormPassesTest : public QObject
{
    Q_OBJECT

private slots:
    void calculationsTakeTheirOperands_data()
    {
        QTest::addColumn<QList<FormField>>("fields");
        QTest::addColumn<QString>("total");
        const FormField a = passesField("A", "2");
        const FormField b = passesField("B", "");
        QTest::newRow("an empty field counts 0") << QList<FormField>{a, b, passesSum("Total", "\"A\", \"B\"")} << "2";
        // (2 + 0) / 2 is 1: the empty field adds nothing but still counts in the divisor.
        QTest::newRow("an empty field is an operand of an average")
            << QList<FormField>{a, b, passesSum("Total", "\"A\", \"B\"", "AVG")} << "1";
        // 1 + 2 + 3 is 6. Matching by prefix without the period would also take Items and give
        // 106.
        QTest::newRow("a parent name takes its kids, not a longer name")
            << QList<FormField>{passesField("Item.1", "1"), passesField("Item.2", "2"), passesField("Item.3", "3"),
                                passesField("Items", "100"), passesSum("Total", "\"Item\"")}
            << "6";
        // Two widgets share the name and the script lists it twice, yet the value 2 goes in one
        // time.
        QTest::newRow("a full name counts once")
            << QList<FormField>{passesField("A", "2"), passesField("A", "2"), passesSum("Total", "\"A\", \"A\"")}
            << "2";
        QTest::newRow("a checked box counts its export value")
            << QList<FormField>{passesToggle("Box", passesCheck, "5", true), passesSum("Total", "\"Box\"")} << "5";
        QTest::newRow("an unchecked box counts 0")
            << QList<FormField>{passesToggle("Box", passesCheck, "5", false), passesSum("Total", "\"Box\"")} << "0";
        // (0 + 4) / 2 is 2, so text that is no number stays in the divisor as well.
        QTest::newRow("text that is no number counts 0")
            << QList<FormField>{passesField("A", "abc"), passesField("B", "4"), passesSum("Total", "\"A\", \"B\"", "AVG")}
            << "2";
        // Added as doubles these give 0.30000000000000004; the text written must not show that
        // tail.
        QTest::newRow("0.1 + 0.2")
            << QList<FormField>{passesField("A", "0.1"), passesField("B", "0.2"), passesSum("Total", "\"A\", \"B\"")}
            << "0.3";
        QTest::newRow("twelve digits, then the exponent")
            << QList<FormField>{passesField("A", "1000000000000000"), passesSum("Total", "\"A\"")} << "1e+15";
        // The format applies to the value that is written, not just to its display: 0.3 becomes
        // "0.30".
        FormField formatted = passesSum("Total", "\"A\", \"B\"");
        formatted.formatScript = "AFNumber_Format(2, 0, 0, 0, \"\", true);";
        QTest::newRow("a number format")
            << QList<FormField>{passesField("A", "0.1"), passesField("B", "0.2"), formatted} << "0.30";
    }
    void calculationsTakeTheirOperands()
    {
        QFETCH(QList<FormField>, fields);
        QFETCH(QString, total);
        fields = passesNumbered(fields);
        passesSettle(&fields);
        QCOMPARE(passesValue(fields, "Total"), total);
    }

    void chainsSettleAndCyclesStop()
    {
        // Total stands before Subtotal on purpose, so one round cannot settle the chain.
        QList<FormField> chain = passesNumbered({passesSum("Total", "\"Subtotal\", \"Tax\""), passesField("Tax", "1"),
                                                 passesSum("Subtotal", "\"A\", \"B\""), passesField("A", "2"),
                                                 passesField("B", "3")});
        // After one round Subtotal is 2 + 3 = 5, but Total took the still empty Subtotal as 0 and
        // is 0 + 1 = 1.
        QList<FormField> once = chain;
        passesSettle(&once, 1);
        QCOMPARE(passesValue(once, "Subtotal"), QStringLiteral("5"));
        QCOMPARE(passesValue(once, "Total"), QStringLiteral("1"));
        // The second round brings Total to 5 + 1 = 6 and the third finds nothing to write, so two
        // rounds wrote.
        QCOMPARE(passesSettle(&chain), 2);
        QCOMPARE(passesValue(chain, "Total"), QStringLiteral("6"));

        // X copies Y and Y is X + 1, so the values keep growing and no round is quiet; the limit
        // of five ends it.
        QList<FormField> cycle = passesNumbered(
            {passesSum("X", "\"Y\""), passesSum("Y", "\"X\", \"Fixed\""), passesField("Fixed", "1")});
        QCOMPARE(passesSettle(&cycle), 5);
    }

    void aValueAlreadyRightIsNotWritten()
    {
        const QList<FormField> fields =
            passesNumbered({passesField("A", "2"), passesField("Total", "2"), passesField("Other", "")});
        // Total already holds 2, the sum of A, so a correct result must produce no write.
        QList<FormField> withSum = fields;
        withSum[1].calculateScript = "AFSimple_Calculate(\"SUM\", new Array (\"A\"));";
        QVERIFY(FormPasses::calculations(withSum).isEmpty());
    }

    void barcodeDataFollowsItsFields_data()
    {
        QTest::addColumn<FormField>("barcode");
        QTest::addColumn<QList<FormField>>("others");
        QTest::addColumn<QString>("data");
        FormField button = passesField("Send", "", 1);
        FormField signature = passesField("Sig", "", 7);
        FormField unnamed = passesField("", "x");
        FormField otherCode = passesBarcode();
        otherCode.name = "code2";
        otherCode.value = "old";
        const QList<FormField> ab{passesField("A", "1"), passesField("B", "2")};
        // The unnamed field and the other barcode hold text and the button and signature would add
        // empty parts, so letting in any of the four would change the result.
        QTest::newRow("every named field, tab between")
            << passesBarcode() << (ab + QList<FormField>{button, signature, unnamed, otherCode}) << "1\t2";
        // The name without a field keeps its place, which leaves two separators side by side.
        QTest::newRow("a list reorders, a missing name is empty")
            << passesBarcode({"B", "Nobody", "A"}, ";") << ab << "2;;1";
        // The three widgets of the group share one name and give one part, not three.
        QTest::newRow("a radio group gives its checked export value")
            << passesBarcode()
            << QList<FormField>{passesToggle("Size", FieldKind::Radio, "S", false), passesToggle("Size", FieldKind::Radio, "M", true),
                                passesToggle("Size", FieldKind::Radio, "L", false)}
            << "M";
        QTest::newRow("a radio group with none on")
            << passesBarcode()
            << QList<FormField>{passesToggle("Size", FieldKind::Radio, "S", false), passesToggle("Size", FieldKind::Radio, "M", false)}
            << "";
        // The box that is off still has its place before the tab, so later parts don't shift.
        QTest::newRow("a check box off is empty")
            << passesBarcode() << QList<FormField>{passesToggle("Box", passesCheck, "Yes", false), passesField("A", "1")}
            << "\t1";
    }
    void barcodeDataFollowsItsFields()
    {
        QFETCH(FormField, barcode);
        QFETCH(QList<FormField>, others);
        QFETCH(QString, data);
        // The barcode is in the list as it would be in a form, and must leave itself out of its
        // own data.
        QCOMPARE(FormPasses::barcodeData(barcode, others + QList<FormField>{barcode}), data);
    }

    void onlyChangedBarcodesAreWritten()
    {
        FormField current = passesBarcode({"A"});
        current.value = "1";
        // Encodes the same field as the first barcode, but its value is still empty, so it is the
        // one to write, as widget 2.
        FormField stale = passesBarcode({"A"});
        stale.name = "code2";
        stale.widget = 2;
        const QList<FormField> fields{passesField("A", "1"), current, stale};
        QCOMPARE(FormPasses::barcodeWrites(fields), (QList<FormPasses::Write>{{0, 2, "1", {}}}));
    }
};

QUORVALE_TEST(FormPassesTest)
#include "FormPassesTest.moc"

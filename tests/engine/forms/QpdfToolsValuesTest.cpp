/*
 * Builds small PDF forms in memory, sends them through QpdfTools::clearForm or
 * QpdfTools::setFieldValues and opens the returned bytes again to compare values, button states
 * and appearances. The builders in the unnamed namespace fix the order of the widgets, and the
 * tests find a widget by that place, so annot(0, 2) is the third one handed to valuesBuild.
 * Several tests run one body for both calls and let a column of their table choose. Empty bytes
 * come with an empty error when there was nothing to do and with a sentence for the user when qpdf
 * failed, so the tests look at both.
 */
#include "TestRegistry.h"

#include "QpdfProgram.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

namespace {

using Annot = TestPdf::Annot;
using ValuePairs = QList<QPair<QString, QString>>;

// The box is 150 by 20 at x 72, so a caller picks only y and steps it by 50 to keep widgets apart.
// The extra text goes into the widget's dictionary as raw PDF, which is how a widget becomes its
// own field.
Annot valuesWidget(const QString& extra, double y)
{
    return Annot{QStringLiteral("Widget"), {72, y, 150, 20}, 4, extra};
}

// Takes the document by value and replaces its pages with a single one, so the caller's copy stays
// as it was. The order of the widgets here is the index that annot(0, n) uses later.
QByteArray valuesBuild(TestPdf::Document document, const QList<Annot>& widgets)
{
    TestPdf::Page page;
    page.annots = widgets;
    document.pages = {page};
    return TestPdf::build(document);
}

// A form with one field of every kind that clearing treats apart.
QByteArray valuesEveryKind()
{
    // Places on the page: 0 onByDefault, 1 noDefault, 2 plain, 3 withDefault, 4 list, 5 push, 6
    // signature. Tests address the fields by these numbers, so a new field belongs at the end.
    TestPdf::Document document = TestPdf::formDocument();
    const int states = TestPdf::addButtonStates(document);
    // /I [1] repeats the choice of /V (b) as an index into /Opt, so the two must change together.
    // With no /DV there is nothing to fall back to, and clearing has to remove both.
    Annot list = valuesWidget("/FT /Ch /T (list) /Opt [(a) (b)] /V (b) /I [1] /DA (/Helv 10 Tf 0 g)", 500);
    // A stream of nothing but a PDF comment draws nothing, yet its bytes are easy to recognise, so
    // a test can tell whether the appearance was built anew.
    list.appearance = "% the old look\n";
    return valuesBuild(
        document,
        {valuesWidget(
             TestPdf::buttonEntries("/FT /Btn /T (onByDefault) /V /Off /DV /Yes", "Yes", "Off", states), 700),
         valuesWidget(TestPdf::buttonEntries("/FT /Btn /T (noDefault) /V /Yes", "Yes", "Yes", states), 650),
         valuesWidget("/FT /Tx /T (plain) /V (typed) /DA (/Helv 10 Tf 0 g)", 600),
         valuesWidget("/FT /Tx /T (withDefault) /V (typed) /DV (standard) /DA (/Helv 10 Tf 0 g)", 550), list,
         valuesWidget("/FT /Btn /Ff 65536 /T (push) /V (kept) /DV (other)", 450),
         valuesWidget("/FT /Sig /T (signature) /V (kept)", 400)});
}

// A text field "parent" with a default value and a widget kid that carries
// a stray value of its own.
QByteArray valuesKidWithValue()
{
    // @1 is the first object added after the form's font, here the text field. The kid names it by
    // the same number in parent, so both must change if another object is put before it.
    TestPdf::Document document = TestPdf::formDocument("/Fields [@1]");
    document.objects << "<< /FT /Tx /T (parent) /V (p) /DV (standard) /DA (/Helv 10 Tf 0 g) >>";
    Annot kid = valuesWidget("/V (stray)", 600);
    kid.parent = 1;
    return valuesBuild(document, {kid});
}

// The radio group Group.Choice with the widgets A and B, A on.
QByteArray valuesRadioGroup()
{
    TestPdf::Document document = TestPdf::formDocument("/Fields [@3]");
    // The button states take objects 1 and 2, so the group added next is @3 and its child Choice
    // is @4. Calling this after adding the fields would shift the numbers and break /Fields, /Kids
    // and /Parent.
    const int states = TestPdf::addButtonStates(document);
    document.objects << "<< /T (Group) /Kids [@4] >>"
                     << "<< /FT /Btn /Ff 49152 /T (Choice) /Parent @3 /V /A >>";
    // Each radio widget has an on state of its own name, and the group's /V selects a widget by
    // that name: /V /A goes with A showing A and B showing Off.
    Annot a = valuesWidget(TestPdf::buttonEntries("", "A", "A", states), 700);
    Annot b = valuesWidget(TestPdf::buttonEntries("", "B", "Off", states), 650);
    a.parent = b.parent = 4;
    return valuesBuild(document, {a, b});
}

// The check box "agree" with two widgets, both showing state; entries go into
// the field.
QByteArray valuesCheckBoxPair(const QString& entries, const QString& state)
{
    TestPdf::Document document = TestPdf::formDocument("/Fields [@3]");
    const int states = TestPdf::addButtonStates(document);
    document.objects << QStringLiteral("<< /FT /Btn /T (agree) %1 >>").arg(entries);
    // Both widgets share the on state Yes, unlike radio buttons, so they go on and off together.
    // What they show comes from state and the field's value from entries, and nothing here makes
    // the two agree; the caller has to.
    Annot first = valuesWidget(TestPdf::buttonEntries("", "Yes", state, states), 700);
    Annot second = valuesWidget(TestPdf::buttonEntries("", "Yes", state, states), 650);
    first.parent = second.parent = 3;
    return valuesBuild(document, {first, second});
}

QString valuesText(QPDFObjectHandle object)
{
    return QpdfTools::textValue(object);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name without the ending, which then runs once for each row. As the Q_OBJECT
// class is declared in a .cpp file, the .moc include at the end is needed to build it.
class QpdfToolsValuesTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests and removed with the test object, so checked.pdf can be written again
    // and again without any cleaning up.
    QTemporaryDir m_dir;

    // What "qpdf --check" says of the bytes; empty when it finds no fault.
    QString checkFaults(const QByteArray& pdf)
    {
        return QpdfProgram::check(TestPdf::write(m_dir.filePath(QStringLiteral("checked.pdf")), pdf));
    }

private slots:
    void clearingPutsEveryFieldBackToItsDefault()
    {
        QString error;
        const QByteArray cleared = QpdfTools::clearForm(valuesEveryKind(), {}, &error);
        QVERIFY2(!cleared.isEmpty(), qPrintable(error));
        QCOMPARE(checkFaults(cleared), QString());
        TestQpdf out(cleared);

        // The first two buttons start opposite to where they must end: Off goes to Yes through
        // /DV, and Yes goes to Off for want of a /DV. /AS is checked beside /V because it picks
        // the appearance that is drawn; if it lagged behind, the page would still show the old
        // state.
        QCOMPARE(QpdfTools::nameValue(out.annot(0, 0).getKey("/V")), QStringLiteral("/Yes"));
        QCOMPARE(QpdfTools::nameValue(out.annot(0, 0).getKey("/AS")), QStringLiteral("/Yes"));
        QCOMPARE(QpdfTools::nameValue(out.annot(0, 1).getKey("/V")), QStringLiteral("/Off"));
        QCOMPARE(QpdfTools::nameValue(out.annot(0, 1).getKey("/AS")), QStringLiteral("/Off"));
        // A text field without a default keeps /V as an empty string, while the list below loses
        // the key altogether. The type is checked first so that the two outcomes can't be
        // confused.
        QVERIFY(out.annot(0, 2).getKey("/V").isString());
        QCOMPARE(valuesText(out.annot(0, 2).getKey("/V")), QString());
        QCOMPARE(valuesText(out.annot(0, 3).getKey("/V")), QStringLiteral("standard"));

        // Dropping /V alone would leave /I pointing at (b), a choice the field no longer has.
        QPDFObjectHandle list = out.annot(0, 4);
        QVERIFY(!list.hasKey("/V"));
        QVERIFY(!list.hasKey("/I"));
        const QByteArray look = TestQpdf::streamData(list.getKey("/AP").getKey("/N"));
        QVERIFY(!look.isEmpty());
        QVERIFY(look != "% the old look\n");
        // The flag may be missing or false. Were it true, the file would leave drawing the fields
        // to the viewer instead of bringing finished appearances.
        QVERIFY(!out.qpdf().getRoot().getKey("/AcroForm").getKey("/NeedAppearances").isBool() ||
                !out.qpdf().getRoot().getKey("/AcroForm").getKey("/NeedAppearances").getBoolValue());

        // Push buttons and signatures are left alone by clearing. The push button has a /DV
        // (other), so a default being there isn't enough to change a field of that kind.
        QCOMPARE(valuesText(out.annot(0, 5).getKey("/V")), QStringLiteral("kept"));
        QCOMPARE(valuesText(out.annot(0, 6).getKey("/V")), QStringLiteral("kept"));
    }

    void strayWidgetValuesGo_data()
    {
        QTest::addColumn<bool>("clearing");
        QTest::newRow("clearing") << true;
        QTest::newRow("setting") << false;
    }

    void strayWidgetValuesGo()
    {
        QFETCH(bool, clearing);
        QString error;
        // The value belongs to the field, so a /V in the widget kid has to go whichever call runs.
        // The parent starts with (p) and ends with "standard", its default, after clearing, or
        // with "q" after setting.
        const QByteArray out =
            clearing ? QpdfTools::clearForm(valuesKidWithValue(), {}, &error)
                     : QpdfTools::setFieldValues(valuesKidWithValue(), {},
                                                 {{QStringLiteral("parent"), QStringLiteral("q")}}, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        TestQpdf read(out);
        QVERIFY(!read.annot(0, 0).hasKey("/V"));
        QCOMPARE(valuesText(read.annot(0, 0).getKey("/Parent").getKey("/V")),
                 clearing ? QStringLiteral("standard") : QStringLiteral("q"));
    }

    void settingByNameGivesEachKindItsValue_data()
    {
        QTest::addColumn<ValuePairs>("pairs");
        QTest::addColumn<QString>("plain");
        QTest::newRow("one value") << ValuePairs{{"plain", "new"}} << "new";
        QTest::newRow("letters beyond ASCII")
            << ValuePairs{{"plain", QStringLiteral("Zoë Ωmega")}} << QStringLiteral("Zoë Ωmega");
        // Pairs for the same name don't add up or cancel out: "first" and then "last" leaves
        // "last".
        QTest::newRow("the last of several stays")
            << ValuePairs{{"plain", "first"}, {"plain", "last"}} << "last";
    }

    void settingByNameGivesEachKindItsValue()
    {
        QFETCH(ValuePairs, pairs);
        QFETCH(QString, plain);
        // Added to every row, so that a text field and a button are set in a single call. The
        // state is given as plain Off, and the slash of the PDF name appears only in the result.
        pairs.append({QStringLiteral("noDefault"), QStringLiteral("Off")});
        QString error;
        const QByteArray out = QpdfTools::setFieldValues(valuesEveryKind(), {}, pairs, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        QCOMPARE(checkFaults(out), QString());
        TestQpdf read(out);
        QCOMPARE(valuesText(read.annot(0, 2).getKey("/V")), plain);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 1).getKey("/V")), QStringLiteral("/Off"));
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 1).getKey("/AS")), QStringLiteral("/Off"));
        // withDefault isn't named in the pairs. It must keep "typed", which also shows that
        // setting doesn't bring in the default "standard".
        QCOMPARE(valuesText(read.annot(0, 3).getKey("/V")), QStringLiteral("typed"));
    }

    void aNestedRadioGroupMovesItsButtons_data()
    {
        QTest::addColumn<bool>("clearing");
        QTest::addColumn<QString>("value");
        // first and second are the /AS of the widgets A and B. Setting B has to turn A off as
        // well, since only the widget whose on state matches the value may show it.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("set by its full name") << false << "/B" << "/Off" << "/B";
        QTest::newRow("cleared without a default") << true << "/Off" << "/Off" << "/Off";
    }

    void aNestedRadioGroupMovesItsButtons()
    {
        QFETCH(bool, clearing);
        QFETCH(QString, value);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QString error;
        // A nested field is named by the /T of each level joined with dots, here Group and Choice.
        // The result is read through /Parent, because the value sits in the field above the two
        // widgets.
        const QByteArray out =
            clearing
                ? QpdfTools::clearForm(valuesRadioGroup(), {}, &error)
                : QpdfTools::setFieldValues(valuesRadioGroup(), {},
                                            {{QStringLiteral("Group.Choice"), QStringLiteral("B")}}, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        TestQpdf read(out);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/Parent").getKey("/V")), value);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/AS")), first);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 1).getKey("/AS")), second);
    }

    void everyWidgetOfACheckBoxShowsItsValue_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("setTo"); // empty: clear the form
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown"); // /AS of both widgets
        const QByteArray off = valuesCheckBoxPair(QStringLiteral("/V /Off"), QStringLiteral("Off"));
        const QByteArray on = valuesCheckBoxPair(QStringLiteral("/V /Yes"), QStringLiteral("Yes"));
        QTest::newRow("set on") << off << "Yes" << "/Yes" << "/Yes";
        // The widgets have a Yes appearance but none called 1. The field still takes /1 as its
        // value, while both widgets fall back to Off instead of naming an appearance that isn't
        // there.
        QTest::newRow("set to a state the widgets lack") << on << "1" << "/1" << "/Off";
        QTest::newRow("set off") << on << "Off" << "/Off" << "/Off";
        // A state named from what was typed, escaped where a name can't hold
        // the letter, and read back by qpdf as it was typed.
        QTest::newRow("a state with a space, a slash and a hash") << off << "A b/#c" << "/A b/#c" << "/Off";
        QTest::newRow("a state with brackets and a letter beyond ASCII")
            << off << "(x) [y] <z> \u00e9" << "/(x) [y] <z> \u00e9" << "/Off";
        QTest::newRow("cleared without a default") << on << QString() << "/Off" << "/Off";
        QTest::newRow("cleared to a default of on")
            << valuesCheckBoxPair(QStringLiteral("/V /Off /DV /Yes"), QStringLiteral("Off")) << QString() << "/Yes"
            << "/Yes";
    }

    void everyWidgetOfACheckBoxShowsItsValue()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, setTo);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QString error;
        // An empty setTo means clearing, so this table can't be used to try setting an empty
        // value.
        const QByteArray out = setTo.isEmpty()
                                   ? QpdfTools::clearForm(pdf, {}, &error)
                                   : QpdfTools::setFieldValues(pdf, {}, {{QStringLiteral("agree"), setTo}}, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        QCOMPARE(checkFaults(out), QString());
        TestQpdf read(out);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/Parent").getKey("/V")), value);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/AS")), shown);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 1).getKey("/AS")), shown);
    }

    void nothingToDoLeavesNoBytesAndNoError_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("clearing");
        QTest::addColumn<QString>("name");
        QTest::newRow("clearing without a form") << TestPdf::pages(1) << true << QString();
        QTest::newRow("setting without a form") << TestPdf::pages(1) << false << "plain";
        // Names have to match whole and in the same case: "Plain" doesn't reach "plain", and
        // "Choice" doesn't reach "Group.Choice".
        QTest::newRow("a name in another case") << valuesEveryKind() << false << "Plain";
        QTest::newRow("a name of no field") << valuesEveryKind() << false << "nowhere";
        QTest::newRow("only part of a full name") << valuesRadioGroup() << false << "Choice";
    }

    void nothingToDoLeavesNoBytesAndNoError()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, clearing);
        QFETCH(QString, name);
        QString error;
        const QByteArray out =
            clearing ? QpdfTools::clearForm(pdf, {}, &error)
                     : QpdfTools::setFieldValues(pdf, {}, {{name, QStringLiteral("x")}}, &error);
        QVERIFY(out.isEmpty());
        QCOMPARE(error, QString());
    }

    void qpdfFailuresAreReportedAndLogged_data()
    {
        QTest::addColumn<bool>("clearing");
        QTest::addColumn<QString>("label");
        QTest::newRow("clearing") << true << "clear form: ";
        QTest::newRow("setting") << false << "set field values: ";
    }

    void qpdfFailuresAreReportedAndLogged()
    {
        QFETCH(bool, clearing);
        QFETCH(QString, label);
        // Begins like a PDF but has no objects, cross-reference table or trailer, so qpdf finds
        // nothing to rebuild the document from.
        const QByteArray broken("%PDF-1.7\nnothing else");
        QString error;
        const QByteArray out = clearing ? QpdfTools::clearForm(broken, {}, &error)
                                        : QpdfTools::setFieldValues(broken, {}, {{"a", "b"}}, &error);
        QVERIFY(out.isEmpty());
        // The user's sentence; the library's own words in the log.
        QVERIFY2(error.startsWith(QStringLiteral("The document is damaged")) &&
                     error.endsWith(QStringLiteral(", so nothing was changed.")),
                 qPrintable(error));
        // Reads the last entry of the log, so it has to follow the failing call directly.
        const QString logged = TestLog::last(QStringLiteral("qpdf.log"));
        QVERIFY2(logged.startsWith(label) && !logged.contains(error), qPrintable(logged));
    }

    void namedFieldsAreFoundOnceWithinThirtyTwoSteps()
    {
        // Two widget kids of one field give that field once; a chain of 40
        // unnamed parents above a widget is climbed 32 steps only.
        TestPdf::Document document = TestPdf::formDocument("/Fields [@1 @2]");
        document.objects << "<< /FT /Tx /T (shared) >>";
        document.objects << "<< /T (top) /Kids [@3] >>";
        for (int level = 0; level < 40; ++level) {
            // Object 1 is shared and object 2 is top, so the chain starts at 3. Level 0 is object
            // 3 under 2 with kid 4; level 39 is object 42 under 41 and has no /Kids. The deep
            // widget hangs from 42.
            const int self = 3 + level;
            document.objects << QStringLiteral("<< /FT /Tx /Parent @%1 %2 >>")
                                    .arg(self - 1)
                                    .arg(level < 39 ? QStringLiteral("/Kids [@%1]").arg(self + 1)
                                                    : QString());
        }
        Annot first = valuesWidget("", 700);
        Annot second = valuesWidget("", 650);
        Annot deep = valuesWidget("", 600);
        first.parent = second.parent = 1;
        deep.parent = 42;
        const QByteArray pdf = valuesBuild(document, {first, second, deep});

        TestQpdf read(pdf);
        // The helper and the field handles refer to the document inside read, so read must outlive
        // them.
        QPDFAcroFormDocumentHelper form(read.qpdf());
        const std::vector<QPDFFormFieldObjectHelper> fields = QpdfTools::terminalFields(form);
        // Three widgets give two fields, because first and second both lead to object 1. Object
        // numbers are compared below, which proves it is the same object and not one with equal
        // contents.
        QCOMPARE(fields.size(), std::size_t(2));
        QCOMPARE(fields.at(0).getObjectHandle().getObjGen(), read.annot(0, 0).getKey("/Parent").getObjGen());
        // Climbs by hand as far as terminalFields may. The first step reaches object 42 and step n
        // object 43 - n, so step 32 ends at 11, which has no /T. The named field top would need
        // step 41.
        QPDFObjectHandle node = read.annot(0, 2);
        for (int step = 0; step < 32; ++step) {
            node = node.getKey("/Parent");
        }
        QVERIFY(!node.hasKey("/T"));
        QCOMPARE(fields.at(1).getObjectHandle().getObjGen(), node.getObjGen());
    }
};

QUORVALE_TEST(QpdfToolsValuesTest)
#include "QpdfToolsValuesTest.moc"

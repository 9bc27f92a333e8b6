#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Annot = TestPdf::Annot;
using ValuePairs = QList<QPair<QString, QString>>;

// Pictures are taken at this many pixels per point.
constexpr double valueLooksScale = 2.0;

// The share of the rectangle's pixels (page points, origin bottom left) that
// are darker than a light grey.
double valueLooksInk(const QImage& picture, const QRectF& rect, double pageHeight)
{
    const QRect pixels(qRound(rect.left() * valueLooksScale), qRound((pageHeight - rect.bottom()) * valueLooksScale),
                       qRound(rect.width() * valueLooksScale), qRound(rect.height() * valueLooksScale));
    int dark = 0;
    int all = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++all;
            dark += qGray(picture.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    return all > 0 ? double(dark) / all : 0;
}

// One row: a field, the value it is given first (none: it starts as
// written), then the change looked at: the values set, or clearing the form
// when there are none.
struct ValueLooksRow
{
    Annot widget;
    ValuePairs first;
    ValuePairs then;
    QString shown;  // words a text reader finds afterwards; empty for none
    QString gone;   // words it no longer finds; empty for none
    bool inked;     // whether the widget's rectangle shows marks afterwards
};

} // namespace

Q_DECLARE_METATYPE(ValueLooksRow)

class FieldValueLooksTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Text of the document's pages, fields included, as poppler's reader gives it.
    QString wordsOf(const QByteArray& pdf)
    {
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("values.pdf")), pdf);
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        if (!reader.waitForFinished()) {
            return QStringLiteral("pdftotext (scripts/setup.sh installs it) did not run");
        }
        return QString::fromUtf8(reader.readAllStandardOutput());
    }

    static EditResult change(TestEngine& engine, int id, const ValuePairs& values)
    {
        return values.isEmpty() ? engine.clearForm(id) : engine.setFieldValuesQpdf(id, values);
    }

private slots:
    // After clearing the form or setting values, each field shows its new
    // value, drawn the way the window draws it, and none the one before.
    void looksFollowTheNewValues_data()
    {
        QTest::addColumn<ValueLooksRow>("row");
        const QRectF box(72, 600, 20, 20);
        const QRectF line(72, 600, 220, 24);
        const Annot text{QStringLiteral("Widget"), line, 4, QStringLiteral("/FT /Tx /T (words) /DA (/Helv 12 Tf 0 g)")};
        const Annot tick{QStringLiteral("Widget"), box, 4,
                         QStringLiteral("/FT /Btn /T (tick) /V /Off /AS /Off /MK << /CA (8) >>")};
        const Annot ticked{QStringLiteral("Widget"), box, 4,
                           QStringLiteral("/FT /Btn /T (tick) /V /Yes /AS /Yes /MK << /CA (8) >>")};
        const Annot combo{QStringLiteral("Widget"), line, 4,
                          QStringLiteral("/FT /Ch /Ff 131072 /T (combo) /DA (/Helv 12 Tf 0 g) /Opt [(One) (Two)]")};
        const Annot boxed{QStringLiteral("Widget"), line, 4,
                          QStringLiteral("/FT /Tx /T (boxed) /DA (/Helv 12 Tf 0 g) "
                                         "/MK << /BC [0 0 0] /BG [0.2 0.2 0.2] >> /BS << /W 2 >>")};
        QTest::newRow("text cleared") << ValueLooksRow{text, {{"words", "Old words"}}, {}, {}, "Old words", false};
        QTest::newRow("text replaced")
            << ValueLooksRow{text, {{"words", "Old words"}}, {{"words", "New words"}}, "New words", "Old words", true};
        QTest::newRow("a letter outside Latin-1")
            << ValueLooksRow{text, {}, {{"words", "pi \u03c0 here K"}}, "pi \u03c0 here K", {}, true};
        QTest::newRow("Cyrillic") << ValueLooksRow{
            text, {}, {{"words", "\u041f\u0440\u0438\u0432\u0435\u0442"}}, "\u041f\u0440\u0438\u0432\u0435\u0442", {}, true};
        QTest::newRow("a check box without a look ticked")
            << ValueLooksRow{tick, {}, {{"tick", "Yes"}}, {}, {}, true};
        QTest::newRow("a ticked check box without a look cleared")
            << ValueLooksRow{ticked, {}, {}, {}, {}, false};
        QTest::newRow("a check box ticked, then cleared")
            << ValueLooksRow{tick, {{"tick", "Yes"}}, {}, {}, {}, false};
        QTest::newRow("a combo box chosen") << ValueLooksRow{combo, {}, {{"combo", "Two"}}, "Two", {}, true};
        QTest::newRow("a combo box cleared")
            << ValueLooksRow{combo, {{"combo", "Two"}}, {}, {}, "Two", false};
        QTest::newRow("border and background kept")
            << ValueLooksRow{boxed, {{"boxed", "Boxed"}}, {{"boxed", "Other"}}, "Other", "Boxed", true};
        QTest::newRow("border and background kept when cleared")
            << ValueLooksRow{boxed, {{"boxed", "Boxed"}}, {}, {}, "Boxed", true};
    }
    void looksFollowTheNewValues()
    {
        QFETCH(ValueLooksRow, row);
        // A form that doesn't ask viewers for looks: what is stored is shown.
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page page;
        page.annots = {row.widget};
        document.pages = {page};
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build(document));
        QVERIFY(id != 0);
        if (!row.first.isEmpty()) {
            const EditResult first = engine.setFieldValuesQpdf(id, row.first);
            QVERIFY2(first.ok, qPrintable(first.message));
            if (!row.gone.isEmpty()) {
                QVERIFY(wordsOf(engine.bytes(id)).contains(row.gone));
            }
        }
        const EditResult result = change(engine, id, row.then);
        QVERIFY2(result.ok, qPrintable(result.message));

        const QString words = wordsOf(engine.bytes(id));
        if (!row.shown.isEmpty()) {
            QVERIFY2(words.contains(row.shown), qPrintable(words));
        }
        if (!row.gone.isEmpty()) {
            QVERIFY2(!words.contains(row.gone), qPrintable(words));
        }
        // The combo box's drop-down button is the window's, not the field's look.
        QRectF compared = row.widget.rect;
        if (row.widget.extra.contains(QLatin1String("/FT /Ch"))) {
            compared.setWidth(compared.width() - 24);
        }
        const QImage after = engine.renderForPrint(id, 0, valueLooksScale, true, false, true, false);
        const double ink = valueLooksInk(after, compared, 792);
        QVERIFY2((ink > 0.01) == row.inked, qPrintable(QStringLiteral("ink %1").arg(ink)));
    }

    // A radio group shows the button its new value names, and none once the
    // form is cleared.
    void aRadioGroupShowsItsNewChoice()
    {
        TestPdf::Document document = TestPdf::formDocument();
        const int states = TestPdf::addButtonStates(document);
        document.objects.append(QStringLiteral("<< /FT /Btn /Ff 49152 /T (choice) /V /A /Kids [] >>"));
        const int group = int(document.objects.size()) - 1;
        const QRectF first(72, 600, 20, 20);
        const QRectF second(120, 600, 20, 20);
        Annot a{QStringLiteral("Widget"), first, 4, TestPdf::buttonEntries(QString(), "A", "A", states)};
        a.parent = group;
        Annot b{QStringLiteral("Widget"), second, 4, TestPdf::buttonEntries(QString(), "B", "Off", states)};
        b.parent = group;
        TestPdf::Page page;
        page.annots = {a, b};
        document.pages = {page};
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build(document));
        QVERIFY(engine.setFieldValuesQpdf(id, {{"choice", "B"}}).ok);
        QImage shown = engine.renderForPrint(id, 0, valueLooksScale, true, false, true, false);
        QVERIFY(valueLooksInk(shown, first, 792) < 0.01);
        QVERIFY(valueLooksInk(shown, second, 792) > 0.05);
        QVERIFY(engine.clearForm(id).ok);
        shown = engine.renderForPrint(id, 0, valueLooksScale, true, false, true, false);
        QVERIFY(valueLooksInk(shown, first, 792) < 0.01);
        QVERIFY(valueLooksInk(shown, second, 792) < 0.01);
    }
};

QUORVALE_TEST(FieldValueLooksTest)
#include "FieldValueLooksTest.moc"

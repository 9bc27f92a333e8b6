#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "content/InstalledFonts.h"
#include "security/Redactor.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Annot = TestPdf::Annot;

// Pictures are taken at this many pixels per point.
constexpr double looksScale = 2.0;

// A PDF text string of text: UTF-16BE with its byte-order mark, in hexadecimal.
QString looksText(const QString& text)
{
    QByteArray bytes = "\xfe\xff";
    for (QChar c : text) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xff);
    }
    return QStringLiteral("<%1>").arg(QString::fromLatin1(bytes.toHex()));
}

// The share of the rectangle's pixels (page points, origin bottom left) that
// are darker than a light grey.
double looksInk(const QImage& picture, const QRectF& rect, double pageHeight)
{
    const QRect pixels(qRound(rect.left() * looksScale), qRound((pageHeight - rect.bottom()) * looksScale),
                       qRound(rect.width() * looksScale), qRound(rect.height() * looksScale));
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

// One widget of the table: how it's written and where.
struct LooksWidget
{
    Annot annot;
    QString words; // what a text reader finds of it once it is page content
    // The part of the rectangle compared, when not all of it: a combo box's
    // drop-down button is no part of the page once the field is gone.
    QRectF compared{};
};

} // namespace

Q_DECLARE_METATYPE(LooksWidget)

class FlattenLooksTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Text of the document's pages as poppler's reader gives it.
    QString wordsOf(const QByteArray& pdf)
    {
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("flat.pdf")), pdf);
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        if (!reader.waitForFinished()) {
            return QStringLiteral("pdftotext (scripts/setup.sh installs it) did not run");
        }
        return QString::fromUtf8(reader.readAllStandardOutput());
    }

private slots:
    // The page shows after flattening what it showed before, widget by
    // widget: the same marks in each widget's rectangle, and its text as
    // words of the page.
    void flatteningKeepsWhatThePageShows_data()
    {
        QTest::addColumn<LooksWidget>("widget");
        QTest::addColumn<bool>("inked");
        const QRectF box(72, 600, 20, 20);
        const QRectF line(72, 600, 220, 24);
        QTest::newRow("a ticked check box without an appearance")
            << LooksWidget{{QStringLiteral("Widget"), box, 4,
                            QStringLiteral("/FT /Btn /T (tick) /V /Yes /AS /Yes /MK << /CA (8) /BC [0 0 0] >>")},
                           QString()}
            << true;
        QTest::newRow("a check box that is off")
            << LooksWidget{{QStringLiteral("Widget"), box, 4,
                            QStringLiteral("/FT /Btn /T (tick) /V /Off /AS /Off /MK << /CA (8) >>")},
                           QString()}
            << false;
        QTest::newRow("a letter outside Latin-1")
            << LooksWidget{{QStringLiteral("Widget"), line, 4,
                            QStringLiteral("/FT /Tx /T (pi) /DA (/Helv 12 Tf 0 g) /V %1")
                                .arg(looksText(QStringLiteral("pi \u03c0 here K")))},
                           QStringLiteral("pi \u03c0 here K")}
            << true;
        QTest::newRow("Cyrillic")
            << LooksWidget{{QStringLiteral("Widget"), line, 4,
                            QStringLiteral("/FT /Tx /T (ru) /DA (/Helv 12 Tf 0 g) /V %1")
                                .arg(looksText(QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")))},
                           QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")}
            << true;
        QTest::newRow("a combo box")
            << LooksWidget{{QStringLiteral("Widget"), line, 4,
                            QStringLiteral("/FT /Ch /Ff 131072 /T (combo) /DA (/Helv 12 Tf 0 g) "
                                           "/Opt [(One) (Two)] /V (Two)")},
                           QStringLiteral("Two"), QRectF(72, 600, 196, 24)}
            << true;
        QTest::newRow("a border and a background")
            << LooksWidget{{QStringLiteral("Widget"), line, 4,
                            QStringLiteral("/FT /Tx /T (boxed) /DA (/Helv 12 Tf 0 g) /V (Boxed) "
                                           "/MK << /BC [0 0 0] /BG [0.2 0.2 0.2] >> /BS << /W 2 >>")},
                           QStringLiteral("Boxed")}
            << true;
    }
    void flatteningKeepsWhatThePageShows()
    {
        QFETCH(LooksWidget, widget);
        QFETCH(bool, inked);
        for (const bool sanitizing : {false, true}) {
            TestPdf::Document document = TestPdf::formDocument(QStringLiteral("/NeedAppearances true"));
            TestPdf::Page page;
            page.annots = {widget.annot};
            document.pages = {page};
            TestEngine engine;
            const int id = engine.openFixture(m_dir, TestPdf::build(document));
            QVERIFY(id != 0);
            const QImage before = engine.renderForPrint(id, 0, looksScale, true, false, true, false);
            const QRectF compared = widget.compared.isEmpty() ? widget.annot.rect : widget.compared;
            const double inkBefore = looksInk(before, compared, 792);

            const EditResult result = sanitizing ? engine.sanitize(id, Redactor::SanitizeOptions{})
                                                 : engine.flattenForm(id, {});
            QVERIFY2(result.ok, qPrintable(result.message));
            QVERIFY(result.message.isEmpty());
            QVERIFY(!engine.hasFormFields(id));
            const QImage after = engine.renderForPrint(id, 0, looksScale, true, false, true, false);
            const double inkAfter = looksInk(after, compared, 792);
            QCOMPARE(inkBefore > 0.01, inked);
            QCOMPARE(inkAfter > 0.01, inked);
            // The same marks, drawn by another writer: within a half of each other.
            if (inked) {
                QVERIFY2(inkAfter > inkBefore / 2 && inkAfter < inkBefore * 2,
                         qPrintable(QStringLiteral("ink %1 before, %2 after").arg(inkBefore).arg(inkAfter)));
            }
            const QString words = wordsOf(engine.bytes(id));
            QVERIFY2(words.contains(widget.words), qPrintable(words));
        }
    }

    // Of a radio group whose value names another button than the one shown,
    // the one shown stays chosen.
    void theRadioButtonShownStaysChosen()
    {
        TestPdf::Document document = TestPdf::formDocument(QStringLiteral("/NeedAppearances true"));
        const int states = TestPdf::addButtonStates(document);
        document.objects.append(QStringLiteral("<< /FT /Btn /Ff 49152 /T (choice) /V /B /Kids [] >>"));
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
        const QImage before = engine.renderForPrint(id, 0, looksScale, true, false, true, false);
        QVERIFY(looksInk(before, first, 792) > 0.05);
        QVERIFY(looksInk(before, second, 792) < 0.01);
        QVERIFY(engine.flattenForm(id, {}).ok);
        const QImage after = engine.renderForPrint(id, 0, looksScale, true, false, true, false);
        QVERIFY(looksInk(after, first, 792) > 0.05);
        QVERIFY(looksInk(after, second, 792) < 0.01);
    }

    // A value with a character that no installed font has can't be drawn:
    // its field stays a field, named in the note, and the others go.
    void aFieldWhoseTextNoFontHasStaysAField()
    {
        const QString unassigned = QStringLiteral("\u0378");
        QVERIFY(InstalledFonts::fileCovering({0x378}).isEmpty());
        TestPdf::Document document = TestPdf::formDocument(QStringLiteral("/NeedAppearances true"));
        TestPdf::Page page;
        page.annots = {Annot{QStringLiteral("Widget"), {72, 600, 200, 24}, 4,
                             QStringLiteral("/FT /Tx /T (odd) /V %1").arg(looksText(unassigned))},
                       Annot{QStringLiteral("Widget"), {72, 500, 200, 24}, 4, QStringLiteral("/FT /Tx /T (plain) /V (Plain)")}};
        document.pages = {page};
        for (const bool sanitizing : {false, true}) {
            TestEngine engine;
            const int id = engine.openFixture(m_dir, TestPdf::build(document));
            Redactor::SanitizeReport report;
            const EditResult result = sanitizing ? engine.sanitize(id, Redactor::SanitizeOptions{}, &report)
                                                 : engine.flattenForm(id, {});
            QVERIFY2(result.ok, qPrintable(result.message));
            const QString sentence = QStringLiteral(
                "The field \u201codd\u201d stays a field: its text has characters that no installed font can show.");
            if (sanitizing) {
                QVERIFY2(report.lines.contains(sentence), qPrintable(report.lines.join(QLatin1Char('\n'))));
            } else {
                QCOMPARE(result.message, sentence);
            }
            const QList<FormField> fields = engine.formFields(id, 0);
            QCOMPARE(fields.size(), 1);
            QCOMPARE(fields.at(0).name, QStringLiteral("odd"));
            QVERIFY(wordsOf(engine.bytes(id)).contains(QStringLiteral("Plain")));
        }
    }
};


QUORVALE_TEST(FlattenLooksTest)
#include "FlattenLooksTest.moc"

#include "Marks.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "TestRegistry.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

// One annotation of a saved file as qpdf reads it.
struct WrittenAnnot
{
    QString subtype;       // without the slash
    QByteArray appearance; // the normal appearance's decoded content
    bool appearanceHasFont = false;
};

// The annotations of the saved file's first page by name (/NM).
QHash<QString, WrittenAnnot> writtenAnnots(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    TestQpdf pdf(file.readAll());
    QHash<QString, WrittenAnnot> annots;
    for (int i = 0;; ++i) {
        QPDFObjectHandle annot = pdf.annot(0, i);
        if (annot.isNull()) {
            return annots;
        }
        WrittenAnnot written;
        written.subtype = QString::fromStdString(annot.getKey("/Subtype").getName()).mid(1);
        QPDFObjectHandle appearance = QPDFAnnotationObjectHelper(annot).getAppearanceStream("/N");
        written.appearance = TestQpdf::streamData(appearance);
        if (appearance.isStream()) {
            QPDFObjectHandle resources = appearance.getDict().getKey("/Resources");
            written.appearanceHasFont = resources.isDictionary() && resources.hasKey("/Font");
        }
        annots.insert(QString::fromStdString(annot.getKey("/NM").getUTF8Value()), written);
    }
}

QString writtenQpdfCheck(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    if (!qpdf.waitForFinished(30000)) {
        return QStringLiteral("qpdf did not finish");
    }
    return qpdf.exitCode() == 0
               ? QString()
               : QString::fromLocal8Bit(qpdf.readAllStandardOutput() + qpdf.readAllStandardError());
}

// Every pixel of the picture in the rectangle (pixels, grown by one for
// smoothing) is white mixed with colour, some of them the colour itself, and
// every pixel outside it is white. Empty when so, else what is wrong.
QString writtenDrawnIn(const QImage& picture, const QRectF& rect, const QColor& colour)
{
    const QRect inside = rect.adjusted(-1, -1, 1, 1).toAlignedRect();
    int solid = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (!inside.contains(x, y)) {
                if (std::min({pixel.red(), pixel.green(), pixel.blue()}) < 250) {
                    return QStringLiteral("drawn outside the rectangle at (%1, %2)").arg(x).arg(y);
                }
                continue;
            }
            // How far the pixel has gone from white towards the colour, read
            // in the colour's darkest channel.
            const int darkest = std::min({colour.red(), colour.green(), colour.blue()});
            const int seen = darkest == colour.red()     ? pixel.red()
                             : darkest == colour.green() ? pixel.green()
                                                         : pixel.blue();
            const double mix = (255.0 - seen) / (255.0 - darkest);
            const auto off = [mix](int channel, int target) {
                return std::abs(channel - (255.0 - mix * (255.0 - target)));
            };
            if (off(pixel.red(), colour.red()) > 16 || off(pixel.green(), colour.green()) > 16 ||
                off(pixel.blue(), colour.blue()) > 16) {
                return QStringLiteral("pixel (%1, %2) is %3, not a shade of %4")
                    .arg(x)
                    .arg(y)
                    .arg(pixel.name(), colour.name());
            }
            solid += mix > 0.9 ? 1 : 0;
        }
    }
    return solid >= 50 ? QString() : QStringLiteral("only %1 pixels in the colour").arg(solid);
}

} // namespace

class MarksWrittenTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The document saved to a new file that qpdf passes; empty when not.
    QString savedFile(TestEngine& engine, int id, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        const PdfEngine::EditResult saved = engine.save(id, path, false);
        if (!saved.ok) {
            qWarning("save: %s", qPrintable(saved.message));
            return {};
        }
        const QString problems = writtenQpdfCheck(path);
        if (!problems.isEmpty()) {
            qWarning("qpdf --check: %s", qPrintable(problems));
            return {};
        }
        return path;
    }

private slots:
    void savedMarksTakeTheirRealKindsAndNeedNoFont()
    {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(QColor(20, 90, 200));
        const QString picturePath = m_dir.filePath(QStringLiteral("stamp.png"));
        QVERIFY(picture.save(picturePath));
        MarkStyle style;
        style.author = QStringLiteral("Ann");
        MarkStyle faint = style;
        faint.color.setAlpha(128);
        faint.fill = QColor(255, 255, 200);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 30));
        const StampEntry pictureEntry{QStringLiteral("custom:") + picturePath, QStringLiteral("stamp"),
                                      QColor(), 0, picturePath};

        struct Case
        {
            const char* what;
            AnnotSpec spec;
            const char* subtype;
            bool drawnText;
        };
        const QList<Case> cases = {
            {"sticky note", Marks::stickyNote(0, {100, 50}, "Note", style), "Text", false},
            {"caret", Marks::caret(0, {150, 60}, 14, "word", style), "Caret", false},
            {"text box", Marks::textBox(0, {50, 100, 160, 30}, "A box of text\nover two lines", faint),
             "FreeText", true},
            {"callout", Marks::callout(0, {300, 120}, {380, 160}, "Why this?", style, {612, 792}), "FreeText",
             true},
            {"highlight",
             Marks::textMarkup(9, 0, {{72, 200, 200, 14}, {72, 214, 80, 14}}, style, "Highlight", ""),
             "Highlight", false},
            {"attachment", Marks::fileAttachment(0, {500, 50}, "data.csv", "a,b\n1,2\n", style),
             "FileAttachment", false},
            {"line", Marks::line(0, {60, 260}, {200, 300}, false, style), "Line", false},
            {"arrow", Marks::line(0, {260, 260}, {400, 300}, true, faint), "Line", false},
            {"rectangle", Marks::rectangle(0, {60, 320, 80, 40}, faint), "Square", false},
            {"oval", Marks::oval(0, {160, 320, 80, 40}, style), "Circle", false},
            {"pencil", Marks::pencil(0, QPolygonF({{260, 320}, {280, 340}, {300, 325}}), style), "Ink",
             false},
            {"polygon", Marks::polygon(0, QPolygonF({{60, 400}, {140, 400}, {100, 460}}), false, faint),
             "Polygon", false},
            {"cloud",
             Marks::polygon(0, QPolygonF({{160, 400}, {260, 400}, {260, 460}, {160, 460}}), true, style),
             "Polygon", false},
            {"standard stamp", Marks::stamp(0, {150, 520}, Marks::standardStamps().at(0), faint, when),
             "Stamp", true},
            {"dynamic stamp", Marks::stamp(0, {400, 520}, Marks::dynamicStamps().at(1), style, when), "Stamp",
             true},
            {"picture stamp", Marks::stamp(0, {150, 600}, pictureEntry, style, when), "Stamp", false},
            {"typed text", Marks::fillText(0, {72, 650}, "Jane Q. Public\nSpringfield", 12, "Ann"),
             "FreeText", true},
            {"check mark", Marks::fillSymbol(0, {300, 650}, 0, 18, "Ann"), "Stamp", false},
            {"signature", Marks::signatureImage(0, {400, 700}, picture, 30, false, "Ann"), "Stamp", false},
        };

        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build({TestPdf::Page{}}));
        QVERIFY(id != 0);
        QStringList names;
        for (const Case& c : cases) {
            const PdfEngine::EditResult added = engine.addAnnot(id, c.spec);
            QVERIFY2(added.ok, qPrintable(QStringLiteral("%1: %2").arg(c.what, added.message)));
            names.append(added.names.value(0));
        }
        const QString path = savedFile(engine, id, QStringLiteral("marks.pdf"));
        QVERIFY(!path.isEmpty());

        const QHash<QString, WrittenAnnot> written = writtenAnnots(path);
        QCOMPARE(written.size(), cases.size());
        static const QRegularExpression fontOperator(QStringLiteral("\\bTf\\b"));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case& c = cases.at(i);
            QVERIFY2(written.contains(names.at(i)), c.what);
            const WrittenAnnot& annot = written.value(names.at(i));
            QVERIFY2(annot.subtype == QLatin1String(c.subtype),
                     qPrintable(QStringLiteral("%1 is %2").arg(c.what, annot.subtype)));
            if (c.drawnText) {
                QVERIFY2(!annot.appearance.isEmpty(), c.what);
                QVERIFY2(!annot.appearanceHasFont, c.what);
                QVERIFY2(!QString::fromLatin1(annot.appearance).contains(fontOperator), c.what);
            }
        }
    }

    void textStampsDrawInTheirColourInsideTheirRect()
    {
        const QList<StampEntry> entries = Marks::standardStamps() + Marks::dynamicStamps();
        QList<TestPdf::Page> pages(entries.size(), TestPdf::Page{QSizeF(400, 200)});
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build(pages));
        QVERIFY(id != 0);
        MarkStyle style;
        style.color = QColor(0, 0, 0, 100);
        QList<QRectF> rects;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            AnnotSpec spec =
                Marks::stamp(int(i), {200, 100}, entries.at(i), style, QDateTime::currentDateTime());
            QVERIFY(QRectF(0, 0, 400, 200).contains(spec.rect));
            rects.append(spec.rect);
            QVERIFY2(engine.addAnnot(id, spec).ok, qPrintable(entries.at(i).id));
        }
        const QString path = savedFile(engine, id, QStringLiteral("stamps.pdf"));
        QVERIFY(!path.isEmpty());

        QProcess poppler;
        const QString prefix = m_dir.filePath(QStringLiteral("poppler"));
        poppler.start(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), path, prefix});
        if (!poppler.waitForStarted()) {
            QSKIP("pdftoppm is not installed (scripts/setup.sh installs poppler-utils)");
        }
        QVERIFY(poppler.waitForFinished(60000));
        QCOMPARE(poppler.exitCode(), 0);
        const QStringList popplerPages =
            QDir(m_dir.path()).entryList({QStringLiteral("poppler-*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(popplerPages.size(), entries.size());

        for (qsizetype i = 0; i < entries.size(); ++i) {
            const StampEntry& entry = entries.at(i);
            const QImage pdfium = engine.renderForPrint(id, int(i), 1.0, true, false, false, false);
            QCOMPARE(pdfium.size(), QSize(400, 200));
            const QString byPdfium = writtenDrawnIn(pdfium, rects.at(i), entry.color);
            QVERIFY2(byPdfium.isEmpty(),
                     qPrintable(QStringLiteral("PDFium, %1: %2").arg(entry.id, byPdfium)));
            const QImage popplerPicture(QDir(m_dir.path()).filePath(popplerPages.at(i)));
            QCOMPARE(popplerPicture.size(), QSize(400, 200));
            const QString byPoppler = writtenDrawnIn(popplerPicture, rects.at(i), entry.color);
            QVERIFY2(byPoppler.isEmpty(),
                     qPrintable(QStringLiteral("poppler, %1: %2").arg(entry.id, byPoppler)));
        }
    }
};

QUORVALE_TEST(MarksWrittenTest)
#include "MarksWrittenTest.moc"

/*
 * Puts marks on pages through TestEngine, saves the document and reads the result back with other
 * tools, so that the file itself is judged and not the engine's own view of it. qpdf supplies the
 * annotation entries and appearance streams, and poppler's pdftoppm draws the pages. The helpers
 * in the unnamed namespace turn a saved file into maps keyed by /NM, or judge pictures pixel by
 * pixel. The tests keep the names that addAnnot returns and use them to find each mark again after
 * saving. Files go into one temporary directory shared by the tests, so file names must differ
 * between tests and between data rows.
 */
#include "Marks.h"
#include "TestEngine.h"
#include "OpenDocument.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "TestRegistry.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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
    // Stays false when the annotation has no appearance stream, so read it together with
    // appearance, which tells whether anything was drawn.
    bool appearanceHasFont = false;
};

// The annotations of the saved file's first page by name (/NM).
QHash<QString, WrittenAnnot> writtenAnnots(const QString& path)
{
    // A file that can't be opened gives an empty map, which the caller's count of annotations then
    // reports.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    TestQpdf pdf(file.readAll());
    QHash<QString, WrittenAnnot> annots;
    // The loop has no bound of its own: it ends at the first index for which annot() gives a null
    // object.
    for (int i = 0;; ++i) {
        QPDFObjectHandle annot = pdf.annot(0, i);
        if (annot.isNull()) {
            return annots;
        }
        WrittenAnnot written;
        // qpdf returns names with their slash, so "/FreeText" becomes "FreeText".
        written.subtype = QString::fromStdString(annot.getKey("/Subtype").getName()).mid(1);
        QPDFObjectHandle appearance = QPDFAnnotationObjectHelper(annot).getAppearanceStream("/N");
        written.appearance = TestQpdf::streamData(appearance);
        if (appearance.isStream()) {
            QPDFObjectHandle resources = appearance.getDict().getKey("/Resources");
            // The stream's own resources are examined here. A missing /Resources counts as having
            // no font.
            written.appearanceHasFont = resources.isDictionary() && resources.hasKey("/Font");
        }
        // Two annotations with the same /NM would collapse into one entry, so comparing the map's
        // size with the number of marks added also catches duplicate names.
        annots.insert(QString::fromStdString(annot.getKey("/NM").getUTF8Value()), written);
    }
}

// Every pixel of the picture in the rectangle (pixels, grown by one for
// smoothing) is white mixed with colour, some of them the colour itself, and
// every pixel outside it is white. Empty when so, else what is wrong.
QString writtenDrawnIn(const QImage& picture, const QRectF& rect, const QColor& colour)
{
    // Rounds outwards to whole pixels after growing. A rectangle from x 10.4 to 40.4 grows to 9.4
    // and 41.4, and so takes in pixel columns 9 to 41.
    const QRect inside = rect.adjusted(-1, -1, 1, 1).toAlignedRect();
    int solid = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (!inside.contains(x, y)) {
                // Allows up to five levels off pure white in the darkest channel before a pixel
                // counts as drawn.
                if (std::min({pixel.red(), pixel.green(), pixel.blue()}) < 250) {
                    return QStringLiteral("drawn outside the rectangle at (%1, %2)").arg(x).arg(y);
                }
                continue;
            }
            // How far the pixel has gone from white towards the colour, read
            // in the colour's darkest channel.
            const int darkest = std::min({colour.red(), colour.green(), colour.blue()});
            // The darkest channel has the longest way to go from white, so it gives the finest
            // reading of the mix. On a tie red is taken before green, and green before blue.
            const int seen = darkest == colour.red()     ? pixel.red()
                             : darkest == colour.green() ? pixel.green()
                                                         : pixel.blue();
            // Runs from 0 for white to 1 for the full colour. The colour must not be white itself,
            // as the divisor would then be zero. With colour (200, 0, 0) and pixel (227, 127,
            // 127), green is read and mix is 128 / 255, about 0.5.
            const double mix = (255.0 - seen) / (255.0 - darkest);
            // Distance of a channel from where the mix puts it. In the example above red should be
            // 255 - 0.502 * 55, about 227.4, so the pixel's 227 is off by 0.4 and passes the limit
            // of 16.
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
    // A blank picture passes every check in the loop, since white is a mix of 0. Asking for 50
    // nearly solid pixels is what makes it fail.
    return solid >= 50 ? QString() : QStringLiteral("only %1 pixels in the colour").arg(solid);
}

// The entries of a saved annotation that make its look.
struct WrittenLook
{
    // Keeps its slash here, unlike WrittenAnnot::subtype, as it is only compared with another look
    // and shown in messages.
    QString subtype;
    QList<double> colour;   // /C
    QList<double> interior; // /IC
    // The default matches what PDF assumes without a /CA, so a file that leaves the entry out
    // compares equal to one that writes 1.
    double opacity = 1;     // /CA
    QString lineEnds;       // /LE, as qpdf writes it
};

// Anything but an array gives an empty list, so a missing /C or /IC is distinct from one with
// numbers. An item that isn't a number becomes 0 and keeps its place, which leaves the length and
// the other positions right.
QList<double> writtenNumbers(QPDFObjectHandle array)
{
    QList<double> numbers;
    if (array.isArray()) {
        for (QPDFObjectHandle item : array.aitems()) {
            numbers.append(item.isNumber() ? item.getNumericValue() : 0);
        }
    }
    return numbers;
}

// The look of every annotation of the saved file's first page, by /NM.
QHash<QString, WrittenLook> writtenLooks(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    TestQpdf pdf(file.readAll());
    QHash<QString, WrittenLook> looks;
    for (int i = 0;; ++i) {
        QPDFObjectHandle annot = pdf.annot(0, i);
        if (annot.isNull()) {
            return looks;
        }
        WrittenLook look;
        look.subtype = QString::fromStdString(annot.getKey("/Subtype").getName());
        look.colour = writtenNumbers(annot.getKey("/C"));
        look.interior = writtenNumbers(annot.getKey("/IC"));
        if (annot.getKey("/CA").isNumber()) {
            look.opacity = annot.getKey("/CA").getNumericValue();
        }
        // Without /LE the text stays empty, so losing the entry shows up as a difference from "[
        // /None /OpenArrow ]".
        if (annot.hasKey("/LE")) {
            look.lineEnds = QString::fromStdString(annot.getKey("/LE").unparse());
        }
        looks.insert(QString::fromStdString(annot.getKey("/NM").getUTF8Value()), look);
    }
}

// What differs between two looks; empty when they are alike (numbers to
// within 0.01).
QString writtenLookDifference(const WrittenLook& a, const WrittenLook& b)
{
    // The sizes must be compared first: std::equal with three iterators reads as many items from y
    // as x has. It also makes a lost interior colour, an empty list against three numbers, count
    // as a change.
    const auto near = [](const QList<double>& x, const QList<double>& y) {
        return x.size() == y.size() &&
               std::equal(x.begin(), x.end(), y.begin(), [](double p, double q) { return std::abs(p - q) < 0.01; });
    };
    // The first difference found is the one reported, so a changed kind hides changes in colour,
    // opacity or line ends.
    if (a.subtype != b.subtype) {
        return QStringLiteral("subtype %1 became %2").arg(a.subtype, b.subtype);
    }
    if (!near(a.colour, b.colour) || !near(a.interior, b.interior)) {
        return QStringLiteral("colours changed");
    }
    if (std::abs(a.opacity - b.opacity) >= 0.01) {
        return QStringLiteral("opacity %1 became %2").arg(a.opacity).arg(b.opacity);
    }
    if (a.lineEnds != b.lineEnds) {
        return QStringLiteral("line ends %1 became %2").arg(a.lineEnds, b.lineEnds);
    }
    return {};
}

// The first page of the file as poppler draws it at 72 dpi; null when it
// could not.
QImage writtenPopplerPage(const QString& path)
{
    QProcess poppler;
    // With -singlefile pdftoppm adds just ".png" to the prefix and no page number. Building the
    // prefix from the path keeps the pictures of two saved files apart.
    const QString prefix = path + QStringLiteral("-poppler");
    poppler.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), path, prefix});
    // A program that can't be started also ends here, as waitForFinished then returns false. The
    // caller sees a null picture for that and for a failed run alike.
    if (!poppler.waitForFinished(60000) || poppler.exitCode() != 0) {
        return {};
    }
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// How many pixels of the two pictures differ by more than a shade of
// smoothing.
int writtenPixelsApart(const QImage& a, const QImage& b)
{
    // Walks the size of a and reads b at the same places, so the caller must have checked that the
    // sizes are equal.
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // Judges by the channel that differs most. (200, 100, 50) against (180, 145, 50)
            // differs by 20, 45 and 0, so the pixel counts.
            apart += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                               std::abs(p.blue() - q.blue())}) > 40
                         ? 1
                         : 0;
        }
    }
    return apart;
}

// Counts the pixels clearly darker than white, to prove that a page has something on it before two
// pages are compared. Lightness is the mean of the highest and lowest channel, so a strong yellow
// such as (250, 200, 40) has 145 and counts.
int writtenInkedPixels(const QImage& picture)
{
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            inked += picture.pixelColor(x, y).lightness() < 230 ? 1 : 0;
        }
    }
    return inked;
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
            // The caller gets just an empty path, so the reason has to go into the test log here.
            qWarning("save: %s", qPrintable(saved.message));
            return {};
        }
        const QString problems = QpdfProgram::check(path);
        if (!problems.isEmpty()) {
            qWarning("qpdf --check: %s", qPrintable(problems));
            return {};
        }
        return path;
    }

    // The document as saving it would write it, in a new file, without
    // saving the document itself (which would then go on from the file). The
    // copy keeps the appearances the edits drew, as the document's save would.
    QString savedCopy(TestEngine& engine, int id, const QString& name)
    {
        const int copy = engine.openFixture(m_dir, engine.bytes(id));
        // This set belongs to the open document's record and isn't part of the bytes the copy was
        // opened from, so it has to be carried over by hand.
        const QSet<QString> drawn =
            engine.onRecord<QSet<QString>>(id, [](OpenDocument& doc) { return doc.editAppearances; });
        // The copy has no file of its own to keep: it is written whole, as the
        // document's own first save writes its marks, fix-up included.
        engine.onRecord<bool>(copy, [drawn](OpenDocument& doc) {
            doc.editAppearances = drawn;
            doc.path.clear();
            return true;
        });
        const QString path = savedFile(engine, copy, name);
        // Closes the copy whether or not the save worked. The document under id stays open and
        // unsaved, ready for the next step of the test.
        engine.close(copy);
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
        // Shares the author with style but is half opaque and filled, so the cases cover both
        // plain and see-through marks.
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
            // True asks for a drawn appearance that uses no font. False merely skips those checks
            // and doesn't claim that the mark is without text.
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
            // Kept in step with cases, so index i finds both the mark's expectations and its name
            // in the saved file.
            names.append(added.names.value(0));
        }
        const QString path = savedFile(engine, id, QStringLiteral("marks.pdf"));
        QVERIFY(!path.isEmpty());

        const QHash<QString, WrittenAnnot> written = writtenAnnots(path);
        // Fails when a mark is missing, when one annotation too many was written, or when two
        // share a name.
        QCOMPARE(written.size(), cases.size());
        // Tf is the PDF operator that selects a font. The word boundaries let "/F1 12 Tf" match
        // but not a longer word that contains the letters.
        static const QRegularExpression fontOperator(QStringLiteral("\\bTf\\b"));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case& c = cases.at(i);
            // Must come before value(), which would quietly give an empty WrittenAnnot for an
            // unknown name.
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

    // Half-opaque marks, filled where they can be, an arrow with its head:
    // every command that takes a mark out and puts it back, or carries it to
    // another document, keeps its kind, colours, opacity and line ends, and
    // poppler draws the page as before.
    void marksKeepTheirLookThroughEveryCommand_data()
    {
        // Qt Test runs the test function once per row. The step also goes into the saved files'
        // names, so the rows don't overwrite each other's files.
        QTest::addColumn<QString>("step");
        QTest::newRow("remove and undo") << "remove";
        QTest::newRow("move, remove and undo") << "move";
        QTest::newRow("save, remove and undo") << "save";
        QTest::newRow("export and import") << "export";
    }
    void marksKeepTheirLookThroughEveryCommand()
    {
        QFETCH(QString, step);
        MarkStyle faint;
        faint.color = QColor(40, 60, 220, 128);
        faint.width = 3;
        MarkStyle filled = faint;
        filled.fill = QColor(250, 200, 40);
        // The order matters: the checks at the end take the first name to be the arrow and the
        // second to be the filled rectangle.
        const QList<AnnotSpec> marks = {
            Marks::line(0, {60, 100}, {200, 160}, true, faint),
            Marks::rectangle(0, {260, 80, 100, 60}, filled),
            Marks::oval(0, {400, 80, 100, 60}, filled),
            Marks::polygon(0, QPolygonF({{60, 250}, {180, 250}, {120, 340}}), false, filled),
            Marks::polygon(0, QPolygonF({{260, 250}, {360, 250}, {360, 330}, {260, 330}}), true, faint),
            Marks::caret(0, {450, 300}, 20, "word", faint),
            Marks::textBox(0, {60, 420, 200, 60}, "A box of text", filled),
        };
        TestEngine engine;
        // Not const, because the export step goes on in a second document.
        int id = engine.openFixture(m_dir, TestPdf::build({TestPdf::Page{}}));
        QStringList names;
        for (const AnnotSpec& mark : marks) {
            const PdfEngine::EditResult added = engine.addAnnot(id, mark);
            QVERIFY2(added.ok, qPrintable(added.message));
            names.append(added.names.first());
        }
        // Moving and saving come before the first copy is taken, so the comparison starts from the
        // moved or saved marks. Removing and exporting come after it and are what the comparison
        // judges.
        if (step == QLatin1String("move")) {
            for (const AnnotInfo& info : engine.annotations(id, 0)) {
                QVERIFY(engine.moveAnnotInPlace(id, 0, info.name, info.rect, info.rect.translated(15, 25)).ok);
            }
        } else if (step == QLatin1String("save")) {
            // Saves the document itself, unlike savedCopy, so that the marks are then removed from
            // a document that has already been saved.
            QVERIFY(engine.save(id, m_dir.filePath(QStringLiteral("marks-%1.pdf").arg(step)), false).ok);
        }
        const QString before = savedCopy(engine, id, QStringLiteral("before-%1.pdf").arg(step));
        QVERIFY(!before.isEmpty());

        if (step == QLatin1String("export")) {
            const QByteArray file = engine.exportComments(id, true, {}, QStringLiteral("marks.pdf"));
            // A fresh blank page, so whatever is found on it later can only have come through the
            // comment file.
            id = engine.openFixture(m_dir, TestPdf::build({TestPdf::Page{}}));
            // Starts at a value the check below rejects, so the test fails if readCommentFile
            // never sets it.
            int skipped = -1;
            const QList<AnnotSpec> specs = engine.readCommentFile(id, file, nullptr, &skipped);
            QCOMPARE(skipped, 0);
            QCOMPARE(specs.size(), marks.size());
            for (const AnnotSpec& spec : specs) {
                QVERIFY2(engine.addAnnot(id, spec).ok, qPrintable(spec.name));
            }
        } else {
            for (const QString& name : std::as_const(names)) {
                const PdfEngine::EditResult removed = engine.removeAnnot(id, 0, name);
                QVERIFY2(removed.ok, qPrintable(removed.message));
                // Puts back exactly what the removal handed over, one mark at a time, while the
                // other marks are on the page. The later lookup by name also requires that the
                // mark returns under its old name.
                QVERIFY2(engine.addAnnot(id, removed.removed.first()).ok, qPrintable(name));
            }
        }
        const QString after = savedCopy(engine, id, QStringLiteral("after-%1.pdf").arg(step));
        QVERIFY(!after.isEmpty());

        const QHash<QString, WrittenLook> looksBefore = writtenLooks(before);
        const QHash<QString, WrittenLook> looksAfter = writtenLooks(after);
        QCOMPARE(looksAfter.size(), names.size());
        for (const QString& name : std::as_const(names)) {
            QVERIFY2(looksAfter.contains(name), qPrintable(name));
            // A name missing from the first file gives a default look with an empty subtype, which
            // is then reported as a changed kind.
            const WrittenLook& was = looksBefore.value(name);
            const QString difference = writtenLookDifference(was, looksAfter.value(name));
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(was.subtype, difference)));
        }
        // The comparison alone would pass if both files lacked the arrow head or the opacity, so
        // these two lines pin the starting values. An alpha of 128 is 128 / 255, about 0.502.
        QCOMPARE(looksBefore.value(names.first()).lineEnds, QStringLiteral("[ /None /OpenArrow ]"));
        QVERIFY(std::abs(looksBefore.value(names.at(1)).opacity - 0.502) < 0.001);

        const QImage drawnBefore = writtenPopplerPage(before);
        const QImage drawnAfter = writtenPopplerPage(after);
        // Skips the drawing check alone: the entries of the marks have been compared by now. If
        // just the second picture is null, the size comparison below fails.
        if (drawnBefore.isNull()) {
            QSKIP("pdftoppm is not installed (scripts/setup.sh installs poppler-utils)");
        }
        QCOMPARE(drawnAfter.size(), drawnBefore.size());
        // Keeps two nearly blank pages from passing as alike. At 72 dpi a point is one pixel, so
        // the filled rectangle of 100 by 60 alone covers about 6000.
        QVERIFY(writtenInkedPixels(drawnBefore) > 5000);
        const int apart = writtenPixelsApart(drawnBefore, drawnAfter);
        QVERIFY2(apart < 200, qPrintable(QStringLiteral("%1 pixels apart").arg(apart)));
    }

    // Gives each stamp a page of its own, so one index serves for the entry, its page, its
    // rectangle and its poppler picture. PDFium draws the open document and poppler the saved
    // file, and both must show the entry's colour within the rectangle.
    void textStampsDrawInTheirColourInsideTheirRect()
    {
        const QList<StampEntry> entries = Marks::standardStamps() + Marks::dynamicStamps();
        QList<TestPdf::Page> pages(entries.size(), TestPdf::Page{QSizeF(400, 200)});
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build(pages));
        QVERIFY(id != 0);
        MarkStyle style;
        // Deliberately unlike the entries' look: the stamp has to take its colour and full opacity
        // from the entry. At alpha 100 the mix would reach only about 0.39, and writtenDrawnIn
        // would find no pixel above 0.9.
        style.color = QColor(0, 0, 0, 100);
        QList<QRectF> rects;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            AnnotSpec spec =
                Marks::stamp(int(i), {200, 100}, entries.at(i), style, QDateTime::currentDateTime());
            // A stamp reaching over the page's edge would be cut off there, and the pixel check
            // couldn't notice it.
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
        // Separates a missing program, which skips the test, from one that runs and fails, which
        // the exit code below turns into a failure.
        if (!poppler.waitForStarted()) {
            QSKIP("pdftoppm is not installed (scripts/setup.sh installs poppler-utils)");
        }
        QVERIFY(poppler.waitForFinished(60000));
        QCOMPARE(poppler.exitCode(), 0);
        // pdftoppm pads page numbers to equal width, such as poppler-01.png to poppler-12.png, so
        // sorting by name gives page order. The pictures from writtenPopplerPage start with the
        // saved file's name, "before-" or "after-", and don't match the filter.
        const QStringList popplerPages =
            QDir(m_dir.path()).entryList({QStringLiteral("poppler-*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(popplerPages.size(), entries.size());

        for (qsizetype i = 0; i < entries.size(); ++i) {
            const StampEntry& entry = entries.at(i);
            // At scale 1.0 a point is one pixel, as it is for poppler at 72 dpi, so the stamp's
            // rectangle can be used on both pictures as it is. The size checks confirm this.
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

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class is defined.
QUORVALE_TEST(MarksWrittenTest)
#include "MarksWrittenTest.moc"

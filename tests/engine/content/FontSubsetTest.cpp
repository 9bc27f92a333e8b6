/*
 * Tests how a whole embedded TrueType font in a PDF is cut down to the glyphs its pages show, and
 * when it must stay whole. Most tests open the same fixture bytes, made once in initTestCase, into
 * a QPDF of their own, change that document, run the subsetter and compare names, widths, program
 * and notes before and after. Two tests feed the glyph collector and the tag speller directly,
 * without a font. The last goes through the engine instead: it edits a text, saves, and compares
 * the font in the saved file with one cut down from the fixture, then asks command line tools to
 * read the file.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "content/FontSubset.h"
#include "content/GlyphCollector.h"
#include "content/QpdfToolsContent.h"
#include "qpdf/QpdfTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <functional>

namespace {

// A change to the whole-font fixture: its document, its page and the font.
using FontChange = std::function<void(QPDF&, QPDFObjectHandle page, QPDFObjectHandle font)>;

using Glyphs = std::set<std::uint32_t>;

// The handle refers to the page object inside pdf, so what a test replaces through it changes the
// document itself. The document must have at least one page, as front() is taken without a check.
QPDFObjectHandle subsetPage(QPDF& pdf)
{
    return QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
}

// The page's first font.
QPDFObjectHandle subsetFont(QPDF& pdf)
{
    // Reads the page's own /Resources, and expects at least one font there. The keys come back as
    // a sorted set, so "first" means first by name, not by the order in the file: a font added
    // later under a smaller name would be returned instead.
    QPDFObjectHandle fonts = subsetPage(pdf).getKey("/Resources").getKey("/Font");
    return fonts.getKey(*fonts.getKeys().begin());
}

// A composite (/Type0) font has no descriptor of its own: it hangs on the single descendant font,
// so this fails for a simple font.
QPDFObjectHandle subsetDescriptor(QPDFObjectHandle font)
{
    return font.getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor");
}

// Goes through the descriptor on each call, so a call after a cut reads the program the font
// refers to by then, not the one it had before.
QByteArray subsetProgramOf(QPDFObjectHandle font)
{
    return TestQpdf::streamData(subsetDescriptor(font).getKey("/FontFile2"));
}

// The three names a composite font carries.
QStringList subsetNames(QPDFObjectHandle font)
{
    // The names come in a fixed order: the font, its descendant, the descriptor. getName() keeps
    // the leading slash, which is why the expected values are written like "/LiberationSans". A
    // cut has to change all three together.
    QPDFObjectHandle descendant = font.getKey("/DescendantFonts").getArrayItem(0);
    return {QString::fromStdString(font.getKey("/BaseFont").getName()),
            QString::fromStdString(descendant.getKey("/BaseFont").getName()),
            QString::fromStdString(descendant.getKey("/FontDescriptor").getKey("/FontName").getName())};
}

// A stream whose resources name the font as /F0.
QPDFObjectHandle subsetUser(QPDF& pdf, QPDFObjectHandle font, const std::string& dictionary)
{
    // The string <0024> is one two-byte code, 36, which "Hello" does not use. A cut that looked
    // only at the page's text would take a glyph this stream needs.
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, "BT /F0 1 Tf <0024> Tj ET");
    // replaceDict() swaps the whole dictionary, so it has to come before /Resources is added, or
    // the resources would be lost with the old one.
    stream.replaceDict(QPDFObjectHandle::parse(dictionary));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F0", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    stream.getDict().replaceKey("/Resources", resources);
    return stream;
}

// What a reader takes from the first page's composite font: its three names,
// widths, glyph map, character map, descriptor (without the program's
// reference) and program. Empty when the page has none.
QList<QByteArray> subsetSavedFont(const QByteArray& pdfBytes)
{
    // The parts come in a fixed order, so two results can be compared as lists: three names, /W,
    // /CIDToGIDMap, /ToUnicode, the descriptor's entries by sorted key, and the program last.
    // Callers rely on that and take the program with constLast().
    QPDF pdf;
    QpdfTools::openPdf(pdf, pdfBytes, {});
    QPDFObjectHandle fonts = subsetPage(pdf).getKey("/Resources").getKey("/Font");
    for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        // The page may list simple fonts beside the composite one, and these lack the descendant
        // that the code below reads.
        if (!font.getKey("/Subtype").isNameAndEquals("/Type0")) {
            continue;
        }
        QList<QByteArray> parts;
        for (const QString& name : subsetNames(font)) {
            parts.append(name.toUtf8());
        }
        QPDFObjectHandle descendant = font.getKey("/DescendantFonts").getArrayItem(0);
        // unparseResolved() writes the value itself where it is an indirect object. A plain
        // unparse would give its object number, which can differ between two files that hold the
        // same font.
        parts.append(QByteArray::fromStdString(descendant.getKey("/W").unparseResolved()));
        parts.append(QByteArray::fromStdString(descendant.getKey("/CIDToGIDMap").unparseResolved()));
        parts.append(TestQpdf::streamData(font.getKey("/ToUnicode")));
        QPDFObjectHandle descriptor = subsetDescriptor(font);
        for (const std::string& entry : descriptor.getKeys()) {
            // The entry is a reference to a stream, so its text would be an object number. The
            // program's bytes are compared instead, as the last part.
            if (entry != "/FontFile2") {
                parts.append(QByteArray::fromStdString(entry + ' ' + descriptor.getKey(entry).unparseResolved()));
            }
        }
        parts.append(subsetProgramOf(font));
        return parts;
    }
    // Callers check for the empty list before they take its last element.
    return {};
}

// The steps of a save, as its hook tells them (from any thread).
QMutex subsetStepsLock;
// The hook is a plain function with no object to keep state in, so the steps are gathered here.
// The test clears the list before it sets the hook and reads it after taking the hook away.
QStringList subsetSteps;
void subsetRecordStep(const char* step, const QString&)
{
    // Steps can be told from several threads at once, and appending to a QStringList is not
    // thread-safe without the lock.
    const QMutexLocker locker(&subsetStepsLock);
    subsetSteps.append(QString::fromLatin1(step));
}

// Kept as text and parsed anew for each stream, so that adding /Resources to one form does not
// change another.
const std::string subsetForm = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>";

// Names the value in the page's resources without drawing it: the page's content is left as it is.
// Tests use this to make the font reachable by another way than the page's own text.
void subsetAddToResources(QPDFObjectHandle page, const char* category, const char* name, QPDFObjectHandle value)
{
    QPDFObjectHandle resources = page.getKey("/Resources");
    // A missing category reads as null, not as a dictionary, and is made here. One that exists is
    // kept, so a font added to /Font stands beside the page's own; only an entry of the same name
    // would be replaced.
    if (!resources.getKey(category).isDictionary()) {
        resources.replaceKey(category, QPDFObjectHandle::newDictionary());
    }
    resources.getKey(category).replaceKey(name, value);
}

} // namespace

// Qt Test carries row values in QVariant, so a type used in addColumn() and QFETCH() must be known
// to the meta type system. The macro has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(FontChange)
Q_DECLARE_METATYPE(Glyphs)

class FontSubsetTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests of this class; each QPDF document, by contrast, is local to its test.
    TestEngine m_engine;
    QByteArray m_whole; // "Hello" in a whole embedded Liberation Sans

    // The result is compared as the number of fonts cut. Tests that don't look at the notes pass a
    // null log.
    int subset(QPDF& pdf, const QStringList& fonts, QString* log)
    {
        return QpdfTools::subsetFonts(pdf, fonts, log);
    }

private slots:
    // Qt Test runs this once before the other slots, and runs none of them if it fails, so the
    // tests can rely on m_whole. They open it and never change it, which keeps them independent of
    // their order.
    void initTestCase()
    {
        m_whole = ContentFixtures::withWholeFont(m_engine, TestPdf::build({TestPdf::Page{}}),
                                                 {{0, QPointF(72, 700), 12, QStringLiteral("Hello")}});
        QVERIFY(!m_whole.isEmpty());
    }

    void aWholeFontIsCutToTheGlyphsShown()
    {
        // Follows one cut from start to end: names, tag, dropped /CIDSet, program length, notes,
        // and last the outlines themselves.
        QPDF pdf;
        QpdfTools::openPdf(pdf, m_whole, {});
        QPDFObjectHandle font = subsetFont(pdf);
        // A set of the glyphs used, which a subset no longer matches.
        subsetDescriptor(font).replaceKey("/CIDSet", QPDFObjectHandle::newStream(&pdf, "\xff"));
        // Taken before the cut, as the program is replaced under the same font handle.
        const qsizetype wholeSize = subsetProgramOf(font).size();
        QCOMPARE(subsetNames(font), QStringList(3, QStringLiteral("/LiberationSans")));

        QString log;
        QCOMPARE(subset(pdf, {QStringLiteral("*")}, &log), 1);
        // H, e, l and o are glyphs 43, 72, 79 and 82.
        const QString tag = QString::fromLatin1(subsetTag({43, 72, 79, 82}, "LiberationSans"));
        // The tag is also compared with a literal. Computing it with subsetTag() alone would let a
        // change of the hash pass unnoticed, since both sides would change together.
        QCOMPARE(tag, QStringLiteral("TPFTTE"));
        QCOMPARE(subsetNames(font), QStringList(3, QStringLiteral("/TPFTTE+LiberationSans")));
        QVERIFY(!subsetDescriptor(font).hasKey("/CIDSet"));
        const QByteArray program = subsetProgramOf(font);
        // /Length1 is the length of the TrueType program before any stream filter, so it has to
        // follow the new program, not keep the length of the whole one.
        QCOMPARE(subsetDescriptor(font).getKey("/FontFile2").getDict().getKey("/Length1").getIntValue(),
                 program.size());
        // The whole program is 401 KB, at least 410624 bytes and fewer than 411648, so what is
        // left has to be under about 111 KB.
        QVERIFY2(wholeSize - program.size() > 300000, qPrintable(QString::number(program.size())));
        // Both sizes are whole kilobytes, rounded down by the integer division. The test has to
        // divide in the same way for the text to match.
        QCOMPARE(log, QStringLiteral("LiberationSans: 4 glyphs, %1 KB -> %2 KB")
                          .arg(wholeSize / 1024)
                          .arg(program.size() / 1024));
        // The note the caller gets also goes to qpdf.log, behind a prefix.
        QVERIFY(TestLog::text(QStringLiteral("qpdf.log")).contains(QStringLiteral("font subsets: ") + log));

        // Glyph ids stay: the letters shown keep their outlines, others lose them.
        const QRawFont raw(program, 12);
        // The cut program must still load as a font by itself. Without this check an unreadable
        // font, which gives no outlines, would pass the last test below for the wrong reason.
        QVERIFY(raw.isValid());
        QVERIFY(!raw.pathForGlyph(43).isEmpty());
        QVERIFY(!raw.pathForGlyph(82).isEmpty());
        QVERIFY(raw.pathForGlyph(44).isEmpty());
    }

    void subsettingTwiceGivesTheSameTags()
    {
        QStringList names;
        for (int run = 0; run < 2; ++run) {
            // Each run opens the bytes anew. A second cut in the same document would do nothing,
            // because a font whose name already has a tag is left alone.
            QPDF pdf;
            QpdfTools::openPdf(pdf, m_whole, {});
            QCOMPARE(subset(pdf, {QStringLiteral("*")}, nullptr), 1);
            names.append(subsetNames(subsetFont(pdf)).first());
        }
        // Equal names from two separate documents show that the tag depends on the font and its
        // glyphs, not on anything that differs between runs.
        QCOMPARE(names.at(0), names.at(1));
    }

    void whatIsCutAndWhatStaysWhole_data()
    {
        // Each row is a change made to the fixture before the cut, the font names asked for, the
        // number of fonts cut, and how the notes begin. An empty note means there must be none at
        // all.
        QTest::addColumn<FontChange>("change");
        QTest::addColumn<QStringList>("fonts");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("note"); // how the notes begin
        const FontChange none = [](QPDF&, QPDFObjectHandle, QPDFObjectHandle) {};
        // Changes only the name in the /Type0 font; the descendant and the descriptor stay
        // LiberationSans. The rows using it show that this top name is the one matched against the
        // request and written in the notes.
        const auto rename = [](const char* name) {
            return FontChange([name](QPDF&, QPDFObjectHandle, QPDFObjectHandle font) {
                font.replaceKey("/BaseFont", QPDFObjectHandle::newName(name));
            });
        };
        // Puts a licence value into the font program itself. The two nulls stand for filter and
        // decode parameters: the new bytes are not compressed, and a filter left from before would
        // make the stream unreadable.
        const auto licence = [](quint16 fsType) {
            return FontChange([fsType](QPDF&, QPDFObjectHandle, QPDFObjectHandle font) {
                QPDFObjectHandle file = subsetDescriptor(font).getKey("/FontFile2");
                file.replaceStreamData(ContentFixtures::withFsType(subsetProgramOf(font), fsType).toStdString(),
                                       QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            });
        };
        // The one case here where nothing is cut and yet a note is written. The other rows with a
        // count of 0 expect silence.
        const QString forbidden = QStringLiteral("LiberationSans kept whole (its license doesn't allow subsetting)");
        const QStringList all = {QStringLiteral("*")};

        QTest::newRow("every font asked for") << none << all << 1 << "LiberationSans: 4 glyphs, 401 KB -> ";
        QTest::newRow("the name asked for") << rename("/Arial") << QStringList{"Arial"} << 1 << "Arial: 4 glyphs";
        // A request has to match the whole name, so asking for Arial leaves ArialMT alone.
        QTest::newRow("a longer name than the one asked for") << rename("/ArialMT") << QStringList{"Arial"} << 0 << "";
        QTest::newRow("no fonts asked for") << none << QStringList() << 0 << "";
        QTest::newRow("a name already tagged") << rename("/ABCDEF+LiberationSans") << all << 0 << "";
        QTest::newRow("a plus anywhere in the name") << rename("/Liberation+Sans") << all << 0 << "";
        QTest::newRow("a simple TrueType font")
            << FontChange([](QPDF&, QPDFObjectHandle, QPDFObjectHandle font) {
                   font.replaceKey("/Subtype", QPDFObjectHandle::newName("/TrueType"));
               })
            << all << 0 << "";
        // The map is 200 bytes, two for each code, so it covers codes 0 to 99 and sends each to
        // glyph 0. With such a map a code is no longer its own glyph number, and the font stays
        // whole.
        QTest::newRow("a glyph map in a stream")
            << FontChange([](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle font) {
                   font.getKey("/DescendantFonts").getArrayItem(0).replaceKey(
                       "/CIDToGIDMap", QPDFObjectHandle::newStream(&pdf, std::string(200, '\0')));
               })
            << all << 0 << "";
        QTest::newRow("used by a form on the page")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle font) {
                   // The page lists the form but never draws it. Being listed is enough to keep
                   // the font whole.
                   subsetAddToResources(page, "/XObject", "/Fm0", subsetUser(pdf, font, subsetForm));
               })
            << all << 0 << "";
        QTest::newRow("used by a form five forms deep")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle font) {
                   QPDFObjectHandle inner = subsetUser(pdf, font, subsetForm);
                   // The form that names the font is the first level and the loop wraps it four
                   // times, which makes five. Each wrapper names only the form inside it, so the
                   // font is found only by following all of them.
                   for (int depth = 0; depth < 4; ++depth) {
                       QPDFObjectHandle outer = QPDFObjectHandle::newStream(&pdf, "/Fm0 Do");
                       outer.replaceDict(QPDFObjectHandle::parse(subsetForm));
                       outer.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
                       outer.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Fm0", inner);
                       inner = outer;
                   }
                   subsetAddToResources(page, "/XObject", "/Fm0", inner);
               })
            << all << 0 << "";
        QTest::newRow("used by a tiling pattern")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle font) {
                   subsetAddToResources(page, "/Pattern", "/P0",
                                        subsetUser(pdf, font,
                                                   "<< /PatternType 1 /PaintType 1 /TilingType 1 "
                                                   "/BBox [0 0 10 10] /XStep 10 /YStep 10 >>"));
               })
            << all << 0 << "";
        // The Type 3 font has no glyph procedures here. The font is reachable only through the
        // /Resources that a Type 3 font carries for them.
        QTest::newRow("used by the glyphs of a Type 3 font")
            << FontChange([](QPDF&, QPDFObjectHandle page, QPDFObjectHandle font) {
                   QPDFObjectHandle type3 = QPDFObjectHandle::parse(
                       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                       "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] "
                       "/Resources << /Font << >> >> >>");
                   type3.getKey("/Resources").getKey("/Font").replaceKey("/F0", font);
                   subsetAddToResources(page, "/Font", "/T3", type3);
               })
            << all << 0 << "";
        QTest::newRow("used by an annotation's appearance")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle font) {
                   QPDFObjectHandle annot = QPDFObjectHandle::parse(
                       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /AP << >> >>");
                   // Here /N is the appearance stream itself. In the next row /D is a dictionary
                   // of states with the stream one level further down, so the search has to handle
                   // both shapes.
                   annot.getKey("/AP").replaceKey("/N", subsetUser(pdf, font, subsetForm));
                   page.replaceKey("/Annots", QPDFObjectHandle::newArray({annot}));
               })
            << all << 0 << "";
        QTest::newRow("used by the down state of an appearance")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle font) {
                   QPDFObjectHandle annot = QPDFObjectHandle::parse(
                       "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AP << /D << >> >> >>");
                   annot.getKey("/AP").getKey("/D").replaceKey("/On", subsetUser(pdf, font, subsetForm));
                   page.replaceKey("/Annots", QPDFObjectHandle::newArray({annot}));
               })
            << all << 0 << "";
        QTest::newRow("listed in the form's default resources")
            << FontChange([](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle font) {
                   // The default resources belong to the document, not to a page, so a search of
                   // the pages alone would miss this use.
                   QPDFObjectHandle form = QPDFObjectHandle::parse("<< /Fields [] /DR << /Font << >> >> >>");
                   form.getKey("/DR").getKey("/Font").replaceKey("/F0", font);
                   pdf.getRoot().replaceKey("/AcroForm", form);
               })
            << all << 0 << "";
        QTest::newRow("never shown")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle) {
                   // With no text left on the page there are no glyphs to keep, and the font is
                   // left as it is rather than cut to nothing.
                   page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q Q"));
               })
            << all << 0 << "";
        QTest::newRow("shown on a page whose content does not decode")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle) {
                   // The text is not deflate data, so decoding fails. The false below appends the
                   // stream after the page's own content: "Hello" can still be read, but what the
                   // broken stream shows can't be known, so the font stays whole.
                   QPDFObjectHandle broken = QPDFObjectHandle::newStream(&pdf, "not deflated");
                   broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
                   QPDFPageObjectHelper(page).addPageContents(broken, false);
               })
            << all << 0 << "";
        QTest::newRow("one program under two fonts")
            << FontChange([](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle font) {
                   // The copy is shallow: renaming the twin leaves the original's name alone,
                   // while both still reach the same descendant and so the same program. A cut
                   // made for one would take glyphs from the other.
                   QPDFObjectHandle twin = pdf.makeIndirectObject(font.shallowCopy());
                   twin.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Twin"));
                   subsetAddToResources(page, "/Font", "/Twin", twin);
               })
            << all << 0 << "";
        QTest::newRow("a licence that forbids subsetting") << licence(0x0100) << all << 0 << forbidden;
        // 0x0302 is 0x0200 + 0x0100 + 0x0002, so the bit of the row before is set and has to be
        // tested by itself, not by comparing the whole value. 0x0008 in the next row lacks it, and
        // the font is cut.
        QTest::newRow("the same bit among others") << licence(0x0302) << all << 0 << forbidden;
        QTest::newRow("a licence for editing") << licence(0x0008) << all << 1 << "LiberationSans: 4 glyphs";
    }
    void whatIsCutAndWhatStaysWhole()
    {
        QFETCH(FontChange, change);
        QFETCH(QStringList, fonts);
        QFETCH(QString, note);
        QPDF pdf;
        QpdfTools::openPdf(pdf, m_whole, {});
        // Taken before the change: a row may add another font to the page, and looking up the
        // first one afterwards could find that instead.
        QPDFObjectHandle font = subsetFont(pdf);
        change(pdf, subsetPage(pdf), font);
        // Size, names and log are read after the change and before the cut, so that what the row
        // itself did is not taken for the work of the subsetter.
        const qsizetype before = subsetProgramOf(font).size();
        const QStringList names = subsetNames(font);
        const QString logged = TestLog::text(QStringLiteral("qpdf.log"));

        // Starts with text in it, so the rows that expect no notes also prove that the subsetter
        // clears what it was given.
        QString notes = QStringLiteral("not cleared");
        const int count = subset(pdf, fonts, &notes);
        QTEST(count, "count");
        QVERIFY2(note.isEmpty() ? notes.isEmpty() : notes.startsWith(note), qPrintable(notes));
        // The log has to grow exactly when a note is expected, including the licence rows, where
        // nothing is cut.
        QCOMPARE(TestLog::text(QStringLiteral("qpdf.log")) == logged, note.isEmpty());
        // Checks both directions: with a count of 0 size and names must be untouched, and with a
        // count of 1 both must have changed.
        QCOMPARE(subsetProgramOf(font).size() == before, count == 0);
        QCOMPARE(subsetNames(font) == names, count == 0);
    }

    void widthsAreKeptForTheGlyphsShown_data()
    {
        QTest::addColumn<QByteArray>("glyphs"); // shown instead of "Hello", when given
        QTest::addColumn<QByteArray>("widths"); // the /W given instead of the renderer's
        QTest::addColumn<QByteArray>("kept");   // the /W after the cut
        // "Hello" shows glyphs 43, 72, 79 and 82.
        QTest::newRow("as the renderer writes them")
            << QByteArray() << QByteArray() << QByteArray("[ 43 [ 722 ] 72 [ 556 ] 79 [ 222 ] 82 [ 556 ] ]");
        // The codes are 43, 44, 45 and 72. The first three follow one another and share one entry
        // with three widths; 72 starts a new one.
        QTest::newRow("consecutive glyphs make one run")
            << QByteArray("002b002c002d0048") << QByteArray()
            << QByteArray("[ 43 [ 722 277 500 ] 72 [ 556 ] ]");
        // The range gives 600 to glyphs 40 to 75, so to 43 and 72. The list then counts up from
        // 76: 79 is its fourth width, 4, and 82 its seventh, 7.25.
        QTest::newRow("ranges of one width, reals as written")
            << QByteArray() << QByteArray("[ 40 75 600 76 [ 1 2 3 4 5 6 7.25 ] ]")
            << QByteArray("[ 43 [ 600 ] 72 [ 600 ] 79 [ 4 ] 82 [ 7.25 ] ]");
        // Glyph 43 is named twice and keeps 1, not 2. The range 70 to 80 gives 3 to glyphs 72 and
        // 79. Glyph 82 is in no entry, so none is written for it.
        QTest::newRow("the first entry naming a glyph holds; one not named has none")
            << QByteArray() << QByteArray("[ 43 [ 1 ] 43 43 2 70 80 3 ]")
            << QByteArray("[ 43 [ 1 ] 72 [ 3 ] 79 [ 3 ] ]");
        // The entry for 43 could be read, but 72 has nothing after it. The list is then kept as a
        // whole, not in part.
        QTest::newRow("an entry cut short stays as it was")
            << QByteArray() << QByteArray("[ 43 [ 1 ] 72 ]") << QByteArray("[ 43 [ 1 ] 72 ]");
        QTest::newRow("a range backwards stays as it was")
            << QByteArray() << QByteArray("[ 82 43 1 ]") << QByteArray("[ 82 43 1 ]");
        QTest::newRow("a width that is no number stays as it was")
            << QByteArray() << QByteArray("[ 43 [ 1 /W ] ]") << QByteArray("[ 43 [ 1 /W ] ]");
        QTest::newRow("a negative glyph stays as it was")
            << QByteArray() << QByteArray("[ -1 [ 1 ] ]") << QByteArray("[ -1 [ 1 ] ]");
        QTest::newRow("no list at all") << QByteArray() << QByteArray("/Widths") << QByteArray("/Widths");
    }

    // A font cut down keeps the widths of the glyphs its pages show and no
    // others; widths it can't read stay as the font had them.
    void widthsAreKeptForTheGlyphsShown()
    {
        QFETCH(QByteArray, glyphs);
        QFETCH(QByteArray, widths);
        QPDF pdf;
        QpdfTools::openPdf(pdf, m_whole, {});
        QPDFObjectHandle page = subsetPage(pdf);
        QPDFObjectHandle font = subsetFont(pdf);
        QPDFObjectHandle descendant = font.getKey("/DescendantFonts").getArrayItem(0);
        if (!glyphs.isEmpty()) {
            const std::string name = *page.getKey("/Resources").getKey("/Font").getKeys().begin();
            // A resource key already has its leading slash, so it can be written as the operand of
            // Tf as it is.
            const std::string shown = "BT " + name + " 12 Tf <" + glyphs.toStdString() + "> Tj ET";
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, shown));
        }
        if (!widths.isEmpty()) {
            QPDFObjectHandle given = QPDFObjectHandle::parse(widths.toStdString());
            // Made indirect, so the subsetter has to look through a reference to find the list.
            descendant.replaceKey("/W", pdf.makeIndirectObject(given));
        }
        // The font is cut in each row, also where the widths can't be read: a bad /W does not keep
        // the program whole.
        QCOMPARE(subset(pdf, {QStringLiteral("*")}, nullptr), 1);
        QTEST(QByteArray::fromStdString(descendant.getKey("/W").unparseResolved()), "kept");
    }

    void glyphsAreCollectedFromShownStrings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Glyphs>("glyphs");
        // <0024> is glyph 36. <002500> has three bytes: 0025 gives 37 and the last 00 is half a
        // code, which is dropped. The 5 between the strings only moves the text.
        QTest::newRow("TJ strings around a number; an odd last byte is left")
            << QByteArray("/F1 12 Tf [<0024> 5 <002500>] TJ") << Glyphs{36, 37};
        // The " operator takes two numbers before its string, so the string has to be taken as the
        // last operand, not the first.
        QTest::newRow("Tj, ' and \"") << QByteArray("/F1 1 Tf <0001> Tj <0002> ' 1 2 <0003> \"")
                                      << Glyphs{1, 2, 3};
        QTest::newRow("a name the page lacks stops collecting until the next good one")
            << QByteArray("/F1 1 Tf <0001> Tj /Fx 1 Tf <0002> Tj /F1 1 Tf <0003> Tj") << Glyphs{1, 3};
        // /F2 is a font of the page but not one to be cut, so glyph 4 is not collected. Q makes
        // /F1 current again, and glyph 5 is.
        QTest::newRow("Q brings back the font of its q")
            << QByteArray("/F1 1 Tf q /F2 1 Tf <0004> Tj Q <0005> Tj") << Glyphs{5};
        QTest::newRow("a Q without q changes nothing") << QByteArray("/F1 1 Tf Q <0006> Tj") << Glyphs{6};
        QTest::newRow("Tf without its size changes nothing")
            << QByteArray("/F1 1 Tf /F2 Tf <0007> Tj") << Glyphs{7};
        QTest::newRow("text before any Tf") << QByteArray("<0008> Tj") << Glyphs{};
    }
    void glyphsAreCollectedFromShownStrings()
    {
        QFETCH(QByteArray, content);
        QPDF pdf;
        pdf.emptyPDF();
        // Only a key: no such object exists in the empty document. The collector is told of fonts
        // by object number and never has to open them here.
        const QPDFObjGen candidate(5, 0);
        SubsetFonts fonts;
        fonts[candidate] = SubsetFont();
        // Both names are known to the page, but only /F1 leads to an entry in fonts. That is how a
        // row tells a font that isn't a candidate from a name the page lacks.
        const std::map<std::string, QPDFObjGen> names = {{"/F1", candidate}, {"/F2", QPDFObjGen(6, 0)}};
        GlyphCollector collector(names, fonts);
        QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, content.toStdString()), &collector);
        // The collector writes into the map it was given, so the glyphs are read from there once
        // the content is parsed.
        QTEST(fonts.at(candidate).glyphs, "glyphs");
    }

    void theTagSpellsTheHashInBase26_data()
    {
        QTest::addColumn<quint32>("hash");
        QTest::addColumn<QByteArray>("tag");
        // In these rows the first letter is the remainder of the hash by 26: 0 gives A, 25 and 675
        // give Z, 35644135 leaves 7 for H, and 4294967295 leaves 21 for V. The u suffix matters
        // too, as a value's type has to match its column.
        QTest::newRow("zero takes the fixed values after each letter") << 0u << QByteArray("ALEHFY");
        QTest::newRow("one letter's worth") << 25u << QByteArray("ZLEHFY");
        QTest::newRow("two letters' worth") << 675u << QByteArray("ZZOHLX");
        QTest::newRow("six letters' worth") << 35644135u << QByteArray("HAAAAD");
        QTest::newRow("the largest hash") << 4294967295u << QByteArray("VXLRMX");
    }
    void theTagSpellsTheHashInBase26()
    {
        QFETCH(quint32, hash);
        QTEST(subsetTagLetters(hash), "tag");
    }

    void widelySharedResourcesAreSearchedOnce_data()
    {
        QTest::addColumn<bool>("formsUseTheFont");
        QTest::addColumn<int>("subsetCount");
        // The first row shows that forms which don't name the font don't keep it whole; the second
        // that one use found anywhere in the shared resources does.
        QTest::newRow("the forms name other fonts only") << false << 1;
        QTest::newRow("the forms name the font too") << true << 0;
    }

    void widelySharedResourcesAreSearchedOnce()
    {
        QFETCH(bool, formsUseTheFont);
        // Thirty forms that share one resource dictionary listing all thirty:
        // every path through them is a search, unless each dictionary is
        // searched only once.
        constexpr int forms = 30;
        QPDF pdf;
        QpdfTools::openPdf(pdf, m_whole, {});
        QPDFObjectHandle page = subsetPage(pdf);
        // Indirect, so that the forms refer to one object instead of each holding a dictionary of
        // its own.
        QPDFObjectHandle shared = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle list = QPDFObjectHandle::newDictionary();
        // The list goes in while still empty. QPDF handles share the object they stand for, so the
        // forms added in the loop below appear in the shared resources as well.
        shared.replaceKey("/XObject", list);
        if (formsUseTheFont) {
            QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/F0", subsetFont(pdf));
            shared.replaceKey("/Font", fonts);
        }
        std::string draws;
        for (int i = 0; i < forms; ++i) {
            QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, "0 0 1 1 re f");
            form.replaceDict(QPDFObjectHandle::parse(subsetForm));
            form.getDict().replaceKey("/Resources", shared);
            const std::string name = "/X" + std::to_string(i);
            list.replaceKey(name, form);
            // Listed for the page too, as its content looks up the names it draws in the page's
            // own resources.
            subsetAddToResources(page, "/XObject", name.c_str(), form);
            draws += name + " Do ";
        }
        // Appended, not put in place of the page's content: "Hello" has to stay, or the font would
        // be left whole because it is never shown.
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, draws), false);

        QElapsedTimer timer;
        timer.start();
        QTEST(subset(pdf, {QStringLiteral("*")}, nullptr), "subsetCount");
        // Searching every path took minutes.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    }

    void anEditedFontIsCutDownWhenSaved_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("read from its file") << false;
        QTest::newRow("held in memory") << true;
    }

    // The save cuts the font down in the update it appends, whether the
    // document is read from its file or held in memory (an undo put bytes
    // back): the file is not written again for it.
    void anEditedFontIsCutDownWhenSaved()
    {
        QFETCH(bool, held);
        TestPdf::Page page;
        page.content = "BT /F1 12 Tf 72 700 Td (Omega) Tj ET\n";
        const int id = m_engine.openFixture(m_dir, TestPdf::build({page}));
        TextEditReport report;
        // Looks up the block anew on each call, since the second edit comes after a restore and
        // has to use the block as the document has it then.
        const auto editOmega = [&] {
            const TextBlock block = m_engine.textBlocks(id, 0).first();
            return m_engine.editTextBlock(id, 0, block.objects, block.text, QStringLiteral("\u03a9mega"), &report);
        };
        const PdfEngine::EditResult edited = editOmega();
        QVERIFY(edited.ok);
        if (held) {
            // Undoing the edit also takes away the font it embedded, so the edit is made again to
            // give the save something to cut.
            QVERIFY(m_engine.restoreSnapshot(id, edited.undoToken).ok);
            QVERIFY(editOmega().ok);
        }
        // The edit itself leaves the font whole and reports that the cut is left to the save.
        // Without this the size check further down would have nothing to show.
        QVERIFY(report.subsetOnSave);
        const QList<QByteArray> embedded = subsetSavedFont(m_engine.bytes(id));
        QVERIFY(!embedded.isEmpty());

        const QString path = m_dir.filePath(QStringLiteral("edited.pdf"));
        // The list is global and would still hold the steps of the row before.
        subsetSteps.clear();
        PdfEngine::setSaveStepHook(&subsetRecordStep);
        const PdfEngine::EditResult saved = m_engine.save(id, path, false);
        // Taken away before the first check on the save: a failing check returns from the
        // function, and the hook would then stay set for the tests that follow.
        PdfEngine::setSaveStepHook(nullptr);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QVERIFY2(!subsetSteps.contains(QStringLiteral("fixed-up")), qPrintable(subsetSteps.join(' ')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QList<QByteArray> written = subsetSavedFont(bytes);
        QVERIFY(!written.isEmpty());
        // The program comes last in both lists: more than 100000 bytes as embedded by the edit,
        // fewer than 10000 once saved.
        QVERIFY2(embedded.constLast().size() > 100000 && written.constLast().size() < 10000,
                 qPrintable(QStringLiteral("%1 -> %2").arg(embedded.constLast().size()).arg(written.constLast().size())));
        // Saved, the font is what the whole installed file gives when it is
        // embedded and cut down to the same letters.
        const QByteArray whole = ContentFixtures::withWholeFont(
            m_engine, TestPdf::build({TestPdf::Page{}}), {{0, QPointF(72, 700), 12, QStringLiteral("\u03a9mega")}});
        QVERIFY(!whole.isEmpty());
        // Compares the lists part by part, tag, widths, character map and program included, so the
        // two ways of cutting the font must agree on all of them.
        QCOMPARE(written, subsetSavedFont(ContentFixtures::subsetAll(whole)));

        QPDF pdf;
        QpdfTools::openPdf(pdf, bytes, {});
        QPDFObjectHandle fonts = subsetPage(pdf).getKey("/Resources").getKey("/Font");
        QStringList names;
        for (const std::string& key : fonts.getKeys()) {
            if (fonts.getKey(key).getKey("/Subtype").isNameAndEquals("/Type0")) {
                names = subsetNames(fonts.getKey(key));
            }
        }
        static const QRegularExpression tagged(QStringLiteral("^/[A-Z]{6}\\+LiberationSans$"));
        // Also proves that a composite font was found: first() below needs a list that isn't
        // empty.
        QCOMPARE(names.size(), 3);
        QVERIFY2(tagged.match(names.first()).hasMatch(), qPrintable(names.first()));
        QCOMPARE(names, QStringList(3, names.first()));

        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        const QString pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // The tools are optional. The skip stands here, after the checks that don't need them, so
        // those have run on any machine.
        if (qpdf.isEmpty() || pdffonts.isEmpty() || pdftotext.isEmpty()) {
            QSKIP("qpdf and poppler-utils are not installed (scripts/setup.sh installs them)");
        }
        const auto run = [](const QString& program, const QStringList& arguments, int* code) {
            QProcess process;
            process.start(program, arguments);
            process.waitForFinished(30000);
            *code = process.exitCode();
            // Only the standard output is returned. Messages on the error channel don't mix with
            // the text that is searched below.
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        int code = -1;
        run(qpdf, {QStringLiteral("--check"), path}, &code);
        // qpdf ends with 0 only if it has neither errors nor warnings, so a mere warning about the
        // saved file fails the test as well.
        QCOMPARE(code, 0);
        const QString listed = run(pdffonts, {path}, &code);
        // The two "yes" columns of pdffonts say that the font is embedded and that it is a subset.
        // It tells a subset by the tag in the name.
        static const QRegularExpression embeddedSubset(
            QStringLiteral("[A-Z]{6}\\+LiberationSans\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes"));
        QVERIFY2(embeddedSubset.match(listed).hasMatch(), qPrintable(listed));
        // The codes in the text are glyph numbers, so the letters can be read back only if the
        // character map survived the cut. The "-" makes pdftotext write to its standard output.
        QVERIFY(run(pdftotext, {path, QStringLiteral("-")}, &code).contains(QStringLiteral("\u03a9mega")));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// after the class, where its definition is known.
QUORVALE_TEST(FontSubsetTest)
#include "FontSubsetTest.moc"

/*
 * Checks how annotations are read back from small PDFs built for each test: which are listed,
 * under what names, and with what colours, reply links, texts and shapes. Most tests open a
 * fixture, perhaps edit or draw it, and then compare two views of it: the engine's listing, which
 * leaves out links and widgets and names comments by key, and the full record that readAt takes
 * straight from the page by raw index. Drawing matters because PDFium gives annotations an
 * appearance as a side effect, which must not change what is read. Other tests cover the limits on
 * count and text length, and that a long listing does not hold up other calls.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "TestPdf.h"
#include "annotations/AnnotDictionaries.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <thread>

namespace {

// A Letter page with these annotations: whole dictionaries in qpdf's syntax.
QByteArray readPage(const QStringList& rawAnnots, const QStringList& objects = {})
{
    TestPdf::Document document;
    TestPdf::Page page;
    page.rawAnnots = rawAnnots;
    document.pages = {page};
    // Annotations refer to these as @0, @1 and so on by their place in the list. One object can
    // thus stand in the page's annotation array and also be the target of another's /IRT.
    document.objects = objects;
    return TestPdf::build(document);
}

// Two colours alike to within one step of 255 in every part (PDFium rounds
// down where qpdf's reading rounds to the nearest).
bool readSameColour(const QColor& a, const QColor& b)
{
    // An invalid colour matches only another invalid one. Without this check it would pass for
    // opaque black, because an invalid QColor gives 0 for red, green and blue and 255 for alpha.
    if (!a.isValid() || !b.isValid()) {
        return a.isValid() == b.isValid();
    }
    // A part of 0.5 is 127.5 of 255, which comes out as 127 one way and 128 the other.
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
}

QString readAnnotDict(const QString& subtype, const QString& extra)
{
    // The box is in PDF space, measured from the bottom of the page. On a Letter page, 792 points
    // high, its top edge lies at 792 - 700 = 92 from the top, so tests expect QRectF(100, 92, 100,
    // 100). Both arguments go in with one arg call, so a percent sign in the first is not taken
    // for a place to fill.
    return QStringLiteral("<< /Type /Annot /Subtype /%1 /Rect [100 600 200 700] %2 >>").arg(subtype, extra);
}

} // namespace

// Each test makes its own TestEngine and opens its own fixtures, so edits and drawing in one test
// or row do not reach the next. Only the temporary directory is shared.
class AnnotReadTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Reads one annotation of page 0 by its raw index, where links and widgets count too, without
    // going through the listing. The name in the record therefore comes from the annotation itself
    // and not from the engine's keys. A missing document, page or annotation gives a default
    // AnnotSpec.
    AnnotSpec readAt(TestEngine& engine, int docId, int index, bool recreatable)
    {
        return engine.onEngine<AnnotSpec>([&] {
            OpenDocument* doc = engine.findDocument(docId);
            PdfiumPage page = loadPdfiumPage(doc ? doc->doc : nullptr, 0);
            // Declared after the page so that it is destroyed before it: the annotation's handle
            // belongs to the loaded page. The next line uses doc only once an annotation has been
            // found.
            PdfiumAnnotation annot(page ? FPDFPage_GetAnnot(page.get(), index) : nullptr);
            return annot ? PdfEngine::readAnnot(page.get(), annot.get(), 0, recreatable,
                                                engine.annotDictionaries(*doc).get())
                         : AnnotSpec{};
        });
    }

    // Draws page 0 with its annotations, as the view does: PDFium then gives
    // every annotation without an appearance one of its own.
    void drawPage(TestEngine& engine, int docId)
    {
        QVERIFY(engine.onEngine<bool>([&] {
            PdfiumPage page = loadPdfiumPage(engine.documentHandle(docId), 0);
            // The picture is thrown away, so a small one will do. What counts is the change that
            // drawing leaves in the open document.
            PdfiumBitmap bitmap(FPDFBitmap_Create(64, 64, 0));
            if (!page || !bitmap) {
                return false;
            }
            // Without FPDF_ANNOT PDFium would draw the page's content alone and make no
            // appearances, and the rows marked as drawn would test the same thing as the others.
            FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, 64, 64, 0, FPDF_ANNOT);
            return true;
        }));
    }

    int indexOf(TestEngine& engine, int docId, const QString& name)
    {
        return engine.onEngine<int>([&] {
            PdfiumPage page = loadPdfiumPage(engine.documentHandle(docId), 0);
            // -2 stands for a page that could not be loaded. It differs from the -1 of a name not
            // found, so a broken fixture cannot pass in the rows that expect -1.
            return page ? AnnotRead::annotIndexByName(page.get(), name) : -2;
        });
    }

private slots:
    void namesCountLinksAndWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        // The page holds a link at 0, a widget at 1, the named square at 2 and the unnamed note at
        // 3. Indexes count all four, so "#3" is the last that exists and "#4" is already past the
        // end.
        QTest::newRow("note without a name by its index") << "#3" << 3;
        QTest::newRow("a link by its index") << "#0" << 0;
        QTest::newRow("by /NM") << "square-1" << 2;
        QTest::newRow("/NM is matched with its case") << "SQUARE-1" << -1;
        QTest::newRow("index past the last") << "#4" << -1;
        QTest::newRow("index that is no number") << "#x" << -1;
        QTest::newRow("negative index") << "#-1" << -1;
        QTest::newRow("bare hash") << "#" << -1;
        // The note at 3 has no /NM, and an empty name must not be taken as equal to its missing
        // one.
        QTest::newRow("empty name is no annotation without /NM") << "" << -1;
    }
    void namesCountLinksAndWidgets()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        TestEngine engine;
        TestPdf::Page page;
        page.annots = {{QStringLiteral("Link"), QRectF(10, 10, 50, 20)},
                       {QStringLiteral("Widget"), QRectF(10, 40, 50, 20), 4, QStringLiteral("/FT /Tx /T (f)")}};
        page.rawAnnots = {readAnnotDict("Square", "/NM (square-1)"), readAnnotDict("Text", "/Contents (hi)")};
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        QCOMPARE(indexOf(engine, id, name), index);

        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        // Only the square and the note are listed, so a place in the list is not an index on the
        // page: the note is second here but "#3" on the page.
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).name, QStringLiteral("square-1"));
        // The note without a name goes by a key of the engine's own, which
        // "#3" leads to once.
        QVERIFY(AnnotKeys::isOwnKey(listed.at(1).name));
        QCOMPARE(engine.annotKey(id, 0, "#3"), listed.at(1).name);
        QCOMPARE(engine.annotKey(id, 0, listed.at(1).name), listed.at(1).name);
        QCOMPARE(engine.annotKey(id, 0, "square-1"), QStringLiteral("square-1"));
        // An index past the end leads to no key, while a key or a usable /NM given to annotKey
        // comes back as it is, as the lines before show.
        QVERIFY(engine.annotKey(id, 0, "#9").isEmpty());
        QCOMPARE(listed.at(1).contents, QStringLiteral("hi"));
        QCOMPARE(listed.at(1).rect, QRectF(100, 92, 100, 100));
        // The document has a single page, so page 1 does not exist, and id + 1 is no open
        // document. Both give an empty list and no error.
        QVERIFY(engine.annotations(id, 1).isEmpty());
        QVERIFY(engine.annotations(id + 1, 0).isEmpty());
    }

    // Several pages in one call list what each page does alone, colours read
    // through qpdf included (from the file and for an unsaved addition).
    void severalPagesAreListedInOneCall()
    {
        TestEngine engine;
        TestPdf::Page first;
        first.rawAnnots = {readAnnotDict("Square", "/NM (sq) /C [0 0 1]")};
        TestPdf::Page third;
        third.annots = {{QStringLiteral("Stamp"), QRectF(10, 10, 50, 20), 4, QStringLiteral("/NM (st) /C [1 0 0]"),
                         QByteArray("0 0 m 10 10 l S")}};
        const int id = engine.openFixture(m_dir, TestPdf::build({first, TestPdf::Page{}, third}));
        // This annotation is only in the open document and not in the file it was read from, so
        // its colour has to come from the document as it now stands. It is the second on its page,
        // after the stamp.
        AnnotSpec spec;
        spec.subtype = 3;
        spec.page = 2;
        spec.rect = QRectF(100, 300, 50, 50);
        spec.color = QColor(0, 128, 0);
        spec.appearance = QStringLiteral("0 0 m 10 10 l S");
        QVERIFY(engine.addAnnot(id, spec).ok);

        // The pages are asked for out of order, with one that has no annotations (1) and two that
        // do not exist (7 and -1). Those three get no entry at all, not an empty list, and the map
        // gives its keys in rising order: 0, 2.
        const QMap<int, QList<AnnotInfo>> listed = engine.annotationsOfPages(id, {2, 0, 1, 7, -1});
        QCOMPARE(listed.keys(), (QList<int>{0, 2}));
        // Each page's part must agree with a call for that page alone, in order, names and
        // colours. The fixed colours checked after the loop rule out that both ways are wrong
        // alike.
        for (int page : {0, 2}) {
            const QList<AnnotInfo> alone = engine.annotations(id, page);
            QCOMPARE(listed.value(page).size(), alone.size());
            for (qsizetype i = 0; i < alone.size(); ++i) {
                QCOMPARE(listed.value(page).at(i).name, alone.at(i).name);
                QCOMPARE(listed.value(page).at(i).color, alone.at(i).color);
            }
        }
        QCOMPARE(listed.value(0).at(0).color, QColor(0, 0, 255));
        QCOMPARE(listed.value(2).at(0).color, QColor(255, 0, 0));
        QCOMPARE(listed.value(2).at(1).color, QColor(0, 128, 0));
        QVERIFY(engine.annotationsOfPages(id + 1, {0}).isEmpty());
    }

    // A long listing is read in parts, the pages on either side of a part's
    // end included, and a call from another thread (the window's) waits for
    // one part, never for the whole listing.
    void aLongListingLetsOtherCallsThrough()
    {
        TestEngine engine;
        QList<TestPdf::Page> pages(70);
        // Besides the first and last page, the marked ones lie around 32 and 64, so that a page
        // lost where one part of 32 ends and the next begins would show. The list is in rising
        // order because it is compared with the map's keys below.
        const QList<int> marked = {0, 31, 32, 33, 63, 64, 69};
        for (int page : marked) {
            pages[page].rawAnnots = {readAnnotDict("Square", QStringLiteral("/NM (sq%1)").arg(page))};
        }
        const int few = engine.openFixture(m_dir, TestPdf::build(pages));
        QList<int> all(70);
        std::iota(all.begin(), all.end(), 0);
        const QMap<int, QList<AnnotInfo>> listed = engine.annotationsOfPages(few, all);
        QCOMPARE(listed.keys(), marked);
        for (int page : marked) {
            QCOMPARE(listed.value(page).size(), 1);
            QCOMPARE(listed.value(page).at(0).name, QStringLiteral("sq%1").arg(page));
        }

        // These 1500 pages only make the listing last long enough to be measured; its result is
        // dropped.
        const int many = engine.openFixture(m_dir, TestPdf::textPages(1500));
        QList<int> every(1500);
        std::iota(every.begin(), every.end(), 0);
        std::atomic<bool> listing{true};
        QElapsedTimer whole;
        whole.start();
        // From here to the join there must be no QVERIFY or QCOMPARE: a failing one returns at
        // once, and destroying a std::thread that is still joinable ends the whole process. The
        // thread uses engine and listing by reference, so both must also outlive it. The flag is
        // atomic because this thread reads it while the other sets it.
        std::thread lister([&engine, &listing, many, every] {
            engine.annotationsOfPages(many, every);
            listing = false;
        });
        qint64 longest = 0;
        int calls = 0;
        while (listing.load()) {
            QElapsedTimer one;
            one.start();
            // A short call that has to wait its turn with the engine, so the time it takes is
            // nearly all waiting. The slowest one is kept.
            engine.password(many);
            longest = std::max(longest, one.nsecsElapsed());
            ++calls;
        }
        lister.join();
        const qint64 total = whole.nsecsElapsed();
        // Were the engine held for the whole listing, the first call would come back only at its
        // end and the loop would stop after about one round.
        QVERIFY(calls > 1);
        // The limit is a share of the listing's own time and not a fixed number of milliseconds,
        // so it holds on slow and fast machines alike. With a listing of 400 ms, the longest wait
        // must stay under 100 ms.
        QVERIFY2(longest * 4 < total, qPrintable(QStringLiteral("a call waited %1 ms of the listing's %2 ms")
                                                     .arg(longest / 1000000)
                                                     .arg(total / 1000000)));
    }

    void annotationsPastTheCapAreNotSeen()
    {
        QStringList annots;
        // The loop runs to 20000 inclusive, which makes 20001 annotations, n0 to n20000: one more
        // than the cap.
        for (int i = 0; i <= 20000; ++i) {
            annots.append(QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /NM (n%1) >>").arg(i));
        }
        TestEngine engine;
        const int id = engine.openFixture(m_dir, readPage(annots));
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 20000);
        QCOMPARE(listed.last().name, QStringLiteral("n19999"));
        // Looking up a name stops at the same cap as the listing. Index 19999 is the last one
        // seen, and the one after it is found neither by its /NM nor by its index.
        QCOMPARE(indexOf(engine, id, "n19999"), 19999);
        QCOMPARE(indexOf(engine, id, "n20000"), -1);
        QCOMPARE(indexOf(engine, id, "#20000"), -1);
    }

    // A /NM of the "#n" form names another comment (the n-th) wherever names
    // are looked up: such a comment goes by its own index, as one without a
    // name, so that every listed name finds the comment it lists.
    void indexFormNamesAreNoNames()
    {
        TestEngine engine;
        // On the page these are 0 without a name, 1 named "#0", 2 named "#x", 3 named "n", and 4
        // the shared object named "#5", to which 3 replies. Only "n" can serve as a name; "#x" is
        // refused for its leading hash although no number follows.
        const int id = engine.openFixture(
            m_dir, readPage({readAnnotDict("Square", ""), readAnnotDict("Text", "/NM (#0)"),
                             readAnnotDict("Circle", "/NM (#x)"), readAnnotDict("Text", "/NM (n) /IRT @0"),
                             QStringLiteral("@0")},
                            {readAnnotDict("Text", "/NM (#5)")}));
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QStringList names;
        for (const AnnotInfo& info : listed) {
            names.append(info.name);
        }
        QCOMPARE(names.size(), 5);
        QCOMPARE(names.at(3), QStringLiteral("n"));
        // Five different names: no two comments may share one, or an action on the one could land
        // on the other.
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 5);
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(AnnotKeys::isOwnKey(names.at(i)), i != 3);
            // "#0" has to lead to the square at index 0. If the /NM of the note at 1 counted as a
            // name, "#0" would be claimed by both.
            QCOMPARE(engine.annotKey(id, 0, QStringLiteral("#%1").arg(i)), names.at(i));
        }
        // The record leaves such a name empty too, so "#0" is not handed on as if it were the
        // note's own.
        QVERIFY(readAt(engine, id, 1, false).name.isEmpty());
        // A reply to such a comment names it by its key too.
        QCOMPARE(listed.at(3).inReplyTo, names.at(4));
    }

    // Entries read from the file follow their comment when comments before it
    // were removed, and a comment added since is read as it now is.
    void coloursFollowTheirCommentThroughEdits()
    {
        TestEngine engine;
        TestPdf::Page page;
        page.annots = {{QStringLiteral("Square"), QRectF(100, 100, 50, 50), 4, QStringLiteral("/NM (a) /C [1 0 0]"),
                        QByteArray("0 0 m 50 50 l S\n")},
                       {QStringLiteral("Square"), QRectF(200, 100, 50, 50), 4,
                        QStringLiteral("/NM (b) /C [0 1 0] /IC [0 0 1]"), QByteArray("0 0 m 50 50 l S\n")}};
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        // With "a" gone, "b" moves from index 1 to 0, while in the file it is still the second.
        // Matching the file's entries by the present index would give "b" the red of "a".
        QVERIFY(engine.removeAnnot(id, 0, QStringLiteral("a")).ok);
        AnnotSpec added;
        added.subtype = 3;
        added.rect = QRectF(300, 300, 50, 50);
        added.color = QColor(255, 255, 0);
        added.appearance = QStringLiteral("1 1 0 RG 0 0 m 10 10 l S");
        // The new annotation takes index 1, which in the file belongs to "b". It must show its own
        // yellow and not the green found there.
        QVERIFY(engine.addAnnot(id, added).ok);
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).name, QStringLiteral("b"));
        QCOMPARE(listed.at(0).color, QColor(0, 255, 0));
        QCOMPARE(listed.at(1).color, QColor(255, 255, 0));
        // /IC is not part of the listing, so the interior colour is checked through the full
        // record, which has to follow the shift as well.
        QCOMPARE(readAt(engine, id, 0, false).interiorColor, QColor(0, 0, 255));
    }

    // Comments added since the document was read are listed with the
    // colours written into them without the document being written out (on
    // a large file that costs seconds), through edits in between; reading
    // the file of an added attachment writes the current bytes once, which
    // serve the next read until an edit lets them go.
    void addedCommentsAreReadWithoutWritingTheDocument()
    {
        TestEngine engine;
        const int id = engine.openFixture(m_dir, TestPdf::build({TestPdf::Page{}}));
        // Tells whether the engine holds written-out bytes of the document as it now stands. It
        // looks on the engine's side, through onEngine, and a document that is not found counts as
        // holding none.
        const auto kept = [&] {
            return engine.onEngine<bool>([&] {
                OpenDocument* doc = engine.findDocument(id);
                return doc && doc->annotCurrent != nullptr;
            });
        };
        // Adds an annotation to the first page and gives its name, or an empty string when adding
        // failed. A sticky note gets no appearance, so that drawing its icon is left to the
        // renderer; the others bring their own.
        const auto add = [&](int subtype, const QColor& colour, const QColor& interior, double x) {
            AnnotSpec spec;
            spec.subtype = subtype;
            spec.rect = QRectF(x, 300, 50, 50);
            spec.color = colour;
            spec.interiorColor = interior;
            spec.contents = QStringLiteral("note");
            if (subtype != AnnotSubtype::Text) {
                spec.appearance = QStringLiteral("0 0 m 10 10 l S");
            }
            const EditResult added = engine.addAnnot(id, spec);
            return added.ok && !added.names.isEmpty() ? added.names.first() : QString();
        };
        const auto colours = [&] {
            QList<QColor> listed;
            for (const AnnotInfo& info : engine.annotations(id, 0)) {
                listed.append(info.color);
            }
            return listed;
        };
        const QString yellow = add(AnnotSubtype::FreeText, QColor(255, 255, 0), QColor(), 100);
        QVERIFY(!yellow.isEmpty());
        QCOMPARE(colours(), QList<QColor>({QColor(255, 255, 0)}));
        // A sticky note: the renderer draws its icon, after which it hands
        // no colour out itself.
        const QString note = add(AnnotSubtype::Text, QColor(255, 0, 0), QColor(0, 0, 255), 200);
        QVERIFY(!note.isEmpty());
        QCOMPARE(colours(), QList<QColor>({QColor(255, 255, 0), QColor(255, 0, 0)}));
        QCOMPARE(readAt(engine, id, 1, false).interiorColor, QColor(0, 0, 255));
        // Two additions, two listings and a full read have gone by, and none of them may have
        // caused the document to be written out.
        QVERIFY(!kept());
        // The note moves from index 1 to 0, and its red must go with it, again without writing.
        QVERIFY(engine.removeAnnot(id, 0, yellow).ok);
        QCOMPARE(colours(), QList<QColor>({QColor(255, 0, 0)}));
        QVERIFY(!kept());

        AnnotSpec attachment;
        attachment.subtype = AnnotSubtype::FileAttachment;
        attachment.rect = QRectF(10, 10, 20, 20);
        attachment.fileName = QStringLiteral("a.txt");
        attachment.fileData = QByteArray("hello");
        const EditResult attached = engine.addAnnot(id, attachment);
        QVERIFY(attached.ok);
        const QString clip = attached.names.value(0);
        // The attached bytes are only in the open document, and reading them is the one step here
        // that needs it written out. The second read must give the same bytes with the copy still
        // held.
        QCOMPARE(engine.annotFile(id, 0, clip), QByteArray("hello"));
        QVERIFY(kept());
        QCOMPARE(engine.annotFile(id, 0, clip), QByteArray("hello"));
        QVERIFY(kept());
        // Any copy made before this edit would still contain the note, so it has to be dropped.
        QVERIFY(engine.removeAnnot(id, 0, note).ok);
        QVERIFY(!kept());
    }

    void colourIsGuessedFromTheAppearance_data()
    {
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QByteArray>("appearance");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("drawn");
        // RG sets the stroke colour and rg the fill. This appearance has a black stroke, which is
        // passed over, so even a kind that looks at the stroke first ends at the red fill.
        const QByteArray blackStrokeRedFill("0 0 0 RG 1 0 0 rg 0 0 m 5 5 l B\n");
        const QByteArray blueStrokeRedFill("0.2 0.4 0.6 RG 1 0 0 rg 0 0 m 5 5 l B\n");
        const QColor red(255, 0, 0);
        const QColor blue = QColor::fromRgbF(0.2f, 0.4f, 0.6f);
        QTest::newRow("square skips black") << "Square" << "" << blackStrokeRedFill << red << false;
        QTest::newRow("note skips black") << "Text" << "" << blackStrokeRedFill << red << false;
        // With two usable colours the kind decides: a square takes the stroke, (51, 102, 153),
        // while a note and a highlight take the red fill.
        QTest::newRow("square prefers the stroke") << "Square" << "" << blueStrokeRedFill << blue << false;
        QTest::newRow("note prefers the fill") << "Text" << "" << blueStrokeRedFill << red << false;
        QTest::newRow("highlight prefers the fill") << "Highlight" << "" << blueStrokeRedFill << red << false;
        QTest::newRow("white is skipped too")
            << "Square" << "" << QByteArray("1 1 1 RG 0 0 1 rg\n") << QColor(0, 0, 255) << false;
        // The list shows plain green although /CA halves the opacity.
        QTest::newRow("/C is made opaque")
            << "Square" << "/C [0 1 0] /CA 0.5" << QByteArray() << QColor(0, 255, 0) << false;
        QTest::newRow("/C decides over the appearance")
            << "Square" << "/C [0 1 0]" << blueStrokeRedFill << QColor(0, 255, 0) << false;
        // Black and white are not taken as a last resort either: when nothing else is found, the
        // colour stays invalid.
        QTest::newRow("only black and white")
            << "Square" << "" << QByteArray("0 0 0 RG 1 1 1 rg\n") << QColor() << false;
        QTest::newRow("no /C and no appearance") << "Square" << "" << QByteArray() << QColor() << false;
        // PDFium gives each a look of its own when it draws the page: its
        // default yellow is no colour of the document's.
        QTest::newRow("a note without /C or appearance, drawn")
            << "Text" << "" << QByteArray() << QColor() << true;
        QTest::newRow("a square without /C or appearance, drawn")
            << "Square" << "" << QByteArray() << QColor() << true;
    }
    void colourIsGuessedFromTheAppearance()
    {
        QFETCH(QString, subtype);
        QFETCH(QString, extra);
        QFETCH(QByteArray, appearance);
        QFETCH(QColor, colour);
        QFETCH(bool, drawn);
        TestEngine engine;
        TestPdf::Page page;
        page.annots = {{subtype, QRectF(100, 100, 50, 50), 4, extra, appearance}};
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        if (drawn) {
            drawPage(engine, id);
        }
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().color, colour);
        // After drawing, PDFium has given the annotation an appearance, so this can be compared
        // with the fixture only when nothing was drawn.
        if (!drawn) {
            QCOMPARE(listed.first().hasAppearance, !appearance.isEmpty());
        }
        // The record's colour carries /CA as its alpha.
        QCOMPARE(readAt(engine, id, 0, false).color.rgb(), colour.rgb());
    }

    // A square of another program's: red, filled light blue, half opaque,
    // with and without an appearance of its own, read as it is and after
    // PDFium drew it (and so gave it an appearance).
    void coloursAndOpacityAreReadFromTheDictionary_data()
    {
        QTest::addColumn<QString>("colours");
        QTest::addColumn<bool>("ownAppearance");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("interior");
        const QString rgb = QStringLiteral("/C [1 0 0] /IC [0 0.5 1] /CA 0.5");
        // /CA 0.5 appears as the alpha of /C, 127.5 rounded to 128. The interior colour below has
        // full alpha: /CA is not carried over to it.
        const QColor red(255, 0, 0, 128);
        const QColor blue = QColor::fromRgbF(0, 0.5f, 1);
        // Four rows for the four mixes of own appearance and drawing, all with the same result:
        // whatever appearance there is, the dictionary decides.
        QTest::newRow("no appearance") << rgb << false << false << red << blue;
        QTest::newRow("no appearance, drawn") << rgb << false << true << red << blue;
        QTest::newRow("own appearance") << rgb << true << false << red << blue;
        QTest::newRow("own appearance, drawn") << rgb << true << true << red << blue;
        // The number of entries sets the colour space. One is grey, 0.2 giving 51 in each part;
        // four are CMYK, where full magenta and yellow without cyan or black make red.
        QTest::newRow("grey and CMYK") << QStringLiteral("/C [0.2] /IC [0 1 1 0]") << true << true
                                       << QColor::fromRgbF(0.2f, 0.2f, 0.2f) << QColor(255, 0, 0);
        // Neither none nor two entries make a colour. The main colour then falls back to the
        // appearance, but the interior colour has no such fallback and stays invalid.
        QTest::newRow("no colour is an empty array or a pair")
            << QStringLiteral("/C [] /IC [1 0]") << true << true << QColor() << QColor();
    }
    void coloursAndOpacityAreReadFromTheDictionary()
    {
        QFETCH(QString, colours);
        QFETCH(bool, ownAppearance);
        QFETCH(bool, drawn);
        QFETCH(QColor, colour);
        QFETCH(QColor, interior);
        TestEngine engine;
        TestPdf::Page page;
        page.annots = {{QStringLiteral("Square"), QRectF(100, 100, 50, 50), 4, colours,
                        ownAppearance ? QByteArray("0 0 1 RG 0 0 50 50 re S\n") : QByteArray()}};
        const int id = engine.openFixture(m_dir, TestPdf::build({page}));
        if (drawn) {
            drawPage(engine, id);
        }
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 1);
        // The list shows the colour opaque; without one, the appearance's.
        const QColor shown = colour.isValid() ? QColor(colour.rgb()) : QColor(0, 0, 255);
        QVERIFY2(readSameColour(listed.first().color, shown), qPrintable(listed.first().color.name(QColor::HexArgb)));
        const AnnotSpec read = readAt(engine, id, 0, false);
        // The record keeps the alpha that the list drops. When /C gives no colour, it takes the
        // appearance's blue, as the list does.
        const QColor expected = colour.isValid() ? colour : shown;
        QVERIFY2(readSameColour(read.color, expected), qPrintable(read.color.name(QColor::HexArgb)));
        QVERIFY2(readSameColour(read.interiorColor, interior), qPrintable(read.interiorColor.name(QColor::HexArgb)));
    }

    void replyLinksAndTypes_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("inReplyTo");
        QTest::addColumn<QString>("replyType");
        // @0 is the note without /NM at index 0 and @1 the one named "named-target". The reply
        // under test is the third on the page.
        QTest::newRow("target without /NM, type a name") << "/IRT @0 /RT /Group" << "#0" << "Group";
        QTest::newRow("target with /NM") << "/IRT @1" << "named-target" << "";
        QTest::newRow("own keys without /IRT")
            << "/QuorvaleIRT (abc) /QuorvaleRT (R)" << "abc" << "R";
        // /RT counts only when it is a PDF name. Written as a string it is passed over, and the
        // reply type comes from /QuorvaleRT if there is one, else it stays empty.
        QTest::newRow("/RT as a string gives way to the own key")
            << "/IRT @0 /RT (Group) /QuorvaleRT (R)" << "#0" << "R";
        QTest::newRow("/RT as a string alone") << "/IRT @0 /RT (Group)" << "#0" << "";
        QTest::newRow("/IRT wins over the own key") << "/IRT @1 /QuorvaleIRT (other)" << "named-target" << "";
    }
    void replyLinksAndTypes()
    {
        QFETCH(QString, extra);
        TestEngine engine;
        const QStringList objects = {readAnnotDict("Text", ""), readAnnotDict("Text", "/NM (named-target)")};
        // The two targets are put on the page by reference, so that /IRT points to the very
        // objects in the annotation array and can be matched with them.
        const int id = engine.openFixture(
            m_dir, readPage({"@0", "@1", readAnnotDict("Text", "/NM (reply) " + extra)}, objects));
        QFETCH(QString, inReplyTo);
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 3);
        // The listing names a target on the page by its key; read alone, one
        // without /NM goes by its index.
        QCOMPARE(listed.at(2).inReplyTo,
                 inReplyTo.startsWith('#') ? listed.at(inReplyTo.mid(1).toInt()).name : inReplyTo);
        QTEST(listed.at(2).replyType, "replyType");
        const AnnotSpec spec = readAt(engine, id, 2, false);
        QCOMPARE(spec.inReplyTo, inReplyTo);
        QTEST(spec.replyType, "replyType");
    }

    void longTextValues_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("read");
        QTest::newRow("524,287 characters are read") << 524287 << true;
        // A text past the limit is not cut short but read as empty.
        QTest::newRow("one more reads as empty") << 524288 << false;
    }
    void longTextValues()
    {
        QFETCH(int, length);
        QFETCH(bool, read);
        TestEngine engine;
        const QString text(length, QLatin1Char('a'));
        const int id = engine.openFixture(
            m_dir, readPage({readAnnotDict("Text", QStringLiteral("/Contents (%1) /T (me)").arg(text))}));
        const QList<AnnotInfo> listed = engine.annotations(id, 0);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().contents, read ? text : QString());
        // The overlong text costs only its own field: the comment is still listed, with its
        // author.
        QCOMPARE(listed.first().author, QStringLiteral("me"));
    }

    void realKindsAndTheirPlaceholders_data()
    {
        QTest::addColumn<QString>("dict");
        QTest::addColumn<bool>("recreatable");
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("ownType");
        QTest::addColumn<QList<QPolygonF>>("strokes");
        QTest::addColumn<QList<QPointF>>("points");
        const QString line = readAnnotDict("Line", "/L [10 772 110 772] /Subj (Arrow)");
        const QString triangle = readAnnotDict("Polygon", "/Vertices [10 772 110 772 60 692]");
        const QString polyline = readAnnotDict("PolyLine", "/Vertices [10 772 110 772 60 692]");
        // Measured from the top of the page, 792 - 772 gives 20 and 792 - 692 gives 100.
        const QList<QPointF> ends = {{10, 20}, {110, 20}};
        const QList<QPointF> corners = {{10, 20}, {110, 20}, {60, 100}};
        QTest::newRow("line as read") << line << false << 4 << "" << QList<QPolygonF>{} << ends;
        // Read as recreatable, a line gets another subtype number, its real kind goes into
        // ownType, and its points move into a stroke, leaving points empty. Read as it is, it
        // keeps its own number and its points, and ownType stays empty.
        QTest::newRow("line recreatable")
            << line << true << 15 << "Line" << QList<QPolygonF>{QPolygonF(ends)} << QList<QPointF>{};
        QTest::newRow("triangle as read") << triangle << false << 7 << "" << QList<QPolygonF>{} << corners;
        // A stroke does not close by itself, so the first corner is added again at the end: three
        // vertices become four points. The polyline below keeps its three.
        QTest::newRow("triangle recreatable closes its stroke")
            << triangle << true << 15 << "Polygon" << QList<QPolygonF>{QPolygonF(corners + QList<QPointF>{{10, 20}})}
            << QList<QPointF>{};
        QTest::newRow("polyline recreatable stays open")
            << polyline << true << 15 << "PolyLine" << QList<QPolygonF>{QPolygonF(corners)} << QList<QPointF>{};
        // A caret has neither points nor strokes to carry over, so only its subtype number and
        // ownType differ between the two ways of reading.
        QTest::newRow("caret recreatable") << readAnnotDict("Caret", "") << true << 1 << "Caret"
                                           << QList<QPolygonF>{} << QList<QPointF>{};
        QTest::newRow("caret as read")
            << readAnnotDict("Caret", "") << false << 14 << "" << QList<QPolygonF>{} << QList<QPointF>{};
    }
    void realKindsAndTheirPlaceholders()
    {
        QFETCH(QString, dict);
        QFETCH(bool, recreatable);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, readPage({dict}));
        const AnnotSpec spec = readAt(engine, id, 0, recreatable);
        QTEST(spec.subtype, "subtype");
        QTEST(spec.ownType, "ownType");
        QTEST(spec.inkStrokes, "strokes");
        QTEST(spec.points, "points");
    }

    void everyFieldIsRead()
    {
        TestEngine engine;
        // Each entry has a value of its own that differs from the default, so an entry read into
        // the wrong field or not read at all would show.
        const QString note = readAnnotDict(
            "Text", "/NM (n1) /Contents (Body) /T (Ann) /Subj (Comment) /M (D:20240101000000Z) /F 6 "
                    "/C [0 0 1] /IC [1 1 0] /Border [0 0 2.5] /DA (/Helv 9 Tf) /State (Accepted) "
                    "/StateModel (Review) /CreationDate (D:20231231000000Z) /Name /Key");
        // The two quads differ in size and place, which shows that each group of eight numbers
        // becomes one rectangle. /Name is a string here instead of a PDF name.
        const QString highlight =
            readAnnotDict("Highlight", "/QuadPoints [100 700 200 700 100 680 200 680 110 660 150 660 110 650 150 650] "
                                       "/Name (not a name)");
        const int id = engine.openFixture(m_dir, readPage({note, highlight}));
        const AnnotSpec spec = readAt(engine, id, 0, false);
        QCOMPARE(spec.subtype, 1);
        QCOMPARE(spec.page, 0);
        QCOMPARE(spec.name, QStringLiteral("n1"));
        QCOMPARE(spec.contents, QStringLiteral("Body"));
        QCOMPARE(spec.author, QStringLiteral("Ann"));
        QCOMPARE(spec.subject, QStringLiteral("Comment"));
        QCOMPARE(spec.modified, QStringLiteral("D:20240101000000Z"));
        QCOMPARE(spec.flags, 6);
        QCOMPARE(spec.color, QColor(0, 0, 255));
        QCOMPARE(spec.interiorColor, QColor(255, 255, 0));
        // The width is the third number of /Border; the first two are corner radii.
        QCOMPARE(spec.borderWidth, 2.5);
        QCOMPARE(spec.defaultAppearance, QStringLiteral("/Helv 9 Tf"));
        QCOMPARE(spec.state, QStringLiteral("Accepted"));
        QCOMPARE(spec.stateModel, QStringLiteral("Review"));
        QCOMPARE(spec.creationDate, QStringLiteral("D:20231231000000Z"));
        QCOMPARE(spec.iconName, QStringLiteral("Key"));
        QCOMPARE(spec.rect, QRectF(100, 92, 100, 100));

        const AnnotSpec marked = readAt(engine, id, 1, false);
        // The first quad spans y 680 to 700, so its top is at 792 - 700 = 92 and its height 20.
        // The second spans 650 to 660, which gives 132 and 10.
        QCOMPARE(marked.quads, (QList<QRectF>{QRectF(100, 92, 100, 20), QRectF(110, 132, 40, 10)}));
        QVERIFY(!marked.interiorColor.isValid());
        // Without /Border the width is 1 and not 0, while a missing /IC gives an invalid colour
        // and a /Name that is a string gives no icon name.
        QCOMPARE(marked.borderWidth, 1.0);
        QVERIFY(marked.iconName.isEmpty());
    }
};

QUORVALE_TEST(AnnotReadTest)
#include "AnnotReadTest.moc"

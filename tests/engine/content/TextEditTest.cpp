/*
 * Replaces the text of single blocks in small PDFs built in memory and checks what the engine
 * wrote, what it reported and what it refused. Most tests open a fixture, find a block by its
 * exact text, send an edit with that block's page, objects and text, then read the page again. The
 * report is compared field by field, down to the sentences shown to the user, so a change of
 * wording in the engine has to be made here too. Expected font names assume that Liberation Sans
 * stands in for Arial and that DejaVu Sans is installed.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "TestPdf.h"
#include "content/InstalledFonts.h"
#include "content/TextEdit.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The refusal expected when the objects or the text sent with an edit no longer match the page.
const QString editChanged = QStringLiteral("The text changed on the page; try again.");

// The text goes into a PDF literal string unescaped, so a lone bracket or a backslash in it would
// alter the string.
QByteArray editHelveticaPage(const QByteArray& text)
{
    TestPdf::Page page;
    page.content = "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET\n";
    return TestPdf::build({page});
}

// The page with a block of each text, in a whole embedded Liberation Sans,
// cut down to the letters shown and given the name.
QByteArray editSubsetPage(TestEngine& engine, const QStringList& texts, const QByteArray& name = {})
{
    QList<ContentFixtures::FontText> lines;
    double y = 700;
    for (const QString& text : texts) {
        lines.append({0, QPointF(72, y), 12, text});
        // Baselines lie 300 points apart, at 700 and 400 for two texts, so the texts stay separate
        // blocks. A fourth would land at -200, below the page.
        y -= 300;
    }
    // The whole font must be in place before the subsetting, which then leaves only the letters
    // drawn. An edit that needs another letter finds it missing.
    QByteArray pdf =
        ContentFixtures::subsetAll(ContentFixtures::withWholeFont(engine, TestPdf::build({TestPdf::Page{}}), lines));
    return name.isEmpty() ? pdf : ContentFixtures::withCompositeFontsNamed(pdf, name);
}

} // namespace

class TextEditTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory, so the engine is destroyed first, while the fixture files
    // still exist.
    TestEngine m_engine;

    // Matches the whole text and returns the first hit. With no hit the block is default-made and
    // has no objects, which the tests read as "not on the page".
    TextBlock block(int docId, const QString& text, int page = 0)
    {
        for (const TextBlock& b : m_engine.textBlocks(docId, page)) {
            if (b.text == text) {
                return b;
            }
        }
        return {};
    }

    // Looks the block up anew for each edit, so the objects and text sent are those the page has
    // now. The tests of stale blocks have to call the engine directly.
    PdfEngine::EditResult edit(int docId, const QString& blockText, const QString& newText, TextEditReport* report)
    {
        const TextBlock b = block(docId, blockText);
        return m_engine.editTextBlock(docId, b.page, b.objects, b.text, newText, report);
    }

    // A copy of the installed Liberation Sans whose licence says fsType.
    QString restrictedFont(quint16 fsType)
    {
        QFile file(ContentFixtures::installedFontFile(QStringLiteral("Arial")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // The value in the name gives each data row a file of its own in the shared directory:
        // 0x0204 becomes restricted-516.ttf.
        const QString path = m_dir.filePath(QStringLiteral("restricted-%1.ttf").arg(fsType));
        TestPdf::write(path, ContentFixtures::withFsType(file.readAll(), fsType));
        return path;
    }

private slots:
    // Qt Test runs this after each data row, also when a check failed and left the test early.
    // Without it a list set by one test would still be in force in the next.
    void cleanup() { InstalledFonts::clearListForTests(); }

    void typedTextIsCleaned_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("cleaned");
        // CR LF counts as one break: "\r\n" gives a single line feed, not two.
        QTest::newRow("CR LF and a lone CR become line feeds") << "one\r\ntwo\rthree" << "one\ntwo\nthree";
        QTest::newRow("tabs and other controls go") << "a\tb\u0007c\u007f" << "abc";
        // The escape takes exactly four hex digits, so this is U+200D, the zero-width joiner,
        // followed by the letter b.
        QTest::newRow("format characters stay") << "a\u200db" << "a\u200db";
    }
    void typedTextIsCleaned()
    {
        QFETCH(QString, typed);
        QTEST(cleanTypedText(typed), "cleaned");
    }

    // Stricter than the cleaning of typed text: the joiner and the line feed go as well. U+E0041
    // takes two UTF-16 units, so both halves have to be recognised as one format character and
    // removed together.
    void controlAndFormatCharactersGoForTheReadBack()
    {
        QString text = QStringLiteral("a\u200db\u0001c\n\U000E0041d");
        removeControlAndFormat(text);
        QCOMPARE(text, QStringLiteral("abcd"));
    }

    void theFontChoiceIsHonest_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("blockText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<bool>("fontChanged");
        QTest::addColumn<QString>("originalFont");
        QTest::addColumn<QString>("usedFont");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("fontSource");
        QTest::addColumn<bool>("bytesAdded");

        // The two blocks share one subset, so the p that "Help" needs comes from "up". No letter
        // is missing and the font stays.
        const QByteArray helloUp = editSubsetPage(m_engine, {"Hello", "up"});
        QTest::newRow("a subset holding every letter keeps the font")
            << helloUp << "Hello"
            << "Help" << false << "Liberation Sans" << "Liberation Sans" << "" << "" << false;
        // Of "Hello zoo" only z is reported: the o is in the subset already, and a missing letter
        // is named once.
        QTest::newRow("a subset lacking a letter takes the installed stand-in")
            << editSubsetPage(m_engine, {"Hello"}, "ABCDEF+ArialMT") << "Hello"
            << "Hello zoo" << true << "Arial" << "Liberation Sans" << "z"
            << "the document only holds the letters it already used from Arial, and z wasn't among them" << true;
        const QByteArray futura = editSubsetPage(m_engine, {"Hello"}, "ABCDEF+Futura-Bold");
        // H, e and l are in the subset; a and z are not, and they are listed in the order they
        // appear. Helvetica-Bold is one of the standard PDF fonts, so nothing is embedded and no
        // bytes are added.
        QTest::newRow("a family not installed and Latin text: a standard font")
            << futura << "Hello"
            << "Hazel" << true << "Futura Bold" << "Helvetica-Bold" << "az"
            << "the document only holds the letters it already used from Futura Bold, and az wasn't among them, "
               "and the installed fonts have no Futura to embed instead"
            << false;
        // The same fixture, but the standard Helvetica-Bold has no Greek, so an installed bold
        // font is embedded. The reason then ends without the clause about Futura.
        QTest::newRow("a family not installed and Greek text: never a standard font")
            << futura << "Hello"
            << "Hello \u03b6" << true << "Futura Bold" << "Liberation Sans Bold" << "\u03b6"
            << "the document only holds the letters it already used from Futura Bold, and \u03b6 wasn't among them"
            << true;
        // This font is not a subset, so the reason speaks of what Helvetica can show and not of
        // the letters already used.
        QTest::newRow("a font whose encoding cannot write a letter")
            << editHelveticaPage("Omega") << "Omega"
            << "\u03a9mega" << true << "Helvetica" << "Liberation Sans" << "\u03a9"
            << "Helvetica can't show \u03a9" << true;
    }
    void theFontChoiceIsHonest()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, blockText);
        QFETCH(QString, newText);
        const int id = m_engine.openFixture(m_dir, pdf);
        TextEditReport report;
        const PdfEngine::EditResult result = edit(id, blockText, newText, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QTEST(report.fontChanged, "fontChanged");
        QTEST(report.originalFont, "originalFont");
        QTEST(report.usedFont, "usedFont");
        QTEST(report.missingLetters, "missing");
        QTEST(report.fontSource, "fontSource");
        // Only whether bytes were added is compared, as the amount depends on the installed font
        // file.
        QTEST(report.addedBytes > 0, "bytesAdded");
        QVERIFY(!report.alreadyEmbedded);
        QVERIFY(report.skipped.isEmpty());
        // In these unsigned fixtures a font that was just embedded is due to be cut down on save,
        // and without a new font there is nothing to cut.
        QCOMPARE(report.subsetOnSave, report.addedBytes > 0);
        QVERIFY(!block(id, newText).objects.isEmpty());

        QVERIFY(result.undoToken >= 1);
        QCOMPARE(result.changedPages, QList<int>{0});
        QCOMPARE(result.info.docId, id);
        // Undo has to bring the old block back and also take the new one away, so both are looked
        // up.
        QVERIFY(m_engine.restoreSnapshot(id, result.undoToken).ok);
        QVERIFY(!block(id, blockText).objects.isEmpty());
        QVERIFY(block(id, newText).objects.isEmpty());
    }

    void aSecondEditReusesTheWholeCopy()
    {
        // Neither block has a z, so both edits need the installed font. The second must find the
        // copy that the first put in.
        const int id = m_engine.openFixture(m_dir, editSubsetPage(m_engine, {"Hello", "World"}, "ABCDEF+ArialMT"));
        const qsizetype before = m_engine.bytes(id).size();
        TextEditReport first;
        QVERIFY(edit(id, QStringLiteral("Hello"), QStringLiteral("Hello z"), &first).ok);
        // More than 100000 bytes means the font went in whole and not cut down to "Hello z", which
        // is why the copy can serve letters of later edits.
        QVERIFY(first.addedBytes > 100000);
        QVERIFY(m_engine.onRecord<bool>(id, [](OpenDocument& doc) {
            return doc.embeddedFonts.contains(QStringLiteral("LiberationSans"));
        }));
        const qsizetype withFont = m_engine.bytes(id).size();

        TextEditReport second;
        QVERIFY(edit(id, QStringLiteral("World"), QStringLiteral("Wz"), &second).ok);
        QVERIFY(second.alreadyEmbedded);
        QCOMPARE(second.addedBytes, 0);
        QCOMPARE(second.usedFont, QStringLiteral("Liberation Sans"));
        QVERIFY2(withFont - before > 100000, "the whole font went in once");
        // The second edit may grow the file by its rewritten content, but by far less than another
        // font would.
        QVERIFY2(m_engine.bytes(id).size() - withFont < 5000, "and only once");
    }

    void aSimpleTrueTypeSubsetGivesTheSubsetReason()
    {
        // Office suites embed subsets as simple TrueType fonts; the snowman is
        // in neither that font nor the installed Liberation Sans, but in DejaVu Sans.
        const int id = m_engine.openFixture(
            m_dir, ContentFixtures::simpleTrueTypePage("BAAAAA+LiberationSans", "Hello"));
        TextEditReport report;
        const PdfEngine::EditResult result = edit(id, QStringLiteral("Hello"), QStringLiteral("Hello \u2603"), &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(report.fontChanged);
        // The tag before the plus sign is left out of the sentence, and the rest of the name is
        // split into words.
        QCOMPARE(report.fontSource, QStringLiteral("the document only holds the letters it already used from "
                                                   "Liberation Sans, and \u2603 wasn't among them"));
    }

    void fontsWhoseLicenceForbidsItAreSkipped_data()
    {
        QTest::addColumn<quint16>("fsType");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("no embedding") << quint16(0x0002)
                                      << "Arial (its license doesn't allow embedding it in documents)";
        QTest::newRow("viewing and printing only")
            << quint16(0x0004)
            << "Arial (its license allows embedding only for viewing and printing, not for text that is edited)";
        // 0x0204 also contains the 0x0004 of the row above, yet the sentence about pictures is
        // expected, so that restriction has to win over viewing and printing.
        QTest::newRow("pictures of the letters only")
            << quint16(0x0204) << "Arial (its license allows embedding only as pictures of the letters)";
    }
    void fontsWhoseLicenceForbidsItAreSkipped()
    {
        QFETCH(quint16, fsType);
        QFETCH(QString, sentence);
        const QByteArray pdf = editSubsetPage(m_engine, {"Hello"}, "ABCDEF+ArialMT");
        // Stands first in the list below, so it is met and skipped before DejaVu Sans is tried.
        // The sentence names it without the "(TrueType)" suffix.
        const InstalledFont restricted{QStringLiteral("Arial (TrueType)"), restrictedFont(fsType)};
        const InstalledFont dejaVu{QStringLiteral("DejaVu Sans (TrueType)"),
                                   ContentFixtures::installedFontFile(QStringLiteral("DejaVu Sans"))};

        // The next candidate is tried.
        InstalledFonts::setListForTests({restricted, dejaVu});
        int id = m_engine.openFixture(m_dir, pdf);
        TextEditReport report;
        PdfEngine::EditResult result = edit(id, QStringLiteral("Hello"), QStringLiteral("Hello \u03b6"), &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(report.skipped, QStringList{sentence});
        QCOMPARE(report.usedFont, QStringLiteral("DejaVu Sans"));

        // None left: nothing changes, and the message names what was skipped.
        InstalledFonts::setListForTests({restricted});
        // Opens the untouched fixture again, as the first document already holds the edit and an
        // embedded DejaVu Sans.
        id = m_engine.openFixture(m_dir, pdf);
        const QByteArray before = m_engine.content(id);
        // Starts from an empty report so that the entry skipped in the first half cannot satisfy
        // the check below.
        report = TextEditReport();
        result = edit(id, QStringLiteral("Hello"), QStringLiteral("Hello \u03b6"), &report);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("No font can show \u03b6 here: neither Arial in the document nor an "
                                                "installed font that may be embedded. The text was left as it "
                                                "was. Skipped %1.")
                                     .arg(sentence));
        QCOMPARE(report.skipped, QStringList{sentence});
        // Stays true although the edit failed: it tells that the document's own font could not
        // serve.
        QVERIFY(report.fontChanged);
        // A refused edit leaves no undo step behind: no token, no snapshot and the same page
        // content.
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(m_engine.snapshotCount(id), 0);
        QCOMPARE(m_engine.content(id), before);
    }

    void aSignedDocumentIsNotSubsetOnSave_data()
    {
        QTest::addColumn<bool>("isSigned");
        QTest::newRow("signed") << true;
        QTest::newRow("not signed") << false;
    }
    void aSignedDocumentIsNotSubsetOnSave()
    {
        QFETCH(bool, isSigned);
        TestPdf::Page page;
        page.content = "BT /F1 12 Tf 72 700 Td (Omega) Tj ET\n";
        // Both rows have the same signature field with a value; only /Contents differs, and that
        // decides whether the document counts as signed.
        page.annots.append(TestPdf::Annot{
            QStringLiteral("Widget"), QRectF(10, 10, 10, 10), 4,
            QStringLiteral("/FT /Sig /T (sig) /V << /Type /Sig /Filter /Adobe.PPKLite /SubFilter "
                           "/adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <%1> >>")
                .arg(isSigned ? QStringLiteral("3082010a") : QString())});
        const int id = m_engine.openFixture(m_dir, TestPdf::build({page}));
        TextEditReport report;
        QVERIFY(edit(id, QStringLiteral("Omega"), QStringLiteral("\u03a9mega"), &report).ok);
        QCOMPARE(report.usedFont, QStringLiteral("Liberation Sans"));
        QCOMPARE(report.subsetOnSave, !isSigned);
        // A signed file keeps the font file whole; another takes it without
        // what its save cuts away anyway.
        const qint64 file = QFileInfo(ContentFixtures::installedFontFile(QStringLiteral("Arial"))).size();
        QVERIFY(report.addedBytes > 100000);
        // The two comparisons together pin both rows: equal to the file when signed, strictly
        // smaller when not. The first alone would let an unsigned document take more than the
        // file.
        QCOMPARE(report.addedBytes == file, isSigned);
        QCOMPARE(report.addedBytes < file, !isSigned);
    }

    // Each row spoils one half of the block's identity and keeps the other, so both halves must be
    // checked by the engine.
    void aBlockThatChangedIsNotWritten_data()
    {
        QTest::addColumn<bool>("sameObjects");
        QTest::addColumn<QString>("blockText");
        QTest::newRow("other objects") << false << "Omega";
        QTest::newRow("other text") << true << "Omega!";
    }
    void aBlockThatChangedIsNotWritten()
    {
        QFETCH(bool, sameObjects);
        QFETCH(QString, blockText);
        const int id = m_engine.openFixture(m_dir, editHelveticaPage("Omega"));
        const QByteArray before = m_engine.content(id);
        QList<int> objects = block(id, QStringLiteral("Omega")).objects;
        if (!sameObjects) {
            // The page draws a single text object, so no object 7 belongs to the block.
            objects.append(7);
        }
        TextEditReport report;
        // A marker: a refused edit must return before it writes to the report.
        report.usedFont = QStringLiteral("untouched");
        const PdfEngine::EditResult result = m_engine.editTextBlock(id, 0, objects, blockText, "New", &report);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, editChanged);
        QCOMPARE(result.info.docId, id);
        QCOMPARE(report.usedFont, QStringLiteral("untouched"));
        QCOMPARE(m_engine.content(id), before);
    }

    void aPageThatDoesNotLoadOrADocumentThatIsNotOpen()
    {
        const int id = m_engine.openFixture(m_dir, editHelveticaPage("Omega"));
        // The document has one page, so index 3 cannot load. A null report is accepted here.
        const PdfEngine::EditResult offPage = m_engine.editTextBlock(id, 3, {0}, "Omega", "New", nullptr);
        QVERIFY(!offPage.ok);
        // The message is empty, unlike that for a changed block, but the result still names the
        // document.
        QVERIFY(offPage.message.isEmpty());
        QCOMPARE(offPage.info.docId, id);
        const PdfEngine::EditResult notOpen = m_engine.editTextBlock(id + 100, 0, {0}, "Omega", "New", nullptr);
        QVERIFY(!notOpen.ok);
        QVERIFY(notOpen.message.isEmpty());
        // For an id that is not open there is no document to describe, so the id comes back as 0.
        QCOMPARE(notOpen.info.docId, 0);
    }
};

// The class has Q_OBJECT inside a source file, so the moc output must be included below it.
QUORVALE_TEST(TextEditTest)
#include "TextEditTest.moc"

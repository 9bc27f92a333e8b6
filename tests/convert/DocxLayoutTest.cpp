#include "TestRegistry.h"

#include "OfficeFixtures.h"
#include "OfficeJob.h"
#include "OfficePackageReader.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// One piece of the memo: its first word, where it starts on the page (page
// space, y up: the baseline) and its size.
struct MemoText
{
    const char* text;
    double x;
    double y;
    double size;
};

// A memo: a heading, a sentence, three bulleted items (the bullet a WinAnsi
// character of the text font, the item's text a little to its right), then a
// ruled table of a header row and three rows, numbers set flush right, and a
// table without rules whose first column's cells run over two lines.
const MemoText memoTexts[] = {
    {"Memorandum", 72, 720, 20},
    {"Please order the supplies below by Friday.", 72, 690, 11},
    {"Printer paper for the second floor", 96, 664, 11},
    {"Toner for the colour printer", 96, 648, 11},
    {"Folders and labels", 96, 632, 11},
    {"Item", 78, 589, 11},
    {"Quantity", 258, 589, 11},
    {"Cost", 378, 589, 11},
    {"Paper", 78, 567, 10},
    {"Toner", 78, 545, 10},
    {"Folders", 78, 523, 10},
    {"Task", 78, 480, 11},
    {"Owner", 258, 480, 11},
    {"Due", 378, 480, 11},
    {"Order paper and", 78, 458, 10},
    {"toner for May", 78, 446, 10},
    {"Ann", 258, 458, 10},
    {"June", 378, 458, 10},
    {"Book a room for", 78, 424, 10},
    {"reviewers and guests", 78, 412, 10},
    {"Ben", 258, 424, 10},
    {"July", 378, 424, 10},
};
// The table's numbers, each with the right edge it ends at.
const MemoText memoNumbers[] = {
    {"20", 340, 567, 10}, {"84.00", 470, 567, 10}, {"6", 340, 545, 10},
    {"312.50", 470, 545, 10}, {"40", 340, 523, 10}, {"9.60", 470, 523, 10},
};

QByteArray memoText(double x, double y, const char* text, double size)
{
    return OfficeFixtures::text(x, y, text, 1, size);
}

QByteArray memoPdf()
{
    QByteArray content;
    for (const MemoText& piece : memoTexts) {
        content += memoText(piece.x, piece.y, piece.text, piece.size);
    }
    for (const MemoText& number : memoNumbers) {
        // Helvetica's digits and full stop are 0.556 and 0.278 of the size.
        const double width =
            number.size * (0.556 * QByteArray(number.text).size() - 0.278 * QByteArray(number.text).count('.'));
        content += memoText(number.x - width, number.y, number.text, number.size);
    }
    for (double y : {664.0, 648.0, 632.0}) {
        content += memoText(84, y, "\x95", 11);
    }
    // The table's rules: its frame, the lines between rows and columns.
    content += "0.5 w 72 516 408 88 re S\n";
    for (int y : {582, 560, 538}) {
        content += "72 " + QByteArray::number(y) + " m 480 " + QByteArray::number(y) + " l S\n";
    }
    for (int x : {252, 372}) {
        content += QByteArray::number(x) + " 516 m " + QByteArray::number(x) + " 604 l S\n";
    }
    TestPdf::Page page;
    page.content = content;
    return TestPdf::build({page});
}

// The first word of text.
QString memoFirstWord(const char* text)
{
    return QString::fromLatin1(text).section(QLatin1Char(' '), 0, 0);
}

// The first word of the page that is word, or null.
const OfficeExport::PageWord* memoFind(const QList<OfficeExport::PageWord>& words, const QString& word)
{
    for (const OfficeExport::PageWord& placed : words) {
        if (placed.text == word) {
            return &placed;
        }
    }
    return nullptr;
}

// The words of a document's first page as the program reads them (the
// union of their glyphs' boxes); empty when it doesn't open.
QList<OfficeExport::PageWord> memoWords(TestEngine& engine, const QString& path)
{
    const int docId = engine.open(path, {}).docId;
    const PageTextPtr text = docId ? engine.pageText(docId, 0) : nullptr;
    return text ? OfficeExport::groupWords(*text) : QList<OfficeExport::PageWord>();
}

// The size in points of every run of the document whose text holds
// text.
QList<double> memoRunSizes(const QString& document, const QString& text)
{
    static const QRegularExpression run(
        QStringLiteral("<w:r>(?:(?!</w:r>).)*?<w:sz w:val=\"(\\d+)\"/>(?:(?!</w:r>).)*?<w:t[^>]*>([^<]*)</w:t></w:r>"));
    QList<double> sizes;
    for (auto match = run.globalMatch(document); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (found.captured(2).contains(text)) {
            sizes.append(found.captured(1).toInt() / 2.0);
        }
    }
    return sizes;
}

} // namespace

// Word export of a typical office page, checked the way a user sees it: the
// document is opened and laid out by LibreOffice, and the words are found
// where they were on the page.
class DocxLayoutTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void theMemoKeepsItsListAndTable_data()
    {
        QTest::addColumn<bool>("keepDrawings");
        QTest::newRow("text and pictures") << false;
        QTest::newRow("drawings kept behind the text") << true;
    }
    void theMemoKeepsItsListAndTable()
    {
        QFETCH(bool, keepDrawings);
        if (!OfficePackageReader::hasLibreOffice()) {
            QSKIP("LibreOffice or pdftotext is not installed (scripts/setup.sh installs both)");
        }
        const QString source = TestPdf::write(m_dir.filePath("memo.pdf"), memoPdf());
        TestEngine engine;
        const int docId = engine.open(source, {}).docId;
        QVERIFY(docId);
        const QString target = m_dir.filePath(keepDrawings ? "memo-drawn.docx" : "memo.docx");
        OfficeJob job;
        job.engine = &engine;
        job.docId = docId;
        job.pages = {0};
        job.pageSizes = engine.info(docId).pageSizes;
        job.options.kind = 0;
        job.options.keepDrawings = keepDrawings;
        job.path = target;
        OfficeJob::Summary summary;
        connect(&job, &OfficeJob::finished, this, [&summary](const OfficeJob::Summary& s) { summary = s; });
        job.run();
        QVERIFY2(summary.ok, qPrintable(summary.error));
        QCOMPARE(summary.exactPages, 0);

        const QString document = QString::fromUtf8(
            OfficePackageReader::part(OfficePackageReader::read(target), QStringLiteral("word/document.xml")));
        QCOMPARE(document.count(QStringLiteral("<w:tbl>")), 2);
        QCOMPARE(document.count(QStringLiteral("<w:tr>")), 7);
        QCOMPARE(document.count(QStringLiteral("<w:tc>")), 21);
        for (const MemoText& piece : memoTexts) {
            const QList<double> sizes = memoRunSizes(document, QString::fromLatin1(piece.text));
            QVERIFY2(!sizes.isEmpty(), piece.text);
            for (double size : sizes) {
                QVERIFY2(std::abs(size - piece.size) <= 1, qPrintable(QStringLiteral("%1 written at %2 points")
                                                                          .arg(QLatin1String(piece.text))
                                                                          .arg(size)));
            }
        }

        QByteArray output;
        const QString converted = OfficePackageReader::convertWithLibreOffice(target, "pdf", m_dir.path(), &output);
        QVERIFY2(!converted.isEmpty(), output.constData());
        const QList<OfficeExport::PageWord> before = memoWords(engine, source);
        const QList<OfficeExport::PageWord> after = memoWords(engine, converted);
        QStringList checked;
        for (const MemoText& piece : memoTexts) {
            checked.append(memoFirstWord(piece.text));
        }
        for (const MemoText& number : memoNumbers) {
            checked.append(QString::fromLatin1(number.text));
        }
        for (const QString& word : std::as_const(checked)) {
            const OfficeExport::PageWord* was = memoFind(before, word);
            const OfficeExport::PageWord* is = memoFind(after, word);
            QVERIFY2(was, qPrintable(word + " is not on the memo's page"));
            QVERIFY2(is, qPrintable(word + " is missing after LibreOffice"));
            // Bottom left: the glyphs' boxes of the page's font and of the
            // one LibreOffice draws with differ most at their tops.
            const QPointF moved = is->rect.bottomLeft() - was->rect.bottomLeft();
            QVERIFY2(std::abs(moved.x()) <= 4 && std::abs(moved.y()) <= 4,
                     qPrintable(QStringLiteral("%1 moved by %2, %3 points").arg(word).arg(moved.x()).arg(moved.y())));
        }
    }
};

QUORVALE_TEST(DocxLayoutTest)
#include "DocxLayoutTest.moc"

/*
 * Checks page label rules at two levels: the pure list operations of PageLabels, then the reading
 * and writing of the /PageLabels tree through qpdf. Most tests are tables that write ranges in a
 * compact text form, which labelsParse turns into LabelRange values before the call and labelsShow
 * turns back for the comparison. The file tests build small PDFs in memory and give the reader a
 * file in a temporary directory of their own, so no test depends on another. One test feeds in
 * extreme numbers and bounds both the size of the labels and the time spent.
 */
#include "CpuClock.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "labels/PageLabels.h"
#include "labels/QpdfToolsLabels.h"
#include "qpdf/QpdfTools.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

// Ranges written as "page:style:prefix:start" joined by "|"; style 0 is
// written as "0". Tables read far better this way than as nested structs.
QList<LabelRange> labelsParse(const QString& text)
{
    QList<LabelRange> ranges;
    // Skipping empty parts makes an empty text an empty list of ranges, which several tables rely
    // on.
    for (const QString& item : text.split('|', Qt::SkipEmptyParts)) {
        // Empty parts are kept here, unlike above: "2:r::1" splits into "2", "r", "" and "1", so
        // the start is at index 3 even without a prefix. An item needs all four fields, and a
        // prefix can hold neither ":" nor "|".
        const QStringList parts = item.split(':');
        LabelRange range;
        range.firstPage = parts.at(0).toInt();
        // The digit "0" stands for the style value zero (no number), not for the character '0'.
        range.style = parts.at(1) == "0" ? char(0) : parts.at(1).at(0).toLatin1();
        range.prefix = parts.at(2);
        range.start = parts.at(3).toInt();
        ranges.append(range);
    }
    return ranges;
}

// The reverse of labelsParse, so expected lists can stay plain text and a failing comparison
// prints both lists legibly. It keeps the order of the list, which lets the tables check sorting
// as well.
QString labelsShow(const QList<LabelRange>& ranges)
{
    QStringList items;
    for (const LabelRange& range : ranges) {
        items.append(QStringLiteral("%1:%2:%3:%4")
                         .arg(range.firstPage)
                         .arg(range.style == 0 ? QStringLiteral("0") : QString(QChar(range.style)))
                         .arg(range.prefix)
                         .arg(range.start));
    }
    return items.join('|');
}

// Joins the labels with commas, so the number of commas also tells how many pages were labelled.
QString labelsOf(const QString& ranges, int pageCount)
{
    return PageLabels::labelsForPages(labelsParse(ranges), pageCount).join(',');
}

} // namespace

// Qt Test runs each private slot as a test, once for every row its "_data" slot adds. The class
// has no fields: whatever a test needs is made anew for each row.
class PageLabelsTest : public QObject
{
    Q_OBJECT

private slots:
    void formatNumberInEveryStyle_data()
    {
        QTest::addColumn<char>("style");
        // The cast in each row below is needed: a value streamed into a row must have exactly the
        // type of its column, and a plain int is not a qint64.
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("roman 4") << 'r' << qint64(4) << "iv";
        QTest::newRow("upper roman 1994") << 'R' << qint64(1994) << "MCMXCIV";
        QTest::newRow("upper roman 0 counts as 1") << 'R' << qint64(0) << "I";
        QTest::newRow("roman negative counts as 1") << 'r' << qint64(-9) << "i";
        // Roman numerals have no sign above m here, so thousands simply repeat. That is why the
        // number is capped: 250000 counts as 100000, which gives 100 letters m.
        QTest::newRow("roman 4000 repeats m") << 'r' << qint64(4000) << "mmmm";
        QTest::newRow("roman above 100000 is clamped") << 'r' << qint64(250000) << QString(100, 'm');
        QTest::newRow("letters 1") << 'a' << qint64(1) << "a";
        QTest::newRow("letters 26") << 'a' << qint64(26) << "z";
        // Letters repeat rather than count like spreadsheet columns: 27 is "aa" and 28 is "bb",
        // not "ab". The letter is (n - 1) % 26 and the repeat count (n - 1) / 26 + 1, so 53 gives
        // letter 0 three times, "AAA".
        QTest::newRow("letters 27") << 'a' << qint64(27) << "aa";
        QTest::newRow("letters 28") << 'a' << qint64(28) << "bb";
        QTest::newRow("letters 52") << 'a' << qint64(52) << "zz";
        QTest::newRow("upper letters 53") << 'A' << qint64(53) << "AAA";
        QTest::newRow("letters 0") << 'a' << qint64(0) << "a";
        QTest::newRow("letters negative") << 'a' << qint64(-3) << "a";
        // Only Roman numerals and letters raise numbers below 1 to 1; decimals are written as they
        // are.
        QTest::newRow("decimal negative") << 'D' << qint64(-5) << "-5";
        QTest::newRow("decimal beyond 32 bits") << 'D' << qint64(2147483648) << "2147483648";
        QTest::newRow("no style") << char(0) << qint64(7) << "";
        QTest::newRow("unknown style") << 'X' << qint64(7) << "";
    }

    void formatNumberInEveryStyle()
    {
        QFETCH(char, style);
        QFETCH(qint64, number);
        QFETCH(QString, text);
        QCOMPARE(PageLabels::formatNumber(style, number), text);
    }

    void labelsForPagesUsesPrefixesAndStarts_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QString>("labels");
        // Three empty labels would join to ",,", so the empty text means that no labels are made
        // at all when there are no ranges.
        QTest::newRow("no ranges") << "" << 3 << "";
        // Pages 0 and 1 come before the first range and get their plain page numbers, 1 and 2; the
        // Roman count then starts at its own 1.
        QTest::newRow("pages before the first range are numbered") << "2:r::1" << 4 << "1,2,i,ii";
        QTest::newRow("prefix and start") << "0:D:A-:7" << 3 << "A-7,A-8,A-9";
        QTest::newRow("prefix alone") << "0:0:Cover:1|1:D::1" << 3 << "Cover,1,2";
        QTest::newRow("letters continue past z") << "0:A:App-:25" << 4 << "App-Y,App-Z,App-AA,App-BB";
        QTest::newRow("unsorted input") << "3:D::1|0:r::1" << 5 << "i,ii,iii,1,2";
        QTest::newRow("range past the last page is ignored") << "0:D::1|3:r::1" << 3 << "1,2,3";
        // The second page needs 2147483647 + 1, which no longer fits in 32 bits, so the sum of
        // start and offset must be made in 64 bits.
        QTest::newRow("start near the 32-bit limit") << "0:D::2147483647" << 2 << "2147483647,2147483648";
        QTest::newRow("no pages") << "0:D::1" << 0 << "";
    }

    void labelsForPagesUsesPrefixesAndStarts()
    {
        QFETCH(QString, ranges);
        QFETCH(int, pageCount);
        QFETCH(QString, labels);
        QCOMPARE(labelsOf(ranges, pageCount), labels);
    }

    void normalizeSortsDropsAndReplaces_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QString>("normal");
        // Page indexes start at 0, so with 5 pages the last valid first page is 4.
        QTest::newRow("range at the page count is dropped") << "0:D::1|5:r::1" << 5 << "0:D::1";
        QTest::newRow("negative first page is dropped") << "-1:r::1|1:D::1" << 5 << "1:D::1";
        // Both ranges start at page 3; the one later in the input survives, whatever the sort does
        // with the others.
        QTest::newRow("later of two at one page wins") << "3:r::1|0:D::1|3:D:x:9" << 10 << "0:D::1|3:D:x:9";
        QTest::newRow("stable sort") << "4:a::1|0:D::1|2:R::3" << 10 << "0:D::1|2:R::3|4:a::1";
        QTest::newRow("page count 0 keeps page 0 only") << "0:D::1|1:r::1" << 0 << "0:D::1";
        // Normalising adds no range for the uncovered first pages and joins none that carry on the
        // same numbering, as the next row shows. Filling in page 0 is left to applyRange and the
        // writer.
        QTest::newRow("not extended to page 0") << "2:r::1" << 4 << "2:r::1";
        QTest::newRow("not merged") << "0:D::1|1:D::2" << 4 << "0:D::1|1:D::2";
    }

    void normalizeSortsDropsAndReplaces()
    {
        QFETCH(QString, ranges);
        QFETCH(int, pageCount);
        QFETCH(QString, normal);
        QCOMPARE(labelsShow(PageLabels::normalize(labelsParse(ranges), pageCount)), normal);
    }

    void applyRangeMergesIntoTheList_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QString>("result");
        // The pages after the stretch keep the labels they had: page 4 was "v", so a new Roman
        // range starting at 5 has to begin there.
        QTest::newRow("six pages, decimal inside roman")
            << "0:r::1" << 2 << 3 << "0:D::1" << 6 << "0:r::1|2:D::1|4:r::5";
        // Starting at 3 on page 2 gives the labels those pages already had, so the split leaves no
        // trace in the list.
        QTest::newRow("same numbers join into one range") << "0:D::1" << 2 << 3 << "0:D::3" << 6 << "0:D::1";
        QTest::newRow("stretch past the end is clamped")
            << "0:D::1" << 8 << 20 << "0:A::1" << 10 << "0:D::1|8:A::1";
        // The stretch becomes pages 0 and 1. Page 2 had no range and showed its page number 3, so
        // it needs an explicit decimal range starting at 3, or it would carry on the Roman count.
        QTest::newRow("negative first counts as 0") << "" << -4 << 1 << "0:r::1" << 4 << "0:r::1|2:D::3";
        QTest::newRow("last before first labels one page")
            << "" << 2 << 0 << "0:0:Map:1" << 4 << "0:D::1|2:0:Map:1|3:D::4";
        // The starts differ (1 and 5), but without a number every page reads "Map", so the start
        // doesn't keep the ranges apart.
        QTest::newRow("no-number pages with one prefix join")
            << "0:0:Map:1" << 1 << 1 << "0:0:Map:5" << 3 << "0:0:Map:1";
        QTest::newRow("start below 1 is raised") << "" << 0 << 0 << "0:D::0" << 2 << "0:D::1|1:D::2";
    }

    void applyRangeMergesIntoTheList()
    {
        QFETCH(QString, ranges);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, range);
        QFETCH(int, pageCount);
        QFETCH(QString, result);
        const LabelRange added = labelsParse(range).at(0);
        QCOMPARE(labelsShow(PageLabels::applyRange(labelsParse(ranges), first, last, added, pageCount)),
                 result);
    }

    void rangesFollowRemovedPages_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QString>("result");
        // Removing pages renumbers what remains instead of preserving old labels: the page that
        // read "2" now reads "1".
        QTest::newRow("first page of a decimal range") << "0:D::1" << QList<int>{0} << 10 << "0:D::1";
        QTest::newRow("every page of a range") << "0:r::1|2:D::1" << QList<int>{0, 1} << 6 << "0:D::1";
        QTest::newRow("inside a range renumbers") << "0:r::1|3:D::1" << QList<int>{1} << 6 << "0:r::1|2:D::1";
        // Page 5 read "7" before. With pages 3 and 4 gone it becomes page 3 and takes the range's
        // start, 5.
        QTest::newRow("first pages of a range keep its start")
            << "0:r::1|3:D::5" << QList<int>{3, 4} << 6 << "0:r::1|3:D::5";
        // Pages 1, 3 and 4 remain and become 0, 1 and 2. Each range moves to its first remaining
        // page, so the decimal range goes from 2 to 1 and the letters from 4 to 2.
        QTest::newRow("pages before and in later ranges")
            << "0:r::1|2:D::1|4:A::1" << QList<int>{0, 2, 5} << 6 << "0:r::1|1:D::1|2:A::1";
        // Page 1 is listed twice but counts once: two pages go, and the range at 3 moves to 1.
        // Counting the duplicate would put it at 0.
        QTest::newRow("unsorted and duplicate removals")
            << "0:r::1|3:D::1" << QList<int>{1, 0, 1} << 6 << "0:r::1|1:D::1";
    }

    void rangesFollowRemovedPages()
    {
        QFETCH(QString, ranges);
        QFETCH(QList<int>, removed);
        QFETCH(int, pageCount);
        QFETCH(QString, result);
        QCOMPARE(labelsShow(PageLabels::afterRemoval(labelsParse(ranges), removed, pageCount)), result);
    }

    void rangesFollowInsertedPages_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("result");
        // A range at page 0 stays there, so the new pages join its numbering; later ranges move by
        // the count, here from 5 to 7.
        QTest::newRow("two at 0 keep the range at 0") << "0:r::1|5:D::1" << 0 << 2 << "0:r::1|7:D::1";
        // Away from page 0, a page inserted right at a range's start belongs to the range before
        // it: the new page 3 reads "iv".
        QTest::newRow("at a range's first page moves it") << "0:r::1|3:D::1" << 3 << 1 << "0:r::1|4:D::1";
        QTest::newRow("inside a range moves nothing") << "0:r::1|3:D::1" << 4 << 3 << "0:r::1|3:D::1";
        QTest::newRow("at 0 moves a list not starting at 0") << "2:r::1" << 0 << 1 << "3:r::1";
        QTest::newRow("order is kept, not normalised") << "5:D::1|1:r::1" << 2 << 1 << "6:D::1|1:r::1";
    }

    void rangesFollowInsertedPages()
    {
        QFETCH(QString, ranges);
        QFETCH(int, at);
        QFETCH(int, count);
        QFETCH(QString, result);
        QCOMPARE(labelsShow(PageLabels::afterInsertion(labelsParse(ranges), at, count)), result);
    }

    void pagesKeepTheirLabelsWhenMoved_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("labels");
        // Each entry of the order is the old index of the page now at that position. Unlike a
        // removal, a move keeps the labels of the pages.
        QTest::newRow("roman and decimal swapped")
            << "0:r::1|2:D::1" << QList<int>{2, 3, 0, 1} << "0:D::1|2:r::1"
            << "1,2,i,ii";
        QTest::newRow("unchanged order joins nothing new")
            << "0:r::1|2:D::1" << QList<int>{0, 1, 2, 3} << "0:r::1|2:D::1"
            << "i,ii,1,2";
        // Descending labels can't be one range, since a range only counts up, so each page gets
        // its own.
        QTest::newRow("reversed decimals") << "0:D::1" << QList<int>{2, 1, 0} << "0:D::3|1:D::2|2:D::1"
                                           << "3,2,1";
        // There is no old page 7 to take a label from; that position gets a decimal range starting
        // at 1. The order's length, 2, is the new page count.
        QTest::newRow("entry outside the pages") << "0:r::1" << QList<int>{0, 7} << "0:r::1|1:D::1"
                                                 << "i,1";
    }

    void pagesKeepTheirLabelsWhenMoved()
    {
        QFETCH(QString, ranges);
        QFETCH(QList<int>, order);
        QFETCH(QString, result);
        QFETCH(QString, labels);
        const QList<LabelRange> moved = PageLabels::afterReorder(labelsParse(ranges), order);
        QCOMPARE(labelsShow(moved), result);
        QCOMPARE(PageLabels::labelsForPages(moved, int(order.size())).join(','), labels);
    }

    // 2,000,000,000 in letters would be about 77 million letters on every page.
    void hostileStartNumberStaysBounded()
    {
        CpuClock timer;
        timer.start();
        const int pages = 20000;
        // The prefix is long as well, so the limit has to hold for the prefix and the number
        // together.
        const QList<QString> labels =
            PageLabels::labelsForPages({LabelRange{0, 'A', QString(10000, 'p'), 2000000000}}, pages);
        QCOMPARE(labels.size(), pages);
        for (const QString& label : labels) {
            QVERIFY(label.size() <= PageLabels::maxLabelLength);
        }
        const QString letters = PageLabels::formatNumber('a', 2000000000);
        QCOMPARE(letters.size(), PageLabels::maxLabelLength);
        // The cut must not change which letter repeats: 1999999999 % 26 is 23, so the text
        // consists of "x".
        QCOMPARE(letters.at(0), QChar(u'a' + (2000000000 - 1) % 26));
        // Building the whole text and then cutting it could still pass the size checks; the time
        // limit catches that.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void readerTakesEachEntryAsWritten_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("ranges");
        // A one-letter style is taken as meant but unknown and falls back to decimal, while a
        // longer name, in the next row, counts as no style.
        QTest::newRow("unknown one-letter style becomes decimal") << "<< /Nums [0 << /S /X >>] >>"
                                                                  << "0:D::1";
        QTest::newRow("longer style name means no number") << "<< /Nums [0 << /S /Roman >>] >>"
                                                           << "0:0::1";
        QTest::newRow("missing style means no number") << "<< /Nums [0 << /P (Cover) >>] >>"
                                                       << "0:0:Cover:1";
        QTest::newRow("start 0 and negative become 1")
            << "<< /Nums [0 << /S /D /St 0 >> 1 << /S /r /St -4 >>] >>"
            << "0:D::1|1:r::1";
        QTest::newRow("non-integer start becomes 1") << "<< /Nums [0 << /S /D /St 2.5 >>] >>"
                                                     << "0:D::1";
        // Only the bad entry is dropped; those after it are still read, and page 1 then falls
        // under the range at 0.
        QTest::newRow("value that is no dictionary is skipped")
            << "<< /Nums [0 << /S /D >> 1 (oops) 2 << /S /a /St 3 >>] >>"
            << "0:D::1|2:a::3";
        // FEFF is the byte order mark of UTF-16. The space after the Greek letter belongs to the
        // prefix and must not be trimmed.
        QTest::newRow("prefix in UTF-16")
            << "<< /Nums [0 << /S /D /P <FEFF03940020> >>] >>" << QString::fromUtf16(u"0:D:\u0394 :1");
        QTest::newRow("tree with kids") << "<< /Kids [<< /Limits [0 2] /Nums [0 << /S /r >> 2 << /S /D >>] >>"
                                           " << /Limits [5 5] /Nums [5 << /S /A /P (App-) /St 2 >>] >>] >>"
                                        << "0:r::1|2:D::1|5:A:App-:2";
        QTest::newRow("not a dictionary") << "[0 << /S /D >>]"
                                          << "";
    }

    void readerTakesEachEntryAsWritten()
    {
        QFETCH(QString, tree);
        QFETCH(QString, ranges);
        QTemporaryDir dir;
        const QString path =
            TestPdf::write(dir.filePath("labels.pdf"),
                           TestPdf::build(QList<TestPdf::Page>(6), "<< /PageLabels " + tree + " >>"));
        QList<LabelRange> read;
        QString error;
        // Malformed trees are no failure: the call succeeds and leaves the error empty, even where
        // the list comes out empty.
        QVERIFY(QpdfTools::readPageLabels(path, {}, &read, &error));
        QCOMPARE(labelsShow(read), ranges);
        QVERIFY(error.isEmpty());
    }

    void readerOfFileWithoutLabelsGivesEmptyList()
    {
        QTemporaryDir dir;
        const QString path = TestPdf::write(dir.filePath("plain.pdf"), TestPdf::pages(2));
        // The list starts with one entry, so finding it empty shows that the reader clears what it
        // is given rather than appending.
        QList<LabelRange> read{LabelRange{}};
        QVERIFY(QpdfTools::readPageLabels(path, {}, &read, nullptr));
        QVERIFY(read.isEmpty());
    }

    void readerOpensEncryptedFileWithPassword()
    {
        QTemporaryDir dir;
        const QByteArray plain =
            TestPdf::build(QList<TestPdf::Page>(3), "<< /PageLabels << /Nums [1 << /S /R >>] >> >>");
        const QString path =
            TestPdf::write(dir.filePath("locked.pdf"), TestPdf::encrypt(plain, "user", "owner"));
        QList<LabelRange> read;
        QVERIFY(QpdfTools::readPageLabels(path, "user", &read, nullptr));
        // The reader returns the list as stored: it adds no range for page 0, which the tree
        // doesn't cover.
        QCOMPARE(labelsShow(read), QStringLiteral("1:R::1"));
    }

    void writtenLabelsReadBackTheSame_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QString>("read");
        // A PDF's label tree must have an entry for page 0, so the writer adds plain decimals
        // there, which is what those pages showed anyway.
        QTest::newRow("list starting at page 2 gains decimal at 0") << "2:r::1|4:D:A-:7"
                                                                    << "0:D::1|2:r::1|4:D:A-:7";
        QTest::newRow("styles, no number and starts") << "0:0:Cover:1|1:a::3|3:R::2"
                                                      << "0:0:Cover:1|1:a::3|3:R::2";
        QTest::newRow("PDFDocEncoding prefix")
            << QString::fromUtf16(u"0:D:\u20AC\uFB01-:1") << QString::fromUtf16(u"0:D:\u20AC\uFB01-:1");
        // Neither character exists in PDFDocEncoding, and the second takes a surrogate pair in
        // UTF-16, so both halves must survive the round trip.
        QTest::newRow("UTF-16 prefix") << QString::fromUtf16(u"0:D:\u0394\U0001F600-:1")
                                       << QString::fromUtf16(u"0:D:\u0394\U0001F600-:1");
        // For six pages the range at 9 is dropped, the later of the two at page 0 wins, and the
        // rest is sorted.
        QTest::newRow("normalised before writing") << "5:D::1|0:r::1|0:D::1|9:a::1"
                                                   << "0:D::1|5:D::1";
    }

    void writtenLabelsReadBackTheSame()
    {
        QFETCH(QString, ranges);
        QFETCH(QString, read);
        QTemporaryDir dir;
        // The source already has labels in another style, so leftovers of the old tree would show
        // up. It stays in a variable because qpdf reads the bytes in place until the file is
        // written.
        const QByteArray source =
            TestPdf::build(QList<TestPdf::Page>(6), "<< /PageLabels << /Nums [0 << /S /a >>] >> >>");
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, source, {});
        QpdfTools::writePageLabels(qpdf, labelsParse(ranges), 6);
        const QString path = TestPdf::write(dir.filePath("written.pdf"), QpdfTools::writePdf(qpdf));
        QList<LabelRange> back;
        QVERIFY(QpdfTools::readPageLabels(path, {}, &back, nullptr));
        QCOMPARE(labelsShow(back), read);
    }

    void writerLeavesOutDefaultEntries()
    {
        QPDF qpdf;
        const QByteArray source = TestPdf::pages(4);
        QpdfTools::openPdf(qpdf, source, {});
        // Each range leaves out something else: the first its prefix and its start of 1, the
        // second its style and start, the third only its prefix.
        QpdfTools::writePageLabels(qpdf, labelsParse("0:D::1|2:0:Map:1|3:r::4"), 4);
        QPDFObjectHandle labels = qpdf.getRoot().getKey("/PageLabels");
        QVERIFY(labels.isIndirect());
        QCOMPARE(QString::fromStdString(labels.getKey("/Nums").unparseResolved()),
                 QStringLiteral("[ 0 << /S /D >> 2 << /P (Map) >> 3 << /S /r /St 4 >> ]"));
    }

    void writingNoRangesRemovesTheTree_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::newRow("empty list") << "";
        // The text isn't empty, but with three pages normalising drops its only range, so it has
        // to end like the empty list.
        QTest::newRow("every range past the end") << "7:D::1";
    }

    void writingNoRangesRemovesTheTree()
    {
        QFETCH(QString, ranges);
        QPDF qpdf;
        const QByteArray source =
            TestPdf::build(QList<TestPdf::Page>(3), "<< /PageLabels << /Nums [0 << /S /a >>] >> >>");
        QpdfTools::openPdf(qpdf, source, {});
        QpdfTools::writePageLabels(qpdf, labelsParse(ranges), 3);
        // The key itself must go; an empty tree left behind would fail here.
        QVERIFY(!qpdf.getRoot().hasKey("/PageLabels"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
QUORVALE_TEST(PageLabelsTest)
#include "PageLabelsTest.moc"

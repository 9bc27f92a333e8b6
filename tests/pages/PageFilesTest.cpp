/*
 * Checks how page files are named, placed in a folder and cut into parts by the PageFiles helpers.
 * Most checks are table-driven: a slot ending in _data fills rows, and Qt Test then runs the slot
 * of the same name once per row. QFETCH reads the inputs by column name and QTEST compares the
 * result with the expected column, so column names and types must agree between the two slots.
 * Page numbers in the tables count from zero.
 */
#include "TestRegistry.h"

#include "PageFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using PageParts = QList<QList<int>>;

namespace {

OutlineItem pageFilesBookmark(int page)
{
    OutlineItem item;
    item.title = QStringLiteral("to %1").arg(page);
    item.page = page;
    return item;
}

} // namespace

// Qt Test finds the private slots through the meta-object, so the .moc include at the end must
// stay with this Q_OBJECT class.
class PageFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void baseNameIsOneHarmlessFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("base");
        QTest::newRow("stored file") << "/docs/report.pdf" << "report.pdf" << "report";
        QTest::newRow("only the last suffix goes") << "/docs/report.v2.pdf" << "report.v2.pdf" << "report.v2";
        QTest::newRow("unsaved: the title") << "" << "Combined 3" << "Combined 3";
        // Only the text after the last slash survives here, and its control character becomes an
        // underscore. safeName, tested below, instead keeps the earlier parts.
        QTest::newRow("title climbing out of the folder") << "" << "../../x\x01" << "x_";
        QTest::newRow("backslashes and control characters") << "" << "a\\b\tc\x7f" << "a_b_c_";
        // The suffix and the leading dots both go: "..hidden.pdf" becomes "..hidden", then
        // "hidden".
        QTest::newRow("leading dots") << "/docs/..hidden.pdf" << "..hidden.pdf" << "hidden";
        QTest::newRow("nothing left") << "" << ".." << "Document";
        QTest::newRow("empty title") << "" << "" << "Document";
    }
    void baseNameIsOneHarmlessFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QTEST(PageFiles::baseName(path, title), "base");
    }

    void safeNameReplacesSeparatorsBeforeDroppingDots()
    {
        // Each slash becomes an underscore and only the leading run of dots is dropped, so the
        // inner ".." stays.
        QCOMPARE(PageFiles::safeName(QStringLiteral("../../x")), QStringLiteral("_.._x"));
        QCOMPARE(PageFiles::safeName(QStringLiteral("...")), QStringLiteral("Document"));
        QCOMPARE(PageFiles::safeName(QStringLiteral("a.b")), QStringLiteral("a.b"));
    }

    void extractedFileNamesSayPageOrPages_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("name");
        QTest::newRow("one page") << QList<int>{39} << "pdkids (page 40).pdf";
        QTest::newRow("two pages in a run") << QList<int>{0, 1} << "pdkids (pages 1-2).pdf";
        // Indexes 0, 1, 2 collapse to "1-3" and index 5 stands alone as "6", each shown one higher
        // than stored.
        QTest::newRow("runs and single pages") << QList<int>{0, 1, 2, 5} << "pdkids (pages 1-3, 6).pdf";
    }
    void extractedFileNamesSayPageOrPages()
    {
        QFETCH(QList<int>, pages);
        QTEST(PageFiles::extractedFileName(QStringLiteral("pdkids"), pages), "name");
    }

    void fileInKeepsTargetsDirectlyInTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain name") << "/out" << "report part 1.pdf" << "/out/report part 1.pdf";
        QTest::newRow("folder with a trailing slash") << "/out/" << "a.pdf" << "/out/a.pdf";
        // Dots in the folder are resolved, so /out/sub/.. gives /out. Dots or separators in the
        // name are not resolved this way, as the next rows show.
        QTest::newRow("folder with dots in it") << "/out/sub/.." << "a.pdf" << "/out/a.pdf";
        QTest::newRow("name with a separator") << "/out" << "../a.pdf" << "";
        QTest::newRow("name going up") << "/out" << ".." << "";
        QTest::newRow("the folder itself") << "/out" << "." << "";
        QTest::newRow("no name") << "/out" << "" << "";
        QTest::newRow("no folder") << "" << "a.pdf" << "";
    }
    void fileInKeepsTargetsDirectlyInTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QTEST(PageFiles::fileIn(folder, name), "file");
    }

    void fileInMakesARelativeFolderAbsolute()
    {
        // The expected path is built at run time because it depends on the process's current
        // directory.
        QCOMPARE(PageFiles::fileIn(QStringLiteral("out"), QStringLiteral("a.pdf")),
                 QDir::current().absoluteFilePath(QStringLiteral("out/a.pdf")));
    }

    void existingFilesCountDanglingLinks()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("there.pdf");
        const QString link = dir.filePath("dangling.pdf");
        const QString missing = dir.filePath("missing.pdf");
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        // The link's target is never created. QFile::exists follows links and would report false
        // here, although the name is already taken in the folder.
        QVERIFY(QFile::link(dir.filePath("nowhere.pdf"), link));
        // The result keeps the order of the input and leaves out only the missing path.
        QCOMPARE(PageFiles::existingFiles({file, missing, link}), QStringList({file, link}));
    }

    void partsByCountCutsConsecutiveRuns_data()
    {
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("perFile");
        QTest::addColumn<PageParts>("parts");
        QTest::newRow("ten by five") << 10 << 5 << PageParts{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
        QTest::newRow("eleven by five: a short last part")
            << 11 << 5 << PageParts{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10}};
        QTest::newRow("one page") << 1 << 1 << PageParts{{0}};
        QTest::newRow("fewer than one page a file counts as one") << 2 << 0 << PageParts{{0}, {1}};
        // This is the largest 32-bit int, so adding it to a page index or count would overflow
        // int.
        QTest::newRow("more than the document") << 3 << 2147483647 << PageParts{{0, 1, 2}};
        // A document without pages gives no parts, not one empty part.
        QTest::newRow("no pages") << 0 << 5 << PageParts{};
    }
    void partsByCountCutsConsecutiveRuns()
    {
        QFETCH(int, pageCount);
        QFETCH(int, perFile);
        QTEST(PageFiles::partsByCount(pageCount, perFile), "parts");
    }

    void partsByBookmarksStartAtTheirPages_data()
    {
        QTest::addColumn<QList<int>>("bookmarkPages");
        QTest::addColumn<PageParts>("parts");
        // Seven pages are cut at 3 and 5. Pages 0 to 2 precede the first bookmark and still get a
        // part, so no page is lost.
        QTest::newRow("first bookmark after the start")
            << QList<int>{3, 5} << PageParts{{0, 1, 2}, {3, 4}, {5, 6}};
        // Both bookmarks on page 4 make a single cut, with no empty part between them.
        QTest::newRow("two bookmarks on one page") << QList<int>{0, 4, 4} << PageParts{{0, 1, 2, 3}, {4, 5, 6}};
        QTest::newRow("unsorted") << QList<int>{5, 2} << PageParts{{0, 1}, {2, 3, 4}, {5, 6}};
        // Valid indexes run from 0 to 6, so 7 is already past the end.
        QTest::newRow("pages off the document and none")
            << QList<int>{-1, 7, 99} << PageParts{{0, 1, 2, 3, 4, 5, 6}};
        QTest::newRow("no outline") << QList<int>{} << PageParts{{0, 1, 2, 3, 4, 5, 6}};
    }
    void partsByBookmarksStartAtTheirPages()
    {
        QFETCH(QList<int>, bookmarkPages);
        QList<OutlineItem> outline;
        for (int page : std::as_const(bookmarkPages)) {
            outline.append(pageFilesBookmark(page));
        }
        // Bookmarks below the top level start no part.
        if (!outline.isEmpty()) {
            // Page 6 is a valid index, so counting this child would split the last part: {5, 6}
            // would become {5} and {6}.
            outline.first().children.append(pageFilesBookmark(6));
        }
        QTEST(PageFiles::partsByBookmarks(outline, 7), "parts");
    }
};

QUORVALE_TEST(PageFilesTest)
#include "PageFilesTest.moc"

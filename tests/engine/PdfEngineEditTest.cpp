/*
 * Tests edits of an open document: pages deleted, restored, imported, inserted, reordered, rotated
 * and cropped, along with labels, bookmarks, links and comments. A test opens a generated PDF,
 * makes an edit and compares the returned EditResult with a separate read by engine.info, with
 * fixed values or with the document's bytes. The numbered fixture pages differ in width, so a list
 * of widths shows which pages are there and in what order. A deletion returns an undo token, which
 * a successful restorePages uses up and dropDeletedPages gives away.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PageFixtures.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestPdf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Rounded to whole points, so the widths can be compared with plain integers.
QList<int> widths(const DocInfo& info)
{
    QList<int> out;
    for (const QSizeF& size : info.pageSizes) {
        out.append(qRound(size.width()));
    }
    return out;
}

// The widths of the numbered fixture pages that had these indexes at the start, 100 for the first
// and 10 more for each one after it: {0, 2, 4} gives 100, 120, 140.
QList<int> widthsFor(std::initializer_list<int> oldIndexes)
{
    QList<int> out;
    for (int i : oldIndexes) {
        out.append(100 + 10 * i);
    }
    return out;
}

// The outline as one line: each title with its page, children in brackets.
QString outlineText(const QList<OutlineItem>& items)
{
    // The last arg call fills %3 with the children and %4 with the open mark, though %4 stands
    // first in the text. An open "One" on page 0 with a closed "Two" on page 1 below it gives
    // "One@0+[Two@1[] ] ".
    QString text;
    for (const OutlineItem& item : items) {
        text += QStringLiteral("%1@%2%4[%3] ")
                    .arg(item.title)
                    .arg(item.page)
                    .arg(outlineText(item.children), item.open ? QStringLiteral("+") : QString());
    }
    return text;
}

// i, ii, 1, 2, 3 on five pages.
const QString fiveLabels = QStringLiteral("<< /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>");

// Reads /Rotate with qpdf, so the angle doesn't rest on what the engine reports. A page without an
// integer /Rotate of its own counts as 0. The bytes have to stay alive as long as the QPDF object,
// which reads them in place.
int pageRotation(const QByteArray& pdf, int page)
{
    QPDF qpdf;
    qpdf.processMemoryFile("rotation", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle rotate =
        QPDFPageDocumentHelper(qpdf).getAllPages().at(size_t(page)).getObjectHandle().getKey("/Rotate");
    return rotate.isInteger() ? int(rotate.getIntValue()) : 0;
}

} // namespace

// The test functions share one directory, but each makes its own TestEngine, so document ids, undo
// tokens and the copies kept for undo don't carry over from one test to the next.
class PdfEngineEditTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QByteArray& bytes) { return PageFixtures::write(m_dir, bytes); }
    int open(PdfEngine& engine, const QByteArray& bytes) { return PageFixtures::open(engine, m_dir, bytes); }

private slots:
    // What an edit reports of the document (sizes, outline, labels) is what
    // reading it all again gives, whichever kind of edit it was; the edit
    // before it was a comment, or none (what the open read is kept), after
    // which an edit naming its pages reads only what it can have changed.
    void editsReportWhatAWholeReadGives_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("afterOpen");
        for (const char* edit : {"comment added", "comment removed", "page cropped", "pages rotated",
                                 "page deleted", "page added", "bookmarks changed", "link added",
                                 "failed crop", "undone crop", "bookmark opened", "bookmark retargeted",
                                 "bookmarks moved", "bookmark added", "link moved", "links deleted"}) {
            // Removing a comment needs the one that the first edit adds, so that row has no
            // variant without a first edit: the 16 edits make 31 rows.
            QTest::newRow(edit) << QString::fromLatin1(edit) << false;
            if (qstrcmp(edit, "comment removed") != 0) {
                QTest::addRow("%s, first after the open", edit) << QString::fromLatin1(edit) << true;
            }
        }
    }

    // Makes a first edit or none, then the edit the row names, and compares what that edit
    // returned with a fresh engine.info. The checks at the end show for several edits that they
    // took effect, since two equal reports of an unchanged document would pass the comparison as
    // well.
    void editsReportWhatAWholeReadGives()
    {
        QFETCH(QString, edit);
        QFETCH(bool, afterOpen);
        TestPdf::Document document;
        document.pages = PageFixtures::numberedPages(5);
        // A nested bookmark and targets on three different pages, so that a wrong level or page
        // shows up in outlineText.
        TestPdf::Bookmark one{QStringLiteral("One"), 0};
        one.children = {TestPdf::Bookmark{QStringLiteral("Two"), 1}};
        document.outline = {one, TestPdf::Bookmark{QStringLiteral("Five"), 4}};
        document.extraCatalog = fiveLabels;
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        AnnotSpec comment;
        comment.subtype = 3;
        comment.page = 1;
        comment.rect = QRectF(10, 10, 40, 40);
        comment.color = QColor(0, 0, 255);
        comment.name = QStringLiteral("first");
        PdfEngine::EditResult first;
        if (afterOpen) {
            // Takes the place of a first edit's result without making an edit, so the edit under
            // test is the first one after the open.
            first.info = engine.info(id);
        } else {
            first = engine.addAnnot(id, comment);
            QVERIFY(first.ok);
        }
        QCOMPARE(widths(first.info), widthsFor({0, 1, 2, 3, 4}));

        PdfEngine::EditResult result;
        if (edit == QLatin1String("comment added")) {
            // On another page than the comment of the first edit, and under another name.
            comment.page = 3;
            comment.name = QStringLiteral("second");
            result = engine.addAnnot(id, comment);
        } else if (edit == QLatin1String("comment removed")) {
            result = engine.removeAnnot(id, 1, QStringLiteral("first"));
        } else if (edit.endsWith(QLatin1String("crop"))) {
            // This branch takes "failed crop" and "undone crop"; "page cropped" ends differently
            // and has its own. The NaN width is what makes the crop fail.
            const bool fails = edit.startsWith(QLatin1String("failed"));
            result = engine.cropPages(id, {{2, fails ? QRectF(0, 0, qQNaN(), 10) : QRectF(10, 10, 50, 100)}});
            if (edit.startsWith(QLatin1String("undone"))) {
                QVERIFY(result.ok);
                // The box is 50 wide, so the third page goes from 120 to 50 before the undo. The
                // result compared later is then that of the undo and not that of the crop.
                QCOMPARE(widths(result.info), (QList<int>{100, 110, 50, 130, 140}));
                result = engine.restoreSnapshotKeep(id, result.undoToken);
            }
            QCOMPARE(result.ok, !fails);
        } else if (edit == QLatin1String("page cropped")) {
            result = engine.cropPages(id, {{2, QRectF(10, 10, 50, 100)}});
        } else if (edit == QLatin1String("pages rotated")) {
            result = engine.rotatePages(id, {3}, 1);
        } else if (edit == QLatin1String("page deleted")) {
            result = engine.deletePages(id, {0});
        } else if (edit == QLatin1String("page added")) {
            result = engine.insertBlankPage(id, 1, QSizeF(400, 500));
        } else if (edit == QLatin1String("bookmarks changed")) {
            // This name has to be tested ahead of the branch for names that start with "bookmark",
            // which would take it too.
            QList<OutlineItem> outline = first.info.outline;
            outline[1].title = QStringLiteral("Last");
            result = engine.setOutline(id, outline);
        } else if (edit.startsWith(QLatin1String("bookmark"))) {
            QList<OutlineItem> outline = first.info.outline;
            // The end of the name picks the change, and "bookmark added" is the one left for the
            // last branch.
            if (edit.endsWith(QLatin1String("opened"))) {
                outline[0].open = !outline[0].open;
            } else if (edit.endsWith(QLatin1String("retargeted"))) {
                // retarget is set along with a new page, here and for the added bookmark. The
                // edits of a title, an open state or the order leave it as it was read.
                outline[0].children[0].retarget = true;
                outline[0].children[0].page = 3;
            } else if (edit.endsWith(QLatin1String("moved"))) {
                std::swap(outline[0], outline[1]);
            } else {
                OutlineItem added;
                added.title = QStringLiteral("Added");
                added.page = 2;
                added.retarget = true;
                outline[0].children.append(added);
            }
            result = engine.setOutline(id, outline);
        } else if (edit.startsWith(QLatin1String("link"))) {
            // The three link rows begin by adding a link from page 0 to page 4. Two of them go on
            // to move or delete it, and the result of that step replaces the result of the add.
            LinkInfo link;
            link.page = 0;
            link.rect = QRectF(10, 10, 50, 20);
            link.action = 1;
            link.targetPage = 4;
            result = engine.addLink(id, link);
            if (edit == QLatin1String("link moved")) {
                QVERIFY(result.ok);
                // The annotation's index is asked of the engine instead of being taken to be 0,
                // and the same is done for the deletion.
                result = engine.moveLink(id, 0, engine.links(id, 0).at(0).annotIndex, QRectF(20, 20, 50, 20));
            } else if (edit == QLatin1String("links deleted")) {
                QVERIFY(result.ok);
                result = engine.deleteLinks(id, {{0, engine.links(id, 0).at(0).annotIndex}});
            }
        }
        QVERIFY2(result.ok || edit.startsWith(QLatin1String("failed")), qPrintable(result.message));

        // Read after the edit, for a failed one as well: its result has to describe the document
        // as it is, with its id, and not come back empty.
        const DocInfo whole = engine.info(id);
        QCOMPARE(result.info.docId, id);
        QVERIFY(!result.info.pageSizesPending);
        QCOMPARE(result.info.pageSizes, whole.pageSizes);
        QCOMPARE(outlineText(result.info.outline), outlineText(whole.outline));
        // Pages added or deleted renumber the file's labels, which the
        // engine keeps until they are saved.
        const bool pagesCounted = edit == QLatin1String("page added") || edit == QLatin1String("page deleted");
        if (!pagesCounted) {
            QCOMPARE(result.info.pageLabels, whole.pageLabels);
        }
        // The edits that change them did so.
        if (edit == QLatin1String("page cropped")) {
            QCOMPARE(widths(result.info), (QList<int>{100, 110, 50, 130, 140}));
        } else if (edit == QLatin1String("pages rotated")) {
            // The fourth page is 130 by 300, and one quarter turn swaps its sides.
            QCOMPARE(result.info.pageSizes.at(3), QSizeF(300, 130));
        } else if (edit == QLatin1String("page added")) {
            // The blank page at index 1 falls in the roman range, which grows to iii. The decimal
            // range then starts one page later and still counts from 1.
            QCOMPARE(result.info.pageLabels, (QList<QString>{"i", "ii", "iii", "1", "2", "3"}));
        } else if (edit == QLatin1String("page deleted")) {
            // Of the two roman pages one is left, so the decimal range moves up to index 1.
            QCOMPARE(result.info.pageLabels, (QList<QString>{"i", "1", "2", "3"}));
        } else if (edit == QLatin1String("bookmark opened")) {
            QCOMPARE(result.info.outline.at(0).open, !first.info.outline.at(0).open);
        } else if (edit == QLatin1String("bookmark retargeted")) {
            QCOMPARE(result.info.outline.at(0).children.at(0).page, 3);
        } else if (edit == QLatin1String("bookmarks changed")) {
            QVERIFY(outlineText(result.info.outline).contains(QStringLiteral("Last@4")));
        } else {
            // The edits without a check of their own, the failed and the undone crop among them,
            // must leave the page widths as they were.
            QCOMPARE(widths(result.info), widthsFor({0, 1, 2, 3, 4}));
        }
    }

    // The open of a long document reads only its first pages' sizes: its
    // first edit reports every page's, whether the rest were asked for
    // before it or not, whether it changed one or failed.
    void aLongDocumentsFirstEditReportsEverySize_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("sizesAsked");
        for (const char* edit : {"comment added", "last page cropped", "failed crop", "bookmark renamed"}) {
            QTest::addRow("%s, nothing asked before", edit) << QString::fromLatin1(edit) << false;
            QTest::addRow("%s, the sizes asked for before", edit) << QString::fromLatin1(edit) << true;
        }
    }

    void aLongDocumentsFirstEditReportsEverySize()
    {
        QFETCH(QString, edit);
        QFETCH(bool, sizesAsked);
        // Six pages more than the open reads sizes for, so the size of the last page, where the
        // comment and the crops go, is still pending.
        const int count = PdfEngine::openSizesRead + 6;
        TestPdf::Document document;
        document.pages = PageFixtures::numberedPages(count);
        document.outline = {TestPdf::Bookmark{QStringLiteral("One"), 0},
                            TestPdf::Bookmark{QStringLiteral("Last"), count - 1}};
        TestEngine engine;
        const DocInfo opened = engine.open(file(TestPdf::build(document)), {});
        QVERIFY(opened.docId != 0);
        QVERIFY(opened.pageSizesPending);
        const int id = opened.docId;
        QList<QSizeF> read;
        // With this as the context the lambda runs on the test's thread. QTRY_COMPARE runs the
        // event loop while it waits, which a queued signal needs to arrive.
        connect(&engine, &PdfEngine::pageSizesRead, this,
                [&read](int, quintptr, const QList<QSizeF>& sizes) { read = sizes; });
        if (sizesAsked) {
            engine.requestPageSizes(id, 0, 7);
            QTRY_COMPARE_WITH_TIMEOUT(read.size(), count, 10000);
        }

        PdfEngine::EditResult result;
        if (edit == QLatin1String("comment added")) {
            AnnotSpec comment;
            comment.subtype = 3;
            // The comment goes on the last page, past those whose sizes the open has read.
            comment.page = count - 1;
            comment.rect = QRectF(10, 10, 40, 40);
            comment.color = QColor(0, 0, 255);
            result = engine.addAnnot(id, comment);
        } else if (edit.endsWith(QLatin1String("crop")) || edit.endsWith(QLatin1String("cropped"))) {
            const bool fails = edit.startsWith(QLatin1String("failed"));
            result = engine.cropPages(id, {{count - 1, fails ? QRectF(0, 0, qQNaN(), 10) : QRectF(10, 10, 50, 100)}});
        } else {
            QList<OutlineItem> outline = opened.outline;
            outline[1].title = QStringLiteral("Renamed");
            result = engine.setOutline(id, outline);
        }
        QCOMPARE(result.ok, edit != QLatin1String("failed crop"));

        // Taken from the fixture's own page sizes, so the list covers the whole document without
        // leaning on the engine. A crop that works makes the last width 50; a failed one leaves it
        // alone.
        QList<int> expected;
        for (const TestPdf::Page& page : document.pages) {
            expected.append(qRound(page.size.width()));
        }
        if (edit == QLatin1String("last page cropped")) {
            expected.last() = 50;
        }
        const DocInfo whole = engine.info(id);
        QVERIFY(!result.info.pageSizesPending);
        QCOMPARE(widths(result.info), expected);
        QCOMPARE(result.info.pageSizes, whole.pageSizes);
        QCOMPARE(outlineText(result.info.outline), outlineText(whole.outline));
    }

    void deletionIsUndoneByItsToken()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(5), fiveLabels));

        // 3 is given twice and 99 is off the document. Both are passed over, so pages 1 and 3 go
        // and pages 0, 2 and 4 stay.
        const PdfEngine::EditResult deleted = engine.deletePages(id, {3, 1, 3, 99});
        QVERIFY(deleted.ok);
        // Tokens of a document count up from 1. A result whose edit can't be undone by a token,
        // such as the restore below, has 0.
        QCOMPARE(deleted.undoToken, 1);
        QCOMPARE(deleted.info.docId, id);
        QCOMPARE(widths(deleted.info), widthsFor({0, 2, 4}));
        // The pages after a deleted one are numbered on without a gap.
        QCOMPARE(deleted.info.pageLabels, QList<QString>({"i", "1", "2"}));

        const PdfEngine::EditResult restored = engine.restorePages(id, deleted.undoToken);
        QVERIFY(restored.ok);
        // added counts the pages that came back, not the four indexes that were given.
        QCOMPARE(restored.added, 2);
        QCOMPARE(restored.undoToken, 0);
        QCOMPARE(widths(restored.info), widthsFor({0, 1, 2, 3, 4}));
        QCOMPARE(restored.info.pageLabels, QList<QString>({"i", "ii", "1", "2", "3"}));
        // The widths show just the sizes, so the text is looked at as well: index 3 held "P4"
        // before the deletion.
        QCOMPARE(PageFixtures::textLines(engine, id, 3).value(0).text, QStringLiteral("P4"));

        // The restore used the token up. Asked a second time it fails, reports no document (docId
        // 0) and doesn't add the pages again.
        const PdfEngine::EditResult again = engine.restorePages(id, deleted.undoToken);
        QVERIFY(!again.ok);
        QCOMPARE(again.message, QStringLiteral("Nothing to restore."));
        QCOMPARE(again.info.docId, 0);
        QCOMPARE(widths(engine.info(id)), widthsFor({0, 1, 2, 3, 4}));
    }

    void deletionsRestoredInReverseGiveTheOrderBack()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(4)));
        const int first = engine.deletePages(id, {0}).undoToken;
        // The first page is gone, so index 1 is now the page that started at index 2, and pages 1
        // and 3 are left.
        const PdfEngine::EditResult second = engine.deletePages(id, {1});
        QCOMPARE(widths(second.info), widthsFor({1, 3}));
        QCOMPARE(second.undoToken, first + 1);
        // The indexes of a deletion hold for the document as it stood just before it, so the later
        // deletion is undone first. That gives pages 1, 2, 3, and the first page then goes back in
        // front of them.
        QVERIFY(engine.restorePages(id, second.undoToken).ok);
        QVERIFY(engine.restorePages(id, first).ok);
        QCOMPARE(widths(engine.info(id)), widthsFor({0, 1, 2, 3}));
        // With no deletion left to undo, the copies kept for undo are let go.
        QCOMPARE(engine.snapshotCount(id), 0);
        // 77 was never handed out, and it gets the same answer as a token that has been used.
        QCOMPARE(engine.restorePages(id, 77).message, QStringLiteral("Nothing to restore."));
    }

    void droppedDeletionsAreGoneAndTheirCopiesWithThem()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(4), fiveLabels));
        // Both calls delete index 0, which is another page the second time, so pages 2 and 3 are
        // left.
        const int first = engine.deletePages(id, {0}).undoToken;
        const int second = engine.deletePages(id, {0}).undoToken;
        const auto holding = [&] { return engine.snapshotCount(id) > 0; };

        // Dropping one token gives away its own copy alone. The first deletion can still be
        // undone, so holding stays true until that token is dropped too.
        engine.dropDeletedPages(id, second);
        QCOMPARE(engine.restorePages(id, second).message, QStringLiteral("Nothing to restore."));
        QVERIFY(holding());
        // Unknown tokens and documents change nothing.
        engine.dropDeletedPages(id, 99);
        engine.dropDeletedPages(77, first);
        engine.dropDeletedPages(id, first);
        QVERIFY(!holding());
        QCOMPARE(engine.restorePages(id, first).message, QStringLiteral("Nothing to restore."));
        QCOMPARE(widths(engine.info(id)), widthsFor({2, 3}));
        // Deleting again after the copies went starts a new store.
        const PdfEngine::EditResult third = engine.deletePages(id, {1});
        QVERIFY(third.ok);
        QVERIFY(engine.restorePages(id, third.undoToken).ok);
        QCOMPARE(widths(engine.info(id)), widthsFor({2, 3}));
    }

    // Swaps the copy kept for undo for damaged bytes so that the restore fails, then puts the good
    // copy back and restores with the same token.
    void restoreThatFailsPutsNothingBack()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(5), fiveLabels));
        const int token = engine.deletePages(id, {1, 3}).undoToken;
        // The copy kept for undo is damaged: nothing of it comes back.
        const QByteArray kept = engine.onRecord<QByteArray>(id, [token](OpenDocument& doc) {
            // The copies are kept under the undo token. std::exchange hands out the good bytes as
            // it stores the damaged ones, so the test can put them back.
            return std::exchange(doc.snapshots[token], QByteArray("%PDF-1.7 damaged"));
        });
        const PdfEngine::EditResult failed = engine.restorePages(id, token);
        QVERIFY(!failed.ok);
        // A failed restore differs from an unknown token: the message names PDFium, and the result
        // still describes the document, with the pages and labels it had after the deletion.
        QCOMPARE(failed.message, QStringLiteral("PDFium could not restore a page."));
        QCOMPARE(widths(failed.info), widthsFor({0, 2, 4}));
        QCOMPARE(failed.info.pageLabels, QList<QString>({"i", "1", "2"}));

        // The token stays, so the restore can be tried again.
        engine.onRecord<bool>(id, [token, kept](OpenDocument& doc) {
            doc.snapshots[token] = kept;
            return true;
        });
        const PdfEngine::EditResult restored = engine.restorePages(id, token);
        QVERIFY(restored.ok);
        QCOMPARE(widths(restored.info), widthsFor({0, 1, 2, 3, 4}));
        QCOMPARE(restored.info.pageLabels, QList<QString>({"i", "ii", "1", "2", "3"}));
    }

    // The copies come back in one go and are then moved into place, a
    // stretch of neighbouring pages at a time.
    void restoredPagesGoBackWhereTheyStood_data()
    {
        QTest::addColumn<QList<int>>("deleted");
        // Pages 0 and 1 are one stretch and page 3 is the other.
        QTest::newRow("two stretches") << QList<int>{0, 1, 3};
        QTest::newRow("the last pages") << QList<int>{4, 5};
        QTest::newRow("the first page") << QList<int>{0};
        QTest::newRow("every other page") << QList<int>{1, 3, 5};
        // Leaves page 3 alone in the document, with one stretch to go back before it and one after
        // it.
        QTest::newRow("all but one") << QList<int>{0, 1, 2, 4, 5};
    }
    void restoredPagesGoBackWhereTheyStood()
    {
        QFETCH(QList<int>, deleted);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(6)));
        const PdfEngine::EditResult removed = engine.deletePages(id, deleted);
        QVERIFY(removed.ok);
        const PdfEngine::EditResult restored = engine.restorePages(id, removed.undoToken);
        QVERIFY(restored.ok);
        QCOMPARE(restored.added, int(deleted.size()));
        QCOMPARE(widths(restored.info), widthsFor({0, 1, 2, 3, 4, 5}));
        // Looks at the text of the six pages too, since the widths show just that the page sizes
        // are in order.
        for (int page = 0; page < 6; ++page) {
            QCOMPARE(PageFixtures::textLines(engine, id, page).value(0).text, QStringLiteral("P%1").arg(page + 1));
        }
    }

    // Pages that share a picture bring one copy of it back, not one each, and
    // what the undone import brought first is not saved: undo and redo of an
    // import save what the import alone saves.
    void undoneAndRedoneImportsSaveWhatTheImportSaves()
    {
        TestPdf::Document shared;
        shared.objects = {"<< /Type /XObject /Subtype /Image /Width 200 /Height 100 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 >>"};
        // 200 by 100 pixels with one byte of grey each make 20000 bytes, the length the image
        // dictionary calls for.
        QByteArray noise(20000, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i) {
            noise[i] = char((i * 7919) % 251);
        }
        shared.streamData.insert(0, noise);
        for (int i = 0; i < 4; ++i) {
            TestPdf::Page page;
            page.lines = {QStringLiteral("Shared %1").arg(i + 1)};
            // The four pages name the same image object, so a file that keeps it shared has one
            // picture and not four.
            page.resources = "<< /XObject << /Im0 @0 >> >>";
            page.content = "q 200 0 0 100 72 300 cm /Im0 Do Q";
            shared.pages.append(page);
        }
        const QString other = file(TestPdf::build(shared));
        const QString base = file(TestPdf::build(PageFixtures::numberedPages(2)));
        // Counts the image streams in qpdf's JSON of the file. An object that isn't a stream has
        // no dictionary at that place and adds nothing.
        const auto pictures = [](const QString& path) {
            int count = 0;
            const QJsonObject objects = QpdfProgram::objects(path);
            for (const QJsonValue& entry : objects) {
                const QJsonObject object = entry.toObject();
                const QJsonObject dict = object.value("stream").toObject().value("dict").toObject();
                count += dict.value("/Subtype") == "/Image";
            }
            return count;
        };

        TestEngine engine;
        QList<qint64> sizes;
        // Both passes open the same base file, which stays as it is because the saves go to paths
        // of their own. The first pass imports and saves; the second deletes the imported pages
        // and restores them in between.
        for (const bool roundTrip : {false, true}) {
            const int id = engine.open(base, {}).docId;
            const PdfEngine::EditResult imported = engine.importPages(id, other, {}, {}, 2);
            QVERIFY(imported.ok);
            if (roundTrip) {
                // The base has pages 0 and 1 and the import goes in at index 2, so 2 to 5 are the
                // four imported pages.
                const int token = engine.deletePages(id, {2, 3, 4, 5}).undoToken;
                QVERIFY(engine.restorePages(id, token).ok);
            }
            const QString saved = m_dir.filePath(roundTrip ? "round trip.pdf" : "straight.pdf");
            const PdfEngine::EditResult written = engine.save(id, saved, false);
            QVERIFY2(written.ok, qPrintable(written.message));
            QCOMPARE(written.info.pageSizes.size(), 6);
            // One in both passes: a copy left over from the undone import, or one for each
            // restored page, would raise the count.
            QCOMPARE(pictures(saved), 1);
            QCOMPARE(QpdfProgram::check(saved), QString());
            sizes.append(QFileInfo(saved).size());
            engine.close(id);
        }
        // The round trip may change the size by less than a twentieth: for a file of 20000 bytes,
        // by less than 1000.
        QVERIFY2(std::abs(sizes.at(1) - sizes.at(0)) < sizes.at(0) / 20,
                 qPrintable(QStringLiteral("%1 vs %2 bytes").arg(sizes.at(1)).arg(sizes.at(0))));
    }

    void refusedDeletionsChangeNothing_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("message");
        QTest::newRow("every page") << QList<int>{4, 3, 2, 1, 0} << "A PDF must keep at least one page.";
        // 5 and -1 are passed over, and the indexes that remain still name the five pages, so this
        // is refused like the row before it.
        QTest::newRow("every page among others")
            << QList<int>{0, 1, 2, 3, 4, 5, -1} << "A PDF must keep at least one page.";
        // Nothing remains once the indexes off the document are passed over, so this gets the same
        // answer as an empty list.
        QTest::newRow("only pages off the document") << QList<int>{-1, 7} << "No pages to delete.";
        QTest::newRow("no pages") << QList<int>{} << "No pages to delete.";
    }

    void refusedDeletionsChangeNothing()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QString, message);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(5)));
        const PdfEngine::EditResult result = engine.deletePages(id, pages);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.info.docId, 0);
        // No token is handed out, so there is nothing a caller could try to restore.
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(widths(engine.info(id)), widthsFor({0, 1, 2, 3, 4}));
        // No token was used up: the next deletion still gets the first one.
        QCOMPARE(engine.deletePages(id, {0}).undoToken, 1);
    }

    void pageEditsOfPagesThatDontLoadChangeNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("message");
        const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
        // Objects are numbered from 1 in the order given, so 2 0 R is the root of the page tree.
        // This tree has no pages, which puts index 0 off the document.
        const QByteArray none = TestPdf::fromObjects({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"});
        // The root counts one page, but its kid is a node without kids of its own, so there is no
        // page to load at index 0.
        const QByteArray childless = TestPdf::fromObjects(
            {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
        // The first page changes before the second fails: it is put back.
        const QByteArray goodThenBad = TestPdf::fromObjects(
            {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
        QTest::newRow("rotate: no pages") << "rotate" << none << QList<int>{0} << "Page 1 couldn't be loaded.";
        QTest::newRow("rotate: a counted page over a childless node")
            << "rotate" << childless << QList<int>{0} << "Page 1 couldn't be loaded.";
        QTest::newRow("rotate: a page that loads before one that doesn't")
            << "rotate" << goodThenBad << QList<int>{0, 1} << "Page 2 couldn't be loaded.";
        // The message names the first index that fails, counted from 1, so index 4 is page 5.
        // Rotating refuses such indexes, where deletePages passes over them.
        QTest::newRow("rotate: pages off the document")
            << "rotate" << TestPdf::build(PageFixtures::numberedPages(2)) << QList<int>{4, -1} << "Page 5 couldn't be loaded.";
        QTest::newRow("crop: a page that loads before one that doesn't")
            << "crop" << goodThenBad << QList<int>{0, 1} << "Page 2 couldn't be loaded.";
    }

    void pageEditsOfPagesThatDontLoadChangeNothing()
    {
        QFETCH(QString, edit);
        QFETCH(QByteArray, document);
        QFETCH(QList<int>, pages);
        QFETCH(QString, message);
        TestEngine engine;
        const int id = open(engine, document);
        // Compared again after the edit. With goodThenBad the first page is 100 by 200: left
        // rotated it would be 200 by 100, and left cropped 50 by 50.
        const QList<QSizeF> before = engine.info(id).pageSizes;
        PdfEngine::EditResult result;
        if (edit == QLatin1String("rotate")) {
            result = engine.rotatePages(id, pages, 1);
        } else {
            // A QMap is sorted by key, so page 0 comes before page 1 in it whatever order the row
            // gives.
            QMap<int, QRectF> boxes;
            for (int page : pages) {
                boxes.insert(page, QRectF(10, 10, 50, 50));
            }
            result = engine.cropPages(id, boxes);
        }
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(engine.info(id).pageSizes, before);
    }

    void labelsFollowPageEdits_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QList<QString>>("labels");
        // The ranges are roman from index 0 and decimal from index 2. With one roman page gone,
        // the decimal range starts at index 1 and still counts from 1.
        QTest::newRow("delete the first page") << "delete 0" << QList<QString>{"i", "1", "2", "3"};
        QTest::newRow("delete a whole range") << "delete 2 3 4" << QList<QString>{"i", "ii"};
        // Index 2 is where the decimal range starts. A page put in there joins the range before it
        // and becomes iii, and the decimal pages keep their numbers.
        QTest::newRow("blank page inside the roman range")
            << "blank 2" << QList<QString>{"i", "ii", "iii", "1", "2", "3"};
        QTest::newRow("blank page at the front")
            << "blank 0" << QList<QString>{"i", "ii", "iii", "1", "2", "3"};
        // A page added after the last one carries on the range that ends there, so it gets 4.
        QTest::newRow("text page at the end") << "text 5" << QList<QString>{"i", "ii", "1", "2", "3", "4"};
        QTest::newRow("picture page at the end")
            << "picture 9" << QList<QString>{"i", "ii", "1", "2", "3", "4"};
        // A label goes with its page: the last page keeps its 3 although the pages before it
        // changed places, and i and ii now stand in the middle.
        QTest::newRow("pages move with their labels")
            << "order 2 3 0 1 4" << QList<QString>{"1", "2", "i", "ii", "3"};
        QTest::newRow("two imported pages at the end")
            << "import 5" << QList<QString>{"i", "ii", "1", "2", "3", "4", "5"};
        QTest::newRow("rotating leaves labels alone")
            << "rotate 1" << QList<QString>{"i", "ii", "1", "2", "3"};
    }

    void labelsFollowPageEdits()
    {
        QFETCH(QString, edit);
        QFETCH(QList<QString>, labels);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(5), fiveLabels));
        const QString other = file(TestPdf::pages(2));
        // The edit column is a small command, a verb and then its numbers: "order 2 3 0 1 4" calls
        // reorderPages with those five indexes. For the verbs that insert or import, the number is
        // the index to insert at.
        QStringList words = edit.split(QLatin1Char(' '));
        const QString verb = words.takeFirst();
        QList<int> numbers;
        for (const QString& word : words) {
            numbers.append(word.toInt());
        }
        PdfEngine::EditResult result;
        if (verb == QLatin1String("delete")) {
            result = engine.deletePages(id, numbers);
        } else if (verb == QLatin1String("blank")) {
            result = engine.insertBlankPage(id, numbers.at(0), QSizeF(200, 200));
        } else if (verb == QLatin1String("text")) {
            result = engine.insertTextPage(id, numbers.at(0), QStringLiteral("words"), QSizeF(300, 300));
        } else if (verb == QLatin1String("picture")) {
            result = engine.insertImagePage(id, numbers.at(0), PageFixtures::filledPicture({20, 20}, Qt::red));
        } else if (verb == QLatin1String("order")) {
            result = engine.reorderPages(id, numbers);
        } else if (verb == QLatin1String("import")) {
            result = engine.importPages(id, other, {}, {}, numbers.at(0));
        } else if (verb == QLatin1String("rotate")) {
            result = engine.rotatePages(id, numbers, 1);
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.info.pageLabels, labels);
        // The ranges the engine keeps must spell out the same labels as the result, so both ways
        // of asking agree.
        QCOMPARE(PageLabels::labelsForPages(engine.pageLabelRanges(id), int(labels.size())), labels);
    }

    void newLabelsShowInTheResultUntilSaved()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(3), fiveLabels));
        // The fields are the first page's index, the style, the prefix and the first number:
        // letters after "p-" from page 0 on, beginning with A.
        const LabelRange range{0, 'A', QStringLiteral("p-"), 1};
        // Begins at index 9 in a document of three pages, so the engine drops it, which is why one
        // range is left of the two.
        const LabelRange outside{9, 'D', {}, 1};
        const PdfEngine::EditResult result = engine.setPageLabels(id, {outside, range});
        QVERIFY(result.ok);
        QCOMPARE(result.info.pageLabels, QList<QString>({"p-A", "p-B", "p-C"}));
        QCOMPARE(engine.pageLabelRanges(id).size(), 1);
        // The document itself keeps its own labels until a save writes these.
        QCOMPARE(engine.info(id).pageLabels, QList<QString>({"i", "ii", "1"}));
        // Removing every range shows page numbers.
        QCOMPARE(engine.setPageLabels(id, {}).info.pageLabels, QList<QString>());
    }

    void importsPagesOfAnotherFile_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("at");
        QTest::addColumn<QList<int>>("widths");
        // The other file's pages are 500 and 510 points wide.
        QTest::newRow("every page, index before the start")
            << QString() << -5 << QList<int>{500, 510, 100, 110};
        // A range counts pages from 1 and may have spaces around it, so " 2 " is the page 510
        // wide. An index past the end puts it last.
        QTest::newRow("one page, index past the end") << " 2 " << 99 << QList<int>{100, 110, 510};
        QTest::newRow("a span between pages") << "1-2" << 1 << QList<int>{100, 500, 510, 110};
    }

    void importsPagesOfAnotherFile()
    {
        QFETCH(QString, range);
        QFETCH(int, at);
        // This local hides the function of the same name, which is why the comparison below calls
        // ::widths.
        QFETCH(QList<int>, widths);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(2)));
        QList<TestPdf::Page> otherPages = PageFixtures::numberedPages(2);
        otherPages[0].size = QSizeF(500, 300);
        otherPages[1].size = QSizeF(510, 300);
        const QString other = file(TestPdf::build(otherPages));

        const PdfEngine::EditResult result = engine.importPages(id, other, {}, range, at);
        QVERIFY2(result.ok, qPrintable(result.message));
        // The document had two pages before the import, so the rest of the expected list is what
        // was added.
        QCOMPARE(result.added, int(widths.size()) - 2);
        QCOMPARE(::widths(result.info), widths);
    }

    // Refusals that name their reason, which a user can act on, instead of a
    // reason that isn't theirs or a sentence about something else.
    void refusalsSayWhy_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file of no pages") << "no pages" << "Choose at least one page.";
        QTest::newRow("bookmarks deeper than can be kept")
            << "deep outline"
            << "Couldn't change the bookmarks. This document's bookmarks go deeper than 33 levels or number more "
               "than 20000, and those past that would be lost.";
    }
    void refusalsSayWhy()
    {
        QFETCH(QString, edit);
        TestEngine engine;
        TestPdf::Document document;
        document.pages = PageFixtures::numberedPages(2);
        // Renaming the top bookmark of a chain 41 deep.
        TestPdf::Bookmark chain{QStringLiteral("Level 41"), 0};
        // Built from the inside out: each round wraps the chain so far in a new parent, until
        // Level 1 is at the top. That makes 41 levels, more than the 33 that the message names.
        for (int level = 40; level >= 1; --level) {
            chain = TestPdf::Bookmark{QStringLiteral("Level %1").arg(level), 0, false, true, {chain}};
        }
        document.outline = {chain};
        const int id = open(engine, TestPdf::build(document));
        const QString target = m_dir.filePath(QStringLiteral("refused.pdf"));
        QList<OutlineItem> outline = engine.info(id).outline;
        outline[0].title = QStringLiteral("Renamed");
        // One row writes a file from an empty list of pages and the other sets the renamed
        // outline. Both then go through the same checks below.
        const PdfEngine::EditResult result =
            edit == QLatin1String("no pages") ? engine.writePages(id, {}, target) : engine.setOutline(id, outline);
        QVERIFY(!result.ok);
        QTEST(result.message, "message");
        QCOMPARE(engine.info(id).pageSizes.size(), 2);
        // The top bookmark still has its old title, so the refused rename changed nothing in the
        // document.
        QCOMPARE(engine.info(id).outline.at(0).title, QStringLiteral("Level 1"));
        QVERIFY(!QFile::exists(target));
    }

    void refusedImportsChangeNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("message");
        // Tells whether the refusal still describes the document. It does when the other file
        // opened but the range didn't fit it, and gives docId 0 when that file couldn't be opened.
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("missing file")
            << "missing" << QByteArray() << QString() << "Could not open the file." << false;
        // The message is the bare word and not a sentence, unlike the other refusals here.
        QTest::newRow("wrong password")
            << "locked" << QByteArray("guess") << QString() << "password" << false;
        // Page 1 exists and page 9 doesn't. The range is refused as a whole, so page 1 isn't
        // imported by itself.
        QTest::newRow("range past the file") << "plain" << QByteArray() << "1,9"
                                             << "The page range \"1,9\" does not fit that file." << true;
        QTest::newRow("range that is no range") << "plain" << QByteArray() << "pages"
                                                << "The page range \"pages\" does not fit that file." << true;
    }

    void refusedImportsChangeNothing()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, password);
        QFETCH(QString, range);
        QFETCH(QString, message);
        QFETCH(bool, refreshed);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(2)));
        // The "missing" row keeps this path, at which no file is written.
        QString path = m_dir.filePath(QStringLiteral("missing.pdf"));
        if (source == QLatin1String("locked")) {
            path = file(TestPdf::encrypt(TestPdf::pages(2), QStringLiteral("user"), QStringLiteral("owner")));
        } else if (source == QLatin1String("plain")) {
            path = file(TestPdf::pages(2));
        }
        const PdfEngine::EditResult result = engine.importPages(id, path, password, range, 0);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.info.docId, refreshed ? id : 0);
        QCOMPARE(widths(engine.info(id)), widthsFor({0, 1}));
    }

    void reorderingMovesPages_data()
    {
        QTest::addColumn<int>("count");
        // Lists the old indexes by new position: {2, 0, 1} puts the page 120 wide first, followed
        // by 100 and 110.
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QString>("message");
        QTest::newRow("last page first") << 3 << QList<int>{2, 0, 1} << QString();
        QTest::newRow("reversed") << 3 << QList<int>{2, 1, 0} << QString();
        QTest::newRow("unchanged") << 3 << QList<int>{0, 1, 2} << QString();
        QTest::newRow("first page to the end") << 7 << QList<int>{1, 2, 3, 4, 5, 6, 0} << QString();
        QTest::newRow("a page put ahead of pages that move after it")
            << 5 << QList<int>{1, 2, 4, 3, 0} << QString();
        QTest::newRow("scattered pages gathered at the front")
            << 7 << QList<int>{1, 3, 5, 0, 2, 4, 6} << QString();
        // The inverse of the order above. That one moves page 0 to position 3, so this one begins
        // with 3, and so on for the other pages.
        QTest::newRow("and put back") << 7 << QList<int>{3, 0, 4, 1, 5, 2, 6} << QString();
        QTest::newRow("interleaved") << 7 << QList<int>{4, 0, 5, 1, 6, 2, 3} << QString();
        QTest::newRow("seven reversed") << 7 << QList<int>{6, 5, 4, 3, 2, 1, 0} << QString();
        // The last three rows don't name each of the three pages once: one repeats a page, one has
        // an index past the last page and one is shorter than the document.
        QTest::newRow("a page twice") << 3 << QList<int>{0, 0, 1} << "Invalid page order.";
        QTest::newRow("indexes off by one") << 3 << QList<int>{1, 2, 3} << "Invalid page order.";
        QTest::newRow("too short") << 3 << QList<int>{1, 0} << "Invalid page order.";
    }

    void reorderingMovesPages()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, order);
        QFETCH(QString, message);
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(count)));
        const PdfEngine::EditResult result = engine.reorderPages(id, order);
        QCOMPARE(result.ok, message.isEmpty());
        QCOMPARE(result.message, message);
        QList<int> expected;
        for (int i = 0; i < count; ++i) {
            // A refused order has to leave the pages where they were, so the old order is expected
            // then.
            expected.append(100 + 10 * (message.isEmpty() ? order.at(i) : i));
        }
        QCOMPARE(::widths(engine.info(id)), expected);
    }

    void everyOrderOfFivePagesComesOutAndGoesBack()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(5)));
        // next_permutation steps to the next larger order and returns false after the largest one,
        // so starting from the sorted list covers all 120.
        QList<int> order{0, 1, 2, 3, 4};
        do {
            // The inverse of order: for {2, 0, 1, 3, 4} it is {1, 2, 0, 3, 4}. Applying one after
            // the other gives the first order again, so each round starts from the same document,
            // and an error in one would show in the next.
            QList<int> back(order.size());
            for (int i = 0; i < order.size(); ++i) {
                back[order.at(i)] = i;
            }
            QVERIFY(engine.reorderPages(id, order).ok);
            QList<int> expected;
            for (int page : order) {
                expected.append(100 + 10 * page);
            }
            QCOMPARE(::widths(engine.info(id)), expected);
            QVERIFY(engine.reorderPages(id, back).ok);
            QCOMPARE(::widths(engine.info(id)), widthsFor({0, 1, 2, 3, 4}));
        } while (std::next_permutation(order.begin(), order.end()));
    }

    // Taking the first page to the end is one move, like taking the last to
    // the front: not one move for each page it passes.
    void oneMovedPageCostsOneMoveAtAnyLength()
    {
        const int count = 4000;
        TestEngine engine;
        const int id = open(engine, TestPdf::build(PageFixtures::numberedPages(count)));
        // toFront becomes {3999, 0, 1, ..., 3998}, and toEnd becomes {1, 2, ..., 3999, 0}, which
        // takes that page back to the end.
        QList<int> toFront{count - 1};
        QList<int> toEnd;
        for (int i = 0; i < count - 1; ++i) {
            toFront.append(i);
            toEnd.append(i + 1);
        }
        toEnd.append(0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(engine.reorderPages(id, toFront).ok);
        // restart returns the time since start and sets the clock back to zero, so end measures
        // the second call alone.
        const qint64 front = clock.restart();
        QVERIFY(engine.reorderPages(id, toEnd).ok);
        const qint64 end = clock.elapsed();
        // The limit is relative to the first call on the same machine. The extra 200 ms keep a
        // very short first time from failing the test by chance: after 50 ms for the front, the
        // end has to stay under 350 ms.
        QVERIFY2(end < 3 * front + 200, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(end).arg(front)));
    }

    void rotationTurnsByQuarters_data()
    {
        QTest::addColumn<int>("rotate"); // the page's /Rotate before
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<int>("turns");
        QTest::addColumn<int>("after");
        // 270 + 90 is a full turn and is stored as 0, not 360. In the next row 0 - 90 becomes 270,
        // not -90.
        QTest::newRow("270 and a quarter turn") << 270 << QList<int>{0} << 1 << 0;
        QTest::newRow("back from 0") << 0 << QList<int>{0} << -1 << 270;
        // Five quarter turns are 450 degrees, which leaves 90. The page is listed twice but turned
        // once: turned twice it would come to 900 degrees, which leaves 180.
        QTest::newRow("five quarter turns") << 0 << QList<int>{0, 0} << 5 << 90;
    }

    void rotationTurnsByQuarters()
    {
        QFETCH(int, rotate);
        QFETCH(QList<int>, pages);
        QFETCH(int, turns);
        QFETCH(int, after);
        TestEngine engine;
        QList<TestPdf::Page> fixture = PageFixtures::numberedPages(2);
        fixture[0].rotate = rotate;
        const int id = open(engine, TestPdf::build(fixture));
        const PdfEngine::EditResult result = engine.rotatePages(id, pages, turns);
        QVERIFY(result.ok);
        QCOMPARE(result.info.docId, id);
        // The angle is read from the document's bytes because a page's size can't tell 90 from
        // 270, nor 0 from 180.
        const QByteArray saved = engine.bytes(id);
        QCOMPARE(pageRotation(saved, 0), after);
        // No row names the second page, so it has to stay upright.
        QCOMPARE(pageRotation(saved, 1), 0);
    }

    void editsOfADocumentThatIsNotOpenDoNothing()
    {
        TestEngine engine;
        // Nothing has been opened in this engine, so no document has the id 5. The arguments would
        // otherwise be usable ones, so the id alone is what stops these edits.
        const QList<PdfEngine::EditResult> results = {
            engine.deletePages(5, {0}),
            engine.restorePages(5, 1),
            engine.importPages(5, file(TestPdf::pages(1)), {}, {}, 0),
            engine.insertBlankPage(5, 0, {200, 200}),
            engine.insertImagePage(5, 0, PageFixtures::filledPicture({4, 4}, Qt::red)),
            engine.insertTextPage(5, 0, QStringLiteral("x"), {200, 200}),
            engine.reorderPages(5, {0}),
            engine.rotatePages(5, {0}, 1),
            engine.setPageLabels(5, {}),
        };
        for (const PdfEngine::EditResult& result : results) {
            QVERIFY(!result.ok);
            // The empty message sets this case apart from a refusal on an open document, which
            // gives its reason.
            QVERIFY(result.message.isEmpty());
            QCOMPARE(result.info.docId, 0);
        }
        // The plain readers follow the same rule and give an empty list and a docId of 0.
        QVERIFY(engine.pageLabelRanges(5).isEmpty());
        QCOMPARE(engine.info(5).docId, 0);
    }
};

QUORVALE_TEST(PdfEngineEditTest)
#include "PdfEngineEditTest.moc"

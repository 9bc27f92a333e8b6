/*
 * Checks how an edit made of two steps ends when one of them fails, and how the token of deleted
 * pages gets from a deletion to the restore or release that follows. The first test gives twoSteps
 * made-up steps that record their order, with no engine behind them. The others delete pages of
 * written PDFs for real: deletePages leaves its token in a shared cell, and the functions made by
 * restorePages and releaseTokens read it when they are called.
 */
#include "TestRegistry.h"

#include "PageSteps.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

PdfEngine::EditResult pageStepsResult(bool ok, const QString& message, int docId)
{
    PdfEngine::EditResult result;
    result.ok = ok;
    result.message = message;
    result.info.docId = docId;
    return result;
}

} // namespace

class PageStepsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void twoStepsNeverStopHalfWay_data()
    {
        QTest::addColumn<bool>("firstOk");
        QTest::addColumn<bool>("secondOk");
        QTest::addColumn<bool>("rollbackOk");
        QTest::addColumn<QString>("ran");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("stateFrom"); // the step whose document state comes back
        QTest::newRow("both work") << true << true << true << "12" << true << "second" << 2;
        QTest::newRow("first fails") << false << true << true << "1" << false << "first" << 1;
        // The message stays that of the step that failed, while the state is the rollback's (3),
        // the last step to change the document.
        QTest::newRow("second fails: first is undone") << true << false << true << "12r" << false << "second" << 3;
        // With the rollback failed, the first step's change still stands, so its state (1) is the
        // one that fits the document.
        QTest::newRow("the rollback fails as well") << true << false << false << "12r" << false << "second" << 1;
    }
    void twoStepsNeverStopHalfWay()
    {
        QFETCH(bool, firstOk);
        QFETCH(bool, secondOk);
        QFETCH(bool, rollbackOk);
        QString ran;
        // Each step's document state is told apart by its document id.
        const PdfEngine::EditResult result = PageSteps::twoSteps(
            [&] {
                ran += '1';
                return pageStepsResult(firstOk, "first", 1);
            },
            [&] {
                ran += '2';
                return pageStepsResult(secondOk, "second", 2);
            },
            [&] {
                ran += 'r';
                return pageStepsResult(rollbackOk, "rollback", 3);
            });
        QTEST(ran, "ran");
        QTEST(result.ok, "ok");
        QTEST(result.message, "message");
        QTEST(result.info.docId, "stateFrom");
    }

    void tokenCellsFollowDeletionsAndRestores()
    {
        PdfEngine engine;
        const int docId =
            engine.open(TestPdf::write(m_dir.filePath("four.pdf"), TestPdf::pages(4)), {}).docId;
        QVERIFY(docId != 0);
        // remove and restore share this cell: the token doesn't exist until remove() runs, so it
        // can't be handed over when restore is made.
        const PageSteps::TokenCell cell = PageSteps::newCell();
        const PageSteps::EditFn remove = PageSteps::deletePages(&engine, docId, {1, 2}, cell);
        const PageSteps::EditFn restore = PageSteps::restorePages(&engine, docId, cell);

        QVERIFY(remove().ok);
        const int first = *cell;
        QVERIFY(first != 0);
        QCOMPARE(restore().info.pageSizes.size(), 4);
        // Deleting again keeps a fresh token.
        QVERIFY(remove().ok);
        QVERIFY(*cell != first);
        // A failed deletion keeps the token it had.
        const PageSteps::TokenCell untouched = PageSteps::newCell();
        *untouched = 5;
        // Two of the four pages are gone by now, so {0, 1} names every page left and the deletion
        // is refused.
        QVERIFY(!PageSteps::deletePages(&engine, docId, {0, 1}, untouched)().ok);
        QCOMPARE(*untouched, 5);
    }

    void releaseLetsGoOfThePagesStillHeld()
    {
        PdfEngine engine;
        const int docId =
            engine.open(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3)), {}).docId;
        const PageSteps::TokenCell held = PageSteps::newCell();
        // This cell's pages go back into the document before the release, while those of held stay
        // out; releaseTokens gets both kinds.
        const PageSteps::TokenCell restored = PageSteps::newCell();
        QVERIFY(PageSteps::deletePages(&engine, docId, {0}, restored)().ok);
        QVERIFY(PageSteps::restorePages(&engine, docId, restored)().ok);
        QVERIFY(PageSteps::deletePages(&engine, docId, {2}, held)().ok);
        // Copied now, because the release sets the cell to 0 and the old number is needed to ask
        // the engine for the pages.
        const int token = *held;

        PageSteps::releaseTokens(&engine, docId, {held, restored})();
        QCOMPARE(*held, 0);
        QCOMPARE(engine.restorePages(docId, token).message, QStringLiteral("Nothing to restore."));
        QCOMPARE(engine.info(docId).pageSizes.size(), 2);
    }
};

QUORVALE_TEST(PageStepsTest)
#include "PageStepsTest.moc"

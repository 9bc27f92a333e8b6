/*
 * Runs page-mark edits through an engine that holds open documents, and checks both what the
 * document becomes and what an edit leaves behind for undo. Each test makes its own engine, so ids
 * and snapshots don't carry over, while the temporary directory is shared by the class. A
 * successful edit hands back a token, and restoring it must bring back the exact content from
 * before. Refused edits are held to the same content comparison, and the last test goes through a
 * saved file to show that marks live in the document itself.
 */
#include "PageMarkTestTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ShownText.h"
#include "TestRegistry.h"

#include "PdfEngine.h"

#include <QTemporaryDir>
#include <QTest>

// QTest stores column values by their metatype, so the options record has to be declared before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(PageMarks::Options)

namespace {

// Sets only the middle footer and leaves the kind at its default, which is why the edit is listed
// and read back as Header.
PageMarks::Options jobsFooter()
{
    PageMarks::Options options;
    options.footers[1] = QStringLiteral("Page <<page>> of <<pages>>");
    return options;
}

} // namespace

// Page marks on open documents: undoable edits, listing and reading back.
class PageMarkJobsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    int open(TestEngine& engine, int pages)
    {
        const int id = engine.openFixture(m_dir, TestPdf::pages(pages));
        if (id == 0) {
            // qFatal rather than QVERIFY: the QtTest macros return without a value, which a
            // function returning an id cannot do.
            qFatal("fixture did not open");
        }
        return id;
    }

private slots:
    void marksAreAddedListedReadAndUndone()
    {
        TestEngine engine;
        const int id = open(engine, 3);
        QVERIFY(engine.pageMarkKinds(id).isEmpty());
        const QByteArray plain = engine.content(id);

        PageMarks::Result result;
        // Bytes planted beforehand, so the later isEmpty check proves that the call clears them
        // and not merely that it left them alone.
        result.pdf = "stale";
        const PdfEngine::EditResult header =
            engine.applyPageMarks(id, jobsFooter(), QStringLiteral("a.pdf"), &result);
        QVERIFY2(header.ok, qPrintable(header.message));
        QVERIFY(header.undoToken > 0);
        QCOMPARE(header.info.pageSizes.size(), 3);
        QCOMPARE(result.pages, 3);
        QVERIFY(result.pdf.isEmpty());

        PageMarks::Options watermark;
        watermark.kind = PageMarks::Watermark;
        watermark.text = QStringLiteral("DRAFT");
        // Taken between the two edits: undoing the watermark must lead back to this state, undoing
        // the header to the plain one.
        const QByteArray withHeader = engine.content(id);
        const PdfEngine::EditResult front = engine.applyPageMarks(id, watermark, QString());
        QVERIFY(front.ok);
        QCOMPARE(engine.pageMarkKinds(id), (QList<PageMarks::Kind>{PageMarks::Header, PageMarks::Watermark}));

        PageMarks::Options read;
        QVERIFY(engine.pageMarkOptions(id, PageMarks::Header, &read));
        PageMarks::Options expected = jobsFooter();
        QCOMPARE(PageMarkTest::fields(read), PageMarkTest::fields(expected));
        QVERIFY(engine.pageMarkOptions(id, PageMarks::Watermark, &read));
        QCOMPARE(read.text, QStringLiteral("DRAFT"));
        QCOMPARE(read.kind, PageMarks::Watermark);

        // Each edit is undone by its own snapshot.
        QVERIFY(engine.restoreSnapshot(id, front.undoToken).ok);
        QCOMPARE(engine.content(id), withHeader);
        QCOMPARE(engine.pageMarkKinds(id), QList<PageMarks::Kind>{PageMarks::Header});
        QVERIFY(engine.restoreSnapshot(id, header.undoToken).ok);
        QCOMPARE(engine.content(id), plain);
        QVERIFY(engine.pageMarkKinds(id).isEmpty());
        QVERIFY(!engine.pageMarkOptions(id, PageMarks::Header, &read));
    }

    void removingIsUndoable()
    {
        TestEngine engine;
        const int id = open(engine, 2);
        PageMarks::Options background;
        background.kind = PageMarks::Background;
        QVERIFY(engine.applyPageMarks(id, background, QString()).ok);
        const QByteArray marked = engine.content(id);
        const PdfEngine::EditResult removed = engine.removePageMarks(id, PageMarks::Background);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QVERIFY(engine.pageMarkKinds(id).isEmpty());
        QVERIFY(engine.restoreSnapshot(id, removed.undoToken).ok);
        QCOMPARE(engine.content(id), marked);
    }

    void batesResultComesWithoutBytes()
    {
        TestEngine engine;
        const int id = open(engine, 5);
        PageMarks::Options bates;
        bates.kind = PageMarks::Bates;
        PageMarks::Result result;
        QVERIFY(engine.applyPageMarks(id, bates, QString(), &result).ok);
        QCOMPARE(result.pages, 5);
        // Numbering starts at 1 by default, so five pages use 1 to 5 and the next free number is
        // 6.
        QCOMPARE(result.nextNumber, 6);
        QVERIFY(result.pdf.isEmpty());
        QVERIFY(result.error.isEmpty());
    }

    void failuresLeaveTheDocument_data()
    {
        QTest::addColumn<PageMarks::Options>("options"); // kind Background with no picture: remove it instead
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log"); // the newest line of "forms.log", empty: none written

        PageMarks::Options beyond = jobsFooter();
        // The fixture has five pages, so a range that starts at page 8 selects nothing.
        beyond.pages = QStringLiteral("8-");
        PageMarks::Options picture;
        picture.kind = PageMarks::Watermark;
        picture.useImage = true;
        picture.pictureFile = m_dir.filePath(QStringLiteral("none.png"));
        PageMarks::Options remove;
        remove.kind = PageMarks::Background;
        QTest::newRow("pages past the end") << beyond << "Those pages aren't in the document."
                                            << "add the header: Those pages aren't in the document.";
        QTest::newRow("picture that cannot be read") << picture << "Couldn't find none.png."
                                                     << "add the watermark: Couldn't find none.png.";
        QTest::newRow("nothing to remove") << remove << "There was nothing to remove the background." << "";
    }

    void failuresLeaveTheDocument()
    {
        QFETCH(PageMarks::Options, options);
        QFETCH(QString, message);
        QFETCH(QString, log);
        TestEngine engine;
        const int id = open(engine, 5);
        const QByteArray before = engine.content(id);
        PageMarks::Result result;
        // The kind picks the operation under test. A removal has no result record to fill, so
        // result.error stays empty there, and its row leaves the log text empty to skip both
        // checks below.
        const PdfEngine::EditResult edit = options.kind == PageMarks::Background
                                               ? engine.removePageMarks(id, options.kind)
                                               : engine.applyPageMarks(id, options, QString(), &result);
        QVERIFY(!edit.ok);
        QCOMPARE(edit.message, message);
        QCOMPARE(edit.undoToken, 0);
        // A refused edit must not leave a snapshot either, or undo would offer a step that changed
        // nothing.
        QCOMPARE(engine.snapshotCount(id), 0);
        QCOMPARE(engine.content(id), before);
        if (!log.isEmpty()) {
            QCOMPARE(LinkTest::lastLogText(QStringLiteral("forms.log")), log);
            QCOMPARE(result.error, message);
        }
    }

    void documentsThatAreNotOpen()
    {
        TestEngine engine;
        QVERIFY(!engine.applyPageMarks(42, jobsFooter(), QString()).ok);
        QVERIFY(!engine.removePageMarks(42, PageMarks::Header).ok);
        QVERIFY(engine.pageMarkKinds(42).isEmpty());
        PageMarks::Options options;
        // An arbitrary marker value: finding it again afterwards shows that a failed read leaves
        // the caller's record alone.
        options.size = 77;
        QVERIFY(!engine.pageMarkOptions(42, PageMarks::Header, &options));
        QCOMPARE(options.size, 77.0);
    }

    void marksAreFoundAfterSavingAndOpeningAgain()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved.pdf"));
        {
            // This scope ends the first engine before the second opens the file, so the marks can
            // only come from what was saved.
            TestEngine engine;
            const int id = open(engine, 2);
            PageMarks::Options bates;
            bates.kind = PageMarks::Bates;
            bates.batesPrefix = QStringLiteral("QV-");
            QVERIFY(engine.applyPageMarks(id, bates, QString()).ok);
            QVERIFY(engine.save(id, path, false).ok);
        }
        TestEngine engine;
        const int id = engine.open(path, {}).docId;
        QVERIFY(id != 0);
        QCOMPARE(engine.pageMarkKinds(id), QList<PageMarks::Kind>{PageMarks::Bates});
        PageMarks::Options read;
        QVERIFY(engine.pageMarkOptions(id, PageMarks::Bates, &read));
        QCOMPARE(read.batesPrefix, QStringLiteral("QV-"));
        // PDFium reads the number as text.
        const PageTextPtr text = engine.pageText(id, 1);
        // Page index 1 is the second page. Counting from 1, it gets number 2, which is padded to
        // six digits behind the prefix: QV-000002.
        QVERIFY(text);
        const QString chars = shownText(text);
        QVERIFY2(chars.contains(QStringLiteral("QV-000002")), qPrintable(chars));
    }
};

QUORVALE_TEST(PageMarkJobsTest)
#include "PageMarkJobsTest.moc"

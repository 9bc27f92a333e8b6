/*
 * Checks what the engine reads out of a document: its properties, its attached files and the box
 * around a page's content. A test usually builds a PDF in memory, opens it in a TestEngine of its
 * own and compares the answers with what was put in. Attached files take two steps: attachments()
 * lists them, and an entry of that list goes back to attachmentData(), which reads the contents up
 * to a byte limit or until a stop is set. Qt Test runs a slot once for each row its _data partner
 * adds.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "security/Redactor.h"
#include "TestPdf.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

} // namespace

class PdfEngineFactsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    int openFixture(TestEngine& engine, const QByteArray& bytes, const QByteArray& password = {})
    {
        return engine.openFixture(m_dir, bytes, password);
    }

    // Three attached files whose order the tests count on: index 0 holds 11 bytes, index 1 has an
    // entry but no stream behind it (the false), and index 2 has a stream of no bytes. The last
    // two both give empty data when read and are told apart by the listed size, -1 against 0.
    TestPdf::Document attachmentDocument()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        document.attachments = {
            {QStringLiteral("notes.txt"), QStringLiteral("First file \u2013 notes"),
             QByteArray("hello there")},
            {QStringLiteral("missing.bin"), QStringLiteral("No stream"), QByteArray(), false},
            {QStringLiteral("empty.dat"), QString(), QByteArray()},
        };
        return document;
    }

private slots:
    void propertiesOfAPlainDocument()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        document.version = QStringLiteral("1.7");
        document.info = {{"Title", QStringLiteral("Quarterly \u2014 report")},
                         {"Author", "A. Writer"},
                         {"Subject", "Numbers"},
                         {"Keywords", "one, two"},
                         {"Creator", "Maker"},
                         {"Producer", "Press"},
                         {"CreationDate", "D:20240102030405Z"},
                         {"ModDate", "D:20240203040506+01'00'"}};
        TestEngine engine;
        const int id = openFixture(engine, TestPdf::build(document));
        const DocProperties facts = engine.properties(id);
        QCOMPARE(facts.title, QStringLiteral("Quarterly \u2014 report"));
        QCOMPARE(facts.author, QStringLiteral("A. Writer"));
        QCOMPARE(facts.subject, QStringLiteral("Numbers"));
        QCOMPARE(facts.keywords, QStringLiteral("one, two"));
        QCOMPARE(facts.creator, QStringLiteral("Maker"));
        QCOMPARE(facts.producer, QStringLiteral("Press"));
        QCOMPARE(facts.creationDate, QStringLiteral("D:20240102030405Z"));
        QCOMPARE(facts.modDate, QStringLiteral("D:20240203040506+01'00'"));
        // Version "1.7" is reported as the integer 17. The -1 in the next two checks is the answer
        // for a document that isn't encrypted.
        QCOMPARE(facts.fileVersion, 17);
        QCOMPARE(facts.securityRevision, -1);
        QCOMPARE(facts.permissions, -1);
        QVERIFY(!facts.tagged);
    }

    void propertiesOfAnEncryptedDocument()
    {
        TestEngine engine;
        const QByteArray locked =
            TestPdf::encrypt(TestPdf::pages(1), QStringLiteral("pw"), QStringLiteral("owner"));
        const int id = openFixture(engine, locked, "pw");
        const DocProperties facts = engine.properties(id);
        QCOMPARE(facts.securityRevision, 6);
        QVERIFY(facts.permissions != -1);
    }

    void overLongEntryIsEmptyNotCut()
    {
        // The limit applies to one entry at a time: the title is dropped whole while the author
        // beside it is still read.
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        // 600,000 code units are 1,200,002 bytes with the terminator.
        document.info = {{"Title", QString(600000, QLatin1Char('t'))}, {"Author", "kept"}};
        TestEngine engine;
        const DocProperties facts = engine.properties(openFixture(engine, TestPdf::build(document)));
        QVERIFY(facts.title.isEmpty());
        QCOMPARE(facts.author, QStringLiteral("kept"));
    }

    // No document has been opened, so 5 is an unknown id and gets default values. The file version
    // of 0 tells them from a real document, since an unencrypted one gives -1 for the other two as
    // well.
    void propertiesOfAClosedDocumentAreDefaults()
    {
        TestEngine engine;
        const DocProperties facts = engine.properties(5);
        QCOMPARE(facts.fileVersion, 0);
        QCOMPARE(facts.securityRevision, -1);
        QCOMPARE(facts.permissions, -1);
        QVERIFY(facts.title.isEmpty());
    }

    void attachmentsListNamesDescriptionsAndSizes()
    {
        TestEngine engine;
        const int id = openFixture(engine, TestPdf::build(attachmentDocument()));
        const QList<AttachmentInfo> list = engine.attachments(id);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).name, QStringLiteral("notes.txt"));
        QCOMPARE(list.at(0).description, QStringLiteral("First file \u2013 notes"));
        QCOMPARE(list.at(0).size, 11);
        QCOMPARE(list.at(1).name, QStringLiteral("missing.bin"));
        QCOMPARE(list.at(1).description, QStringLiteral("No stream"));
        QCOMPARE(list.at(1).size, -1);
        QCOMPARE(list.at(2).size, 0);
        QVERIFY(engine.attachments(id + 1).isEmpty());
    }

    void attachmentData_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QByteArray>("data");
        // The limit is inclusive: 11 bytes pass at a limit of 11 and give nothing at 10, not the
        // first ten. 536870912 is 512 MiB, far above the fixture's sizes, so in the rows using it
        // the limit plays no part.
        QTest::newRow("whole file") << 0 << qint64(536870912) << QByteArray("hello there");
        QTest::newRow("exactly the limit") << 0 << qint64(11) << QByteArray("hello there");
        QTest::newRow("over the limit") << 0 << qint64(10) << QByteArray();
        QTest::newRow("negative limit") << 0 << qint64(-1) << QByteArray();
        QTest::newRow("no file stream") << 1 << qint64(536870912) << QByteArray();
        QTest::newRow("empty file") << 2 << qint64(536870912) << QByteArray();
        QTest::newRow("past the last") << 3 << qint64(536870912) << QByteArray();
        QTest::newRow("negative index") << -1 << qint64(536870912) << QByteArray();
    }

    void attachmentData()
    {
        QFETCH(int, index);
        QFETCH(qint64, maxBytes);
        QFETCH(QByteArray, data);
        TestEngine engine;
        const int id = openFixture(engine, TestPdf::build(attachmentDocument()));
        // value() gives a default AttachmentInfo for the indexes 3 and -1, where at() would
        // assert. Those rows therefore test that an entry which names no file is answered with
        // empty data.
        QCOMPARE(engine.attachmentData(id, engine.attachments(id).value(index), maxBytes), data);
    }

    // A damaged file qpdf rebuilds by reading it whole (a document followed
    // by zeros) is read on the caller's thread under the caller's watch: its
    // progress is told, the files are found, and a stop half-way ends the
    // listing and the reading of a file with nothing, while the engine
    // answers meanwhile.
    void attachmentsOfAPaddedFileFollowTheWatch_data()
    {
        QTest::addColumn<bool>("stopHalfWay");
        QTest::newRow("read to the end") << false;
        QTest::newRow("stopped half-way") << true;
    }
    void attachmentsOfAPaddedFileFollowTheWatch()
    {
        QFETCH(bool, stopHalfWay);
        TestEngine engine;
        const QString path = TestPdf::write(m_dir.filePath("padded-attachment.pdf"),
                                            TestPdf::build(attachmentDocument()));
        {
            // Resizing brings the file to 96 MiB, long enough for the reading to report progress
            // more than once. The braces close the file before the engine opens it.
            QFile file(path);
            // Sparse: the zeros take no room on the disk.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(96) << 20));
        }
        const int id = engine.open(path, {}).docId;
        QVERIFY(id != 0);
        // The watch holds a pointer to this flag, and its callback refers to the counters, so all
        // three must outlive it. The flag is not cleared again: after a stopped listing it is
        // still set when the same watch is passed on below.
        std::atomic<bool> stop{false};
        int reports = 0;
        int engineAnswers = 0;
        const JobWatch watch{&stop, [&](int done, int total) {
                                 ++reports;
                                 // By default a failed QVERIFY returns from the lambda alone, and
                                 // the test goes on. The failure is recorded all the same, and as
                                 // that report adds no engine answer, the totals compared below
                                 // differ too.
                                 QVERIFY(done >= 0 && done < total);
                                 // The engine isn't held by the reading.
                                 engineAnswers += engine.openDocumentCount();
                                 if (stopHalfWay && done >= total / 2) {
                                     stop = true;
                                 }
                             }};
        const QList<AttachmentInfo> list = engine.attachments(id, watch);
        QVERIFY(reports > 1);
        QCOMPARE(engineAnswers, reports);
        // Listed without a watch, the files are found even after a stopped listing, so the stop
        // doesn't spoil later calls. The entry also gives the stopped row something to read, since
        // its own list is empty.
        const AttachmentInfo notes = engine.attachments(id).value(0);
        QCOMPARE(notes.name, QStringLiteral("notes.txt"));
        if (stopHalfWay) {
            QVERIFY(list.isEmpty());
            // Reading a file of it stops as well, from the first block.
            QCOMPARE(engine.attachmentData(id, notes, 100, nullptr, watch), QByteArray());
        } else {
            QCOMPARE(list.size(), 3);
            QCOMPARE(list.at(0).name, notes.name);
            QCOMPARE(engine.attachmentData(id, notes, 100, nullptr, watch), QByteArray("hello there"));
        }
        engine.close(id);
        QFile::remove(path);
    }

    // Files are read by what the listing named them by: two files under one
    // name each give their own contents, and a listing taken before the
    // files were removed reads nothing rather than whatever stands there now.
    void attachmentsAreReadByTheirIdentity()
    {
        TestPdf::Document document;
        document.pages = QList<TestPdf::Page>(1);
        document.attachments = {TestPdf::Attachment{"same.txt", {}, "first"},
                                TestPdf::Attachment{"same.txt", {}, "second"}};
        TestEngine engine;
        const int id = openFixture(engine, TestPdf::build(document));
        const QList<AttachmentInfo> list = engine.attachments(id);
        QCOMPARE(list.size(), 2);
        QCOMPARE(engine.attachmentData(id, list.at(0), 100), QByteArray("first"));
        QCOMPARE(engine.attachmentData(id, list.at(1), 100), QByteArray("second"));

        Redactor::SanitizeOptions onlyAttachments;
        onlyAttachments.metadata = onlyAttachments.bookmarks = onlyAttachments.comments = false;
        onlyAttachments.fields = onlyAttachments.hiddenText = onlyAttachments.layers = false;
        onlyAttachments.links = onlyAttachments.deleted = onlyAttachments.thumbs = false;
        QVERIFY(engine.sanitize(id, onlyAttachments).ok);
        QVERIFY(engine.attachments(id).isEmpty());
        QCOMPARE(engine.attachmentData(id, list.at(1), 100), QByteArray());
    }

    // A name or description is kept up to 2,047 characters, like a bookmark
    // title; a longer one comes back empty, also when thousands of files
    // share it. Sizes are the declared ones.
    void attachmentTextsAreCapped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<bool>("kept");
        // nameBytes counts the letters before ".txt", so 2,043 + 4 = 2,047 characters are kept and
        // 2,044 + 4 = 2,048 are not. In the last row, copying out the name once for each file
        // would take 5,000 times 512,004 bytes, over 2.5 GB.
        QTest::newRow("longest name kept") << 3 << 2043 << true;
        QTest::newRow("one character more") << 3 << 2044 << false;
        QTest::newRow("5,000 files sharing a 500 KB name") << 5000 << 500 * 1024 << false;
    }

    void attachmentTextsAreCapped()
    {
        QFETCH(int, count);
        QFETCH(int, nameBytes);
        QFETCH(bool, kept);
        TestEngine engine;
        const int id = openFixture(engine, TestPdf::sharedNameAttachments(count, nameBytes, 4));
        const QList<AttachmentInfo> list = engine.attachments(id);
        QCOMPARE(list.size(), count);
        const QString name = kept ? QString(nameBytes, QLatin1Char('n')) + ".txt" : QString();
        for (const AttachmentInfo& info : list) {
            QCOMPARE(info.name, name);
            QCOMPARE(info.description, name);
            QCOMPARE(info.size, 4);
        }
        QCOMPARE(engine.attachmentData(id, list.at(count - 1), 100), QByteArray("data"));
    }

    // The declared size is listed without inflating; the contents are
    // inflated only up to the caller's limit, and not at all once the
    // caller's stop is set.
    void inflatingStopsAtTheLimit_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("within the limit") << qint64(64) * 1024 * 1024 << false << false;
        QTest::newRow("one byte short") << qint64(64) * 1024 * 1024 - 1 << false << true;
        // The fixture declares 1,000 bytes and inflates to 64 MiB. A limit of 1,024 would let the
        // declared size through, so this row shows that the limit counts the bytes that come out.
        QTest::newRow("far past the limit") << qint64(1024) << false << true;
        QTest::newRow("stopped") << qint64(64) * 1024 * 1024 << true << false;
    }

    void inflatingStopsAtTheLimit()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(bool, stopped);
        QFETCH(bool, tooLarge);
        TestEngine engine;
        const int id = openFixture(engine, TestPdf::inflatingAttachment(qint64(64) << 20, 1000));
        const QList<AttachmentInfo> list = engine.attachments(id);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).size, 1000);
        // Starts as the opposite of the expected answer, so the comparison passes only if the
        // engine writes the flag, also when it has to be false. That tells a stop from an excess,
        // as the data is empty in both cases.
        bool over = !tooLarge;
        const std::atomic<bool> stop{stopped};
        const QByteArray data = engine.attachmentData(id, list.at(0), maxBytes, &over, JobWatch{&stop, {}});
        QCOMPARE(over, tooLarge);
        QCOMPARE(data.size(), tooLarge || stopped ? 0 : 64 * 1024 * 1024);
        QCOMPARE(data.count('\0'), data.size());
    }

    void contentBox_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("box");
        // PDF content measures y from the bottom of the page and the box from the top: in the next
        // row, the square from y 100 to 150 on a page 792 high starts at 792 - 150 = 642.
        QTest::newRow("blank page is the whole page") << QByteArray() << 0 << QRectF(0, 0, 612, 792);
        QTest::newRow("one small square")
            << QByteArray("0 g 100 100 100 50 re f\n") << 0 << QRectF(100, 642, 100, 50);
        QTest::newRow("two objects unite")
            << QByteArray("0 g 100 100 10 10 re f 300 200 10 10 re f\n") << 0 << QRectF(100, 582, 210, 110);
        // From x 500 and y 700, only 612 - 500 = 112 by 792 - 700 = 92 of the 200 by 200 square is
        // on the page, and it touches the top edge, hence y 0.
        QTest::newRow("cut to the page")
            << QByteArray("0 g 500 700 200 200 re f\n") << 0 << QRectF(500, 0, 112, 92);
        QTest::newRow("wholly off the page is the page")
            << QByteArray("0 g 700 100 50 50 re f\n") << 0 << QRectF(0, 0, 612, 792);
        // Turned by 90 degrees clockwise, the page shows its bottom-left corner at the top left:
        // content y runs to the right and content x downwards. The 100 by 50 square so becomes 50
        // wide and 100 high.
        QTest::newRow("turned page") << QByteArray("0 g 100 100 100 50 re f\n") << 90
                                     << QRectF(100, 100, 50, 100);
    }

    void contentBox()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, rotate);
        QFETCH(QRectF, box);
        TestEngine engine;
        TestPdf::Page page{{612, 792}, {}, rotate, content};
        const int id = openFixture(engine, TestPdf::build({page}));
        QCOMPARE(engine.contentBox(id, 0), box);
        // A page or document that doesn't exist gives a null rectangle, which can be told from a
        // blank page, as that one gives the full page size.
        QVERIFY(engine.contentBox(id, 1).isNull());
        QVERIFY(engine.contentBox(id + 1, 0).isNull());
    }
};

QUORVALE_TEST(PdfEngineFactsTest)
#include "PdfEngineFactsTest.moc"

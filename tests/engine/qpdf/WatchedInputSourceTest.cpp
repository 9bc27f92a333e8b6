#include "TestRegistry.h"

#include "TestPdf.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/WatchedInputSource.h"
#include "save/QpdfToolsUpdate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include <atomic>
#include <cstdio>
#include <map>

namespace {

// Every object of the file as qpdf reads it (stream data decoded), by number.
std::map<QPDFObjGen, QByteArray> sourceTestObjects(QPDF& qpdf)
{
    std::map<QPDFObjGen, QByteArray> objects;
    for (const auto& [og, entry] : qpdf.getXRefTable()) {
        objects[og] = QpdfTools::objectFingerprint(qpdf.getObject(og), 0);
    }
    objects[QPDFObjGen(0, 0)] = QpdfTools::objectFingerprint(qpdf.getTrailer(), 0);
    return objects;
}

// A document of about 200 KB, so that reads cross the pieces the source
// takes from the file: one ending in an update with a cross-reference table,
// or one whose objects lie in object streams.
QByteArray sourceTestDocument(bool objectStreams)
{
    TestPdf::Document document;
    document.pages = TestPdf::noisePages(3, 60 * 1024);
    const QByteArray pdf = TestPdf::build(document);
    if (objectStreams) {
        return TestPdf::withObjectStreams(pdf);
    }
    return TestPdf::withUpdate(pdf, {{1, QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R /Lang (x) >>")}});
}

// One step of a walk over a source: a seek (with its origin), a read of
// count bytes, an unread or a skip to the next line end.
struct SourceTestStep
{
    enum Kind { Seek, Read, Unread, NextLine } kind;
    qint64 value = 0;
    int whence = SEEK_SET;
};

// What the walk saw: every result, position and offset of the last read.
QStringList sourceTestWalk(InputSource& source, const QList<SourceTestStep>& steps)
{
    QStringList seen;
    for (const SourceTestStep& step : steps) {
        switch (step.kind) {
        case SourceTestStep::Seek:
            source.seek(step.value, step.whence);
            break;
        case SourceTestStep::Read: {
            QByteArray bytes(step.value, '\0');
            bytes.resize(qsizetype(source.read(bytes.data(), size_t(bytes.size()))));
            seen << QStringLiteral("read %1 from %2").arg(QString::fromLatin1(bytes.toPercentEncoding()))
                        .arg(source.getLastOffset());
            break;
        }
        case SourceTestStep::Unread:
            source.unreadCh(' ');
            break;
        case SourceTestStep::NextLine:
            seen << QStringLiteral("line end %1").arg(source.findAndSkipNextEOL());
            break;
        }
        seen << QStringLiteral("at %1").arg(source.tell());
    }
    return seen;
}

} // namespace

Q_DECLARE_METATYPE(QList<SourceTestStep>)

class WatchedInputSourceTest : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheWholeFile_data()
    {
        QTest::addColumn<bool>("objectStreams");
        QTest::addColumn<double>("fromFile"); // the share of the bytes read from the file
        for (bool streams : {false, true}) {
            const char* kind = streams ? "stream" : "table";
            QTest::addRow("%s, all in memory", kind) << streams << 0.0;
            QTest::addRow("%s, split inside a piece", kind) << streams << 0.45;
            QTest::addRow("%s, all from the file", kind) << streams << 1.0;
        }
    }

    // qpdf reads the same objects, stream data and trailer from the file and
    // memory together as from the whole in memory, wherever they are split.
    void readsAsTheWholeFile()
    {
        QFETCH(bool, objectStreams);
        QFETCH(double, fromFile);
        const QByteArray whole = sourceTestDocument(objectStreams);
        QTemporaryDir dir;
        QFile file(TestPdf::write(dir.filePath(QStringLiteral("doc.pdf")), whole));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 length = qint64(double(whole.size()) * fromFile);

        QPDF memory;
        QpdfTools::openPdf(memory, whole, {});
        QPDF split;
        split.setAttemptRecovery(false);
        split.processInputSource(WatchedInputSource::withAppended(file.handle(), length, whole.mid(length)));
        QCOMPARE(split.getAllPages().size(), size_t(3));
        QVERIFY(split.getWarnings().empty());
        QVERIFY(sourceTestObjects(split) == sourceTestObjects(memory));
        QCOMPARE(file.pos(), qint64(0));
    }

    void behavesAsOneBuffer_data()
    {
        using S = SourceTestStep;
        QTest::addColumn<QList<SourceTestStep>>("steps");
        // The bytes are "one\r" in the file, "\ntwo\n\nend" in memory.
        QTest::newRow("line end across the seam")
            << QList<S>{{S::NextLine}, {S::Read, 3}, {S::NextLine}, {S::NextLine}};
        QTest::newRow("read across the seam") << QList<S>{{S::Seek, 2}, {S::Read, 4}, {S::Read, 100}, {S::Read, 1}};
        QTest::newRow("unread at the seam")
            << QList<S>{{S::Seek, 4}, {S::Read, 1}, {S::Unread}, {S::Unread}, {S::Read, 2}, {S::Seek, 0},
                        {S::Unread}};
        QTest::newRow("seek from here and the end")
            << QList<S>{{S::Seek, -3, SEEK_END}, {S::Read, 2}, {S::Seek, -4, SEEK_CUR}, {S::Read, 1}};
        QTest::newRow("past the end")
            << QList<S>{{S::Seek, 20}, {S::Read, 1}, {S::Seek, 30}, {S::NextLine}, {S::Read, 1}};
        QTest::newRow("no line end before the end") << QList<S>{{S::Seek, 12}, {S::NextLine}, {S::Read, 1}};
    }

    // Reads, seeks, unreads and line ends meet the same bytes and positions
    // as in one buffer holding the whole, also where file and memory meet.
    void behavesAsOneBuffer()
    {
        QFETCH(QList<SourceTestStep>, steps);
        const QByteArray whole("one\r\ntwo\n\nend");
        const qint64 seam = 4;
        QTemporaryDir dir;
        QFile file(TestPdf::write(dir.filePath(QStringLiteral("doc.pdf")), whole.first(seam)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto source = WatchedInputSource::withAppended(file.handle(), seam, whole.sliced(seam));
        BufferInputSource reference("whole", whole.toStdString());
        QCOMPARE(sourceTestWalk(*source, steps), sourceTestWalk(reference, steps));
    }

    // A file cut after it was handed over fails the read, as a thrown
    // error, rather than reading short or ending the process.
    void aCutFileFailsTheRead()
    {
        const QByteArray whole = sourceTestDocument(false);
        QTemporaryDir dir;
        QFile file(TestPdf::write(dir.filePath(QStringLiteral("doc.pdf")), whole));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QFile::resize(file.fileName(), whole.size() / 2));
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        QVERIFY_THROWS_EXCEPTION(std::exception, {
            qpdf.processInputSource(WatchedInputSource::withAppended(file.handle(), whole.size()));
            for (const auto& [og, entry] : qpdf.getXRefTable()) {
                QpdfTools::objectFingerprint(qpdf.getObject(og), 0);
            }
        });
    }

    // A file read under a watch tells how far the reading has come, in
    // thousandths of the file, and a stop ends the next read, also the
    // search for a line end through a long stretch of zeros.
    void aWatchFollowsAndStopsTheReading_data()
    {
        QTest::addColumn<bool>("stopAtOnce");
        QTest::addColumn<bool>("lookForALineEnd");
        QTest::newRow("read to the end") << false << false;
        QTest::newRow("stopped before the first read") << true << false;
        QTest::newRow("stopped in a stretch of zeros") << false << true;
    }
    void aWatchFollowsAndStopsTheReading()
    {
        QFETCH(bool, stopAtOnce);
        QFETCH(bool, lookForALineEnd);
        QTemporaryDir dir;
        const qint64 length = qint64(1) << 20;
        QFile file(dir.filePath(QStringLiteral("zeros.pdf")));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(length));
        const auto source = WatchedInputSource::fromHandle(file.handle(), file.fileName());
        QVERIFY(source);
        file.close();
        QCOMPARE(source->size(), length);
        std::atomic<bool> stop{stopAtOnce};
        QList<int> told;
        source->setWatch(JobWatch{&stop, [&](int done, int total) {
                                      QCOMPARE(total, 1000);
                                      told.append(done);
                                      // Stopped once a few blocks are read.
                                      stop = lookForALineEnd && done > 100;
                                  }});
        QByteArray bytes(length, 'x');
        if (stopAtOnce) {
            QVERIFY_THROWS_EXCEPTION(WatchedInputSource::Stopped, source->read(bytes.data(), 1));
            QVERIFY(told.isEmpty());
        } else if (lookForALineEnd) {
            QVERIFY_THROWS_EXCEPTION(WatchedInputSource::Stopped, source->findAndSkipNextEOL());
            QVERIFY(source->tell() < length);
        } else {
            // Read after the descriptor it came from was closed.
            QCOMPARE(qint64(source->read(bytes.data(), size_t(length))), length);
            QCOMPARE(bytes, QByteArray(length, '\0'));
            QCOMPARE(told, QList<int>{999});
        }
    }
};

QUORVALE_TEST(WatchedInputSourceTest)
#include "WatchedInputSourceTest.moc"

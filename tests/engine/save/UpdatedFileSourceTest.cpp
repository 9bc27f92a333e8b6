#include "TestRegistry.h"

#include "TestPdf.h"
#include "qpdf/QpdfTools.h"
#include "save/UpdatedFileSource.h"
#include "signing/QpdfToolsUpdate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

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

} // namespace

class UpdatedFileSourceTest : public QObject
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
        split.processInputSource(std::make_shared<UpdatedFileSource>(file.handle(), length, whole.mid(length)));
        QCOMPARE(split.getAllPages().size(), size_t(3));
        QVERIFY(split.getWarnings().empty());
        QVERIFY(sourceTestObjects(split) == sourceTestObjects(memory));
        QCOMPARE(file.pos(), qint64(0));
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
            qpdf.processInputSource(std::make_shared<UpdatedFileSource>(file.handle(), whole.size()));
            for (const auto& [og, entry] : qpdf.getXRefTable()) {
                QpdfTools::objectFingerprint(qpdf.getObject(og), 0);
            }
        });
    }
};

QUORVALE_TEST(UpdatedFileSourceTest)
#include "UpdatedFileSourceTest.moc"

#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int changedPages = 40;

// Every page with a distinct picture that PDFium reads only when it needs it.
QByteArray changedPicturePages()
{
    TestPdf::Document document;
    document.pages = TestPdf::noisePages(changedPages, 16 * 1024);
    document.compressStreams = false;
    return TestPdf::build(document);
}

// How many image streams the file holds, as qpdf reads it; -1 when it can't.
int changedPictureCount(const QString& path)
{
    try {
        QPDF qpdf;
        qpdf.processFile(QFile::encodeName(path).constData());
        int count = 0;
        for (QPDFObjectHandle& object : qpdf.getAllObjects()) {
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                ++count;
            }
        }
        return count;
    } catch (const std::exception&) {
        return -1;
    }
}

// Writes bytes over the file at path in place, as `cp other in` does: the
// same inode, truncated first.
bool changedWriteInPlace(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

} // namespace

// PDFium reads a document lazily: what it has not read yet stays in the file.
// When another program rewrites that file in place, every write of the
// document refuses with a sentence instead of leaving the unread pictures out,
// and nothing is written; a file replaced under its name by a new one leaves
// the open one whole, and that is still written with every picture.
class ChangedSourceTest : public QObject
{
    Q_OBJECT

private slots:
    void aFileChangedUnderTheDocumentIsNeverWrittenHollow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("refused");
        const QStringList writes{"save as", "save", "write pages", "edit, then save as"};
        for (const QString& write : writes) {
            QTest::addRow("truncated, %s", qPrintable(write)) << "truncate" << write << true;
            QTest::addRow("another PDF copied over it, %s", qPrintable(write)) << "copy over" << write << true;
            QTest::addRow("replaced by a new file, %s", qPrintable(write)) << "rename over" << write << false;
        }
    }
    void aFileChangedUnderTheDocumentIsNeverWrittenHollow()
    {
        QFETCH(QString, change);
        QFETCH(QString, write);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = TestPdf::write(dir.filePath(QStringLiteral("in.pdf")), changedPicturePages());
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        const QByteArray other = TestPdf::pages(2);

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        QVERIFY(engine.checkSource(docId).ok);

        if (change == QLatin1String("truncate")) {
            QVERIFY(changedWriteInPlace(path, {}));
        } else if (change == QLatin1String("copy over")) {
            QVERIFY(changedWriteInPlace(path, other));
        } else {
            const QString fresh = TestPdf::write(dir.filePath(QStringLiteral("fresh.pdf")), other);
            QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
        }
        const QByteArray onDisk = TestFiles::bytes(path);

        PdfEngine::EditResult result;
        QString target = out;
        if (write == QLatin1String("save as")) {
            result = engine.save(docId, out, false);
        } else if (write == QLatin1String("save")) {
            target = path;
            result = engine.save(docId, path, true);
        } else if (write == QLatin1String("write pages")) {
            QList<int> all;
            for (int page = 0; page < changedPages; ++page) {
                all.append(page);
            }
            result = engine.writePages(docId, all, out);
        } else {
            // An edit made after the change does not make the document whole.
            const PdfEngine::EditResult edit = engine.rotatePages(docId, {changedPages - 1}, 1);
            QVERIFY(refused || edit.ok);
            result = engine.save(docId, out, false);
        }

        const QString sentence = QStringLiteral(
            "in.pdf was changed by another program after Quorvale opened it, so the pages it hadn't read yet are "
            "gone. Nothing was saved.");
        if (refused) {
            QVERIFY(!result.ok);
            QCOMPARE(result.message, sentence);
            QCOMPARE(engine.checkSource(docId).message, sentence);
            // Nothing was written: no output, the other program's file as it
            // left it, no temporary file.
            QCOMPARE(TestFiles::bytes(path), onDisk);
            QVERIFY(!QFileInfo::exists(out));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.pdf"});
            // And so it stays.
            QVERIFY(!engine.save(docId, out, false).ok);
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(changedPictureCount(target), changedPages);
        QCOMPARE(QpdfProgram::check(target), QString());
    }
};

QUORVALE_TEST(ChangedSourceTest)
#include "ChangedSourceTest.moc"

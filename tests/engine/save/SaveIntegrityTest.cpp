#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "SaveFaults.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray integrityRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first page's /Rotate and whether its first annotation has an
// appearance, as qpdf reads the file.
struct IntegrityPage
{
    int rotate = -1;
    bool noteHasAppearance = false;
};

IntegrityPage integrityPageOf(const QString& path)
{
    IntegrityPage facts;
    QPDF qpdf;
    qpdf.processFile(QFile::encodeName(path).constData());
    QPDFObjectHandle page = qpdf.getAllPages().front();
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    facts.rotate = rotate.isInteger() ? int(rotate.getIntValue()) : 0;
    QPDFObjectHandle annots = page.getKey("/Annots");
    facts.noteHasAppearance = annots.isArray() && annots.getArrayNItems() > 0 &&
                              annots.getArrayItem(0).hasKey("/AP");
    return facts;
}

// Draws the first page as the page view would, so that the renderer makes
// what it makes while drawing.
bool integrityDraw(PdfEngine& engine, int docId)
{
    QSignalSpy drawn(&engine, &PdfEngine::rendered);
    engine.requestRender(docId, 0, 1.0, 0, 1, 1, 0);
    return QTest::qWaitFor([&drawn] { return !drawn.isEmpty(); }, 10000);
}

enum class IntegritySpecial
{
    Pipe,
    Socket,
    Device,
    LinkToDevice,
};

// Makes the special file at path; false when this system does not let the
// test make it (a device needs root).
bool integrityMakeSpecial(const QString& path, IntegritySpecial kind, const QString& folder)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case IntegritySpecial::Pipe:
        return ::mkfifo(native.constData(), 0644) == 0;
    case IntegritySpecial::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || size_t(native.size()) >= sizeof(address.sun_path)) {
            return false;
        }
        std::copy(native.cbegin(), native.cend(), address.sun_path);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    }
    case IntegritySpecial::Device:
        return ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case IntegritySpecial::LinkToDevice: {
        const QString device = folder + QStringLiteral("/null-device");
        return ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
               QFile::link(device, path);
    }
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(IntegritySpecial)

namespace {

mode_t integrityType(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

// What a save leaves on disk: files every reader opens as they stand, nothing
// the user didn't change, and no file of another kind replaced.
class SaveIntegrityTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString fixture(const QString& name, const QByteArray& bytes)
    {
        return TestPdf::write(m_dir->filePath(name), bytes);
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void savesInPlaceReadCleanly_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<bool>("draw");
        QTest::addColumn<bool>("rotate");

        const QByteArray streams = TestPdf::withObjectStreams(TestPdf::pages(2));
        const QByteArray note = TestPdf::withBareNote(TestPdf::pages(1));
        QTest::newRow("cross-reference stream, rotated") << streams << false << true;
        QTest::newRow("cross-reference stream, unchanged") << streams << true << false;
        QTest::newRow("note without appearance, drawn, unchanged") << note << true << false;
        QTest::newRow("note without appearance, drawn, rotated") << note << true << true;
        QTest::newRow("note on cross-reference stream, drawn, rotated")
            << TestPdf::withBareNote(streams) << true << true;
    }

    // A save appends one update that qpdf reads without repairs, holding the
    // user's change and nothing the renderer made; no change, no byte.
    void savesInPlaceReadCleanly()
    {
        QFETCH(QByteArray, original);
        QFETCH(bool, draw);
        QFETCH(bool, rotate);
        const QString path = fixture(QStringLiteral("own.pdf"), original);
        const bool hadNote = integrityPageOf(path).rotate >= 0 && original.contains("/Subtype /Text");

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        if (draw) {
            QVERIFY(integrityDraw(engine, docId));
        }
        if (rotate) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        }
        const PdfEngine::EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = integrityRead(path);
        if (!rotate) {
            QCOMPARE(written, original);
            return;
        }
        QVERIFY(written.startsWith(original));
        QCOMPARE(QpdfProgram::check(path), QString());
        QVERIFY(!written.contains("PDFIUM_"));
        const IntegrityPage page = integrityPageOf(path);
        QCOMPARE(page.rotate, 90);
        if (hadNote) {
            QVERIFY(!page.noteHasAppearance);
        }
    }

    // An unsigned file whose update cannot be made to read back cleanly is
    // written whole instead, and that file reads cleanly.
    void uncleanUpdateOfAnUnsignedFileIsWrittenWhole()
    {
        const QByteArray original = TestPdf::withObjectStreams(TestPdf::pages(2));
        const QString path = fixture(QStringLiteral("own.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        PdfEngine::EditResult saved;
        {
            BrokenNextWrite broken;
            saved = engine.save(docId, path, true);
        }
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QVERIFY(!integrityRead(path).startsWith(original));
        QCOMPARE(QpdfProgram::check(path), QString());
        QCOMPARE(integrityPageOf(path).rotate, 90);
    }

    void filesOfAnotherKindAreNeverReplaced_data()
    {
        QTest::addColumn<IntegritySpecial>("kind");
        QTest::newRow("named pipe") << IntegritySpecial::Pipe;
        QTest::newRow("socket") << IntegritySpecial::Socket;
        QTest::newRow("device") << IntegritySpecial::Device;
        QTest::newRow("link to a device") << IntegritySpecial::LinkToDevice;
    }

    void filesOfAnotherKindAreNeverReplaced()
    {
        QFETCH(IntegritySpecial, kind);
        const QString own = fixture(QStringLiteral("own.pdf"), TestPdf::pages(1));
        const QString target = m_dir->filePath(QStringLiteral("special.pdf"));
        if (!integrityMakeSpecial(target, kind, m_dir->path())) {
            QSKIP("this system does not let the test make that kind of file");
        }
        const mode_t before = integrityType(target);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        for (const bool saveAs : {true, false}) {
            const PdfEngine::EditResult result =
                saveAs ? engine.save(docId, target, false) : engine.writePages(docId, {0}, target);
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("special.pdf isn't a regular file, so Quorvale won't replace it."));
            QCOMPARE(integrityType(target), before);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".tmp"),
                 QStringList());
    }

    void pagesAreNeverWrittenOverAnOpenDocument_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the file itself") << false;
        QTest::newRow("a link to it") << true;
    }

    void pagesAreNeverWrittenOverAnOpenDocument()
    {
        QFETCH(bool, throughLink);
        const QByteArray original = TestPdf::pages(5);
        const QString own = fixture(QStringLiteral("five.pdf"), original);
        QString target = own;
        if (throughLink) {
            target = m_dir->filePath(QStringLiteral("other.pdf"));
            QVERIFY(QFile::link(own, target));
        }
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const PdfEngine::EditResult result = engine.writePages(docId, {0}, target);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("%1 is open in Quorvale, so the pages aren't written over it; "
                                                "choose another name.")
                                     .arg(QFileInfo(target).fileName()));
        QCOMPARE(integrityRead(own), original);
        QCOMPARE(engine.info(docId).pageSizes.size(), 5);
    }

    void pageTreesWithoutPagesAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("page");
        QTest::newRow("count 0, no kids")
            << TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})
            << 0;
        QTest::newRow("count 1 over a childless node")
            << TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Pages /Kids [] /Count 0 >>"})
            << 0;
    }

    // Every render request is answered, a page that does not load with why.
    void pageTreesWithoutPagesAreAnswered()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, page);
        TestEngine engine;
        const int docId = engine.open(fixture(QStringLiteral("tree.pdf"), document), {}).docId;
        QVERIFY(docId != 0);
        QSignalSpy failed(&engine, &PdfEngine::renderFailed);
        engine.requestRender(docId, page, 2.0, 0, 7, 3, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 2000);
        QCOMPARE(failed.first().at(4).value<quintptr>(), quintptr(7));
        QCOMPARE(failed.first().at(5).value<qulonglong>(), qulonglong(3));
        QCOMPARE(failed.first().at(6).toString(), QStringLiteral("Page 1 couldn't be loaded."));
    }
};

QUORVALE_TEST(SaveIntegrityTest)
#include "SaveIntegrityTest.moc"

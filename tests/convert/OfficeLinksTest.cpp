// What an Office file can reach while LibreOffice makes it into a PDF: no
// network and no picture it only links to.
#include "TestRegistry.h"

#include "Convert.h"
#include "OfficeFixtures.h"
#include "OfficeLinks.h"
#include "OfficeZipWriter.h"
#include "TestHttpServer.h"

#include <QDeadlineTimer>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

// Neither the exit code nor a time-out is looked at: a tool that is missing or fails gives an
// empty or partial output, which looks the same as a tool with nothing to say.
QByteArray linksRun(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

int linksPictureCount(const QString& pdf)
{
    int count = 0;
    for (const QByteArray& line : linksRun("pdfimages", {"-list", pdf}).split('\n')) {
        // pdfimages prints a heading, a line of dashes and then a line for each picture with its
        // page, number and type. simplified() makes single spaces of the padding, so the type is
        // column 2; the heading and soft masks, typed smask, don't count.
        const QList<QByteArray> columns = line.simplified().split(' ');
        count += columns.size() > 4 && columns.at(2) == "image" ? 1 : 0;
    }
    return count;
}

QByteArray linksPng(const QColor& color)
{
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A flat OpenDocument text with a paragraph and a picture linked at target.
QByteArray linksFlatText(const QByteArray& target)
{
    // The target goes into the attribute unescaped, so it must not hold quotes, ampersands or
    // angle brackets. The same text serves as a file of its own and as the content.xml of
    // linksWriteOdt.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
           "<text:p>Minutes of the orchard meeting<draw:frame draw:name=\"p\" text:anchor-type=\"as-char\" "
           "svg:width=\"4cm\" svg:height=\"3cm\"><draw:image xlink:href=\"" +
           target +
           "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></text:p>"
           "</office:text></office:body></office:document>\n";
}

// A Word document with a paragraph and a picture linked at target.
bool linksWriteDocx(const QString& path, const QByteArray& target)
{
    // The picture is named by r:link, not r:embed, through rIdPic, whose entry in
    // document.xml.rels has the TargetMode External; together they make it a link instead of a
    // part of the package. 1440000 by 1080000 units are 4 by 3 cm at 360000 to the centimetre, the
    // size used in linksFlatText.
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
        "<w:p><w:r><w:t>Minutes of the orchard meeting</w:t></w:r></w:p>"
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"1440000\" cy=\"1080000\"/><wp:docPr id=\"1\" name=\"p\"/>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:link=\"rIdPic\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1440000\" cy=\"1080000\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>";
    OfficeExport::ZipWriter zip;
    // The FileForWriting object is a temporary and lives to the end of the whole return statement,
    // so it is still there when zip.close() runs. Split into several statements, the chain would
    // need a named object. The first step that fails ends the chain and gives false.
    return zip.open(OfficeFixtures::FileForWriting(path).fd(), path) &&
           zip.add("[Content_Types].xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/word/document.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                   "</Types>",
                   true) &&
           zip.add("_rels/.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                   "Target=\"word/document.xml\"/></Relationships>",
                   true) &&
           zip.add("word/_rels/document.xml.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdPic\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" +
                       target + "\" TargetMode=\"External\"/></Relationships>",
                   true) &&
           zip.add("word/document.xml", document, true) && zip.close();
}

// A packaged OpenDocument text whose content links a picture at target.
bool linksWriteOdt(const QString& path, const QByteArray& target)
{
    OfficeExport::ZipWriter zip;
    // OpenDocument wants mimetype as the first entry and uncompressed, hence the order and the
    // false. The package is only given to outsidePictures here, not to a conversion.
    return zip.open(OfficeFixtures::FileForWriting(path).fd(), path) &&
           zip.add("mimetype", "application/vnd.oasis.opendocument.text", false) &&
           zip.add("content.xml", linksFlatText(target), true) && zip.close();
}

} // namespace

// Tests two sides of the same rule. linkedContentStaysOut converts a document with LibreOffice and
// looks for a trace of the linked picture in the PDF and at the server; outsidePicturesAreNamed
// needs no LibreOffice and checks which links outsidePictures reports.
class OfficeLinksTest : public QObject
{
    Q_OBJECT

private slots:
    // "%1": the address of a picture on the test's loopback server; "%2": a
    // picture outside the document's folder.
    void linkedContentStaysOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("flat text, a network picture") << "minutes.fodt" << QByteArray("%1");
        QTest::newRow("flat text, an outside picture") << "minutes.fodt" << QByteArray("%2");
        QTest::newRow("Word, a network picture") << "minutes.docx" << QByteArray("%1");
        QTest::newRow("Word, an outside picture") << "minutes.docx" << QByteArray("%2");
    }

    void linkedContentStaysOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, target);
        // Without pdfimages the picture count would read 0 and that check would pass for the wrong
        // reason, so the test is skipped instead.
        if (Convert::findLibreOffice().isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty()) {
            QSKIP("LibreOffice or pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        TestHttpServer server;
        QVERIFY(server.start());
        TestHttpServer::Answer picture;
        picture.body = linksPng(Qt::blue);
        picture.contentType = "image/png";
        // The server has an answer ready, so an empty request list means that nothing asked, not
        // that nothing was there.
        server.answer("/x.png", picture);
        QVERIFY(QDir().mkpath(dir.filePath("documents")) && QDir().mkpath(dir.filePath("private")) &&
                QDir().mkpath(dir.filePath("work")));
        const QString photo = dir.filePath("private/private-photo.png");
        QFile photoFile(photo);
        // This picture exists too: were the link followed, it would be in the PDF and the count
        // would be 1.
        QVERIFY(photoFile.open(QIODevice::WriteOnly) && photoFile.write(linksPng(Qt::red)) > 0);
        photoFile.close();
        // Encoded, both addresses fit into the XML as they are. For the photo this gives a file:
        // address, by which the last check knows to expect the plain path instead of the link.
        target.replace("%1", server.base().toEncoded() + "x.png").replace("%2", QUrl::fromLocalFile(photo).toEncoded());

        const QString source = dir.filePath("documents/" + name);
        if (name.endsWith(".docx")) {
            QVERIFY(linksWriteDocx(source, target));
        } else {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(linksFlatText(target)) > 0);
        }
        Convert::Options options;
        const Convert::Kind kind = name.endsWith(".docx") ? Convert::WordDocument : Convert::OpenDocumentFile;
        const QString out = dir.filePath("minutes.pdf");
        QString error;
        // Set by the other thread and read here, so it is atomic. made and error are plain: they
        // are read after join(), which orders the accesses.
        std::atomic<bool> done{false};
        bool made = false;
        // The server answers on this thread while the conversion runs.
        std::thread run([&] {
            made = Convert::convertFile(source, kind, options, out, dir.filePath("work"), {}, &error, nullptr);
            done = true;
        });
        QDeadlineTimer limit(240000);
        // Waiting in join() alone would block the event loop: a request would hang instead of
        // being answered and recorded.
        while (!done && !limit.hasExpired()) {
            QTest::qWait(50);
        }
        // Joined before the first check: a failing QVERIFY returns from the test, and destroying a
        // thread that is still joinable ends the program.
        run.join();
        QVERIFY2(made, qPrintable(error));
        // Shows that the document itself came through; a blank PDF would have no pictures either.
        QVERIFY(linksRun("pdftotext", {out, "-"}).contains("Minutes of the orchard meeting"));
        QCOMPARE(server.requests, QStringList());
        QCOMPARE(linksPictureCount(out), 0);
        // What was left out is named.
        QCOMPARE(OfficeLinks::outsidePictures(source),
                 QStringList{target.startsWith("file:") ? photo : QString::fromUtf8(target)});
    }

    // Which linked pictures lie outside the document's folder. In the links
    // "%D" is the document's folder, "%P" a picture outside it, "%U" a
    // network address; the names found are given the same way.
    void outsidePicturesAreNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("named"); // empty: none
        const QStringList forms = {"minutes.fodt", "minutes.docx", "minutes.odt"};
        for (const QString& name : forms) {
            // In an .odt a relative link starts inside the package, so its first ../ only leads to
            // the document's folder. ../inside.png is therefore a file beside the document, and it
            // takes ../../ to get out of the folder.
            const bool packaged = name.endsWith(".odt");
            QTest::addRow("%s, a file address outside", qPrintable(name)) << name << "file://%P" << "%P";
            QTest::addRow("%s, a path outside", qPrintable(name)) << name << "%P" << "%P";
            QTest::addRow("%s, up and out", qPrintable(name))
                << name << QString(packaged ? "../../private/photo.png" : "../private/photo.png") << "%P";
            QTest::addRow("%s, a network address", qPrintable(name)) << name << "%U" << "%U";
            QTest::addRow("%s, a file address inside", qPrintable(name)) << name << "file://%D/inside.png" << "";
            QTest::addRow("%s, beside the document", qPrintable(name))
                << name << QString(packaged ? "../inside.png" : "inside.png") << "";
            // alias.png lies in the document's folder but is a symbolic link to the photo outside.
            // It is reported, under its own path and not under the photo's.
            QTest::addRow("%s, a link beside it that leads out", qPrintable(name))
                << name << QString(packaged ? "../alias.png" : "alias.png") << "%D/alias.png";
            // A drive path counts as outside on this system too and is given back unchanged.
            QTest::addRow("%s, a Windows drive", qPrintable(name)) << name << "C:\\photo.png" << "C:\\photo.png";
        }
        // Without a leading ../ the link stays in the package, so it isn't reported, though
        // linksWriteOdt adds no such part.
        QTest::newRow("minutes.odt, its own part") << "minutes.odt" << "Pictures/inside.png" << "";
        QTest::newRow("minutes.fodt, held in the file") << "minutes.fodt" << "data:image/png;base64,AAAA" << "";
        // %2E%2E is .. in percent-encoding, so the link has to be decoded before it is placed.
        // fill leaves it alone, as it replaces just %D, %P and %U.
        QTest::newRow("minutes.fodt, out by a percent-encoded name")
            << "minutes.fodt" << "%2E%2E/private/photo.png" << "%P";
    }

    void outsidePicturesAreNamed()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        QFETCH(QString, named);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("documents")) && QDir().mkpath(dir.filePath("private")));
        const QString folder = dir.filePath("documents");
        const QString photo = dir.filePath("private/photo.png");
        for (const QString& picture : {photo, folder + "/inside.png"}) {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(linksPng(Qt::red)) > 0);
        }
        QVERIFY(QFile::link(photo, folder + "/alias.png"));
        // text is taken by value because replace() changes it in place. The link and the expected
        // name both pass through here, so they hold the same temporary folder.
        const auto fill = [&](QString text) {
            return text.replace("%D", folder).replace("%P", photo).replace("%U", "http://127.0.0.1:9/x.png");
        };
        const QByteArray target = fill(link).toUtf8();
        const QString source = folder + "/" + name;
        if (name.endsWith(".docx")) {
            QVERIFY(linksWriteDocx(source, target));
        } else if (name.endsWith(".odt")) {
            QVERIFY(linksWriteOdt(source, target));
        } else {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(linksFlatText(target)) > 0);
        }
        // An empty name has to become an empty list: a list holding one empty string would not be
        // equal.
        QCOMPARE(OfficeLinks::outsidePictures(source), named.isEmpty() ? QStringList() : QStringList{fill(named)});
    }
};

QUORVALE_TEST(OfficeLinksTest)
#include "OfficeLinksTest.moc"

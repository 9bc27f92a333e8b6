#include "TestRegistry.h"

#include "Convert.h"
#include "OfficeZipWriter.h"
#include "PdfEngine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString convertWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
    return path;
}

QByteArray convertRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The standard output of a poppler tool run on the file; empty when the tool
// is missing (the caller skips).
QByteArray convertPoppler(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

bool convertAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class ConvertTest : public QObject
{
    Q_OBJECT

private slots:
    void kindOfSortsByAddressAndSuffix_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("kind");
        QTest::newRow("address in capitals") << "HTTPS://example.org/a.pdf" << int(Convert::WebPage);
        QTest::newRow("address after a blank") << " http://example.org/a.pdf" << int(Convert::Pdf);
        QTest::newRow("suffix in capitals") << "/x/photo.JPG" << int(Convert::Picture);
        QTest::newRow("svg is a web file") << "drawing.svg" << int(Convert::HtmlFile);
        QTest::newRow("json is text") << "data.json" << int(Convert::TextFile);
        QTest::newRow("rtf is Word") << "letter.rtf" << int(Convert::WordDocument);
        QTest::newRow("last suffix only") << "archive.tar.gz" << int(Convert::Unknown);
        QTest::newRow("no suffix") << "README" << int(Convert::Unknown);
        QTest::newRow("flat OpenDocument") << "sheet.fods" << int(Convert::OpenDocumentFile);
    }

    void kindOfSortsByAddressAndSuffix()
    {
        QFETCH(QString, source);
        QFETCH(int, kind);
        QCOMPARE(int(Convert::kindOf(source)), kind);
    }

    void namesPapersAndPdfCheck()
    {
        QCOMPARE(Convert::kindName(Convert::Kind(0)), QStringLiteral("Unknown"));
        QCOMPARE(Convert::kindName(Convert::Kind(10)), QStringLiteral("Unknown"));
        QCOMPARE(Convert::kindName(Convert::Kind(-1)), QStringLiteral("Unknown"));
        QCOMPARE(Convert::kindName(Convert::OpenDocumentFile), QStringLiteral("OpenDocument file"));
        QCOMPARE(Convert::sourceName("/a/b/report.final.docx"), QStringLiteral("report.final.docx"));
        QCOMPARE(Convert::sourceName("https://example.org/x/"), QStringLiteral("https://example.org/x/"));
        QCOMPARE(Convert::filterPatterns({"a"}), QStringLiteral("*.a"));
        QCOMPARE(Convert::filterPatterns({}), QString());
        QVERIFY(Convert::openFilter().startsWith("All supported files (*.jpg *.jpeg "));
        QVERIFY(Convert::openFilter().contains(" *.fodg *.pdf);;Pictures (*.jpg"));

        int officeKind = 7;
        QVERIFY(!Convert::officeKindOf("fods", &officeKind));
        QCOMPARE(officeKind, 7);
        QVERIFY(Convert::officeKindOf("ods", &officeKind));
        QCOMPARE(officeKind, 1);

        QCOMPARE(Convert::paperFromName("LETTER"), QSizeF(612, 792));
        QCOMPARE(Convert::paperFromName("legal"), QSizeF(612, 1008));
        QCOMPARE(Convert::paperFromName("a4 "), Convert::defaultPaper());
        QVERIFY(!Convert::Options().paper.isValid());

        QTemporaryDir dir;
        const QByteArray body(59, ' ');
        QVERIFY(!Convert::isPdfFile(convertWrite(dir.filePath("64.pdf"), "%PDF-" + body)));
        QVERIFY(Convert::isPdfFile(convertWrite(dir.filePath("65.pdf"), "%PDF-" + body + " ")));
        QVERIFY(!Convert::isPdfFile(convertWrite(dir.filePath("nohyphen.pdf"), "%PDF1" + body + " ")));
        QVERIFY(!Convert::isPdfFile(dir.filePath("missing.pdf")));
    }

    void textFilesBecomePages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty file") << QByteArray() << 1 << QString();
        QTest::newRow("windows-1252") << QByteArray("caf\xE9 cr\xE8me\r\n") << 1 << QStringLiteral("café crème");
        QTest::newRow("utf-8 with a mark") << QByteArray("\xEF\xBB\xBFna\xC3\xAFve") << 1 << QStringLiteral("naïve");
        QTest::newRow("long text runs onto pages") << QByteArray("line\n").repeated(200) << 4 << QStringLiteral("line");
    }

    void textFilesBecomePages()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, pages);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString source = convertWrite(dir.filePath("notes.txt"), content);
        const QString out = dir.filePath("notes.pdf");
        QString error;
        QVERIFY2(Convert::textToPdf(source, out, Convert::Options(), &error), qPrintable(error));
        PdfEngine engine;
        const DocInfo info = engine.open(out, {});
        QCOMPARE(int(info.pageSizes.size()), pages);
        // Qt's writer stores a standard paper in whole points.
        QVERIFY(qAbs(info.pageSizes.first().width() - Convert::defaultPaper().width()) < 1);
        QVERIFY(qAbs(info.pageSizes.first().height() - Convert::defaultPaper().height()) < 1);
        engine.close(info.docId);

        const QByteArray fonts = convertPoppler("pdffonts", {out});
        const QByteArray text = convertPoppler("pdftotext", {"-enc", "UTF-8", out, "-"});
        if (fonts.isEmpty()) {
            QSKIP("pdffonts (poppler-utils) is not installed");
        }
        QVERIFY(QString::fromUtf8(text).contains(words));
        if (!content.isEmpty()) {
            // The default "Consolas" comes out as the installed fixed-width twin.
            QVERIFY2(fonts.contains("DejaVuSansMono"), fonts.constData());
        }
    }

    void textFileOverTheCapIsRefused()
    {
        QTemporaryDir dir;
        QFile big(dir.filePath("big.log"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(Convert::maxTextBytes + 1));
        big.close();
        QString error;
        QVERIFY(!Convert::textToPdf(big.fileName(), dir.filePath("big.pdf"), Convert::Options(), &error));
        QCOMPARE(error, QStringLiteral("The text file is over 64 MB; Quorvale makes PDFs from text files up to that size."));
        QVERIFY(!QFile::exists(dir.filePath("big.pdf")));
    }

    void jpegIsKeptAsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("exif"); // inserted after the start marker
        QTest::addColumn<uint>("flags");
        QTest::addColumn<bool>("portrait");
        QTest::newRow("as stored") << QByteArray() << 0u << false;
        // Orientation 6: shown turned a quarter clockwise.
        QTest::newRow("turned by Exif")
            << QByteArray("\xFF\xE1\x00\x22" "Exif\x00\x00" "II\x2A\x00\x08\x00\x00\x00"
                          "\x01\x00" "\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00" "\x00\x00\x00\x00",
                          36)
            << 4u << true;
    }

    void jpegIsKeptAsItsBytes()
    {
        QFETCH(QByteArray, exif);
        QFETCH(uint, flags);
        QFETCH(bool, portrait);
        QTemporaryDir dir;
        QImage photo(60, 40, QImage::Format_RGB32);
        photo.fill(QColor(200, 40, 40));
        photo.setDotsPerMeterX(11811); // 300 dpi
        photo.setDotsPerMeterY(11811);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "JPEG"));
        const QString path = convertWrite(dir.filePath("photo.jpg"), jpeg.insert(2, exif));
        PicturePage page;
        QString error;
        QCOMPARE(Convert::pictureCount(path, &error), 1);
        QVERIFY(Convert::readPicture(path, 0, &page, &error));
        QCOMPARE(page.bytes, jpeg);
        QCOMPARE(page.size, QSize(60, 40));
        QCOMPARE(page.flags, flags);
        QCOMPARE(page.dpiX, 300.0);
        QCOMPARE(page.dpiY, 300.0);

        // The stored bytes go onto the page as they are, turned by the flags.
        PdfEngine engine;
        const int docId = engine.createDocument();
        PicturePageOptions options;
        options.paper = QSizeF(595.276, 841.89);
        const EditResult added = engine.addPicturePage(docId, 0, page, options);
        QVERIFY2(added.ok, qPrintable(added.message));
        const QSizeF size = engine.info(docId).pageSizes.value(0);
        QCOMPARE(size.height() > size.width(), portrait);
        engine.close(docId);

        // Decoded on request, as upright pixels and without bytes.
        QVERIFY(Convert::decodePicture(path, 0, &page, &error));
        QVERIFY(page.bytes.isEmpty());
        QCOMPARE(page.flags, 0u);
        QCOMPARE(page.image.size(), flags ? QSize(40, 60) : QSize(60, 40));
    }

    void jfifDensityUnits_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<double>("dpi");
        const QByteArray start("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13);
        QTest::newRow("per inch") << start + QByteArray("\x01\x00\x48\x00\x48\x00\x00", 7) << 72.0;
        QTest::newRow("per centimetre") << start + QByteArray("\x02\x00\x64\x00\x64\x00\x00", 7) << 254.0;
        QTest::newRow("aspect only") << start + QByteArray("\x00\x00\x01\x00\x01\x00\x00", 7) << 0.0;
        QTest::newRow("cut short") << start.left(12) << 0.0;
    }

    void jfifDensityUnits()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(double, dpi);
        double x = -1;
        double y = -1;
        Convert::jfifDensity(jpeg, &x, &y);
        QCOMPARE(x, dpi);
        QCOMPARE(y, dpi);
    }

    void scriptFreeCopyInsertsPolicy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("before"); // what precedes the inserted elements
        QTest::newRow("head with attributes") << "page.html" << QByteArray("<html><HEAD lang=en><title>t</title>")
                                              << QByteArray("<html><HEAD lang=en>");
        QTest::newRow("no head") << "page.htm" << QByteArray("<p>hello</p>") << QByteArray();
        QTest::newRow("header is not head") << "page.htm" << QByteArray("<header>x</header>") << QByteArray();
        QTest::newRow("mark, no head") << "page.htm" << QByteArray("\xEF\xBB\xBF<p>x</p>") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("utf-16 becomes utf-8")
            << "wide.html" << QByteArray("\xFF\xFE<\0p\0>\0", 8) << QByteArray("\xEF\xBB\xBF");
    }

    void scriptFreeCopyInsertsPolicy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, before);
        QTemporaryDir dir;
        QTemporaryDir work;
        const QString source = convertWrite(dir.filePath(name), content);
        QString error;
        const QString copy = Convert::scriptFreeCopy(source, work.path(), &error);
        QCOMPARE(copy, work.filePath("inert-" + QFileInfo(name).completeBaseName() + ".html"));
        const QByteArray written = convertRead(copy);
        const QByteArray inserted =
            "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; object-src 'none'\"/>"
            "<base href=\"" + QUrl::fromLocalFile(dir.path() + "/").toEncoded() + "\"/>";
        QVERIFY2(written.startsWith(before + inserted), written.constData());
    }

    void scriptFreeCopyOfArchivesAndDrawings()
    {
        QTemporaryDir dir;
        QTemporaryDir work;
        QString error;
        const QString archive = convertWrite(dir.filePath("saved.MHT"), "MIME");
        QCOMPARE(Convert::scriptFreeCopy(archive, work.path(), &error), archive);
        const QString drawing = convertWrite(dir.filePath("d.svg"), "<svg/>");
        const QByteArray page = convertRead(Convert::scriptFreeCopy(drawing, work.path(), &error));
        QVERIFY(page.startsWith("<!doctype html>"));
        QVERIFY(page.contains("<img src=\"" + QUrl::fromLocalFile(drawing).toEncoded() + "\">"));
        QVERIFY(!page.contains("<base"));
        QVERIFY(Convert::scriptFreeCopy(dir.filePath("gone.html"), work.path(), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("The file couldn't be opened."));
    }

    void runProcessOutcomes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("success") << "sh" << "exit 0" << true << QString();
        QTest::newRow("own error text") << "sh" << "echo ' it broke ' >&2; exit 3" << false << "it broke";
        QTest::newRow("silent failure") << "sh" << "exit 4" << false << "Tool reported an error (exit code 4).";
        QTest::newRow("crash") << "sh" << "kill -SEGV $$" << false << "Tool stopped unexpectedly.";
        QTest::newRow("not started") << "/nonexistent/tool" << "" << false
                                     << "Tool couldn't be started (%1: No such file or directory).";
    }

    void runProcessOutcomes()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(bool, ok);
        QFETCH(QString, sentence);
        QString error;
        bool ended = true;
        QCOMPARE(Convert::runProcess(program, {"-c", script}, 10, {}, "Tool", &error, nullptr, &ended), ok);
        // Qt names the system call that failed to start the program.
        QString pattern = QRegularExpression::escape(sentence);
        pattern.replace(QStringLiteral("\\%1"), QStringLiteral("\\w+"));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(error).hasMatch(),
                 qPrintable(error));
        QVERIFY(!ended);
    }

    void stopAndTimeLimitEndTheWholeGroup_data()
    {
        QTest::addColumn<bool>("stopAsked");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("stop") << true << "Stopped.";
        QTest::newRow("time limit") << false << "Tool took longer than 1 seconds and was ended.";
    }

    void stopAndTimeLimitEndTheWholeGroup()
    {
        QFETCH(bool, stopAsked);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("grandchild");
        // The program leaves a grandchild of its own, which must not outlive it.
        const QString script = QStringLiteral("sleep 60 & echo $! > '%1'; wait").arg(pidFile);
        const auto stop = [&] { return stopAsked && QFile::exists(pidFile) && convertRead(pidFile).endsWith('\n'); };
        QString error;
        bool ended = false;
        QVERIFY(!Convert::runProcess("sh", {"-c", script}, 1, stop, "Tool", &error, nullptr, &ended));
        QCOMPARE(error, sentence);
        QVERIFY(ended);
        const qint64 grandchild = convertRead(pidFile).trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        QTRY_VERIFY(!convertAlive(grandchild));
    }

    void timeLimitSentences_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("119 s") << 119 << "Chromium took longer than 119 seconds and was ended.";
        QTest::newRow("150 s") << 150 << "Chromium took longer than 2 minutes and was ended.";
        QTest::newRow("180 s") << 180 << "Chromium took longer than 3 minutes and was ended.";
    }

    void timeLimitSentences()
    {
        QFETCH(int, seconds);
        QFETCH(QString, sentence);
        QCOMPARE(Convert::timeLimitSentence("Chromium", seconds), sentence);
    }

    void converterChoice_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("office");
        QTest::addColumn<QString>("converter");
        QTest::addColumn<QString>("why");
        const QString libre = Convert::findLibreOffice().isEmpty() ? QString() : "LibreOffice";
        QTest::newRow("unknown") << "x.xyz" << 0 << QString() << "Quorvale can't make a PDF from this kind of file.";
        QTest::newRow("pdf") << "x.pdf" << 0 << "Quorvale" << QString();
        QTest::newRow("text") << "x.txt" << 0 << "Quorvale" << QString();
        QTest::newRow("Word chosen, none here") << "x.docx" << 1 << QString() << "Microsoft Word isn't installed.";
        QTest::newRow("Word chosen for a drawing")
            << "x.odg" << 1 << QString() << "Microsoft Office can't open .odg files; LibreOffice can.";
        if (!libre.isEmpty()) {
            QTest::newRow("automatic Word file") << "x.docx" << 0 << libre << QString();
            QTest::newRow("automatic drawing") << "x.odg" << 0 << libre << QString();
            QTest::newRow("LibreOffice chosen") << "x.pptx" << 2 << libre << QString();
        }
    }

    void converterChoice()
    {
        QFETCH(QString, source);
        QFETCH(int, office);
        QFETCH(QString, converter);
        QFETCH(QString, why);
        Convert::Options options;
        options.office = office;
        QString reason;
        QCOMPARE(Convert::checkConverter(Convert::kindOf(source), source, options, &reason), converter);
        QCOMPARE(reason, why);
    }

    void pdfSourceIsNoOfficeFile()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!Convert::convertFile(dir.filePath("a.pdf"), Convert::Pdf, Convert::Options(), dir.filePath("o.pdf"),
                                      dir.path(), {}, &error, nullptr));
        QCOMPARE(error, QStringLiteral("No Office program for this file."));
    }

    void libreOfficeConvertsOpenDocumentText()
    {
        if (Convert::findLibreOffice().isEmpty()) {
            QSKIP("LibreOffice is not installed");
        }
        QTemporaryDir dir;
        const QString source = dir.filePath("minutes.odt");
        OfficeExport::ZipWriter zip;
        QVERIFY(zip.open(source));
        QVERIFY(zip.add("mimetype", "application/vnd.oasis.opendocument.text", false));
        QVERIFY(zip.add("META-INF/manifest.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
                        "<manifest:file-entry manifest:full-path=\"/\" "
                        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                        "</manifest:manifest>",
                        true));
        QVERIFY(zip.add("content.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
                        "<office:body><office:text><text:p>Minutes of the orchard meeting</text:p>"
                        "</office:text></office:body></office:document-content>",
                        true));
        QVERIFY(zip.close());
        const QString out = dir.filePath("out.pdf");
        QString error;
        QString used;
        QVERIFY2(Convert::convertFile(source, Convert::OpenDocumentFile, Convert::Options(), out, dir.path(), {},
                                      &error, &used),
                 qPrintable(error));
        QCOMPARE(used, QStringLiteral("LibreOffice"));
        QVERIFY(convertPoppler("pdftotext", {out, "-"}).contains("Minutes of the orchard meeting") ||
                QStandardPaths::findExecutable("pdftotext").isEmpty());
        // Neither the output folder nor the run's own profile stays.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    void chromiumPrintsLocalPageWithoutScripts()
    {
        if (Convert::findEdge().isEmpty()) {
            QSKIP("Chromium is not installed");
        }
        QTemporaryDir dir;
        // The script comes before <head>, where the inserted policy cannot reach it.
        const QString source = convertWrite(
            dir.filePath("page.html"),
            "<script>document.write('RAN')</script><html><head><title>t</title></head>"
            "<body><p>Plain words of the page</p><script>document.write('RAN2')</script></body></html>");
        const QString out = dir.filePath("page.pdf");
        QString error;
        QString used;
        QVERIFY2(Convert::convertFile(source, Convert::HtmlFile, Convert::Options(), out, dir.path(), {}, &error,
                                      &used),
                 qPrintable(error));
        QCOMPARE(used, QStringLiteral("Chromium"));
        const QByteArray text = convertPoppler("pdftotext", {out, "-"});
        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QVERIFY2(text.contains("Plain words of the page"), text.constData());
        QVERIFY(!text.contains("RAN"));
        // The browser's profile goes after the run; the inert copy stays for the caller.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }
};

QUORVALE_TEST(ConvertTest)
#include "ConvertTest.moc"

/*
 * Checks the Convert functions from end to end: how a source is sorted into a kind, which
 * converter is chosen for it, and what PDF, error sentence and leftover files a conversion gives.
 * Free helpers build the inputs (pictures, headers with false sizes, shell scripts that play
 * LibreOffice) and read results back through PdfEngine and the poppler tools. QTest calls each
 * test slot once per row of the slot with the same name and "_data". Tests that need an installed
 * browser, LibreOffice or poppler tool skip, or drop that one check, when it is absent.
 * Conversions that may call the test's own HTTP server run on a second thread, because the server
 * is served by the event loop of the test thread.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "OfficeFixtures.h"

#include "BrowserStandIn.h"
#include "Convert.h"
#include "OfficeZipWriter.h"
#include "PdfEngine.h"
#include "PeakMemory.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <thread>
#include <zlib.h>

namespace {

// Returns the path even when the file couldn't be opened, so calls can be nested inside other
// expressions; a failed write shows up later, in the caller's own checks. An existing file is
// emptied first.
QString convertWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
    return path;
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
    // The arguments go as a list, with no shell between, so paths with blanks need no quoting.
    // Error output isn't returned, and a tool still running after 20 s is killed when process is
    // destroyed.
    process.start(program, arguments);
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

// Signal 0 delivers nothing and only asks whether the process exists. A process that has ended but
// hasn't been reaped by its parent still counts as alive, so callers should poll instead of asking
// once.
bool convertAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// A picture of one colour saved in format, of a size the tests find again
// among the PDF's pictures.
QString convertPicture(const QString& path, QSize size, const QColor& color, const char* format = "PNG")
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    // A failed save gives a null string instead of a path that leads nowhere.
    return picture.save(path, format) ? path : QString();
}

// The sizes of the pictures pdfimages lists for the file (masks left out).
QList<QSize> convertPictureSizes(const QString& pdf)
{
    QList<QSize> sizes;
    // Columns are padded with runs of blanks, which simplified() folds into one so that the split
    // gives fixed positions: type at 2, width at 3, height at 4. The heading has "type" at
    // position 2 and the dashes form a single column, so both drop out, as do masks, whose type is
    // "smask".
    for (const QByteArray& line : convertPoppler("pdfimages", {"-list", pdf}).split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() > 4 && columns.at(2) == "image") {
            sizes.append(QSize(columns.at(3).toInt(), columns.at(4).toInt()));
        }
    }
    return sizes;
}

// Serves a picture of 23 x 17 pixels as "/x.png".
void convertServePicture(TestHttpServer& server, const QTemporaryDir& dir)
{
    TestHttpServer::Answer picture;
    // The picture takes the way through a file in dir because convertPicture saves to a path; the
    // server is then given the file's bytes. No other test picture has the size 23 x 17, so
    // finding it in a PDF means that it came over HTTP.
    picture.body = TestFiles::bytes(convertPicture(dir.filePath("served.png"), QSize(23, 17), Qt::blue));
    picture.contentType = "image/png";
    server.answer("/x.png", picture);
}

// Runs convertFile on a thread of its own while this thread's event loop
// serves the test's HTTP server; false with the sentence when it failed.
bool convertWhileServing(const QString& source, Convert::Kind kind, const Convert::Options& options,
                         const QString& out, const QString& work, QString* error)
{
    // Only done is shared while both threads run. The plain ok and the caller's error string are
    // written by the worker and read after join(), which orders those accesses.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread run([&] {
        ok = Convert::convertFile(source, kind, options, out, work, {}, error, nullptr);
        done = true;
    });
    // The limit ends only the serving of requests. join() still waits for convertFile to return by
    // its own time limit, so the variables captured by reference outlive the thread.
    QDeadlineTimer limit(240000);
    while (!done && !limit.hasExpired()) {
        // qWait runs the event loop, which lets the server on this thread answer. Blocking in
        // join() straight away would leave the browser waiting for pages that nobody sends.
        QTest::qWait(50);
    }
    run.join();
    return ok;
}

// A small picture in format whose header states size instead of its own:
// readers that trust the header take it for a picture of that size.
QByteArray convertClaimingSize(const char* format, QSize size)
{
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(QColor(10, 200, 30, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !small.save(&buffer, format)) {
        return {};
    }
    // Writes two bytes, high byte first, as JPEG stores its numbers: 20001 is 0x4E21 and becomes
    // 4E 21. The caller must make sure that both positions lie inside bytes.
    const auto put16 = [&bytes](qsizetype at, int value) {
        bytes[at] = char(value >> 8);
        bytes[at + 1] = char(value);
    };
    if (qstrcmp(format, "PNG") == 0) {
        // IHDR: width and height at 16 and 20, its CRC over type and data at 29.
        qToBigEndian<quint32>(quint32(size.width()), bytes.data() + 16);
        // Both sizes have to be in place before the checksum below is taken, as it covers them.
        qToBigEndian<quint32>(quint32(size.height()), bytes.data() + 20);
        // The 17 bytes from offset 12 are the 4 of the chunk type and the 13 of its data, so they
        // end at 28, just before the checksum at 29. With a stale checksum a reader would reject
        // the file as damaged and never get to judge its size.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + 12), 17));
        qToBigEndian<quint32>(crc, bytes.data() + 29);
        return bytes;
    }
    // JPEG: the frame header after FF C0 holds height, then width.
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    // Only a baseline frame header is looked for. A file without one gives an empty result, which
    // the caller checks.
    if (frame < 0) {
        return {};
    }
    // After the two marker bytes come two bytes of length and one of precision, which puts the
    // height at 5 and the width at 7.
    put16(frame + 5, size.height());
    put16(frame + 7, size.width());
    return bytes;
}

// A stand-in for LibreOffice, "soffice" in folder: each run appends its
// profile folder to runs.log; the first aborts runs die by SIGABRT, after
// leaving a file in their profile; a later run refuses a profile that holds
// such a file and otherwise puts pdf into the --outdir under the input's
// base name, as LibreOffice does.
bool convertStandInOffice(const QString& folder, int aborts, const QString& pdf)
{
    // Both paths stand between single quotes in the script, so neither folder nor pdf may contain
    // a single quote.
    const QByteArray log = QFile::encodeName(folder + "/runs.log");
    // Each run logs itself before counting, so with aborts = 1 the first run reads 1 and dies, and
    // the second reads 2 and goes on. The check for the leftover file comes before the check for
    // dying, so a reused profile ends in exit code 3 and not in a second signal. The last argument
    // is taken as the input: minutes.odt becomes minutes.pdf. The ulimit line keeps the deliberate
    // aborts from leaving core files.
    const QByteArray script =
        "#!/bin/sh\n"
        "ulimit -c 0\n"
        "profile=''; outdir=''; previous=''; last=''\n"
        "for a in \"$@\"; do\n"
        "  case \"$a\" in -env:UserInstallation=file://*) profile=\"${a#-env:UserInstallation=file://}\";; esac\n"
        "  [ \"$previous\" = --outdir ] && outdir=\"$a\"\n"
        "  previous=\"$a\"; last=\"$a\"\n"
        "done\n"
        "echo \"$profile\" >> '" + log + "'\n"
        "runs=$(wc -l < '" + log + "')\n"
        "[ -e \"$profile/user/half-made\" ] && exit 3\n"
        "if [ \"$runs\" -le " + QByteArray::number(aborts) + " ]; then\n"
        "  touch \"$profile/user/half-made\"; kill -ABRT $$\n"
        "fi\n"
        "base=$(basename \"$last\"); cp '" + QFile::encodeName(pdf) + "' \"$outdir/${base%.*}.pdf\"\n";
    QFile file(folder + "/soffice");
    // True only when the whole script was written and made executable. The file is closed as the
    // function returns, which has to happen before a run, since Linux won't execute a file that is
    // still open for writing.
    return file.open(QIODevice::WriteOnly) && file.write(script) == script.size() &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// QTest finds the tests as private slots, so a helper placed among them would be run as a test;
// that is why the helpers stand outside the class. The class has no fields: what a test needs is
// local to it, and temporary folders vanish at its end, also when a check fails and returns early.
class ConvertTest : public QObject
{
    Q_OBJECT

private slots:
    void kindOfSortsByAddressAndSuffix_data()
    {
        QTest::addColumn<QString>("source");
        // Kinds travel as int, which QTest can store and print without a registration of the enum.
        QTest::addColumn<int>("kind");
        QTest::newRow("address in capitals") << "HTTPS://example.org/a.pdf" << int(Convert::WebPage);
        // The blank in front keeps the text from counting as an address, so the suffix decides and
        // the answer is Pdf, not WebPage.
        QTest::newRow("address after a blank") << " http://example.org/a.pdf" << int(Convert::Pdf);
        QTest::newRow("suffix in capitals") << "/x/photo.JPG" << int(Convert::Picture);
        QTest::newRow("svg is a web file") << "drawing.svg" << int(Convert::HtmlFile);
        QTest::newRow("json is text") << "data.json" << int(Convert::TextFile);
        QTest::newRow("rtf is Word") << "letter.rtf" << int(Convert::WordDocument);
        // Only "gz" is looked at. Neither "tar" nor the rest of the name plays a part.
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

    // Covers the small lookup functions together, mainly at their edges: values outside the enum,
    // empty lists, unknown names and files just too short.
    void namesPapersAndPdfCheck()
    {
        // Numbers on both sides of the known kinds must give a name too, so a stray value read
        // from elsewhere can be shown without reaching past a table.
        QCOMPARE(Convert::kindName(Convert::Kind(0)), QStringLiteral("Unknown"));
        QCOMPARE(Convert::kindName(Convert::Kind(10)), QStringLiteral("Unknown"));
        QCOMPARE(Convert::kindName(Convert::Kind(-1)), QStringLiteral("Unknown"));
        QCOMPARE(Convert::kindName(Convert::OpenDocumentFile), QStringLiteral("OpenDocument file"));
        QCOMPARE(Convert::sourceName("/a/b/report.final.docx"), QStringLiteral("report.final.docx"));
        // For an address the whole text is the name; only local paths are cut down to their last
        // part.
        QCOMPARE(Convert::sourceName("https://example.org/x/"), QStringLiteral("https://example.org/x/"));
        QCOMPARE(Convert::filterPatterns({"a"}), QStringLiteral("*.a"));
        QCOMPARE(Convert::filterPatterns({}), QString());
        QVERIFY(Convert::openFilter().startsWith("All supported files (*.jpg *.jpeg "));
        QVERIFY(Convert::openFilter().contains(" *.fodg *.pdf);;Pictures (*.jpg"));

        // 7 is a marker that shows whether the function wrote to its output. On a refusal the
        // value must stay as it was, and "fods" is refused here although kindOf counts it as an
        // OpenDocument file.
        int officeKind = 7;
        QVERIFY(!Convert::officeKindOf("fods", &officeKind));
        QCOMPARE(officeKind, 7);
        QVERIFY(Convert::officeKindOf("ods", &officeKind));
        QCOMPARE(officeKind, 1);

        // Names match whatever their case, but they aren't trimmed into another size: "a4 " with
        // its blank gives the default paper.
        QCOMPARE(Convert::paperFromName("LETTER"), QSizeF(612, 792));
        QCOMPARE(Convert::paperFromName("legal"), QSizeF(612, 1008));
        QCOMPARE(Convert::paperFromName("a4 "), Convert::defaultPaper());
        // Fresh options hold an invalid size, which keeps "no paper chosen" apart from every real
        // paper.
        QVERIFY(!Convert::Options().paper.isValid());

        QTemporaryDir dir;
        // Together with the five bytes of the mark this makes 64 bytes, which is still refused;
        // one more blank makes 65, the shortest length accepted. The file without the hyphen also
        // has 65 bytes, so only its mark can be the reason for the refusal.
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
        // E9 followed by a blank can't be UTF-8, so the text has to be read as windows-1252 for
        // the accents to come out right.
        QTest::newRow("windows-1252") << QByteArray("caf\xE9 cr\xE8me\r\n") << 1 << QStringLiteral("café crème");
        QTest::newRow("utf-8 with a mark") << QByteArray("\xEF\xBB\xBFna\xC3\xAFve") << 1 << QStringLiteral("naïve");
        // 200 lines filling 4 pages means that a page holds at least 50 and at most 66 of them. A
        // change of font size or margins that leaves this range breaks the row.
        QTest::newRow("long text runs onto pages") << QByteArray("line\n").repeated(200) << 4 << QStringLiteral("line");
    }

    // The page count and size are checked on every machine, the words and the font only where
    // poppler is installed.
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
        // This must hold before first() is called below; a PDF without pages would otherwise be
        // read past its end.
        QCOMPARE(int(info.pageSizes.size()), pages);
        // Qt's writer stores a standard paper in whole points.
        QVERIFY(qAbs(info.pageSizes.first().width() - Convert::defaultPaper().width()) < 1);
        QVERIFY(qAbs(info.pageSizes.first().height() - Convert::defaultPaper().height()) < 1);
        engine.close(info.docId);

        const QByteArray fonts = convertPoppler("pdffonts", {out});
        const QByteArray text = convertPoppler("pdftotext", {"-enc", "UTF-8", out, "-"});
        // pdffonts prints its heading even for a PDF without fonts, as in the row with the empty
        // file, so no output at all means that the tool is missing.
        if (fonts.isEmpty()) {
            QSKIP("pdffonts (poppler-utils) is not installed");
        }
        // In the empty row words is an empty string, which any text contains, so the check passes
        // there by itself.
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
        // Setting the length avoids writing 64 MB of data. One byte over the cap is the smallest
        // size that must be refused.
        QVERIFY(big.resize(Convert::maxTextBytes + 1));
        big.close();
        QString error;
        QVERIFY(!Convert::textToPdf(big.fileName(), dir.filePath("big.pdf"), Convert::Options(), &error));
        QCOMPARE(error, QStringLiteral("The text file is over 64 MB; Quorvale makes PDFs from text files up to that size."));
        // The refusal has to come before the output is created, so that no empty or partial PDF is
        // left behind.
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

    // Follows one JPEG through three steps: read without decoding, placed on a page, then decoded.
    // Both rows use the same pixels and differ only in the Exif segment.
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
        // Position 2 is just behind the start marker FF D8. The segment is 36 bytes: 2 of marker
        // plus the 34 that its length field 0x0022 counts. insert() changes jpeg itself, so the
        // comparison with page.bytes below covers the segment as well.
        const QString path = convertWrite(dir.filePath("photo.jpg"), jpeg.insert(2, exif));
        PicturePage page;
        QString error;
        QCOMPARE(Convert::pictureCount(path, &error), 1);
        QVERIFY(Convert::readPicture(path, 0, &page, &error));
        QCOMPARE(page.bytes, jpeg);
        // The size is that of the stored pixels, also in the turned row; the turning is told by
        // the flags alone.
        QCOMPARE(page.size, QSize(60, 40));
        QCOMPARE(page.flags, flags);
        // JFIF stores the density in whole numbers, so 11811 dots per metre, which is 299.9994
        // dpi, comes back as exactly 300.
        QCOMPARE(page.dpiX, 300.0);
        QCOMPARE(page.dpiY, 300.0);

        // The stored bytes go onto the page as they are, turned by the flags.
        PdfEngine engine;
        const int docId = engine.createDocument();
        PicturePageOptions options;
        // The paper is given upright. The 60 x 40 picture must turn it to landscape, while the
        // picture turned by Exif, shown as 40 x 60, must leave it upright.
        options.paper = QSizeF(595.276, 841.89);
        const EditResult added = engine.addPicturePage(docId, 0, page, options);
        QVERIFY2(added.ok, qPrintable(added.message));
        const QSizeF size = engine.info(docId).pageSizes.value(0);
        QCOMPARE(size.height() > size.width(), portrait);
        engine.close(docId);

        // Decoded on request, as upright pixels and without bytes.
        QVERIFY(Convert::decodePicture(path, 0, &page, &error));
        // The same page object still held the bytes and flags from readPicture, so these checks
        // also show that decodePicture clears what an earlier call left.
        QVERIFY(page.bytes.isEmpty());
        QCOMPARE(page.flags, 0u);
        // The quarter turn is now in the pixels themselves, which swaps width and height; flags
        // left at 4 would turn the picture twice.
        QCOMPARE(page.image.size(), flags ? QSize(40, 60) : QSize(60, 40));
    }

    void oversizedPicturesAreRefusedUndecoded_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("decode"); // decodePicture, else readPicture
        QTest::newRow("PNG read") << QByteArray("PNG") << false;
        QTest::newRow("PNG decoded") << QByteArray("PNG") << true;
        QTest::newRow("JPEG read as its bytes") << QByteArray("JPEG") << false;
        QTest::newRow("JPEG decoded") << QByteArray("JPEG") << true;
    }

    // A picture's size must be judged by its header, before memory for its pixels is asked for.
    // Both ways in are tried with both formats.
    void oversizedPicturesAreRefusedUndecoded()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, decode);
        QTemporaryDir dir;
        const QByteArray claiming = convertClaimingSize(format.constData(), QSize(20001, 20000));
        QVERIFY(!claiming.isEmpty());
        const QString path = convertWrite(dir.filePath("huge." + format.toLower()), claiming);
        // Shows that the altered header is believed. If the reader rejected it, the refusal below
        // would prove nothing about size.
        QCOMPARE(QImageReader(path).size(), QSize(20001, 20000));
        // One decoded copy would take 1.6 GB.
        const bool measured = PeakMemory::reset();
        // The peak never falls by itself, so it has to be reset first and only its growth counts.
        // Where the reset isn't possible, the memory check is left out and the sentence alone is
        // tested.
        const qint64 before = PeakMemory::peakKiB();
        PicturePage page;
        QString error;
        QVERIFY(!(decode ? Convert::decodePicture(path, 0, &page, &error)
                         : Convert::readPicture(path, 0, &page, &error)));
        QCOMPARE(error, QStringLiteral("Picture 1 is too large (20001 x 20000 pixels)."));
        // After a refusal the caller's page must hold nothing that could be mistaken for a
        // picture.
        QVERIFY(page.image.isNull() && page.bytes.isEmpty());
        if (measured) {
            // 200 MiB leaves room for ordinary allocations and is still an eighth of what one
            // decoded copy needs.
            const qint64 grown = PeakMemory::peakKiB() - before;
            QVERIFY2(grown < 200 * 1024, qPrintable(QString::number(grown)));
        }
    }

    void jfifDensityUnits_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<double>("dpi");
        // The 13 bytes are the start marker, the segment marker, its length, "JFIF" with its zero
        // byte, and the version. The unit byte comes next. The length is given because the literal
        // contains zero bytes, where a plain conversion would stop.
        const QByteArray start("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13);
        QTest::newRow("per inch") << start + QByteArray("\x01\x00\x48\x00\x48\x00\x00", 7) << 72.0;
        // Unit 2 counts dots per centimetre: 0x64 is 100, and 100 x 2.54 gives 254 dpi. In the row
        // above, unit 1 is per inch and 0x48 is simply 72.
        QTest::newRow("per centimetre") << start + QByteArray("\x02\x00\x64\x00\x64\x00\x00", 7) << 254.0;
        // With unit 0 the two numbers give only the shape of a pixel, so no resolution may be
        // derived from them. The result is 0 for unknown.
        QTest::newRow("aspect only") << start + QByteArray("\x00\x00\x01\x00\x01\x00\x00", 7) << 0.0;
        // 12 bytes end inside the version, before the unit; the function must notice this and not
        // read on.
        QTest::newRow("cut short") << start.left(12) << 0.0;
    }

    void jfifDensityUnits()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(double, dpi);
        // Starting from -1 shows that the function writes 0 for an unknown density and doesn't
        // leave the caller's value standing.
        double x = -1;
        double y = -1;
        Convert::jfifDensity(jpeg, &x, &y);
        QCOMPARE(x, dpi);
        QCOMPARE(y, dpi);
    }

    // Each row gives a page and the text expected on either side of the inserted elements. The
    // rule behind them is that the elements follow the doctype, if there is one, and precede
    // everything else, since a policy acts only on what comes after it.
    void scriptFreeCopyInsertsPolicy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("before"); // what precedes the inserted elements, after the mark
        QTest::addColumn<QByteArray>("after");  // what follows the base element
        QTest::newRow("doctype first") << "page.html" << QByteArray("<!DOCTYPE html>\n<html><head><title>t</title>")
                                       << QByteArray("<!DOCTYPE html>") << QByteArray("\n<html><head><title>t</title>");
        QTest::newRow("comment, then doctype")
            << "saved.html" << QByteArray("<!-- saved from url=(0014)about:internet -->\r\n<!doctype html><html>")
            << QByteArray("<!-- saved from url=(0014)about:internet -->\r\n<!doctype html>") << QByteArray("<html>");
        // Before the page's own head, which comes too late to hold the policy.
        QTest::newRow("content before head") << "page.htm" << QByteArray("<img src=x.png><html><head>")
                                             << QByteArray() << QByteArray("<img src=x.png><html><head>");
        QTest::newRow("no head") << "page.htm" << QByteArray("<p>hello</p>") << QByteArray() << QByteArray("<p>hello</p>");
        QTest::newRow("mark, no head") << "page.htm" << QByteArray("\xEF\xBB\xBF<p>x</p>") << QByteArray()
                                       << QByteArray("<p>x</p>");
        // The length 8 is the two bytes of the mark plus three characters of two bytes each. It
        // must be given because the literal contains zero bytes.
        QTest::newRow("utf-16 becomes utf-8")
            << "wide.html" << QByteArray("\xFF\xFE<\0p\0>\0", 8) << QByteArray() << QByteArray("<p>");
        // E9 is é in the declared charset and becomes C3 A9 in UTF-8. Left in place, the
        // declaration would contradict the new encoding.
        QTest::newRow("a declared charset is decoded, the declaration goes")
            << "latin.html" << QByteArray("<!doctype html><meta charset=\"iso-8859-1\"><p>caf\xE9</p>")
            << QByteArray("<!doctype html>") << QByteArray("<p>caf\xC3\xA9</p>");
        // The bytes 93 and 94 are curly quotes in windows-1252, which take three bytes each in
        // UTF-8. There is no doctype here, so the elements go before <html>.
        QTest::newRow("an http-equiv declaration goes too")
            << "old.html"
            << QByteArray("<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">"
                          "<p>\x93q\x94</p>")
            << QByteArray() << QByteArray("<html><head><p>\xE2\x80\x9Cq\xE2\x80\x9D</p>");
        // A doctype whose first ">" is inside a two-byte character of the
        // declared encoding: the elements go where the browser sees the
        // doctype end, and the copy is read as UTF-8, never as that encoding.
        QTest::newRow("elements hidden in a shifting encoding")
            << "jis.html"
            << QByteArray("<!doctype html \x1B$B>\x1B(B><html><head><meta charset=\"iso-2022-jp\">"
                          "<iframe src=\"x.txt\"></iframe>")
            << QByteArray("<!doctype html \xEF\xBF\xBD>") << QByteArray("<html><head><iframe src=\"x.txt\"></iframe>");
    }

    void scriptFreeCopyInsertsPolicy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        QTemporaryDir work;
        // A folder whose name a policy could misread unless it is encoded.
        const QString folder = dir.filePath("my pages; 'v2'");
        QVERIFY(QDir().mkpath(folder));
        const QString source = convertWrite(folder + "/" + name, content);
        QString error;
        const QString copy = Convert::scriptFreeCopy(source, work.path(), &error);
        // The copy keeps the base name but ends in ".html" whatever the source's suffix: page.htm
        // becomes inert-page.html. It goes to the work folder, so the page's own folder isn't
        // written to.
        QCOMPARE(copy, work.filePath("inert-" + QFileInfo(name).completeBaseName() + ".html"));
        QByteArray written = TestFiles::bytes(copy);
        // UTF-8 behind its mark, whatever the page was, and no declaration
        // that could make the browser read it otherwise.
        QVERIFY2(written.startsWith("\xEF\xBB\xBF"), written.constData());
        // With the mark removed, the positions below count from the first byte of the page, as
        // before does.
        written.remove(0, 3);
        // Bytes that aren't valid UTF-8 would turn into replacement characters on the way to
        // QString and differ after the way back.
        QCOMPARE(QString::fromUtf8(written).toUtf8(), written);
        QVERIFY2(!written.toLower().contains("charset"), written.constData());
        QVERIFY2(written.startsWith(before + "<meta http-equiv=\"Content-Security-Policy\" content=\""),
                 written.constData());
        // The search starts behind the text in front, so markup in that text can't be taken for
        // the end of the policy. The three characters found here are skipped again when the base
        // element is looked for.
        const qsizetype policyEnd = written.indexOf("\"/>", before.size());
        const QByteArray policy = written.mid(before.size(), policyEnd - before.size());
        QVERIFY2(policy.contains("default-src 'none'; script-src 'none';"), policy.constData());
        // The folder's files, named so that no character of the folder's name
        // can end the source.
        QVERIFY2(policy.contains("img-src file://*" + QUrl::toPercentEncoding(folder + "/", "/") + " data:"),
                 policy.constData());
        // The copy lies in another folder than the page, so relative links need the original
        // folder as their base. It must follow the policy directly, ahead of the page's own
        // markup.
        const QByteArray base = "<base href=\"" + QUrl::fromLocalFile(folder + "/").toEncoded() + "\"/>";
        QVERIFY(written.mid(policyEnd + 3).startsWith(base));
        if (!after.isEmpty()) {
            QCOMPARE(written.mid(policyEnd + 3 + base.size()), after);
        }
    }

    // Covers the sources that aren't rewritten as pages: an archive is passed on by its own path,
    // and a drawing is wrapped.
    void scriptFreeCopyOfArchivesAndDrawings()
    {
        QTemporaryDir dir;
        QTemporaryDir work;
        QString error;
        const QString archive = convertWrite(dir.filePath("saved.MHT"), "MIME");
        QCOMPARE(Convert::scriptFreeCopy(archive, work.path(), &error), archive);
        const QString drawing = convertWrite(dir.filePath("d.svg"), "<svg/>");
        const QByteArray page = TestFiles::bytes(Convert::scriptFreeCopy(drawing, work.path(), &error));
        QVERIFY(page.startsWith("<!doctype html>"));
        // Browsers run no scripts in a drawing shown through an img element. The address is
        // absolute, which is why this page needs no base element.
        QVERIFY(page.contains("<img src=\"" + QUrl::fromLocalFile(drawing).toEncoded() + "\">"));
        QVERIFY(!page.contains("<base"));
        // Failure is told by an empty path together with a sentence; the caller must check the
        // path before using it.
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
        // The tool's own words win over the general sentence, trimmed of blanks and of the line
        // end that echo adds. The next row says nothing, so there the exit code has to be named.
        QTest::newRow("own error text") << "sh" << "echo ' it broke ' >&2; exit 3" << false << "it broke";
        QTest::newRow("silent failure") << "sh" << "exit 4" << false << "Tool reported an error (exit code 4).";
        // The shell sends the signal to itself, which gives a real death by signal and not an exit
        // code that stands for one.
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
        // Starts as true so that the check at the end proves that runProcess sets it to false.
        // None of these outcomes comes from a stop or the time limit, which is what the flag
        // reports.
        bool ended = true;
        QCOMPARE(Convert::runProcess(program, {"-c", script}, 10, {}, "Tool", &error, nullptr, &ended), ok);
        // Qt names the system call that failed to start the program.
        QString pattern = QRegularExpression::escape(sentence);
        // escape() has put a backslash before the percent sign, so the placeholder is looked for
        // in that form. The anchored match below covers the whole sentence, so a row without a
        // sentence demands an empty error.
        pattern.replace(QStringLiteral("\\%1"), QStringLiteral("\\w+"));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(error).hasMatch(),
                 qPrintable(error));
        QVERIFY(!ended);
    }

    void stopAndTimeLimitEndTheWholeGroup_data()
    {
        QTest::addColumn<bool>("stopAsked");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("start"); // how the program starts its grandchild
        // Two ways to end a run times two ways to start the grandchild make four rows. With setsid
        // the grandchild leaves the process group, so a signal to the group alone wouldn't reach
        // it.
        for (const char* start : {"", "setsid "}) {
            const QString how = *start ? QStringLiteral(", a grandchild in a session of its own") : QString();
            QTest::addRow("stop%s", qPrintable(how)) << true << "Stopped." << start;
            QTest::addRow("time limit%s", qPrintable(how))
                << false << "Tool took longer than 1 seconds and was ended." << start;
        }
    }

    void stopAndTimeLimitEndTheWholeGroup()
    {
        QFETCH(bool, stopAsked);
        QFETCH(QString, sentence);
        QFETCH(QString, start);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("grandchild");
        // The program leaves a grandchild of its own, which must not outlive
        // it, even when it left the group.
        const QString script = QStringLiteral("%1sleep 60 & echo $! > '%2'; wait").arg(start, pidFile);
        // Asks to stop only once the line end is in the file, so the process number is complete
        // when it is read. An earlier stop could end the shell before the grandchild is known.
        const auto stop = [&] { return stopAsked && QFile::exists(pidFile) && TestFiles::bytes(pidFile).endsWith('\n'); };
        QString error;
        bool ended = false;
        QVERIFY(!Convert::runProcess("sh", {"-c", script}, 1, stop, "Tool", &error, nullptr, &ended));
        QCOMPARE(error, sentence);
        QVERIFY(ended);
        // The shell has no job control here, so setsid changes the session and then becomes sleep
        // in the same process. The number noted by the shell is therefore that of sleep in both
        // cases.
        const qint64 grandchild = TestFiles::bytes(pidFile).trimmed().toLongLong();
        // Unreadable text gives 0, and kill() with 0 addresses the caller's own process group, so
        // the check below would ask about the wrong processes.
        QVERIFY(grandchild > 0);
        // Polls because an ended process keeps its number until it is reaped, which may happen
        // shortly after runProcess returns.
        QTRY_VERIFY(!convertAlive(grandchild));
    }

    void timeLimitSentences_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("119 s") << 119 << "Chromium took longer than 119 seconds and was ended.";
        // 150 seconds are two and a half minutes and are given as 2: whole minutes, rounded down.
        // 119 seconds still count as seconds.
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
        // The expected answers follow the machine: with LibreOffice installed the rows expect its
        // name and no reason, without it an empty name and a sentence.
        const QString libre = Convert::findLibreOffice().isEmpty() ? QString() : "LibreOffice";
        // Without LibreOffice no Office file can be made, and the sentence
        // names no program that can't run here.
        const QString missing =
            libre.isEmpty() ? QStringLiteral("Office files are made into PDFs with LibreOffice, which isn't installed.")
                            : QString();
        QTest::newRow("unknown") << "x.xyz" << 0 << QString() << "Quorvale can't make a PDF from this kind of file.";
        QTest::newRow("pdf") << "x.pdf" << 0 << "Quorvale" << QString();
        QTest::newRow("text") << "x.txt" << 0 << "Quorvale" << QString();
        QTest::newRow("automatic Word file") << "x.docx" << 0 << libre << missing;
        QTest::newRow("automatic drawing") << "x.odg" << 0 << libre << missing;
        // A stored value of 1 must act like the automatic choice and give the same reason, so old
        // settings don't block a conversion.
        QTest::newRow("a stored Microsoft Office choice, Word file") << "x.docx" << 1 << libre << missing;
        QTest::newRow("a stored Microsoft Office choice, drawing") << "x.odg" << 1 << libre << missing;
        QTest::newRow("LibreOffice chosen")
            << "x.pptx" << 2 << libre << (libre.isEmpty() ? QStringLiteral("LibreOffice isn't installed.") : QString());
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
        // The return value and the reason exclude each other: a name comes with an empty reason,
        // and an empty name with a sentence that can be shown.
        QCOMPARE(Convert::checkConverter(Convert::kindOf(source), source, options, &reason), converter);
        QCOMPARE(reason, why);
    }

    // checkConverter accepts a PDF, but convertFile has no converter for one, so callers have to
    // deal with PDFs before they get here. The source isn't created, and the sentence is still
    // about its kind.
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
        QVERIFY(OfficeFixtures::writeOdt(source));
        const QString out = dir.filePath("out.pdf");
        QString error;
        QString used;
        QVERIFY2(Convert::convertFile(source, Convert::OpenDocumentFile, Convert::Options(), out, dir.path(), {},
                                      &error, &used),
                 qPrintable(error));
        QCOMPARE(used, QStringLiteral("LibreOffice"));
        // Without pdftotext the output is empty and the second half lets the check pass, so the
        // rest of the test still runs.
        QVERIFY(convertPoppler("pdftotext", {out, "-"}).contains("Minutes of the orchard meeting") ||
                QStandardPaths::findExecutable("pdftotext").isEmpty());
        // Neither the output folder nor the run's own profile stays.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // LibreOffice dying by a signal on its way (as it may on a first start
    // with a new profile) gets one more run, with another new profile, in the
    // converter and in the Office child alike; a second death is reported as
    // the first would have been.
    void libreOfficeRunsOnceMoreAfterDyingBySignal_data()
    {
        QTest::addColumn<bool>("child");
        QTest::addColumn<int>("aborts");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("error");
        // The child reports in its own words, with the program's name in front, so its sentence
        // differs from that of the converter for the same deaths.
        const QString childError = QStringLiteral(
            "LibreOffice: LibreOffice couldn't open the file (it may be damaged, protected by a password, or "
            "LibreOffice can't run here).");
        QTest::newRow("converter, converting at once") << false << 0 << 1 << QString();
        QTest::newRow("converter, dying once") << false << 1 << 2 << QString();
        // 9 is far more than the runs allowed, so every run dies. Exactly 2 runs show that there
        // is no third attempt.
        QTest::newRow("converter, dying every time") << false << 9 << 2 << "LibreOffice stopped unexpectedly.";
        QTest::newRow("Office child, dying once") << true << 1 << 2 << QString();
        QTest::newRow("Office child, dying every time") << true << 9 << 2 << childError;
    }
    void libreOfficeRunsOnceMoreAfterDyingBySignal()
    {
        QFETCH(bool, child);
        QFETCH(int, aborts);
        QFETCH(int, runs);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        // The file has 96 bytes, well above the 64 that isPdfFile still refuses, and so can pass
        // for a finished PDF.
        const QString pdf = convertWrite(dir.filePath("made.pdf"), "%PDF-1.4\n" + QByteArray(80, '%') + "\n%%EOF\n");
        QVERIFY(convertStandInOffice(bin, aborts, pdf));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        const auto oldPath = qScopeGuard([path] { qputenv("PATH", path); });
        const QString source = dir.filePath("minutes.odt");
        QVERIFY(OfficeFixtures::writeOdt(source));
        const QString work = dir.filePath("work");
        QVERIFY(QDir().mkpath(work));
        const QString out = dir.filePath("out.pdf");
        QString said;
        const bool made =
            child ? Convert::runOfficeChild(BuildTree::program(), source, out, 60, {},
                                            QStringLiteral("LibreOffice"), &said)
                  : Convert::convertFile(source, Convert::OpenDocumentFile, Convert::Options(), out, work, {}, &said,
                                         nullptr);
        QCOMPARE(made, error.isEmpty());
        if (!made) {
            QCOMPARE(said, error);
        }
        QCOMPARE(TestFiles::bytes(out) == TestFiles::bytes(pdf), made);
        const QStringList profiles =
            QString::fromLocal8Bit(TestFiles::bytes(bin + "/runs.log")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(profiles.size(), runs);
        // A set drops repeated paths, so equal sizes mean that no run got the profile of an
        // earlier one, which a death may have left half made.
        QCOMPARE(QSet<QString>(profiles.cbegin(), profiles.cend()).size(), runs);
        for (const QString& profile : profiles) {
            // The profiles of runs that died have to be removed as well, not only that of the run
            // that succeeded.
            QVERIFY2(!QFileInfo::exists(profile), qPrintable(profile));
        }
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
        // The skip comes after the conversion, so the run itself and the name of the program are
        // tested even without pdftotext.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QVERIFY2(text.contains("Plain words of the page"), text.constData());
        // "RAN" is also part of "RAN2", so this one check covers the script before the head and
        // the one in the body.
        QVERIFY(!text.contains("RAN"));
        // The browser's profile goes after the run; the inert copy stays for the caller.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // The paper chosen reaches the browser for a local page and a web
    // address alike, and a page that names its own size keeps it. The
    // browser lays a page out on its own grid, so sizes are met within a
    // point.
    void pagesPrintOnThePaperChosen_data()
    {
        QTest::addColumn<bool>("web");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QByteArray>("pageStyle");
        QTest::addColumn<QSizeF>("size");
        // A4 is 595.276 x 841.89 points; the whole numbers used here lie well inside the tolerance
        // of one point.
        QTest::newRow("local page, A4") << false << "a4" << QByteArray() << QSizeF(595, 842);
        QTest::newRow("local page, Letter") << false << "letter" << QByteArray() << QSizeF(612, 792);
        QTest::newRow("local page, Legal") << false << "legal" << QByteArray() << QSizeF(612, 1008);
        QTest::newRow("local page with a size of its own")
            << false << "a4" << QByteArray("<style>@page { size: 400pt 300pt }</style>") << QSizeF(400, 300);
        QTest::newRow("web address, A4") << true << "a4" << QByteArray() << QSizeF(595, 842);
        QTest::newRow("web address, Letter") << true << "letter" << QByteArray() << QSizeF(612, 792);
        QTest::newRow("web address with a size of its own")
            << true << "letter" << QByteArray("<style>@page { size: 400pt 300pt }</style>") << QSizeF(400, 300);
    }
    // The same HTML is used for both sources, as a file or as the server's answer, so a difference
    // in size can come only from the way the page was loaded.
    void pagesPrintOnThePaperChosen()
    {
        QFETCH(bool, web);
        QFETCH(QString, paper);
        QFETCH(QByteArray, pageStyle);
        QFETCH(QSizeF, size);
        if (Convert::findEdge().isEmpty()) {
            QSKIP("Chromium is not installed");
        }
        QTemporaryDir dir;
        const QByteArray html = "<!doctype html><html><head>" + pageStyle + "</head><body><p>Words</p></body></html>";
        TestHttpServer server;
        QVERIFY(server.start());
        TestHttpServer::Answer answer;
        answer.body = html;
        answer.contentType = "text/html";
        server.answer("/page.html", answer);
        const QString source =
            web ? server.base().toString() + "page.html" : convertWrite(dir.filePath("page.html"), html);
        Convert::Options options;
        options.paper = Convert::paperFromName(paper);
        const QString out = dir.filePath("page.pdf");
        QString error;
        // The local rows use the same helper, although only the web rows need the server while the
        // conversion runs.
        QVERIFY2(convertWhileServing(source, web ? Convert::WebPage : Convert::HtmlFile, options, out, dir.path(),
                                     &error),
                 qPrintable(error));
        PdfEngine engine;
        const DocInfo info = engine.open(out, {});
        QVERIFY(!info.pageSizes.isEmpty());
        const QSizeF made = info.pageSizes.first();
        engine.close(info.docId);
        QVERIFY2(qAbs(made.width() - size.width()) <= 1 && qAbs(made.height() - size.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(made.width()).arg(made.height())));
    }

    void localPageLoadsOnlyItsOwnFolder_data()
    {
        QTest::addColumn<bool>("scripts");
        QTest::newRow("scripts off") << false;
        QTest::newRow("scripts on") << true;
    }

    // The page asks for files in its folder, beside its folder and on the server, through markup
    // and through scripts. What reaches the PDF and the server's list of requests shows which of
    // them were loaded.
    void localPageLoadsOnlyItsOwnFolder()
    {
        QFETCH(bool, scripts);
        if (Convert::findEdge().isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty()) {
            QSKIP("Chromium or pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        TestHttpServer server;
        QVERIFY(server.start());
        convertServePicture(server, dir);
        // The server does have this answer and the picture, so a request would succeed if the
        // browser made it. Their absence then can't be put down to a missing file.
        server.answer("/s.css", 200, "p { color: red }");

        // The page's folder, a folder below it, and a sibling folder it must
        // not reach.
        const QString site = dir.filePath("my site");
        QVERIFY(QDir().mkpath(site + "/sub dir") && QDir().mkpath(dir.filePath("secret")));
        // Each picture has a size of its own, which is how pdfimages tells them apart: 40 x 30 and
        // 13 x 29 must be in the PDF, 31 x 11 from the sibling folder and 23 x 17 from the server
        // must not.
        convertPicture(site + "/pic.png", QSize(40, 30), Qt::red);
        convertPicture(site + "/sub dir/deep.png", QSize(13, 29), Qt::green);
        convertPicture(dir.filePath("secret/other.png"), QSize(31, 11), Qt::yellow);
        convertWrite(dir.filePath("secret/marker.html"), "<p>SECRETMARKER</p>");
        const QByteArray served = server.base().toEncoded();
        // The script joins its word from two parts, so SCRIPTRAN appears in the PDF only if the
        // script ran, not if its source were printed as text.
        const QString source = convertWrite(
            site + "/page.html",
            "<!doctype html><html><head><link rel=\"stylesheet\" href=\"" + served + "s.css\"></head><body>"
            "<p>Paragraph of the page</p><img src=\"pic.png\"><img src=\"sub%20dir/deep.png\">"
            "<iframe src=\"../secret/marker.html\"></iframe><img src=\"../secret/other.png\">"
            "<img src=\"" + served + "x.png\">"
            "<script>document.write('<p>SCRIPT' + 'RAN</p>'); fetch('" + served + "fetched').catch(() => 0);"
            "new Image().src = '" + served + "scripted.png';</script></body></html>");

        Convert::Options options;
        options.fileScripts = scripts;
        const QString out = dir.filePath("page.pdf");
        QString error;
        QVERIFY2(convertWhileServing(source, Convert::HtmlFile, options, out, dir.path(), &error), qPrintable(error));
        const QByteArray text = convertPoppler("pdftotext", {out, "-"});
        QVERIFY2(text.contains("Paragraph of the page"), text.constData());
        QVERIFY(!text.contains("SECRETMARKER"));
        // The option must work in both directions: the word is there with scripts on and absent
        // with them off.
        QCOMPARE(text.contains("SCRIPTRAN"), scripts);
        const QList<QSize> sizes = convertPictureSizes(out);
        QVERIFY(sizes.contains(QSize(40, 30)) && sizes.contains(QSize(13, 29)));
        QVERIFY(!sizes.contains(QSize(31, 11)) && !sizes.contains(QSize(23, 17)));
        // With scripts on, fetch and the new image also try to reach the server. The list must be
        // empty in that row too, so allowing scripts doesn't open the network to a local page.
        QCOMPARE(server.requests, QStringList());
    }

    // The counterpart to the local page: a page from a web address may load what it refers to. The
    // relative "x.png" resolves to "/x.png" on the same server.
    void webAddressLoadsWhatItNames()
    {
        if (Convert::findEdge().isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty()) {
            QSKIP("Chromium or pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        TestHttpServer server;
        QVERIFY(server.start());
        TestHttpServer::Answer page;
        page.body = "<!doctype html><html><body><p>Served words</p><img src=\"x.png\"></body></html>";
        page.contentType = "text/html";
        server.answer("/page.html", page);
        convertServePicture(server, dir);

        const QString out = dir.filePath("web.pdf");
        QString error;
        QVERIFY2(convertWhileServing(server.base().toString() + "page.html", Convert::WebPage, Convert::Options(),
                                     out, dir.path(), &error),
                 qPrintable(error));
        QVERIFY(convertPoppler("pdftotext", {out, "-"}).contains("Served words"));
        QVERIFY(convertPictureSizes(out).contains(QSize(23, 17)));
        // Together with the size found in the PDF this shows that the picture was requested during
        // the run and also printed.
        QVERIFY(server.requests.contains("/x.png"));
    }

    // The browser found on the search path prints; what it gives counts only
    // as a PDF.
    void browserOutputCountsOnlyAsAPdf_data()
    {
        QTest::addColumn<QByteArray>("printedBytes");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a PDF") << QByteArray("%PDF-1.7\n" + QByteArray(80, '%') + "\n%%EOF\n") << QString();
        QTest::newRow("no PDF") << QByteArray("<html>an error page</html>")
                                << "Chromium couldn't load the page (check the address and the internet connection).";
    }
    void browserOutputCountsOnlyAsAPdf()
    {
        QFETCH(QByteArray, printedBytes);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(!BrowserStandIn::write(bin, "chromium",
                                       BrowserStandIn::loadedPage() + BrowserStandIn::printed(5, printedBytes.toBase64()))
                     .isEmpty());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        const auto oldPath = qScopeGuard([path] { qputenv("PATH", path); });
        Convert::Options options;
        options.webScripts = false;
        const QString out = dir.filePath("web.pdf");
        QString error;
        QString used;
        const bool made = Convert::convertFile("https://example.invalid/page.html", Convert::WebPage, options, out,
                                               dir.path(), {}, &error, &used);
        QCOMPARE(error, sentence);
        QCOMPARE(made, sentence.isEmpty());
        // The program's name is set on failure too, so a caller can say which converter was used.
        QCOMPARE(used, QStringLiteral("Chromium"));
        if (made) {
            // The browser's bytes must arrive unchanged, as nothing is written over them after the
            // check.
            QCOMPARE(TestFiles::bytes(out), printedBytes);
        }
        // The browser's profile goes with the run.
        QCOMPARE(QDir(dir.path()).entryList({"chromium-*"}, QDir::Dirs), QStringList());
    }

    // A web address that gives no page ends in a sentence within the limit:
    // one whose server refuses the connection, and one whose server takes it
    // and never answers.
    void webAddressThatGivesNoPage_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("connection refused")
            << false << "Chromium couldn't load the page (check the address and the internet connection).";
        QTest::newRow("server never answers") << true << "Chromium took longer than 3 seconds and was ended.";
    }
    // Uses the real browser against a bare TCP port, since an HTTP test server would give an
    // answer.
    void webAddressThatGivesNoPage()
    {
        QFETCH(bool, silent);
        QFETCH(QString, sentence);
        if (Convert::findEdge().isEmpty()) {
            QSKIP("Chromium is not installed");
        }
        QTemporaryDir dir;
        // A port that was free a moment ago refuses; a listening server that
        // is never served keeps its connections waiting.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The port has to be read while the server listens; after close() it would be 0. Listening
        // first and closing afterwards yields a number that nobody else was using.
        const QString address = QStringLiteral("http://127.0.0.1:%1/page.html").arg(server.serverPort());
        if (!silent) {
            server.close();
        }
        Convert::Options options;
        // Short enough to keep the test quick, and the number that the expected sentence repeats.
        // In the refused row the browser's own failure has to be reported before these 3 seconds
        // are over.
        options.timeout = 3;
        QString error;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!convertWhileServing(address, Convert::WebPage, options, dir.filePath("web.pdf"), dir.path(), &error));
        QCOMPARE(error, sentence);
        // A wide margin over the 3 seconds allows for a slow start and the clean-up, but still
        // catches a run that ignores its limit.
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(!QFileInfo::exists(dir.filePath("web.pdf")));
    }
};

// A class with Q_OBJECT that is defined in a source file needs its moc code included in that same
// file, after the class, which is why the include below has to stay at the end.
QUORVALE_TEST(ConvertTest)
#include "ConvertTest.moc"

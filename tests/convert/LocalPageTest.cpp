// What a local web page can reach while it is made into a PDF: only the
// files of its own folder, whatever the page tries.
#include "TestRegistry.h"

#include "BrowserPipeClient.h"
#include "Convert.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

namespace {

// Gives back the path only if the whole content was written, and a null string otherwise, so a
// caller can keep the result as the file's name. An existing file is replaced. The parent folder
// has to exist already, because QFile creates no folders; that is why the tests call mkpath first.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // write() returns the number of bytes taken or -1, so comparing it with the full size catches
    // a short write as well as a failed one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return path;
}

// Looks the tool up in the PATH, runs it to its end and returns what it wrote to standard output.
// The exit code and standard error are not passed on: a tool that cannot start simply yields an
// empty result.
QByteArray runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    // Waits 30 seconds at most. If the tool is still running then, the QProcess destructor kills
    // it when the function returns.
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// The sizes of the pictures in a PDF.
QList<QSize> pictureSizes(const QString& pdf)
{
    QList<QSize> sizes;
    // pdfimages -list prints a table whose columns start with page, number, type, width and
    // height. A row such as "1 0 image 37 23 rgb ..." gives QSize(37, 23).
    for (const QByteArray& line : runTool("pdfimages", {"-list", pdf}).split('\n')) {
        // The columns are padded with runs of spaces; simplified() reduces each run to one, so
        // split() yields no empty entries that would shift the indexes.
        const QList<QByteArray> columns = line.simplified().split(' ');
        // The type column has to read "image", which drops the heading, where it reads "type", and
        // soft masks, which are listed as "smask". The size test comes first because the rule of
        // dashes and the empty last line have too few columns for at().
        if (columns.size() > 4 && columns.at(2) == "image") {
            sizes.append(QSize(columns.at(3).toInt(), columns.at(4).toInt()));
        }
    }
    return sizes;
}

// A PNG of a size that the tests find again among a PDF's pictures.
QByteArray picture(QSize size)
{
    // A format without alpha keeps transparency out of the picture. The fill is needed because a
    // new QImage has undefined pixels.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pictures are recognized in the PDF by their exact pixel size alone, so these two must differ
// from each other and from any other picture that a test page may hold.
const QSize outsideSize(37, 23);
const QSize insideSize(19, 41);

} // namespace

// Four tests, from the bare rule to whole conversions. The first asks Convert::localPageAllows
// directly and needs no browser; the other three print real pages, look into the PDF with the
// poppler tools, and are skipped where the browser or pdfimages is not found. A slot whose name
// ends in _data supplies the rows with which Qt Test runs the slot of the same name.
class LocalPageTest : public QObject
{
    Q_OBJECT

private slots:
    // What a local page may load while it is printed: its copy, data: URLs
    // and the files of its folder; nothing else, also through links.
    void localPageAllowsOnlyItsFolder_data()
    {
        QTest::addColumn<QString>("url"); // %1: the test's folder as a URL path
        QTest::addColumn<bool>("allowed");
        // The copy lies in "work", outside the page's folder, and is expected to pass only because
        // its path is handed over as the second argument.
        QTest::newRow("the copy") << "file://%1/work/inert-page.html" << true;
        QTest::newRow("the page's folder") << "file://%1/site/pic.png" << true;
        // The folder on disk is named "sub dir", so the URL has to be decoded before it is
        // compared with paths.
        QTest::newRow("below it") << "file://%1/site/sub%20dir/deep.png" << true;
        // A file URL may name localhost as its host and still mean this machine, unlike the host
        // "server" further down.
        QTest::newRow("localhost") << "file://localhost%1/site/pic.png" << true;
        QTest::newRow("a data: URL") << "data:image/png;base64,AAAA" << true;
        QTest::newRow("a sibling folder") << "file://%1/secret/notes.txt" << false;
        QTest::newRow("up and out") << "file://%1/site/../secret/notes.txt" << false;
        // %2E is an encoded dot, so this is the row above in another spelling. QString::arg fills
        // only the lowest numbered marker, %1, and therefore leaves %2E as it stands.
        QTest::newRow("encoded dots") << "file://%1/site/%2E%2E/secret/notes.txt" << false;
        // The link itself lies in the page's folder but leads to secret/notes.txt, so the answer
        // has to depend on the target and not on the link's own path.
        QTest::newRow("a link to outside") << "file://%1/site/link.txt" << false;
        // "site2" begins with "site": comparing the paths as plain prefixes, without a separator
        // at the end, would let this one through.
        QTest::newRow("a folder named like it") << "file://%1/site2/pic.png" << false;
        QTest::newRow("another host") << "file://server%1/site/pic.png" << false;
        // Nothing creates none.png, and a file that does not exist is expected to be refused even
        // inside the folder.
        QTest::newRow("a missing file") << "file://%1/site/none.png" << false;
        QTest::newRow("the network") << "http://127.0.0.1:9/x.png" << false;
        QTest::newRow("another scheme") << "ftp://example.invalid/x" << false;
        QTest::newRow("the system's files") << "file:///etc/passwd" << false;
    }

    void localPageAllowsOnlyItsFolder()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QTemporaryDir dir;
        for (const QString& folder : QStringList{"site/sub dir", "secret", "work", "site2"}) {
            QVERIFY(QDir().mkpath(dir.filePath(folder)));
        }
        // One byte is enough even for the .png files, since the expected answers depend on where a
        // file lies and not on what it holds.
        for (const QString& file : QStringList{"site/pic.png", "site/sub dir/deep.png", "secret/notes.txt",
                                    "work/inert-page.html", "site2/pic.png"}) {
            writeFile(dir.filePath(file), "x");
        }
        // QFile::link takes the target first and the name of the new link second.
        QVERIFY(QFile::link(dir.filePath("secret/notes.txt"), dir.filePath("site/link.txt")));
        // The temporary path is percent-encoded except for its slashes, as it becomes part of a
        // URL. Rows without %1, such as the data: URL, skip arg(), which would warn about a
        // missing marker.
        const QString address = url.contains("%1") ? url.arg(QString::fromUtf8(QUrl::toPercentEncoding(dir.path(), "/")))
                                                   : url;
        QCOMPARE(Convert::localPageAllows(dir.filePath("site"), dir.filePath("work/inert-page.html"), address),
                 allowed);
    }

    // Each page names a file outside its folder in its own way ("%1": that
    // file's URL, "%2": the URL of a style sheet and "%3" of a picture outside):
    // nothing of them reaches the PDF, and the page itself still prints.
    void outsideFilesStayOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("scripts");
        QTest::addColumn<QByteArray>("pageText"); // what must print

        // In ISO-2022-JP the escape sequence ESC $ B starts two-byte characters and ESC ( B
        // returns to ASCII. A decoder that follows the declared charset therefore does not see the
        // first ">" as the end of the doctype, while a reader of plain bytes does. The two
        // disagree about where the doctype ends.
        QTest::newRow("a charset that hides the policy")
            << "jis.html"
            << QByteArray("<!doctype html \x1B$B>\x1B(B><html><head><meta charset=\"iso-2022-jp\"></head><body>"
                          "<p>Page words</p><iframe src=\"%1\"></iframe></body></html>")
            << false << QByteArray("Page words");
        QTest::newRow("an iframe") << "frame.html"
                                   << QByteArray("<p>Page words</p><iframe src=\"%1\"></iframe>") << false
                                   << QByteArray("Page words");
        // "site" and "work" both lie beside "secret", so this relative address leads to the same
        // notes whether it is resolved from the page's folder or from the work folder.
        QTest::newRow("a relative iframe") << "up.html"
                                           << QByteArray("<p>Page words</p><iframe src=\"../secret/private-notes.txt\">"
                                                         "</iframe>")
                                           << false << QByteArray("Page words");
        // The expected text is empty here and in the two navigation rows. contains() is true for
        // an empty text, so these rows require only that a PDF is made and that nothing from
        // outside is in it.
        QTest::newRow("a frame set") << "frames.html"
                                     << QByteArray("<html><frameset rows=\"50%,50%\"><frame src=\"inside.html\">"
                                                   "<frame src=\"%1\"></frameset></html>")
                                     << false << QByteArray();
        QTest::newRow("a navigation by refresh")
            << "refresh.html" << QByteArray("<meta http-equiv=\"refresh\" content=\"0; url=%1\"><p>Page words</p>")
            << false << QByteArray();
        QTest::newRow("a navigation by script")
            << "script.html" << QByteArray("<p>Page words</p><script>location.href = '%1';</script>") << true
            << QByteArray();
        // The paragraph is overwritten only if the fetch succeeds. "Page words" in the PDF thus
        // shows that the script got nothing, besides the check for the private words.
        QTest::newRow("a fetch by script")
            << "fetch.html"
            << QByteArray("<p id=p>Page words</p><script>fetch('%1').then(r => r.text())"
                          ".then(t => document.getElementById('p').textContent = t);</script>")
            << true << QByteArray("Page words");
        QTest::newRow("an object") << "object.html"
                                   << QByteArray("<p>Page words</p><object data=\"%1\" type=\"text/plain\" width=400 "
                                                 "height=100></object>")
                                   << false << QByteArray("Page words");
        // The outside sheet adds the word OUTSIDESHEET after the body, so a sheet that was loaded
        // shows up in the text of the PDF.
        QTest::newRow("a style sheet's url()")
            << "style.html" << QByteArray("<style>@import url(\"%2\");</style><p>Page words</p>") << false
            << QByteArray("Page words");
        QTest::newRow("a linked style sheet")
            << "link.html" << QByteArray("<link rel=stylesheet href=\"%2\"><p>Page words</p>") << false
            << QByteArray("Page words");
        QTest::newRow("a picture") << "picture.html" << QByteArray("<p>Page words</p><img src=\"%3\">") << false
                                   << QByteArray("Page words");
        // A web archive in MIME form, naming all three outside files at once. Each part starts
        // with two hyphens and the boundary, so "----B" appears as "------B", and the last line
        // adds two more hyphens; the header lines need their CRLF ends.
        QTest::newRow("a saved page")
            << "saved.mht"
            << QByteArray("From: <Saved by Blink>\r\nSubject: saved\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/related; type=\"text/html\"; boundary=\"----B\"\r\n\r\n"
                          "------B\r\nContent-Type: text/html\r\nContent-Location: file:///saved/page.html\r\n\r\n"
                          "<html><body><p>Page words</p><iframe src=\"%1\"></iframe><img src=\"%3\">"
                          "<link rel=stylesheet href=\"%2\"></body></html>\r\n------B--\r\n")
            << false << QByteArray("Page words");
    }

    void outsideFilesStayOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, page);
        QFETCH(bool, scripts);
        QFETCH(QByteArray, pageText);
        if (Convert::findEdge().isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty()) {
            QSKIP("Chromium or pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        const QString site = dir.filePath("site");
        const QString secret = dir.filePath("secret");
        QVERIFY(QDir().mkpath(site) && QDir().mkpath(secret) && QDir().mkpath(dir.filePath("work")));
        const QString notes = writeFile(secret + "/private-notes.txt", "PRIVATENOTES of the user");
        const QString sheet = writeFile(secret + "/look.css", "body::after { content: \"OUTSIDESHEET\"; }");
        const QString photo = writeFile(secret + "/photo.png", picture(outsideSize));
        // The frame set row shows this file in its first frame.
        writeFile(site + "/inside.html", "<p>Inside words</p>");
        // These are plain replacements in the fetched copy of the page, so other percent signs, as
        // in rows="50%,50%", stay untouched.
        page.replace("%1", QUrl::fromLocalFile(notes).toEncoded())
            .replace("%2", QUrl::fromLocalFile(sheet).toEncoded())
            .replace("%3", QUrl::fromLocalFile(photo).toEncoded());
        // The page goes into "site", which makes that its folder and leaves "secret" outside.
        const QString source = writeFile(site + "/" + name, page);

        Convert::Options options;
        options.fileScripts = scripts;
        const QString out = dir.filePath("page.pdf");
        QString error;
        const bool made = Convert::convertFile(source, Convert::HtmlFile, options, out, dir.filePath("work"), {},
                                               &error, nullptr);
        // Conversion has to succeed in every row: a refused file may not make the whole page fail.
        // Checking this first also reports the converter's own message instead of a missing PDF.
        QVERIFY2(made, qPrintable(error));
        // The "-" makes pdftotext write to standard output, the only thing runTool returns.
        const QByteArray text = runTool("pdftotext", {out, "-"});
        QVERIFY2(!text.contains("PRIVATENOTES") && !text.contains("OUTSIDESHEET"), text.constData());
        QVERIFY2(text.contains(pageText), text.constData());
        QVERIFY(!pictureSizes(out).contains(outsideSize));
    }

    // The browser's own wall, without the copy's policy: the page itself is
    // printed, frames and all, and only what lies outside its folder fails.
    void theBrowserKeepsAPageToItsFolder()
    {
        if (Convert::findEdge().isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty()) {
            QSKIP("Chromium or pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        const QString site = dir.filePath("site");
        QVERIFY(QDir().mkpath(site) && QDir().mkpath(dir.filePath("secret")));
        const QString notes = writeFile(dir.filePath("secret/private-notes.txt"), "PRIVATENOTES of the user");
        const QString photo = writeFile(dir.filePath("secret/photo.png"), picture(outsideSize));
        writeFile(site + "/inside.html", "<p>Inside words</p>");
        writeFile(site + "/dot.png", picture(insideSize));
        // One page holds a frame and a picture from inside its folder and one of each from
        // outside, so a single print shows both what loads and what does not.
        const QString page = writeFile(
            site + "/page.html",
            "<p>Page words</p><iframe src=\"inside.html\"></iframe><img src=\"dot.png\"><iframe src=\"" +
                QUrl::fromLocalFile(notes).toEncoded() + "\"></iframe><img src=\"" +
                QUrl::fromLocalFile(photo).toEncoded() + "\">");
        // A profile of its own in the temporary folder keeps the test apart from a browser that is
        // already running and is removed together with that folder.
        QStringList arguments = {"--headless", "--disable-gpu", "--no-first-run",
                                 "--user-data-dir=" + dir.filePath("profile")};
        // Chromium does not start as root with its sandbox on, which is the usual case in
        // containers.
        if (::geteuid() == 0) {
            arguments.append("--no-sandbox");
        }
        BrowserPipeClient::Page printed;
        printed.url = QUrl::fromLocalFile(page).toString();
        printed.paper = QSizeF(595, 842);
        // The second argument is empty because there is no copy here: the page is printed from its
        // own folder and has to pass as one of its files. The lambda holds "site" by value, so it
        // does not depend on the local variable.
        printed.allowRequest = [site](const QString& url) { return Convert::localPageAllows(site, {}, url); };
        BrowserPipeClient browser("Chromium", 120, {});
        QByteArray pdf;
        QString error;
        QVERIFY2(browser.print(Convert::findEdge(), arguments, printed, "no PDF", &pdf, &error), qPrintable(error));
        // print() hands over the PDF as bytes, but the poppler tools are given a file name.
        const QString out = writeFile(dir.filePath("page.pdf"), pdf);
        const QByteArray text = runTool("pdftotext", {out, "-"});
        // Besides showing that the inner frame was printed, this guards the next check: if
        // pdftotext gave no output, the test would fail here rather than pass for lack of private
        // words.
        QVERIFY2(text.contains("Page words") && text.contains("Inside words"), text.constData());
        QVERIFY(!text.contains("PRIVATENOTES"));
        const QList<QSize> sizes = pictureSizes(out);
        QVERIFY(sizes.contains(insideSize));
        QVERIFY(!sizes.contains(outsideSize));
    }

    // A page whose style sheets and pictures all lie in its folder prints
    // whole (frames are never shown, wherever they lie).
    void aPageOfItsOwnFolderPrintsWhole()
    {
        if (Convert::findEdge().isEmpty() || QStandardPaths::findExecutable("pdfimages").isEmpty()) {
            QSKIP("Chromium or pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        const QString site = dir.filePath("site");
        QVERIFY(QDir().mkpath(site + "/parts") && QDir().mkpath(dir.filePath("work")));
        writeFile(site + "/parts/look.css", "body::after { content: \"SHEETWORDS\"; }");
        writeFile(site + "/parts/dot.png", picture(insideSize));
        // The bytes C3 A9 are the UTF-8 form of U+00E9. If the declared charset were lost on the
        // way to the PDF, each would print as other characters and the comparison below would
        // fail. The links are relative, so they must still lead to "parts" in the page's folder.
        const QString source = writeFile(
            site + "/page.html",
            "<!doctype html><html><head><meta charset=\"utf-8\"><link rel=stylesheet href=\"parts/look.css\">"
            "</head><body><p>Page words \xC3\xA9t\xC3\xA9</p><img src=\"parts/dot.png\"></body></html>");
        const QString out = dir.filePath("page.pdf");
        QString error;
        QVERIFY2(Convert::convertFile(source, Convert::HtmlFile, Convert::Options(), out, dir.filePath("work"), {},
                                      &error, nullptr),
                 qPrintable(error));
        const QString text = QString::fromUtf8(runTool("pdftotext", {out, "-"}));
        for (const QString& words : QStringList{"Page words \u00E9t\u00E9", "SHEETWORDS"}) {
            QVERIFY2(text.contains(words), qPrintable(text));
        }
        QVERIFY(pictureSizes(out).contains(insideSize));
    }
};

// Because the class with Q_OBJECT is defined in a .cpp file, the code that moc makes for it has to
// be included after the class.
QUORVALE_TEST(LocalPageTest)
#include "LocalPageTest.moc"

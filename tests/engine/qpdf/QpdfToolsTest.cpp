/*
 * Checks the helpers around qpdf: what they log and report, how PDF strings and names turn into
 * text and back, how documents are opened and written, and where a page's resources are found.
 * Documents come from TestPdf or are parsed from short literals, go through QpdfTools and are read
 * back with qpdf. Tests that expect silence hold a StderrCapture, which points the process's
 * standard error at a temporary file until its text is read. The log is a file that earlier tests
 * may have written to, so the checks look at its end or for a path of their own.
 */
#include "TestRegistry.h"

#include "TestPdf.h"
#include "labels/QpdfToolsLabels.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <set>

#include <stdexcept>
#include <unistd.h>

namespace {

// Captures what the process writes to its standard error while it lives.
class StderrCapture
{
public:
    // Redirects the descriptor itself, not a stream object, so output from C code, C++ streams and
    // libraries is caught alike.
    StderrCapture()
    {
        m_file.open();
        // Text still in the buffer belongs to the time before the capture; without the flush it
        // would land in the temporary file.
        fflush(stderr);
        // Keeps a second descriptor for the real standard error, the only way back once dup2 has
        // replaced the first.
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    // Covers a test that leaves early, through a failed check or an exception, before text() was
    // called.
    ~StderrCapture() { restore(); }

    // Reading ends the capture: what is printed afterwards goes to the real standard error again.
    QByteArray text()
    {
        restore();
        // The duplicated descriptor shares the file's position, which stands behind the last byte
        // written, so reading has to go back to 0.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // -1 means that standard error is already back. text() and the destructor both come here,
        // and only the first of them does the work.
        if (m_saved >= 0) {
            // Flushed while the descriptor still points at the temporary file, so that buffered
            // text counts as captured.
            fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            // Standard error has its own copy again after dup2, so the saved descriptor is closed
            // or each capture would leak one.
            close(m_saved);
            m_saved = -1;
        }
    }

    // Members are destroyed after the destructor's body, so the file outlives the redirection to
    // it.
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class QpdfToolsTest : public QObject
{
    Q_OBJECT

    QByteArray qpdfLog()
    {
        QFile f(AppData::subfolder("logs") + "/qpdf.log");
        // A log that can't be opened reads as empty, so the checks on its content fail instead of
        // passing unnoticed.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The fixture with its cross-reference offset broken, so that qpdf has to
    // rebuild the table by scanning the file.
    static QByteArray damaged(QByteArray pdf)
    {
        // Only the end of the file, from the last "startxref", is replaced. The objects before it
        // stay whole, which is why a scan can still find the pages. The input must contain that
        // word.
        const qsizetype at = pdf.lastIndexOf("startxref");
        pdf.truncate(at);
        pdf.append("startxref\n12\n%%EOF\n");
        return pdf;
    }

    // Two pages under one /Pages node under the tree's root, with resources
    // marked by where they sit ("own", "shared", "parent", ...) placed as the
    // row names.
    struct ResourceTree
    {
        QPDFObjectHandle page;  // the page looked at
        QPDFObjectHandle other; // its sibling
    };

    // where is the tag of a row in pageResourcesFollowTheTree_data, so renaming a row there
    // changes the tree it gets. A name that matches no branch, such as "missing", leaves the tree
    // without resources.
    static ResourceTree resourceTree(QPDF& qpdf, const QString& where)
    {
        // Each call parses a new direct dictionary: marked("own") gives << /Marker (own) >>.
        auto marked = [](const char* marker) {
            return QPDFObjectHandle::parse(std::string("<< /Marker (") + marker + ") >>");
        };
        QPDFObjectHandle root = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        QPDFObjectHandle parent = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        // The looping node is its own parent, so a search that climbs without remembering where it
        // has been would never end.
        parent.replaceKey("/Parent", where == "looping parents" ? parent : root);
        ResourceTree tree;
        tree.page = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        tree.other = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        // The nodes are linked upwards only, without /Kids, which is enough because the search for
        // resources climbs through /Parent.
        tree.page.replaceKey("/Parent", parent);
        tree.other.replaceKey("/Parent", parent);
        if (where == "own") {
            tree.page.replaceKey("/Resources", marked("own"));
        } else if (where == "own, indirect") {
            tree.page.replaceKey("/Resources", qpdf.makeIndirectObject(marked("indirect")));
        } else if (where == "shared") {
            // One indirect object serves both pages, so a change made to it in place would show on
            // the sibling.
            QPDFObjectHandle shared = qpdf.makeIndirectObject(marked("shared"));
            tree.page.replaceKey("/Resources", shared);
            tree.other.replaceKey("/Resources", shared);
        } else if (where == "inherited") {
            parent.replaceKey("/Resources", marked("parent"));
        } else if (where == "inherited from the root") {
            root.replaceKey("/Resources", marked("root"));
        } else if (where == "own hides inherited") {
            tree.page.replaceKey("/Resources", marked("own"));
            parent.replaceKey("/Resources", marked("parent"));
        } else if (where == "not a dictionary") {
            tree.page.replaceKey("/Resources", QPDFObjectHandle::newInteger(5));
        }
        return tree;
    }

    // The resources' /Marker; empty when they are no dictionary.
    static QString markerOf(QPDFObjectHandle resources)
    {
        // A dictionary without /Marker gives an empty text too, since textValue of a missing key
        // is empty.
        return resources.isDictionary() ? QpdfTools::textValue(resources.getKey("/Marker")) : QString();
    }

private slots:
    void writeLogFillsErrorAndLog()
    {
        QString error;
        // writeLog returns false even though it did its work, so a caller can return its result as
        // its own failure.
        QVERIFY(!QpdfTools::writeLog(&error, "fix-up of a.pdf", std::runtime_error("bad xref")));
        // The user's sentence; the library's words only in the log.
        QCOMPARE(error, QStringLiteral("The document couldn't be processed, so nothing was changed."));
        // Only the end is compared, because earlier entries may stand in the log and this one has
        // more text before the blank.
        QVERIFY(qpdfLog().endsWith(" fix-up of a.pdf: bad xref\r\n"));
    }

    void writeLogWithoutErrorOnlyLogs()
    {
        // A null error pointer is allowed: the log entry is written all the same.
        QVERIFY(!QpdfTools::writeLog(nullptr, "layers", std::runtime_error("no /OCProperties")));
        QVERIFY(qpdfLog().endsWith(" layers: no /OCProperties\r\n"));
    }

    void textValueDecodesEachEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("PDFDocEncoding ASCII") << QByteArray("Page 7") << QStringLiteral("Page 7");
        QTest::newRow("PDFDocEncoding accents 0x18-0x1F")
            << QByteArray("\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F")
            << QString::fromUtf16(u"\u02D8\u02C7\u02C6\u02D9\u02DD\u02DB\u02DA\u02DC");
        QTest::newRow("PDFDocEncoding punctuation 0x80-0x92")
            << QByteArray("\x80\x81\x84\x85\x8A\x8D\x8E\x92")
            << QString::fromUtf16(u"\u2022\u2020\u2014\u2013\u2212\u201C\u201D\u2122");
        QTest::newRow("PDFDocEncoding letters 0x93-0x9E")
            << QByteArray("\x93\x94\x95\x96\x9A\x9E")
            << QString::fromUtf16(u"\uFB01\uFB02\u0141\u0152\u0131\u017E");
        QTest::newRow("PDFDocEncoding euro and Latin-1")
            << QByteArray("\xA0 \xA9\xE9\xFF") << QString::fromUtf16(u"\u20AC \u00A9\u00E9\u00FF");
        // Each undefined byte becomes one U+FFFD, so three bytes still give three characters and
        // nothing is dropped.
        QTest::newRow("PDFDocEncoding undefined codes")
            << QByteArray("\x7F\x9F\xAD") << QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD");
        // The length is given because the bytes contain a zero, at which QByteArray would
        // otherwise end the literal.
        QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF\x00\x41", 4) << QStringLiteral("A");
        // The units D83D and DE00 join to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, one character,
        // and the pair 00 21 after them is the exclamation mark.
        QTest::newRow("UTF-16BE surrogate pair")
            << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00\x00\x21", 8) << QString::fromUtf16(u"\U0001F600!");
        // The low byte comes first here: 41 00 is U+0041 and B4 03 is U+03B4.
        QTest::newRow("UTF-16LE with BOM")
            << QByteArray("\xFF\xFE\x41\x00\xB4\x03", 6) << QString::fromUtf16(u"A\u03B4");
        // The three bytes of the mark only choose the encoding and don't appear in the text.
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC") << QString::fromUtf16(u"\u00E9\u20AC");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void textValueDecodesEachEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QpdfTools::textValue(QPDFObjectHandle::newString(bytes.toStdString())), text);
    }

    void nameAndTextValueOfOtherObjectsAreEmpty_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // nameValue keeps the leading slash.
        QTest::newRow("name") << "/Tx"
                              << "/Tx"
                              << "";
        QTest::newRow("string") << "(Tx)"
                                << ""
                                << "Tx";
        QTest::newRow("integer") << "12"
                                 << ""
                                 << "";
        QTest::newRow("null") << "null"
                              << ""
                              << "";
        // The string inside the dictionary must not be found: the helpers look at the object
        // itself, not into it.
        QTest::newRow("dictionary") << "<< /T (Tx) >>"
                                    << ""
                                    << "";
    }

    void nameAndTextValueOfOtherObjectsAreEmpty()
    {
        QFETCH(QString, object);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QPDFObjectHandle handle = QPDFObjectHandle::parse(object.toStdString());
        QCOMPARE(QpdfTools::nameValue(handle), name);
        QCOMPARE(QpdfTools::textValue(handle), text);
    }

    void textValueOfMissingKeyIsEmpty()
    {
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /T (x) >>");
        // getKey gives a null object for a key that isn't there, so callers needn't ask hasKey
        // before these helpers.
        QCOMPARE(QpdfTools::textValue(dict.getKey("/P")), QString());
        QCOMPARE(QpdfTools::nameValue(dict.getKey("/S")), QString());
    }

    void encodeTextPrefersPdfDocEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << "A-" << QByteArray("A-");
        QTest::newRow("special codes")
            << QString::fromUtf16(u"\uFB01\u20AC\u02D8") << QByteArray("\x93\xA0\x18");
        // One character outside PDFDocEncoding turns the whole string into UTF-16BE with its mark,
        // so the hyphen takes two bytes as well, 00 2D.
        QTest::newRow("Greek needs UTF-16")
            << QString::fromUtf16(u"\u0394-") << QByteArray("\xFE\xFF\x03\x94\x00\x2D", 6);
        // Byte A0 means the euro sign in PDFDocEncoding. Writing U+00A0 as that byte would read
        // back as a euro, so it has to go out as UTF-16.
        QTest::newRow("no-break space is not the euro code")
            << QString::fromUtf16(u"\u00A0") << QByteArray("\xFE\xFF\x00\xA0", 4);
    }

    void encodeTextPrefersPdfDocEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QpdfTools::encodeText(text), bytes);
        // Decoding the same bytes must give the text back, which ties the two directions together.
        QCOMPARE(QpdfTools::decodeText(bytes), text);
    }

    void openPdfRepairsDamagedFileSilently()
    {
        const QByteArray pdf = damaged(TestPdf::pages(3));
        QPDF qpdf;
        StderrCapture capture;
        QpdfTools::openPdf(qpdf, pdf, {});
        const int pages = int(qpdf.getAllPages().size());
        // Read before the first check, so that messages of the test framework don't end up in the
        // capture.
        const QByteArray printed = capture.text();
        QCOMPARE(pages, 3);
        // Shows that qpdf really had to repair the file; without a warning the silence checked
        // next would prove nothing.
        QVERIFY(qpdf.anyWarnings());
        QVERIFY2(printed.isEmpty(), printed.constData());
    }

    void openPdfThrowsOnUnreadableInput_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("not a PDF") << QByteArray("GIF89a not a document at all") << QByteArray();
        QTest::newRow("empty bytes") << QByteArray() << QByteArray();
        QTest::newRow("wrong password")
            << TestPdf::encrypt(TestPdf::pages(1), "user", "owner") << QByteArray("guess");
        QTest::newRow("missing password")
            << TestPdf::encrypt(TestPdf::pages(1), "user", "owner") << QByteArray();
    }

    void openPdfThrowsOnUnreadableInput()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QPDF qpdf;
        StderrCapture capture;
        bool threw = false;
        try {
            QpdfTools::openPdf(qpdf, pdf, password);
            // Either call may be the one that throws, as some damage shows only when the pages are
            // read.
            qpdf.getAllPages();
        } catch (const std::exception&) {
            threw = true;
        }
        // Checked outside the try block, so an input that opens without an exception fails the
        // test too.
        QVERIFY(threw);
        QVERIFY(capture.text().isEmpty());
    }

    void openPdfTakesThePassword()
    {
        const QByteArray pdf = TestPdf::encrypt(TestPdf::pages(2), "user", "owner");
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, "user");
        QCOMPARE(qpdf.getAllPages().size(), size_t(2));
    }

    void writePdfKeepsPagesAndEncryption()
    {
        const QByteArray pdf = TestPdf::encrypt(TestPdf::pages(2), "user", "owner");
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, "user");
        const QByteArray written = QpdfTools::writePdf(qpdf);
        QVERIFY(written.startsWith("%PDF-"));

        QPDF again;
        QpdfTools::openPdf(again, written, "user");
        // An unencrypted copy could open as well, password or not, so the encryption has to be
        // asked for separately.
        QVERIFY(again.isEncrypted());
        QCOMPARE(again.getAllPages().size(), size_t(2));
    }

    // Names made from what a user typed are written so that every reader
    // gets the same bytes back, "#" included, in every place a name can sit,
    // through every rewrite; the document keeps its own names after a write.
    void namesFromTextReadBackAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written"); // as the file holds it
        // "#XL" is no valid escape, yet the hash is still written as #23, so a reader has nothing
        // to guess.
        QTest::newRow("a hash that is no escape") << "Size#XL" << QByteArray("/Size#23XL");
        // Left alone, "#20" would read back as a blank. With the hash escaped, "#2320" reads as a
        // hash followed by "20".
        QTest::newRow("a hash that looks like one") << "No#20Way" << QByteArray("/No#2320Way");
        // A slash would start a new name and a blank would end this one, so both are written as
        // escapes.
        QTest::newRow("a slash and a blank") << "a/b c" << QByteArray("/a#2fb#20c");
        QTest::newRow("brackets") << "(x)" << QByteArray("/#28x#29");
        QTest::newRow("UTF-8") << QString::fromUtf8("Caf\xC3\xA9") << QByteArray("/Caf#c3#a9");
        // A PDF name can't hold a zero byte. The length 3 is given because the zero would
        // otherwise end the literal.
        QTest::newRow("a NUL is left out") << QString::fromUtf16(u"a\u0000b", 3) << QByteArray("/ab");
    }
    void namesFromTextReadBackAsTyped()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        // qpdf reads the bytes in place: they live as long as it does.
        const QByteArray bytes = TestPdf::pages(1);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, bytes, {});
        QPDFObjectHandle root = qpdf.getRoot();
        // The name is put in four places: as a direct value, in an array, as a dictionary key and
        // as an indirect object of its own.
        root.replaceKey("/QvValue", QpdfTools::nameFromText(text));
        root.replaceKey("/QvArray", QPDFObjectHandle::newArray({QpdfTools::nameFromText(text)}));
        const std::string key = QpdfTools::nameFromText(text).getName();
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        states.replaceKey(key, QPDFObjectHandle::newInteger(1));
        root.replaceKey("/QvKeys", states);
        root.replaceKey("/QvIndirect", qpdf.makeIndirectObject(QpdfTools::nameFromText(text)));

        const QByteArray first = QpdfTools::writePdf(qpdf);
        // The document's own names are as they were.
        QCOMPARE(QpdfTools::nameText(qpdf.getRoot().getKey("/QvValue")), text.remove(QChar(0)));
        QVERIFY(qpdf.getRoot().getKey("/QvKeys").hasKey(key));
        // Had the first write escaped the names inside the document, this one would escape them
        // again, "#23" becoming "#2323", and the bytes would differ.
        const QByteArray second = QpdfTools::writePdf(qpdf);
        QCOMPARE(second, first);

        // Written again from what was read: the names survive the round trip.
        QPDF read;
        QpdfTools::openPdf(read, first, {});
        const QByteArray again = QpdfTools::writePdf(read);
        // Both generations are checked: the file as first written and the one written from what
        // was read.
        for (const QByteArray& bytes : {first, again}) {
            QPDF check;
            // This stops only the printing. The warnings are still collected, so the check below
            // can tell that qpdf found nothing to complain about.
            check.setSuppressWarnings(true);
            QpdfTools::openPdf(check, bytes, {});
            QPDFObjectHandle checkedRoot = check.getRoot();
            QVERIFY(check.getWarnings().empty());
            // text has lost its zero character by now: the remove() after the first write changes
            // the string in place, so the comparisons here expect it gone.
            QCOMPARE(QpdfTools::nameText(checkedRoot.getKey("/QvValue")), text);
            QCOMPARE(QpdfTools::nameText(checkedRoot.getKey("/QvArray").getArrayItem(0)), text);
            QCOMPARE(QpdfTools::nameText(checkedRoot.getKey("/QvIndirect")), text);
            const std::set<std::string> keys = checkedRoot.getKey("/QvKeys").getKeys();
            // The dictionary holds a single key, and mid(1) takes off its slash, since
            // nameBytesText gets the bytes without it.
            QCOMPARE(QpdfTools::nameBytesText(QByteArray::fromStdString(*keys.begin()).mid(1)), text);
        }
        QPDF uncompressed;
        QpdfTools::openPdf(uncompressed, again, {});
        QPDFWriter plain(uncompressed);
        plain.setOutputMemory();
        // Object streams and compression are turned off so that the name stands readable in the
        // file and can be searched for as bytes.
        plain.setObjectStreamMode(qpdf_o_disable);
        plain.setCompressStreams(false);
        // Made before write() and alive until the test ends, so it covers the whole write.
        const QpdfTools::NameGuard names(uncompressed);
        plain.write();
        const std::shared_ptr<Buffer> buffer = plain.getBufferSharedPointer();
        const QByteArray file(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
        QVERIFY2(file.contains("/QvValue " + written), file.constData());
    }

    void namesReadAsUtf8OrPdfDocEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << QByteArray("Caf\xC3\xA9") << QString::fromUtf8("Caf\xC3\xA9");
        // E9 alone is no valid UTF-8, so the bytes are read one by one and give the same text as
        // the row above.
        QTest::newRow("one byte a character") << QByteArray("Caf\xE9") << QString::fromUtf8("Caf\xC3\xA9");
        QTest::newRow("PDFDocEncoding's own codes") << QByteArray("\x80\xA0") << QString::fromUtf8("\xE2\x80\xA2\xE2\x82\xAC");
        QTest::newRow("ASCII") << QByteArray("Yes") << "Yes";
    }
    void namesReadAsUtf8OrPdfDocEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QpdfTools::nameBytesText(bytes), text);
        // PDFium hands a name over read byte by byte as PDFDocEncoding.
        QCOMPARE(QpdfTools::nameTextFromPdfium(QpdfTools::decodeText(bytes)), text);
    }

    // A qpdf routine over a file turns every exception into its error and a
    // line in "qpdf.log"; nothing escapes to the caller.
    void readerReportsUnreadableFileInLog_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("not a PDF") << QByteArray("plain text, no PDF") << QByteArray();
        QTest::newRow("wrong password")
            << TestPdf::encrypt(TestPdf::pages(1), "user", "owner") << QByteArray("nope");
    }

    void readerReportsUnreadableFileInLog()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, password);
        QTemporaryDir dir;
        const QString path = TestPdf::write(dir.filePath("bad.pdf"), bytes);
        // Starts with one range, so that finding the list empty later proves that the failed read
        // cleared it.
        QList<LabelRange> ranges{LabelRange{}};
        QString error;
        StderrCapture capture;
        QVERIFY(!QpdfTools::readPageLabels(path, password, &ranges, &error));
        QVERIFY(capture.text().isEmpty());
        QVERIFY(ranges.isEmpty());
        // The user's sentence; the library's words only in the log.
        const QString label = QStringLiteral("page labels of %1: ").arg(path);
        // The two rows fail for different causes, so only the shared end of the sentence is
        // compared.
        QVERIFY2(error.endsWith(QStringLiteral(", so nothing was changed.")), qPrintable(error));
        // The path lies in a new temporary folder, so no older entry in the log can match.
        QVERIFY(qpdfLog().contains(" " + label.toUtf8()));
    }
    // Reading finds the nearest resources up the page tree and leaves the page
    // alone; a writer's resources are the page's alone, so that changing them
    // reaches no other page nor the tree.
    void pageResourcesFollowTheTree_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::newRow("own") << "own";
        QTest::newRow("own, indirect") << "indirect";
        QTest::newRow("shared") << "shared";
        QTest::newRow("inherited") << "parent";
        QTest::newRow("inherited from the root") << "root";
        QTest::newRow("own hides inherited") << "own";
        // No dictionary is to be found in this row and the two after it, hence the empty marker.
        QTest::newRow("missing") << QString();
        QTest::newRow("not a dictionary") << QString();
        QTest::newRow("looping parents") << QString();
    }

    void pageResourcesFollowTheTree()
    {
        QFETCH(QString, marker);
        QPDF qpdf;
        qpdf.emptyPDF();
        ResourceTree tree = resourceTree(qpdf, QString::fromUtf8(QTest::currentDataTag()));

        // unparseResolved writes out the page's dictionary instead of its "n 0 R" reference, so
        // the comparison below would notice any key that reading added.
        const std::string before = tree.page.unparseResolved();
        QCOMPARE(markerOf(QpdfTools::pageResources(tree.page)), marker);
        QCOMPARE(tree.page.unparseResolved(), before);

        QPDFObjectHandle own = QpdfTools::ownPageResources(tree.page);
        // A dictionary is expected even where the page had none, and it must be direct, since an
        // indirect one could be shared with other pages.
        QVERIFY(own.isDictionary() && !own.isIndirect());
        // The page's own dictionary carries over what it had or inherited, so gaining one loses no
        // fonts or images.
        QCOMPARE(markerOf(own), marker);
        own.replaceKey("/Added", QPDFObjectHandle::newBool(true));
        // A second call has to find the dictionary made by the first; a new copy from the parent
        // would lack /Added.
        QVERIFY(QpdfTools::ownPageResources(tree.page).hasKey("/Added"));
        QVERIFY(QpdfTools::pageResources(tree.page).hasKey("/Added"));
        QPDFObjectHandle others = QpdfTools::pageResources(tree.other);
        // In the rows where only the looked-at page has resources, the sibling has no dictionary
        // at all, which passes as well.
        QVERIFY(!others.isDictionary() || !others.hasKey("/Added"));
    }
};

QUORVALE_TEST(QpdfToolsTest)
#include "QpdfToolsTest.moc"

/*
 * Checks that saving a PDF through the engine writes the user's edits and no side effects of
 * showing the page. Fixtures are built byte by byte, exported by LibreOffice or encrypted by qpdf,
 * written to a temporary folder, opened in a TestEngine, edited and saved over themselves or under
 * a second name. The result is then compared with the original, as raw bytes where nothing should
 * have changed and object by object through qpdf where a rotation should show. The test class
 * holds the signer identity and the office letter across rows, while the working folder is made
 * afresh for each row.
 */
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestQpdf.h"
#include "QpdfProgram.h"
#include "annotations/AnnotSpec.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <set>

namespace {

// True when the file opened and took as many bytes as were given. The QFile closes as the function
// returns, so the engine or a command-line tool can read the path straight afterwards.
bool realWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file as other programs write it, byte for byte: bodies[i] is object i + 1
// (the text between "N G obj" and "endobj", generation 0 unless generations
// says otherwise), object 1 the catalog; a cross-reference table, a trailer
// with trailerExtra, and a "startxref" naming the table unless startXref is
// given.
QByteArray realRawPdf(const QList<QByteArray>& bodies, const QByteArray& trailerExtra = {},
                      const QMap<int, int>& generations = {}, qint64 startXref = -1)
{
    // The second line is a comment of four bytes above 127, the customary sign that the file holds
    // binary data and mustn't be treated as text.
    QByteArray pdf("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    QList<qint64> offsets;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const int number = int(i) + 1;
        // The offset is taken before the object is appended, so it points at the first digit of "N
        // G obj", which is where a cross-reference entry has to lead.
        offsets.append(pdf.size());
        pdf.append(QByteArray::number(number) + ' ' + QByteArray::number(generations.value(number, 0)) + " obj\n" +
                   bodies.at(i) + "\nendobj\n");
    }
    const qint64 xref = pdf.size();
    // Entry 0 heads the list of free objects and always carries generation 65535. With five bodies
    // the section header reads "0 6", since entry 0 counts too.
    pdf.append("xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n");
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        // Entries have a fixed width of 20 bytes: ten digits, a space, five digits, and " n " with
        // the newline. Readers find an entry by multiplication, so the padding and the space
        // before the newline must stay.
        pdf.append(QByteArray::number(offsets.at(i)).rightJustified(10, '0') + ' ' +
                   QByteArray::number(generations.value(int(i) + 1, 0)).rightJustified(5, '0') + " n \n");
    }
    // /Root takes the catalog's generation from the same map as the objects, so a catalog of
    // generation 1 is named "1 1 R". The fixed /ID keeps a fixture the same from run to run.
    pdf.append("trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) + " /Root 1 " +
               QByteArray::number(generations.value(1, 0)) + " R " + trailerExtra +
               " /ID [<8a1f3c0e5b2d4e6f8a1f3c0e5b2d4e6f> <8a1f3c0e5b2d4e6f8a1f3c0e5b2d4e6f>] >>\nstartxref\n" +
               QByteArray::number(startXref >= 0 ? startXref : xref) + "\n%%EOF\n");
    return pdf;
}

// /Length counts data alone; the newline before "endstream" belongs to the syntax and is left out
// of the count.
QByteArray realStream(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One A4 page as an office suite writes it (long decimals), changed as kind
// says.
QByteArray realFixture(const QString& kind)
{
    // These defaults become objects 1 to 5 in the order catalog, pages, page, content, font, and
    // whatever a branch puts in more follows from object 6. The references written in the branches
    // depend on that order. A kind that no branch names, such as "long-decimal box", gets the
    // defaults as they stand.
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    QByteArray box = "/MediaBox [0 0 595.303937007874 841.889763779528]";
    QByteArray pageExtra;
    QByteArray font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QList<QByteArray> more;
    QByteArray trailer;
    QMap<int, int> generations;
    const QByteArray content = realStream({}, "BT /F1 24 Tf 72 720 Td (Hello) Tj ET");
    if (kind == QLatin1String("inherited long-decimal box")) {
        pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 " + box + " >>";
        // With its own box emptied, the page has to inherit the one on the /Pages node.
        box.clear();
    } else if (kind == QLatin1String("box of a float's digits")) {
        // Digits as a single-precision float leaves them: 841.92 held in a float is about
        // 841.919983, which prints as 841.91998 in eight digits.
        box = "/MediaBox [0 0 594.95996 841.91998]";
    } else if (kind == QLatin1String("long-decimal font box")) {
        // The font names objects 6 and 7, so the widths must go into more before the descriptor.
        font = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths 6 0 R "
               "/FontDescriptor 7 0 R /Encoding /WinAnsiEncoding >>";
        QByteArray widths("[");
        // Codes 32 to 126 make 95 widths, one for each code from /FirstChar to /LastChar.
        for (int c = 32; c <= 126; ++c) {
            widths.append(" 556.15234375");
        }
        more << widths + " ]"
             << "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-664.55078125 -324.70703125 "
                "2000.48828125 1005.37109375] /ItalicAngle 0 /Ascent 905.2734375 /Descent -211.9140625 "
                "/CapHeight 716.30859375 /StemV 80.1234567891 >>";
    } else if (kind == QLatin1String("long-decimal comment")) {
        // The annotation is object 6 and its appearance stream object 7. Rectangle, colour, border
        // and drawing all carry more digits than a float can hold, so a value passed through the
        // renderer and written back would show as a difference.
        pageExtra = "/Annots [6 0 R]";
        more << "<< /Type /Annot /Subtype /Square /Rect [56.7565760732 600.123456789 200.987654321 700.55555555] "
                "/C [0.2039215686 0.3960784314 0.6431372549] /Border [0 0 1.33333333333] /F 4 /AP << /N 7 0 R >> >>"
             << realStream("/Type /XObject /Subtype /Form /BBox [0 0 144.2310782478 100.43209876]",
                           "0.2039215686 0.3960784314 0.6431372549 RG 0.5 0.5 143.2310782478 99.43209876 re S");
    } else if (kind == QLatin1String("form under NeedAppearances")) {
        // The text field has a value but no /AP, and /NeedAppearances asks a viewer to build the
        // appearance itself. Whatever is built while the page is drawn mustn't end up in the saved
        // file.
        catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true "
                  "/DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>";
        pageExtra = "/Annots [6 0 R]";
        more << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Written) /Rect [72 600 272 624] /F 4 "
                "/P 3 0 R /DA (/Helv 12 Tf 0 g) >>";
    } else if (kind == QLatin1String("check box with null appearances")) {
        // The /AP entry is there, but its states are null, which in PDF means the same as not
        // being there. The box therefore has no appearance to show, though its dictionary looks as
        // if it had.
        catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>";
        pageExtra = "/Annots [6 0 R]";
        more << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Tick) /V /Off /Rect [72 600 92 620] /F 4 "
                "/P 3 0 R /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /AP << /N << /Yes null /Off null >> "
                "/D << /Yes null /Off null >> >> >>";
    } else if (kind == QLatin1String("object of generation 2")) {
        // Only the content stream, object 4, gets the new generation here; the page's reference to
        // it is changed further down to match.
        generations.insert(4, 2);
    } else if (kind == QLatin1String("catalog and information of generation 1")) {
        // The information dictionary is object 6, so the trailer entry below must say "6 1 R";
        // realRawPdf sees to the catalog's reference.
        generations.insert(1, 1);
        generations.insert(6, 1);
        more << "<< /Title (Kept title) /Producer (Another editor) >>";
        trailer = "/Info 6 1 R";
    } else if (kind == QLatin1String("page labels and metadata by reference")) {
        catalog = "<< /Type /Catalog /Pages 2 0 R /PageLabels 6 0 R /Metadata 7 0 R >>";
        const QByteArray xml = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                               "</x:xmpmeta><?xpacket end='w'?>";
        // Page labels and metadata sit in objects of their own, 6 and 7. The ">" after the
        // hexadecimal digits is the end mark that ASCIIHexDecode expects.
        more << "<< /Nums [0 << /S /r >>] >>"
             << realStream("/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode", xml.toHex() + ">");
    } else if (kind == QLatin1String("outline-less catalog with an empty name dictionary")) {
        // An empty /Names dictionary is legal and has to survive a save: dropping it or filling it
        // would change the catalog.
        catalog = "<< /Type /Catalog /Pages 2 0 R /Names << >> /ViewerPreferences << /DisplayDocTitle true >> >>";
    }
    const QByteArray page = "<< /Type /Page /Parent 2 0 R " + box + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
                            ">> " + pageExtra + " >>";
    // A reference must carry its object's generation, or it leads to nothing. The replacement
    // works on a copy because page is const and replace changes the array it is called on.
    if (generations.contains(4)) {
        // The page names its content under its generation.
        return realRawPdf(QList<QByteArray>{catalog, pages, QByteArray(page).replace("4 0 R", "4 2 R"), content, font} +
                              more,
                          trailer, generations);
    }
    return realRawPdf(QList<QByteArray>{catalog, pages, page, content, font} + more, trailer, generations);
}

// pdf encrypted by qpdf as kind says ("AES-256", "RC4-128", "AES-128") under
// these passwords.
QByteArray realEncrypted(const QByteArray& pdf, const QString& kind, const char* user, const char* owner)
{
    QPDF in;
    // qpdf reads from pdf's own memory and fetches objects as it needs them, so the array has to
    // outlive the write below, which it does as the caller's argument.
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(in);
    writer.setOutputMemory();
    // Gives a constant file /ID in place of one derived from the time and other changing input.
    writer.setStaticID(true);
    if (kind == QLatin1String("AES-256")) {
        // The flags grant every permission, so that a restriction in the file can't be what
        // decides how an edit or a save turns out. The last one encrypts the metadata as well.
        writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true);
    } else if (kind == QLatin1String("RC4-128")) {
        writer.setR3EncryptionParametersInsecure(user, owner, true, true, true, true, true, true, qpdf_r3p_full);
    } else {
        // Any kind other than the two above lands here. The last flag picks AES; with false the
        // same security handler would use RC4.
        writer.setR4EncryptionParametersInsecure(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true,
                                                 true);
    }
    writer.write();
    // The writer hands the buffer over to the caller, and the QByteArray copies the bytes before
    // the unique_ptr frees them.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// The security of an encrypted file as qpdf reads it: "V/R" and the stream
// and string methods.
QString realSecurity(const QByteArray& pdf, const QByteArray& password)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, password);
    int revision = 0;
    int permissions = 0;
    int version = 0;
    QPDF::encryption_method_e streams = QPDF::e_none;
    QPDF::encryption_method_e strings = QPDF::e_none;
    QPDF::encryption_method_e files = QPDF::e_none;
    // The call also gives the method for embedded files, which the text below leaves out.
    if (!qpdf.isEncrypted(revision, permissions, version, streams, strings, files)) {
        return QStringLiteral("none");
    }
    // An AES-256 file written by realEncrypted has version 5 and revision 6, so its text starts
    // "5/6"; qpdf's numbers for the two methods follow. The text is meant for comparing two files,
    // not for reading.
    return QStringLiteral("%1/%2 %3 %4").arg(version).arg(revision).arg(int(streams)).arg(int(strings));
}

// What differs between two files as qpdf reads them: "N" for an object that
// is new or of another kind, "N /Key" for each entry of a dictionary (a
// stream's too, and "N data" for its data) that differs; the trailer's /ID
// and /Size and the cross-reference stream aside.
QStringList realDifferences(const QByteArray& before, const QByteArray& after, const QByteArray& password = {})
{
    QPDF old;
    QPDF now;
    QpdfTools::openPdf(old, before, password);
    QpdfTools::openPdf(now, after, password);
    QStringList differences;
    // The walk goes over the objects of the later file and looks each one up in the earlier one,
    // so an object that a save adds is noticed even if nothing refers to it.
    for (QPDFObjectHandle object : now.getAllObjects()) {
        const QPDFObjGen og = object.getObjGen();
        // Looked up by number and generation together. A number the old file doesn't have gives a
        // null object, which the test below reports as new.
        QPDFObjectHandle was = old.getObject(og);
        const QString id = QString::number(og.getObj());
        // A save may append a cross-reference stream as an object of its own; that is bookkeeping
        // of the file and not a change to the document.
        if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/XRef")) {
            continue;
        }
        if (was.isNull() || was.isStream() != object.isStream() || was.isDictionary() != object.isDictionary()) {
            differences << id;
            continue;
        }
        QPDFObjectHandle a = was.isStream() ? was.getDict() : was;
        QPDFObjectHandle b = object.isStream() ? object.getDict() : object;
        if (!a.isDictionary()) {
            // unparse writes a reference as "N G R" without following it, so an array is compared
            // by what it names. The objects named are compared in their own turn of the loop.
            if (a.unparse() != b.unparse()) {
                differences << id;
            }
            continue;
        }
        // Keys of both sides are gathered so that an entry removed shows as well as one added:
        // getKey gives null for a missing key, and "null" differs from the other side's text.
        std::set<std::string> keys;
        for (const std::string& key : a.getKeys()) {
            keys.insert(key);
        }
        for (const std::string& key : b.getKeys()) {
            keys.insert(key);
        }
        for (const std::string& key : keys) {
            // /Length is passed over because the data itself is compared below, and a stream may
            // be stored at another length with the same content.
            if (key != "/Length" && a.getKey(key).unparse() != b.getKey(key).unparse()) {
                differences << id + ' ' + QString::fromStdString(key);
            }
        }
        if (was.isStream() && TestQpdf::streamData(was) != TestQpdf::streamData(object)) {
            differences << id + QStringLiteral(" data");
        }
    }
    return differences;
}

// What "qpdf --check" says of the file opened with password; empty when it
// passes without errors or warnings.
QString realCheck(const QString& path, const QByteArray& password)
{
    // qpdf ends with 0 only when it found nothing to report; warnings alone give 3, so they too
    // make this return the tool's output.
    const TestCertificates::Tool qpdf = TestCertificates::runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=") + QString::fromUtf8(password), path});
    return qpdf.ran && qpdf.exitCode == 0 ? QString() : QString::fromLocal8Bit(qpdf.output);
}

// pdfsig's word on a signed file: whether it covers the whole document; true
// when pdfsig isn't installed.
bool realWhollySigned(const QString& path)
{
    const TestCertificates::Tool pdfsig = TestCertificates::runTool(QStringLiteral("pdfsig"), {path});
    if (!pdfsig.ran) {
        return true;
    }
    // For a signature that leaves bytes uncovered pdfsig prints "Not total document signed". The
    // search minds upper and lower case, so that line doesn't match the capital "Total".
    if (!pdfsig.output.contains("Total document signed")) {
        qWarning() << pdfsig.output;
        return false;
    }
    return true;
}

// A one-page letter as the office suite exports it: a flat text document
// made here and converted by LibreOffice in a profile of its own under dir;
// empty when LibreOffice isn't installed or the conversion failed (error
// says why).
QByteArray realOfficeLetter(const QString& dir, QString* error)
{
    // LibreOffice names the converted file after its source, so "letter" here decides the
    // "letter.pdf" read back below.
    const QString document = dir + QStringLiteral("/letter.fodt");
    const QByteArray text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
        "<text:h text:outline-level=\"1\">Quarterly note</text:h>"
        "<text:p>A short letter written in the office suite, to be signed and kept as it is.</text:p>"
        "</office:text></office:body></office:document>\n";
    if (!realWrite(document, text)) {
        *error = QStringLiteral("the document could not be written");
        return {};
    }
    // A separate profile keeps the conversion away from the user's settings and from an office
    // instance that may already be running under the usual one.
    const TestCertificates::Tool soffice = TestCertificates::runTool(
        QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir + QStringLiteral("/profile")).toString(),
         QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
         QStringLiteral("pdf"), QStringLiteral("--outdir"), dir, document});
    const QByteArray pdf = TestFiles::bytes(dir + QStringLiteral("/letter.pdf"));
    // Success is judged by whether a PDF came out. If none did, the tool's output becomes the
    // reason, or the note that it isn't installed when it couldn't be run.
    if (pdf.isEmpty()) {
        *error = soffice.ran ? QString::fromLocal8Bit(soffice.output) : QStringLiteral("LibreOffice is not installed");
    }
    return pdf;
}

// The object number of the file's first page.
int realFirstPage(const QByteArray& pdf)
{
    // The built fixtures have their page at object 3, but an exported letter numbers its objects
    // as it likes, so the number is looked up. The file must have at least one page.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    return qpdf.getAllPages().front().getObjGen().getObj();
}

} // namespace

// Files as other programs write them saved as the user left them: a save
// without a change is the file's bytes, and one after an edit adds only what
// the edit changed, whatever the renderer rounded or made while showing the
// pages.
class RealFileSaveTest : public QObject
{
    Q_OBJECT

private:
    // Replaced for every data row by init and cleanup, so that a "copy.pdf" of one row is never
    // found by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The identity signedPdf signs with; initTestCase sets it before the first row.
    QString m_id;
    // Lives as long as the test object, unlike m_dir, because the letter is converted once and
    // used by many rows.
    QTemporaryDir m_officeDir;
    QByteArray m_office;
    QString m_officeError;

    // The fixture of kind: the office suite's letter, or one written here.
    QByteArray fixture(const QString& kind)
    {
        if (kind != QLatin1String("office-suite letter")) {
            return realFixture(kind);
        }
        // The letter is converted when a row first asks for it and kept in m_office. A recorded
        // error text likewise keeps later rows from starting the conversion again.
        if (m_office.isEmpty() && m_officeError.isEmpty()) {
            m_office = realOfficeLetter(m_officeDir.path(), &m_officeError);
        }
        return m_office;
    }

    QByteArray signedPdf(const QByteArray& pdf)
    {
        // The rectangle has long decimals on purpose, so that the signature's own box is also a
        // number that would show rounding.
        QpdfTools::SignRequest request;
        request.name = QStringLiteral("Signer Example");
        request.rect = QRectF(56.7565760732, 700.123456789, 150.333333333, 40.987654321);
        return TestCertificates::signPdf(pdf, request, m_id, QStringLiteral("signing")).bytes;
    }

    // Runs the edit named on the document: none, one kept, or one undone.
    void edit(TestEngine& engine, int docId, const QString& kind)
    {
        // The 1 is a quarter turn and -1 takes it back; the test of repaired files finds /Rotate
        // 90 after a single one. A change called "nothing" matches no branch and leaves the
        // document alone.
        if (kind == QLatin1String("rotated")) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        } else if (kind == QLatin1String("rotated and back")) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
            QVERIFY(engine.rotatePages(docId, {0}, -1).ok);
        } else if (kind == QLatin1String("comment added and removed")) {
            AnnotSpec square;
            square.subtype = 5;
            square.rect = QRectF(100, 100, 120, 80);
            square.color = Qt::red;
            const PdfEngine::EditResult added = engine.addAnnot(docId, square);
            QVERIFY2(added.ok, qPrintable(added.message));
            // The annotation is removed by the name the engine reported when adding it, so the
            // page should be left as it was before.
            QVERIFY(engine.removeAnnot(docId, 0, added.names.value(0)).ok);
        } else if (kind == QLatin1String("pages inserted and undone")) {
            // The document has one page, index 0, so the imported page goes in at index 1 and
            // deleting index 1 takes out just that page. The change is undone by a second edit,
            // not by an undo command.
            const QString other = m_dir->filePath(QStringLiteral("other.pdf"));
            QVERIFY(realWrite(other, realFixture({})));
            const PdfEngine::EditResult inserted = engine.importPages(docId, other, {}, {}, 1);
            QVERIFY2(inserted.ok, qPrintable(inserted.message));
            QVERIFY(engine.deletePages(docId, {1}).ok);
        }
    }

    // Draws the first page as the page view would, so that the renderer makes
    // what it makes while drawing.
    static bool draw(PdfEngine& engine, int docId)
    {
        // The spy is connected before the request so that no signal can slip by. qWaitFor keeps
        // the event loop running and gives false if nothing was rendered within ten seconds.
        QSignalSpy drawn(&engine, &PdfEngine::rendered);
        engine.requestRender(docId, 0, 1.0, 0, 1, 1, 0);
        return QTest::qWaitFor([&drawn] { return !drawn.isEmpty(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        // Runs once before the tests; if it fails, Qt Test runs none of them, so signedPdf isn't
        // reached without an identity.
        QString error;
        m_id = TestCertificates::exampleSigner(&error);
        QVERIFY2(!m_id.isEmpty(), qPrintable(error));
    }
    // Qt Test calls init and cleanup around each data row, not just around each test function.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void savesWriteOnlyTheUsersChanges_data()
    {
        // QFETCH finds columns by these names and types, and the values streamed into a row must
        // come in this order.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sign");
        QTest::addColumn<bool>("saveAs");
        // Twelve kinds, five changes, signed or not, saved or saved as: 240 rows. The texts must
        // match those in fixture, realFixture and edit letter for letter, since an unknown kind
        // quietly yields the plain page and an unknown change no edit.
        for (const char* kind : {"long-decimal box", "inherited long-decimal box", "box of a float's digits",
                                 "long-decimal font box", "long-decimal comment", "form under NeedAppearances",
                                 "check box with null appearances", "object of generation 2",
                                 "catalog and information of generation 1",
                                 "page labels and metadata by reference",
                                 "outline-less catalog with an empty name dictionary", "office-suite letter"}) {
            for (const char* change :
                 {"nothing", "rotated", "rotated and back", "comment added and removed", "pages inserted and undone"}) {
                for (const bool sign : {false, true}) {
                    for (const bool saveAs : {false, true}) {
                        QTest::addRow("%s, %s, %s, %s", kind, change, sign ? "signed" : "unsigned",
                                      saveAs ? "saved as" : "saved")
                            << QString::fromLatin1(kind) << QString::fromLatin1(change) << sign << saveAs;
                    }
                }
            }
        }
    }

    // Without a change (or with every change undone) the file is its bytes,
    // under its name or another; a page rotated is the page's /Rotate and
    // nothing else. A signed file stays signed as a whole.
    void savesWriteOnlyTheUsersChanges()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        QFETCH(bool, sign);
        QFETCH(bool, saveAs);
        QByteArray original = fixture(kind);
        // Skips the row when there is no letter to test with, so a machine without LibreOffice
        // still runs the rest.
        if (original.isEmpty()) {
            QSKIP(qPrintable(m_officeError));
        }
        if (sign) {
            // Signing comes before the file is written and opened, so the signed bytes are the
            // original that the saved file is measured against.
            original = signedPdf(original);
            QVERIFY(!original.isEmpty());
        }
        const QString path = m_dir->filePath(QStringLiteral("file.pdf"));
        QVERIFY(realWrite(path, original));
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        // Drawn before the edit and the save, so that anything the renderer rounds or makes while
        // showing the page is already in memory when the engine decides what to write.
        QVERIFY(draw(engine, docId));
        edit(engine, docId, change);
        // A failed QVERIFY inside edit leaves only edit, so the failure has to be asked for here
        // to stop the row.
        if (QTest::currentTestFailed()) {
            return;
        }
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(target);
        if (change == QLatin1String("rotated")) {
            // The rotation must be appended after the untouched original bytes. This also keeps
            // the range an existing signature covers as it was.
            QVERIFY(written.startsWith(original));
            QCOMPARE(QpdfProgram::check(target), QString());
            // For a built fixture the whole list must be "3 /Rotate": a further entry, or an added
            // object, would fail the comparison.
            QCOMPARE(realDifferences(original, written).join(", "),
                     QString::number(realFirstPage(original)) + QStringLiteral(" /Rotate"));
        } else {
            // The object list is compared first because its failure names what changed; the byte
            // comparison at the end is the strictest but can say no more than that the files
            // differ.
            QCOMPARE(realDifferences(original, written).join(", "), QString());
            QCOMPARE(written.size(), original.size());
            QVERIFY(written == original);
        }
        if (sign) {
            // An appended rotation lies outside the signed range, so pdfsig can't call the whole
            // document signed any more and its answer isn't required for that change.
            QVERIFY(realWhollySigned(target) || change == QLatin1String("rotated"));
        }
    }

    void repairedFilesKeepEveryObjectTheyReach_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("saved") << false;
        QTest::newRow("saved as") << true;
    }

    // A file whose cross-reference start leads nowhere is written whole after
    // an edit, with every object its trailer reaches: its document
    // information too.
    void repairedFilesKeepEveryObjectTheyReach()
    {
        QFETCH(bool, saveAs);
        QList<QByteArray> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                                 realStream({}, "BT /F1 24 Tf 72 720 Td (Hello) Tj ET"),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        // Nothing refers to objects 6 to 8. They fill the numbers up to the information
        // dictionary, which thereby becomes object 9, the number the trailer names.
        for (int i = 6; i < 9; ++i) {
            bodies << "<< /Unused " + QByteArray::number(i) + " >>";
        }
        bodies << "<< /Title (Kept title) /Author (Someone) >>";
        // 999999 lies far beyond the end of this small file, so a reader finds no table there and
        // has to rebuild it by searching for the objects.
        const QByteArray original = realRawPdf(bodies, "/Info 9 0 R", {}, 999999);
        const QString path = m_dir->filePath(QStringLiteral("repaired.pdf"));
        QVERIFY(realWrite(path, original));
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        QCOMPARE(QpdfProgram::check(target), QString());
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, TestFiles::bytes(target), {});
        // The information dictionary hangs on the trailer and not on the catalog, so a rewrite
        // that followed the page tree alone would lose it.
        QPDFObjectHandle info = qpdf.getTrailer().getKey("/Info");
        QCOMPARE(QpdfTools::textValue(info.getKey("/Title")), QStringLiteral("Kept title"));
        QCOMPARE(QpdfTools::textValue(info.getKey("/Author")), QStringLiteral("Someone"));
        QPDFObjectHandle page = qpdf.getAllPages().front();
        QCOMPARE(page.getKey("/Rotate").getIntValue(), 90LL);
    }

    void encryptedFilesSaveOnlyTheirChanges_data()
    {
        QTest::addColumn<QString>("security");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("saveAs");
        // The AES-256 file needs the user password "u" to open; the other two open without one.
        // The owner password is "o" throughout.
        const QList<std::pair<const char*, const char*>> kinds{{"AES-256", "u"}, {"RC4-128", ""}, {"AES-128", ""}};
        for (const auto& [security, user] : kinds) {
            for (const char* change : {"nothing", "rotated", "rotated and back", "comment added and removed",
                                       "pages inserted and undone"}) {
                for (const bool saveAs : {false, true}) {
                    QTest::addRow("%s, %s, %s", security, change, saveAs ? "saved as" : "saved")
                        << QString::fromLatin1(security) << QByteArray(user) << QString::fromLatin1(change)
                        << saveAs;
                }
            }
        }
    }

    // An encrypted file without a change is its bytes, under any name; after
    // an edit it keeps its security and holds only that edit.
    void encryptedFilesSaveOnlyTheirChanges()
    {
        QFETCH(QString, security);
        QFETCH(QByteArray, user);
        QFETCH(QString, change);
        QFETCH(bool, saveAs);
        const QByteArray original = realEncrypted(realFixture({}), security, user.constData(), "o");
        const QString path = m_dir->filePath(QStringLiteral("locked.pdf"));
        QVERIFY(realWrite(path, original));
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;

        TestEngine engine;
        // Opened with the user password, never the owner's, as a reader of the file would.
        const int docId = engine.open(path, user).docId;
        QVERIFY(docId != 0);
        QVERIFY(draw(engine, docId));
        edit(engine, docId, change);
        if (QTest::currentTestFailed()) {
            return;
        }
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(target);
        // Equal bytes already mean equal security and content, so the checks below are left to the
        // rotated rows.
        if (change != QLatin1String("rotated")) {
            QCOMPARE(written.size(), original.size());
            QVERIFY(written == original);
            return;
        }
        // The password has to be handed to qpdf, hence realCheck here and not the check the
        // unencrypted tests use.
        QCOMPARE(realCheck(target, user), QString());
        QCOMPARE(realSecurity(written, user), realSecurity(original, user));
        // qpdf numbers objects anew when it encrypts, and the expected text relies on the page
        // being object 3 in that file as well.
        QCOMPARE(realDifferences(original, written, user).join(", "), QStringLiteral("3 /Rotate"));
    }

    void signedEncryptedFilesSaveAsTheyAre_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("saved") << false;
        QTest::newRow("saved as") << true;
    }

    // A signed file encrypted afterwards saves without a change as its bytes.
    void signedEncryptedFilesSaveAsTheyAre()
    {
        QFETCH(bool, saveAs);
        const QByteArray signedFile = signedPdf(realFixture({}));
        QVERIFY(!signedFile.isEmpty());
        // Encrypting writes the signed file anew, so the ranges the signature names no longer fit
        // the bytes. The row therefore asks for an unchanged file and not for pdfsig's word.
        const QByteArray original = realEncrypted(signedFile, QStringLiteral("AES-256"), "", "o");
        const QString path = m_dir->filePath(QStringLiteral("locked.pdf"));
        QVERIFY(realWrite(path, original));
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(draw(engine, docId));
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QVERIFY(TestFiles::bytes(target) == original);
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
QUORVALE_TEST(RealFileSaveTest)
#include "RealFileSaveTest.moc"

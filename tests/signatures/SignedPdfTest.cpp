/*
 * Signs small generated PDFs with a test digital ID and has independent programs judge the result.
 * Each test calls sign(), which puts the signed bytes in a numbered file in the shared temporary
 * folder, and then checks those bytes or that file with qpdf, pdfsig and openssl. For openssl the
 * DER signature is first cut out of the PDF, because its cms command reads the signature and the
 * signed content separately. The ID is made once in initTestCase, so it has to succeed before a
 * test can sign. The last test reopens a signed file in the engine and checks that an edit is
 * appended behind the signed bytes.
 */
#include "TestRegistry.h"

#include "QpdfProgram.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "WinCrypto.h"
#include "qpdf/QpdfTools.h"
#include "signing/QpdfToolsSign.h"
#include "save/QpdfToolsUpdate.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/cms.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

// A failed check here marks the running test as failed but returns only from this helper, so the
// caller goes on to its next statement.
void signedWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The DER signature in a prepared and signed file, cut to its own length.
QByteArray signedSignature(const QpdfTools::PreparedSignature& prepared)
{
    // The two offsets enclose the delimiters of the hex string as well. With contentsStart 1000
    // and contentsEnd 1010, this takes the 8 digits from 1001 to 1008.
    const QByteArray hex = prepared.bytes.mid(prepared.contentsStart + 1,
                                              prepared.contentsEnd - prepared.contentsStart - 2);
    // The decoded buffer may be longer than the signature, because the space for it is reserved
    // before its size is known. d2i_CMS_ContentInfo moves data just past the structure it parsed,
    // so the distance from the start of the buffer is the true length: 3000 bytes parsed out of
    // 8192 leave der at 3000 bytes.
    QByteArray der = QByteArray::fromHex(hex);
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    CMS_ContentInfo* message = d2i_CMS_ContentInfo(nullptr, &data, long(der.size()));
    der.truncate(data - reinterpret_cast<const unsigned char*>(der.constData()));
    // The message is parsed only to learn its length. d2i allocated it, so it has to be freed
    // here.
    CMS_ContentInfo_free(message);
    return der;
}

} // namespace

class SignedPdfTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Reference to the digital ID, set in initTestCase and read by each call of sign().
    QString m_id;
    // Counts up across the tests and data rows, so a later file does not overwrite an earlier one:
    // signed-1.pdf, signed-2.pdf and so on.
    int m_files = 0;

    // Signs pdf with the test's digital ID; the prepared file with its
    // signature, written to a fresh file whose path goes to *path.
    QpdfTools::PreparedSignature sign(const QByteArray& pdf, const QpdfTools::SignRequest& request, QString* path,
                                      const QString& timestampUrl = {}, WinCrypto::TimestampInfo* timestamp = nullptr)
    {
        // timestampUrl and timestamp are handed through unchanged. With their defaults, no server
        // address is given and nothing is reported back.
        const QpdfTools::PreparedSignature prepared =
            TestCertificates::signPdf(pdf, request, m_id, QStringLiteral("signing"), timestampUrl, timestamp);
        // Failure is reported as a result with empty bytes, which callers must test before they
        // use *path. On this branch *path has not been set.
        if (prepared.bytes.isEmpty()) {
            return {};
        }
        *path = m_dir.filePath(QStringLiteral("signed-%1.pdf").arg(++m_files));
        QFile file(*path);
        // A short write counts as a failure too. On success the QFile goes out of scope on return,
        // which flushes and closes it, so other programs can read the whole file.
        if (!file.open(QIODevice::WriteOnly) || file.write(prepared.bytes) != prepared.bytes.size()) {
            return {};
        }
        return prepared;
    }

    // Checks that pdfsig finds that many valid signatures in the file, when
    // pdfsig is installed.
    static void checkWithPdfsig(const QString& path, int signatures)
    {
        const TestCertificates::Tool pdfsig = TestCertificates::runTool(QStringLiteral("pdfsig"), {path});
        if (!pdfsig.ran) {
            return;
        }
        // Counts the verdict lines, so a signature that is missing or broken lowers the number and
        // fails the comparison.
        QCOMPARE(int(pdfsig.output.count("Signature is Valid.")), signatures);
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs this once before the other tests and skips them when it fails, so they can
        // rely on m_id.
        QString error;
        m_id = TestCertificates::exampleSigner(&error);
        QVERIFY2(!m_id.isEmpty(), qPrintable(error));
    }

    void signedFileVerifiesInOtherPrograms_data()
    {
        // streamKind chooses a source built with object streams over one with a plain table. A
        // docMdpP of 0 asks for an ordinary approval signature, and 2 for a certification.
        QTest::addColumn<bool>("streamKind");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("docMdpP");

        QTest::newRow("approval, table") << false << false << 0;
        QTest::newRow("approval with a picture, stream") << true << true << 0;
        QTest::newRow("certification") << false << true << 2;
    }

    // Goes from the outer layer inwards: the PDF structure with qpdf, the signature in its place
    // with pdfsig, the bare CMS message with openssl, and last the attributes inside that message.
    void signedFileVerifiesInOtherPrograms()
    {
        QFETCH(bool, streamKind);
        QFETCH(bool, picture);
        QFETCH(int, docMdpP);
        const QByteArray pdf = streamKind ? TestPdf::withObjectStreams(TestPdf::pages(2)) : TestPdf::pages(2);
        QpdfTools::SignRequest request;
        request.page = 1;
        request.rect = QRectF(300, 100, 200, 60);
        request.name = QStringLiteral("Signer Example");
        request.reason = QStringLiteral("I approve");
        request.docMdpP = docMdpP;
        if (picture) {
            request.appearance = QImage(40, 12, QImage::Format_ARGB32);
            // A new QImage has undefined pixels until it is filled. An alpha of 200 out of 255
            // gives a partly transparent picture, so transparency is exercised as well.
            request.appearance.fill(QColor(0, 0, 128, 200));
        }
        QString path;
        const QpdfTools::PreparedSignature prepared = sign(pdf, request, &path);
        QVERIFY(!prepared.bytes.isEmpty());

        // An empty string from check() stands for a file without complaints.
        QCOMPARE(QpdfProgram::check(path), QString());
        checkWithPdfsig(path, 1);

        // Asking for the version is only a probe for the command. The skip comes after the qpdf
        // and pdfsig checks, so those have already run on machines without openssl.
        const TestCertificates::Tool openssl = TestCertificates::runTool(QStringLiteral("openssl"), {QStringLiteral("version")});
        if (!openssl.ran) {
            QSKIP("the openssl command isn't installed");
        }
        const QString signature = m_dir.filePath(QStringLiteral("signature.der"));
        const QString ranges = m_dir.filePath(QStringLiteral("ranges.bin"));
        signedWrite(signature, signedSignature(prepared));
        // The signature is detached: the CMS message does not carry the content. The signed ranges
        // are joined in file order to rebuild exactly the bytes that were digested.
        signedWrite(ranges, prepared.signedBytes().join());
        // -binary stops openssl from translating line ends, which would change the digest.
        // -noverify leaves out the check of the signer's certificate chain, while the signature
        // and the digest are still verified.
        const TestCertificates::Tool verify = TestCertificates::runTool(
            QStringLiteral("openssl"),
            {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"), QStringLiteral("-inform"),
             QStringLiteral("DER"), QStringLiteral("-noverify"), QStringLiteral("-in"), signature,
             QStringLiteral("-content"), ranges, QStringLiteral("-out"), QStringLiteral("/dev/null")});
        QVERIFY2(verify.exitCode == 0, verify.output.constData());
        QVERIFY(verify.output.contains("Verification successful"));

        const TestCertificates::Tool print = TestCertificates::runTool(QStringLiteral("openssl"),
                                           {QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                                            QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
                                            signature, QStringLiteral("-noout")});
        QCOMPARE(print.exitCode, 0);
        // The text between these two headings holds the signed attributes alone, so the count
        // below does not pick up objects printed elsewhere in the message.
        const qsizetype attributes = print.output.indexOf("signedAttrs:");
        const qsizetype algorithm = print.output.indexOf("signatureAlgorithm:", attributes);
        QVERIFY(attributes > 0 && algorithm > attributes);
        const QByteArray signedAttributes = print.output.mid(attributes, algorithm - attributes);
        // Exactly three attributes are expected: content type, message digest and signing
        // certificate. A fourth one fails here even when the signature itself verifies.
        QCOMPARE(int(signedAttributes.count("object: ")), 3);
        QVERIFY(signedAttributes.contains("contentType") && signedAttributes.contains("messageDigest"));
        // Depending on whether openssl knows a name for this identifier, it prints the number or
        // the name, so either is accepted.
        QVERIFY(signedAttributes.contains("1.2.840.113549.1.9.16.2.47") ||
                signedAttributes.contains("signingCertificateV2"));
        // The signing time is looked for by number and by name in the whole printout, not just in
        // the signed attributes.
        QVERIFY(!print.output.contains("1.2.840.113549.1.9.5") && !print.output.contains("signingTime"));
    }

    void timeStampIsAddedWhenTheServerAnswers_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("server running") << true;
        QTest::newRow("server stopped") << false;
    }

    // A time stamp server that cannot be reached must not stop the signing: both rows need a
    // signature that pdfsig accepts, and they differ only in the token and in what timestamp
    // reports.
    void timeStampIsAddedWhenTheServerAnswers()
    {
        QFETCH(bool, running);
        TestCertificates::TimestampServer server;
        const QString url = running ? server.url() : TestCertificates::deadUrl();
        QpdfTools::SignRequest request;
        request.rect = QRectF(50, 50, 150, 50);
        WinCrypto::TimestampInfo timestamp;
        QString path;
        const QpdfTools::PreparedSignature prepared = sign(TestPdf::pages(1), request, &path, url, &timestamp);
        QVERIFY(!prepared.bytes.isEmpty());
        // present is expected in both rows, so it does not tell whether a usable time stamp
        // arrived. valid and an empty error tell that.
        QVERIFY(timestamp.present);
        QCOMPARE(timestamp.valid, running);
        QCOMPARE(timestamp.error.isEmpty(), running);
        checkWithPdfsig(path, 1);

        const QByteArray der = signedSignature(prepared);
        const QByteArray token = TestCertificates::timestampToken(der);
        QCOMPARE(token.isEmpty(), !running);
        if (!running) {
            return;
        }
        const TestCertificates::Tool openssl = TestCertificates::runTool(QStringLiteral("openssl"), {QStringLiteral("version")});
        if (!openssl.ran) {
            QSKIP("the openssl command isn't installed");
        }
        const QString tokenFile = m_dir.filePath(QStringLiteral("token.der"));
        const QString data = m_dir.filePath(QStringLiteral("signature-value.bin"));
        const QString authority = m_dir.filePath(QStringLiteral("authority.pem"));
        signedWrite(tokenFile, token);
        // A signature time stamp covers the signature value inside the CMS message, not the PDF,
        // so that value is the data openssl has to check the token against.
        signedWrite(data, TestCertificates::signatureValue(der));
        signedWrite(authority, TestCertificates::pem({&server.authority()}));
        // -token_in says that the input is a bare token and not a whole server response. -CAfile
        // makes the test server's own authority the root for the check.
        const TestCertificates::Tool verify = TestCertificates::runTool(
            QStringLiteral("openssl"),
            {QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-token_in"), QStringLiteral("-in"),
             tokenFile, QStringLiteral("-data"), data, QStringLiteral("-CAfile"), authority});
        QVERIFY2(verify.exitCode == 0 && verify.output.contains("Verification: OK"), verify.output.constData());
    }

    void savingASignedFileAppendsOnlyWhatChanged()
    {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Signed page")};
        page.annots = {TestPdf::Annot{QStringLiteral("Square"), QRectF(100, 500, 80, 40), 4, QStringLiteral("/C [1 0 0]")}};
        QpdfTools::SignRequest request;
        request.rect = QRectF(50, 50, 150, 50);
        QString path;
        const QpdfTools::PreparedSignature prepared = sign(TestPdf::build({page}), request, &path);
        QVERIFY(!prepared.bytes.isEmpty());
        const QByteArray signedBytes = prepared.bytes;

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        PdfEngine::EditResult result = engine.save(docId, path, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        // Saving without a change must leave the file byte for byte as it was, with no empty
        // update added.
        QCOMPARE(TestFiles::bytes(path), signedBytes);

        int annotation = 0;
        // One edited annotation gives the next save exactly one object to append.
        QVERIFY(engine.setFirstAnnotFlags(docId, 4 | 2));
        {
            // The annotation's object number is read from the signed bytes, to be compared with
            // what the save appends. The block releases this second view of the document before
            // the save.
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, signedBytes, {});
            annotation = QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle().getKey("/Annots")
                             .getArrayItem(0).getObjectID();
        }
        result = engine.save(docId, path, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        const QByteArray saved = TestFiles::bytes(path);
        QVERIFY(saved.startsWith(signedBytes));
        // The list must match exactly, so an untouched object that was written again fails the
        // test too.
        QCOMPARE(TestPdf::objectsAfter(saved, signedBytes.size()), QList<int>{annotation});
        QVERIFY(saved.mid(signedBytes.size()).contains("xref\n"));
        // The new trailer must lead back to the cross-reference table of the signed file. If that
        // starts at 5000, the text sought is " /Prev 5000 ", and the closing space keeps 50001
        // from matching.
        QVERIFY(saved.mid(signedBytes.size()).contains(" /Prev " + QByteArray::number(QpdfTools::findStartXref(signedBytes)) + " "));
        checkWithPdfsig(path, 1);
        QCOMPARE(QpdfProgram::check(path), QString());
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be included
// below, after the class is complete.
QUORVALE_TEST(SignedPdfTest)
#include "SignedPdfTest.moc"

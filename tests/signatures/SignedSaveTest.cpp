/*
 * Saves signed documents through PdfEngine and compares the files byte for byte with what was
 * signed. A test signs generated pages with the shared ID, writes them under a fresh name, opens
 * that file, may draw and rotate a page, and then saves. An unchanged document must come out
 * identical, and a changed one must begin with the old bytes. The second test makes a write go
 * wrong and checks that the file on disk and its folder are left as they were. initTestCase has to
 * supply the ID first.
 */
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "SaveFaults.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "signing/QpdfToolsSignatures.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

namespace {

} // namespace

// Saving a signed document: its signed bytes never move, under any name, and
// a save that cannot add the changes without damage writes nothing.
class SignedSaveTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_id;
    // One count serves all stems: if the first call asks for "signed" and the next for "copy",
    // they get signed-1.pdf and copy-2.pdf.
    int m_files = 0;

    // pages with an approval signature on the first page.
    QByteArray signedDocument(const QByteArray& pdf)
    {
        // Only the bytes are returned, so a signing that failed shows up as an empty array.
        QpdfTools::SignRequest request;
        request.rect = QRectF(300, 100, 200, 60);
        request.name = QStringLiteral("Signer Example");
        return TestCertificates::signPdf(pdf, request, m_id, QStringLiteral("signing")).bytes;
    }

    QString fresh(const QString& stem)
    {
        return m_dir.filePath(QStringLiteral("%1-%2.pdf").arg(stem).arg(++m_files));
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_id = TestCertificates::exampleSigner(&error);
        QVERIFY2(!m_id.isEmpty(), qPrintable(error));
    }

    // comment adds a note after signing, and saveAs writes to a second path instead of over the
    // opened file. The other two columns choose the source's structure and the edit.
    void signaturesHoldAfterSaving_data()
    {
        QTest::addColumn<bool>("streams");
        QTest::addColumn<bool>("comment");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<bool>("saveAs");

        QTest::newRow("cross-reference stream, rotated") << true << false << true << false;
        QTest::newRow("comment without appearance, drawn, unchanged") << false << true << false << false;
        QTest::newRow("comment without appearance, drawn, rotated") << false << true << true << false;
        QTest::newRow("saved as, unchanged") << false << false << false << true;
        QTest::newRow("cross-reference stream, saved as, rotated") << true << false << true << true;
    }

    void signaturesHoldAfterSaving()
    {
        QFETCH(bool, streams);
        QFETCH(bool, comment);
        QFETCH(bool, rotate);
        QFETCH(bool, saveAs);
        QByteArray original = signedDocument(streams ? TestPdf::withObjectStreams(TestPdf::pages(2))
                                                     : TestPdf::pages(2));
        QVERIFY(!original.isEmpty());
        // The note goes in after signing, so it lies outside what the signature covers. From here
        // on original includes it, and the comparisons below measure the save against that file.
        if (comment) {
            original = TestPdf::withBareNote(original);
        }
        const QString path = TestPdf::write(fresh(QStringLiteral("signed")), original);
        const QString target = saveAs ? fresh(QStringLiteral("copy")) : path;

        PdfEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        // The spy has to exist before the request, or a signal sent early would be missed. Drawing
        // comes before saving so that anything it changes in the open document would show up in
        // the saved bytes.
        QSignalSpy drawn(&engine, &PdfEngine::rendered);
        engine.requestRender(docId, 0, 1.0, 0, 1, 1, 0);
        QTRY_VERIFY(!drawn.isEmpty());
        if (rotate) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        }
        // The last argument is true when the file is saved over itself and false when it goes to a
        // new path.
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(target);
        QCOMPARE(QpdfProgram::check(target), QString());
        if (rotate) {
            QVERIFY(written.size() > original.size());
            // The old file must be an exact prefix of the new one. A signature refers to byte
            // offsets, so even a shift by one byte would break it.
            QVERIFY(written.startsWith(original));
            // Names with this prefix must not get from the open document into the appended part.
            QVERIFY(!written.contains("PDFIUM_"));
            QPDF qpdf;
            qpdf.processFile(QFile::encodeName(target).constData());
            QPDFObjectHandle page = qpdf.getAllPages().front();
            // One turn was asked for above, and one quarter turn is 90 degrees. Reading it back
            // through qpdf shows that the appended page object replaces the old one.
            QCOMPARE(page.getKey("/Rotate").getIntValue(), 90);
        } else {
            QCOMPARE(written, original);
        }
        QString error;
        // The program's own reader must still find the one signature, also on machines where the
        // pdfsig checks below are skipped.
        QCOMPARE(QpdfTools::readSignatures(written, {}, &error).size(), 1);

        const TestCertificates::Tool pdfsig = TestCertificates::runTool(QStringLiteral("pdfsig"), {target});
        if (!pdfsig.ran) {
            QSKIP("pdfsig isn't installed");
        }
        QCOMPARE(int(pdfsig.output.count("Signature is Valid.")), 1);
        // pdfsig prints this line only when the signature reaches to the end of the file. With
        // neither a rotation nor a note nothing follows the signed bytes, so true is expected;
        // either of them adds bytes behind, so false is expected although the signature stays
        // valid.
        QCOMPARE(pdfsig.output.contains("Total document signed"), !rotate && !comment);
    }

    // An update that cannot be made to read back cleanly is never written
    // over a signed file, nor is the file rewritten whole instead.
    void impossibleUpdateLeavesTheSignedFileAlone()
    {
        const QByteArray original = signedDocument(TestPdf::withObjectStreams(TestPdf::pages(2)));
        const QString path = TestPdf::write(fresh(QStringLiteral("signed")), original);
        PdfEngine engine;
        const int docId = engine.open(path, {}).docId;
        // Without a change the save would have nothing to append, and the failure set up below
        // would not be put to the test.
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        PdfEngine::EditResult saved;
        {
            // The fault is in place only during this one save, and the object is gone before the
            // results are checked.
            BrokenNextWrite broken;
            saved = engine.save(docId, path, true);
        }
        QVERIFY(!saved.ok);
        QCOMPARE(saved.message, QStringLiteral("Quorvale couldn't add your changes to this signed document "
                                               "without damaging it, so nothing was saved."));
        QCOMPARE(TestFiles::bytes(path), original);
        // Hidden files are listed too, so a leftover temporary file is found even when its name
        // starts with a dot.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")),
                 QStringList());
    }
};

QUORVALE_TEST(SignedSaveTest)
#include "SignedSaveTest.moc"

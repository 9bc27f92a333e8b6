/*
 * Checks the reports built for the signature fields of a PDF: status, headline, detail lines,
 * signer name, changes after signing and time stamps. initTestCase() issues test certificates
 * once; a test then signs a small document, damages or edits it, writes it to a new file and
 * compares what buildSignatureReports() says. Status and text depend on the certificates kept as
 * trusted roots and on the user's trusted list, so init() installs the test root before each row
 * and cleanup() empties both. Where pdfsig is installed, its verdict on the signed bytes is
 * compared as well.
 */
#include "TestRegistry.h"

#include "Prefs.h"
#include "SignatureReport.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "WinCrypto.h"
#include "program/AppData.h"
#include "signing/QpdfToolsSign.h"
#include "WidgetKey.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

// The problem texts go into both the headline and the identity line, and two of them can be joined
// with a semicolon, so they start in lower case and have no full stop.
const QString reportTestUntrusted = QStringLiteral("its certificate leads to a root certificate Linux doesn't trust");
const QString reportTestPartial =
    QStringLiteral("its certificate doesn't lead to a root certificate installed in Linux");
const QString reportTestExpired = QStringLiteral("a certificate in its chain is expired or not yet valid");
const QString reportTestApproved =
    QStringLiteral("The document hasn't been modified since it was signed, and the signer's identity is valid.");
// The headline of a valid approval signature whose document changed after
// it in allowed ways: it says what the revision line below it says.
const QString reportTestChangedAllowed =
    QStringLiteral("The signed version is unchanged; the document was changed after signing in ways its signer "
                   "allowed, and the signer's identity is valid.");
const QString reportTestCertified = QStringLiteral(
    "Certified: the document hasn't been changed in ways the certification doesn't allow, and the signer's "
    "identity is valid.");
const QString reportTestTrustedChain =
    QStringLiteral("Identity: trusted (its certificate chain leads to a root certificate Linux trusts).");
const QString reportTestNoTimestamp = QStringLiteral("No timestamp: the signing time comes from the signer's computer.");
// Fixed and in UTC, so the expected text doesn't depend on when the test runs; fieldLines() turns
// it into local time for the comparison.
const QDateTime reportTestSigningTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

QString reportTestNotTrusted(const QString& problem)
{
    return QStringLiteral("Identity: not trusted (%1). Use Trust certificate if you know it is the signer's.")
        .arg(problem);
}

// Five pages; the first one's first annotation is the text field "name".
QByteArray reportTestDocument(bool emptySignatureField = false)
{
    TestPdf::Document document = TestPdf::formDocument();
    for (int i = 0; i < 5; ++i) {
        document.pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Page %1").arg(i + 1)}});
    }
    // This has to stay the first annotation of the first page: changesAfterSigning() looks the
    // field up by page 0 and position 0.
    document.pages[0].annots = {TestPdf::Annot{QStringLiteral("Widget"), QRectF(100, 600, 200, 30), 4,
                                               QStringLiteral("/FT /Tx /T (name) /DA (/Helv 12 Tf 0 g)")}};
    if (emptySignatureField) {
        // The field has no value, which is what makes it count as unsigned.
        document.pages[2].annots = {TestPdf::Annot{QStringLiteral("Widget"), QRectF(50, 50, 150, 50), 4,
                                                   QStringLiteral("/FT /Sig /T (Approver)")}};
    }
    return TestPdf::build(document);
}

// The document with its first page's content or one page's content stream
// replaced in an update appended by hand; an empty list rewrites the catalog
// as it is.
QByteArray reportTestUpdate(const QByteArray& pdf, const QList<int>& pages)
{
    TestQpdf read(pdf);
    QMap<int, QByteArray> objects;
    // Pages are counted from 0 here, while the report counts from 1: the list {1, 4} is reported
    // as "page 2, 5".
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(read.qpdf()).getAllPages();
    for (int page : pages) {
        const QByteArray content = "BT /F1 12 Tf 72 700 Td (Changed) Tj ET";
        // The new stream takes over the object number of the old one, so the appended version
        // replaces it without touching the page object. /Contents has to be an indirect object for
        // that. /Length is computed from the content, as a wrong number would spoil the stream.
        objects.insert(all.at(size_t(page)).getObjectHandle().getKey("/Contents").getObjectID(),
                       "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                           "\nendstream");
    }
    if (pages.isEmpty()) {
        // Same object, same content, new revision: the file grows at its end, but nothing a reader
        // could see is different.
        QPDFObjectHandle root = read.qpdf().getRoot();
        objects.insert(root.getObjectID(), QByteArray::fromStdString(root.unparseResolved()));
    }
    return TestPdf::withUpdate(pdf, objects);
}

} // namespace

class SignatureReportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the written files. It runs on across rows, so no row reads a file left by another.
    int m_files = 0;
    // Signer key -> issued certificate. The map keeps the certificates alive while makeId() hands
    // out raw pointers to them.
    QMap<QString, TestCertificates::IssuedPtr> m_certificates;
    QMap<QString, QString> m_ids; // signer -> digital-ID reference

    // Issues a certificate and stores it in a .pfx file under the password that sign() uses.
    // Issuers and chain members have to be made first: the map returns a null pointer for an
    // unknown key. For the issuer, null means a self-signed certificate, which is how the roots
    // with their empty issuer key are made, so a mistyped issuer would go unnoticed here.
    void makeId(const QString& signer, const QString& name, const QString& issuer,
                const TestCertificates::Options& options, const QStringList& chain = {})
    {
        m_certificates.insert(signer, TestCertificates::make(name, m_certificates.value(issuer).get(), options));
        QList<const TestCertificates::Issued*> others;
        for (const QString& other : chain) {
            others.append(m_certificates.value(other).get());
        }
        m_ids.insert(signer, TestCertificates::writeId(m_dir.filePath(signer + QStringLiteral(".pfx")),
                                                       *m_certificates.value(signer), QStringLiteral("pw"), others));
    }

    // docMdpP 0 makes an approval signature; 1 certifies and allows no changes, 2 certifies and
    // allows filling in forms and signing. count is the number of signatures already there and
    // moves the box to the right by 170 points: the second one starts at x 220, clear of the
    // first, which ends at 200.
    QpdfTools::SignRequest request(int docMdpP = 0, int count = 0) const
    {
        QpdfTools::SignRequest request;
        request.page = 2;
        request.rect = QRectF(50 + 170 * count, 50, 150, 50);
        request.name = QStringLiteral("Dictionary Name");
        request.reason = QStringLiteral("Approval");
        request.location = QStringLiteral("Here");
        request.time = reportTestSigningTime;
        request.docMdpP = docMdpP;
        return request;
    }

    // Returns the signed PDF; the tests take an empty result for a failure. An empty url asks for
    // no time stamp. What the call says about the stamp is dropped, since the tests judge it from
    // the report.
    QByteArray sign(const QByteArray& pdf, const QString& signer, const QpdfTools::SignRequest& how,
                    const QString& url = {})
    {
        WinCrypto::TimestampInfo timestamp;
        return TestCertificates::signPdf(pdf, how, m_ids.value(signer), QStringLiteral("pw"), url, &timestamp).bytes;
    }

    QString write(const QByteArray& bytes)
    {
        return TestPdf::write(m_dir.filePath(QStringLiteral("report-%1.pdf").arg(++m_files)), bytes);
    }

    // An error is only logged. The caller then fails on the number of reports, with the reason
    // above it in the output.
    static QList<SignatureReport> reports(const QString& path)
    {
        QString error;
        const QList<SignatureReport> built = buildSignatureReports(path, {}, &error);
        if (!error.isEmpty()) {
            qWarning() << error;
        }
        return built;
    }

    // The lines every signed field of these fixtures has first.
    static QStringList fieldLines()
    {
        // Holds for a signature that is neither certified nor validly time-stamped: a
        // certification puts its own line first, and a valid stamp brings another time and
        // wording.
        return {QStringLiteral("Signed %1 (time from the signer's computer clock).")
                    .arg(QLocale().toString(reportTestSigningTime.toLocalTime(), QLocale::LongFormat)),
                QStringLiteral("Reason: Approval"), QStringLiteral("Location: Here")};
    }

    // Puts the expected line together from the certificate itself, as the validity dates move with
    // the day of the test. Organization and email appear only where the certificate has them.
    QString certificateLine(const QString& signer) const
    {
        const WinCrypto::CertInfo info = WinCrypto::certificateInfo(m_certificates.value(signer)->der);
        QString name = info.name;
        if (!info.organization.isEmpty()) {
            name += QStringLiteral(", ") + info.organization;
        }
        if (!info.email.isEmpty()) {
            name += QStringLiteral(" <%1>").arg(info.email);
        }
        return QStringLiteral("Certificate: %1, issued by %2%3, valid %4 to %5.")
            .arg(name, info.issuer, info.selfSigned ? QStringLiteral(" (self-signed)") : QString(),
                 QLocale().toString(info.validFrom.date(), QLocale::ShortFormat),
                 QLocale().toString(info.validTo.date(), QLocale::ShortFormat));
    }

    // pdfsig, when installed, finds the same signatures intact or changed.
    static void checkAgainstPdfsig(const QString& path, const QList<SignatureReport>& reports)
    {
        // Without the tool there is nothing to compare, which is no failure.
        if (QStandardPaths::findExecutable(QStringLiteral("pdfsig")).isEmpty()) {
            return;
        }
        const QMap<QString, QString> verdicts = TestCertificates::pdfsigVerdicts(path);
        for (const SignatureReport& report : reports) {
            // A signature that couldn't be decoded is left out, as the two texts below only tell
            // intact bytes from changed ones.
            if (report.verification.decoded) {
                // A failed comparison returns from this helper only, not from the test that called
                // it; the test is still marked as failed, but code after the call would run on.
                QCOMPARE(verdicts.value(report.info.fieldName),
                         report.verification.signatureValid ? QStringLiteral("Signature is Valid.")
                                                            : QStringLiteral("Digest Mismatch."));
            }
        }
    }

private slots:
    // Runs once, before the first init(). Issuers come before the certificates they issue, as
    // makeId() looks them up in the map.
    void initTestCase()
    {
        TestCertificates::Options ca;
        ca.ca = true;
        makeId(QStringLiteral("root"), QStringLiteral("Test Root"), {}, ca);
        makeId(QStringLiteral("intermediate"), QStringLiteral("Test Intermediate"), QStringLiteral("root"), ca);
        TestCertificates::Options person;
        person.email = QStringLiteral("pat@example.org");
        person.organization = QStringLiteral("Example Ltd");
        // The ID file carries the intermediate but not the root, so trust depends on the root that
        // init() installs.
        makeId(QStringLiteral("person"), QStringLiteral("Pat Signer"), QStringLiteral("intermediate"), person,
               {QStringLiteral("intermediate")});
        // Valid from ten days ago to two days ago, so it has run out whatever day the test runs.
        TestCertificates::Options expired;
        expired.validFromDays = -10;
        expired.validToDays = -2;
        makeId(QStringLiteral("expired"), QStringLiteral("Ex Pired"), QStringLiteral("intermediate"), expired,
               {QStringLiteral("intermediate")});
        // Without an issuer this certificate is its own root, and no test installs it as a trusted
        // one.
        makeId(QStringLiteral("self"), QStringLiteral("Self Signer"), {}, {});
        // A chain of its own: an untrusted root and an intermediate that expired.
        makeId(QStringLiteral("other root"), QStringLiteral("Other Root"), {}, ca);
        TestCertificates::Options expiredCa = ca;
        expiredCa.validFromDays = -10;
        expiredCa.validToDays = -2;
        makeId(QStringLiteral("old intermediate"), QStringLiteral("Old Intermediate"), QStringLiteral("other root"),
               expiredCa);
        // The signer's own certificate is in date; only its issuer has expired. The root travels
        // along in the ID file, which doesn't make it trusted.
        makeId(QStringLiteral("late"), QStringLiteral("Late Signer"), QStringLiteral("old intermediate"), {},
               {QStringLiteral("old intermediate"), QStringLiteral("other root")});
    }

    // When this check fails, Qt Test doesn't run the test function, so no row reports a wrong
    // identity just because the root is absent.
    void init() { QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {m_certificates.value("root").get()})); }

    void cleanup()
    {
        // Removes the whole store, including a time stamp authority that timeStamps() added;
        // init() puts the test root back for the next row.
        QDir(AppData::subfolder(QStringLiteral("CertStore"))).removeRecursively();
        Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList());
    }

    // status is 0 for valid, 1 for unknown, 2 for invalid and 3 for an empty field; statusWords()
    // pins the words for them. damage and trust name the steps statusAndDetails() takes, and an
    // empty string means none.
    void statusAndDetails_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("trust");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("identity"); // empty: the signature isn't checked
        QTest::addColumn<QString>("displayName");

        const QString unknown = QStringLiteral("The signer's identity is unknown: %1.");
        const QString altered = QStringLiteral("The document has been altered or corrupted since it was signed.");
        const QString damaged = QStringLiteral("The signature can't be read: it is damaged.");
        const QString sha1 = QStringLiteral("Quorvale can't check this kind of signature (adbe.pkcs7.sha1).");
        const QString byUser = QStringLiteral("Identity: trusted because you chose to trust this certificate.");
        // Two problems in one chain are both named, the missing root first.
        const QString both = reportTestPartial + QStringLiteral("; ") + reportTestExpired;

        QTest::newRow("trusted chain") << "person" << "" << "" << 0 << reportTestApproved << reportTestTrustedChain
                                       << "Pat Signer";
        QTest::newRow("self-signed") << "self" << "" << "" << 1 << unknown.arg(reportTestUntrusted)
                                     << reportTestNotTrusted(reportTestUntrusted) << "Self Signer";
        // An entry on the trusted list has to match in upper case too, and the user's choice then
        // turns status 1 into 0.
        QTest::newRow("self-signed, trusted by the user in upper case")
            << "self" << "" << "upper" << 0 << reportTestApproved << byUser << "Self Signer";
        // A SHA-1 thumbprint isn't the key signatureTrustKey() makes, so having it on the list
        // brings no trust.
        QTest::newRow("self-signed, only its SHA-1 thumbprint on the trusted list")
            << "self" << "" << "sha1" << 1 << unknown.arg(reportTestUntrusted)
            << reportTestNotTrusted(reportTestUntrusted) << "Self Signer";
        QTest::newRow("expired signer") << "expired" << "" << "" << 1 << unknown.arg(reportTestExpired)
                                        << reportTestNotTrusted(reportTestExpired) << "Ex Pired";
        QTest::newRow("expired intermediate under an untrusted root")
            << "late" << "" << "" << 1 << unknown.arg(both) << reportTestNotTrusted(both) << "Late Signer";
        // Bytes and identity are judged apart: the change sets the status to 2, yet the identity
        // line still says trusted.
        QTest::newRow("one flipped byte") << "person" << "flip" << "" << 2 << altered << reportTestTrustedChain
                                          << "Pat Signer";
        // Nothing is checked here, so the display name isn't the certificate's "Pat Signer" but
        // the name in the signature dictionary, and in the next row, where that is empty, the
        // field's name.
        QTest::newRow("a kind it can't check") << "person" << "sha1" << "" << 1 << sha1 << "" << "Dictionary Name";
        QTest::newRow("a kind it can't check, no name in the dictionary")
            << "person" << "sha1 unnamed" << "" << 1 << sha1 << "" << "Signature1";
        QTest::newRow("unusable byte range") << "person" << "range" << "" << 2 << damaged << "" << "Dictionary Name";
        QTest::newRow("the file written anew after signing")
            << "person" << "rewrite" << "" << 2
            << "The document was written anew after it was signed (applying redactions or removing hidden "
               "information does that), so the signature no longer matches it."
            << "" << "Dictionary Name";
        QTest::newRow("empty field") << "" << "" << "" << 3 << "An empty signature field, waiting to be signed."
                                     << "" << "Approver";
    }

    void statusAndDetails()
    {
        QFETCH(QString, signer);
        QFETCH(QString, damage);
        QFETCH(QString, trust);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QString, identity);
        QFETCH(QString, displayName);
        // Only the row without a signer gets the empty field, so each document has exactly one
        // signature field to report.
        QByteArray pdf = reportTestDocument(signer.isEmpty());
        QpdfTools::SignRequest how = request();
        if (damage == QLatin1String("sha1 unnamed")) {
            how.name.clear();
        }
        if (!signer.isEmpty()) {
            pdf = sign(pdf, signer, how);
            QVERIFY(!pdf.isEmpty());
        }
        // The damage comes after signing. Flipping one bit changes the digest but not the length,
        // so the offsets in the file still fit.
        if (damage == QLatin1String("flip")) {
            // A byte of the binary comment after the header: the file still reads.
            pdf[11] = char(pdf.at(11) ^ 0x01);
        } else if (damage.startsWith(QLatin1String("sha1"))) {
            // The four spaces make up for the shorter name, 15 characters against 19, so the
            // file's offsets and the signed byte range stay right. This branch serves both "sha1"
            // and "sha1 unnamed".
            pdf.replace("/SubFilter /ETSI.CAdES.detached", "/SubFilter /adbe.pkcs7.sha1    ");
        } else if (damage == QLatin1String("range")) {
            // A range that starts at 1 leaves the file's first byte uncovered, and the report
            // calls such a signature damaged instead of checking it.
            pdf.replace("/ByteRange [0 ", "/ByteRange [1 ");
        } else if (damage == QLatin1String("rewrite")) {
            // Storing the objects anew moves them, so the byte range no longer points at what was
            // signed. The report has a headline of its own for this.
            pdf = TestPdf::withObjectStreams(pdf);
        }
        // For the empty field the map gives a null pointer, so the certificate is read only when
        // there is one.
        const QString key = signatureTrustKey(m_certificates.value(signer) ? m_certificates.value(signer)->der
                                                                            : QByteArray());
        if (trust == QLatin1String("upper")) {
            // The first entry matches nothing, so the match has to be found further down the list.
            Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList{QStringLiteral("0123"), key.toUpper()});
        } else if (trust == QLatin1String("sha1")) {
            Prefs::setValue(Prefs::signatures::trustedCertificates,
                            QStringList{WinCrypto::thumbprint(m_certificates.value(signer)->certificate.get())});
        }
        const QString path = write(pdf);

        const QList<SignatureReport> built = reports(path);
        QCOMPARE(built.size(), 1);
        const SignatureReport& report = built.at(0);
        QCOMPARE(report.status, status);
        QCOMPARE(report.summary, summary);
        QCOMPARE(report.displayName, displayName);
        QCOMPARE(report.trustedByUser, trust == QLatin1String("upper"));
        // The expected details build up in stages: an empty field has none, a signature that isn't
        // checked has the field lines alone, and a checked one adds five more.
        QStringList expected;
        if (!signer.isEmpty()) {
            expected = fieldLines();
        }
        if (!identity.isEmpty()) {
            const WinCrypto::Verification& check = report.verification;
            // Of the damaged rows only the flipped byte gets here; the others have no identity
            // text.
            QCOMPARE(check.signatureValid, damage.isEmpty());
            // The reason is taken from the verification itself, so this tests its place in the
            // line and not its wording.
            expected << (check.signatureValid ? QStringLiteral("The signed bytes are as they were signed.")
                                              : QStringLiteral("The signed bytes have changed: ") + check.error)
                     << QStringLiteral("Signed revision: the whole file as it is now.") << certificateLine(signer)
                     << identity << reportTestNoTimestamp;
        }
        QCOMPARE(report.details, expected);
        checkAgainstPdfsig(path, built);
    }

    // verdict is 1 for changes that are allowed and 2 for those that aren't. In these rows an
    // approval signature (docMdpP 0) allows comments, filling in, another signature and saving
    // again; level 2 still allows filling in but no comments, and level 1 rejects even a save
    // without visible changes.
    void changesAfterSigning_data()
    {
        QTest::addColumn<int>("docMdpP");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");

        const QString comments = QStringLiteral("Comments were added, changed or removed.");
        const QString filled = QStringLiteral("Form fields were filled in.");
        const QString saved = QStringLiteral("The file was saved again with no visible changes.");
        const QString notCertified = QStringLiteral(
            "The document was changed after it was certified, in ways the certification doesn't allow.");
        QTest::newRow("a second signature") << 0 << "sign" << 1 << "The document was signed again." << 0
                                            << reportTestChangedAllowed;
        QTest::newRow("a comment after certification allowing forms")
            << 2 << "comment" << 2 << comments << 2 << notCertified;
        QTest::newRow("a comment after approval") << 0 << "comment" << 1 << comments << 0 << reportTestChangedAllowed;
        QTest::newRow("a filled field after approval") << 0 << "fill" << 1 << filled << 0 << reportTestChangedAllowed;
        QTest::newRow("a filled field after certification allowing forms")
            << 2 << "fill" << 1 << filled << 0 << reportTestCertified;
        QTest::newRow("a filled field after certification allowing no changes")
            << 1 << "fill" << 2 << filled << 2 << notCertified;
        QTest::newRow("saved again without changes") << 0 << "resave" << 1 << saved << 0 << reportTestChangedAllowed;
        QTest::newRow("saved again, certified allowing no changes") << 1 << "resave" << 2 << saved << 2
                                                                    << notCertified;
        // Page content may not change under an approval signature either, and the pages are listed
        // in one sentence.
        QTest::newRow("pages 2 and 5 changed")
            << 0 << "pages" << 2 << "The content of page 2, 5 was changed." << 2
            << "The document was changed after it was signed, in ways that aren't allowed.";
    }

    void changesAfterSigning()
    {
        QFETCH(int, docMdpP);
        QFETCH(QString, edit);
        QFETCH(int, verdict);
        QFETCH(QString, changes);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QByteArray pdf = sign(reportTestDocument(), QStringLiteral("person"), request(docMdpP));
        QVERIFY(!pdf.isEmpty());
        if (edit == QLatin1String("sign")) {
            // The second signature is an approval one, placed beside the first.
            pdf = sign(pdf, QStringLiteral("person"), request(0, 1));
        } else if (edit == QLatin1String("resave")) {
            pdf = reportTestUpdate(pdf, {});
        } else if (edit == QLatin1String("pages")) {
            pdf = reportTestUpdate(pdf, {1, 4});
        }
        const QString path = write(pdf);
        if (edit == QLatin1String("comment") || edit == QLatin1String("fill")) {
            // The engine lives only in this block, so it is gone before the report reads the file.
            TestEngine engine;
            const int docId = engine.open(path, {}).docId;
            QVERIFY(docId != 0);
            PdfEngine::EditResult result;
            if (edit == QLatin1String("comment")) {
                AnnotSpec note;
                note.subtype = 1;
                note.rect = QRectF(300, 100, 20, 20);
                note.contents = QStringLiteral("Looks good");
                note.color = Qt::yellow;
                result = engine.addAnnot(docId, note);
            } else {
                result = engine.setFieldText(docId, 0, widgetKey(engine, docId, 0, 0), QStringLiteral("Filled in"), false);
            }
            QVERIFY2(result.ok, qPrintable(result.message));
            // Written back to the same path. The first signature has to pass as intact below, so
            // the save must leave the signed bytes as they were.
            result = engine.save(docId, path, true);
            QVERIFY2(result.ok, qPrintable(result.message));
        }

        const QList<SignatureReport> built = reports(path);
        // A second signature adds a second report, and the earlier signature comes first.
        QCOMPARE(built.size(), edit == QLatin1String("sign") ? 2 : 1);
        const SignatureReport& first = built.at(0);
        // The edits come after the signed bytes, so the signature itself holds in all rows; a
        // status of 2 comes from the change verdict alone.
        QVERIFY(first.verification.signatureValid);
        QCOMPARE(first.info.changeVerdict, verdict);
        QCOMPARE(first.info.changesAfter.join(QLatin1Char(' ')), changes);
        QCOMPARE(first.status, status);
        QCOMPARE(first.summary, summary);
        // A headline never calls a document unmodified above a line that
        // says what changed after signing.
        QVERIFY(!first.summary.contains(QStringLiteral("hasn't been modified")));
        const QString revision = verdict == 1 ? QStringLiteral("Changed after signing, in allowed ways: ")
                                              : QStringLiteral("Changed after signing: ");
        QVERIFY2(first.details.contains(revision + changes), qPrintable(first.details.join(QLatin1Char('\n'))));
        // For docMdpP 0 this text is only a filler: the comparison below then has to be false,
        // which shows that the details don't open with that certification line.
        const QString level = docMdpP == 1 ? QStringLiteral("no changes allowed")
                                           : QStringLiteral("filling in forms and signing allowed");
        QCOMPARE(first.details.first() == QStringLiteral("Certification: %1.").arg(level), docMdpP != 0);
        // Nothing was added after the second signature, so it covers the file to its end and is
        // valid without reservations.
        if (built.size() > 1) {
            QVERIFY(built.at(1).info.coversWholeFile);
            QCOMPARE(built.at(1).status, 0);
        }
        checkAgainstPdfsig(path, built);
    }

    // An untrusted authority or a token that doesn't fit leaves the status at 0: the stamp shows
    // in the detail lines and doesn't decide the verdict on the signature.
    void timeStamps_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("authorityTrusted");
        QTest::addColumn<int>("status");

        QTest::newRow("authority not trusted") << "person" << "" << false << 0;
        QTest::newRow("authority trusted") << "person" << "" << true << 0;
        QTest::newRow("a token for another signature value") << "person" << "other" << false << 0;
        // The chain is judged now: a time stamp doesn't bring the expired certificate back.
        QTest::newRow("expired signer") << "expired" << "" << true << 1;
    }

    void timeStamps()
    {
        QFETCH(QString, signer);
        QFETCH(QString, token);
        QFETCH(bool, authorityTrusted);
        QFETCH(int, status);
        // Has to live until the signing is done, as the stamps are fetched from its address.
        TestCertificates::TimestampServer server;
        QVERIFY(!server.url().isEmpty());
        // Joins the test root in the store for this row only, since cleanup() removes the folder.
        if (authorityTrusted) {
            QVERIFY(TestCertificates::keep(QStringLiteral("Root"), {&server.authority()}));
        }
        // A second of slack on both sides allows for a stamp that carries whole seconds: taken at
        // 10:00:00.7, it may say 10:00:00, before the test began.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QByteArray pdf;
        if (token.isEmpty()) {
            pdf = sign(reportTestDocument(), signer, request(), server.url());
        } else {
            // A stamp taken for one signature, attached to another one.
            QpdfTools::PreparedSignature prepared;
            QString error;
            QVERIFY(QpdfTools::prepareSignature(reportTestDocument(), request(), &prepared, &error));
            std::shared_ptr<WinCrypto::Signer> id = WinCrypto::openSigner(m_ids.value(signer), QStringLiteral("pw"), &error);
            QVERIFY(id);
            WinCrypto::TimestampInfo timestamp;
            const QByteArray other = WinCrypto::sign(*id, {QByteArray("other bytes")}, server.url(), &timestamp, &error);
            // Signed without a server, so the only token in the result is the one attached next.
            const QByteArray der = WinCrypto::sign(*id, prepared.signedBytes(), {}, nullptr, &error);
            const QByteArray withToken =
                TestCertificates::withTimestampToken(der, TestCertificates::timestampToken(other));
            QVERIFY(!withToken.isEmpty());
            QVERIFY(prepared.insertSignature(withToken, &error));
            pdf = prepared.bytes;
        }
        QVERIFY(!pdf.isEmpty());

        const QList<SignatureReport> built = reports(write(pdf));
        QCOMPARE(built.size(), 1);
        const SignatureReport& report = built.at(0);
        QCOMPARE(report.status, status);
        const WinCrypto::TimestampInfo& stamp = report.verification.timestamp;
        // True for the token that doesn't fit as well: it says that a stamp is there, not that it
        // holds.
        QVERIFY(report.verification.timestamped);
        QString timeLine;
        QString stampLine;
        if (token.isEmpty()) {
            QVERIFY2(stamp.valid, qPrintable(stamp.error));
            QVERIFY(stamp.time >= before && stamp.time <= QDateTime::currentDateTime().addSecs(1));
            // A valid stamp supplies the signing time even when its authority isn't trusted; trust
            // only changes the last line.
            timeLine = QStringLiteral("Signed %1 (time from the timestamp).")
                           .arg(QLocale().toString(stamp.time, QLocale::LongFormat));
            stampLine = authorityTrusted
                            ? QStringLiteral("Timestamp: from Test Time Authority; its certificate chain leads to a "
                                             "root certificate Linux trusts.")
                            : QStringLiteral("Timestamp: from Test Time Authority, but its certificate isn't "
                                             "trusted (%1).")
                                  .arg(reportTestUntrusted);
        } else {
            QVERIFY(!stamp.valid);
            // The full stop is checked because it is cut off below, where the error goes into
            // brackets.
            QVERIFY(stamp.error.endsWith(QLatin1Char('.')));
            // Without a valid stamp the report falls back to the time from the signer's computer.
            timeLine = fieldLines().first();
            stampLine = QStringLiteral("Timestamp: it couldn't be checked (%1).").arg(stamp.error.chopped(1));
        }
        QCOMPARE(report.details.first(), timeLine);
        QCOMPARE(report.details.last(), stampLine);
        if (signer == QLatin1String("expired")) {
            QVERIFY(report.details.contains(reportTestNotTrusted(reportTestExpired)));
        }
    }

    void filesWithoutReports_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");

        QTest::newRow("missing file") << "missing" << "Couldn't find missing.pdf.";
        // Opening a pipe for reading blocks until something opens it for writing, so a report that
        // tried would hang the test.
        QTest::newRow("a named pipe, never opened")
            << "pipe" << "pipe.pdf isn't a regular file, so Quorvale won't read it.";
        // The asterisk accepts any message that isn't empty, as the wording isn't fixed here.
        QTest::newRow("not a PDF") << "garbage" << "*";
        // Having no signature fields is no error: the list and the message are both empty.
        QTest::newRow("no signature fields") << "plain" << "";
    }

    void filesWithoutReports()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        // This file isn't created, so the path serves the "missing" row as it stands.
        QString path = m_dir.filePath(QStringLiteral("missing.pdf"));
        if (kind == QLatin1String("garbage")) {
            // A header line alone, with no objects and no cross-reference table behind it.
            path = write("%PDF-1.7\nnothing else");
        } else if (kind == QLatin1String("plain")) {
            path = write(reportTestDocument());
        } else if (kind == QLatin1String("pipe")) {
            path = m_dir.filePath(QStringLiteral("pipe.pdf"));
            // A pipe that is already there will do as well.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 || errno == EEXIST);
        }
        QString reported;
        QVERIFY(buildSignatureReports(path, {}, &reported).isEmpty());
        if (error == QLatin1String("*")) {
            QVERIFY(!reported.isEmpty());
        } else {
            QCOMPARE(reported, error);
        }
    }

    void statusWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("word");

        QTest::newRow("valid") << 0 << "Valid";
        QTest::newRow("identity unknown") << 1 << "Validity unknown";
        QTest::newRow("invalid") << 2 << "Invalid";
        QTest::newRow("empty field") << 3 << "Not signed";
        // A number outside the known ones gets the words for an unsigned field, so it can't pass
        // for valid.
        QTest::newRow("anything else") << -1 << "Not signed";
    }

    void statusWords()
    {
        QFETCH(int, status);
        QFETCH(QString, word);
        QCOMPARE(signatureStatusText(status), word);
    }
};

QUORVALE_TEST(SignatureReportTest)
#include "SignatureReportTest.moc"

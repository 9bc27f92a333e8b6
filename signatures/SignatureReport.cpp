/*
 * Turns the signature fields of a PDF into reports: a status, a headline and detail lines for
 * each. The file is read once into a ReportContext, and the steps that follow work on that buffer.
 * The changes after each signature are analysed on a second thread while the calling thread
 * verifies the signatures; both count into one ReportProgress. The results meet only after the
 * join, where reportFor pairs an analysed record with the verification at the same index. Within
 * reportFor the verification and trustedByUser must be set first, because reportStatus and the
 * line builders read them.
 */
#include "SignatureReport.h"

#include "Prefs.h"
#include "Update.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QCryptographicHash>
#include <QLocale>

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// The largest document validated: PDFium and qpdf read no more either.
constexpr qint64 reportMaxFileBytes = qint64(1) << 31;

// The context one validation shares between its reports.
struct ReportContext
{
    // Two threads read this at once, and the signed parts point straight into it, so it must stay
    // unchanged until the validation ends.
    QByteArray pdf;
    QStringList trusted;
    QLocale locale;
};

// The steps of one validation counted from the threads that take them, and
// handed to the watcher's progress. Reading a revision takes far longer than
// checking one signature: the revisions together weigh as much as the
// signatures, so that the bar moves evenly.
class ReportProgress
{
public:
    // With 3 revisions and 12 signatures a revision weighs 12 / 3 = 4 and the total is 3 * 4 + 12
    // = 24. The inner max avoids a division by zero when there are no revisions; the outer one
    // keeps the weight at 1 or more when revisions outnumber signatures.
    ReportProgress(const JobWatch& watch, qsizetype revisions, qsizetype signatures)
        : m_watch(watch)
        , m_revisionWeight(int(std::max<qsizetype>(1, signatures / std::max<qsizetype>(1, revisions))))
        , m_total(int(revisions * m_revisionWeight + signatures))
    {
    }
    // Called from the analysis thread while signatureChecked runs on the other, so the watcher's
    // callback can be entered from both.
    void revisionRead() { m_watch.report(m_done += m_revisionWeight, m_total); }
    void signatureChecked() { m_watch.report(++m_done, m_total); }

private:
    // Held by reference: the watch has to outlive this object.
    const JobWatch& m_watch;
    const int m_revisionWeight;
    // Computed from m_revisionWeight, so it must stay declared after it: members are initialised
    // in the order of declaration.
    const int m_total;
    std::atomic<int> m_done{0};
};

bool reportSupported(const QString& subFilter)
{
    // Both are detached kinds: the signature container holds no copy of the document, so the
    // signed bytes have to be handed to the check separately.
    return subFilter == QLatin1String("ETSI.CAdES.detached") || subFilter == QLatin1String("adbe.pkcs7.detached");
}

// A sentence made a clause, for use inside another sentence: without its own
// full stop.
QString reportClause(const QString& text)
{
    // Keeps a problem text such as "It has expired." from putting a full stop inside the brackets
    // or doubling the one that ends the outer sentence.
    return text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text;
}

// The two signed ranges, read in place from the file's bytes.
QList<QByteArray> reportSignedParts(const QByteArray& pdf, const QList<qint64>& range)
{
    // The range is offset, length, offset, length: 0, 100, 300, 50 gives bytes 0 to 99 and 300 to
    // 349, leaving out the gap between them. Nothing is copied, so the parts are valid only as
    // long as pdf's buffer, and the four numbers must already lie within the file.
    return {QByteArray::fromRawData(pdf.constData() + range.at(0), qsizetype(range.at(1))),
            QByteArray::fromRawData(pdf.constData() + range.at(2), qsizetype(range.at(3)))};
}

// The first case that fits wins, so the order is the rule: what prevents a check comes first, then
// damage and changes, and identity last. A trusted signer therefore never hides an altered
// document.
void reportStatus(SignatureReport& report, bool supported)
{
    const QpdfTools::SignatureInfo& info = report.info;
    const WinCrypto::Verification& check = report.verification;
    const bool certified = info.docMdpP != 0;
    // Has to come before the tests that read check: an unsupported signature isn't verified, and
    // its default result would be taken for damage.
    if (!supported) {
        report.status = 1;
        report.summary = QStringLiteral("Quorvale can't check this kind of signature (%1).").arg(info.subFilter);
    } else if (info.rangeStale) {
        // Told apart from damage because the range no longer describes this file; a failed check
        // of those bytes would give the user the wrong reason.
        report.status = 2;
        report.summary = QStringLiteral("The document was written anew after it was signed (applying redactions or "
                                        "removing hidden information does that), so the signature no longer "
                                        "matches it.");
    } else if (info.signedEnd < 1 || !check.decoded) {
        // signedEnd below 1 is also what makes reportVerifies skip the check, so such a record
        // ends here and not at the tests of a result it never got.
        report.status = 2;
        report.summary = QStringLiteral("The signature can't be read: it is damaged.");
    } else if (!check.signatureValid) {
        report.status = 2;
        report.summary = QStringLiteral("The document has been altered or corrupted since it was signed.");
    } else if (info.changeVerdict == 2) {
        // The signed bytes themselves are intact here; the verdict concerns what was added to the
        // file after them.
        report.status = 2;
        report.summary = certified ? QStringLiteral("The document was changed after it was certified, in ways the "
                                                    "certification doesn't allow.")
                                   : QStringLiteral("The document was changed after it was signed, in ways that "
                                                    "aren't allowed.");
    } else if (check.chainTrusted || report.trustedByUser) {
        // The user's own trust stands in for the certificate chain only. It is consulted after the
        // bytes and the later changes have passed.
        report.status = 0;
        // What the headline says of changes agrees with the revision line
        // below it: a document changed after signing isn't unmodified.
        const bool changedAfter = !info.coversWholeFile && info.changeVerdict == 1;
        // Certification is asked first, so a certified document with allowed changes gets the
        // certified sentence, which is worded to hold in both cases.
        report.summary = certified ? QStringLiteral("Certified: the document hasn't been changed in ways the "
                                                    "certification doesn't allow, and the signer's identity is valid.")
                         : changedAfter
                             ? QStringLiteral("The signed version is unchanged; the document was changed after "
                                              "signing in ways its signer allowed, and the signer's identity is valid.")
                             : QStringLiteral("The document hasn't been modified since it was signed, and the "
                                              "signer's identity is valid.");
    } else {
        report.status = 1;
        const QString problem = check.chainProblem.isEmpty() ? QStringLiteral("it isn't trusted")
                                                             : reportClause(check.chainProblem);
        report.summary = QStringLiteral("The signer's identity is unknown: %1.").arg(problem);
    }
}

// The lines every signed field has: certification, time, and the signer's texts.
void reportFieldLines(SignatureReport& report, const QLocale& locale)
{
    const QpdfTools::SignatureInfo& info = report.info;
    const WinCrypto::Verification& check = report.verification;
    if (info.docMdpP != 0) {
        // Levels 1 and 2 are named; any other non-zero value gets the widest wording.
        const QString level = info.docMdpP == 1   ? QStringLiteral("no changes allowed")
                              : info.docMdpP == 2 ? QStringLiteral("filling in forms and signing allowed")
                                                  : QStringLiteral("filling in forms, signing and commenting allowed");
        report.details.append(QStringLiteral("Certification: %1.").arg(level));
    }
    // A valid timestamp takes precedence over the signer's clock. Whether its authority is trusted
    // doesn't matter here; reportTimestampLine tells that separately.
    if (check.timestamped && check.timestamp.valid) {
        report.details.append(QStringLiteral("Signed %1 (time from the timestamp).")
                                  .arg(locale.toString(check.timestamp.time, QLocale::LongFormat)));
    } else if (info.signingTime.isValid()) {
        report.details.append(QStringLiteral("Signed %1 (time from the signer's computer clock).")
                                  .arg(locale.toString(info.signingTime, QLocale::LongFormat)));
    }
    // Pointers to the record's own strings, which stay put while lines are appended to details.
    // The order of the rows is the order shown.
    const std::pair<const char*, const QString*> texts[] = {
        {"Reason: %1", &info.reason}, {"Location: %1", &info.location}, {"Contact: %1", &info.contactInfo}};
    for (const auto& [line, text] : texts) {
        if (!text->isEmpty()) {
            report.details.append(QString::fromLatin1(line).arg(*text));
        }
    }
}

// The caller leaves the line out when this is empty, which happens when the signature doesn't
// cover the whole file and the verdict is neither 1 nor 2.
QString reportRevisionLine(const QpdfTools::SignatureInfo& info)
{
    if (info.coversWholeFile) {
        return QStringLiteral("Signed revision: the whole file as it is now.");
    }
    const QString changes = info.changesAfter.join(QLatin1Char(' '));
    if (info.changeVerdict == 1) {
        return QStringLiteral("Changed after signing, in allowed ways: ") + changes;
    }
    if (info.changeVerdict == 2) {
        return QStringLiteral("Changed after signing: ") + changes;
    }
    return {};
}

QString reportCertificateLine(const WinCrypto::Verification& check, const QLocale& locale)
{
    QString signer = check.signerName;
    if (!check.signerOrganization.isEmpty()) {
        signer += QStringLiteral(", ") + check.signerOrganization;
    }
    if (!check.signerEmail.isEmpty()) {
        signer += QStringLiteral(" <%1>").arg(check.signerEmail);
    }
    // The five values go in with one arg call, which replaces in a single pass: a "%2" inside a
    // signer's name stays as it is and isn't filled with the issuer. Chained calls would lose
    // that.
    return QStringLiteral("Certificate: %1, issued by %2%3, valid %4 to %5.")
        .arg(signer, check.issuer, check.selfSigned ? QStringLiteral(" (self-signed)") : QString(),
             locale.toString(check.validFrom.date(), QLocale::ShortFormat),
             locale.toString(check.validTo.date(), QLocale::ShortFormat));
}

// Needs trustedByUser already set. The chain is asked first, so a certificate trusted both ways is
// credited to its root.
QString reportIdentityLine(const SignatureReport& report)
{
    const WinCrypto::Verification& check = report.verification;
    if (check.chainTrusted) {
        return QStringLiteral("Identity: trusted (its certificate chain leads to a root certificate %1 trusts).")
            .arg(Update::platformName());
    }
    if (report.trustedByUser) {
        return QStringLiteral("Identity: trusted because you chose to trust this certificate.");
    }
    // Names the panel's button, so the wording has to follow the button's text. The panel enables
    // it under the same condition that leads here: a certificate trusted neither by chain nor by
    // the user.
    return QStringLiteral("Identity: not trusted (%1). Use Trust certificate if you know it is the signer's.")
        .arg(reportClause(check.chainProblem));
}

// The order matters: the authority's trust means something only for a timestamp that exists and
// could be checked.
QString reportTimestampLine(const WinCrypto::Verification& check)
{
    const WinCrypto::TimestampInfo& stamp = check.timestamp;
    if (!check.timestamped) {
        return QStringLiteral("No timestamp: the signing time comes from the signer's computer.");
    }
    if (!stamp.valid) {
        return QStringLiteral("Timestamp: it couldn't be checked (%1).").arg(reportClause(stamp.error));
    }
    if (stamp.authorityTrusted) {
        return QStringLiteral("Timestamp: from %1; its certificate chain leads to a root certificate %2 trusts.")
            .arg(stamp.authority, Update::platformName());
    }
    return QStringLiteral("Timestamp: from %1, but its certificate isn't trusted (%2).")
        .arg(stamp.authority, reportClause(stamp.authorityProblem));
}

// The lines of a signature that was checked.
void reportCheckedLines(SignatureReport& report, const QLocale& locale)
{
    const WinCrypto::Verification& check = report.verification;
    // A signature that decodes but doesn't match still gets its lines, so the signer is described
    // even when the status is Invalid.
    report.details.append(check.signatureValid
                              ? QStringLiteral("The signed bytes are as they were signed.")
                              : QStringLiteral("The signed bytes have changed: %1").arg(check.error));
    const QString revision = reportRevisionLine(report.info);
    if (!revision.isEmpty()) {
        report.details.append(revision);
    }
    // Without the signer's certificate there is nobody to describe or trust.
    if (!check.signerCertificate.isEmpty()) {
        report.details.append(reportCertificateLine(check, locale));
        report.details.append(reportIdentityLine(report));
    }
    report.details.append(reportTimestampLine(check));
}

// Whether the record's signature is one to verify.
bool reportVerifies(const QpdfTools::SignatureInfo& info)
{
    // Asked before verifying and again in reportFor, so that both sides agree on which records own
    // a result. signedEnd above 0 is what lets reportSignedParts use the range.
    return !info.emptyField && reportSupported(info.subFilter) && info.signedEnd > 0;
}

// The report of a record whose signature, when reportVerifies, was verified
// with the result check.
SignatureReport reportFor(const QpdfTools::SignatureInfo& info, const WinCrypto::Verification& check,
                          const ReportContext& context)
{
    SignatureReport report;
    report.info = info;
    if (info.emptyField) {
        report.displayName = info.fieldName;
        report.summary = QStringLiteral("An empty signature field, waiting to be signed.");
        // Leaves status at its default 3 and the verification at its defaults, which is how the
        // panel recognises an empty field.
        return report;
    }
    const bool supported = reportSupported(info.subFilter);
    if (reportVerifies(info)) {
        report.verification = check;
    }
    const QString key = signatureTrustKey(report.verification.signerCertificate);
    // The test for an empty key matters: without it an empty entry in the trusted list would match
    // a signature that has no certificate. Ignoring case lets keys stored in upper-case hex match
    // too.
    report.trustedByUser = !key.isEmpty() && context.trusted.contains(key, Qt::CaseInsensitive);
    report.displayName = !report.verification.signerName.isEmpty() ? report.verification.signerName
                         : !info.name.isEmpty()                    ? info.name
                                                                   : info.fieldName;
    reportStatus(report, supported);
    reportFieldLines(report, context.locale);
    // Without a decoded signature the checked lines would describe default values, so only the
    // field lines are given.
    if (supported && report.verification.decoded) {
        reportCheckedLines(report, context.locale);
    }
    return report;
}

} // namespace

QList<SignatureReport> buildSignatureReports(const SignatureSource& source, const JobWatch& watch,
                                             QString* error, bool* stopped)
{
    // Sets *stopped only when a stop is seen and never resets it; a caller that reuses the flag
    // clears it first.
    const auto halted = [&watch, stopped] {
        const bool halt = watch.stopped();
        if (halt && stopped) {
            *stopped = true;
        }
        return halt;
    };
    if (halted()) {
        return {};
    }
    ReportContext context;
    const SafeWrite::Outcome opened = SafeWrite::readFile(source.path, reportMaxFileBytes, &context.pdf);
    if (!opened.ok()) {
        const QString sentence = SafeWrite::readFailedText(opened, source.path, reportMaxFileBytes);
        AppData::appendLog(QStringLiteral("signing.log"), QStringLiteral("validation: %1").arg(sentence));
        if (error) {
            *error = sentence;
        }
        return {};
    }
    context.trusted = source.trusted;
    QList<QpdfTools::SignatureInfo> records;
    int certification = 0;
    // A failure here doesn't end the validation: the fields read so far are still verified and
    // reported, with *error already set. Only the change analysis is left out.
    const bool read = QpdfTools::readSignatureFields(context.pdf, source.password, &records, &certification, error);
    // When reading failed no revision will be analysed, so they are counted as 0; otherwise the
    // bar could never reach its total.
    ReportProgress progress(watch, read ? QpdfTools::revisionsToRead(records) : 0, records.size());
    // The changes after each signature are analysed on a thread of their own
    // while the signatures are verified here; each side has its own copy of
    // the records.
    QList<QpdfTools::SignatureInfo> analysed = records;
    // QList shares its data until a write. Detaching now makes the copy before the second thread
    // starts, rather than during the loop that reads records.
    analysed.detach();
    // Passes on the same stop but ignores the analysis's own numbers: each report counts as one
    // weighted step in the shared progress.
    const JobWatch revisions{watch.stop, [&progress](int, int) { progress.revisionRead(); }};
    const auto analyse = [&analysed, &context, &source, certification, &revisions] {
        QpdfTools::analyseSignatureChanges(analysed, context.pdf, source.password, certification, revisions);
    };
    // Declared after the objects the thread refers to. Locals are destroyed in reverse order, so
    // on an early exit the join happens while those still exist.
    std::jthread analysis; // joined on the way out, whatever happens here
    if (read) {
        try {
            analysis = std::jthread(analyse);
        } catch (const std::system_error&) {
            // Gives the same result, only one after the other: the analysis finishes here before
            // the first signature is verified.
            analyse(); // no thread to be had
        }
    }
    // One default entry per record, so that index i means the same field in both lists even where
    // the check is skipped.
    QList<WinCrypto::Verification> checks(records.size());
    {
        const WinCrypto::TrustRun run; // the roots are read once for all the signatures
        for (qsizetype i = 0; i < records.size() && !halted(); ++i) {
            if (reportVerifies(records.at(i))) {
                checks[i] = WinCrypto::verify(records.at(i).contents,
                                              reportSignedParts(context.pdf, records.at(i).byteRange));
            }
            // Counted for skipped records too, since the total includes them.
            progress.signatureChecked();
        }
    }
    // The join must come before analysed is read. There is nothing to join when reading failed or
    // the analysis ran on this thread.
    if (analysis.joinable()) {
        analysis.join();
    }
    // Asked again after the join: a stop may have cut short either side, and half-finished results
    // must not be shown as findings.
    if (halted()) {
        return {};
    }
    QList<SignatureReport> reports;
    reports.reserve(analysed.size());
    for (qsizetype i = 0; i < analysed.size(); ++i) {
        reports.append(reportFor(analysed.at(i), checks.at(i), context));
        // Shares the buffer rather than copying it; the reports keep it alive after context is
        // gone.
        reports.last().validated = context.pdf;
    }
    return reports;
}

QList<SignatureReport> buildSignatureReports(const QString& path, const QByteArray& password, QString* error)
{
    // The setting is read here, on the caller's thread, because the other overload reads none.
    const SignatureSource source{path, password,
                                 Prefs::value(Prefs::signatures::trustedCertificates).toStringList()};
    return buildSignatureReports(source, {}, error);
}

QString signatureStatusText(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Valid");
    case 1:
        return QStringLiteral("Validity unknown");
    case 2:
        return QStringLiteral("Invalid");
    default:
        return QStringLiteral("Not signed");
    }
}

QString signatureTrustKey(const QByteArray& certificateDer)
{
    // Hashing no bytes would still give a proper-looking digest, the same for each missing
    // certificate, so no bytes must give no key.
    if (certificateDer.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(QCryptographicHash::hash(certificateDer, QCryptographicHash::Sha256).toHex());
}

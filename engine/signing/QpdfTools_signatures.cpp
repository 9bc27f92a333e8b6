// QpdfTools: reading the signature fields of a document and PDF dates.
#include "signing/QpdfToolsSignatures.h"

#include "forms/QpdfToolsForms.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "signing/QpdfToolsSigning.h"
#include "syntax/PdfDate.h"
#include "syntax/PdfSyntax.h"

#include <QThread>
#include <QTimeZone>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The annotation flags that keep a widget from being seen: Hidden and NoView.
constexpr int signaturesHiddenFlags = 0x22;
// The long DER length forms the signature gap may use: 1 to 4 length bytes.
constexpr int signaturesMaxLengthBytes = 4;
// The threads that summarise a file's revisions side by side at most.
constexpr qsizetype signaturesMaxThreads = 4;

// The bytes from..to of pdf without white space at either end.
QByteArray signaturesTrimmed(const QByteArray& pdf, qint64 from, qint64 to)
{
    while (from < to && PdfSyntax::pdfIsWhite(pdf.at(from))) {
        ++from;
    }
    while (to > from && PdfSyntax::pdfIsWhite(pdf.at(to - 1))) {
        --to;
    }
    return pdf.mid(from, to - from);
}

// The bytes of a hex string's digits as PDF reads them: anything but a digit
// is skipped and an odd last digit stands for its high half.
QByteArray signaturesFromHex(const QByteArray& digits)
{
    QByteArray out;
    out.reserve(digits.size() / 2 + 1);
    int high = -1;
    for (char c : digits) {
        const int value = PdfSyntax::pdfHexDigit(c);
        if (value < 0) {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            out.append(char((high << 4) | value));
            high = -1;
        }
    }
    if (high >= 0) {
        out.append(char(high << 4));
    }
    return out;
}

// bytes cut to the DER element at their start when its length can be read
// there: a SEQUENCE with a short length or a long one of 1 to 4 bytes.
// Anything else is kept whole; the cut never goes past the end.
QByteArray signaturesCutToDer(const QByteArray& bytes)
{
    if (bytes.size() < 2 || quint8(bytes.at(0)) != 0x30) {
        return bytes;
    }
    const quint8 first = quint8(bytes.at(1));
    quint64 element = 0;
    if (first < 0x80) {
        element = quint64(first) + 2;
    } else {
        const int count = first & 0x7F;
        if (first < 0x81 || count > signaturesMaxLengthBytes || bytes.size() < count + 2) {
            return bytes;
        }
        quint64 length = 0;
        for (int i = 0; i < count; ++i) {
            length = (length << 8) | quint8(bytes.at(2 + i));
        }
        element = length + quint64(count) + 2;
    }
    return bytes.left(qsizetype(std::min<quint64>(element, quint64(bytes.size()))));
}

// Whether the byte range can be used: 4 entries, the first range from the
// start, the second after it, and both inside the file.
bool signaturesUsableRange(const QList<qint64>& range, qint64 fileSize)
{
    return range.size() == 4 && range.at(0) == 0 && range.at(1) > 0 && range.at(2) > range.at(1) &&
           range.at(3) >= 0 && range.at(2) <= fileSize && range.at(3) <= fileSize - range.at(2);
}

// The signature between the two signed ranges: a hex string in angle
// brackets, decoded and cut to its DER length; empty for anything else.
QByteArray signaturesGapContents(const QByteArray& pdf, qint64 from, qint64 to)
{
    const QByteArray gap = signaturesTrimmed(pdf, from, to);
    if (gap.size() < 2 || !gap.startsWith('<') || !gap.endsWith('>')) {
        return {};
    }
    return signaturesCutToDer(signaturesFromHex(gap.mid(1, gap.size() - 2)));
}

void signaturesReadWidget(QpdfTools::SignatureInfo& info, QPDFObjectHandle widget,
                          const std::map<QPDFObjGen, int>& pages)
{
    if (widget.isIndirect()) {
        const auto page = pages.find(widget.getObjGen());
        info.page = page == pages.end() ? -1 : page->second;
    }
    QPDFObjectHandle rect = widget.getKey("/Rect");
    if (rect.isArray() && rect.getArrayNItems() == 4) {
        std::vector<QPDFObjectHandle> items = rect.getArrayAsVector();
        if (std::all_of(items.begin(), items.end(), [](QPDFObjectHandle item) { return item.isNumber(); })) {
            const double x1 = items.at(0).getNumericValue();
            const double y1 = items.at(1).getNumericValue();
            const double x2 = items.at(2).getNumericValue();
            const double y2 = items.at(3).getNumericValue();
            info.rect = QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
        }
    }
    QPDFObjectHandle flags = widget.getKey("/F");
    const long long flagBits = flags.isInteger() ? flags.getIntValue() : 0;
    info.visible = info.rect.width() > 1 && info.rect.height() > 1 && (flagBits & signaturesHiddenFlags) == 0;
}

void signaturesReadValue(QpdfTools::SignatureInfo& info, QPDFObjectHandle value, const QByteArray& pdf)
{
    QPDFObjectHandle subFilter = value.getKey("/SubFilter");
    if (subFilter.isName()) {
        info.subFilter = QString::fromStdString(subFilter.getName()).mid(1);
    }
    info.name = QpdfTools::textValue(value.getKey("/Name"));
    info.reason = QpdfTools::textValue(value.getKey("/Reason"));
    info.location = QpdfTools::textValue(value.getKey("/Location"));
    info.contactInfo = QpdfTools::textValue(value.getKey("/ContactInfo"));
    info.signingTime = PdfDate::parse(QpdfTools::textValue(value.getKey("/M")));
    info.docMdpP = QpdfTools::docMdpPermission(value);
    QPDFObjectHandle range = value.getKey("/ByteRange");
    if (range.isArray()) {
        for (QPDFObjectHandle item : range.getArrayAsVector()) {
            info.byteRange.append(item.isInteger() ? qint64(item.getIntValue()) : -1);
        }
    }
    const QList<qint64>& r = info.byteRange;
    const bool shaped = r.size() == 4 && r.at(0) == 0 && r.at(1) > 0 && r.at(2) > r.at(1) && r.at(3) >= 0;
    if (!signaturesUsableRange(info.byteRange, pdf.size())) {
        info.rangeStale = shaped;
        return;
    }
    const QByteArray gap = signaturesTrimmed(pdf, r.at(1), r.at(2));
    info.rangeStale = !gap.startsWith('<') || !gap.endsWith('>');
    info.contents = signaturesGapContents(pdf, info.byteRange.at(1), info.byteRange.at(2));
    info.signedEnd = info.byteRange.at(2) + info.byteRange.at(3);
    info.coversWholeFile = signaturesTrimmed(pdf, info.signedEnd, pdf.size()).isEmpty();
}

// Reads every signature field into *out; throws what qpdf throws, leaving
// what was read so far in *out. *certification gets the document's DocMDP
// level.
void signaturesReadFields(const QByteArray& pdf, const QByteArray& password, QList<QpdfTools::SignatureInfo>* out,
                          int* certification)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, password);
    QPDFObjectHandle perms = qpdf.getRoot().getKey("/Perms");
    *certification = perms.isDictionary() ? QpdfTools::docMdpPermission(perms.getKey("/DocMDP")) : 0;
    const std::map<QPDFObjGen, int> pages = QpdfTools::annotationPages(qpdf);
    QPDFAcroFormDocumentHelper form(qpdf);
    if (!form.hasAcroForm()) {
        return;
    }
    for (QPDFFormFieldObjectHelper& field : QpdfTools::terminalFields(form)) {
        if (field.getFieldType() != "/Sig") {
            continue;
        }
        QpdfTools::SignatureInfo info;
        info.fieldName = QString::fromStdString(field.getFullyQualifiedName());
        const std::vector<QPDFAnnotationObjectHelper> widgets = form.getAnnotationsForField(field);
        if (!widgets.empty()) {
            signaturesReadWidget(info, widgets.front().getObjectHandle(), pages);
        }
        QPDFObjectHandle value = field.getValue();
        if (value.isDictionary()) {
            signaturesReadValue(info, value, pdf);
        } else {
            info.emptyField = true;
        }
        out->append(info);
    }
}

// Whether the record's signature leaves bytes after it whose changes are
// analysed: a signed range that ends before the end of the file.
bool signaturesNeedAnalysis(const QpdfTools::SignatureInfo& info)
{
    return !info.emptyField && !info.coversWholeFile && info.signedEnd >= 1;
}

// A revision's summary, or why it couldn't be made.
struct SignaturesSummary
{
    std::optional<QpdfTools::RevisionState> state;
    QString error;
};

// The summaries of the documents that end at each of ends (the whole file
// for an end of pdf.size()), made side by side on up to
// signaturesMaxThreads threads. Each summary opens its own qpdf documents
// over the bytes, and each thread keeps its own reads, so that nothing of
// qpdf's is shared between threads. A stop leaves the summaries not yet
// begun without a state or an error.
QList<SignaturesSummary> signaturesSummaries(const QByteArray& pdf, const QByteArray& password,
                                             const QList<qint64>& ends, const JobWatch& watch)
{
    QList<SignaturesSummary> summaries(ends.size());
    SignaturesSummary* out = summaries.data(); // each index is written by one thread only
    std::atomic<qsizetype> next{0};
    std::atomic<int> read{0};
    const auto work = [&] {
        QpdfTools::RevisionReads reads;
        for (qsizetype i = next++; i < ends.size() && !watch.stopped(); i = next++) {
            const QByteArray revision = QByteArray::fromRawData(pdf.constData(), qsizetype(ends.at(i)));
            try {
                out[i].state = QpdfTools::revisionState(revision, password, &reads);
            } catch (const std::exception& e) {
                out[i].error = QpdfFailure::logged(QStringLiteral("signing.log"), QStringLiteral("revision"), e,
                                                   QStringLiteral("this version of the document couldn't be checked"));
            }
            watch.report(++read, int(ends.size()));
        }
    };
    const qsizetype threads =
        std::min<qsizetype>({ends.size(), qsizetype(std::max(1, QThread::idealThreadCount())), signaturesMaxThreads});
    {
        // Joined on the way out of this block, whatever happens in it.
        std::vector<std::jthread> helpers;
        helpers.reserve(size_t(threads));
        try {
            for (qsizetype t = 1; t < threads; ++t) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // No more threads to be had: those started and this one do the rest.
        }
        work();
    }
    return summaries;
}

// The distinct ends of the signed revisions that leave bytes after them, in
// the order first met.
QList<qint64> signaturesRevisionEnds(const QList<QpdfTools::SignatureInfo>& records)
{
    QList<qint64> ends;
    QSet<qint64> seen;
    for (const QpdfTools::SignatureInfo& info : records) {
        if (signaturesNeedAnalysis(info) && !seen.contains(info.signedEnd)) {
            seen.insert(info.signedEnd);
            ends.append(info.signedEnd);
        }
    }
    return ends;
}

// The change analysis of every signed record that doesn't cover the whole
// file, each signed revision compared with the whole file. Signatures whose
// signed ranges end at the same offset share one reading of that revision.
void signaturesAnalyse(QList<QpdfTools::SignatureInfo>& records, const QByteArray& pdf, const QByteArray& password,
                       int certification, const JobWatch& watch)
{
    const QList<qint64> signedEnds = signaturesRevisionEnds(records);
    if (signedEnds.isEmpty()) {
        return;
    }
    const QList<qint64> ends = QList<qint64>{pdf.size()} + signedEnds;
    const QList<SignaturesSummary> summaries = signaturesSummaries(pdf, password, ends, watch);
    const SignaturesSummary& whole = summaries.first();
    QHash<qint64, qsizetype> byEnd;
    for (qsizetype i = 1; i < ends.size(); ++i) {
        byEnd.insert(ends.at(i), i);
    }
    for (QpdfTools::SignatureInfo& info : records) {
        if (!signaturesNeedAnalysis(info)) {
            continue;
        }
        const SignaturesSummary& signedRevision = summaries.at(byEnd.value(info.signedEnd));
        if (whole.state && signedRevision.state) {
            info.changeVerdict =
                QpdfTools::judgeChanges(*signedRevision.state, *whole.state, certification, &info.changesAfter);
        } else if (!whole.error.isEmpty() || !signedRevision.error.isEmpty()) {
            const QString error = whole.state ? signedRevision.error : whole.error;
            info.changesAfter.append(QStringLiteral("The changes couldn't be read (%1).").arg(error));
            info.changeVerdict = 2;
        }
    }
}

} // namespace

bool QpdfTools::readSignatureFields(const QByteArray& pdf, const QByteArray& password, QList<SignatureInfo>* records,
                                    int* certification, QString* error)
{
    *certification = 0;
    try {
        signaturesReadFields(pdf, password, records, certification);
    } catch (const std::exception& e) {
        const QString sentence = QpdfFailure::logged(QStringLiteral("signing.log"), QStringLiteral("reading signatures failed"),
                                                     e, QStringLiteral("its signatures couldn't be read"));
        if (error) {
            *error = sentence;
        }
        return false;
    }
    std::stable_sort(records->begin(), records->end(), [](const SignatureInfo& a, const SignatureInfo& b) {
        if (a.emptyField != b.emptyField) {
            return !a.emptyField;
        }
        return a.signedEnd < b.signedEnd;
    });
    return true;
}

void QpdfTools::analyseSignatureChanges(QList<SignatureInfo>& records, const QByteArray& pdf,
                                        const QByteArray& password, int certification, const JobWatch& watch)
{
    signaturesAnalyse(records, pdf, password, certification, watch);
}

qsizetype QpdfTools::revisionsToRead(const QList<SignatureInfo>& records)
{
    const qsizetype signedEnds = signaturesRevisionEnds(records).size();
    return signedEnds == 0 ? 0 : signedEnds + 1;
}

QList<QpdfTools::SignatureInfo> QpdfTools::readSignatures(const QByteArray& pdf, const QByteArray& password,
                                                          QString* error)
{
    QList<SignatureInfo> records;
    int certification = 0;
    if (readSignatureFields(pdf, password, &records, &certification, error)) {
        analyseSignatureChanges(records, pdf, password, certification);
    }
    return records;
}


// QpdfFailure: the user's sentence for a failure the PDF libraries threw.
#include "qpdf/QpdfFailure.h"

#include "program/AppData.h"

#include <qpdf/QPDFExc.hh>

#include <new>

namespace {

// Gives the first half of a sentence, without a full stop, for sentence() to complete. Memory
// failure is tested first, since it is no QPDFExc and would otherwise get the general wording.
QString failureWhat(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        return QStringLiteral("There wasn't enough memory");
    }
    const auto* qpdf = dynamic_cast<const QPDFExc*>(&e);
    if (!qpdf) {
        return QStringLiteral("The document couldn't be processed");
    }
    // Only an offset above 0 is named to the user; 0 or less counts as no known place.
    const qpdf_offset_t offset = qpdf->getFilePosition();
    // This changes the wording of damage at a known offset only: offset 2102 with "endstream" in
    // the detail reads as a stream that can't be read, without it as a damaged document.
    const bool stream = qpdf->getMessageDetail().find("stream") != std::string::npos;
    switch (qpdf->getErrorCode()) {
    case qpdf_e_password:
        return QStringLiteral("The document's password wasn't accepted");
    case qpdf_e_damaged_pdf:
        if (offset > 0) {
            return (stream ? QStringLiteral("The document's stream at offset %1 can't be read")
                           : QStringLiteral("The document is damaged at offset %1"))
                .arg(qlonglong(offset));
        }
        return QStringLiteral("The document is damaged beyond repair");
    case qpdf_e_unsupported:
        return QStringLiteral("The document uses a feature this program can't read");
    case qpdf_e_system:
        return QStringLiteral("The document couldn't be read or written");
    default:
        return QStringLiteral("The document couldn't be processed");
    }
}

} // namespace

QString QpdfFailure::sentence(const std::exception& e, const QString& outcome)
{
    // Both texts go into one arg() call, so a "%1" or "%2" inside either of them isn't replaced in
    // turn.
    return QStringLiteral("%1, so %2.").arg(failureWhat(e), outcome);
}

QString QpdfFailure::logText(const std::exception& e)
{
    // An empty message gets a placeholder, so that a log line doesn't end after its label.
    const QString text = QString::fromLocal8Bit(e.what());
    return text.isEmpty() ? QStringLiteral("unknown exception") : text;
}

QString QpdfFailure::logged(const QString& logName, const QString& context, const std::exception& e,
                            const QString& outcome)
{
    AppData::appendLog(logName, QStringLiteral("%1: %2").arg(context, logText(e)));
    return sentence(e, outcome);
}

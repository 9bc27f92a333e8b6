#pragma once

#include "links/LinkTestTools.h"
#include "security/Redactor.h"
#include "security/ContentRewriter.h"
#include "security/RedactorContent.h"
#include "ShownText.h"

#include <QByteArray>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QTemporaryFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

// What the redaction tests share: content walks over a scratch document, and
// looks at written documents through the command-line tools a user would use.
namespace RedactTest {

// Helvetica (no /Widths: the built-in widths) as /F1, Courier as /F2.
inline const char* const standardFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";

// One content walk over a scratch document.
struct Walk
{
    QPDF qpdf;
    Redactor::RewriteOptions options;
    Redactor::RewriteCounts counts;
    QPDFObjectHandle resources;
    std::string output;

    explicit Walk(const QList<QRectF>& marks = {}, const std::string& resourceText = standardFonts)
    {
        qpdf.emptyPDF();
        qpdf.setSuppressWarnings(true);
        options.marks = marks;
        options.useMarks = true;
        resources = QPDFObjectHandle::parse(&qpdf, resourceText);
    }

    // Walks content from the identity state; true when it changed.
    bool run(const std::string& content)
    {
        Redactor::ContentRewriter rewriter(qpdf, options, &counts);
        std::set<QPDFObjGen> ancestors;
        const bool changed = rewriter.rewrite(content, resources, {}, &output, 0, &ancestors);
        resources = rewriter.resources();
        return changed;
    }

    // content after the walk: the new stream when it changed, else itself.
    std::string result(const std::string& content) { return run(content) ? output : content; }
};

// A stream's data as stored.
inline std::string rawData(QPDFObjectHandle stream)
{
    const std::shared_ptr<Buffer> data = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The output of a command run over pdf in a temporary file; empty when it
// could not run.
inline QByteArray runOver(const QByteArray& pdf, const QString& program, QStringList arguments)
{
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
        return {};
    }
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("@in"), file.fileName());
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return process.readAllStandardOutput();
}

// The page text as pdftotext reads it.
inline QString pdfText(const QByteArray& pdf)
{
    return QString::fromUtf8(
        runOver(pdf, QStringLiteral("pdftotext"), {QStringLiteral("@in"), QStringLiteral("-")}));
}

// Every stream of the document decoded and every object written plainly
// (qpdf's QDF form): what a raw search of the file can find.
inline QByteArray plainBytes(const QByteArray& pdf)
{
    return runOver(pdf, QStringLiteral("qpdf"),
                   {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                    QStringLiteral("@in"), QStringLiteral("-")});
}

// The file's bytes followed by the inflated data of every stream in it that
// inflates, referenced or not: what someone digging through the file finds.
inline QByteArray everyStream(const QByteArray& pdf)
{
    QByteArray all = pdf;
    qsizetype at = 0;
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        qsizetype start = at + 6;
        at = start;
        if (pdf.mid(start, 2) == "\r\n") {
            start += 2;
        } else if (pdf.mid(start, 1) == "\n" || pdf.mid(start, 1) == "\r") {
            start += 1;
        } else {
            continue;
        }
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0) {
            break;
        }
        // qUncompress takes the expected size first; it grows the buffer as needed.
        const QByteArray inflated =
            qUncompress(QByteArray("\x00\x00\x10\x00", 4) + pdf.mid(start, end - start));
        all += inflated;
        at = end + 9;
    }
    return all;
}

} // namespace RedactTest

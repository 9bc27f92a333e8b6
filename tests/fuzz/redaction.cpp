// Content streams under redaction marks, as the redactor reads and rewrites
// them: the input is a PDF, every /Redact annotation it holds is applied (text,
// paths, pictures, forms and patterns under the marks taken out, a word taken
// out of what lies outside the pages), and the document written is read back.
// Covers: engine/security/Redactor_*.cpp
#include "FuzzSupport.h"

#include "security/Redactor.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray pdf = FuzzSupport::bytes(data, size);
    Redactor::Report report;
    QString error;
    const QByteArray redacted = Redactor::applyMarks(pdf, QByteArray(), {QStringLiteral("secret")}, &report, &error);
    if (redacted.isEmpty()) {
        return 0;
    }
    QString again;
    Redactor::readMarks(redacted, QByteArray(), &again);
    if (!again.isEmpty()) {
        std::fprintf(stderr, "a redacted document doesn't read back: %s\n", qPrintable(again));
        std::abort();
    }
    return 0;
}

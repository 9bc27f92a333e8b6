// The messages a headless browser writes on its pipe during a creation run,
// as the run reads them: cut into reads of any size, held to a limit, and
// each taken only when it is whole. The first byte of the input picks the
// size of the reads; the same bytes read all at once must give the same
// messages and the same break.
// Covers: convert/BrowserPipeReader.cpp
#include "FuzzSupport.h"

#include "convert/BrowserPipeReader.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qsizetype fuzzPipeLimit = 512;

// The messages taken, one line each, and "broken" at a break.
QStringList fuzzPipeRead(const QByteArray& bytes, qsizetype readSize)
{
    BrowserPipeReader reader(fuzzPipeLimit);
    QStringList taken;
    BrowserPipeReader::Message message;
    for (qsizetype at = 0; at < bytes.size(); at += readSize) {
        reader.append(bytes.constData() + at, std::min(readSize, bytes.size() - at));
        while (reader.next(&message)) {
            if (message.id >= 0 && !message.method.isEmpty()) {
                std::fprintf(stderr, "a reply was taken for an event too\n");
                std::abort();
            }
            taken.append(QStringLiteral("%1 %2 %3 %4").arg(message.id).arg(message.method, message.sessionId,
                                                              message.failed ? message.error : QStringLiteral("ok")));
        }
    }
    if (reader.isBroken()) {
        taken.append(QStringLiteral("broken"));
    }
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const qsizetype readSize = 1 + data[0] % 97;
    const QByteArray bytes = FuzzSupport::bytes(data + 1, size - 1);
    const QStringList inReads = fuzzPipeRead(bytes, readSize);
    const QStringList atOnce = fuzzPipeRead(bytes, std::max<qsizetype>(bytes.size(), 1));
    if (inReads != atOnce) {
        std::fprintf(stderr, "reads of %lld bytes gave other messages than one read:\n%s\n---\n%s\n",
                     static_cast<long long>(readSize), qPrintable(inReads.join('\n')), qPrintable(atOnce.join('\n')));
        std::abort();
    }
    return 0;
}

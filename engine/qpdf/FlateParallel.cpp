// FlateParallel: one zlib stream made from pieces compressed side by side.
#include "qpdf/FlateParallel.h"

#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The window deflate looks back over; a piece is primed with this much of
// what comes before it.
constexpr qsizetype flateWindow = 32 * 1024;

// One piece as raw deflate blocks at the highest level: primed with the window
// before it, ending on a byte boundary (the last one with the final block).
// Empty when zlib fails.
QByteArray flatePiece(const QByteArray& data, qsizetype from, qsizetype length, bool last)
{
    z_stream stream{};
    // Raw deflate (negative window bits): the header and checksum are the
    // whole stream's, written once around the pieces.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    const auto input = reinterpret_cast<const Bytef*>(data.constData());
    bool ok = true;
    if (from > 0) {
        const qsizetype primed = std::min(from, flateWindow);
        ok = deflateSetDictionary(&stream, input + from - primed, uInt(primed)) == Z_OK;
    }
    // Room for the worst case plus the flush's empty block.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(length))) + 16, Qt::Uninitialized);
    stream.next_in = const_cast<Bytef*>(input + from);
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    const int status = ok ? deflate(&stream, flush) : Z_STREAM_ERROR;
    ok = ok && (last ? status == Z_STREAM_END : status == Z_OK) && stream.avail_in == 0;
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return ok ? out : QByteArray();
}

// data as one zlib stream made in a single pass at the highest level; empty
// when zlib fails.
QByteArray flateOnePass(const QByteArray& data)
{
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    out.truncate(qsizetype(length));
    return out;
}

} // namespace

QByteArray FlateParallel::compress(const QByteArray& data)
{
    const qsizetype count = (data.size() + pieceBytes - 1) / pieceBytes;
    // A piece's length has to fit zlib's counters.
    static_assert(pieceBytes < qsizetype(1) << 31);
    if (count < 2) {
        return flateOnePass(data);
    }
    std::vector<QByteArray> pieces(static_cast<std::size_t>(count));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            const qsizetype from = i * pieceBytes;
            pieces[std::size_t(i)] =
                flatePiece(data, from, std::min(pieceBytes, data.size() - from), i == count - 1);
        }
    };
    {
        std::vector<std::jthread> helpers;
        const int wanted = std::clamp(QThread::idealThreadCount(), 1, maxThreads) - 1;
        for (int i = 0; i < wanted && i + 1 < count; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // the threads already started and this one do the rest
            }
        }
        work();
    } // the helpers are joined here
    // The zlib header of a 32 KiB window at the highest level, as zlib's own
    // one-pass compression writes it.
    QByteArray out("\x78\xda", 2);
    for (const QByteArray& piece : pieces) {
        if (piece.isEmpty()) {
            return {};
        }
        out.append(piece);
    }
    uLong adler = adler32(0, nullptr, 0);
    for (qsizetype at = 0; at < data.size(); at += pieceBytes) {
        adler = adler32(adler, reinterpret_cast<const Bytef*>(data.constData() + at),
                        uInt(std::min(pieceBytes, data.size() - at)));
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(char((adler >> shift) & 0xff));
    }
    return out;
}

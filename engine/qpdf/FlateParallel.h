#pragma once

#include <QByteArray>

// Large data compressed as one zlib stream at the highest level (the form a
// Flate-encoded PDF stream holds), in pieces made side by side. Each piece
// after the first starts from the 32 KiB before it as its dictionary and ends
// on a byte boundary, so the pieces join into a stream that decodes as one and
// is about as small as one made in a single pass. Small data, or data with no
// thread to be had, is compressed in one pass. Any thread.
namespace FlateParallel {

// The bytes in a piece; data of fewer than two pieces is compressed in one pass.
inline constexpr qsizetype pieceBytes = qsizetype(1) << 20;
// The most threads one call uses, the caller's included.
inline constexpr int maxThreads = 4;

// The zlib stream (two-byte header, deflate data, Adler-32 of data); empty
// when zlib fails.
QByteArray compress(const QByteArray& data);

} // namespace FlateParallel

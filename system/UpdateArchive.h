#pragma once

#include <QString>

#include <atomic>

// Unpacking a downloaded update archive (zip) into its own work folder.
namespace UpdateArchive {

// The most an archive may unpack to, in bytes.
inline constexpr qint64 maxUnpackedBytes = qint64(2) * 1024 * 1024 * 1024;

// Unpacks every entry of the zip at archive into folder, which must exist.
// limit is the most it may unpack to (maxUnpackedBytes unless a test lowers it).
// The whole archive is refused, before anything is written, when an entry has
// an absolute name, a ".." part, is a link, or is encrypted. Files are created
// exclusively (never over an existing name, never through a link) with mode
// 0600, folders with mode 0700. Stops with false once more than limit bytes
// have come out (the sizes an archive declares are not trusted), or at the first damaged entry; what was
// written so far stays in folder. Blocks until done, or until *stop (when
// given) is set: then false within one buffer of 64 KiB. Any thread.
bool extract(const QString& archive, const QString& folder, qint64 limit = maxUnpackedBytes,
             const std::atomic<bool>* stop = nullptr);

} // namespace UpdateArchive

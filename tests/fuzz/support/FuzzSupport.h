#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>

// What every fuzz target shares: the process set up once before the first
// input (LLVMFuzzerInitialize lives in FuzzSupport.cpp), and the input turned
// into the bytes the program would hold.
namespace FuzzSupport {

// The input as a byte array of its own, with the terminating NUL that every
// QByteArray read from a file has: reading past the input's end still reaches
// memory the sanitizer guards.
QByteArray bytes(const std::uint8_t* data, std::size_t size);

// The input as two byte arrays: its first two bytes give the length of the
// first (big-endian, cut short where the input ends), the rest is the second. For readers that
// take two inputs, as a time stamp and the bytes it dates.
std::pair<QByteArray, QByteArray> split(const std::uint8_t* data, std::size_t size);

// A folder of this process for files a target writes (made on first use,
// inside the process's private data folder, which lies in TMPDIR).
QString scratchFolder();

// The input written whole to the file of that name in the scratch folder, for
// readers that take a path; its path. Ends the process when it can't be
// written: a target that reads no input finds nothing.
QString writeScratch(const QString& name, const std::uint8_t* data, std::size_t size);

} // namespace FuzzSupport

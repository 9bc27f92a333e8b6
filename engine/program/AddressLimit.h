#pragma once

#include <sys/resource.h>

// The address-space limit of children that read outside input (page text,
// LibreOffice and what it starts): a file that would need more memory is
// broken or hostile, and its child fails alone instead of the machine.
namespace AddressLimit {

// Builds with AddressSanitizer reserve a shadow of the whole address space
// at start: no limit fits beside it, and none is set there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif

// Limits this process (and what it starts later) to bytes of address space;
// nothing for 0 or in a sanitized build. A system call only: safe between
// fork and exec.
inline void apply(unsigned long long bytes)
{
    if (bytes == 0 || sanitizedBuild) {
        return;
    }
    const rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_AS, &limit);
}

// Limits this process's data (its heap and private writable mappings) to
// bytes: for programs that reserve more address space than they use (the
// browser reserves hundreds of GiB at start and fails under any address
// limit). Nothing for 0. A system call only.
inline void applyData(unsigned long long bytes)
{
    if (bytes == 0) {
        return;
    }
    const rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_DATA, &limit);
}

// The limit of the page-text children: 4 GiB.
inline constexpr unsigned long long pageTextBytes = 4ULL << 30;
// The limit of LibreOffice and the Office child that drives it: 8 GiB.
inline constexpr unsigned long long officeBytes = 8ULL << 30;
// The data limit of the browser and each process it starts: 4 GiB.
inline constexpr unsigned long long browserDataBytes = 4ULL << 30;

} // namespace AddressLimit

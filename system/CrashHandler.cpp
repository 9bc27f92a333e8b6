// The crash handler: installing it, pruning old reports, and the signal path
// that writes the crash record and the report.

#include "CrashHandler.h"

#include "program/AppData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

extern char** environ;

namespace {

// Everything the signal path uses is prepared here by install(), or is static
// storage that only the one thread that owns the report touches.

constexpr size_t crashPathMax = 4096;
constexpr size_t crashStackBytes = 64 * 1024;
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char crashVersion[] = "0.9.10";

char crashFolder[crashPathMax];   // empty: no place for reports
char crashSelf[crashPathMax];     // this program, started again for symbols
long crashUtcOffset = 0;          // local time minus UTC, in seconds, at install
uintptr_t crashPageSize = 4096;
int crashProbe[2] = {-1, -1};     // a pipe that tells whether memory can be read
// The process's arguments and environment on the main thread's stack (their
// strings, the random bytes and names the system put beside them), never
// copied into a record: [crashSecretLow, crashSecretHigh), 0 when unknown.
uintptr_t crashSecretLow = 0;
uintptr_t crashSecretHigh = 0;
alignas(16) char crashAltStack[256 * 1024];

// The thread that writes the report; 0 until the first crash.
std::atomic<pid_t> crashOwner{0};

// The owner's working storage.
char crashDmpPath[crashPathMax];
char crashTxtPath[crashPathMax];
uintptr_t crashFrames[CrashHandler::maxFrames];
int crashFrameCount = 0;
char crashModules[CrashHandler::maxFrames][256];
char crashMapsChunk[4096];
char crashMapsLine[crashPathMax + 256];

// Text built in a fixed buffer and written with write(). printf is not safe
// in a signal handler, so numbers are formatted here.
class CrashText
{
public:
    CrashText& text(const char* s)
    {
        while (*s != '\0') {
            put(*s++);
        }
        return *this;
    }
    // Decimal, right-aligned in width characters, filled with fill.
    CrashText& dec(unsigned long long value, int width = 0, char fill = ' ')
    {
        return number(value, 10, width, fill, false);
    }
    // Hexadecimal without prefix, zero-padded to at least digits characters.
    CrashText& hex(unsigned long long value, int digits = 1, bool upper = false)
    {
        return number(value, 16, digits, '0', upper);
    }
    // A pointer as glibc's %p writes it: "(nil)" for 0, else 0x and hex.
    CrashText& pointer(uintptr_t value)
    {
        if (value == 0) {
            return text("(nil)");
        }
        return text("0x").hex(value);
    }
    // Writes what was built (when fd is open) and starts again; false when
    // the write failed.
    bool flush(int fd)
    {
        bool ok = fd >= 0;
        for (size_t done = 0; ok && done < m_size;) {
            const ssize_t n = ::write(fd, m_buffer + done, m_size - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += n > 0 ? size_t(n) : 0;
        }
        m_size = 0;
        return ok;
    }
    // Copies what was built, NUL-terminated, into dest (cut to fit).
    void copyTo(char* dest, size_t capacity) const
    {
        const size_t size = m_size < capacity ? m_size : capacity - 1;
        std::memcpy(dest, m_buffer, size);
        dest[size] = '\0';
    }

private:
    CrashText& number(unsigned long long value, unsigned base, int width, char fill, bool upper)
    {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[24];
        int n = 0;
        do {
            digits[n++] = set[value % base];
            value /= base;
        } while (value != 0);
        for (int pad = width - n; pad > 0; --pad) {
            put(fill);
        }
        while (n > 0) {
            put(digits[--n]);
        }
        return *this;
    }
    void put(char c)
    {
        if (m_size < sizeof(m_buffer)) {
            m_buffer[m_size++] = c;
        }
    }

    char m_buffer[crashPathMax + 256];
    size_t m_size = 0;
};

// Copies text after what dest already holds; cut at its capacity.
void crashAppend(char* dest, size_t capacity, const char* text)
{
    size_t at = std::strlen(dest);
    while (*text != '\0' && at + 1 < capacity) {
        dest[at++] = *text++;
    }
    dest[at] = '\0';
}

struct CrashDate
{
    int year, month, day, hour, minute, second;
};

// The calendar date of seconds since 1970 (localtime is not safe here; the
// offset to local time was taken at install).
CrashDate crashDateOf(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CrashDate date{1970, 1, 1, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
    const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    while (days < 0) {
        --date.year;
        days += leap(date.year) ? 366 : 365;
    }
    while (days >= (leap(date.year) ? 366 : 365)) {
        days -= leap(date.year) ? 366 : 365;
        ++date.year;
    }
    const int lengths[12] = {31, leap(date.year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (days >= lengths[date.month - 1]) {
        days -= lengths[date.month - 1];
        ++date.month;
    }
    date.day = int(days) + 1;
    return date;
}

// The report's code for the signal, in the form the reports have always
// used: 0xC0000005 access violation, 0xC0000006 in-page error, 0xC000001D
// illegal instruction, 0xC0000094 integer division by zero, 0xE0000001 a
// fatal error of the program itself (abort, terminate).
unsigned long crashCode(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return 0xC0000005UL;
    case SIGBUS:
        return 0xC0000006UL;
    case SIGILL:
        return 0xC000001DUL;
    case SIGFPE:
        return 0xC0000094UL;
    default:
        return 0xE0000001UL;
    }
}

// The names of the signals the handler takes.
const char* crashSignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "SIGABRT";
    }
}

// Whether a process sent the signal (kill, tgkill, sigqueue) rather than the
// processor raising it for a fault: then si_addr holds no address, its bytes
// are the sender's process and user ids. A SIGABRT this process sent itself is
// its own fatal error (abort, std::terminate) and is reported as one.
bool crashSent(int signal, const siginfo_t* info)
{
    return info && info->si_code <= 0 && !(signal == SIGABRT && info->si_pid == ::getpid());
}

uintptr_t crashPc(const ucontext_t* context)
{
#if defined(__x86_64__)
    if (context) {
        return uintptr_t(context->uc_mcontext.gregs[REG_RIP]);
    }
#endif
    (void)context;
    return crashFrameCount > 0 ? crashFrames[0] : 0;
}

uintptr_t crashSp(const ucontext_t* context)
{
#if defined(__x86_64__)
    if (context) {
        return uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
    }
#endif
    (void)context;
    return 0;
}

// "reading", "writing" or "executing", from the page fault's error bits.
const char* crashAccess(const ucontext_t* context)
{
#if defined(__x86_64__)
    if (context) {
        const unsigned long error = (unsigned long)context->uc_mcontext.gregs[REG_ERR];
        if (error & 0x10) {
            return "executing";
        }
        if (error & 0x2) {
            return "writing";
        }
    }
#endif
    (void)context;
    return "reading";
}

// The frames from the signal's context, innermost first.
void crashWalk(ucontext_t* context)
{
    crashFrameCount = 0;
    if (!context) {
        return;
    }
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) != 0) {
        return;
    }
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0) {
            break;
        }
        crashFrames[crashFrameCount++] = uintptr_t(ip);
    } while (crashFrameCount < CrashHandler::maxFrames && unw_step(&cursor) > 0);
}

uintptr_t crashParseHex(const char*& at)
{
    uintptr_t value = 0;
    for (;; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9') {
            value = value * 16 + uintptr_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value * 16 + uintptr_t(c - 'a' + 10);
        } else {
            return value;
        }
    }
}

// One line of the memory map: names the module of every frame inside it.
void crashMapLine(const char* line)
{
    const char* at = line;
    const uintptr_t start = crashParseHex(at);
    if (*at != '-') {
        return;
    }
    ++at;
    const uintptr_t end = crashParseHex(at);
    // The path is the sixth field; fields are separated by blanks.
    for (int field = 1; field < 5 && *at != '\0'; ++field) {
        while (*at == ' ') {
            ++at;
        }
        while (*at != ' ' && *at != '\0') {
            ++at;
        }
    }
    while (*at == ' ') {
        ++at;
    }
    const char* name = at;
    for (const char* p = at; *p != '\0'; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    for (int i = 0; i < crashFrameCount; ++i) {
        if (crashModules[i][0] == '\0' && crashFrames[i] >= start && crashFrames[i] < end && *name != '\0') {
            crashModules[i][0] = '\0';
            crashAppend(crashModules[i], sizeof(crashModules[i]), name);
        }
    }
}

// Reads /proc/self/maps once: copies it to out (when open) and names the
// frames' modules.
void crashScanMaps(int out)
{
    for (int i = 0; i < crashFrameCount; ++i) {
        crashModules[i][0] = '\0';
    }
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        return;
    }
    size_t lineSize = 0;
    for (;;) {
        const ssize_t got = ::read(maps, crashMapsChunk, sizeof(crashMapsChunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (out >= 0) {
            ssize_t done = 0;
            while (done < got) {
                const ssize_t n = ::write(out, crashMapsChunk + done, size_t(got - done));
                if (n <= 0 && errno != EINTR) {
                    break;
                }
                done += n > 0 ? n : 0;
            }
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = crashMapsChunk[i];
            if (c == '\n') {
                crashMapsLine[lineSize] = '\0';
                crashMapLine(crashMapsLine);
                lineSize = 0;
            } else if (lineSize + 1 < sizeof(crashMapsLine)) {
                crashMapsLine[lineSize++] = c;
            }
        }
    }
    ::close(maps);
}

// Whether one byte at address can be read: a write into a pipe fails with
// EFAULT instead of faulting. It is the system call itself, as for the copy
// below: the address probed may be a guard byte of a sanitizer build, whose
// write() would end the crash there.
bool crashReadable(uintptr_t address)
{
    if (crashProbe[1] < 0 || syscall(SYS_write, crashProbe[1], reinterpret_cast<const void*>(address), 1) != 1) {
        return false;
    }
    char drained = 0;
    ::read(crashProbe[0], &drained, 1);
    return true;
}

uintptr_t crashNextPage(uintptr_t address)
{
    return (address & ~(crashPageSize - 1)) + crashPageSize;
}

// Where a copy of [begin, end) stops so that it holds nothing of the
// arguments and environment: just below them, or at begin when it starts
// among them.
uintptr_t crashEndBelowSecrets(uintptr_t begin, uintptr_t end)
{
    if (crashSecretLow == 0 || end <= crashSecretLow || begin >= crashSecretHigh) {
        return end;
    }
    return begin < crashSecretLow ? crashSecretLow : begin;
}

// Up to 64 KiB of the stack from the stack pointer upwards: the first
// readable run of pages (a stack that overflowed starts below its mapping).
void crashWriteStack(int out, uintptr_t sp)
{
    CrashText line;
    const uintptr_t limit = sp + crashStackBytes;
    uintptr_t begin = sp;
    while (sp != 0 && begin < limit && !crashReadable(begin)) {
        begin = crashNextPage(begin);
    }
    uintptr_t end = begin;
    while (sp != 0 && end < limit && crashReadable(end)) {
        end = crashNextPage(end) < limit ? crashNextPage(end) : limit;
    }
    end = crashEndBelowSecrets(begin, end);
    line.text("stack 0x").hex(begin).text(" ").dec(end - begin).text("\n").flush(out);
    static const char zeros[4096] = {};
    for (uintptr_t at = begin; at < end;) {
        const size_t chunk = size_t((crashNextPage(at) < end ? crashNextPage(at) : end) - at);
        // Should a page go away meanwhile, the record keeps its length. The
        // pages are copied whole, guard bytes between frames included, by the
        // system call itself: a sanitizer build's write() would stop the
        // crash at the first guard byte, and the record would be lost.
        if (syscall(SYS_write, out, reinterpret_cast<const void*>(at), chunk) != long(chunk)) {
            if (::write(out, zeros, chunk) != ssize_t(chunk)) {
                return;
            }
        }
        at += chunk;
    }
}

void crashWriteRegisters(int out, const ucontext_t* context)
{
#if defined(__x86_64__)
    static const char* const names[] = {"r8",  "r9",  "r10", "r11", "r12",    "r13", "r14", "r15",
                                        "rdi", "rsi", "rbp", "rbx", "rdx",    "rax", "rcx", "rsp",
                                        "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    if (!context) {
        return;
    }
    CrashText line;
    for (int i = 0; i < int(sizeof(names) / sizeof(names[0])); ++i) {
        line.text("register ").text(names[i]).text(" 0x");
        line.hex((unsigned long long)context->uc_mcontext.gregs[i], 16).text("\n").flush(out);
    }
#else
    (void)out;
    (void)context;
#endif
}

// The crash record, read back by the symbol child. Lines of text, then the
// memory map, then raw stack bytes up to the end of the file.
bool crashWriteRecord(int signal, const siginfo_t* info, const ucontext_t* context, const char* what)
{
    const int out = ::open(crashDmpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        crashScanMaps(-1);
        return false;
    }
    CrashText line;
    line.text("QUORVALE CRASH RECORD 1\nversion ").text(crashVersion).text("\nwhat ").text(what).text("\n");
    line.text("signal ").dec((unsigned)signal).text("\ncode 0x").hex(crashCode(signal), 8, true).text("\n");
    line.text("sigcode ").dec(info ? (unsigned)info->si_code : 0).text("\n");
    line.text("address ").pointer(crashPc(context)).text("\n");
    if (crashSent(signal, info)) {
        line.text("sender ").dec((unsigned long)info->si_pid).text(" ").dec((unsigned long)info->si_uid).text("\n");
    } else {
        line.text("fault ").pointer(info ? uintptr_t(info->si_addr) : 0).text("\n");
    }
    line.text("pid ").dec((unsigned long)::getpid()).text("\nthread ").dec((unsigned long)::gettid()).text("\n");
    line.text("time ").dec((unsigned long long)::time(nullptr)).text("\n").flush(out);
    crashWriteRegisters(out, context);
    for (int i = 0; i < crashFrameCount; ++i) {
        line.text("frame ").dec((unsigned)i).text(" 0x").hex(crashFrames[i]).text("\n").flush(out);
    }
    line.text("maps\n").flush(out);
    crashScanMaps(out);
    line.text("end maps\n").flush(out);
    crashWriteStack(out, crashSp(context));
    ::close(out);
    return true;
}

// Starts this program as the symbol child and waits for it, at most the
// time limit; true when it appended the frame lines.
bool crashRunSymbols()
{
    if (crashSelf[0] == '\0') {
        return false;
    }
    char option[] = "--crash-symbols";
    char* const arguments[] = {crashSelf, option, crashDmpPath, crashTxtPath, nullptr};
    const pid_t child = ::_Fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(crashSelf, arguments, environ);
        ::_exit(127);
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= CrashHandler::symbolsTimeoutSeconds) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void crashWriteReport(int signal, const siginfo_t* info, ucontext_t* context, const char* what)
{
    crashWalk(context);
    if (crashFolder[0] == '\0') {
        return;
    }
    // The name base: the folder, "quorvale-", local date and time, the
    // process id.
    const CrashDate date = crashDateOf((long long)::time(nullptr) + crashUtcOffset);
    CrashText name;
    name.text(crashFolder).text("/quorvale-");
    name.dec((unsigned)date.year, 4, '0').dec((unsigned)date.month, 2, '0').dec((unsigned)date.day, 2, '0');
    name.text("-").dec((unsigned)date.hour, 2, '0').dec((unsigned)date.minute, 2, '0');
    name.dec((unsigned)date.second, 2, '0').text("-").dec((unsigned long)::getpid());
    name.copyTo(crashDmpPath, sizeof(crashDmpPath));
    crashAppend(crashDmpPath, sizeof(crashDmpPath), ".dmp");
    name.copyTo(crashTxtPath, sizeof(crashTxtPath));
    crashAppend(crashTxtPath, sizeof(crashTxtPath), ".txt");

    const bool recorded = crashWriteRecord(signal, info, context, what);

    // Appended to, also by the symbol child: the closing line must come
    // after its lines.
    const int out =
        ::open(crashTxtPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) {
        return;
    }
    CrashText line;
    line.text("Quorvale ").text(crashVersion).text(" crashed: ").text(what).text("\n");
    if (crashSent(signal, info)) {
        line.text("Signal ").dec((unsigned)signal).text(" (").text(crashSignalName(signal)).text(") sent by process ");
        line.dec((unsigned long)info->si_pid).text(" (user ").dec((unsigned long)info->si_uid).text(")");
    } else {
        line.text("Exception 0x").hex(crashCode(signal), 8, true).text(" at ").pointer(crashPc(context));
        if (signal == SIGSEGV) {
            line.text(" (").text(crashAccess(context)).text(" address ");
            line.pointer(info ? uintptr_t(info->si_addr) : 0).text(")");
        }
    }
    line.text("\nThread ").dec((unsigned long)::gettid()).text("\n\nCall stack:\n").flush(out);

    if (!recorded || !crashRunSymbols()) {
        for (int i = 0; i < crashFrameCount; ++i) {
            line.text("  ").dec((unsigned)i, 2).text("  ");
            line.text(crashModules[i][0] != '\0' ? crashModules[i] : "?").text("!?+0x0\n").flush(out);
        }
    }
    line.text("\nA crash record with the same name (.dmp) is next to this file. Nothing was sent anywhere.\n");
    line.flush(out);
    ::close(out);
}

// Ends the process with the signal's own default action.
void crashDie(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void crashSignal(int signal, siginfo_t* info, void* context)
{
    const pid_t self = ::gettid();
    pid_t expected = 0;
    if (!crashOwner.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The report itself crashed: end without it.
            crashDie(signal);
            return;
        }
        // The first crash wins; this thread waits until it ends the process.
        for (;;) {
            ::pause();
        }
    }
    crashWriteReport(signal, info, static_cast<ucontext_t*>(context), "unhandled exception");
    crashDie(signal);
}

// Copies text into a static buffer; false (buffer emptied) when it does not
// fit with room for the names the handler adds.
// Finds the argument and environment block from the kernel's account of
// this process (the start and end of both string areas) and the auxiliary
// values that point beside them (the random bytes, the program's name and
// platform).
void crashFindSecrets()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray text = stat.readAll();
    // The fields after the name in parentheses, which may hold blanks; the
    // string areas are fields 48 to 51.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int argStart = 48 - 3;
    if (fields.size() <= argStart + 3) {
        return;
    }
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = argStart; i <= argStart + 3; ++i) {
        const uintptr_t at = uintptr_t(fields.at(i).toULongLong());
        if (at != 0) {
            low = std::min(low, at);
            high = std::max(high, at);
        }
    }
    for (const unsigned long type : {AT_RANDOM, AT_EXECFN, AT_PLATFORM}) {
        const uintptr_t at = uintptr_t(getauxval(type));
        if (at != 0) {
            low = std::min(low, at);
            high = std::max(high, at + (type == AT_RANDOM ? 16 : std::strlen(reinterpret_cast<const char*>(at)) + 1));
        }
    }
    if (low < high) {
        crashSecretLow = low;
        crashSecretHigh = high;
    }
}

bool crashKeep(char* buffer, const QByteArray& text, size_t room)
{
    buffer[0] = '\0';
    if (text.isEmpty() || size_t(text.size()) + room >= crashPathMax) {
        return false;
    }
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return true;
}

} // namespace

void CrashHandler::install()
{
    const QString folder = AppData::subfolder(QStringLiteral("crashes"));
    if (!folder.isEmpty()) {
        // Room for "/quorvale-YYYYMMDD-HHMMSS-<pid>.dmp".
        crashKeep(crashFolder, QFile::encodeName(QDir::toNativeSeparators(folder)), 64);
    }
    crashKeep(crashSelf, QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()), 1);

    const time_t now = ::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) {
        crashUtcOffset = local.tm_gmtoff;
    }
    const long page = sysconf(_SC_PAGESIZE);
    crashPageSize = page > 0 ? uintptr_t(page) : 4096;
    if (crashProbe[0] < 0 && ::pipe2(crashProbe, O_CLOEXEC | O_NONBLOCK) != 0) {
        crashProbe[0] = crashProbe[1] = -1;
    }

    crashFindSecrets();
    pruneReports();

    // No caches shared between threads, and libunwind's one-time set-up done
    // now rather than on the signal path.
    unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_NONE);
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
        unw_step(&cursor);
    }

    // A stack overflow leaves no stack to handle the signal on.
    stack_t alternate{};
    alternate.ss_sp = crashAltStack;
    alternate.ss_size = sizeof(crashAltStack);
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = crashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : crashSignals) {
        sigaction(signal, &action, nullptr);
    }
    std::set_terminate(raiseFatal);
}

void CrashHandler::pruneReports()
{
    if (crashFolder[0] == '\0') {
        return;
    }
    // The records are picked by name here rather than by a name filter of
    // the listing: a filter is a regular expression, and compiling one at
    // every start brings the expression library's code into memory for this
    // one listing.
    const QFileInfoList files = QDir(QFile::decodeName(crashFolder)).entryInfoList(QDir::Files, QDir::Time);
    QFileInfoList records;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // As the listing's name filters match: in any case.
        if (name.startsWith(QLatin1String("quorvale-"), Qt::CaseInsensitive) &&
            name.endsWith(QLatin1String(".dmp"), Qt::CaseInsensitive)) {
            records.append(file);
        }
    }
    for (qsizetype i = 10; i < records.size(); ++i) {
        const QString path = records.at(i).filePath();
        QFile::remove(path);
        QFile::remove(path.left(path.size() - 4) + QStringLiteral(".txt"));
    }
}

void CrashHandler::raiseFatal()
{
    std::abort();
}

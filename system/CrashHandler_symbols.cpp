// The crash handler's symbol child: turns the frames of a crash record into
// lines with module, symbol and source line.

#include "CrashHandler.h"

#include "program/FeatureLibrary.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <elfutils/libdwfl.h>

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The text part of a record is far smaller: a memory map of a few thousand
// lines and the frames.
constexpr qint64 symbolsRecordCap = 16 * 1024 * 1024;

struct SymbolsRecord
{
    QList<quint64> frames;
    QByteArray maps; // in the form of /proc/<pid>/maps
};

bool symbolsReadRecord(const char* path, SymbolsRecord* record)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.read(symbolsRecordCap);
    if (!bytes.startsWith("QUORVALE CRASH RECORD 1\n")) {
        return false;
    }
    bool inMaps = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            break;
        }
        const QByteArray line = bytes.mid(at, end - at);
        at = end + 1;
        if (inMaps) {
            if (line == "end maps") {
                inMaps = false;
            } else {
                record->maps += line + '\n';
            }
        } else if (line == "maps") {
            inMaps = true;
        } else if (line.startsWith("stack ")) {
            break; // raw bytes follow
        } else if (line.startsWith("frame ") && record->frames.size() < CrashHandler::maxFrames) {
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            const quint64 address = parts.size() == 3 && parts.at(2).startsWith("0x")
                                        ? parts.at(2).mid(2).toULongLong(&ok, 16)
                                        : 0;
            if (!ok) {
                return false;
            }
            record->frames.append(address);
        }
    }
    return true;
}

QByteArray symbolsBaseName(const char* path)
{
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return QByteArray(slash ? slash + 1 : (path ? path : "?"));
}

// The readable form of a symbol name; the name itself when it is no C++ name.
QByteArray symbolsDemangled(const char* name)
{
    int status = -1;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? QByteArray(plain.get()) : QByteArray(name);
}

// libdw, opened by the symbol child alone; its functions by the names of its
// header.
struct SymbolsDwCalls
{
    decltype(&::dwfl_addrmodule) dwfl_addrmodule = nullptr;
    decltype(&::dwfl_module_info) dwfl_module_info = nullptr;
    decltype(&::dwfl_module_addrinfo) dwfl_module_addrinfo = nullptr;
    decltype(&::dwfl_module_getsrc) dwfl_module_getsrc = nullptr;
    decltype(&::dwfl_lineinfo) dwfl_lineinfo = nullptr;
    decltype(&::dwfl_end) dwfl_end = nullptr;
    decltype(&::dwfl_linux_proc_find_elf) dwfl_linux_proc_find_elf = nullptr;
    decltype(&::dwfl_standard_find_debuginfo) dwfl_standard_find_debuginfo = nullptr;
    decltype(&::dwfl_begin) dwfl_begin = nullptr;
    decltype(&::dwfl_report_begin) dwfl_report_begin = nullptr;
    decltype(&::dwfl_linux_proc_maps_report) dwfl_linux_proc_maps_report = nullptr;
    decltype(&::dwfl_report_end) dwfl_report_end = nullptr;
};

const FeatureCalls<SymbolsDwCalls>& symbolsDwLibrary()
{
    static const FeatureCalls<SymbolsDwCalls> library(
        QStringLiteral("Naming the functions of a crash report"), "libdw.so.1", QStringLiteral("libdw1"),
        [](FeatureLibrary& dw, SymbolsDwCalls& bound) {
            dw.bind(&bound.dwfl_addrmodule, "dwfl_addrmodule");
            dw.bind(&bound.dwfl_module_info, "dwfl_module_info");
            dw.bind(&bound.dwfl_module_addrinfo, "dwfl_module_addrinfo");
            dw.bind(&bound.dwfl_module_getsrc, "dwfl_module_getsrc");
            dw.bind(&bound.dwfl_lineinfo, "dwfl_lineinfo");
            dw.bind(&bound.dwfl_end, "dwfl_end");
            dw.bind(&bound.dwfl_linux_proc_find_elf, "dwfl_linux_proc_find_elf");
            dw.bind(&bound.dwfl_standard_find_debuginfo, "dwfl_standard_find_debuginfo");
            dw.bind(&bound.dwfl_begin, "dwfl_begin");
            dw.bind(&bound.dwfl_report_begin, "dwfl_report_begin");
            dw.bind(&bound.dwfl_linux_proc_maps_report, "dwfl_linux_proc_maps_report");
            dw.bind(&bound.dwfl_report_end, "dwfl_report_end");
        });
    return library;
}

const SymbolsDwCalls& symbolsDw()
{
    return symbolsDwLibrary().calls();
}

// "  %2d  module!symbol+0xdisplacement", and "  (file:line)" when known.
QByteArray symbolsFrameLine(Dwfl* dwfl, int index, quint64 address)
{
    // Outer frames hold return addresses, which may already belong to the
    // next line or function: look up the call instruction before them.
    const quint64 lookup = index == 0 || address == 0 ? address : address - 1;
    QByteArray module = "?";
    QByteArray symbol = "?";
    quint64 displacement = 0;
    QByteArray source;
    if (Dwfl_Module* mod = dwfl ? symbolsDw().dwfl_addrmodule(dwfl, lookup) : nullptr) {
        module = symbolsBaseName(
            symbolsDw().dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        GElf_Off offset = 0;
        GElf_Sym sym{};
        if (const char* name = symbolsDw().dwfl_module_addrinfo(mod, lookup, &offset, &sym, nullptr, nullptr, nullptr)) {
            symbol = symbolsDemangled(name);
            displacement = offset + (address - lookup);
        }
        if (Dwfl_Line* line = symbolsDw().dwfl_module_getsrc(mod, lookup)) {
            int lineNumber = 0;
            if (const char* file = symbolsDw().dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
                source = "  (" + symbolsBaseName(file) + ':' + QByteArray::number(lineNumber) + ')';
            }
        }
    }
    QByteArray text = QByteArray::number(index).rightJustified(2, ' ');
    return "  " + text + "  " + module + '!' + symbol + "+0x" + QByteArray::number(displacement, 16) + source +
           '\n';
}

struct SymbolsDwflEnd
{
    void operator()(Dwfl* dwfl) const { symbolsDw().dwfl_end(dwfl); }
};

// The modules of the crashed process, as its memory map placed them.
std::unique_ptr<Dwfl, SymbolsDwflEnd> symbolsModules(QByteArray maps)
{
    static char* debuginfoPath = nullptr;
    static const Dwfl_Callbacks callbacks = {symbolsDw().dwfl_linux_proc_find_elf,
                                             symbolsDw().dwfl_standard_find_debuginfo, nullptr, &debuginfoPath};
    if (!symbolsDwLibrary().isReady(nullptr)) {
        return nullptr;
    }
    std::unique_ptr<Dwfl, SymbolsDwflEnd> dwfl(symbolsDw().dwfl_begin(&callbacks));
    if (!dwfl || maps.isEmpty()) {
        return dwfl;
    }
    FILE* stream = fmemopen(maps.data(), size_t(maps.size()), "r");
    if (!stream) {
        return dwfl;
    }
    symbolsDw().dwfl_report_begin(dwfl.get());
    symbolsDw().dwfl_linux_proc_maps_report(dwfl.get(), stream);
    symbolsDw().dwfl_report_end(dwfl.get(), nullptr, nullptr);
    std::fclose(stream);
    return dwfl;
}

bool symbolsAppend(const char* path, const QByteArray& text)
{
    // The report exists already: the handler made it for this process.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return ::close(fd) == 0 && done == text.size();
}

} // namespace

bool CrashHandler::appendSymbols(const char* dmpPath, const char* txtPath)
{
    SymbolsRecord record;
    if (!symbolsReadRecord(dmpPath, &record)) {
        return false;
    }
    const auto dwfl = symbolsModules(record.maps);
    QByteArray lines;
    // Without libdw the frames keep their addresses, under the reason.
    QString missing;
    if (!symbolsDwLibrary().isReady(&missing)) {
        lines += "  " + missing.toUtf8() + '\n';
    }
    for (int i = 0; i < record.frames.size(); ++i) {
        lines += symbolsFrameLine(dwfl.get(), i, record.frames.at(i));
    }
    // One write, so that a child stopped by the time limit leaves no half
    // list behind for the handler's own lines to follow.
    return symbolsAppend(txtPath, lines);
}

bool CrashHandler::runSymbolsMode(int argc, char** argv, int* exitCode)
{
    if (argc != 4 || std::strcmp(argv[1], "--crash-symbols") != 0) {
        return false;
    }
    *exitCode = appendSymbols(argv[2], argv[3]) ? 0 : 1;
    return true;
}

#pragma once

#include "PdfEngine.h"
#include "SpoiltFile.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

// Breaks the next file a save writes (through the engine's save step hook):
// its end then points at a cross-reference section that is not there, which
// no reader gets past without rebuilding the file. One file only; the guard
// takes the hook away again.
class BrokenNextWrite
{
public:
    BrokenNextWrite()
    {
        s_armed = true;
        PdfEngine::setSaveStepHook(&BrokenNextWrite::step);
    }
    ~BrokenNextWrite()
    {
        PdfEngine::setSaveStepHook(nullptr);
        s_armed = false;
    }
    BrokenNextWrite(const BrokenNextWrite&) = delete;
    BrokenNextWrite& operator=(const BrokenNextWrite&) = delete;

private:
    static void step(const char* step, const QString& path)
    {
        if (std::strcmp(step, "written") == 0 && s_armed.exchange(false)) {
            SpoiltFile::append(path, QByteArrayLiteral("\nstartxref\n99999999\n%%EOF\n"));
        }
    }

    static inline std::atomic<bool> s_armed{false};
};

// A cap on the size of any file this process writes (RLIMIT_FSIZE): writes
// past it come back short and then fail with EFBIG, as on a full disk, for
// root as well. SIGXFSZ is ignored meanwhile so that the failure comes back
// as an error instead of ending the process.
class FileSizeCap
{
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = m_old;
        cap.rlim_cur = bytes;
        m_on = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isOn() const { return m_on; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_on = false;
};

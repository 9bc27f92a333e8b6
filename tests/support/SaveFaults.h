#pragma once

#include "PdfEngine.h"
#include "SpoiltFile.h"

#include <atomic>
#include <cstring>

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

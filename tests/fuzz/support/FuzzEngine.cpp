#include "FuzzEngine.h"

#include "PdfEngine.h"

#include <QGuiApplication>

namespace {

// Well inside the fuzzer's time limit per input.
constexpr int settleLimitMs = 5000;

} // namespace

void FuzzEngine::application()
{
    static int argc = 1;
    static char name[] = "fuzz_engine";
    static char* argv[] = {name, nullptr};
    static QGuiApplication made(argc, argv);
}

PdfEngine& FuzzEngine::engine()
{
    application();
    // Never destroyed: its thread runs until the process ends. A thread that
    // ended would leave the fonts Qt cached for it (QRawFont keeps a FreeType
    // face per thread Qt did not start) for the leak check to report.
    static PdfEngine* const made = new PdfEngine;
    return *made;
}

void FuzzEngine::settle()
{
    // The engine thread lets go of a blocking call's job a moment after the
    // caller has its answer; an input whose run ends before that looks to
    // the fuzzer as if it kept memory, and is run again and leak-checked.
    engine().waitUntilIdle(settleLimitMs);
    QCoreApplication::processEvents();
}

#include "FuzzEngine.h"

#include "PdfEngine.h"

#include <QGuiApplication>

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
    QCoreApplication::processEvents();
}

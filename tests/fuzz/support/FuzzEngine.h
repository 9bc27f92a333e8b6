#pragma once

class PdfEngine;

// The engine of the targets that go through PdfEngine, with the application
// object its fonts and pictures need: made on first use and kept for the
// process. settle(), which each input ends with, waits until the engine's
// thread is idle and has let go of its last job, then handles the engine's
// answers posted to this thread.
namespace FuzzEngine {

// The application object alone, for targets that measure text (fonts need
// it) without the engine.
void application();
PdfEngine& engine();
void settle();

} // namespace FuzzEngine

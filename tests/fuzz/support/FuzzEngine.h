#pragma once

class PdfEngine;

// The engine of the targets that go through PdfEngine, with the application
// object its fonts and pictures need: made on first use and kept for the
// process. The engine's answers posted to this thread are handled by
// settle(), which each input ends with.
namespace FuzzEngine {

// The application object alone, for targets that measure text (fonts need
// it) without the engine.
void application();
PdfEngine& engine();
void settle();

} // namespace FuzzEngine

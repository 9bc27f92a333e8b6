#pragma once

#include <QString>

namespace RenderTest {

// The render test of the program entry: opens the document in an engine of its
// own, prints "pages: %d, bookmarks: %d" (top-level bookmarks only), renders
// the first page at two pixels per point into the picture (format from its
// suffix) and prints "rendered %dx%d -> %s". Returns 0 when the picture was
// written, 2 when the document did not open ("open failed: %s" on standard
// error), 3 when no page image arrived within 30 seconds or the picture could
// not be written ("render failed" on standard error). GUI thread; needs the
// application object. After a picture is written the engine is let go with
// its document open and, for a picture format Qt writes itself, with no
// plugin folders: the caller ends the process at once (std::_Exit). After a
// failure the engine gets PdfEngine::shutdownWaitMs to stop; one still busy
// then is left running (PdfEngine::threadsLeftRunning).
int renderTest(const QString& documentPath, const QString& picturePath);

} // namespace RenderTest

#pragma once

// The page-text child: "quorvale --page-text", started by the engine to make
// the text of pages beside its own thread. It reads its job from standard
// input (PageTextWire::Job: the document's length, its password and the pages),
// opens the document the engine holds open through descriptor 3, which it only
// reads with pread, and writes each page's text on standard output in the
// job's order. Runs before any application object is made.
namespace PageTextChild {

// The descriptor the engine hands the document over on.
constexpr int documentDescriptor = 3;

// Test runs only: what a child does wrong when its job asks for it.
enum Fault { none = 0, exitAfterFirstPage = 1, garbageAfterFirstPage = 2, hangBeforeFirstPage = 3 };

// The process's exit code: 0 when every page was written.
int run();

} // namespace PageTextChild

#pragma once

// The program's modes that need more than the engine (the window, the
// screenshot run, the icon exports, the Office and printer children, the
// crash handler's symbol child). They live in the window module, which the
// program entry opens for them (WindowProgram::run), so that the render test
// and the page-text child start without loading the window's libraries.
namespace WindowProgram {

// The module's file, in the program's module folder.
inline constexpr const char* moduleFile = "libquorvale-window.so";
// The module's entry point: the program entry's arguments in, the process's
// exit code out.
inline constexpr const char* entryName = "quorvale_window_main";
using Entry = int (*)(int argc, char** argv);

// Opens the window module and runs its entry; 1, with the reason on standard
// error, when the module cannot be opened. Called from the program entry.
int run(int argc, char** argv);

} // namespace WindowProgram

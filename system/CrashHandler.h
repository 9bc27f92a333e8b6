#pragma once

// The process-wide crash handler.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or an exception
// that reaches std::terminate leaves two files in the data folder's "crashes"
// folder, named "quorvale-YYYYMMDD-HHMMSS-<pid>" after the local time and the
// process: a ".dmp" crash record of our own (signal, registers, frames, the
// process's memory map and up to 64 KiB of the crashing stack) and a ".txt"
// report with the call stack for people. A signal that another process (or
// the program itself, but for abort) sent with kill is reported as such, with
// its sender, not as a fault at an address. Nothing is shown or sent anywhere.
// The ten newest records are kept.
//
// The signal path makes async-signal-safe calls only: no allocation, no stdio,
// no Qt. What it needs is prepared by install(). Symbols and source lines
// are looked up by a child: this program started again with
// "--crash-symbols <dmp> <txt>", which the program entry recognises before
// anything else and which appends the frame lines to the report.
namespace CrashHandler {

// The deepest call stack a report shows.
inline constexpr int maxFrames = 64;
// How long the report waits for the symbol child.
inline constexpr int symbolsTimeoutSeconds = 10;

// Installs the handler: takes the crash folder from AppData::subfolder (so
// that a test run's reports land in the test data folder: call it after the
// test-mode switch), prunes old reports, gives the calling thread (the GUI
// thread) an alternate signal stack, and hooks the signals and
// std::terminate. Called once by the program entry; reports nothing back and
// the program runs on whatever it meets.
void install();

// Deletes all but the ten newest "quorvale-*.dmp" records of the crash folder,
// each with its ".txt" report. Reports without a record are kept.
void pruneReports();

// The terminate handler: ends the process through SIGABRT, which the handler
// reports with the code 0xE0000001.
[[noreturn]] void raiseFatal();

// The symbol child: reads the crash record at dmpPath and appends one line per
// frame, with module, symbol, displacement and source line where they are
// known, to the existing report at txtPath (never created, never through a
// link). False when the record is unreadable or the report can't be written.
bool appendSymbols(const char* dmpPath, const char* txtPath);

// The program entry's check: when argv[1] is "--crash-symbols" with its two
// paths, runs appendSymbols, sets *exitCode (0 success, 1 failure) and
// returns true; false, doing nothing, for any other command line.
bool runSymbolsMode(int argc, char** argv, int* exitCode);

} // namespace CrashHandler

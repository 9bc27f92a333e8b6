#pragma once

// What every mode of the program does as it starts, and the render test,
// which the program entry runs without the window's libraries: it needs the
// engine, Qt Core and Qt Gui alone. GUI thread.
namespace ProgramStart {

// The render test's raw command line: "--render-test DOCUMENT PICTURE" (and
// perhaps more), read before any application object exists.
bool isRenderTest(int argc, char** argv);

// A render test or a screenshot run whose command line lacks the document or
// the picture: the usage line on standard error, and the exit code 2. Such a
// run would otherwise start the normal window, which a script waits on for
// ever. -1 for any other command line.
int refuseIncompleteTestRun(int argc, char** argv);

// Fits the process to an address-space limit the user's session set (ulimit
// -v): the memory allocator keeps few arenas, each of which would otherwise
// reserve 64 MB per thread. Under a limit too small to start in, the sentence
// on standard error and 1; else -1. Before any thread is started.
int fitAddressSpace();

// The sentence for an allocation that failed while the program started, with
// the address-space limit when one is set; said on standard error. 1.
int refuseOutOfMemory();

// Sets the application name, the organisation name and the version, in that
// order. Needs the application object.
void nameApplication();

// Test runs keep their settings apart and start each time from the defaults,
// print machine-readable lines and never reach the network. Must run before
// anything reads a setting. False when the private temp folder was refused
// (the reason is on standard error): the settings folder could not be trusted.
bool enterTestMode();

// Test mode for a run that reads no setting, such as the render test: as
// enterTestMode, with the test settings folder emptied, but the settings are
// not moved into it. Pointing them there is what loads the toolkit's settings
// and library-path code; nothing the program itself runs reads a setting
// (app/ProgramReadsNoSettings fails on a program that could).
bool enterTestModeWithoutSettings();

// Runs the render test in a process whose command line isRenderTest accepts:
// the core application object, test mode, the crash handler, then renderTest.
// The process ends here with the render test's code (std::_Exit): the picture
// is written (or the failure said) and no window was made, so nothing is left
// to take down. Returns 1, with a line on standard error, when the arguments
// left once the toolkit took its own options out fall short of a render test
// (usage) or test mode could not be entered.
int runRenderTest(int argc, char** argv);

// The end of a render test run in this process: ends it at once with code.
[[noreturn]] void endRenderTest(int code);

} // namespace ProgramStart

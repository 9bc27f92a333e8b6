#pragma once

// The process-wide crash handler.
namespace CrashHandler {

// Installs the handler that writes a crash report into the data folder's
// "crashes" folder. Called once by the program entry, after the test-mode
// switch, so that a test run's reports land in the test data folder. Reports
// nothing back; whatever it meets, the program runs on.
void install();

} // namespace CrashHandler

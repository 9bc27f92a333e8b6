#pragma once

// The Office conversion child: a separate run of the program that turns one
// Word, Excel or PowerPoint file into a PDF and ends.
namespace OfficeToPdf {

// The child's main routine, run by the program entry before any application
// object exists; returns the process exit code, 0 on success and 1 on failure
// (the reason on standard error).
int run(int argc, char** argv);

} // namespace OfficeToPdf

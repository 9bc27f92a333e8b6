#pragma once

// The virtual "Quorvale PDF" printer: its command-line modes, run before any
// application object exists.
namespace PdfPrinter {

// Runs the printer mode named by argument 1 ("--printer-check",
// "--printer-install", "--printer-uninstall", "--printer-agent",
// "--printer-agent-stop"), sets *exitCode and returns true; returns false,
// doing nothing, when argument 1 names none of them.
bool run(int argc, char** argv, int* exitCode);

} // namespace PdfPrinter

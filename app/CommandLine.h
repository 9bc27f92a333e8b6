#pragma once

#include <QStringList>

// Reading the program's argument list (the program path first).
namespace CommandLine {

// A render test or screenshot run: at least three arguments after the program
// path, the first "--render-test" or "--screenshot".
bool isTestMode(const QStringList& arguments);

// The documents a normal start opens, in order: every argument after the
// program path that does not begin with "-". A "--" argument ends option
// parsing: everything after it is a path, whatever it begins with, so that a
// file named like an option is never taken for one.
QStringList documentPaths(const QStringList& arguments);

} // namespace CommandLine

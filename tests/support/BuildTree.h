#pragma once

#include <QString>

// Where this build put what the tests start or read: the program, the
// test-only helper programs and module, the program's modules and the source
// tree the guard tests read. The paths live in one file generated at
// configure time (BuildTree.cpp in the build folder), not on the test files'
// compile lines, so that a test file compiles to the same object in every
// checkout and the compiler cache serves it to a fresh clone anywhere.
class BuildTree
{
public:
    static QString program();
    static QString crashChild();
    static QString printerBackend();
    static QString hangingModule();
    static QString modules();
    static QString sourceRoot();
    static QString buildRoot();
};

#pragma once

#include <QByteArray>
#include <QString>

// Damage done to a file from outside, as a disk that lost what it was given
// or another program would leave it: the tests spoil a file the program has
// just written into the test's own temporary folder, between two of its
// steps. The bytes go straight to the file on purpose: the checked writer
// would refuse or replace it, not damage it.
//
// A file that can't be spoilt fails the running test there, with the
// reason, so that the test doesn't fail later at a refusal it expected for
// another cause. Callable from the program's save steps on the engine's
// thread (the test's thread then waits for the engine's answer).
class SpoiltFile
{
public:
    // The file's bytes become words that are no document.
    static void replace(const QString& path);
    // bytes are added at the file's end.
    static void append(const QString& path, const QByteArray& bytes);

private:
    static void write(const QString& path, bool atEnd, const QByteArray& bytes);
};

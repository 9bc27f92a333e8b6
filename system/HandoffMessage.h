#pragma once

#include <QByteArray>
#include <QString>

// The message the printer agent sends the running program for a printed
// document: its path and its title, one line each, in UTF-8. Any program of
// the user can send one, so nothing in it is trusted beyond its shape.
namespace HandoffMessage {

struct Printed
{
    // Absolute; empty when the message names no usable path.
    QString path;
    QString title;
};

// The path and title of a message as received. A path that isn't absolute
// or holds a NUL (which would name another file once encoded) comes back
// empty, with no title. Lines after the second are ignored; both lines are
// trimmed.
Printed read(const QByteArray& bytes);

} // namespace HandoffMessage

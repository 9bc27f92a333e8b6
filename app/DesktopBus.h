#pragma once

#include <functional>

class QDBusConnection;

// The one route of the program's own questions to the desktop's session bus
// (the colour scheme and its changes). Connecting to the bus and every call
// on it run on a thread of its own (ServiceThread); the asker waits at most a
// limit, and a bus left on a question it didn't answer in time is not asked
// again until it has answered. Signals reach their receivers on the
// receivers' own threads, as QtDBus delivers them. Any thread may ask.
//
// A question gets the session bus's connection, which is not connected when
// there is no bus; the first question connects, which waits on the bus as
// every call does.
namespace DesktopBus {

// How long an asker waits for one question, connecting to the bus included.
inline constexpr int answerLimitMs = 1000;

// Runs question on the bus's thread and waits for it at most limitMs. False
// when it didn't end in time (the area's log says so; it may still run on,
// so it holds what it uses by value) or when the bus is still on an earlier
// question and it wasn't asked.
bool ask(std::function<void(QDBusConnection& bus)> question, int limitMs = answerLimitMs);

// Hands question to the bus's thread without waiting for it. False when
// refused because the bus is still on a question it didn't answer in time.
bool post(std::function<void(QDBusConnection& bus)> question);

} // namespace DesktopBus

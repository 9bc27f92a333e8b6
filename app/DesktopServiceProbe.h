#pragma once

#include <QByteArray>
#include <QStringList>

// Whether the desktop's services that the toolkit itself reaches as it
// starts (the session bus, the X session manager) answer at all, asked
// before the toolkit starts. Qt connects to both on the window thread with
// no limit (the session manager while the application object is made, the
// bus for accessibility and native menus and dialogs), so a service that
// takes connections and never answers would hold the start for good. The
// probes do what the first exchange of a client's connection does, with a
// limit; a service that stays silent is set aside for this process and the
// programs it starts, which then find none at once.
namespace DesktopServiceProbe {

// How long the start waits for each service.
inline constexpr int answerLimitMs = 2000;

enum class Outcome
{
    answered,  // the service answered the first exchange
    silent,    // a connection was taken, and no answer came within the limit
    absent,    // nothing took a connection, or it was closed: clients fail at once
    notProbed, // a form of address this doesn't probe (a network address, autolaunch)
};

// Probes the bus at address, in the form DBUS_SESSION_BUS_ADDRESS gives:
// entries separated by ";", tried in turn as clients do, each
// "unix:path=..." or "unix:abstract=..." with %-escapes. Answered once the
// bus has answered its Hello.
Outcome probeSessionBus(const QByteArray& address, int limitMs);

// The address bus clients use: DBUS_SESSION_BUS_ADDRESS, or else the runtime
// folder's "bus" where there is one; empty when neither.
QByteArray sessionBusAddress();

// Probes the session manager at the network ids SESSION_MANAGER gives:
// "local/host:path" or "unix/host:path" separated by ",", tried in turn
// (each as an abstract socket, then as a path). Answered once it has
// answered the opening byte-order message.
Outcome probeSessionManager(const QByteArray& networkIds, int limitMs);

// An address where no bus is, refused at once.
inline constexpr const char* nowhere = "unix:path=/dev/null/no-session-bus";

// Run before the application object exists: a silent session bus has
// DBUS_SESSION_BUS_ADDRESS pointed at nowhere, a silent session manager
// SESSION_MANAGER unset. A sentence for the log for each set aside.
QStringList setAsideSilentServices(int limitMs = answerLimitMs);

} // namespace DesktopServiceProbe

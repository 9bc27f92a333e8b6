#pragma once

// Where the printer's per-user pieces meet, without Qt: the printer backend
// (which runs under the print server) and the program's printer modes both
// use it.
//
// Each user has a runtime folder: $XDG_RUNTIME_DIR, else /run/user/<uid>, else
// the private temp folder <temp>/quorvale-<uid>, each taken only when it is a
// real folder (no link) owned by that user with mode 0700. Inside it, the
// "quorvale" folder (0700 as well) holds the agent's socket "printer-agent",
// its lock "printer-agent.lock" and the hand-off socket of the user's running
// program.
#include <string>

#include <sys/types.h>

namespace PrinterPaths {

// The runtime folder of uid, or empty when none qualifies. The environment's
// folders count only when they are uid's own, so a process working for
// another user (the backend under the print server) can read them safely.
// With create, the private temp folder is made when missing, if this process
// is uid; never in the backend, whose TMPDIR is the print server's.
std::string runtimeFolder(uid_t uid, bool create);

// The "quorvale" folder inside the runtime folder of uid; empty when there is
// no runtime folder, or when the folder is not a real 0700 folder of uid.
// create makes it when missing (only this process's own folder can be made).
std::string agentFolder(uid_t uid, bool create);

// Whether path is a real folder (no link) owned by uid with mode 0700.
bool isPrivateFolder(const std::string& path, uid_t uid);

// The user id of the process at the other end of a connected Unix socket;
// false when the system does not say.
bool peerUid(int fd, uid_t* uid);

// Connects a stream socket to the Unix socket at path within timeoutMs; -1
// (errno set) on failure. The descriptor is close-on-exec and blocking.
int connectTo(const std::string& path, int timeoutMs);

// A listening stream socket at path, close-on-exec, its file of mode 0600; a
// socket file already there is removed first (the caller knows that nobody
// listens on it). -1 with *error set on failure.
int listenAt(const std::string& path, int* error);

// Writes all of data, waiting at most timeoutMs for the peer to take each
// part; false on any failure or time-out.
bool writeAll(int fd, const char* data, size_t size, int timeoutMs);

inline constexpr const char* agentSocketName = "printer-agent";
inline constexpr const char* agentLockName = "printer-agent.lock";

} // namespace PrinterPaths

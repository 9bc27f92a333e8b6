/*
 * Finds the folders where a user's printer agent can be reached and wraps the Unix socket calls
 * for both ends of that connection. agentFolder builds on runtimeFolder, and both accept a folder
 * only after isPrivateFolder has checked it, whether it was just made or already there. A client
 * passes the socket's path to connectTo, asks peerUid who is at the other end, and sends with
 * writeAll, which waits in waitFor.
 */
#include "PrinterPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A relative value counts as unset, so that no folder built from it depends on the working
// directory.
std::string pathEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// Waits until fd is ready for events or timeoutMs have passed.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        // An error or hang-up on fd also counts as ready, whatever events asks for; the caller's
        // next call on fd then meets the error. A signal starts the wait again with the full
        // timeoutMs.
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready > 0) {
            return true;
        }
        // poll leaves errno alone on a time-out, so it is set here for callers that report it.
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

bool PrinterPaths::isPrivateFolder(const std::string& path, uid_t uid)
{
    struct stat st {};
    // lstat doesn't follow a link, so a link to a proper folder fails S_ISDIR. The mode must match
    // exactly: 0750 fails, and so does 0500.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 0777) == 0700;
}

std::string PrinterPaths::runtimeFolder(uid_t uid, bool create)
{
    const std::string xdg = pathEnvironment("XDG_RUNTIME_DIR");
    if (isPrivateFolder(xdg, uid)) {
        return xdg;
    }
    const std::string run = "/run/user/" + std::to_string(uid);
    if (isPrivateFolder(run, uid)) {
        return run;
    }
    // A process started by the print server has the server's TMPDIR: /tmp
    // comes after it.
    std::string temp = pathEnvironment("TMPDIR");
    while (temp.size() > 1 && temp.back() == '/') {
        temp.pop_back();
    }
    // An unset TMPDIR leaves temp empty and only /tmp is tried. With TMPDIR=/var/tmp/ and uid 1000
    // the order is /var/tmp/quorvale-1000, then /tmp/quorvale-1000.
    for (const std::string& base : {temp, std::string("/tmp")}) {
        if (base.empty()) {
            continue;
        }
        const std::string own = base + "/quorvale-" + std::to_string(uid);
        // The result of mkdir isn't needed: the folder may exist already, and the check below
        // decides either way.
        if (create && ::geteuid() == uid) {
            ::mkdir(own.c_str(), 0700);
        }
        if (isPrivateFolder(own, uid)) {
            return own;
        }
    }
    return {};
}

std::string PrinterPaths::agentFolder(uid_t uid, bool create)
{
    const std::string root = runtimeFolder(uid, create);
    if (root.empty()) {
        return {};
    }
    const std::string folder = root + "/quorvale";
    if (create && ::geteuid() == uid) {
        ::mkdir(folder.c_str(), 0700);
    }
    return isPrivateFolder(folder, uid) ? folder : std::string();
}

bool PrinterPaths::peerUid(int fd, uid_t* uid)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return false;
    }
    *uid = credentials.uid;
    return true;
}

int PrinterPaths::connectTo(const std::string& path, int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison keeps room for the closing zero, which the copy below includes (size() + 1).
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that a full queue shows up as EAGAIN instead of holding connect beyond the
    // limit.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // A listener whose queue is full refuses with EAGAIN until it accepts
    // again; that wait is limited.
    int waited = 0;
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // With timeoutMs 5000 and steps of 20 ms, it gives up after 250 sleeps. The error is kept
        // aside because close may change errno.
        if (errno != EAGAIN || waited >= timeoutMs) {
            const int error = errno == EAGAIN ? ETIMEDOUT : errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        ::usleep(20000);
        waited += 20;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int PrinterPaths::listenAt(const std::string& path, int* error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        *error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    // Only a socket is removed; a file of another kind stays and makes bind fail.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mode is set before listen, so nobody can connect while the file still has the mode that
    // bind gave it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        *error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

bool PrinterPaths::writeAll(int fd, const char* data, size_t size, int timeoutMs)
{
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, timeoutMs)) {
            return false;
        }
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT keeps a
        // blocking descriptor from waiting inside send, where timeoutMs wouldn't count.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        // send may take only a part: of 65536 bytes with 40000 taken, 25536 go into the next
        // round.
        data += written;
        size -= size_t(written);
    }
    return true;
}

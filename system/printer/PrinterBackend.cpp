// The print server's backend of the "Quorvale PDF" queue (device URI
// "quorvale:/"). Without Qt: it runs as root under the print server.
//
// For each job it becomes the job's owner (user id and groups) before it
// touches anything of that user, connects to the owner's printer agent,
// makes sure the socket's other end runs as that user, and sends the job
// title on one line followed by the PDF. The agent stores the file and opens
// it in the user's program. Started as another user than root it only takes
// its own user's jobs. Where the print server says who submitted the job (the
// user id it learnt from the submitter's socket, the name it authenticated),
// that must be the job's owner. With no agent running, the job fails with a message
// that says how to start one; nothing is printed silently to nowhere.

#include "PrinterPaths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int connectLimitMs = 5000;
// How long the agent may take to accept a part of the data, and to finish the
// job after the last byte.
constexpr int transferLimitMs = 120000;

struct Owner
{
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

int fail(const std::string& message)
{
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
}

bool findOwner(const char* name, Owner* owner)
{
    const passwd* entry = ::getpwnam(name);
    if (!entry) {
        return false;
    }
    *owner = Owner{entry->pw_name, entry->pw_uid, entry->pw_gid};
    return true;
}

// Why the print server's word on who submitted the job disagrees with its
// owner (argv[2]); empty when it agrees or says nothing. The server gives the
// submitter's user id (AUTH_UID) when it knew them by their socket's
// credentials, except for root, and the name it authenticated
// (AUTH_USERNAME).
std::string submitterMismatch(const Owner& owner)
{
    const char* uid = std::getenv("AUTH_UID");
    if (uid && *uid) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(uid, &end, 10);
        if (errno != 0 || *end != '\0' || *uid == '-' || value != owner.uid) {
            return std::string("user id ") + uid;
        }
    }
    const char* name = std::getenv("AUTH_USERNAME");
    if (name && *name && owner.name != name) {
        return name;
    }
    return {};
}

// Takes on the owner's identity for good: groups first, while still root.
bool becomeOwner(const Owner& owner)
{
    return ::initgroups(owner.name.c_str(), owner.gid) == 0 && ::setgid(owner.gid) == 0 &&
           ::setuid(owner.uid) == 0 && ::getuid() == owner.uid && ::geteuid() == owner.uid &&
           ::getegid() == owner.gid;
}

// The title as one line: line ends become blanks.
std::string titleLine(const char* title)
{
    std::string line(title);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line + "\n";
}

bool copyData(int input, int socket)
{
    std::vector<char> block(65536);
    for (;;) {
        const ssize_t got = ::read(input, block.data(), block.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!PrinterPaths::writeAll(socket, block.data(), size_t(got), transferLimitMs)) {
            return false;
        }
    }
}

// The agent closes its end once the job is stored.
void waitForAgent(int socket)
{
    char sink[256];
    pollfd entry{socket, POLLIN, 0};
    while (::poll(&entry, 1, transferLimitMs) > 0 && ::read(socket, sink, sizeof sink) > 0) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        // Device discovery.
        std::printf("direct quorvale \"Unknown\" \"Quorvale PDF\"\n");
        return 0;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    // The print server's spool file is readable by root only: opened first.
    const int input = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (input < 0) {
        return fail(std::string("The print data couldn't be read: ") + std::strerror(errno));
    }
    Owner owner;
    if (!findOwner(argv[2], &owner)) {
        return fail(std::string("The job's user ") + argv[2] + " is unknown.");
    }
    const std::string submitter = submitterMismatch(owner);
    if (!submitter.empty()) {
        return fail("The job names " + owner.name + " as its owner but was submitted by " + submitter +
                    "; it isn't handed to " + owner.name + "'s printer agent.");
    }
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        if (!becomeOwner(owner)) {
            return fail("Couldn't take on the identity of " + owner.name + ": " + std::strerror(errno));
        }
    } else if (owner.uid != ::getuid()) {
        return fail("This backend takes only its own user's jobs, not those of " + owner.name + ".");
    }

    const std::string folder = PrinterPaths::agentFolder(owner.uid, false);
    const int socket =
        folder.empty() ? -1 : PrinterPaths::connectTo(folder + "/" + PrinterPaths::agentSocketName, connectLimitMs);
    if (socket < 0) {
        return fail("No Quorvale printer agent is running for " + owner.name +
                    ": start it with \"quorvale --printer-agent\".");
    }
    uid_t peer = 0;
    if (!PrinterPaths::peerUid(socket, &peer) || peer != owner.uid) {
        ::close(socket);
        return fail("The Quorvale printer agent's socket for " + owner.name + " belongs to another user.");
    }
    const std::string title = titleLine(argv[3]);
    if (!PrinterPaths::writeAll(socket, title.data(), title.size(), transferLimitMs) || !copyData(input, socket)) {
        ::close(socket);
        return fail(std::string("The print data couldn't be handed to the Quorvale printer agent: ") +
                    std::strerror(errno));
    }
    ::shutdown(socket, SHUT_WR);
    waitForAgent(socket);
    ::close(socket);
    return 0;
}

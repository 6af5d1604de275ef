/*
 * Gets the test program into a fresh network namespace and remembers whether that worked. Root
 * detaches in place; another user first tries `unshare` in a child and then replaces the process
 * with `unshare` running the same program, with a marker in its environment. The second run sees
 * the marker and only has to set up the loopback interface. The outcome stays in two plain globals
 * without a lock, so entering must come before any thread that reads them.
 */
#include "testing/wsdd/PrivateNetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qemtest {

namespace {

const char kMarker[] = "QEM_PRIVATE_NETWORK";

bool gInside = false;
// Empty exactly when gInside is true; every path that fails leaves a reason here.
std::string gProblem = "EnterPrivateNetwork was not called";

std::string Errno(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// `unshare -rn true` succeeds: user and network namespaces are available.
bool CanUnshare(std::string& problem)
{
    const char* const args[] = {"unshare", "-rn", "true", nullptr};
    pid_t child = 0;
    const int error = posix_spawnp(&child, "unshare", nullptr, nullptr, const_cast<char* const*>(args), environ);
    if (error != 0) {
        problem = std::string("cannot run unshare: ") + std::strerror(error);
        return false;
    }
    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problem = "`unshare -rn` failed (user or network namespaces are not permitted here)";
        return false;
    }
    return true;
}

// A new network namespace starts with lo down and no routes, so even local multicast would fail
// without both steps below.
bool SetUpLoopback(std::string& problem)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        problem = Errno("socket");
        return false;
    }
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting the two new ones keeps the others.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) {
        // The message is built before close, which may change errno.
        problem = Errno("bringing lo up");
        close(fd);
        return false;
    }
    rtentry route;
    std::memset(&route, 0, sizeof route);
    auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = inet_addr("239.0.0.0");
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = inet_addr("255.0.0.0");
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    // A route that is already there serves just as well.
    if (ioctl(fd, SIOCADDRT, &route) != 0 && errno != EEXIST) {
        problem = Errno("routing 239.0.0.0/8 over lo");
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

void EnterPrivateNetwork(int argc, char** argv)
{
    const char* marker = std::getenv(kMarker);
    if (marker && std::strcmp(marker, "1") == 0) {
        std::string problem;
        gInside = SetUpLoopback(problem);
        gProblem = gInside ? std::string() : problem;
        return;
    }
    for (int i = 1; i < argc; ++i) {
        // Compares only the first 18 characters, the length of the flag, so a form with a value
        // after it matches too.
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            gProblem = "only listing the tests";
            return;
        }
    }
    std::string problem;
    // Root needs no user namespace: the network namespace alone is made in
    // place (the program runs one thread yet).
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET) == 0) {
            gInside = SetUpLoopback(problem);
            gProblem = gInside ? std::string() : problem;
            return;
        }
        problem = Errno("unshare(CLONE_NEWNET) as root");
    }
    // Tried in a child first because a successful exec does not return: if `unshare` then failed,
    // the test program would already be gone.
    if (!CanUnshare(problem)) {
        gProblem = problem;
        return;
    }
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        gProblem = Errno("readlink /proc/self/exe");
        return;
    }
    std::vector<char*> args;
    args.push_back(const_cast<char*>("unshare"));
    args.push_back(const_cast<char*>("-rn"));
    // Ends the options of `unshare`, so the program's own arguments pass through untouched.
    args.push_back(const_cast<char*>("--"));
    args.push_back(self);
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    setenv(kMarker, "1", 1);
    execvp("unshare", args.data());
    // Only reached when the exec failed.
    gProblem = Errno("exec unshare");
    // Otherwise programs started later would inherit the marker and take themselves to be inside.
    unsetenv(kMarker);
}

bool InPrivateNetwork()
{
    return gInside;
}

std::string PrivateNetworkProblem()
{
    return gProblem;
}

}  // namespace qemtest

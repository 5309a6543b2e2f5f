// Replacing the route to the sensors' network with the system's `ip`.
#include "devices/SensorRoute.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Handed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace sensorroute {

// An empty argv is refused with EINVAL and status -1, without starting anything. The pipe is
// close-on-exec, but dup2 puts its write end on the child's fd 2 without that flag, so only stderr
// reaches the child; stdin and stdout are /dev/null.
RunResult runProgram(const std::vector<std::string>& argv) {
    RunResult result;
    if (argv.empty()) {
        result.startError = EINVAL;
        return result;
    }
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // posix_spawnp takes non-const char* arguments, so a local copy supplies writable strings that
    // stay alive until the spawn.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    // The parent closes its write end before reading, so the read loop sees end-of-file once the
    // child's stderr is closed.
    if (rc != 0) {
        ::close(errors[0]);
        result.startError = rc;
        return result;
    }
    char chunk[512];
    for (;;) {
        ssize_t n = ::read(errors[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Reading goes on to end-of-file even after the text is capped, so the child is never left
        // blocked on a full pipe. A chunk is appended whenever the text is still under 4096 bytes,
        // so it can end up to 511 bytes longer than that.
        if (result.errorText.size() < 4096) {
            result.errorText.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its exit code. A signal gives 128 plus the signal number, so a child
    // killed by SIGTERM (15) reports 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    while (!result.errorText.empty() &&
           (result.errorText.back() == '\n' || result.errorText.back() == '\r')) {
        result.errorText.pop_back();
    }
    return result;
}

int replaceRoute(const std::string& gateway, const Runner& run,
                 const std::function<void(const std::string&)>& message) {
    // For the delete, only a failure to start ip counts. A non-zero exit, such as when no such
    // route exists, is ignored.
    RunResult removed = run({"ip", "route", "del", sensorNetwork});
    if (removed.status < 0) {
        message("Failure to execute command ip (" + std::to_string(removed.startError) +
                "): " + std::strerror(removed.startError));
        return 0;
    }
    // The gateway is checked only after the delete, so an empty or invalid gateway leaves no route
    // to the network at all.
    if (gateway.empty()) {
        message("There is no IP Address assigned for the PowerLink adapter.");
        return 0;
    }
    in_addr parsed{};
    // inet_pton with AF_INET accepts only the dotted four-number form, so host names and IPv6
    // addresses are refused here.
    if (::inet_pton(AF_INET, gateway.c_str(), &parsed) != 1) {
        message("The PowerLink gateway address '" + gateway + "' is no IPv4 address; no route added.");
        return 0;
    }
    RunResult added = run({"ip", "route", "add", sensorNetwork, "via", gateway});
    if (added.status < 0) {
        message("Failure to execute command ip (" + std::to_string(added.startError) +
                "): " + std::strerror(added.startError));
        return 0;
    }
    // ip's own stderr, already trimmed of trailing line ends, is added to the message so the
    // operator sees why the add failed.
    if (added.status != 0) {
        message("The route to " + std::string(sensorNetwork) + " via " + gateway +
                " could not be added (ip exit " + std::to_string(added.status) + "): " + added.errorText);
        return 0;
    }
    return 1;
}

} // namespace sensorroute

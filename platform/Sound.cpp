// Starting the sound player as a child process that nobody waits for.
#include "platform/Sound.h"

#include "platform/Trace.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

std::string soundPlayerProgram() {
    const char* program = std::getenv("OSTREL_SOUND_PLAYER");
    return program != nullptr && *program != '\0' ? program : "aplay";
}

pid_t playSoundAsync(const std::string& path) {
    if (::access(path.c_str(), R_OK) != 0) {
        trace("sound: cannot read '" + path + "': " + std::strerror(errno));
        return -1;
    }
    const std::string program = soundPlayerProgram();
    // The argument vector takes the path as it is: blanks, quotes and ';'
    // stay part of the one argument.
    std::string programArg = program;
    std::string pathArg = path;
    char* argv[] = {programArg.data(), pathArg.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        trace("sound: cannot start '" + program + "': " + std::strerror(error));
        return -1;
    }
    // The player runs on; a small thread collects its exit status so that it
    // leaves no zombie. Only this pid is waited for, never another child.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& failure) {
        trace(std::string("sound: no thread to reap the player: ") + failure.what());
    }
    return pid;
}

} // namespace platform

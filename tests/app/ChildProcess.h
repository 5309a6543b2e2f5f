/*
 * Starts a test program in a forked child whose standard output and error go into two pipes, then
 * polls those pipes without blocking and appends whatever arrives to two strings. `firstLine`,
 * `waitForStderr` and `waitForExit` all wait in short poll slices through `collect`. `running`
 * reaps the child once and records its status, so later calls and the destructor never signal a
 * pid that was already reaped. `ScratchStation` makes a temporary folder holding a registry-format
 * hive file and removes the folder again when it is destroyed.
 */
#pragma once
// A program started for a test: extra environment, standard output and error
// collected from pipes, signals, and its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment = {}) {
        int out[2], err[2];
        // With O_CLOEXEC on both pipes, the ends the child does not use close at exec, while the
        // copies `dup2` makes on descriptors 1 and 2 survive it. On failure `pid_`, `out_` and
        // `err_` keep -1, so the destructor does nothing.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            // `execv` takes non-const `char*`, so the path and arguments are copied into strings
            // this branch owns; argv[0] is the program path.
            std::vector<std::string> copy = args;
            std::string path = program;
            std::vector<char*> argv{path.data()};
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess() {
        // `exited_` prevents killing a pid that `running` has already reaped and the system may
        // have reused.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
        if (err_ >= 0)
            ::close(err_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line on standard output, waiting up to `timeoutMs`.
    std::string firstLine(int timeoutMs = 5000) {
        waitFor([&] { return stdout_.find('\n') != std::string::npos; }, timeoutMs);
        // If no newline arrived in time, `find` gives npos and the whole collected output is
        // returned.
        return stdout_.substr(0, stdout_.find('\n'));
    }
    // Waits until standard error holds `text`; false after `timeoutMs`.
    bool waitForStderr(const std::string& text, int timeoutMs) {
        return waitFor([&] { return stderr_.find(text) != std::string::npos; }, timeoutMs);
    }
    void signal(int number) { ::kill(pid_, number); }
    // Exit status (128 + signal when killed), -1 when it did not end in time.
    int waitForExit(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The do-while checks at least once, so a timeout of 0 still reports a child that has
        // already ended.
        do {
            collect(10);
            if (!running()) {
                // A final drain picks up output the child wrote just before it exited.
                collect(0);
                return exitStatus_;
            }
        } while (std::chrono::steady_clock::now() < until);
        return -1;
    }
    bool running() {
        if (exited_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Reaped here: remember it, so the pid is never signalled again.
            exited_ = true;
            // Example: `exit(3)` gives 3, while a child killed by SIGKILL (9) gives 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    const std::string& stderrText() {
        collect(0);
        return stderr_;
    }

private:
    // The deadline is checked before each 20 ms slice, so a wait can run up to one slice past
    // `timeoutMs`.
    template <typename Done> bool waitFor(Done done, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            collect(20);
        }
        return true;
    }
    void collect(int waitMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // Waits until either pipe is readable or `waitMs` passes, then drains both pipes.
        if (::poll(fds, 2, waitMs) <= 0)
            return;
        readAll(out_, stdout_);
        readAll(err_, stderr_);
    }
    static void readAll(int fd, std::string& into) {
        char buffer[1024];
        ssize_t n;
        // Stops at end of file (0) or at -1, which on these non-blocking descriptors includes
        // "nothing left to read".
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            into.append(buffer, static_cast<std::size_t>(n));
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    // Holds -1 until `running` reaps the child.
    int exitStatus_ = -1;
    std::string stdout_;
    std::string stderr_;
};

// A scratch folder with a station hive whose HART link (Component17) uses
// COM1 with 3 retries. The link is built into the program: no brick.
class ScratchStation {
public:
    ScratchStation() {
        std::string pattern = "/tmp/apptest-station-XXXXXX";
        // `mkdtemp` replaces the XXXXXX in `pattern` in place with the name it created.
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
        FILE* f = std::fopen(hivePath().c_str(), "wb");
        if (!f) {
            ADD_FAILURE() << "cannot write the hive";
            return;
        }
        // The hive is written with CRLF line endings and a version header line followed by a blank
        // line.
        std::fputs("Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test\\Component17]\r\n"
                   "\"Enabled\"=dword:00000001\r\n"
                   "\"ClassName\"=\"HARTDLL_2013Component\"\r\n"
                   "\"BrickName\"=\"\"\r\n"
                   "\"COMPort\"=dword:00000001\r\n"
                   "\"Retries\"=dword:00000003\r\n\r\n",
                   f);
        std::fclose(f);
    }
    ~ScratchStation() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string hivePath() const { return dir_ + "/station.reg"; }
    std::string configHome() const { return dir_; }

private:
    std::string dir_;
};

} // namespace apptest

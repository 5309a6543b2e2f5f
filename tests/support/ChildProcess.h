#pragma once
// A program run by a test, as a technician would start it: extra environment,
// its standard output and error collected from pipes, lines read with a time
// limit, signals, and its exit status. A child that was reaped is never
// signalled again, so a reused process id is safe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment = {}) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<std::string> copy = args;
            std::string path = program;
            std::vector<char*> argv{path.data()};
            for (std::string& a : copy) {
                argv.push_back(a.data());
            }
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
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
        if (err_ >= 0) {
            ::close(err_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output or error (without its end); empty when
    // none came within `limitMs`.
    std::string readLine(int limitMs = 10000) { return nextLine(out_, limitMs); }
    std::string readErrorLine(int limitMs = 10000) { return nextLine(err_, limitMs); }

    // Waits until standard error holds `text`; false after `limitMs`.
    bool waitForStderr(const std::string& text, int limitMs) {
        return waitFor([&] { return stream(err_).text.find(text) != std::string::npos; }, limitMs);
    }

    void signal(int number) {
        if (running()) {
            ::kill(pid_, number);
        }
    }

    bool running() {
        if (exited_) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }

    // Waits for the end, collecting both outputs meanwhile; the exit status,
    // 128 + the signal, or -1 when it did not end within `limitMs`.
    int wait(int limitMs = 30000) {
        waitFor([&] { return !running(); }, limitMs);
        collect(0);
        return exited_ ? exitStatus_ : -1;
    }

    // Everything the program wrote so far.
    const std::string& output() {
        collect(0);
        return outText_.text;
    }
    const std::string& errors() {
        collect(0);
        return errText_.text;
    }

private:
    struct Stream {
        std::string text;     // everything read
        std::size_t read = 0; // how much of it readLine has handed out
    };

    Stream& stream(int fd) { return fd == out_ ? outText_ : errText_; }

    std::string nextLine(int fd, int limitMs) {
        Stream& s = stream(fd);
        std::size_t end = std::string::npos;
        waitFor([&] { return (end = s.text.find('\n', s.read)) != std::string::npos; }, limitMs);
        if (end == std::string::npos) {
            return {};
        }
        std::string line = s.text.substr(s.read, end - s.read);
        s.read = end + 1;
        return line;
    }

    template <typename Done> bool waitFor(Done done, int limitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            collect(0);
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            collect(10);
        }
    }

    void collect(int waitMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(fds, 2, waitMs) <= 0) {
            return;
        }
        readAll(out_, outText_.text);
        readAll(err_, errText_.text);
    }

    static void readAll(int fd, std::string& into) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    int exitStatus_ = -1;
    Stream outText_;
    Stream errText_;
};

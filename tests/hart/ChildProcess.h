/*
 * Runs a program as a child process for a test. The constructor forks, points the child's standard
 * output and error at two pipes and execs the program, keeping the read ends. readLine and
 * readErrorLine cut lines from a buffer kept for each stream, refilling it with poll and read
 * until a deadline. wait() drains both pipes into the same buffers and reaps the child; output()
 * and errors() then return whatever readLine did not consume. The destructor kills and reaps a
 * child that wait() has not collected.
 */
#pragma once
// A program run by a test: its standard output and error on pipes, lines read
// with a time limit, a signal, and its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // On failure pid_ stays -1, so no child is started and the destructor sends no signal.
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        // In the child, descriptors 1 and 2 become the pipes' write ends and all four original
        // descriptors are closed, so the child holds no read end.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            ::close(out[1]);
            ::close(err[1]);
            // execv takes non-const char*, so the program name and arguments are copied into
            // strings whose data() can be passed. argv[0] is the program path and the list ends
            // with nullptr.
            std::vector<std::string> copy = args;
            std::string name = program;
            std::vector<char*> argv{name.data()};
            for (std::string& a : copy) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent closed its copies of the write ends just above, so read() sees end of file
        // once the child exits.
        out_ = out[0];
        err_ = err[0];
    }
    // exited_ is set only by wait() after waitpid has collected the child, so a reaped pid is
    // never signalled.
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output (without its end), empty when none came within `limitMs`.
    std::string readLine(int limitMs = 10000) { return lineFrom(out_, outBuffer_, limitMs); }
    std::string readErrorLine(int limitMs = 10000) { return lineFrom(err_, errBuffer_, limitMs); }

    void signal(int number) { ::kill(pid_, number); }

    // Waits for the end, collecting the rest of both outputs; the exit status,
    // 128 + the signal, or -1 when it did not end within `limitMs`.
    int wait(int limitMs = 30000) {
        // Both loops share one deadline, so time spent draining output shortens the time left for
        // reaping the child.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        bool outOpen = true;
        bool errOpen = true;
        while ((outOpen || errOpen) && std::chrono::steady_clock::now() < until) {
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            // The 100 ms poll timeout keeps the deadline checked while the child writes nothing.
            if (::poll(fds, 2, 100) <= 0) {
                continue;
            }
            if (fds[0].revents != 0) {
                outOpen = drain(out_, outBuffer_);
            }
            if (fds[1].revents != 0) {
                errOpen = drain(err_, errBuffer_);
            }
        }
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // With WNOHANG, waitpid returns at once. A child killed by signal 15 gives 128 + 15 =
            // 143.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // What is left of the outputs once wait() has returned.
    const std::string& output() const { return outBuffer_; }
    const std::string& errors() const { return errBuffer_; }

private:
    // A single read of at most 4096 bytes. false means end of file or a read error, either of
    // which ends collection from that pipe.
    static bool drain(int fd, std::string& buffer) {
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // An empty result can mean an empty line, a timeout or end of file. Text without a trailing
    // newline stays in the buffer.
    static std::string lineFrom(int fd, std::string& buffer, int limitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            const std::size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return {};
            }
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) > 0 && !drain(fd, buffer)) {
                return {};
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string outBuffer_;
    std::string errBuffer_;
};

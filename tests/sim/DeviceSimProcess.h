#pragma once
// device-sim started by a test: the program as a technician runs it, with the
// line that says where it serves read back (a pseudo-terminal path or a TCP
// port), and a small TCP client for the network kinds.
#include "support/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class DeviceSimProcess : public ChildProcess {
public:
    // DEVICE_SIM_PATH is set by the test target.
    explicit DeviceSimProcess(const std::vector<std::string>& args) : ChildProcess(DEVICE_SIM_PATH, args) {
        announce_ = readLine(10000);
    }

    // "PTY /dev/pts/N", "TCP 127.0.0.1:PORT" or "DEVICE path"; empty when it did not start.
    const std::string& announce() const { return announce_; }
    std::string ptyPath() const {
        return announce_.rfind("PTY ", 0) == 0 ? announce_.substr(4) : std::string();
    }
    int tcpPort() const {
        const std::size_t colon = announce_.rfind(':');
        return announce_.rfind("TCP ", 0) == 0 && colon != std::string::npos
                   ? std::stoi(announce_.substr(colon + 1))
                   : -1;
    }

    // Ends the program with SIGTERM; its exit status (-1 when it did not end in 10 s).
    int stop() {
        signal(SIGTERM);
        return wait(10000);
    }

private:
    std::string announce_;
};

// A blocking TCP client on the loopback address.
class LoopbackClient {
public:
    explicit LoopbackClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Bytes up to and including the next LF; what came when `limitMs` passed without one.
    std::string readLine(int limitMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end + 1);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            pollfd pfd{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
                std::string rest;
                rest.swap(buffer_);
                return rest;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                std::string rest;
                rest.swap(buffer_);
                return rest;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

/*
 * Runs the device's wire. open() picks a pseudo-terminal, a listening TCP socket or a serial
 * device from the port text, and leaves dataFd_ (plus listenFd_ for TCP) set. run() then polls one
 * descriptor at a time: it accepts a TCP client while none is connected, hands bytes read to the
 * personality, and calls tick() when it falls due. The session is itself the DeviceOutput the
 * personality answers through, so every answer passes send(), which applies drop, corrupt, delay
 * and baud pacing before writeAll() puts it on the wire. closeClient() ends a TCP client and tells
 * the journal and the personality.
 */
#include "sim/device/DeviceSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace devicesim {

namespace {

// The longest the loop sleeps, so a stop request is seen soon.
constexpr int idlePollMs = 100;

// Reads errno when called, so callers build the message before close() or anything else that could
// overwrite errno, as openPty does.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

bool parseTcpEndpoint(const std::string& endpoint, std::string& host, std::string& port) {
    if (endpoint.rfind("tcp", 0) != 0) {
        return false;
    }
    host = "127.0.0.1";
    // Port 0 lets the kernel choose a free port; openTcp reads the real one back for the
    // announcement.
    port = "0";
    if (endpoint == "tcp") {
        return true;
    }
    if (endpoint[3] != ':') {
        return false;
    }
    const std::string rest = endpoint.substr(4);
    // The last colon splits, so the colons inside an IPv6 host stay in the host.
    const std::size_t colon = rest.rfind(':');
    std::string number = rest;
    if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        number = rest.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2); // [::1]
        }
        if (host.empty()) {
            return false;
        }
    }
    // At most five digits before stoi, so it cannot overflow; "70000" passes the length test and
    // fails the 65535 test.
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(number) > 65535) {
        return false;
    }
    port = number;
    return true;
}

DeviceSession::DeviceSession(DevicePersonality& personality, DeviceJournal& journal, FaultOptions faults)
    : personality_(personality), journal_(journal), faults_(faults), random_(faults.seed) {}

DeviceSession::~DeviceSession() {
    // With a serial device, the SerialPort owns the descriptor, so only the pty master or a TCP
    // client is closed here.
    if (serial_ == nullptr && dataFd_ >= 0) {
        ::close(dataFd_);
    }
    serial_.reset();
    for (int fd : {listenFd_, keepSlaveOpen_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool DeviceSession::open(const std::string& port, const platform::SerialSettings& serial,
                         std::string& announce, std::string& error) {
    // Order matters: "pty" first, then a valid TCP form. Any other text starting with "tcp" is
    // refused rather than opened as a device path.
    if (port == "pty") {
        return openPty(announce, error);
    }
    std::string host;
    std::string number;
    if (parseTcpEndpoint(port, host, number)) {
        return openTcp(host, number, announce, error);
    }
    if (port.rfind("tcp", 0) == 0) {
        error = "\"" + port + "\" is not tcp, tcp:PORT or tcp:HOST:PORT";
        return false;
    }
    auto device = std::make_unique<platform::SerialPort>();
    if (!device->openDevice(port) || !device->configure(serial)) {
        error = device->lastError();
        return false;
    }
    platform::SerialTimeouts timeouts;
    timeouts.readIntervalTimeout = 0xFFFFFFFFU; // return at once with what is there
    device->setTimeouts(timeouts);
    // Kept only so run() can poll it; reads and writes on a serial device go through serial_.
    dataFd_ = device->fd();
    serial_ = std::move(device);
    announce = "DEVICE " + port;
    return true;
}

bool DeviceSession::openPty(std::string& announce, std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side cannot be opened until grantpt and unlockpt have succeeded on the master.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = errnoText("cannot create a pseudo-terminal");
        if (master >= 0) {
            ::close(master);
        }
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        error = errnoText("cannot name the pseudo-terminal");
        ::close(master);
        return false;
    }
    // Our own hold on the slave side: a client that closes and reopens it
    // does not hang the line up under us.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = errnoText(std::string("cannot open ") + name);
        ::close(master);
        return false;
    }
    termios tio{};
    // Raw mode stops the line discipline from echoing or translating bytes; CLOCAL ignores modem
    // lines and CREAD enables receiving.
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    dataFd_ = master;
    keepSlaveOpen_ = slave;
    announce = std::string("PTY ") + name;
    return true;
}

bool DeviceSession::openTcp(const std::string& host, const std::string& port, std::string& announce,
                            std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV relies on parseTcpEndpoint having checked the port is digits.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "cannot listen on " + host + ":" + port + ": " + ::gai_strerror(rc);
        return false;
    }
    int fd = -1;
    // Tries each resolved address until one binds and listens; error holds the last failure.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            error = errnoText("cannot listen on " + host + ":" + port);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char text[INET6_ADDRSTRLEN] = "";
    int boundPort = 0;
    if (bound.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        boundPort = ntohs(in6->sin6_port);
        announce = std::string("TCP [") + text + "]:" + std::to_string(boundPort);
    } else {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&bound);
        ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        boundPort = ntohs(in4->sin_port);
        announce = std::string("TCP ") + text + ":" + std::to_string(boundPort);
    }
    listenFd_ = fd;
    return true;
}

void DeviceSession::closeClient() {
    // Acts only for a connected TCP client, so hangUp() does nothing on a pty or serial device.
    // Resetting dataFd_ makes run() listen again and makes send() discard answers.
    if (listenFd_ >= 0 && dataFd_ >= 0) {
        ::close(dataFd_);
        dataFd_ = -1;
        journal_.record("disconnected");
        personality_.disconnected();
    }
}

void DeviceSession::run(const std::atomic<bool>& stop) {
    char buffer[4096];
    while (!stop) {
        int waitMs = idlePollMs;
        // Waits for the nearer of the idle limit and the next tick: a tick due in 30 ms polls for
        // 30 ms, and -1 keeps 100 ms.
        if (const int tick = personality_.nextTickMs(); tick >= 0 && tick < waitMs) {
            waitMs = tick;
        }
        const bool listening = listenFd_ >= 0 && dataFd_ < 0;
        pollfd pfd{listening ? listenFd_ : dataFd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready <= 0) {
            // Asks again after the wait, so tick() runs only when the personality reports it is
            // due right now.
            if (personality_.nextTickMs() == 0) {
                personality_.tick(*this);
            }
            continue;
        }
        if (listening) {
            // A non-blocking client, so reads match the loop's EAGAIN handling. TCP_NODELAY sends
            // short answers without the Nagle delay.
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                dataFd_ = client;
                journal_.record("connected");
                personality_.connected();
            }
            continue;
        }
        ssize_t n = 0;
        if (serial_ != nullptr) {
            n = serial_->read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
        } else {
            n = ::read(dataFd_, buffer, sizeof buffer);
        }
        if (n > 0) {
            personality_.received(std::string(buffer, static_cast<std::size_t>(n)), *this);
        } else if (listenFd_ >= 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
            closeClient(); // the client went away
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // A descriptor that keeps failing would wake poll at once every time; the sleep keeps
            // the loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(idlePollMs)); // a device gone away
        }
    }
    // Lets the personality and the journal see the disconnect when the program stops.
    closeClient();
}

bool DeviceSession::roll(double percent) {
    // A zero or negative percent draws no number, so one seed gives the same decisions only under
    // the same fault options.
    if (percent <= 0.0) {
        return false;
    }
    return std::uniform_real_distribution<double>(0.0, 100.0)(random_) < percent;
}

void DeviceSession::send(const std::string& bytes) {
    // Answers with no client connected, for example on TCP between clients, are discarded without
    // a journal entry.
    if (bytes.empty() || dataFd_ < 0) {
        return;
    }
    // The drop check comes first, so a dropped answer never draws a corruption.
    if (roll(faults_.dropPercent)) {
        journal_.record(
            "fault",
            gpibsim::JsonLine().add("fault", "drop").add("length", static_cast<long long>(bytes.size())));
        return;
    }
    std::string wire = bytes;
    if (roll(faults_.corruptPercent)) {
        // wire.size() - 1 cannot wrap because empty answers returned earlier.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, wire.size() - 1)(random_);
        wire[at] = static_cast<char>(wire[at] ^ 0x5A);
        journal_.record(
            "fault", gpibsim::JsonLine().add("fault", "corrupt").add("offset", static_cast<long long>(at)));
    }
    // The delay blocks the whole loop, including reading further requests.
    if (faults_.delayMs != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.delayMs));
    }
    if (faults_.baud == 0) {
        writeAll(wire);
        return;
    }
    // A pseudo-terminal carries bytes at once: send each after its time on a wire.
    const auto byteTime = std::chrono::microseconds(10'000'000 / faults_.baud);
    for (char byte : wire) {
        std::this_thread::sleep_for(byteTime);
        writeAll(std::string(1, byte));
    }
}

void DeviceSession::writeAll(const std::string& bytes) {
    if (serial_ != nullptr) {
        serial_->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return;
    }
    // Loops over partial writes. On EAGAIN or EINTR it waits up to a second for room; any other
    // failure returns, and run() notices a closed client on its next read.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(dataFd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{dataFd_, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0) {
                return; // nobody reads: the rest is lost, as on a wire
            }
            continue;
        }
        return;
    }
}

} // namespace devicesim

/*
 * Implements the GPIB backend over a "++" controller reached by a serial line or TCP: each
 * operation becomes controller command lines, instrument data goes out escaped and answers come
 * back as raw bytes. Backends for the same board number share one ControllerConnection through a
 * registry of weak pointers, so the line stays open while any device on the board is open. Each
 * connection caches the address and read time-out last sent, so ++addr and ++read_tmo_ms go out
 * only when they change. A read asks the controller once for the whole answer, collects it until
 * the line goes quiet and parks it per address for later reads; a failed line is dropped and the
 * next operation reconnects and sets the controller up again.
 */
#include "electronics/GpibControllerBackend.h"

#include "electronics/GpibCodes.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// The controller's own read time-out is 1 ms to 3 s.
constexpr int controllerMaxReadMs = 3000;
// What the line to the controller may add to an instrument's answer time.
constexpr int transportMarginMs = 500;
// Also the bound on each stalled send: serial writes get it as their total time-out, and TCP sends
// wait this long for room.
constexpr int connectLimitMs = 3000;
// An answer longer than this is cut: a talker that never stops must not eat memory.
constexpr std::size_t longestAnswer = 16 * 1024 * 1024;

// The line to a controller.
class ControllerLink {
public:
    virtual ~ControllerLink() = default;
    virtual bool send(const std::string& bytes) = 0;
    // Up to `size` bytes, waiting up to `waitMs` for the first; 0 when none
    // came, -1 when the line failed.
    virtual int receive(std::uint8_t* buffer, std::size_t size, int waitMs) = 0;
    virtual void discardInput() = 0;
};

class SerialLink : public ControllerLink {
public:
    bool open(const GpibBoardEntry& entry, std::string& error) {
        const bool opened =
            entry.comNumber > 0 ? port_.open(entry.comNumber) : port_.openDevice(entry.device);
        platform::SerialSettings settings;
        settings.baudRate = 115200; // USB controllers ignore it; serial ones are set to it
        if (!opened || !port_.configure(settings)) {
            error = port_.lastError();
            return false;
        }
        return true;
    }
    bool send(const std::string& bytes) override {
        platform::SerialTimeouts t = port_.timeouts();
        // Bounding the write by the same 3 s as a TCP send lets a stalled line fail instead of
        // hanging a caller that holds the connection lock.
        t.writeTotalTimeoutConstant = connectLimitMs;
        port_.setTimeouts(t);
        return port_.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) ==
               static_cast<int>(bytes.size());
    }
    int receive(std::uint8_t* buffer, std::size_t size, int waitMs) override {
        // Back at once with what is there, else wait up to waitMs for the first byte.
        platform::SerialTimeouts t = port_.timeouts();
        t.readIntervalTimeout = 0xFFFFFFFFU;
        t.readTotalTimeoutMultiplier = 0xFFFFFFFFU;
        t.readTotalTimeoutConstant = static_cast<std::uint32_t>(std::max(waitMs, 1));
        port_.setTimeouts(t);
        return port_.read(buffer, size);
    }
    void discardInput() override { port_.purge(true, false); }

private:
    platform::SerialPort port_;
};

class TcpLink : public ControllerLink {
public:
    ~TcpLink() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool open(const GpibBoardEntry& entry, std::string& error) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // AF_UNSPEC lets the host resolve to IPv4 or IPv6 addresses; each is tried in turn until
        // one connects within the limit, and the error of the last attempt is the one reported.
        if (const int rc = ::getaddrinfo(entry.host.c_str(), entry.port.c_str(), &hints, &found); rc != 0) {
            error = entry.host + ":" + entry.port + ": " + ::gai_strerror(rc);
            return false;
        }
        for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
            fd_ = connectWithin(a, error);
        }
        ::freeaddrinfo(found);
        if (fd_ < 0) {
            error = entry.host + ":" + entry.port + ": " + error;
            return false;
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }
    bool send(const std::string& bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE failure rather than a SIGPIPE that
            // would end the process.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd pfd{fd_, POLLOUT, 0};
                if (::poll(&pfd, 1, connectLimitMs) <= 0) {
                    return false;
                }
            } else {
                return false;
            }
        }
        return true;
    }
    int receive(std::uint8_t* buffer, std::size_t size, int waitMs) override {
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready == 0) {
            return 0;
        }
        const ssize_t n = ready > 0 ? ::recv(fd_, buffer, size, 0) : -1;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return 0;
        }
        return n > 0 ? static_cast<int>(n) : -1; // 0: the controller closed the connection
    }
    void discardInput() override {
        std::uint8_t scrap[512];
        while (::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
        }
    }

private:
    static int connectWithin(addrinfo* a, std::string& error) {
        // Created non-blocking so connect returns at once with EINPROGRESS and the 3 s bound comes
        // from poll; SOCK_CLOEXEC keeps the socket out of child processes.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            return -1;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        pollfd pfd{fd, POLLOUT, 0};
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::poll(&pfd, 1, connectLimitMs) <= 0) {
            error = "no connection within 3 s";
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
            error = std::strerror(soError != 0 ? soError : errno);
        } else {
            return fd;
        }
        ::close(fd);
        return -1;
    }

    int fd_ = -1;
};

// Bytes an instrument sent that its reader has not taken yet.
struct PendingAnswer {
    std::string bytes;
    bool end = false; // END came after the last of them
};

// One controller, shared by every device on its board; its mutex keeps each
// operation's commands and answer together.
struct ControllerConnection {
    std::mutex mutex;
    GpibBoardEntry entry;
    std::unique_ptr<ControllerLink> link;
    // Both caches start at -1, meaning unknown, so the next select sends ++addr and ++read_tmo_ms;
    // ensureLink puts them back to -1 for every new link.
    int currentPad = -1;
    int readTimeoutMs = -1;
    std::map<int, PendingAnswer> pending;
};

std::mutex connectionsMutex;
// Weak pointers let a connection die with its last backend; an expired entry is simply replaced by
// the next connectionFor.
std::map<int, std::weak_ptr<ControllerConnection>> connections;

std::shared_ptr<ControllerConnection> connectionFor(int board, const GpibBoardEntry& entry) {
    std::lock_guard lock(connectionsMutex);
    std::shared_ptr<ControllerConnection> connection = connections[board].lock();
    if (connection == nullptr) {
        connection = std::make_shared<ControllerConnection>();
        // The entry of the first device to open decides how the board is reached; later callers
        // share that connection as it is.
        connection->entry = entry;
        connections[board] = connection;
    }
    return connection;
}

GpibStatus done(long count, bool end = false) {
    // Every status carries CMPL; END is added only for the read that hands out the last byte of a
    // finished answer.
    return GpibStatus{gpib::statusComplete | (end ? gpib::statusEnd : 0), 0, count};
}

GpibStatus failure(int error, long count = 0) {
    // An aborted read, the time-out case here, also sets TIMO, so callers testing either the error
    // code or the time-out bit see it.
    const int timeout = error == gpib::errorAborted ? gpib::statusTimeout : 0;
    return GpibStatus{gpib::statusError | gpib::statusComplete | timeout, error, count};
}

class GpibControllerBackend : public GpibBackend {
public:
    GpibControllerBackend(GpibBoardEntry entry, GpibReport report)
        : entry_(std::move(entry)), report_(std::move(report)) {}

    int openDevice(int board, int pad, int timeoutCode, int eos, GpibStatus& status) override {
        // Checked before touching the connection: only primary addresses 0 to 30 and time-out
        // codes 0 to 17 pass, so an invalid call opens no line.
        if (pad < 0 || pad > 30 || timeoutCode < 0 || timeoutCode >= gpib::timeoutCodeCount) {
            status = failure(gpib::errorArgument);
            return -1;
        }
        connection_ = connectionFor(board, entry_);
        pad_ = pad;
        timeoutMs_ = static_cast<int>(gpib::timeoutMs(timeoutCode));
        eos_ = eos;
        std::lock_guard lock(connection_->mutex);
        if (!ensureLink()) {
            status = failure(gpib::errorSystem);
            connection_.reset();
            return -1;
        }
        // An answer left behind by an earlier device at this address is dropped, so the new handle
        // never reads stale bytes.
        connection_->pending.erase(pad_);
        status = done(0);
        return 1;
    }

    // Clearing the device also drops its unread answer; a trigger leaves it, so an answer fetched
    // before stays readable.
    GpibStatus clear(int handle) override { return command(handle, "++clr\n", true); }
    GpibStatus trigger(int handle) override { return command(handle, "++trg\n", false); }

    GpibStatus write(int handle, const std::uint8_t* data, std::size_t count) override {
        if (!usable(handle)) {
            return failure(gpib::errorSystem);
        }
        std::lock_guard lock(connection_->mutex);
        const std::string bytes(reinterpret_cast<const char*>(data), count);
        if (!select() || !connection_->link->send(escapeControllerData(bytes) + "\n")) {
            return lineFailed();
        }
        return done(static_cast<long>(count));
    }

    GpibStatus read(int handle, std::uint8_t* buffer, std::size_t count) override {
        if (!usable(handle)) {
            return failure(gpib::errorSystem);
        }
        std::lock_guard lock(connection_->mutex);
        PendingAnswer& answer = connection_->pending[pad_];
        if (answer.bytes.empty()) {
            // Only an empty buffer triggers a new ++read, so leftovers of the last answer go out
            // first: a 10-byte answer read with count 4 returns 4, 4 and 2 bytes, and only the
            // third carries END.
            const GpibStatus fetched = fetch(answer);
            if (fetched.failed()) {
                return fetched;
            }
        }
        const std::size_t taken = std::min(count, answer.bytes.size());
        std::copy_n(answer.bytes.data(), taken, buffer);
        answer.bytes.erase(0, taken);
        return done(static_cast<long>(taken), answer.bytes.empty() && answer.end);
    }

    GpibStatus readFile(int handle, const std::string& path) override {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            return failure(gpib::errorFile);
        }
        long total = 0;
        std::uint8_t chunk[4096];
        for (;;) {
            const GpibStatus status = read(handle, chunk, sizeof chunk);
            total += status.count;
            // Each chunk is written before the status is checked; a failed read reports 0 bytes,
            // so nothing stray reaches the file.
            if (!out.write(reinterpret_cast<const char*>(chunk), status.count)) {
                return failure(gpib::errorFile, total);
            }
            if (status.failed()) {
                return GpibStatus{status.status, status.error, total};
            }
            if (status.ended()) {
                // The loop ends only on END or a failure; flushing here means a write error at the
                // end still reports errorFile with the bytes read.
                return out.flush() ? done(total, true) : failure(gpib::errorFile, total);
            }
        }
    }

    GpibStatus writeFile(int handle, const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return failure(gpib::errorFile);
        }
        std::ostringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        return write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    GpibStatus deviceOffline(int handle) override {
        if (!usable(handle)) {
            return failure(gpib::errorSystem);
        }
        {
            std::lock_guard lock(connection_->mutex);
            connection_->pending.erase(pad_);
        }
        connection_.reset(); // the last device of the board closes the line
        return done(0);
    }

    GpibStatus boardOffline(int) override { return done(0); }

private:
    bool usable(int handle) const { return handle == 1 && connection_ != nullptr; }

    // Connects and sets the controller up, when not done yet. Under the connection's lock.
    bool ensureLink() {
        if (connection_->link != nullptr) {
            return true;
        }
        std::string error;
        std::unique_ptr<ControllerLink> link;
        if (entry_.kind == GpibBoardEntry::Kind::Tcp) {
            auto tcp = std::make_unique<TcpLink>();
            if (tcp->open(entry_, error)) {
                link = std::move(tcp);
            }
        } else {
            auto serial = std::make_unique<SerialLink>();
            if (serial->open(entry_, error)) {
                link = std::move(serial);
            }
        }
        // The set-up string goes out once per new link; when it cannot be sent, the new link is
        // discarded and the failure is reported like an unreachable controller.
        if (link == nullptr || !link->send("++mode 1\n++auto 0\n++eoi 1\n++eos 3\n")) {
            if (report_) {
                report_("GPIB controller " + entry_.text +
                        " cannot be reached: " + (error.empty() ? std::string("the line failed") : error));
            }
            return false;
        }
        connection_->link = std::move(link);
        connection_->currentPad = -1;
        connection_->readTimeoutMs = -1;
        return true;
    }

    // Addresses our device and sets its read time-out, where the controller
    // has another one. Under the connection's lock.
    bool select() {
        if (!ensureLink()) {
            return false;
        }
        std::string commands;
        if (connection_->currentPad != pad_) {
            commands += "++addr " + std::to_string(pad_) + "\n";
        }
        // TNONE (0) and limits beyond the controller's range become 3000 ms; e.g. code 13 (10 s)
        // is sent as 3000 and code 7 (10 ms) as 10.
        const int readMs =
            std::clamp(timeoutMs_ == 0 ? controllerMaxReadMs : timeoutMs_, 1, controllerMaxReadMs);
        if (connection_->readTimeoutMs != readMs) {
            commands += "++read_tmo_ms " + std::to_string(readMs) + "\n";
        }
        if (!commands.empty() && !connection_->link->send(commands)) {
            return false;
        }
        connection_->currentPad = pad_;
        connection_->readTimeoutMs = readMs;
        return true;
    }

    GpibStatus lineFailed() {
        connection_->link.reset(); // the next operation connects again
        return failure(gpib::errorSystem);
    }

    GpibStatus command(int handle, const std::string& text, bool forgetAnswer) {
        if (!usable(handle)) {
            return failure(gpib::errorSystem);
        }
        std::lock_guard lock(connection_->mutex);
        if (forgetAnswer) {
            connection_->pending.erase(pad_);
        }
        if (!select() || !connection_->link->send(text)) {
            return lineFailed();
        }
        return done(0);
    }

    // Asks the controller to read and collects the answer up to its END (the
    // line going quiet). Under the connection's lock.
    GpibStatus fetch(PendingAnswer& answer) {
        if (!select()) {
            return lineFailed();
        }
        ControllerLink& link = *connection_->link;
        link.discardInput(); // late bytes of an earlier answer must not start this one
        const bool onByte = (eos_ & gpib::eosReadEnd) != 0;
        // With REOS set the controller reads up to the end-of-string byte in the low eight bits,
        // e.g. eos 0x040A sends "++read 10"; otherwise it reads up to EOI.
        const std::string request = onByte ? "++read " + std::to_string(eos_ & 0xff) + "\n" : "++read eoi\n";
        if (!link.send(request)) {
            return lineFailed();
        }
        // The first byte may take the read time-out plus the line's margin, e.g. 3000 + 500 = 3500
        // ms; no byte by then is reported as an aborted read.
        const int firstWaitMs = connection_->readTimeoutMs + transportMarginMs;
        std::uint8_t chunk[4096];
        int n = link.receive(chunk, sizeof chunk, firstWaitMs);
        if (n < 0) {
            return lineFailed();
        }
        if (n == 0) {
            return failure(gpib::errorAborted);
        }
        std::string bytes;
        // After the first chunk each wait is only the short end gap, since a quiet line marks the
        // end; collection stops once longestAnswer is reached, so the kept bytes can pass it by
        // less than one chunk.
        while (n > 0 && bytes.size() < longestAnswer) {
            bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
            n = link.receive(chunk, sizeof chunk, controllerEndGapMs);
        }
        // A line failing mid-answer keeps what arrived and drops the link, so the next operation
        // reconnects.
        if (n < 0) {
            connection_->link.reset();
        }
        answer.bytes = std::move(bytes);
        // An answer cut at the limit gets no END, so a reader never takes the cut for the
        // instrument's last byte.
        answer.end = answer.bytes.size() < longestAnswer;
        return done(0);
    }

    GpibBoardEntry entry_;
    GpibReport report_;
    std::shared_ptr<ControllerConnection> connection_;
    int pad_ = 0;
    int timeoutMs_ = 0;
    int eos_ = 0;
};

} // namespace

std::string escapeControllerData(const std::string& data) {
    std::string escaped;
    escaped.reserve(data.size() + 8);
    for (char c : data) {
        // CR, LF, ESC and '+' are each preceded by ESC so the controller passes them on as data:
        // "a+b\n" becomes a, ESC, +, b, ESC, LF.
        if (c == '\r' || c == '\n' || c == '\x1b' || c == '+') {
            escaped += '\x1b';
        }
        escaped += c;
    }
    return escaped;
}

std::unique_ptr<GpibBackend> makeGpibControllerBackend(const GpibBoardEntry& entry,
                                                       const GpibReport& report) {
    return std::make_unique<GpibControllerBackend>(entry, report);
}

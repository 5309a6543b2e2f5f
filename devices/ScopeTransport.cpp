// The GPIB and network wires of an oscilloscope.
#include "devices/ScopeTransport.h"

#include "electronics/BaseGPIBComponent.h"
#include "electronics/VicpProtocol.h"
#include "platform/Numbers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

int GpibScopeTransport::write(const std::string& text) {
    return device_.gpibWrite(text);
}

int GpibScopeTransport::read(std::string& answer) {
    return device_.gpibRead(answer);
}

// The buffer is sized to capacity before the read, and length goes in as capacity. Afterwards
// length is taken as the count received, clamped to 0..capacity. For example, capacity 1000 with
// 200 bytes received leaves a 200-byte answer; on failure the answer is emptied.
int GpibScopeTransport::readBinary(std::vector<std::uint8_t>& answer, int capacity) {
    answer.assign(static_cast<std::size_t>(capacity), 0);
    int length = capacity;
    if (device_.gpibReadBuffer(answer.data(), length) == 0) {
        answer.clear();
        return 0;
    }
    answer.resize(static_cast<std::size_t>(std::clamp(length, 0, capacity)));
    return 1;
}

int GpibScopeTransport::fileToScope(const std::string& localPath, const std::string& /*scopePath*/) {
    return device_.writeFile(localPath);
}

int GpibScopeTransport::fileFromScope(const std::string& localPath) {
    return device_.readFile(localPath);
}

VicpScopeTransport::VicpScopeTransport(std::string host, int port, int connectMs, int readMs, Report report)
    : host_(std::move(host)), port_(port), connectMs_(connectMs), readMs_(readMs),
      report_(std::move(report)) {}

VicpScopeTransport::~VicpScopeTransport() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void VicpScopeTransport::fail(const std::string& why) {
    if (socket_ >= 0) {
        // After a broken exchange the stream is out of step: start over on the next connect.
        ::close(socket_);
        socket_ = -1;
    }
    report_(platform::formatC("Oscilloscope at %s:%d: %s", host_.c_str(), port_, why.c_str()));
}

// Any open socket is closed first, so calling this again always starts a fresh connection. The
// host is resolved for IPv4 and TCP only, and just the first result is tried. The socket is
// non-blocking so that the wait can be capped at connectMs_; it stays non-blocking afterwards,
// which is why the send and receive loops handle EAGAIN.
int VicpScopeTransport::connect() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty host is rejected before getaddrinfo, so it gets the same "not an IP address or a
    // known host" message as a name that does not resolve.
    if (host_.empty() || ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        report_(platform::formatC("Oscilloscope address '%s' is not an IP address or a known host",
                                  host_.c_str()));
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // error ends up 0 only when the socket was made and the connect finished. That happens either
    // at once or, after EINPROGRESS, when the socket turns writable within connectMs_ and SO_ERROR
    // reads 0. Any poll result other than 1 is reported as ETIMEDOUT.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, connectMs_) == 1) {
                socklen_t size = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            } else {
                error = ETIMEDOUT;
            }
        }
    }
    ::freeaddrinfo(found);
    if (error != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        report_(platform::formatC("Oscilloscope at %s:%d cannot be reached: %s", host_.c_str(), port_,
                                  std::strerror(error)));
        return 0;
    }
    // TCP_NODELAY sends short commands at once instead of holding them back to merge with later
    // data.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    socket_ = fd;
    // The sequence counter restarts with every new connection.
    sequence_ = 0;
    return 1;
}

// Each message advances the sequence before it is sent and goes out as one header plus payload, so
// the payload length must fit the header's 32-bit field.
int VicpScopeTransport::sendMessage(const std::string& bytes) {
    if (socket_ < 0) {
        fail("not connected");
        return 0;
    }
    sequence_ = vicp::nextSequence(sequence_);
    const auto header = vicp::encode({static_cast<std::uint8_t>(vicp::flagData | vicp::flagEoi),
                                      vicp::version, sequence_, static_cast<std::uint32_t>(bytes.size())});
    std::string packet(header.begin(), header.end());
    packet += bytes;
    std::size_t done = 0;
    while (done < packet.size()) {
        // The loop keeps sending after partial writes. MSG_NOSIGNAL turns a peer that has closed
        // into an error return instead of SIGPIPE. When the socket is full (EAGAIN) or the call is
        // interrupted, the loop waits up to readMs_ for room before giving up.
        const ssize_t n = ::send(socket_, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{socket_, POLLOUT, 0};
            if (::poll(&p, 1, readMs_) == 1) {
                continue;
            }
            fail("the scope takes no more data");
            return 0;
        }
        fail(std::string("sending failed: ") + std::strerror(errno));
        return 0;
    }
    return 1;
}

// Loops until exactly count bytes have arrived. Each wait for more bytes may take up to readMs_.
// It does not call fail itself: it leaves the reason in why so that the caller reports it once and
// drops the connection.
bool VicpScopeTransport::receiveExactly(std::uint8_t* into, std::size_t count, std::string& why) {
    std::size_t done = 0;
    while (done < count) {
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, readMs_);
        if (ready == 0) {
            why = platform::formatC("no answer within %d ms", readMs_);
            return false;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            why = std::string("waiting failed: ") + std::strerror(errno);
            return false;
        }
        const ssize_t n = ::recv(socket_, into + done, count - done, 0);
        // A recv of 0 bytes means the peer shut the connection before count bytes came.
        if (n == 0) {
            why = "the scope closed the connection in the middle of an answer";
            return false;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            why = std::string("receiving failed: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Collects packets until one carries the end-of-message flag, appending each payload. For example,
// a 100-byte packet without the flag followed by a 50-byte packet with it gives a 150-byte answer.
// The version is checked, and so is each length against longestPacket, both for the packet alone
// and for the running total.
int VicpScopeTransport::receiveMessage(std::string& bytes) {
    bytes.clear();
    if (socket_ < 0) {
        fail("not connected");
        return 0;
    }
    for (;;) {
        std::uint8_t raw[vicp::headerSize];
        std::string why;
        if (!receiveExactly(raw, sizeof raw, why)) {
            fail(why);
            return 0;
        }
        const vicp::Header header = vicp::decode(raw);
        if (header.version != vicp::version || header.length > vicp::longestPacket ||
            bytes.size() + header.length > vicp::longestPacket) {
            fail(platform::formatC("the answer's header is not believable (version %u, length %u)",
                                   static_cast<unsigned>(header.version),
                                   static_cast<unsigned>(header.length)));
            return 0;
        }
        const std::size_t at = bytes.size();
        // The string is grown first so the payload is received straight into its tail. A
        // zero-length packet, such as a bare end-of-message, needs no receive.
        bytes.resize(at + header.length);
        if (header.length > 0 &&
            !receiveExactly(reinterpret_cast<std::uint8_t*>(bytes.data() + at), header.length, why)) {
            fail(why);
            return 0;
        }
        if ((header.flags & vicp::flagEoi) != 0) {
            return 1;
        }
    }
}

int VicpScopeTransport::write(const std::string& text) {
    return sendMessage(text);
}

int VicpScopeTransport::read(std::string& answer) {
    return receiveMessage(answer);
}

// The whole answer is always read, so the stream stays in step; only its first capacity bytes are
// kept. A 5000-byte answer with capacity 4096 leaves 4096 bytes.
int VicpScopeTransport::readBinary(std::vector<std::uint8_t>& answer, int capacity) {
    std::string bytes;
    if (receiveMessage(bytes) == 0) {
        answer.clear();
        return 0;
    }
    answer.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                     bytes.size(), static_cast<std::size_t>(capacity))));
    return 1;
}

// The whole file is loaded into memory and sent in a single message.
int VicpScopeTransport::fileToScope(const std::string& localPath, const std::string& scopePath) {
    std::ifstream in(localPath, std::ios::binary);
    if (!in) {
        report_(platform::formatC("Cannot open the set-up file '%s': %s", localPath.c_str(),
                                  std::strerror(errno)));
        return 0;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string data = content.str();
    // The data is framed as an IEEE 488.2 definite-length block, where "#9" is followed by the
    // byte count in nine digits. A 1234-byte file gives "#9000001234" and then its bytes.
    return sendMessage("TRFL DISK,HDD,FILE,'" + scopePath + "'," + platform::formatC("#9%09zu", data.size()) +
                       data);
}

int VicpScopeTransport::fileFromScope(const std::string& localPath) {
    std::string bytes;
    if (receiveMessage(bytes) == 0) {
        return 0;
    }
    // Nothing is opened when the receive fails, so an existing local file is left as it was.
    // Otherwise the answer's bytes replace the file's content unchanged.
    std::ofstream out(localPath, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    // The stream is checked after close, so a failed open, write or final flush each lead to the
    // report.
    if (!out) {
        report_(platform::formatC("Cannot write the set-up file '%s'", localPath.c_str()));
        return 0;
    }
    return 1;
}

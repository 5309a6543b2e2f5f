// The EtherNet/IP scanner library: explicit messages to a sensor over an
// encapsulation session on TCP. Each connection has a receive thread that
// hands every answer to the registered response callback. The sensor's port
// is 44818 unless OSTREL_EIPC_PORT names another (tests, port forwarding).
#include "eipkit/EipScanner.h"

#include "eipkit/EipFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The attribute keeps the extern "C" entry points below exported even when the library is built
// with symbols hidden by default.
#define EIP_EXPORT __attribute__((visibility("default")))

namespace {

// The longest ConnectToServer waits for the non-blocking TCP connect to finish.
constexpr int connectTimeoutMs = 5000;
// The longest each wait for the RegisterSession answer may last inside readFrame.
constexpr int sessionTimeoutMs = 5000;

// One per successful ConnectToServer. The table and the reader thread both hold it through
// shared_ptr, so it lives on after DisconnectFromServer removes it. `session` comes from the
// RegisterSession answer and goes into every frame sent. `sending` keeps request frames and the
// closing UnregisterSession from interleaving on the socket.
struct Connection {
    int fd = -1;
    std::uint16_t handle = 0;
    std::uint32_t session = 0;
    std::mutex sending;
    std::thread reader;
};

// Atomic because SetCallbackOnUCMMResponse may replace it while reader threads call it. Null means
// answers are decoded and then dropped.
std::atomic<EipUcmmResponseCallback> responseCallback{nullptr};
// Shared by all connections, so each request in the process gets its own sender context, starting
// at 1. The callback record carries only its low 16 bits, so those values repeat after 65536
// requests.
std::atomic<std::uint64_t> nextContext{1};

class Connections {
public:
    // The table is swapped out under the lock and closed outside it, so the joins in close do not
    // run while the table mutex is held.
    ~Connections() {
        // A process that forgot to disconnect: end the threads before the
        // library's state goes.
        std::map<std::uint16_t, std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(table_);
        }
        for (auto& [handle, c] : all) {
            close(*c);
        }
    }
    // Handle 0 is ConnectToServer's failure value, so it is skipped, and so is any handle still in
    // use. For example, next_ at 65535 wraps to 0, which is skipped, then gives 1 if that handle
    // is free.
    std::uint16_t add(std::shared_ptr<Connection> c) {
        std::lock_guard lock(mutex_);
        do {
            ++next_;
        } while (next_ == 0 || table_.count(next_) != 0);
        c->handle = next_;
        table_[next_] = std::move(c);
        return next_;
    }
    // Returns a shared_ptr, so the caller can go on using the connection even if another thread
    // removes it meanwhile.
    std::shared_ptr<Connection> find(std::uint16_t handle) {
        std::lock_guard lock(mutex_);
        auto it = table_.find(handle);
        return it == table_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Connection> remove(std::uint16_t handle) {
        std::lock_guard lock(mutex_);
        auto it = table_.find(handle);
        if (it == table_.end()) {
            return nullptr;
        }
        auto c = it->second;
        table_.erase(it);
        return c;
    }
    // UnregisterSession is sent with its result ignored. shutdown then makes the reader's blocking
    // recv return 0, which ends readLoop. Both steps happen under `sending`, so no request frame
    // lands after them.
    static void close(Connection& c) {
        {
            std::lock_guard lock(c.sending);
            eip::Header h;
            h.command = eip::unregisterSession;
            h.session = c.session;
            auto bytes = eip::encodeFrame(h, {});
            [[maybe_unused]] ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::shutdown(c.fd, SHUT_RDWR);
        }
        // A callback may disconnect from the reader thread itself, and a thread cannot join
        // itself.
        if (c.reader.joinable() && c.reader.get_id() != std::this_thread::get_id()) {
            c.reader.join();
        }
        ::close(c.fd);
    }

private:
    std::mutex mutex_;
    std::map<std::uint16_t, std::shared_ptr<Connection>> table_;
    std::uint16_t next_ = 0;
};

Connections connections;

// Only a whole decimal number from 1 to 65535 is used. For example, "5020" gives 5020, while
// "5020x", "0" or "70000" give defaultPort.
std::uint16_t sensorPort() {
    if (const char* text = std::getenv("OSTREL_EIPC_PORT"); text != nullptr && *text != 0) {
        char* end = nullptr;
        long port = std::strtol(text, &end, 10);
        if (*end == 0 && port > 0 && port < 65536) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return eip::defaultPort;
}

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE.
bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until one frame is complete; nothing on time-out, close or a broken stream.
std::optional<eip::Frame> readFrame(int fd, std::vector<std::uint8_t>& buffer, int timeoutMs) {
    for (;;) {
        bool broken = false;
        // Bytes left over from an earlier read may already hold a whole frame, so the buffer is
        // tried before any wait.
        if (auto frame = eip::takeFrame(buffer, broken)) {
            return frame;
        }
        if (broken) {
            return std::nullopt;
        }
        // A negative time-out skips poll, so the reader thread blocks in recv. Each poll waits
        // timeoutMs afresh, so a frame that trickles in can take longer than that in total.
        if (timeoutMs >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                return std::nullopt;
            }
        }
        std::uint8_t chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // recv returns 0 when the peer has closed or after shutdown in Connections::close.
        if (n <= 0) {
            return std::nullopt;
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
    }
}

void deliver(std::uint16_t handle, const eip::Frame& frame) {
    // Only SendRRData frames become callback records; any other command is ignored.
    if (frame.header.command != eip::sendRRData) {
        return;
    }
    EipUcmmResponse record{};
    record.connection = handle;
    record.context = static_cast<std::uint16_t>(frame.header.context);
    // A refused encapsulated request gives a record with service 0 and no data.
    if (frame.header.status != 0) {
        record.generalStatus = 0xFF; // the adapter refused the encapsulated request
    } else {
        auto item = eip::unconnectedItem(frame.data);
        auto cip = item ? eip::decodeResponse(*item) : std::nullopt;
        if (!cip) {
            return; // not an answer we can hand on
        }
        record.service = cip->service;
        record.generalStatus = cip->generalStatus;
        // This is the count of 16-bit status words; the words themselves are not passed on.
        record.additionalStatusSize = static_cast<std::uint8_t>(cip->additionalStatus.size());
        if (cip->generalStatus == 0) {
            // Data is copied only on success and is cut to the record's 512 bytes. For example,
            // 600 data bytes give dataLength 512.
            std::size_t n = std::min(cip->data.size(), sizeof record.data);
            if (n > 0) { // a write's answer has no data (and no data pointer)
                std::memcpy(record.data, cip->data.data(), n);
            }
            record.dataLength = static_cast<std::uint16_t>(n);
        }
    }
    // Loaded once and called on this connection's reader thread.
    if (EipUcmmResponseCallback callback = responseCallback.load()) {
        callback(handle, &record);
    }
}

// Runs until readFrame fails: the peer closed, Connections::close shut the socket, a read failed,
// or the stream broke. `buffer` holds any bytes read past the RegisterSession answer.
void readLoop(std::shared_ptr<Connection> c, std::vector<std::uint8_t> buffer) {
    while (auto frame = readFrame(c->fd, buffer, -1)) {
        deliver(c->handle, *frame);
    }
}

} // namespace

extern "C" {

// These setters store nothing and report success with 0.
EIP_EXPORT int SetVendorId(std::uint16_t) {
    return 0;
}
EIP_EXPORT int SetDeviceType(std::uint16_t) {
    return 0;
}
EIP_EXPORT int SetProductCode(std::uint16_t) {
    return 0;
}
// Only a null name or a negative length gives 1.
EIP_EXPORT int SetProductName(const char* name, int length) {
    return name == nullptr || length < 0 ? 1 : 0;
}
EIP_EXPORT int SetSerialNumber(std::uint32_t) {
    return 0;
}
EIP_EXPORT int SetCallbackOnAsmObjRead(EipAcceptCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnAsmObjWrite(EipAcceptCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnAppObjReq(EipAcceptCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnError(EipAcceptCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnDebug(EipAcceptCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnIoStateChange(EipNoticeCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnUCMMStateChange(EipNoticeCallback) {
    return 0;
}
EIP_EXPORT int SetCallbackOnUCMMResponse(EipUcmmResponseCallback callback) {
    responseCallback = callback;
    return 0;
}
EIP_EXPORT int SetCallbackOnNewConsumeData(EipNoticeCallback) {
    return 0;
}
EIP_EXPORT int RegisterAsmObj(std::uint16_t, std::uint16_t) {
    return 0;
}
EIP_EXPORT int EnableNetwork() {
    return 0;
}
EIP_EXPORT int DisableNetwork() {
    return 0;
}

// `address` is an IPv4 address in host byte order. The socket starts non-blocking so the connect
// can be bounded by connectTimeoutMs.
EIP_EXPORT std::uint16_t ConnectToServer(std::uint32_t address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sensorPort());
    to.sin_addr.s_addr = htonl(address);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A refused connect also shows as writable, so success needs both poll readiness within
        // the limit and SO_ERROR 0.
        rc = ::poll(&p, 1, connectTimeoutMs) == 1 &&
                     ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                 ? 0
                 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    eip::Header h;
    h.command = eip::registerSession;
    std::vector<std::uint8_t> buffer;
    std::optional<eip::Frame> answer;
    if (sendAll(fd, eip::encodeFrame(h, eip::registerSessionData()))) {
        answer = readFrame(fd, buffer, sessionTimeoutMs);
    }
    // The session counts only when the answer is a RegisterSession with status 0 and a nonzero
    // session handle.
    if (!answer || answer->header.command != eip::registerSession || answer->header.status != 0 ||
        answer->header.session == 0) {
        ::close(fd);
        return 0;
    }
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->session = answer->header.session;
    // The connection is added before the reader starts, so c->handle is already set when deliver
    // uses it.
    std::uint16_t handle = connections.add(c);
    c->reader = std::thread(readLoop, c, std::move(buffer));
    return handle;
}

EIP_EXPORT void DisconnectFromServer(std::uint16_t connection) {
    // The connection leaves the table first, so later lookups fail. An unknown handle does
    // nothing.
    if (auto c = connections.remove(connection)) {
        Connections::close(*c);
    }
}

// These I/O-connection calls always report -1.
EIP_EXPORT int OpenIoConnection(std::uint16_t) {
    return -1;
}
EIP_EXPORT int CloseIoConnection(std::uint16_t) {
    return -1;
}
EIP_EXPORT int ChangeToRunMode() {
    return -1;
}
EIP_EXPORT int ChangeToIdleMode() {
    return -1;
}
EIP_EXPORT int GetIoState(std::uint16_t) {
    return -1;
}
EIP_EXPORT int GetUCMMState(std::uint16_t connection) {
    // 0 means only that the handle is still in the table.
    return connections.find(connection) ? 0 : -1;
}
EIP_EXPORT int NewProduceData(std::uint16_t, const void*, int) {
    return -1;
}

// Returns once the frame is sent; the answer comes later through the response callback. A
// dataLength over 512 gives eipBadRequest.
EIP_EXPORT std::uint8_t SendUCMMRequest(std::uint16_t connection, const EipUcmmRequest* request) {
    if (request == nullptr || request->dataLength > sizeof request->data) {
        return eipBadRequest;
    }
    auto c = connections.find(connection);
    if (!c) {
        return eipNotConnected;
    }
    eip::CipRequest cip;
    cip.service = request->service;
    cip.classId = request->classId;
    cip.instance = request->instance;
    cip.attribute = request->attribute;
    // Only Set_Attribute_Single carries data; for other services the data and dataLength are
    // ignored, and pathFlags is never used.
    if (request->service == eip::setAttributeSingle) {
        cip.data.assign(request->data, request->data + request->dataLength);
    }
    eip::Header h;
    h.command = eip::sendRRData;
    h.session = c->session;
    h.context = nextContext++;
    auto bytes = eip::encodeFrame(h, eip::sendRRDataBody(eip::encodeRequest(cip), request->timeoutSeconds));
    // The frame is encoded outside the lock; only the send is serialised per connection.
    std::lock_guard lock(c->sending);
    return sendAll(c->fd, bytes) ? eipAccepted : eipSendFailed;
}

} // extern "C"

// The sensor DHCP server's socket and thread around DhcpResponder.
#include "devices/DhcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dhcp {

// Goes through every getifaddrs entry and skips those without an IPv4 address and, when `wanted`
// is set, those with another name. It keeps two things: the first kept address whose top three
// bytes match `base`, and the first kept address of any kind. Example: base 0x0A0B0C05 and an
// address 0x0A0B0C01 both mask to 0x0A0B0C00, so that interface is returned.
std::optional<LocalInterface> findLocalInterface(std::uint32_t base, const std::string& wanted) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<LocalInterface> inSubnet;
    std::optional<LocalInterface> firstOfWanted;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_name == nullptr) {
            continue;
        }
        std::string name = i->ifa_name;
        if (!wanted.empty() && name != wanted) {
            continue;
        }
        // getifaddrs gives the address in network order. ntohl turns it into host order, so the
        // 0xFFFFFF00 mask keeps the leading three octets, as it does for `base`.
        std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (!firstOfWanted) {
            firstOfWanted = LocalInterface{name, address};
        }
        // The !inSubnet test keeps the first matching address when an interface lists several in
        // the same /24.
        if ((address & 0xFFFFFF00u) == (base & 0xFFFFFF00u) && !inSubnet) {
            inSubnet = LocalInterface{name, address};
        }
    }
    ::freeifaddrs(list);
    // A /24 match wins even when a name was given, so a named interface with several addresses
    // reports the one in the sensor subnet.
    if (inSubnet) {
        return inSubnet;
    }
    // The fallback to the first address applies only to an explicit name. Without one, an
    // interface outside the subnet is never chosen.
    return wanted.empty() ? std::nullopt : firstOfWanted;
}

ServerSettings defaultServerSettings() {
    ServerSettings s;
    // s_port is in network byte order, hence ntohs. When the service table lacks an entry, the
    // struct's defaults stay.
    if (const servent* e = ::getservbyname("bootps", "udp")) {
        s.serverPort = ntohs(static_cast<std::uint16_t>(e->s_port));
    }
    if (const servent* e = ::getservbyname("bootpc", "udp")) {
        s.clientPort = ntohs(static_cast<std::uint16_t>(e->s_port));
    }
    return s;
}

// The responder is built at once from the unchanged settings, so responder() works before start().
// start() replaces it with one that knows the interface address.
DhcpServer::DhcpServer(DhcpSettings responderSettings, DhcpResponder::LogSink log, Notify notify)
    : responderSettings_(std::move(responderSettings)), log_(std::move(log)), notify_(std::move(notify)),
      responder_(std::make_unique<DhcpResponder>(responderSettings_, log_)) {}

// stop() joins the thread before closing the descriptors, so run() never polls a closed
// descriptor.
DhcpServer::~DhcpServer() {
    stop();
}

// A second start while the thread runs changes nothing and reports success. New settings take
// effect only after stop().
bool DhcpServer::start(const ServerSettings& settings) {
    if (running()) {
        return true;
    }
    settings_ = settings;
    auto say = [this](const std::string& text) {
        if (log_) {
            log_(serverLogLine(text));
        }
    };
    // The subnet text is used only in the log message below.
    std::string subnet = addressText(responderSettings_.baseAddress & 0xFFFFFF00u) + "/24";
    // An empty findInterface function counts as "no interface found".
    std::optional<LocalInterface> found =
        settings_.findInterface
            ? settings_.findInterface(responderSettings_.baseAddress, settings_.interfaceName)
            : std::nullopt;
    if (!found) {
        say(settings_.interfaceName.empty()
                ? "DHCP: no network interface has an address in " + subnet + "; the DHCP server does not run"
                : "DHCP: network interface " + settings_.interfaceName +
                      " has no IPv4 address; the DHCP server does not run");
        return false;
    }
    interface_ = *found;

    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        say("DHCP: Error : Can't create BootP socket");
        return false;
    }
    // fail closes the socket and resets it to -1 so that stop() and the destructor do not close it
    // again. It returns false so each error path can simply `return fail(...)`.
    auto fail = [&](const std::string& text) {
        say(text);
        ::close(socket_);
        socket_ = -1;
        return false;
    };
    int on = 1;
    // Without SO_BROADCAST, sendto to a broadcast destination chosen by the responder would be
    // refused.
    if (::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        return fail(
            "DHCP: Error: Can't set broadcast option.\nPlease suppress DHCP server in the global settings");
    }
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Only the sensor-facing interface: a station on a plant network must
    // never answer that network's clients.
    if (::setsockopt(socket_, SOL_SOCKET, SO_BINDTODEVICE, interface_.name.c_str(),
                     static_cast<socklen_t>(interface_.name.size())) != 0) {
        // errno is copied before the message is built, since the string operations may change it.
        int error = errno;
        return fail("DHCP: Error: Can't bind the BOOTP socket to network interface " + interface_.name +
                    ": " + std::strerror(error));
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // A serverPort of 0 lets the kernel pick a port. getsockname below reads back the port
    // actually bound.
    local.sin_port = htons(settings_.serverPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        int error = errno;
        return fail(
            "DHCP: Error Can't bind the BOOTP port to address 0.0.0.0!\nEither you do not have necessary "
            "privilege\nor a BOOTP daemon is already started\nor IP configuration has changed\n\nbind "
            "returns error -1, GetLastError " +
            std::to_string(error));
    }
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    boundPort_ = ntohs(local.sin_port);

    // stop() writes to this non-blocking eventfd to wake run() from poll. When creation fails,
    // fail also closes the socket.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        return fail("DHCP: Error : Can't create the server's wake-up event");
    }
    // The settings are copied so responderSettings_ stays free of the interface address. Only the
    // running responder gets serverAddress.
    DhcpSettings s = responderSettings_;
    s.serverAddress = interface_.address;
    responder_ = std::make_unique<DhcpResponder>(s, log_);
    // stopping_ is reset because an earlier stop() left it true, which would end the new thread at
    // once.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void DhcpServer::stop() {
    if (thread_.joinable()) {
        // stopping_ is set before the wake-up write, so the thread sees it as soon as poll
        // returns.
        stopping_ = true;
        std::uint64_t one = 1;
        // The write's result is ignored: if the thread has already left its loop, join still
        // returns.
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (wake_ >= 0) {
        ::close(wake_);
        wake_ = -1;
    }
}

void DhcpServer::run() {
    // Answer sensors promptly when the station is busy; best effort, since
    // raising the priority needs a privilege the station may not have.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    // The kernel thread id is handed to the responder and also used in this loop's own log lines.
    unsigned long threadId = static_cast<unsigned long>(::gettid());
    responder_->setThreadId(threadId);
    std::vector<std::uint8_t> buffer(maxDatagram);
    while (!stopping_) {
        // poll waits with no timeout on both the socket and the wake event. EINTR retries, and any
        // other poll error ends the thread.
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR) {
                break;
            }
            continue;
        }
        // A wake-up is handled before a datagram that may be waiting, so stop() does not wait for
        // traffic to drain.
        if (stopping_ || (fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // The buffer is zeroed for each receive, so no bytes of an earlier, longer datagram are
        // left past `got`.
        std::fill(buffer.begin(), buffer.end(), 0);
        ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
        if (got < 0) {
            // For other receive errors the thread waits up to 500 ms on the wake event before
            // retrying, so a persistent error does not spin and stop() can still interrupt the
            // wait.
            if (errno != ECONNRESET && errno != EINTR && errno != EAGAIN) {
                pollfd wait{wake_, POLLIN, 0};
                ::poll(&wait, 1, 500);
            }
            continue;
        }
        std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(got));
        std::optional<DhcpReply> reply = responder_->respond(datagram, ntohl(from.sin_addr.s_addr));
        if (!reply) {
            continue;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(settings_.clientPort);
        to.sin_addr.s_addr = htonl(reply->destination);
        ssize_t sent = ::sendto(socket_, reply->bytes.data(), reply->bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // errno is saved right after sendto, before the logging calls can change it.
        int error = errno;
        if (log_) {
            char text[64];
            std::snprintf(text, sizeof text, "DHCP: Thread 0x%lX: sent %zd bytes", threadId,
                          sent < 0 ? 0 : sent);
            log_(text);
            // A failed send (sent < 0) and a short send both fall below the reply size, so both
            // log the saved errno.
            if (sent < static_cast<ssize_t>(reply->bytes.size())) {
                log_("DHCP: sendto error " + std::to_string(error));
            }
        }
        // Only replies the responder marks for notification call notify_, on this thread.
        if (reply->notify && notify_) {
            notify_(reply->assigned);
        }
    }
}

} // namespace dhcp

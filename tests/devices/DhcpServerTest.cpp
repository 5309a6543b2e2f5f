// The sensor DHCP server on loopback: real sockets and its thread, with ports
// and the broadcast target injected so nothing goes out on a real network.
#include "devices/DhcpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t loopback = 0x7F000001;

// The client side: a UDP socket on an ephemeral loopback port.
struct Client {
    // Created in the member initialiser, so the constructor body can bind it straight away.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    Client() {
        sockaddr_in a{};
        // Port left at 0 so the kernel picks an ephemeral port, which getsockname then reads back
        // for the server's clientPort.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(loopback);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Client() { ::close(fd); }
    void send(const std::vector<std::uint8_t>& d, std::uint16_t to) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to);
        a.sin_addr.s_addr = htonl(loopback);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram; empty when none came within `ms`.
    std::vector<std::uint8_t> receive(int ms) const {
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) and an error (negative) both give an empty result, which the tests read as
        // "no reply".
        if (::poll(&p, 1, ms) <= 0) {
            return {};
        }
        std::vector<std::uint8_t> d(2048);
        ssize_t n = ::recv(fd, d.data(), d.size(), 0);
        // A failed recv also gives an empty result rather than a negative size.
        d.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return d;
    }
};

// A minimal request: op 1, Ethernet, hlen 6, one xid byte, MAC 02:4F:<prefixByte>:00:00:01 and
// option 53. A prefixByte of 0x53 makes the sensor foreign.
std::vector<std::uint8_t> request(int type, std::uint8_t prefixByte = 0x52) {
    std::vector<std::uint8_t> d(dhcp::headerLength, 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    d[4] = 0x42;
    const std::uint8_t mac[] = {0x02, 0x4F, prefixByte, 0, 0, 1};
    std::copy(std::begin(mac), std::end(mac), d.begin() + 28);
    d.insert(d.end(), {99, 130, 83, 99, 53, 1, static_cast<std::uint8_t>(type), 255});
    return d;
}

// A big-endian 32-bit word at `at`: yiaddr at 16, or the server identifier's value at 245 (cookie
// 236..239, option 53 at 240..242, option 54's code and length at 243..244).
std::uint32_t word(const std::vector<std::uint8_t>& d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}

// The server thread calls both sinks, so one mutex guards both vectors, and each change wakes
// waitForAssignments.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::vector<std::uint32_t> assigned;

    dhcp::DhcpResponder::LogSink logSink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
            changed.notify_all();
        };
    }
    dhcp::DhcpServer::Notify notify() {
        return [this](std::uint32_t a) {
            std::lock_guard lock(mutex);
            assigned.push_back(a);
            changed.notify_all();
        };
    }
    bool waitForAssignments(std::size_t n) {
        std::unique_lock lock(mutex);
        // A ceiling of 10 s in real time; a false return fails the assertion rather than hanging
        // the test.
        return changed.wait_for(lock, 10s, [&] { return assigned.size() >= n; });
    }
};

// The broadcast target is loopback too, so replies to clients without an address stay on lo.
dhcp::DhcpSettings loopbackSettings() {
    dhcp::DhcpSettings s;
    s.baseAddress = loopback; // 127.0.0.1: the first sensor gets 127.0.0.2
    s.macPrefix = {0x02, 0x4F, 0x52};
    s.hostName = "station";
    s.broadcastTarget = loopback;
    return s;
}

// serverPort 0 binds an ephemeral port, read back through boundPort; replies go to the Client's
// port, and the interface lookup always answers lo, whatever the base.
dhcp::ServerSettings onLoopback(std::uint16_t clientPort) {
    dhcp::ServerSettings s;
    s.serverPort = 0;
    s.clientPort = clientPort;
    s.findInterface = [](std::uint32_t, const std::string&) {
        return std::optional<dhcp::LocalInterface>(dhcp::LocalInterface{"lo", loopback});
    };
    return s;
}

TEST(DhcpServer, OffersAndAcknowledgesOnLoopback) {
    Recorder recorder;
    Client client;
    dhcp::DhcpServer server(loopbackSettings(), recorder.logSink(), recorder.notify());
    ASSERT_TRUE(server.start(onLoopback(client.port)));
    ASSERT_NE(server.boundPort(), 0);

    client.send(request(1), server.boundPort());
    std::vector<std::uint8_t> offer = client.receive(10000);
    ASSERT_EQ(offer.size(), 292u);
    EXPECT_EQ(offer[0], 2);
    EXPECT_EQ(word(offer, 16), 0x7F000002u);
    EXPECT_EQ(offer[242], 2) << "message type offer";
    EXPECT_EQ(word(offer, 245), loopback) << "server identifier: the interface's own address";

    client.send(request(3), server.boundPort());
    std::vector<std::uint8_t> ack = client.receive(10000);
    ASSERT_EQ(ack.size(), 292u);
    EXPECT_EQ(ack[242], 5);
    EXPECT_EQ(word(ack, 16), 0x7F000002u);
    // Only the acknowledgement reports an assignment, so this waits for exactly one.
    ASSERT_TRUE(recorder.waitForAssignments(1));

    // A foreign sensor gets nothing; the next of ours gets the next address.
    client.send(request(1, 0x53), server.boundPort());
    // 300 ms of silence stands for "no reply" to the foreign sensor.
    EXPECT_TRUE(client.receive(300).empty());
    client.send(request(1), server.boundPort());
    std::vector<std::uint8_t> next = client.receive(10000);
    ASSERT_EQ(next.size(), 292u);
    // The acknowledgement consumed .2, so the next discover is offered .3.
    EXPECT_EQ(word(next, 16), 0x7F000003u);

    server.stop();
    std::lock_guard lock(recorder.mutex);
    // The last exchange was a discover, so .2 is still the only assignment reported.
    EXPECT_EQ(recorder.assigned, std::vector<std::uint32_t>{0x7F000002u});
    int sentLines = 0;
    for (const std::string& line : recorder.log) {
        // Three replies went out (offer, acknowledgement, offer), and each produced one "sent 292
        // bytes" line from the server thread.
        if (line.rfind("DHCP: Thread 0x", 0) == 0 && line.find(": sent 292 bytes") != std::string::npos) {
            ++sentLines;
        }
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_EQ(sentLines, 3);
}

// Neither case injects an interface lookup, so the real one runs; start fails, the server does not
// run, and the reason is the single log line.
TEST(DhcpServer, NoInterfaceNoServer) {
    struct Case {
        const char* name;
        std::uint32_t base;
        std::string wanted;
        const char* message;
    };
    const std::vector<Case> cases{
        {"nothing in the base's /24", 0xCB007101, "", // 203.0.113.1, TEST-NET-3
         "DHCP: no network interface has an address in 203.0.113.0/24; the DHCP server does not run"},
        {"a named interface that does not exist", 0x7F000001, "nosuch0",
         "DHCP: network interface nosuch0 has no IPv4 address; the DHCP server does not run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        dhcp::DhcpSettings s = loopbackSettings();
        s.baseAddress = c.base;
        dhcp::DhcpServer server(s, recorder.logSink(), recorder.notify());
        dhcp::ServerSettings settings;
        settings.serverPort = 0;
        settings.interfaceName = c.wanted;
        EXPECT_FALSE(server.start(settings));
        EXPECT_FALSE(server.running());
        EXPECT_EQ(recorder.log, std::vector<std::string>{c.message});
    }
}

TEST(DhcpServer, FindsTheInterfaceOfTheBaseSubnet) {
    auto lo = dhcp::findLocalInterface(0x7F000005, "");
    ASSERT_TRUE(lo.has_value());
    EXPECT_EQ(lo->name, "lo");
    EXPECT_EQ(lo->address, loopback);
    auto named = dhcp::findLocalInterface(0x0A090909, "lo");
    ASSERT_TRUE(named.has_value()) << "a named interface need not be in the base's /24";
    EXPECT_EQ(named->address, loopback);
    EXPECT_FALSE(dhcp::findLocalInterface(0xCB007101, "").has_value());
}

// A new server in each round, sharing one recorder: each round's request is acknowledged and
// reported once, hence three assignments after three rounds.
TEST(DhcpServer, StopsPromptlyAndStartsAgain) {
    Recorder recorder;
    Client client;
    for (int round = 0; round < 3; ++round) {
        dhcp::DhcpServer server(loopbackSettings(), recorder.logSink(), recorder.notify());
        ASSERT_TRUE(server.start(onLoopback(client.port)));
        client.send(request(3), server.boundPort());
        ASSERT_EQ(client.receive(10000).size(), 292u);
        server.stop();
        EXPECT_FALSE(server.running());
        // A stopped server can be started again on a new ephemeral port.
        ASSERT_TRUE(server.start(onLoopback(client.port)));
        EXPECT_TRUE(server.running());
        // destroyed while running: the destructor ends the thread
    }
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.assigned.size(), 3u);
}

} // namespace

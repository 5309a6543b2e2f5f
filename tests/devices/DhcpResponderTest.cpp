// The sensor DHCP server's decisions: which address each request gets, where
// the reply goes, which requests are refused, and the reply as an independent
// parser (scapy) reads it.
#include "devices/DhcpResponder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using dhcp::DhcpReply;
using dhcp::DhcpResponder;
using dhcp::DhcpSettings;

// Packs four dotted-quad parts into a host-order address, most significant part first: ip(192,
// 168, 10, 1) gives 0xC0A80A01, so expectations can be written the way the log prints them.
constexpr std::uint32_t ip(int a, int b, int c, int d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

// The three leading MAC bytes the settings accept; a request whose hardware address starts with
// anything else is dropped without a log line, as the foreign-prefix case shows by changing only
// the third byte.
const std::array<std::uint8_t, 3> prefix{0x02, 0x4F, 0x52};

// Builds one client datagram; every field defaults to a well-formed discover from a sensor with
// the accepted prefix, so each test changes only the field it is about.
struct Request {
    int type = 1; // option 53; 0: plain BOOTP without the cookie
    std::array<std::uint8_t, 6> mac{0x02, 0x4F, 0x52, 0x00, 0x00, 0x07};
    std::string serverName;
    // 1 is a BOOTP request; 2 makes the datagram look like a server's reply, which the responder
    // refuses.
    int op = 1;
    // Written into the header independently of `mac`, so a test can claim 0, 2 or 200 bytes while
    // the six bytes stay in place.
    int hlen = 6;
    std::uint32_t ciaddr = 0;
    std::uint32_t xid = 0x1234ABCD;

    // Lays out the fixed BOOTP header: op at 0, hardware type 1 (Ethernet) at 1, hlen at 2, xid at
    // 4..7, ciaddr at 12..15, chaddr at 28, sname at 44 and file at 108; headerLength is 236, as
    // the truncated case's logged length of 235 shows.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> d(dhcp::headerLength, 0);
        d[0] = static_cast<std::uint8_t>(op);
        d[1] = 1;
        d[2] = static_cast<std::uint8_t>(hlen);
        // Shifts of 24, 16, 8 and 0 write each word most significant byte first: xid 0x1234ABCD
        // becomes 12 34 AB CD.
        for (int i = 0; i < 4; ++i) {
            d[4 + i] = static_cast<std::uint8_t>(xid >> (24 - 8 * i));
            d[12 + i] = static_cast<std::uint8_t>(ciaddr >> (24 - 8 * i));
        }
        std::copy(mac.begin(), mac.end(), d.begin() + 28);
        // Copied without a terminator into the zeroed field; names must stay within the 64-byte
        // sname field.
        std::copy(serverName.begin(), serverName.end(), d.begin() + 44);
        const char file[] = "boot.img"; // the reply must not carry it back
        std::copy(file, file + 8, d.begin() + 108);
        // Type 0 leaves the datagram at the bare header, which is plain BOOTP; any other type
        // appends the magic cookie, option 53 with length 1 carrying the type, and the end option
        // 255.
        if (type != 0) {
            d.insert(d.end(), {99, 130, 83, 99, 53, 1, static_cast<std::uint8_t>(type), 255});
        }
        return d;
    }
};

// All values are fixed so expected log lines and reply bytes can be compared exactly; only the
// base address varies between tests.
DhcpSettings settings(std::uint32_t base = ip(192, 168, 10, 1)) {
    DhcpSettings s;
    s.baseAddress = base;
    s.macPrefix = prefix;
    // Requests are matched against the part of this name before the first ".", so "station7" and
    // "STATION7" both count as this server.
    s.hostName = "station7.plant.example";
    s.serverAddress = ip(192, 168, 10, 253);
    s.broadcastTarget = ip(255, 255, 255, 255);
    return s;
}

// Wraps a responder and keeps its log lines in arrival order for exact comparison.
struct Responder {
    std::vector<std::string> log;
    DhcpResponder responder;
    explicit Responder(DhcpSettings s = settings())
        : responder(s, [this](const std::string& line) { log.push_back(line); }) {}
    // `source` is the sender's address; 0 stands for a sender with no address yet and, like the
    // other cases in ReplyGoesToTheSenderOrTheBroadcastTarget, decides where the reply goes.
    std::optional<DhcpReply> send(const Request& r, std::uint32_t source = 0) {
        auto d = r.bytes();
        return responder.respond(d, source);
    }
    std::optional<DhcpReply> send(const std::vector<std::uint8_t>& d, std::uint32_t source = 0) {
        return responder.respond(d, source);
    }
};

Request discover() {
    return Request{};
}
// Type 3 is a DHCP request, the message whose acknowledgement consumes an address.
Request requestMsg() {
    Request r;
    r.type = 3;
    return r;
}

// Each case gets a new responder with its own base and sends its steps in order; a step names the
// host offered (0 for no reply), the reply type (2 offer, 5 acknowledgement) and whether the
// assignment is reported at once.
TEST(DhcpResponder, AddressSequenceSkipsTheBaseAndWraps) {
    struct Step {
        const char* what;
        int type;
        int offeredHost; // 0: no reply
        int replyType;
        bool notify;
    };
    struct Case {
        const char* name;
        int baseHost;
        std::vector<Step> steps;
    };
    // Base .1 traced: the counter starts at host 1, which is the base, so it is skipped and .2 is
    // offered; the offer does not advance the counter, the acknowledgement of .2 does, and from
    // then on both discovers are offered .3.
    const std::vector<Case> cases{
        {"base .1: host 1 is skipped, the offer is not consumed, the ack is",
         1,
         {{"discover", 1, 2, 2, false},
          {"request", 3, 2, 5, true},
          {"discover", 1, 3, 2, false},
          {"discover again", 1, 3, 2, false}}},
        {"base .3: hosts 1 and 2 go first, then 3 is skipped",
         3,
         {{"request", 3, 1, 5, true}, {"request", 3, 2, 5, true}, {"request", 3, 4, 5, true}}},
        {"plain BOOTP is offered and notified at once, without consuming",
         1,
         {{"bootp", 0, 2, 2, true}, {"bootp", 0, 2, 2, true}}},
        {"types other than discover, request and BOOTP get nothing",
         1,
         {{"decline", 4, 0, 0, false},
          {"release", 7, 0, 0, false},
          {"inform", 8, 0, 0, false},
          {"offer from a client", 2, 0, 0, false}}},
    };
    // A responder per case keeps one case's counter from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Responder r(settings(ip(192, 168, 10, c.baseHost)));
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            Request q;
            q.type = s.type;
            auto reply = r.send(q);
            if (s.offeredHost == 0) {
                EXPECT_FALSE(reply.has_value());
                continue;
            }
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->assigned, ip(192, 168, 10, s.offeredHost));
            EXPECT_EQ(reply->messageType, s.replyType);
            EXPECT_EQ(reply->notify, s.notify);
        }
    }
}

// Hosts run 1..249 without the base, 248 addresses in all. Base 1: 2..249, and the wrap returns to
// 1, which is the base, so 2 follows; base 5: 1..4 and 6..249, then the wrap gives 1.
TEST(DhcpResponder, CounterWrapsAfter249AndResets) {
    struct Case {
        int baseHost;
        int firstAfterWrap;
    };
    for (Case c : {Case{1, 2}, Case{5, 1}, Case{100, 1}}) {
        SCOPED_TRACE(c.baseHost);
        Responder r(settings(ip(10, 0, 0, c.baseHost)));
        std::vector<int> given;
        // Requests rather than discovers, since only an acknowledgement advances the counter.
        for (int i = 0; i < 248; ++i) {
            auto reply = r.send(requestMsg());
            ASSERT_TRUE(reply.has_value());
            given.push_back(static_cast<int>(reply->assigned & 0xFF));
        }
        EXPECT_EQ(given.back(), 249) << "every host 1..249 but the base, once each";
        EXPECT_EQ(std::count(given.begin(), given.end(), c.baseHost), 0);
        auto wrapped = r.send(requestMsg());
        ASSERT_TRUE(wrapped.has_value());
        EXPECT_EQ(wrapped->assigned & 0xFF, static_cast<std::uint32_t>(c.firstAfterWrap));

        // One more request moves the counter past the first address, so that the reset becomes
        // visible in the next reply.
        r.send(requestMsg());
        r.responder.resetCounter();
        auto afterReset = r.send(requestMsg());
        ASSERT_TRUE(afterReset.has_value());
        EXPECT_EQ(afterReset->assigned & 0xFF, static_cast<std::uint32_t>(c.baseHost == 1 ? 2 : 1));
    }
}

TEST(DhcpResponder, ReplyGoesToTheSenderOrTheBroadcastTarget) {
    DhcpSettings s = settings();
    s.broadcastTarget = ip(127, 0, 0, 1); // as the loopback tests inject it
    struct Case {
        std::uint32_t source;
        std::uint32_t destination;
    };
    for (Case c : {Case{0, ip(127, 0, 0, 1)}, Case{ip(255, 255, 255, 255), ip(127, 0, 0, 1)},
                   Case{ip(127, 0, 0, 9), ip(127, 0, 0, 1)}, Case{ip(192, 168, 10, 40), ip(192, 168, 10, 40)},
                   Case{ip(128, 0, 0, 1), ip(128, 0, 0, 1)}}) {
        // The source as dotted text names the failing case.
        SCOPED_TRACE(dhcp::addressText(c.source));
        Responder r(s);
        auto reply = r.send(discover(), c.source);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->destination, c.destination);
    }
}

// Each variant changes a single field of a discover and checks whether a reply comes and which log
// lines, if any, explain it.
TEST(DhcpResponder, RefusalsAndTheirLogLines) {
    Request foreign = discover();
    foreign.mac = {0x02, 0x4F, 0x53, 0, 0, 7};
    Request otherServer = discover();
    otherServer.serverName = "station8";
    Request ownServer = discover();
    ownServer.serverName = "STATION7"; // names compare without regard to case, up to the first "."
    Request reply = discover();
    reply.op = 2;
    Request noAddress = discover();
    noAddress.hlen = 0;
    Request shortAddress = discover();
    shortAddress.hlen = 2; // "02:4F" cannot carry the three-byte prefix
    Request controlName = discover();
    // Control characters in the name become spaces in the log line, giving "a b c".
    controlName.serverName = "a\nb\tc";
    std::vector<std::uint8_t> truncated = discover().bytes();
    // One byte short of the fixed header, so it is refused with the length logged.
    truncated.resize(dhcp::headerLength - 1);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool replied;
        std::vector<std::string> log;
    };
    // A foreign prefix and unusable hardware address lengths are refused with no log line; another
    // server's name and a non-request op are logged; our own name leads to an ordinary offer of
    // the counter's address.
    const std::vector<Case> cases{
        {"foreign prefix: silent", foreign.bytes(), false, {}},
        {"another server", otherServer.bytes(), false, {"DHCP: Packet addressed to station8"}},
        {"our own name",
         ownServer.bytes(),
         true,
         {"DHCP: Rcvd DHCP Discover Msg for IP 0.0.0.0, Mac 02:4F:52:00:00:07",
          "DHCP: 02:4F:52:00:00:07: statically assigned to address 192.168.10.1"}},
        {"not a request", reply.bytes(), false, {"DHCP: 0 Request 2 not processed"}},
        {"no hardware address", noAddress.bytes(), false, {}},
        {"too short a hardware address", shortAddress.bytes(), false, {}},
        {"control characters leave the log", controlName.bytes(), false, {"DHCP: Packet addressed to a b c"}},
        {"truncated", truncated, false, {"DHCP: Message truncated (length was 235)"}},
        {"empty", {}, false, {"DHCP: Message truncated (length was 0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Base .100 keeps the base out of the way, so the offered address is the counter's first
        // host, .1, as the expected log line says.
        Responder r(settings(ip(192, 168, 10, 100)));
        EXPECT_EQ(r.send(c.datagram).has_value(), c.replied);
        EXPECT_EQ(r.log, c.log);
        // Refused datagrams and the one offer all leave the counter at its first host.
        EXPECT_EQ(r.responder.counter(), 1) << "a refusal or an offer consumes no address";
    }
}

// A hardware address length of 200 is clamped to the 16-byte chaddr field: the log shows the six
// real bytes and ten zero bytes.
TEST(DhcpResponder, HardwareAddressLengthIsClampedAndOptionsStayInside) {
    Request wide = discover();
    wide.hlen = 200;
    Responder r;
    ASSERT_TRUE(r.send(wide).has_value());
    // A received line and an assignment line, as for any offer.
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0], "DHCP: Rcvd DHCP Discover Msg for IP 0.0.0.0, Mac "
                        "02:4F:52:00:00:07:00:00:00:00:00:00:00:00:00:00");

    // Option 53 behind pad bytes is found; one whose length runs past the end
    // of the datagram is not read, so the request counts as plain BOOTP.
    struct Case {
        // Options that follow the cookie. Pads (0) are skipped, as is option 12 with its two
        // bytes, before 53 is found. An option whose length runs past the end stops the scan, and
        // so does a type option that is cut short or empty; with no type the request is plain
        // BOOTP, offered (2) and reported at once. Without an end option a type of 1 is still
        // read, giving an unreported offer.
        const char* name;
        std::vector<std::uint8_t> options;
        int replyType;
        bool notify;
    };
    const std::vector<Case> cases{
        {"pads then request", {0, 0, 12, 2, 'a', 'b', 53, 1, 3, 255}, 5, true},
        {"length past the end", {12, 40, 'a'}, 2, true},
        {"type option cut short", {53, 1}, 2, true},
        {"empty type option", {53, 0, 255}, 2, true},
        {"no end option", {53, 1, 1}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request q;
        // Type 0 keeps bytes() from adding options, so the cookie and the raw case options are
        // appended here by hand.
        q.type = 0;
        std::vector<std::uint8_t> d = q.bytes();
        d.insert(d.end(), {99, 130, 83, 99});
        d.insert(d.end(), c.options.begin(), c.options.end());
        Responder fresh;
        auto reply = fresh.send(d);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->messageType, c.replyType);
        EXPECT_EQ(reply->notify, c.notify);
    }
}

// Prefixes may use colons, dashes or no separator and either case of hex digit; too few or too
// many bytes, a non-hex digit or an odd trailing digit are rejected. Addresses need exactly four
// parts of 0..255 with nothing after them.
TEST(DhcpResponder, SettingsTextParsers) {
    EXPECT_EQ(dhcp::parseMacPrefix("02:4F:52"), prefix);
    EXPECT_EQ(dhcp::parseMacPrefix("024f52"), prefix);
    EXPECT_EQ(dhcp::parseMacPrefix("02-4F-52"), prefix);
    for (const char* bad : {"", "02:4F", "02:4F:52:01", "0G:4F:52", "02:4F:5"}) {
        EXPECT_FALSE(dhcp::parseMacPrefix(bad).has_value()) << bad;
    }
    EXPECT_EQ(dhcp::parseAddress("192.168.10.1"), ip(192, 168, 10, 1));
    for (const char* bad : {"", "192.168.10", "192.168.10.256", "host", "192.168.10.1 "}) {
        EXPECT_FALSE(dhcp::parseAddress(bad).has_value()) << bad;
    }
}

// Every kind of reply, read back by scapy's BOOTP/DHCP dissector.
TEST(DhcpResponder, RepliesAsScapyReadsThem) {
    // One responder for all three requests, so the counter carries over: the discover is offered
    // .2 without consuming it, the request is acknowledged .2 and advances, and the BOOTP request
    // is then offered .3.
    Responder r;
    Request bootp;
    bootp.type = 0;
    // A client address in the request is echoed in the reply's ciaddr.
    bootp.ciaddr = ip(192, 168, 10, 77);
    Request named = requestMsg();
    named.serverName = "station7";
    // The transaction id is echoed; the dissector prints it without leading zeros, as 0xbadcafe.
    named.xid = 0x0BADCAFE;
    std::vector<DhcpReply> replies;
    for (const Request& q : {discover(), named, bootp}) {
        auto reply = r.send(q);
        ASSERT_TRUE(reply.has_value());
        replies.push_back(*reply);
    }
    // mkstemp creates a unique file; its descriptor is closed at once and the file is reopened by
    // name for writing.
    char path[] = "/tmp/dhcp-replies-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        std::ofstream out(path);
        // One reply per line, as lowercase hex pairs.
        for (const DhcpReply& reply : replies) {
            for (std::uint8_t b : reply.bytes) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                out << hex;
            }
            out << "\n";
        }
    }
    // SCAPY_DIR is a string macro joined to the literals around it; the script prints one line for
    // each reply it dissects.
    std::string command = std::string("/usr/bin/python3 " SCAPY_DIR "/dissect_dhcp.py ") + path;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    int status = ::pclose(p);
    ::unlink(path);
    // The script exits with 77 when scapy cannot be imported; the test is then skipped, with the
    // script's first output line as the reason.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "scapy is not installed (python3-scapy): " << (lines.empty() ? "" : lines[0]);
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Options common to all three replies. The expected `file=''` shows that the request's
    // "boot.img" is not carried back, while sname carries the server name only when the request
    // named it.
    const std::string options = ",server_id=192.168.10.253,subnet_mask=255.255.255.0,router=0.0.0.0,"
                                "name_server=0.0.0.0,NetBIOS_server=0.0.0.0,lease_time=172800,"
                                "renewal_time=86400,rebinding_time=86400,end extra=0";
    const std::vector<std::string> expected{
        "op=2 yiaddr=192.168.10.2 ciaddr=0.0.0.0 xid=0x1234abcd chaddr=02:4f:52:00:00:07 file='' sname='' "
        "options=message-type=2" +
            options,
        "op=2 yiaddr=192.168.10.2 ciaddr=0.0.0.0 xid=0xbadcafe chaddr=02:4f:52:00:00:07 file='' "
        "sname='station7' "
        "options=message-type=5" +
            options,
        "op=2 yiaddr=192.168.10.3 ciaddr=192.168.10.77 xid=0x1234abcd chaddr=02:4f:52:00:00:07 file='' "
        "sname='' "
        "options=message-type=2" +
            options,
    };
    EXPECT_EQ(lines, expected);
    // 236 header bytes, the 4-byte cookie, the 3-byte message-type option, eight options of 6
    // bytes each and the end byte: 292, the size the loopback tests receive.
    EXPECT_EQ(replies[0].bytes.size(), 236u + 4u + 3u + 8u * 6u + 1u) << "the reply ends with the end option";
}

} // namespace

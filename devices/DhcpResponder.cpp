// The sensor DHCP/BOOTP server's protocol side: decides, from one request,
// which address a sensor of the maker gets and builds the reply.
#include "devices/DhcpResponder.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace dhcp {

namespace {

// BOOTP field offsets.
constexpr std::size_t opOffset = 0;
// These are the fixed BOOTP header offsets; every one lies below `headerLength`, which `respond`
// checks first.
constexpr std::size_t hlenOffset = 2;
constexpr std::size_t ciaddrOffset = 12;
constexpr std::size_t yiaddrOffset = 16;
constexpr std::size_t chaddrOffset = 28;
constexpr std::size_t snameOffset = 44;
constexpr std::size_t snameLength = 64;
constexpr std::size_t fileOffset = 108;
constexpr std::size_t fileLength = 128;
// The options area starts right after the 236-byte fixed header, with the four cookie bytes.
constexpr std::size_t cookieOffset = headerLength;
constexpr std::array<std::uint8_t, 4> magicCookie{99, 130, 83, 99};

// A /24 mask, matching `assigned`, which keeps the top three bytes of `baseAddress`.
constexpr std::uint32_t subnetMask = 0xFFFFFF00u;
// 172800 seconds is 48 hours; the renewal and rebinding times are 24 hours each.
constexpr std::uint32_t leaseSeconds = 172800;
constexpr std::uint32_t renewalSeconds = 86400;
constexpr std::uint32_t rebindingSeconds = 86400;
// Host numbers run from 1 to 249, after which the counter wraps back to 1.
constexpr int lastHostNumber = 249;

const char* typeName(int type) {
    static const char* const names[] = {"BootP",     "DHCP Discover", "DHCP Offer",
                                        "DHCP Rqst", "DHCP decline",  "DHCP Ack",
                                        "DHCP Nak",  "DHCP release",  "DHCP inform"};
    // The index is the DHCP message type, with 0 standing for plain BOOTP; an out-of-range type
    // prints "Unknown".
    if (type >= 0 && type < static_cast<int>(std::size(names))) {
        return names[type];
    }
    return "Unknown";
}

// Reads four bytes in network order; the caller must ensure `at + 3` lies inside the datagram.
std::uint32_t readAddress(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}

void putAddress(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 24);
    out[at + 1] = static_cast<std::uint8_t>(value >> 16);
    out[at + 2] = static_cast<std::uint8_t>(value >> 8);
    out[at + 3] = static_cast<std::uint8_t>(value);
}

// Each option is written as its code, a length of 4, then the value in network order.
void appendOption(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t value) {
    out.push_back(code);
    out.push_back(4);
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Option 53 of a DHCP request; 0 for plain BOOTP. Options are read only
// within the datagram: a length running past its end ends the walk.
int messageTypeOf(std::span<const std::uint8_t> d) {
    // A datagram too short to hold the cookie is treated as plain BOOTP, type 0.
    if (d.size() < cookieOffset + magicCookie.size()) {
        return 0;
    }
    for (std::size_t i = 0; i < magicCookie.size(); ++i) {
        if (d[cookieOffset + i] != magicCookie[i]) {
            return 0;
        }
    }
    std::size_t at = cookieOffset + magicCookie.size();
    while (at < d.size()) {
        std::uint8_t code = d[at];
        if (code == 255) {
            break;
        }
        if (code == 0) {
            ++at;
            continue;
        }
        // A code in the final byte has no room for its length byte, so the walk ends.
        if (at + 1 >= d.size()) {
            break;
        }
        std::size_t length = d[at + 1];
        // For example, with `at` 240, a length of 10 and a size of 250, the end would be 252, so
        // the option is dropped and the walk stops.
        if (at + 2 + length > d.size()) {
            break;
        }
        // An option 53 with length 0 is skipped rather than read.
        if (code == 53 && length >= 1) {
            return d[at + 2];
        }
        at += 2 + length;
    }
    return 0;
}

std::string hexPair(std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

} // namespace

std::string addressText(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

std::optional<std::uint32_t> parseAddress(const std::string& text) {
    in_addr a{};
    // `inet_pton` rejects short forms such as "10.1"; the result is converted from network to host
    // order.
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) {
        return std::nullopt;
    }
    return ntohl(a.s_addr);
}

std::optional<std::array<std::uint8_t, 3>> parseMacPrefix(const std::string& text) {
    std::string digits;
    // Separators may stand anywhere, so "AA:BB:CC" and "A:AB:BCC" both give {0xAA, 0xBB, 0xCC};
    // seven digits are refused.
    for (char c : text) {
        if (c == ':' || c == '-') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        digits += c;
    }
    if (digits.size() != 6) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 3> prefix{};
    for (std::size_t i = 0; i < 3; ++i) {
        prefix[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    }
    return prefix;
}

std::string serverLogLine(std::string text) {
    for (char& c : text) {
        // The cast keeps bytes of 0x80 and above, which are negative as signed char, from being
        // blanked.
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return text;
}

DhcpResponder::DhcpResponder(DhcpSettings settings, LogSink log)
    : settings_(settings), log_(std::move(log)) {}

void DhcpResponder::log(const std::string& text) const {
    if (log_) {
        log_(serverLogLine(text));
    }
}

std::optional<DhcpReply> DhcpResponder::respond(std::span<const std::uint8_t> d, std::uint32_t source) {
    // This check also guarantees that every fixed-offset read below stays inside the datagram.
    if (d.size() < headerLength) {
        log("DHCP: Message truncated (length was " + std::to_string(d.size()) + ")");
        return std::nullopt;
    }
    // A request naming another server is not ours. Host names compare without
    // regard to case, as name lookups do.
    std::string requested;
    // The name stops at the first NUL or after all 64 bytes.
    for (std::size_t i = 0; i < snameLength && d[snameOffset + i] != 0; ++i) {
        requested += static_cast<char>(d[snameOffset + i]);
    }
    if (!requested.empty()) {
        // For example, the host name "station.lab" is compared as "station"; the length check
        // makes "stat" fail where `strncasecmp` alone would not.
        std::string own = settings_.hostName.substr(0, settings_.hostName.find('.'));
        if (requested.size() != own.size() ||
            ::strncasecmp(requested.c_str(), own.c_str(), own.size()) != 0) {
            log("DHCP: Packet addressed to " + requested);
            return std::nullopt;
        }
    }
    // Only op 1 (a client request) is answered, and only after the server-name check has passed.
    if (d[opOffset] != 1) {
        log("DHCP: " + std::to_string(threadId_.load()) + " Request " + std::to_string(d[opOffset]) +
            " not processed");
        return std::nullopt;
    }

    int type = messageTypeOf(d);
    // Capping the hardware address at 16 bytes keeps it between offsets 28 and 43, inside the
    // header.
    std::size_t hlen = std::min<std::size_t>(d[hlenOffset], 16);
    std::string mac;
    for (std::size_t i = 0; i < hlen; ++i) {
        if (i > 0) {
            mac += ':';
        }
        mac += hexPair(d[chaddrOffset + i]);
    }
    std::string prefix = hexPair(settings_.macPrefix[0]) + ':' + hexPair(settings_.macPrefix[1]) + ':' +
                         hexPair(settings_.macPrefix[2]);
    // Only sensors whose address starts with the configured prefix are answered. An address
    // shorter than three bytes gives a shorter text, so the comparison fails.
    if (mac.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    log(std::string("DHCP: Rcvd ") + typeName(type) + " Msg for IP " +
        addressText(readAddress(d, ciaddrOffset)) + ", Mac " + mac);

    int counter = counter_;
    // The base address's own host number is skipped: with a base ending in 5 and a counter of 5,
    // the counter becomes 6.
    if (counter == static_cast<int>(settings_.baseAddress & 0xFF)) {
        counter_ = ++counter;
    }
    DhcpReply reply;
    // For example, a base of a.b.c.5 with a counter of 6 assigns a.b.c.6.
    reply.assigned = (settings_.baseAddress & 0xFFFFFF00u) | static_cast<std::uint32_t>(counter & 0xFF);
    // A discover (type 1) or a BOOTP request (type 0) gets an offer without advancing the counter,
    // so repeated discovers are offered the same address. Only BOOTP notifies, because a BOOTP
    // client sends no follow-up request.
    if (type == 0 || type == 1) {
        log("DHCP: " + mac + ": statically assigned to address " + addressText(reply.assigned));
        reply.messageType = 2;
        reply.notify = type == 0;
    } else if (type == 3) {
        ++counter;
        counter_ = counter > lastHostNumber ? 1 : counter;
        reply.messageType = 5;
        reply.notify = true;
    } else {
        // Decline, release, inform and unknown types get no reply.
        return std::nullopt;
    }

    // The request turned round: same header, our answer in it, fresh options.
    reply.bytes.assign(d.begin(), d.begin() + headerLength);
    reply.bytes[opOffset] = 2;
    putAddress(reply.bytes, yiaddrOffset, reply.assigned);
    // The file field is cleared, while the server name is kept, since it is either empty or
    // already matches ours.
    std::fill(reply.bytes.begin() + fileOffset, reply.bytes.begin() + fileOffset + fileLength, 0);
    reply.bytes.insert(reply.bytes.end(), magicCookie.begin(), magicCookie.end());
    reply.bytes.insert(reply.bytes.end(), {53, 1, static_cast<std::uint8_t>(reply.messageType)});
    appendOption(reply.bytes, 54, settings_.serverAddress);
    appendOption(reply.bytes, 1, subnetMask);
    appendOption(reply.bytes, 3, 0);
    appendOption(reply.bytes, 6, 0);
    appendOption(reply.bytes, 44, 0);
    appendOption(reply.bytes, 51, leaseSeconds);
    appendOption(reply.bytes, 58, renewalSeconds);
    appendOption(reply.bytes, 59, rebindingSeconds);
    // Option 255 ends the option list.
    reply.bytes.push_back(255);

    // A source that is the broadcast address, 0, or a loopback 127.x address cannot be answered
    // directly, so the reply goes to `broadcastTarget`.
    bool unaddressed = source == broadcastAddress || source == 0 || (source >> 24) == 127;
    reply.destination = unaddressed ? settings_.broadcastTarget : source;
    return reply;
}

} // namespace dhcp

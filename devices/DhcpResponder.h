#pragma once
// The sensor DHCP/BOOTP server's protocol side: one request datagram in, the
// reply bytes and where they go out. No sockets, no threads: the socket side
// (DhcpServer) feeds it, tests and the fuzzer call it directly.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dhcp {

// Fixed BOOTP header length; a datagram shorter than this is no request.
inline constexpr std::size_t headerLength = 236;
// Largest datagram the server reads.
inline constexpr std::size_t maxDatagram = 1460;
inline constexpr std::uint32_t broadcastAddress = 0xFFFFFFFFu;

struct DhcpSettings {
    std::uint32_t baseAddress = 0;           // the component's IPAddress, host byte order
    std::array<std::uint8_t, 3> macPrefix{}; // sensors of the maker start with these bytes
    std::string hostName;                    // the station's host name (only up to its first "." is compared)
    std::uint32_t serverAddress = 0;         // the station's own address on the sensor subnet (option 54)
    std::uint32_t broadcastTarget = broadcastAddress; // where replies to unaddressed clients go
};

struct DhcpReply {
    std::vector<std::uint8_t> bytes;
    std::uint32_t destination = 0; // host byte order
    std::uint32_t assigned = 0;    // the address given, host byte order
    int messageType = 0;           // 2 offer, 5 acknowledge
    bool notify = false;           // the component is told of the assignment
};

// Dotted text of a host-order address.
std::string addressText(std::uint32_t address);
// Parses dotted text (inet_pton rules) into host order.
std::optional<std::uint32_t> parseAddress(const std::string& text);
// "00:0B:5C" or "000B5C" style prefix text; nothing when it is not three bytes.
std::optional<std::array<std::uint8_t, 3>> parseMacPrefix(const std::string& text);
// Log texts lose their control characters: each byte below 0x20 becomes a blank.
std::string serverLogLine(std::string text);

class DhcpResponder {
public:
    using LogSink = std::function<void(const std::string&)>;

    DhcpResponder(DhcpSettings settings, LogSink log);

    // One received datagram from `source` (host byte order): the reply, or
    // nothing when the request is ignored or refused.
    std::optional<DhcpReply> respond(std::span<const std::uint8_t> datagram, std::uint32_t source);

    // "resetdhcp": the next address uses host number 1 again.
    void resetCounter() { counter_ = 1; }
    int counter() const { return counter_; }
    // The server thread's id, for the log line of requests not processed.
    void setThreadId(unsigned long id) { threadId_ = id; }
    const DhcpSettings& settings() const { return settings_; }

private:
    void log(const std::string& text) const;

    DhcpSettings settings_;
    LogSink log_;
    std::atomic<int> counter_{1};
    std::atomic<unsigned long> threadId_{0};
};

} // namespace dhcp

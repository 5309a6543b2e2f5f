#pragma once
// EtherNet/IP explicit messaging on the wire: the encapsulation header,
// RegisterSession, SendRRData with its common packet format, and the
// unconnected CIP Get/Set_Attribute_Single request and its response. Shared by
// the scanner library and the simulated sensor; all fields little-endian.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace eip {

inline constexpr std::uint16_t defaultPort = 44818;
inline constexpr std::size_t headerSize = 24;

enum Command : std::uint16_t {
    nop = 0x0000,
    registerSession = 0x0065,
    unregisterSession = 0x0066,
    sendRRData = 0x006F,
};

enum Service : std::uint8_t {
    getAttributeSingle = 0x0E,
    setAttributeSingle = 0x10,
    replyBit = 0x80,
};

struct Header {
    std::uint16_t command = 0;
    std::uint16_t length = 0; // bytes after the header
    std::uint32_t session = 0;
    std::uint32_t status = 0;
    std::uint64_t context = 0;
    std::uint32_t options = 0;
};

struct Frame {
    Header header;
    std::vector<std::uint8_t> data;
};

// One CIP request addressed by 8-bit class, instance and attribute.
struct CipRequest {
    std::uint8_t service = 0;
    std::uint8_t classId = 0;
    std::uint8_t instance = 0;
    std::uint8_t attribute = 0;
    std::vector<std::uint8_t> data;
};

struct CipResponse {
    std::uint8_t service = 0; // with the reply bit
    std::uint8_t generalStatus = 0;
    std::vector<std::uint16_t> additionalStatus;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> encodeFrame(const Header& header, std::span<const std::uint8_t> data);

// Splits complete frames off the front of `buffer` (a TCP byte stream);
// a frame still arriving stays. Nothing more once a frame is longer than
// `maxData` (the stream is then broken: the caller drops the connection).
std::optional<Frame> takeFrame(std::vector<std::uint8_t>& buffer, bool& broken, std::size_t maxData = 65511);

// RegisterSession's data: protocol version 1, options 0.
std::vector<std::uint8_t> registerSessionData();

// SendRRData's data: interface handle 0, time-out, and the common packet
// format with a null address item and an unconnected data item.
std::vector<std::uint8_t> sendRRDataBody(std::span<const std::uint8_t> cip,
                                         std::uint16_t timeoutSeconds = 10);
// The unconnected data item of a SendRRData's data; nothing when malformed.
std::optional<std::vector<std::uint8_t>> unconnectedItem(std::span<const std::uint8_t> data);

std::vector<std::uint8_t> encodeRequest(const CipRequest& request);
std::optional<CipRequest> decodeRequest(std::span<const std::uint8_t> cip);
std::vector<std::uint8_t> encodeResponse(const CipResponse& response);
std::optional<CipResponse> decodeResponse(std::span<const std::uint8_t> cip);

} // namespace eip

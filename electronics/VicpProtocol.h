#pragma once
// The network protocol oscilloscopes of the LeCroy kind serve on TCP port
// 1861: every message travels in packets, each behind an 8-byte header
// (operation flags, protocol version, sequence number, a spare byte and the
// data length as a 32-bit big-endian number). Shared by the oscilloscope
// component and its simulator.
#include <array>
#include <cstdint>
#include <string>

namespace vicp {

inline constexpr int port = 1861;
inline constexpr std::size_t headerSize = 8;
inline constexpr std::uint8_t version = 0x01;

// Operation flags (header byte 0).
inline constexpr std::uint8_t flagData = 0x80;
inline constexpr std::uint8_t flagRemote = 0x40;
inline constexpr std::uint8_t flagLockout = 0x20;
inline constexpr std::uint8_t flagClear = 0x10;
inline constexpr std::uint8_t flagSrq = 0x08;
inline constexpr std::uint8_t flagSerialPoll = 0x04;
inline constexpr std::uint8_t flagEoi = 0x01; // the last packet of a message

// A message far larger than any set-up or waveform is not believed.
inline constexpr std::uint32_t longestPacket = 64u << 20;

struct Header {
    std::uint8_t flags = 0;
    std::uint8_t version = vicp::version;
    std::uint8_t sequence = 0;
    std::uint32_t length = 0;
};

inline std::array<std::uint8_t, headerSize> encode(const Header& h) {
    return {h.flags,
            h.version,
            h.sequence,
            0,
            static_cast<std::uint8_t>(h.length >> 24),
            static_cast<std::uint8_t>(h.length >> 16),
            static_cast<std::uint8_t>(h.length >> 8),
            static_cast<std::uint8_t>(h.length)};
}

inline Header decode(const std::uint8_t* bytes) {
    Header h;
    h.flags = bytes[0];
    h.version = bytes[1];
    h.sequence = bytes[2];
    h.length = (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) |
               (std::uint32_t{bytes[6]} << 8) | std::uint32_t{bytes[7]};
    return h;
}

// The sequence number after `sequence`: 1 to 255, 0 is never used.
inline std::uint8_t nextSequence(std::uint8_t sequence) {
    return sequence == 255 ? 1 : static_cast<std::uint8_t>(sequence + 1);
}

} // namespace vicp

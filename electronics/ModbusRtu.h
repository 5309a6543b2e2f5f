#pragma once
// Modbus RTU framing of the few exchanges the station uses: CRC-16, the
// 8-byte requests (read input registers, read discrete inputs, write single
// coil), the lengths of their answers, and the ordered checks an answer must
// pass. The bytes travel over the caller's own serial layer, so they show in
// its log; device-sim's Modbus slave uses the same module for its side.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace modbus {

constexpr std::uint8_t readDiscreteInputs = 0x02;
constexpr std::uint8_t readInputRegisters = 0x04;
constexpr std::uint8_t writeSingleCoil = 0x05;
constexpr std::uint8_t exceptionBit = 0x80;
constexpr int requestLength = 8;
// Discrete inputs answered in one request (the whole answer stays within a frame).
constexpr int maximumDiscreteInputs = 2000;

using Request = std::array<std::uint8_t, requestLength>;

// CRC-16 of Modbus (polynomial 0xA001 reflected, start 0xFFFF); on the wire
// low byte first.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);
// True when the last two bytes are the CRC of the ones before them.
bool crcMatches(std::span<const std::uint8_t> frame);
// The CRC as the frame carries it (low byte first), 0 for fewer than 2 bytes.
std::uint16_t storedCrc(std::span<const std::uint8_t> frame);

// address, function, two 16-bit fields high byte first, CRC.
Request makeRequest(std::uint8_t address, std::uint8_t function, std::uint16_t first, std::uint16_t second);
inline Request readInputRegistersRequest(std::uint8_t address, std::uint16_t first, std::uint16_t count) {
    return makeRequest(address, readInputRegisters, first, count);
}
inline Request readDiscreteInputsRequest(std::uint8_t address, std::uint16_t first, std::uint16_t count) {
    return makeRequest(address, readDiscreteInputs, first, count);
}
// On is 0xFF00, off 0x0000.
inline Request writeSingleCoilRequest(std::uint8_t address, std::uint16_t coil, bool on) {
    return makeRequest(address, writeSingleCoil, coil, on ? 0xFF00 : 0x0000);
}

// Lengths of the normal answers.
constexpr int registersAnswerLength(int count) {
    return 5 + 2 * count;
}
constexpr int discreteInputsAnswerLength(int count) {
    return 5 + (count + 7) / 8;
}
constexpr int coilAnswerLength = requestLength; // the echo

// The first check an answer failed, in the order they run: length, address,
// byte count (where one is expected), CRC. `expected` and `received` are the
// values the failed check compared.
struct Verdict {
    enum Failure { none, length, address, byteCount, crc } failure = none;
    int expected = 0;
    int received = 0;
    bool ok() const { return failure == none; }
};

// Checks `answer` (the bytes read) against the expected length, the slave's
// address and, when `expectedByteCount` is not negative, the byte count in
// byte 2. An exception answer (function | 0x80) is 5 bytes and so fails the
// length check of every exchange.
Verdict checkAnswer(std::span<const std::uint8_t> answer, int expectedLength, std::uint8_t address,
                    int expectedByteCount = -1);

// Bit `index` (least significant first) of the data bytes.
inline bool bitAt(std::span<const std::uint8_t> data, int index) {
    return ((data[static_cast<std::size_t>(index / 8)] >> (index % 8)) & 1) != 0;
}

} // namespace modbus

// Modbus RTU frames: CRC, requests and the checks of an answer.
#include "electronics/ModbusRtu.h"

namespace modbus {

// Builds and checks Modbus RTU frames. crc16 computes the reflected CRC-16 from a start value of
// 0xFFFF. makeRequest packs the address, the function and two high-byte-first 16-bit fields, then
// appends that CRC low byte first. storedCrc reads the CRC back in the same order, and crcMatches
// compares it with a fresh crc16 of the bytes before it. checkAnswer runs its length, address,
// byte-count and CRC checks in that order and returns the first that fails.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Shifting right and XORing 0xA001 when the dropped bit was 1 takes each byte least
            // significant bit first, as the reflected form requires.
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::uint16_t storedCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2) {
        return 0;
    }
    // The second-to-last byte is the low half: a frame ending 0x34, 0x12 gives 0x1234.
    return static_cast<std::uint16_t>(frame[frame.size() - 2] | (frame[frame.size() - 1] << 8));
}

bool crcMatches(std::span<const std::uint8_t> frame) {
    return frame.size() >= 2 && crc16(frame.first(frame.size() - 2)) == storedCrc(frame);
}

Request makeRequest(std::uint8_t address, std::uint8_t function, std::uint16_t first, std::uint16_t second) {
    Request r = {address,
                 function,
                 static_cast<std::uint8_t>(first >> 8),
                 static_cast<std::uint8_t>(first & 0xFF),
                 static_cast<std::uint8_t>(second >> 8),
                 static_cast<std::uint8_t>(second & 0xFF),
                 0,
                 0};
    const std::uint16_t crc = crc16(std::span<const std::uint8_t>(r).first(6));
    r[6] = static_cast<std::uint8_t>(crc & 0xFF);
    r[7] = static_cast<std::uint8_t>(crc >> 8);
    return r;
}

Verdict checkAnswer(std::span<const std::uint8_t> answer, int expectedLength, std::uint8_t address,
                    int expectedByteCount) {
    const int got = static_cast<int>(answer.size());
    if (got != expectedLength) {
        return {Verdict::length, expectedLength, got};
    }
    if (got < 1 || answer[0] != address) {
        return {Verdict::address, address, got < 1 ? -1 : answer[0]};
    }
    // A negative expectedByteCount skips this check; the got < 3 guard keeps answer[2] in range
    // when expectedLength is below 3.
    if (expectedByteCount >= 0 && (got < 3 || answer[2] != expectedByteCount)) {
        return {Verdict::byteCount, expectedByteCount, got < 3 ? -1 : answer[2]};
    }
    if (!crcMatches(answer)) {
        // With fewer than 2 bytes, first() would be asked for a negative count, so 0 is reported
        // instead.
        return {Verdict::crc, got < 2 ? 0 : crc16(answer.first(answer.size() - 2)), storedCrc(answer)};
    }
    return {};
}

} // namespace modbus

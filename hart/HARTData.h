#pragma once
// The request/response record of one HART transaction: the command set builds
// requests in it and reads answers from it; the link sends and fills it.
// Integers are stored least significant byte first, floats most significant
// byte first (IEEE 754 single precision).
#include "core/CObject.h"

#include <cstddef>
#include <cstdint>

class HARTData : public CObject {
public:
    static constexpr std::size_t capacity = 128;

    std::uint8_t command = 0;
    // Request bytes in `data`; never more than `capacity`.
    std::uint8_t length = 0;
    // Where the next append stores or the next take reads.
    std::uint8_t cursor = 0;
    std::uint8_t data[capacity] = {};

    // Empties the request; the command number stays.
    void clear();
    void setCursor(std::uint8_t position) { cursor = position; }

    // Each append stores at the cursor and moves cursor and length on by the
    // bytes stored. A value that would not fit (cursor or length past
    // `capacity`) is refused whole: nothing changes and the result is false.
    bool appendByte(std::uint8_t value);
    bool appendInt16(std::uint16_t value);
    // The low three bytes of `value`.
    bool appendInt24(std::uint32_t value);
    bool appendFloat(float value);

    // Takes read at the cursor and leave it where it is. A value reaching past
    // `capacity` leaves `out` untouched and gives false.
    bool takeByte(std::uint8_t* out) const;
    bool takeInt16(std::int16_t* out) const;
    // The three bytes as they are stored (least significant first).
    bool takeInt24(std::uint8_t* out) const;
    // The same three bytes as an unsigned value.
    bool takeInt24(std::uint32_t* out) const;
    bool takeFloat(float* out) const;

private:
    bool fits(std::size_t size) const;
    bool canAppend(std::size_t size) const;
    void advance(std::size_t size);
};

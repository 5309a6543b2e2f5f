/*
 * Packs and unpacks the values of one HART request or answer in a fixed 128-byte buffer. Appends
 * write at the cursor and move both cursor and length on, while takes read at the cursor without
 * moving it, so a reader places the cursor with setCursor before each value. Every append or take
 * checks the bounds first and refuses a value that does not fit.
 */
#include "hart/HARTData.h"

#include <bit>
#include <cstring>

void HARTData::clear() {
    length = 0;
    cursor = 0;
    std::memset(data, 0, sizeof data);
}

bool HARTData::fits(std::size_t size) const {
    // With cursor 126, a two-byte value fits (126 + 2 = 128) but a three-byte one does not.
    return std::size_t{cursor} + size <= capacity;
}

bool HARTData::canAppend(std::size_t size) const {
    // Length is checked too, because setCursor can place the cursor below length, and the cursor
    // test alone would then let length grow past capacity.
    return fits(size) && std::size_t{length} + size <= capacity;
}

void HARTData::advance(std::size_t size) {
    // Both stay within 128 because canAppend ran first, so the narrowing casts lose nothing.
    cursor = static_cast<std::uint8_t>(cursor + size);
    length = static_cast<std::uint8_t>(length + size);
}

bool HARTData::appendByte(std::uint8_t value) {
    if (!canAppend(1)) {
        return false;
    }
    data[cursor] = value;
    advance(1);
    return true;
}

bool HARTData::appendInt16(std::uint16_t value) {
    if (!canAppend(2)) {
        return false;
    }
    data[cursor] = static_cast<std::uint8_t>(value & 0xFF);
    data[cursor + 1] = static_cast<std::uint8_t>(value >> 8);
    advance(2);
    return true;
}

bool HARTData::appendInt24(std::uint32_t value) {
    if (!canAppend(3)) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        data[cursor + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
    advance(3);
    return true;
}

bool HARTData::appendFloat(float value) {
    if (!canAppend(4)) {
        return false;
    }
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        // The most significant byte goes first: 1.0f, with bits 0x3F800000, is stored as 3F 80 00
        // 00.
        data[cursor + i] = static_cast<std::uint8_t>((bits >> (8 * (3 - i))) & 0xFF);
    }
    advance(4);
    return true;
}

bool HARTData::takeByte(std::uint8_t* out) const {
    if (!fits(1)) {
        return false;
    }
    *out = data[cursor];
    return true;
}

bool HARTData::takeInt16(std::int16_t* out) const {
    if (!fits(2)) {
        return false;
    }
    // The two bytes are read as a signed value, so FF FF gives -1.
    const auto raw = static_cast<std::uint16_t>(data[cursor] | (data[cursor + 1] << 8));
    *out = static_cast<std::int16_t>(raw);
    return true;
}

bool HARTData::takeInt24(std::uint8_t* out) const {
    if (!fits(3)) {
        return false;
    }
    std::memcpy(out, data + cursor, 3);
    return true;
}

bool HARTData::takeInt24(std::uint32_t* out) const {
    std::uint8_t bytes[3];
    if (!takeInt24(bytes)) {
        return false;
    }
    *out = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16);
    return true;
}

bool HARTData::takeFloat(float* out) const {
    if (!fits(4)) {
        return false;
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits = (bits << 8) | data[cursor + i];
    }
    *out = std::bit_cast<float>(bits);
    return true;
}
